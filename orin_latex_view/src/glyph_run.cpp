#include "orin_latex_view/src/glyph_run.h"

#include "orin_latex_view/src/painter.h"

#include <algorithm>
#include <cmath>

namespace orin {

namespace {

// Glyphs overlapping their predecessor (the parts of an assembly) are united into one outline
// before they join the run: filled as separate contours, the shared edges of the overlaps
// would be covered twice and show as dark dots. A chain is united up to this many glyphs.
constexpr int kMaxUnitedGlyphs = 64;
// A union costs about the elements of both its paths; a run spends at most this many on
// them (dozens of tall assemblies), and fills the overlapping glyphs past it as they are, so
// that a formula of thousands of overlapping glyphs (negative spaces) costs what its glyphs
// cost.
constexpr qint64 kUnitedElements = qint64(1) << 17;

// The low and high end of a side from its start and signed length, as `QRectF` orders them.
[[gnu::always_inline]] inline void endsOf(double start, double length, double& low, double& high)
{
    low = high = start;
    (length < 0 ? low : high) += length;
}

// `a.intersects(b)` worked out as `QRectF` does (the same comparisons of the same sums),
// without a call: a run compares each glyph's reach with many others.
[[gnu::always_inline]] inline bool intersecting(const QRectF& a, const QRectF& b)
{
    double l1, r1, l2, r2, t1, b1, t2, b2;
    endsOf(a.x(), a.width(), l1, r1);
    if (l1 == r1)
        return false;
    endsOf(b.x(), b.width(), l2, r2);
    if (l2 == r2 || l1 >= r2 || l2 >= r1)
        return false;
    endsOf(a.y(), a.height(), t1, b1);
    if (t1 == b1)
        return false;
    endsOf(b.y(), b.height(), t2, b2);
    return !(t2 == b2 || t1 >= b2 || t2 >= b1);
}

}  // namespace

// Groups of chains whose reaches meet. A run of a few groups compares a chain with each of
// them; past that, they are found through a grid of cells, so that a chain is compared with
// the groups near it rather than with every group of a run of thousands. Both find the same
// groups, in the same order.
class GlyphRun::Groups {
public:
    // Joins the chain to the groups its reach meets (and those the joined reach then meets).
    void add(int chain, QRectF reach)
    {
        if (!_gridded && _groups.size() >= kFewGroups)
            grid();
        int joined = -1;
        std::vector<int>& met = _met;
        for (;;) {
            met.clear();
            const auto meets = [&](int id) {
                return id != joined && _groups[size_t(id)].live && intersecting(_groups[size_t(id)].reach, reach);
            };
            if (_gridded) {
                forCells(reach, [&](std::vector<int>& ids) {
                    for (const int id : ids)
                        if (meets(id))
                            met.push_back(id);
                });
                std::sort(met.begin(), met.end());
                met.erase(std::unique(met.begin(), met.end()), met.end());
            } else {
                for (int id = 0; id < int(_groups.size()); ++id)
                    if (meets(id))
                        met.push_back(id);
            }
            if (met.empty())
                break;
            for (const int id : met) {
                Group& other = _groups[size_t(id)];
                reach |= other.reach;
                other.live = false;
                --_live;
                if (joined < 0) {
                    joined = id;
                    continue;
                }
                std::vector<int>& more = _groups[size_t(joined)].more;
                more.push_back(other.first);
                more.insert(more.end(), other.more.begin(), other.more.end());
                other.more = {};
            }
            // The joined group lives on under its oldest member's number, with the new reach.
            Group& base = _groups[size_t(joined)];
            base.live = true;
            ++_live;
            base.reach = reach;
        }
        if (joined < 0) {
            joined = int(_groups.size());
            _groups.push_back({reach, chain, {}, true});
            ++_live;
        } else {
            _groups[size_t(joined)].more.push_back(chain);
        }
        if (_gridded)
            enter(joined, reach);
    }

    void reserve(size_t groups) { _groups.reserve(groups); }
    size_t size() const { return _live; }

    // The chains of the groups, oldest group first, one after another; `ends` gets the end
    // of each group's members.
    void take(std::vector<int>& members, std::vector<int>& ends, std::vector<QRectF>& rects)
    {
        ends.reserve(_live);
        rects.reserve(_live);
        for (const Group& group : _groups)
            if (group.live) {
                members.push_back(group.first);
                members.insert(members.end(), group.more.begin(), group.more.end());
                ends.push_back(int(members.size()));
                rects.push_back(group.reach);
            }
    }

private:
    struct Group {
        QRectF reach;
        int first = 0;          // its oldest chain
        std::vector<int> more;  // the others, in the order they joined
        bool live = true;
    };
    // Groups made before a run's groups are found through the grid.
    static constexpr size_t kFewGroups = 32;
    static constexpr double kCell = 64;
    // A reach over more cells than this is kept in one list that every search reads.
    static constexpr double kMaxCells = 1024;

