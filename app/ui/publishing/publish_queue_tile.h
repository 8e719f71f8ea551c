#pragma once
// One job of the posting queue list, as its delegate paints it: the poster in a 64 px
// column, the title, the channel and project line, the status text (cut after a few
// lines), an optional progress bar (a widget of the list, placed over the tile), and
// trailing controls (a text button, the link and remove icons). The whole tile is
// pressable; its controls are parts of it that the list hit-tests and steps through with
// Tab. The controls are drawn by hidden buttons of the painter, so they look as the
// style sheet makes a button look, hover and press included.
#include <QCache>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QAbstractButton;
class QPainter;
class QPushButton;
class QToolButton;
class QWidget;

namespace core {
struct ThemeX;
} // namespace core

namespace ui {

struct QueueTileLook {
    enum class Tone { muted, primary, red };

    QString poster;
    bool vertical = false;
    QString title;
    QString subtitle;
    QString status;
    Tone tone = Tone::muted;
    bool bar = false;                // the linear progress bar under the status
    std::optional<double> barValue;  // spinning when none or 0
    QString action;                  // the text button ("Post", "Retry", "Now"); empty: none
    bool link = false;               // the open-on-the-platform icon
    bool remove = false;             // the remove-from-the-queue icon

    bool operator==(const QueueTileLook&) const = default;
};

// What of a tile a point or the keyboard's focus is on, in Tab order.
enum class TilePart { none, body, action, link, remove };

// Where a tile's pieces stand at one width, relative to the tile's top left corner.
struct TileLayout {
    int width = -1;
    int height = 0;
    QRect poster;
    QRect title, subtitle, status; // one line each; the status line's height times its lines
    QString titleLine, subtitleLine;
    QStringList statusLines;
    QRect bar;     // empty without a bar
    QRect action, link, remove; // empty when the tile has no such control

    QRect rectOf(TilePart part) const;
};

// How a tile is drawn at this moment: the control under the mouse, the one held down and
// the part that shows the keyboard's focus ring (none when no ring shows).
struct TileState {
    TilePart hovered = TilePart::none;
    TilePart pressed = TilePart::none;
    TilePart ring = TilePart::none;
};

class QueueTilePainter {
public:
    // The hidden buttons are children of `owner`, whose font the texts start from.
    // `statusLines`: the most lines of the status text (2 in the popup, 4 on the page).
    QueueTilePainter(QWidget* owner, int statusLines);

    TileLayout layout(const QueueTileLook& look, int width) const;
    // The height of layout(look, width) without breaking the title and channel lines (a
    // list asks it of every row, and lays out only those it paints).
    int height(const QueueTileLook& look, int width) const;
    // The tile at `origin`; `poster` null draws the film strip.
    void paint(QPainter& p, QPoint origin, const QueueTileLook& look, const TileLayout& at, const TileState& state,
               const QImage& poster) const;
    // The parts of `look` in Tab order: the tile, then each control it has.
    static QList<TilePart> parts(const QueueTileLook& look);
    // A control's tooltip and name for assistive technology (the action's is its text).
    static QString partName(const QueueTileLook& look, TilePart part);

private:
    QSize actionSize(const QString& text) const;
    QPixmap posterPixmap(QSize size, const QImage& image, const core::ThemeX& theme, qreal ratio) const;
    // The rectangles of a tile whose status takes `lines` lines (the texts left empty).
    TileLayout frame(const QueueTileLook& look, int width, int lines) const;
    static int textWidth(const TileLayout& frame);
    QStringList statusLines(const QString& status, int width) const;
    bool surelyFits(const QString& status, int width) const;
    void paintButton(QPainter& p, QAbstractButton* button, TilePart part, const TileLayout& at,
                     const TileState& state) const;

    int _statusLines;
    QFont _title, _subtitle, _status;
    int _titleSpacing = 0, _subtitleSpacing = 0, _statusSpacing = 0;
    QPushButton* _action;
    QToolButton* _link;
    QToolButton* _remove;
    mutable QHash<QString, QSize> _actionSizes;
    // The status font's advances of the characters up to U+052F (Latin, Greek, Cyrillic)
    // and of general punctuation (U+2000–U+206F); negative until measured.
    mutable std::vector<float> _advances;
    mutable QCache<QString, QPixmap> _posterPixmaps{256}; // the poster boxes drawn, by picture, size and theme
};

} // namespace ui
