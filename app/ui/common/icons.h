#pragma once
// Icons from the shipped Material Icons font, named by their ligature ("movie", "send").
//
// An icon made here is drawn when it is painted, not when it is made: without an explicit
// colour it takes the application palette of that moment (a tone of its button text), so
// a theme switch recolours every such icon at once, with nothing for the screen to do. An
// explicit colour stays as given. A disabled icon is drawn at 38 % of its colour.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QLabel;
class QPushButton;
class QWidget;

namespace ui {

// The shades of the palette's button text an icon can follow: the text itself, the
// secondary text (60 %) and the hints (40 %), as ThemeX's on-surface, muted and faint.
enum class IconTone { text, muted, faint };

// The Material Icons font at `pixelSize`; the font is registered on first use.
QFont iconFont(int pixelSize);
// Registers the Material Icons font now (once, from any thread; the start's font worker
// does it ahead of the first icon).
void loadIconFont();

// The room between a button's icon and its text.
constexpr int iconTextGap = 8;

// Gives a push button that shows an icon and a text that room: its icon room grows by what
// Qt leaves less (4 px), which the kit's icons leave empty at their right; one without
// both gets its square room back. A room the screen made neither square nor so stays. The
// style does it before a button shows and before each painting; a screen that measures a
// button right after setting its icon or text does it first.
void fitIconRoom(QPushButton* button);

// An icon `name` drawn at `size` logical pixels (never larger) in `color`; an invalid
// colour follows the palette's button text. Asked for a size wider than tall, it is drawn
// at the height, at the left, and the rest stays empty (the gap before a button's text).
QIcon materialIcon(const QString& name, int size = 18, QColor color = {});
// The same in a tone of the palette current at each painting.
QIcon materialIcon(const QString& name, int size, IconTone tone);

// Gives `button` the icon materialIcon(name, size, color) unless this call gave it that one
// already: a new icon lays the button out and paints it again, which a sync that runs at
// every keystroke should not cost. Only for buttons whose icon is set here alone.
void setMaterialIcon(QAbstractButton* button, const QString& name, int size, QColor color = {});

// The colour `tone` stands for in the application palette of now; `disabled` for the
// disabled look.
QColor iconColor(IconTone tone, bool disabled = false);

// A label that shows the icon `name` as a glyph; its colour follows the style sheet.
QLabel* iconLabel(const QString& name, int size, QWidget* parent = nullptr);

} // namespace ui
