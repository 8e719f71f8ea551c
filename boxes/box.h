#pragma once
// `Box`: the layout-and-paint object the math view and the markdown renderer are made of.
//
// A box is laid out under `BoxConstraints` (sides may be unbounded) with a `LayoutContext`,
// takes a size, paints at an offset and answers pointer questions in its own coordinates.
// Setters compare the new value with the old one and mark the box for a new layout or a
// repaint only on a change; the marks travel up to the root, whose listener (a `BoxHost`)
// schedules the work.
//
// Beside layout and paint a box can take part in the text selection (it also derives from
// `Selectable`, `boxes/selection.h`) and describe itself to assistive technology
// (`accessibilityNodes`, `boxes/accessible_node.h`); containers list their children with
// `visitChildren`, which both walks use.
#include "boxes/inherited_values.h"
#include "boxes/theme_values.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QDeadlineTimer;
class QPainter;

namespace boxes {

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct BoxConstraints {
    double minWidth = 0, maxWidth = kUnbounded, minHeight = 0, maxHeight = kUnbounded;

    static BoxConstraints tight(QSizeF size) { return {size.width(), size.width(), size.height(), size.height()}; }
    static BoxConstraints loose(QSizeF size) { return {0, size.width(), 0, size.height()}; }
    static BoxConstraints maxWidthOnly(double width) { return {0, width, 0, kUnbounded}; }
    bool hasBoundedWidth() const { return maxWidth < kUnbounded; }
    bool hasBoundedHeight() const { return maxHeight < kUnbounded; }
    BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
    // Shrunk by the given amounts on each axis (never below zero).
    BoxConstraints deflate(double horizontal, double vertical) const;
    QSizeF constrain(QSizeF size) const;
    bool operator==(const BoxConstraints&) const = default;
};

class SelectionRegistrar;
struct AccessibleNode;

// What a box is laid out in: the ambient values of the view above it. Compared by value
// (the registrar and the inherited entries by identity): a change lays the box out again,
// unless it changes only what boxes paint in (`colors`, `selectionColor`), which repaints.
struct LayoutContext {
    TextStyle defaultTextStyle;
    double textScale = 1.0;
    ColorScheme colors = ColorScheme::baseline(Brightness::light);
    TextTheme textTheme = TextTheme::baseline();
    double viewWidth = 800;
    bool desktop = true;
    bool boldText = false;
    // The ambient text direction; none is "auto" (no direction set above).
    std::optional<Qt::LayoutDirection> textDirection;
    // Platform settings Qt 6.4 cannot ask for: off unless a test sets them.
    bool highContrast = false;
    bool reduceMotion = false;
    // The one colour every selection highlight uses; none: the box's own default.
    std::optional<QColor> selectionColor;
    // Boxes resolve their colours (`ThemeColor`) against `colors` where they paint, and no
    // size depends on them: neither that nor `selectionColor` is a reason to lay out again.
    // The selection area's registrar, or none: boxes below are not selectable.
    SelectionRegistrar* selectionRegistrar = nullptr;
    // Ambient values placed by containers above (one per type).
    InheritedValues inherited;

    Brightness brightness() const { return colors.brightness; }
    // This context with text scaling switched off.
    LayoutContext unscaled() const;
    bool operator==(const LayoutContext&) const = default;
    // Equal but for what boxes paint in: a box laid out in one is laid out in the other.
    // (It compares every other field: a field added above is added there too.)
    bool sameLayout(const LayoutContext& other) const;
};

// The context whose colours the boxes painted meanwhile paint in (a host's, for its paint):
// a tree laid out in other colours paints in these without a new layout. Scopes nest.
class PaintScope {
public:
    explicit PaintScope(const LayoutContext& context);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    // The innermost scope's context, or none outside every scope.
    static const LayoutContext* current();

private:
    const LayoutContext* _outer;
};

// Whether two shared contexts differ at most in `viewWidth` and what boxes paint in. The last
// pair compared is remembered: the boxes of a tree ask it of the same two contexts.
bool sameLayoutButWidth(const std::shared_ptr<const LayoutContext>& a, const std::shared_ptr<const LayoutContext>& b);

// A shared, immutable copy of `context`: one that a box of this thread was laid out in
// lately when it is equal, else a new one. Boxes keep their context this way, so a tree
// laid out in one context holds it once.
std::shared_ptr<const LayoutContext> sharedContext(const LayoutContext& context);
// A shared copy of `context` at the text scale `scale`. A box lays its children out in such
// a copy, never in one of its own frame: a context is large, and trees nest deep.
std::shared_ptr<const LayoutContext> sharedContextAtScale(const LayoutContext& context, double scale);

class Box {
public:
    Box() = default;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    virtual ~Box() = default;

