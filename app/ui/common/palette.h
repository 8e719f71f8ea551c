#pragma once
// The colours that carry one meaning on every screen.
#include <QColor>

namespace ui {

inline const QColor green = QColor::fromRgba(0xFF2FA84F); // done, ready, update actions
inline const QColor red = QColor::fromRgba(0xFFE5484D);   // destructive buttons, failures
inline const QColor amber = QColor::fromRgba(0xFFE0A800); // warnings, paused, waiting

} // namespace ui
