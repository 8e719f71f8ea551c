#pragma once
// The colours that carry one meaning on every screen.
#include <QColor>

namespace ui {

inline const QColor green = QColor::fromRgba(0xFF2FA84F); // done, ready, update actions
inline const QColor red = QColor::fromRgba(0xFFE5484D);   // destructive buttons, failures
inline const QColor amber = QColor::fromRgba(0xFFE0A800); // warnings, paused, waiting

// The eleven project colours in index order.
inline const QColor projectColors[11] = {
    QColor::fromRgba(0xFFE53935), QColor::fromRgba(0xFFFB8C00), QColor::fromRgba(0xFFFDD835),
    QColor::fromRgba(0xFF7CB342), QColor::fromRgba(0xFF43A047), QColor::fromRgba(0xFF00897B),
    QColor::fromRgba(0xFF00ACC1), QColor::fromRgba(0xFF1E88E5), QColor::fromRgba(0xFF3949AB),
    QColor::fromRgba(0xFF8E24AA), QColor::fromRgba(0xFFD81B60)};
inline constexpr int projectColorCount = 11;

// A project's colour: the entry at its index modulo 11, the remainder taken non-negative.
inline QColor projectColor(int index)
{
    return projectColors[((index % projectColorCount) + projectColorCount) % projectColorCount];
}

} // namespace ui