    // Lays the box out; skipped when nothing changed since the last layout.
    void layout(const BoxConstraints& constraints, const LayoutContext& context);
    // The size a layout would give, without laying out.
    virtual QSizeF dryLayout(const BoxConstraints& constraints, const LayoutContext& context) const;
    virtual double minIntrinsicWidth(double height, const LayoutContext& context) const;
    virtual double maxIntrinsicWidth(double height, const LayoutContext& context) const;
    virtual double minIntrinsicHeight(double width, const LayoutContext& context) const;
    virtual double maxIntrinsicHeight(double width, const LayoutContext& context) const;
    // Distance from the top to the alphabetic baseline of the first line, after layout.
    virtual std::optional<double> baseline() const { return std::nullopt; }

    virtual void paint(QPainter& painter, QPointF offset) const = 0;

    // Calls `visit` with each child and its offset in this box's coordinates, after layout.
    // Containers override it; the selection and accessibility walks go through it.
    using ChildVisitor = std::function<void(Box& child, QPointF offset)>;
    virtual void visitChildren(const ChildVisitor& visit) const { Q_UNUSED(visit) }
    // The nodes describing this box to assistive technology, in its own coordinates, after
    // layout; by default its children's nodes moved by their offsets.
    virtual std::vector<AccessibleNode> accessibilityNodes() const;
    // Told the box's origin in the host's coordinates and its place in the tree after each
    // layout (and scroll), for selectable parts of the box that are not boxes themselves
    // (a paragraph's stretches).
    virtual void placeSelectableParts(QPointF hostOrigin, const QList<int>& order)
    {
        Q_UNUSED(hostOrigin) Q_UNUSED(order)
    }
    // The place in the selection order of the child that `visitChildren` visits as `index`
    // (a paragraph puts its stretches between its embedded boxes).
    virtual int childSelectionOrder(int index) const { return index; }
    // The text selected beneath this box as a copy takes it, none when nothing there is
    // selected in `registrar`: a selectable box's own content, else its children's texts in
    // order with a line feed between two (children are blocks unless a box says otherwise:
    // a paragraph keeps what stands between its parts, a table row joins cells by tabs).
    virtual std::optional<QString> selectedText(const SelectionRegistrar& registrar) const;
    // True for a box whose `selectedText` joins its parts by a rule of its own (it overrides
    // it): a walk over the tree takes its text whole (`SelectedTextWalk`).
    virtual bool joinsOwnSelectedText() const { return false; }

    // Pointer questions, in the box's own coordinates.
    virtual bool hitTest(QPointF position) const;
    virtual void hover(QPointF position) { Q_UNUSED(position) }
    virtual void hoverExit() {}
    // True when the press was taken.
    virtual bool press(QPointF position) { Q_UNUSED(position) return false; }
    // The cursor over the position; none leaves it to what lies beneath.
    virtual std::optional<Qt::CursorShape> cursor(QPointF position) const { Q_UNUSED(position) return std::nullopt; }
    virtual QString toolTip(QPointF position) const { Q_UNUSED(position) return {}; }
    // A wheel turn; true when the box scrolled.
    virtual bool wheel(QPointF position, QPointF delta) { Q_UNUSED(position) Q_UNUSED(delta) return false; }

    // Layout on demand, after a layout. A box that lays its parts out as they are needed (a
    // long document's stack) lays out what meets the part its host shows (`showRegion`, in
    // its coordinates), and what is left in slices between events (`layoutPending`, until
    // `deadline`). Other boxes lay out everything in `layout` and do nothing here.
    virtual void showRegion(const QRectF& region) { Q_UNUSED(region) }
    // True while parts are left after the slice.
    virtual bool layoutPending(const QDeadlineTimer& deadline) { Q_UNUSED(deadline) return false; }
    virtual bool hasPendingLayout() const { return false; }
    // How far the part shown moved down since the last call, as slices changed the heights
    // of what lies above it (a host in a scroll area scrolls by as much).
    virtual double takeShownShift() { return 0; }
    // Asks a box that can lay out on demand (a long paragraph, a table) to do so from its next
    // layout: the box above tells it what shows and lays out the rest in slices, as a host does.
    virtual void layOutOnDemand() {}
    // Reads now what the first layout needs of the box's own content (a long text's runs),
    // on the thread that made the box, a worker, and passes the call to the boxes it holds.
    virtual void walkAhead() {}
    // Its height at `width` from the heights it knows, without laying out; none from a box
    // that lays everything out in `layout`.
    virtual std::optional<double> estimatedHeight(double width) const { Q_UNUSED(width) return std::nullopt; }
    // Whether this box's layout may read the context's `viewWidth`, itself or through a box
    // below. One that does not stays as it is in a context new in that width alone.
    virtual bool readsViewWidth() const { return true; }