    // Visits the list of wide reaches and the lists of the cells that `r` covers; with
    // `registering`, a wide `r` visits only the list of wide reaches.
    template <class Visit>
    void forCells(const QRectF& r, Visit visit, bool registering = false)
    {
        const double x0 = std::floor(r.left() / kCell), x1 = std::floor(r.right() / kCell);
        const double y0 = std::floor(r.top() / kCell), y1 = std::floor(r.bottom() / kCell);
        const bool wide = !((x1 - x0 + 1) * (y1 - y0 + 1) <= kMaxCells) || !(std::abs(x0) < 1e9 && std::abs(y0) < 1e9);
        if (!registering || wide)
            visit(_wide);
        if (wide)
            return;
        for (qint64 y = qint64(y0); y <= qint64(y1); ++y)
            for (qint64 x = qint64(x0); x <= qint64(x1); ++x)
                visit(_cells[(uint64_t(uint32_t(y)) << 32) | uint32_t(x)]);
    }

    // Lists the group in the cells its reach covers (or with the wide reaches).
    void enter(int group, const QRectF& reach)
    {
        forCells(
            reach,
            [&](std::vector<int>& ids) {
                if (ids.empty() || ids.back() != group)
                    ids.push_back(group);
            },
            true);
    }
    // Lists the live groups in the grid, which from now on finds them.
    void grid()
    {
        _gridded = true;
        for (int id = 0; id < int(_groups.size()); ++id)
            if (_groups[size_t(id)].live)
                enter(id, _groups[size_t(id)].reach);
    }

