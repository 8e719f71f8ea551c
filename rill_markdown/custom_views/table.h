#pragma once
// Tables: `TableBox` (rows of cells, a border, one width rule per column), the column width
// rules, the guard that tells the rules a measurement is running, and the viewport that
// scrolls a wide table sideways.
#include "rill_markdown/box_layer.h"

#include <QHash>
#include <QList>
#include <utility>
#include <vector>

namespace rill {

// Depth of guarded measurements now running, program-wide; rules measure cells by their
// intrinsic widths instead of laying them out while it is above 0.
int tableMeasureDepth();

// Measures a column's cells, each with `padding` (the table's horizontal cell padding) added.
// Both widths are a maximum over the cells (capped by the container): the width of a column
// is the largest of the widths of any parts it is split into, so a table can measure its rows
// a part at a time.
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

// Laid out on demand (`layOutOnDemand`, passed down by the viewport), a layout measures and
// lays out the rows that meet the region shown (and a margin below it); every other row is
// as high as its last measurement or layout, or as the mean of the rows known. The slices
// (`layoutPending`) measure the other rows, below the region first, widening the columns as
// they go (the rows laid out before are laid out again: those shown at once, the rest in the
// slices), then lay them out; what they change above the region moves it (`takeShownShift`).
// Only rows laid out at the current widths are painted, hit and visited (selection,
// accessibility). The cells lay out on demand as well: a cell with lines left after its
// layout (a long paragraph) is told what shows of it and laid out further in the slices, its
// row as high as its estimate meanwhile; one measured at an unbounded width goes on there,
// shown as measured so far, its column as wide as it is so far, until all of it is measured.
// Driven to the end, the table is the one a whole layout gives.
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
    bool joinsOwnSelectedText() const override { return true; }
    void hover(QPointF p) override;
    void hoverExit() override;
    bool press(QPointF p) override;
    std::optional<Qt::CursorShape> cursor(QPointF p) const override;
    void layOutOnDemand() override;
    void walkAhead() override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override;
    double takeShownShift() override { return std::exchange(_shift, 0); }
    std::optional<double> estimatedHeight(double width) const override;
    // Counting hooks: rows laid out at their column widths, rows measured, since creation.
    int rowLayoutCount() const { return _rowLayouts; }
    int rowMeasureCount() const { return _rowMeasures; }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    // What a row's cells went through at the current container and context.
    enum class RowState : quint8 { unknown, measured, laid };
    static constexpr double kShownAhead = 256; // laid out below the region shown
    static constexpr int kMeasureChunk = 64;   // rows measured at a time

    QList<Box*> column(int k) const;
    const TableColumnWidth& rule(int k) const;
    QList<double> widths(double container, const LayoutContext& context) const;
    // A cell's own origin within its slot of the row.
    QPointF inset() const { return {_padding.left, _padding.top}; }
    Box* cellAt(QPointF p, QPointF& local) const;
    bool isLaid(int row) const { return row < qsizetype(_state.size()) && _state[row] == RowState::laid; }
    // Forgets every measurement and layout: the rows are measured again at `container`.
    void restart(double container);
    // Adds the cells of `rows` to the columns' widths; the rows take their measured heights.
    void measure(const QList<int>& rows, const LayoutContext& context);
    // Takes the widths the measurements give; a change leaves the rows laid out to do again.
    bool updateWidths();
    void layOutRow(int row, const LayoutContext& context);
    void setHeight(int row, double height);
    double estimate() const;
    // Takes the estimate for the rows of no known height when it moved.
    void takeEstimate();
    void updateTops();
    double totalHeight() const;
    // Measures and lays out the rows that meet the region; true when something changed.
    bool layOutRegion(const LayoutContext& context);
    // Up to `count` rows short of `state`, from `cursor` on (wrapping), the cursor moved past them.
    QList<int> nextRows(RowState state, int count, int& cursor) const;
    int rowAt(double y) const;
    int regionEnd() const;
    void askLayout();
    // A cell with layout left after its last layout.
    struct CellAt {
        int row, column;
        bool operator==(const CellAt&) const = default;
    };
    Box* cellOf(CellAt at) const { return _rows[at.row][at.column].get(); }
    // Laid out at an unbounded width to measure it (its column not as wide as the container).
    bool laidToMeasure(int row, int column) const;
    // So, with lines left there: its column's width is not known yet.
    bool measuring(int row, int column) const;
    bool anyMeasuring() const;
    // Notes the cells of `row` with layout left.
    void notePending(int row);
    // Lays out again the noted cells their own slices or a region changed, takes their sizes
    // and widths, and forgets those done; true when a row changed.
    bool takePendingCells(const LayoutContext& context);
    // Tells the noted cells of the rows laid out what of them shows.
    void showPendingCells();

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
    // Layout on demand.
    std::vector<RowState> _state;
    std::vector<CellAt> _pending;
    QList<double> _maxima, _minima; // the rules' widths over the rows measured
    double _container = -1;
    std::shared_ptr<const LayoutContext> _laidIn;
    int _measured = 0, _laid = 0;       // rows in each state or beyond
    int _known = 0;                     // rows of a known height
    double _knownHeight = 0;            // their heights added
    double _guess = -1;                 // the height of a row of none known; below zero: to take
    int _topsFrom = 0;                  // the first row whose top is to update
    int _nextMeasure = 0, _nextLay = 0; // where the slices go on
    QRectF _region{0, 0, 0, 1000};      // a screen before the first paint
    double _shift = 0;
    bool _onDemand = false;
    bool _asked = false; // the coming layout is one this box asked for
    bool _readsWidth = false; // a cell measured or laid out reads the view's width
    int _rowLayouts = 0, _rowMeasures = 0;
};

// Answers every measurement of its child with the measure depth raised; layout, paint and
// the rest pass straight through (`WrapperBox`).
class TableIntrinsicsGuardBox final : public boxes::WrapperBox {
public:
    explicit TableIntrinsicsGuardBox(BoxPtr child) : WrapperBox(std::move(child)) {}

    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;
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
    void layOutOnDemand() override { _content->layOutOnDemand(); }
    void walkAhead() override { _content->walkAhead(); }
    void showRegion(const QRectF& region) override { _content->showRegion(region.translated(_offset, 0)); }
    bool layoutPending(const QDeadlineTimer& deadline) override { return _content->layoutPending(deadline); }
    bool hasPendingLayout() const override { return _content->hasPendingLayout(); }
    double takeShownShift() override { return _content->takeShownShift(); }
    std::optional<double> estimatedHeight(double width) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    static constexpr double kBar = 8;
    BoxPtr _content; // the guard holding the table
    double _offset = 0;
};

} // namespace rill
