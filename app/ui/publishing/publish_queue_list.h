#pragma once
// The posting queue's list: the model's rows painted by a delegate (section captions,
// tiles, "and N more" lines), so a queue of thousands scrolls at the cost of the rows on
// screen. Only two widgets stand in it: the page's header above the sections (the first
// row's room) and the current upload's progress bar (over its tile); the tiles' controls
// are drawn and hit-tested.
//
// A tile opens on a click, Enter or Space; a control acts on a click, or on Enter or Space
// while the keyboard's focus is on it. Tab goes from tile to tile through each tile's
// controls, as it went through widgets: into the list at its first tile (Backtab: at the
// last tile's last control) and out of it after the last; the arrow keys, Home, End and
// the page keys go from tile to tile. The focused tile or control wears the kit's focus
// ring; assistive technology reads a tile by its title, line and status, a focused control
// by its name and the tile's title.
//
// On the page the rows stand in a centred column at most 820 px wide and the list scrolls;
// rows that come, go, move or change height above the screen leave the tiles on it where
// they stand. In the popup the list is as tall as its rows and its parent scrolls.
#include "app/ui/common/row_list_view.h"
#include "app/ui/publishing/publish_queue_tile.h"

#include <QPointer>
#include <optional>

class QProgressBar;

namespace ui {

class ListPosters;
class QueueListModel;

class QueueListView : public RowListView {
    Q_OBJECT
public:
    // `header` (the page's, null in the popup) shows in the first row of the model.
    QueueListView(bool compact, QWidget* header, QWidget* parent = nullptr);

    QueueListModel* rows() const { return _model; }
    // The tile's `part` in the viewport's coordinates; empty when the tile has none.
    QRect partRect(const QString& key, TilePart part) const;
    // The job key of the tile with the keyboard's focus and the part of it (none: no tile).
    QString focusedKey() const;
    TilePart focusedPart() const;
    // The current upload's bar, shown over its tile.
    QProgressBar* progressBar() const { return _bar; }
    // The poster files may have changed: each tile on screen looks at its file again.
    void restampPosters();

    // For the delegate: the column the rows stand in within an item's rectangle, a row's
    // height at a column width, a tile laid out at one, and how a tile is drawn now.
    QRect columnOf(const QRect& item) const;
    int columnWidth(int viewWidth) const;
    int rowHeight(int row, int column) const;
    const TileLayout& tileLayout(int row, int column) const;
    TileState tileState(int row) const;
    const QueueTilePainter& painter() const { return _painter; }
    QImage poster(const QString& poster) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void doItemsLayout() override;
    bool hasHeightForWidth() const override { return _compact; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // A tile (`part` body) or one of its controls was pressed.
    void activated(const QString& key, TilePart part);

protected:
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    struct Hit {
        int row = -1;
        TilePart part = TilePart::none;
        bool operator==(const Hit&) const = default;
    };
    Hit hitAt(QPoint pos) const;
    QList<TilePart> partsOf(int row) const;
    // The next tile from `row` in `step` (+1, -1), or -1.
    int nextTile(int row, int step) const;
    void focusTile(int row, TilePart part, bool scroll = true);
    void showTile(const QModelIndex& index);
    void rowsChanged();
    void holdAnchor();
    void restoreAnchor();
    void repaintRow(int row);
    void placeChildren();
    void followFocus(QWidget* now);
    void retranslate();

    bool _compact;
    QueueListModel* _model;
    QueueTilePainter _painter;
    ListPosters* _posters;
    QPointer<QWidget> _header;
    QProgressBar* _bar;
    int _headerHeight = -1;
    QString _partKey;                // the tile whose `_part` has the focus
    TilePart _part = TilePart::body;
    Hit _hovered, _pressed;
    QString _pressedKey;
    // The first tile on screen and its top, while the rows are laid out anew.
    struct Anchor {
        QString key;
        int top = 0;
    };
    std::optional<Anchor> _anchor;
    bool _rowsMovedSinceLayout = false; // rows came, went or moved since the last layout
    bool _laying = false;
};

} // namespace ui
