#pragma once
// Icons from the shipped Material Icons font, named by their ligature ("movie", "send").
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

namespace ui {

// The Material Icons font at `pixelSize`; the font is registered on first use.
QFont iconFont(int pixelSize);

// An icon `name` drawn at `size` logical pixels in `color` (the palette's button text
// when invalid), for buttons.
QIcon materialIcon(const QString& name, int size = 18, QColor color = {});

// A label that shows the icon `name` as a glyph; its colour follows the style sheet.
QLabel* iconLabel(const QString& name, int size, QWidget* parent = nullptr);

} // namespace ui