    QSizeF size() const { return _size; }
    bool needsLayout() const { return _needsLayout; }
    const LayoutContext& context() const;
    // The context a box paints in: the one of the paint's `PaintScope`, else its own.
    const LayoutContext& paintContext() const;
    // `color` in the colours the box paints in.
    QColor resolve(const ThemeColor& color) const { return color.resolve(paintContext().colors); }
    const BoxConstraints& constraints() const { return _constraints; }

    Box* parent() const { return _parent; }
    // The root's listener, told `true` for a layout request and `false` for a repaint.
    void setListener(std::function<void(bool)> listener);
    void markNeedsLayout();
    void markNeedsPaint();

protected:
    virtual QSizeF performLayout(const BoxConstraints& constraints, const LayoutContext& context) = 0;
    void adopt(Box* child) const;
    // Lets go of `child` when it is still this box's (a box that outlives its container).
    void disown(Box* child) const;
    // The context of the last layout, shared (none before the first).
    const std::shared_ptr<const LayoutContext>& sharedLayoutContext() const { return _context; }

    enum class Dirty { layout, paint, none };
    template <typename T>
    bool set(T& field, const T& value, Dirty dirty)
    {
        if (field == value)
            return false;
        field = value;
        if (dirty == Dirty::layout)
            markNeedsLayout();
        else if (dirty == Dirty::paint)
            markNeedsPaint();
        return true;
    }

private:
    QSizeF _size;
    BoxConstraints _constraints;
    std::shared_ptr<const LayoutContext> _context;
    mutable Box* _parent = nullptr;
    std::unique_ptr<std::function<void(bool)>> _listener; // a root's only: none on the boxes below
    // Last, so that a derived box's small fields fill the padding after it.
    bool _needsLayout = true;
};

using BoxPtr = std::shared_ptr<Box>;

// The base of a box that holds one child (or none) at an offset it sets in its layout
// (`setChildOffset`): padding, a frame, a bar or a marker beside it. Pointer questions and
// layout on demand go to the child, the shown region moved to its offset: a long child laid
// out on demand lays out what shows of it, and the rest in the slices, whatever wraps it.
// The box sizes itself from the child in its layout, so that a child whose slices changed
// its height (it marks itself, and so this box, for a new layout) is placed again cheaply:
// the child keeps what it laid out. Intrinsic sizes are the child's; a box adding room to
// them overrides them.
class WrapperBox : public Box {
public:
    // Frees the child after this box, not within its destruction: a deep tree of wrapped
    // boxes is freed in a loop, not a recursion as deep as the tree.
    ~WrapperBox() override;
    const BoxPtr& child() const { return _child; }

    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    void hover(QPointF position) override;
    void hoverExit() override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;
    QString toolTip(QPointF position) const override;
    bool wheel(QPointF position, QPointF delta) override;
    void layOutOnDemand() override;
    void walkAhead() override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override;
    double takeShownShift() override;
    // The child's estimate at the width left beside the room this box took at its last
    // layout, with that room added.
    std::optional<double> estimatedHeight(double width) const override;
    bool readsViewWidth() const override;

protected:
    explicit WrapperBox(BoxPtr child);
    QPointF childOffset() const { return _at; }
    void setChildOffset(QPointF at) { _at = at; }

    BoxPtr _child;

private:
    QPointF _at;
};

// A box that lays its child out with the text scale replaced (none keeps the ambient one).
class TextScalingBox final : public WrapperBox {
public:
    TextScalingBox(BoxPtr child, std::optional<double> scale);
    std::optional<double> scale() const { return _scale; }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    bool hitTest(QPointF position) const override { return _child->hitTest(position); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    // The context the child is laid out in: `context` itself, or a shared copy with the
    // scale, which the holder keeps alive for the call it is passed to.
    class Inner {
    public:
        Inner(const LayoutContext& context, std::shared_ptr<const LayoutContext> scaled)
            : _scaled(std::move(scaled)), _context(_scaled ? _scaled.get() : &context)
        {
        }
        operator const LayoutContext&() const { return *_context; }

    private:
        std::shared_ptr<const LayoutContext> _scaled;
        const LayoutContext* _context;
    };
    Inner inner(const LayoutContext& context) const;
    std::optional<double> _scale;
};

} // namespace boxes
