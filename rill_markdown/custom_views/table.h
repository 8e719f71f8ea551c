#pragma once
// Tables: `TableBox` (rows of cells, a border, one width rule per column), the column width
// rules, the guard that tells the rules a measurement is running, and the viewport that
// scrolls a wide table sideways.
#include "rill_markdown/box_layer.h"

#include <QHash>
#include <QList>

namespace rill {

// Depth of guarded measurements now running, program-wide; rules measure cells by their
// intrinsic widths instead of laying them out while it is above 0.
int tableMeasureDepth();

// Measures a column's cells, each with `padding` (the table's horizontal cell padding) added.
class TableColumnWidth {
public:
    virtual ~TableColumnWidth() = default;
    virtual double minIntrinsicWidth(const QList<Box*>& cells, double containerWidth, const LayoutContext& context,
                                     double padding) const = 0;
    virtual double maxIntrinsicWidth(const QList<Box*>& cells, double containerWidth, const LayoutContext& context,
                                     double padding) const;
};

// At least 50; as wide as the widest cell, capped by the container (later cells unmeasured).
class CustomTableColumnWidth final : public TableColumnWidth {
public:
    double minIntrinsicWidth(const QList<Box*>&, double, const LayoutContext&, double) const override { return 50; }
    bool operator==(const CustomTableColumnWidth&) const { return true; }
};

// Minimum widths held within the container's share for each of `columnCount` columns.
class WrapTableColumnWidth final : public TableColumnWidth {
public:
    explicit WrapTableColumnWidth(int columnCount) : _columnCount(columnCount) {}
    double minIntrinsicWidth(const QList<Box*>& cells, double containerWidth, const LayoutContext& context,
                             double padding) const override;
    int columnCount() const { return _columnCount; }
    bool operator==(const WrapTableColumnWidth& o) const { return _columnCount == o._columnCount; }

private:
    int _columnCount;
};

struct TableBorder {
    ThemeColor color;
    double width = 1;
};

class TableBox final : public Box {
public:
    // `rows` of cells (a missing or null cell counts as empty); `backgrounds` per row, may be
    // shorter; `cellPadding` around each cell that is there.
    TableBox(QList<QList<BoxPtr>> rows, QList<std::optional<ThemeColor>> backgrounds, TableBorder border,
             std::shared_ptr<const TableColumnWidth> defaultColumnWidth,
             QHash<int, std::shared_ptr<const TableColumnWidth>> columnWidths = {}, EdgeInsets cellPadding = {});
    int columnCount() const { return _columns; }
    const QList<QList<BoxPtr>>& rows() const { return _rows; }
    const QList<std::optional<ThemeColor>>& backgrounds() const { return _backgrounds; }
    const QList<double>& columnWidthsLaidOut() const { return _widths; }
    const EdgeInsets& cellPadding() const { return _padding; }

    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    // The column widths' rules read the container's width, not the view's: only cells may.
    bool readsViewWidth() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    // Rows as lines, a row's cells joined by tabs (a skipped cell keeps its tab).
    std::optional<QString> selectedText(const boxes::SelectionRegistrar& registrar) const override;
    void hover(QPointF p) override;
    void hoverExit() override;
    bool press(QPointF p) override;
    std::optional<Qt::CursorShape> cursor(QPointF p) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    QList<Box*> column(int k) const;
    const TableColumnWidth& rule(int k) const;
    QList<double> widths(double container, const LayoutContext& context) const;
    // A cell's own origin within its slot of the row.
    QPointF inset() const { return {_padding.left, _padding.top}; }
    Box* cellAt(QPointF p, QPointF& local) const;

    QList<QList<BoxPtr>> _rows;
    QList<std::optional<ThemeColor>> _backgrounds;
    TableBorder _border;
    std::shared_ptr<const TableColumnWidth> _default;
    QHash<int, std::shared_ptr<const TableColumnWidth>> _rules;
    EdgeInsets _padding;
    int _columns = 0;
    QList<double> _widths, _heights;
    QList<double> _tops; // of the rows, rising
    Box* _hovered = nullptr;
};

// Answers every measurement of its child with the measure depth raised; layout and paint
// pass straight through.
class TableIntrinsicsGuardBox final : public Box {
public:
    explicit TableIntrinsicsGuardBox(BoxPtr child);
    const BoxPtr& child() const { return _child; }

    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    std::optional<double> baseline() const override { return _child->baseline(); }
    bool readsViewWidth() const override { return _child->readsViewWidth(); }
    void paint(QPainter& painter, QPointF offset) const override { _child->paint(painter, offset); }
    void visitChildren(const ChildVisitor& visit) const override { visit(*_child, {}); }
    void hover(QPointF p) override { _child->hover(p); }
    void hoverExit() override { _child->hoverExit(); }
    bool press(QPointF p) override { return _child->press(p); }
    std::optional<Qt::CursorShape> cursor(QPointF p) const override { return _child->cursor(p); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    BoxPtr _child;
};

// A horizontal scroll box for a table: the content gets unbounded width; on a desktop an
// 8 px bar runs in 8 px kept below it.
class TableViewportBox final : public Box {
public:
    explicit TableViewportBox(BoxPtr table);
    double scrollOffset() const { return _offset; }
    void setScrollOffset(double offset);
    double maxScrollOffset() const;

    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    std::optional<double> baseline() const override { return _content->baseline(); }
    bool readsViewWidth() const override { return _content->readsViewWidth(); }
    void paint(QPainter& painter, QPointF offset) const override;
    // The content at its scrolled position.
    void visitChildren(const ChildVisitor& visit) const override { visit(*_content, QPointF(-_offset, 0)); }
    void hover(QPointF p) override { _content->hover(p + QPointF(_offset, 0)); }
    void hoverExit() override { _content->hoverExit(); }
    bool press(QPointF p) override { return _content->press(p + QPointF(_offset, 0)); }
    std::optional<Qt::CursorShape> cursor(QPointF p) const override { return _content->cursor(p + QPointF(_offset, 0)); }
    bool wheel(QPointF p, QPointF delta) override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    static constexpr double kBar = 8;
    BoxPtr _content; // the guard holding the table
    double _offset = 0;
};

} // namespace rill