    std::vector<Group> _groups;
    std::vector<int> _met;
    bool _gridded = false;
    std::unordered_map<uint64_t, std::vector<int>> _cells;
    std::vector<int> _wide;
    size_t _live = 0;
};

// The extremes of the glyph's transformed points.
GlyphRun::Extent GlyphRun::extentOf(const Glyph& glyph)
{
    return glyph.outline->elements.extremes().mapped(glyph.xScale, glyph.yScale, glyph.dx, glyph.dy);
}

QPainterPath GlyphRun::Chain::path() const { return united ? united->path : glyph.transform().map(glyph.outline->path); }

Qt::FillRule GlyphRun::Chain::fillRule() const
{
    return united ? united->path.fillRule() : glyph.outline->path.fillRule();
}

bool GlyphRun::Chain::meets(const std::optional<QRectF>& clip) const
{
    if (!clip)
        return true;
    const Extent extent = united ? united->elements.extremes() : extentOf(glyph);
    return !extent.empty && extent.rect().adjusted(-1, -1, 1, 1).intersects(*clip);
}

OutlineFill::Piece GlyphRun::Chain::piece() const
{
    if (united)
        return {&united->elements};
    return {&glyph.outline->elements, glyph.xScale, glyph.yScale, glyph.dx, glyph.dy};
}

// Whether the glyph's bounds meet the last glyph's; the exact bounds (curve extremes, a scale
// and a shift of the outline's) are compared only where the control point rectangles, which
// hold them, meet.
bool GlyphRun::overlapsLast(const Glyph& glyph, const Extent& extent) const
{
    return extent.rect().intersects(_lastExtent.rect()) &&
           glyph.transform().mapRect(glyph.outline->bounds).intersects(_last.transform().mapRect(_last.outline->bounds));
}

void GlyphRun::reserve(size_t glyphs)
{
    _chains.reserve(glyphs);
    _reserved = glyphs;
}

void GlyphRun::add(const Glyph& glyph)
{
    const Extent extent = extentOf(glyph);
    if (_chained > 0 && _chained < kMaxUnitedGlyphs && _unitedElements < kUnitedElements &&
        overlapsLast(glyph, extent)) {
        const QPainterPath chain = _open.path();
        _unitedElements += chain.elementCount() + glyph.outline->path.elementCount();
        QPainterPath united = chain.united(glyph.transform().map(glyph.outline->path));
        PathElements elements(united);
        const QRectF bounds = united.boundingRect();
        _open.united = std::make_shared<const United>(United{std::move(united), std::move(elements), bounds});
        _openExtent = _open.united->elements.extremes();
        ++_chained;
    } else {
        endChain();
        _open = {glyph, nullptr};
        _openExtent = extent;
        _chained = 1;
    }
    _last = glyph;
    _lastExtent = extent;
}

void GlyphRun::endChain()
{
    if (_chained == 0)
        return;
    const int index = int(_chains.size());
    _chains.push_back(std::move(_open));
    const Chain& chain = _chains.back();
    _extent.add(_openExtent);
    if (!(chain.united ? chain.united->elements : chain.glyph.outline->elements).isEmpty()) {
        if (!_groups) {
            _groups = std::make_shared<Groups>();
            _groups->reserve(_reserved);
        }
        _groups->add(index, _openExtent.rect().adjusted(-1, -1, 1, 1));
    }
    _open = {};
    _chained = 0;
}

void GlyphRun::Blocks::add(size_t index, const QRectF& reach)
{
    if (index % kBlock == 0)
        reaches.push_back(reach);
    else if (!reach.isNull())
        reaches.back() = reaches.back().isNull() ? reach : reaches.back() | reach;
}

bool GlyphRun::Blocks::meets(size_t index, const std::optional<QRectF>& clip) const
{
    if (!clip || index / kBlock >= reaches.size()) // no clip, or a run not finished
        return true;
    const QRectF& reach = reaches[index / kBlock];
    return !reach.isNull() && reach.intersects(*clip);
}

template <class Visit>
void GlyphRun::forChainsMeeting(size_t first, size_t end, const int* indices, const Blocks& blocks,
                                const std::optional<QRectF>& clip, Visit visit) const
{
    for (size_t i = first; i < end;) {
        if (!blocks.meets(i, clip)) {
            i = (i / kBlock + 1) * kBlock;
            continue;
        }
        const Chain& chain = _chains[indices ? size_t(indices[i]) : i];
        if (chain.meets(clip))
            visit(chain);
        ++i;
    }
}

void GlyphRun::finish()
{
    endChain();
    if (_groups && _groups->size() > 1)
        _groups->take(_groupMembers, _groupEnds, _groupRects);
    _groups.reset();
    const auto reachOf = [](const Chain& chain) {
        const Extent extent = chain.united ? chain.united->elements.extremes() : extentOf(chain.glyph);
        return extent.empty ? QRectF() : extent.rect().adjusted(-1, -1, 1, 1);
    };
    std::vector<QRectF> reaches;
    reaches.reserve(_chains.size());
    for (size_t i = 0; i < _chains.size(); ++i) {
        reaches.push_back(reachOf(_chains[i]));
        _chainBlocks.add(i, reaches.back());
    }
    for (size_t i = 0; i < _groupMembers.size(); ++i)
        _memberBlocks.add(i, reaches[size_t(_groupMembers[i])]);
}

QPainterPath GlyphRun::path(const std::optional<QRectF>& clip) const
{
    QPainterPath path;
    // Fonts fill their outlines by the non-zero rule.
    path.setFillRule(Qt::WindingFill);
    forChainsMeeting(0, _chains.size(), nullptr, _chainBlocks, clip,
                     [&](const Chain& chain) { path.addPath(chain.path()); });
    return path;
}

QRectF GlyphRun::controlPointRect() const { return _extent.rect(); }

Qt::FillRule GlyphRun::groupFillRule(size_t group) const
{
    return _chains[size_t(_groupMembers[group == 0 ? 0 : size_t(_groupEnds[group - 1])])].fillRule();
}

QPainterPath GlyphRun::groupPath(size_t group, const std::optional<QRectF>& clip) const
{
    const size_t first = group == 0 ? 0 : size_t(_groupEnds[group - 1]), end = size_t(_groupEnds[group]);
    QPainterPath path;
    path.setFillRule(groupFillRule(group));
    forChainsMeeting(first, end, _groupMembers.data(), _memberBlocks, clip,
                     [&](const Chain& chain) { path.addPath(chain.path()); });
    return path;
}

void GlyphRun::groupPieces(size_t group, std::vector<OutlineFill::Piece>& out, const std::optional<QRectF>& clip) const
{
    out.clear();
    const size_t first = group == 0 ? 0 : size_t(_groupEnds[group - 1]), end = size_t(_groupEnds[group]);
    forChainsMeeting(first, end, _groupMembers.data(), _memberBlocks, clip,
                     [&](const Chain& chain) { out.push_back(chain.piece()); });
}

void GlyphRun::pieces(std::vector<OutlineFill::Piece>& out, const std::optional<QRectF>& clip) const
{
    out.clear();
    forChainsMeeting(0, _chains.size(), nullptr, _chainBlocks, clip,
                     [&](const Chain& chain) { out.push_back(chain.piece()); });
}

size_t GlyphRun::bytes() const
{
    size_t united = 0;
    for (const Chain& chain : _chains)
        if (chain.united)
            united += sizeof(GlyphOutline) + size_t(chain.united->path.elementCount()) * sizeof(QPainterPath::Element) +
                      chain.united->elements.elements().capacity() * sizeof(PathElements::Element);
    return sizeof(GlyphRun) + _chains.capacity() * sizeof(Chain) +
           (_groupMembers.capacity() + _groupEnds.capacity()) * sizeof(int) +
           (_groupRects.capacity() + _chainBlocks.reaches.capacity() + _memberBlocks.reaches.capacity()) * sizeof(QRectF) +
           united;
}

const GlyphRun::Glyph* GlyphRun::loneGlyph(size_t group) const
{
    const size_t first = group == 0 ? 0 : size_t(_groupEnds[group - 1]);
    if (size_t(_groupEnds[group]) != first + 1)
        return nullptr;
    const Chain& chain = _chains[size_t(_groupMembers[first])];
    return chain.lone() ? &chain.glyph : nullptr;
}

}  // namespace orin
