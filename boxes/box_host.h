#pragma once
// `BoxHost`: the widget that shows a root box at the widget's width, paints the part of it
// that is exposed (a column skips the children outside the clip), passes the
// mouse to it (hover, press, cursor) and shows its tooltips; and `renderToImage`, the same
// painting into an image without a widget. Both paint in a `PaintScope` of their context,
// so boxes laid out in other colours paint in the context's (a theme switch repaints).
//
// After each layout, when its context carries a selection registrar, the host hands every
// `Selectable` box its origin in the host's coordinates (`boxes/selection.h`); for a
// registrar that joins selectables when reached, only once it asks (`placeSelectables`).
// A root that lays out on demand (`Box::showRegion`) is told, before each paint, the part
// the host shows, and lays out the rest in slices of `kSliceMilliseconds` between events
// (painted every `kSliceRepaintMilliseconds` while they go on); once it was laid out,
// `heightForWidth` at a width other than the host's is its estimate. What shows stays in
// place while the slices change heights above it.
//
// Told to scroll itself (`setScrollsItself`), a host shorter than its root scrolls by its own
// offset (`scrollTop`, a double: a root of any height, the widget only as tall as the screen
// gives it): from the first paint that finds the root taller, it lays the root out at its
// width less a vertical scroll bar at its right edge; it paints the part from the offset down
// and passes the mouse on in the root's coordinates (`toContent`; a selection area's positions
// are those too). The bar's steps are pixels, or a scaled share of the height where that
// passes `kBarRange`. The wheel and the keys (`scrollByKey`) scroll it while a scroll area
// around shows it whole; at an end, or cut by that scroll area (which then scrolls first to
// bring it whole), they are left to what lies beneath, as they are by a host that fits. A
// host that does not scroll itself is as tall as its root in a scroll area that scrolls it
// (`heightForWidth`, at most `QWIDGETSIZE_MAX`); the scroll area follows the slices' shifts.
//
// Assistive technology sees the root's accessibility nodes (`boxes/accessible_node.h`) as the
// host's children through `QAccessible::queryAccessibleInterface(host)`, where they stand on
// the screen; they are read again at the first query after a layout change.
#include "boxes/box.h"

#include <QImage>
#include <QWidget>
#include <memory>

class QAbstractScrollArea;
class QKeyEvent;
class QScrollBar;
class QTimer;

namespace boxes {

namespace detail {
class HostAccessibleNodes;
}

class BoxHost : public QWidget {
public:
    static constexpr int kSliceMilliseconds = 8;
    // How often what the slices lay out is painted while they go on.
    static constexpr int kSliceRepaintMilliseconds = 50;
    // The scroll bar's range at most; a taller root maps it to a share of its height.
    static constexpr int kBarRange = 1 << 30;
    // A step of the arrow keys and of a line of the wheel, in pixels.
    static constexpr int kLineStep = 20;

    explicit BoxHost(BoxPtr root, LayoutContext context = {}, QWidget* parent = nullptr);
    ~BoxHost() override;

    const BoxPtr& root() const { return _root; }
    void setRoot(BoxPtr root);
    const LayoutContext& layoutContext() const { return _context; }
    void setLayoutContext(const LayoutContext& context);
    // The registrar of the selection area around the host, laid into the context of every
    // layout (it survives `setLayoutContext`); none: nothing below is selectable.
    SelectionRegistrar* selectionRegistrar() const { return _registrar; }
    void setSelectionRegistrar(SelectionRegistrar* registrar);
    // The cursor where no box asks for one (a selection area's text cursor); none: the arrow.
    void setDefaultCursor(std::optional<Qt::CursorShape> shape) { _defaultCursor = shape; }
    // The context the root is laid out in: the layout context with the registrar and width.
    LayoutContext effectiveContext(int width) const;
    // Hands the selectables their origins and places, and has them join the registrar, when
    // a layout or scroll moved them since the last time.
    void placeSelectables() const;
    // Counts the changes of the root's tree or layout: a walk spread over several events
    // holds on to the boxes it saw only while this stays the same.
    quint64 treeGeneration() const { return _generation; }

