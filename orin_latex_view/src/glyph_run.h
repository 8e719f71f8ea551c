#pragma once
// `GlyphRun`: one fill of a run of math glyphs of one font, colour and mirroring, as the
// painter batches them (the colour is the recording's, so one run serves every ink). Glyphs overlapping their predecessor (the parts of an assembly) are
// united into one outline; the rest keep only their outline and transform, so a run of
// thousands of glyphs builds no path until a canvas needs one, and keeps none: a run holds
// its glyphs' outline pointers and transforms only. The run also lists its
// groups: glyphs whose rectangles, widened by one pixel on every side, meet, apart from the
// other groups by more than two pixels (a whole device pixel at device scales of 0.5 and
// more), which raster canvases fill one by one.
//
//   GlyphRun run;
//   run.add({glyphOutline(font, id), font.serial(), id, xScale, yScale, dx, dy});
//   run.finish();
//   canvas.fillPath(run.path(clip), Qt::black);  // the glyphs that can ink `clip`
//
// Interface thread only.
#include "orin_latex_view/src/outline_fill.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orin {

struct GlyphOutline;

class GlyphRun {
public:
    // A glyph's outline in font units (y up, shared with the glyph outline cache and every
    // other use) and its transform to the recording's pixels: x' = xScale·x + dx, y' = yScale·y + dy.
    struct Glyph {
        std::shared_ptr<const GlyphOutline> outline;
        uint64_t font = 0;
        int id = 0;
        double xScale = 1, yScale = 1, dx = 0, dy = 0;
        QTransform transform() const { return QTransform(xScale, 0, 0, yScale, dx, dy); }
    };

    // Room for `glyphs` glyphs, so that a long run grows its lists once.
    void reserve(size_t glyphs);
    void add(const Glyph& glyph);
    // Ends the last chain of overlapping glyphs; call once after the last `add`.
    void finish();

    // The whole run as one path, built for each call; with `clip`, of the glyphs (and united
    // chains) whose control points reach into it only: a fill or stroke of it gives the pixels
    // of the whole path inside the clip, as outlines wholly outside it add no winding there.
    QPainterPath path(const std::optional<QRectF>& clip = std::nullopt) const;
    // The path's control point rectangle, worked out without building it.
    QRectF controlPointRect() const;
    size_t groupCount() const { return _groupEnds.size(); }
    // The reach of a group: its members' control point rectangle widened by a pixel.
    const QRectF& groupRect(size_t group) const { return _groupRects[group]; }
    // With the first member's fill rule, as a path built from it by `addPath` of the others.
    Qt::FillRule groupFillRule(size_t group) const;
    QPainterPath groupPath(size_t group, const std::optional<QRectF>& clip = std::nullopt) const;
    // The parts of `groupPath(group)` (of `path()` without a group), in the order it adds them;
    // with `clip`, those that reach into it.
    void groupPieces(size_t group, std::vector<OutlineFill::Piece>& out,
                     const std::optional<QRectF>& clip = std::nullopt) const;
    void pieces(std::vector<OutlineFill::Piece>& out, const std::optional<QRectF>& clip = std::nullopt) const;
    // The bytes the run holds: its glyph list, united chains and groups (the outlines of lone
    // glyphs are the glyph cache's).
    size_t bytes() const;
    // The one glyph of a group that holds a single glyph overlapping no other, else null.
    const Glyph* loneGlyph(size_t group) const;

private:
    // Extremes of a path's points, as a control point rectangle is made of them.
    using Extent = Extremes;
    // The outline of overlapping glyphs united, as a path and as its elements.
    using United = GlyphOutline;
    // Consecutive overlapping glyphs united, or one glyph (`united` then stays null).
    struct Chain {
        Glyph glyph;
        std::shared_ptr<const United> united;
        bool lone() const { return !united; }
        QPainterPath path() const;
        OutlineFill::Piece piece() const;
        Qt::FillRule fillRule() const;
        bool meets(const std::optional<QRectF>& clip) const;
    };
    class Groups;
    // Where a clip is tested against a run: the reaches of `kBlock` consecutive entries of
    // a list (the chains, or the groups' members) united, so that a clip passes over the
    // blocks it does not meet instead of testing each of a long run's glyphs.
    static constexpr size_t kBlock = 64;
    struct Blocks {
        std::vector<QRectF> reaches;
        void add(size_t index, const QRectF& reach);
        // Whether entry `index`'s block can meet `clip` (always without a clip).
        bool meets(size_t index, const std::optional<QRectF>& clip) const;
    };
    // Calls `visit` with each of `indices` (of `first` to `end`) whose chain meets `clip`,
    // in order; `blocks` holds the reaches of the list `indices` is part of.
    template <class Visit>
    void forChainsMeeting(size_t first, size_t end, const int* indices, const Blocks& blocks,
                          const std::optional<QRectF>& clip, Visit visit) const;

    static Extent extentOf(const Glyph& glyph);
    bool overlapsLast(const Glyph& glyph, const Extent& extent) const;
    void endChain();

    std::vector<Chain> _chains;
    // The chain indices of each group, oldest group first: group i holds the members from
    // _groupEnds[i - 1] (0 for the first) to _groupEnds[i].
    std::vector<int> _groupMembers, _groupEnds;
    std::vector<QRectF> _groupRects;
    Blocks _chainBlocks, _memberBlocks;
    std::shared_ptr<Groups> _groups;
    Chain _open;
    Extent _openExtent;
    int _chained = 0;
    qint64 _unitedElements = 0; // the elements of the paths united so far
    Glyph _last;
    Extent _lastExtent;
    Extent _extent;
    size_t _reserved = 0;
};

}  // namespace orin
