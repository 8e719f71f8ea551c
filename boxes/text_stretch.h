#pragma once
// `TextStretch`: the selectable part of a `ParagraphBox` between two embedded boxes (or a
// paragraph end). A paragraph registers one stretch per such run of text, so an embedded
// formula or block that selects itself stands between them in the selection order.
//
// The stretch keeps its two selection edges as offsets into the paragraph's plain text,
// clamped to its range; its host origin is the paragraph's, so event positions turn into
// the paragraph's coordinates. A position above the stretch's lines lies before it, one
// below them after it, one beside them on the nearest offset of that line.
#include "boxes/selection.h"

#include <optional>

namespace boxes {

class ParagraphBox;

class TextStretch final : public Selectable {
public:
    TextStretch(ParagraphBox& paragraph, int start, int end) : _paragraph(paragraph), _start(start), _end(end) {}
    ~TextStretch() override { setRegistrar(nullptr); }

    int start() const { return _start; }
    int end() const { return _end; }
    // The selected offsets, ordered; none without a selection.
    std::optional<std::pair<int, int>> selectedRange() const;
    // Has the geometry computed again when it is next asked for (painted, read), after the
    // paragraph's layout changed or an edge moved: selecting all of a long text costs what
    // is painted of it.
    void refreshGeometry();

    SelectionResult dispatchSelectionEvent(const SelectionEvent& event) override;
    std::optional<QString> getSelectedContent() const override;
    QList<QRectF> boundingBoxes() const override;

protected:
    void updateStaleGeometry() const override;

private:
    enum class Place { before, inside, after };
    struct Where {
        Place place;
        int offset;
    };
    Where where(QPointF local) const;
    SelectionResult moveEdge(SelectionEdge edge, QPointF local);
    SelectionResult selectAround(QPointF local, bool paragraph);
    SelectionResult step(SelectionEdge edge, bool forward, TextGranularity granularity);
    SelectionResult lineMove(SelectionEdge edge, SelectionExtendDirection direction);
    const std::optional<int>& edgeOf(SelectionEdge edge) const
    {
        return edge == SelectionEdge::start ? _startEdge : _endEdge;
    }
    void setEdges(std::optional<int> start, std::optional<int> end);
    // Moves one edge; the first edge placed stands for both.
    void placeEdge(SelectionEdge edge, int offset);

    ParagraphBox& _paragraph;
    int _start, _end;
    std::optional<int> _startEdge, _endEdge;
    mutable bool _stale = false;
};

} // namespace boxes