    // Scrolling by its own offset, in the root's pixels from its top (0 while it fits).
    void setScrollsItself(bool scrolls);
    bool scrolls() const { return maxScrollTop() > 0; }
    double scrollTop() const { return _top; }
    double maxScrollTop() const;
    void setScrollTop(double top);
    // Scrolls to the root's end, and again after each paint that moved the end (what shows
    // there laid out, its estimate before) until one finds it in place.
    void scrollToEnd();
    QScrollBar* verticalScrollBar() const { return _bar; }
    // A point of the widget in the root's coordinates.
    QPointF toContent(QPointF point) const { return point + QPointF(0, _top); }
    // Up and Down a line, Page Up and Down a screen, Home and End (Ctrl too) to the ends; true
    // when the key scrolled it. Home and End scroll and still say false, so that a scroll
    // area around brings the host's edge in too; a step past an end, or while a scroll area
    // cuts the host, says false.
    bool scrollByKey(const QKeyEvent& event);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The node tree behind the host's accessible interface (used by that interface).
    detail::HostAccessibleNodes* accessibleNodes() const { return _accessible.get(); }

protected:
    // Told after `setLayoutContext` changed the context from `previous` (a view that renders
    // from it). A change of colours alone (`LayoutContext::sameLayout`) repaints the root
    // as it is laid out.
    virtual void layoutContextChanged(const LayoutContext& previous) { Q_UNUSED(previous) }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class detail::HostAccessibleNodes;
    void layoutRoot();
    // Lays the root out at `width`, placing the selectables when the layout changed.
    void layoutAt(int width) const;
    // After a layout or scroll: places the selectables now, or once a registrar that joins
    // them when reached asks.
    void selectablesMoved() const;
    void layoutChanged();
    void updateCursor(QPointF position);
    // Starts the next slice of the root's pending layout when it has some.
    void schedulePending() const;
    void layoutSlice();
    // Scrolls by `shift` (itself, or the scroll area around once the new height is laid out).
    void keepShown(double shift);
    QAbstractScrollArea* scrollArea() const; // the nearest around the host
    // Whether the scroll area around shows all of the host (true without one).
    bool shownWhole() const;
    // The width the root is laid out at for a host `width` wide.
    int contentWidth(int width) const;
    // Shows the scroll bar while the root is taller than the host; true when that changed.
    bool syncScrolling();
    double clampedTop(double top) const;
    // Gives the bar the range and value of the offset.
    void syncBar();
    double barScale() const;

    BoxPtr _root;
    LayoutContext _context;
    SelectionRegistrar* _registrar = nullptr;
    mutable bool _unplaced = false; // laid out or scrolled since the selectables were placed
    std::optional<Qt::CursorShape> _defaultCursor;
    std::unique_ptr<detail::HostAccessibleNodes> _accessible;
    std::unique_ptr<QTimer> _slices;
    std::unique_ptr<QTimer> _sliceRepaint;
    bool _inSlice = false;
    bool _sliceChanged = false; // a slice changed the root: painted by `_sliceRepaint`
    double _shift = 0; // not yet scrolled by
    QScrollBar* _bar;
    bool _scrollsItself = false;
    bool _barShown = false;
    double _top = 0;
    static constexpr int kSeekRounds = 8; // paints that seek the end after `scrollToEnd`
    int _seekingEnd = 0; // paints left that scroll to the end again when it moved
    bool _settingBar = false; // the bar is given the offset: its signal is not a scroll
    quint64 _generation = 0;
};

// Hands every selectable box below `box` (at `origin` in the host's coordinates, its place
// `order` in the tree, which it leaves as it was) its origin and place, and has it join its
// registrar: what the host's walk does from the root.
void placeSelectablesIn(Box& box, QPointF origin, QList<int>& order);

// Lays `box` out with nothing left pending: what it left for later is laid out now (a few
// passes: a pass lays out all that was pending).
void layOutWhole(Box& box, const BoxConstraints& constraints, const LayoutContext& context);

// The box laid out whole at `width` (height unbounded, nothing left pending) and painted
// over `background` at `pixelRatio`.
QImage renderToImage(Box& box, double width, const LayoutContext& context, const QColor& background,
                     double pixelRatio = 1.0);

} // namespace boxes
