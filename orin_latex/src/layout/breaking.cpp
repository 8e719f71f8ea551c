#include "orin_latex/src/layout/breaking.h"

#include "orin_latex/src/layout/engine.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string_view>

namespace orin {
namespace {

// TeX's spacing table by left class (rows) and right class (columns): 1, 2, 3 are thin,
// medium and thick spaces; negative entries apply only outside the script styles.
constexpr std::array<std::array<int, 8>, 8> kSpacing = {{
    {0, 1, -2, -3, 0, 0, 0, -1},
    {1, 1, 0, -3, 0, 0, 0, -1},
    {-2, -2, 0, 0, -2, 0, 0, -2},
    {-3, -3, 0, 0, -3, 0, 0, -3},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, -2, -3, 0, 0, 0, -1},
    {-1, -1, 0, -1, -1, -1, -1, -1},
    {-1, 1, -2, -3, -1, 0, -1, -1},
}};

bool isScriptLike(MathStyle s) { return s == MathStyle::script || s == MathStyle::scriptScript; }

// The penalty a bin or rel operator adds to the break before it; every ranked operator is
// one UTF-16 unit.
int operatorRank(const Chunk& c)
{
    if (c.type == AtomType::rel)
        return 0;
    static constexpr std::u16string_view kLow = u"+-\u2212\u00B1\u2213\u2214";
    static constexpr std::u16string_view kHigh =
        u"\u00D7\u00B7\u22C5\u2217*\u2218\u00F7\u2297\u2299\u2298\u22C6\u2219\u2A2F/";
    const char16_t unit = c.symbolUnit;
    if (unit == 0)
        return 400;
    if (kLow.find(unit) != std::u16string_view::npos)
        return 300;
    if (kHigh.find(unit) != std::u16string_view::npos)
        return 600;
    return 400;
}

void lowerPenalty(Chunk& c, int value)
{
    c.penalty = c.penalty ? std::min(*c.penalty, value) : value;
}

// The atom's box, with its italic correction after it when the atom takes one.
Box atomChunkBox(const AtomPiece& atom)
{
    if (atom.italicKern && atom.box.italic() > 0)
        return Box::hbox({atom.box, Box(atom.box.italic(), 0, 0)});
    return atom.box;
}

Chunk atomChunk(const AtomPiece& atom)
{
    Chunk c;
    c.box = atomChunkBox(atom);
    c.type = atom.type;
    c.rtlRun = atom.rtlRun;
    c.fit = atom.fit;
    c.symbolUnit = atom.symbolUnit;
    c.nest = atom.nest;
    c.trace = atom.trace;
    return c;
}

void addPenalties(std::vector<Chunk>& chunks, const PieceList& pieces)
{
    int base = 0;
    for (const Piece& p : pieces) {
        if (const auto* glue = std::get_if<GluePiece>(&p); glue && glue->penalty)
            base = 400;
    }
    std::vector<Chunk*> atoms;
    for (Chunk& c : chunks) {
        if (c.type)
            atoms.push_back(&c);
    }
    std::vector<int> depths(atoms.size());
    int counter = 0;
    for (size_t i = 0; i < atoms.size(); ++i) {
        if (atoms[i]->nest < 0 && counter > 0)
            --counter;
        depths[i] = counter;
        if (atoms[i]->nest > 0)
            ++counter;
    }
    for (size_t i = 0; i < atoms.size(); ++i) {
        Chunk& a = *atoms[i];
        Chunk* prev = i > 0 ? atoms[i - 1] : nullptr;
        Chunk* next = i + 1 < atoms.size() ? atoms[i + 1] : nullptr;
        // Deep material is never a break candidate (10000 and more forbid a break).
        const int d = base + int(std::min<long long>(5000LL * depths[i], INT_MAX / 2));
        const AtomType t = *a.type;
        if (t == AtomType::rel || t == AtomType::bin) {
            const AtomType pt = prev ? *prev->type : AtomType::ord;
            if (prev && pt != AtomType::bin && pt != AtomType::rel && pt != AtomType::open && pt != AtomType::punct)
                lowerPenalty(*prev, d + operatorRank(a));
        } else if (t == AtomType::punct && next && next->type != AtomType::close && next->type != AtomType::punct) {
            lowerPenalty(a, d + 500);
        } else if (next && a.nest < 0 && next->nest > 0) {
            lowerPenalty(a, d + 1500);
        }
    }
    for (Chunk& c : chunks) {
        if (c.noBreak)
            c.penalty.reset();
    }
}

}  // namespace

int atomSpacing(AtomType left, AtomType right, bool scriptLike)
{
    const int entry = kSpacing[size_t(left)][size_t(right)];
    if (entry == 0 || (entry < 0 && scriptLike))
        return 0;
    return 2 + std::abs(entry);
}

void binToOrd(const std::vector<AtomType*>& types)
{
    for (size_t i = 0; i < types.size(); ++i) {
        if (*types[i] != AtomType::bin)
            continue;
        if (i == 0) {
            *types[i] = AtomType::ord;
            continue;
        }
        const AtomType before = *types[i - 1];
        if (before == AtomType::bin || before == AtomType::op || before == AtomType::rel ||
            before == AtomType::open || before == AtomType::punct)
            *types[i] = AtomType::ord;
    }
    for (size_t i = 1; i < types.size(); ++i) {
        const AtomType t = *types[i];
        if ((t == AtomType::rel || t == AtomType::close || t == AtomType::punct) && *types[i - 1] == AtomType::bin)
            *types[i - 1] = AtomType::ord;
    }
    if (!types.empty() && *types.back() == AtomType::bin)
        *types.back() = AtomType::ord;
}

namespace {

// binToOrd over the atoms of the pieces, walked in place.
void piecesBinToOrd(PieceList& pieces)
{
    AtomPiece* before = nullptr;
    for (Piece& p : pieces) {
        auto* atom = std::get_if<AtomPiece>(&p);
        if (!atom)
            continue;
        if (atom->type == AtomType::bin) {
            const AtomType b = before ? before->type : AtomType::bin;
            if (b == AtomType::bin || b == AtomType::op || b == AtomType::rel || b == AtomType::open ||
                b == AtomType::punct)
                atom->type = AtomType::ord;
        }
        before = atom;
    }
    before = nullptr;
    for (Piece& p : pieces) {
        auto* atom = std::get_if<AtomPiece>(&p);
        if (!atom)
            continue;
        const AtomType t = atom->type;
        if (before && (t == AtomType::rel || t == AtomType::close || t == AtomType::punct) &&
            before->type == AtomType::bin)
            before->type = AtomType::ord;
        before = atom;
    }
    if (before && before->type == AtomType::bin)
        before->type = AtomType::ord;
}

// The space between two atoms; the empty box when there is none.
std::optional<Box> atomSpace(const AtomPiece& previous, const AtomPiece& atom)
{
    const int mu = atomSpacing(previous.type, atom.type, isScriptLike(atom.style));
    if (mu <= 0)
        return std::nullopt;
    return Box(mu / 18.0 * atom.scale, 0, 0);
}

}  // namespace

Box atomRow(PieceList& pieces)
{
    piecesBinToOrd(pieces);
    HBox row(pieces.size());
    const AtomPiece* previous = nullptr;
    for (Piece& p : pieces) {
        if (std::holds_alternative<BreakPiece>(p))
            continue;
        if (auto* glue = std::get_if<GluePiece>(&p)) {
            row.add(std::move(glue->box));
            continue;
        }
        auto& atom = std::get<AtomPiece>(p);
        if (previous) {
            if (const int mu = atomSpacing(previous->type, atom.type, isScriptLike(atom.style)); mu > 0)
                row.addSpace(mu / 18.0 * atom.scale);
        }
        if (atom.italicKern && atom.box.italic() > 0)
            row.addKerned(std::move(atom.box));
        else
            row.add(std::move(atom.box));
        previous = &atom;
    }
    return row.done();
}

std::vector<Chunk> atomChunks(PieceList& pieces, LineBreaking mode)
{
    piecesBinToOrd(pieces);

    std::vector<Chunk> chunks;
    chunks.reserve(pieces.size() * 2);
    const AtomPiece* previous = nullptr;
    for (const Piece& p : pieces) {
        if (const auto* br = std::get_if<BreakPiece>(&p)) {
            if (chunks.empty())
                continue;
            Chunk& last = chunks.back();
            if (br->hyphen)
                last.hyphen = br->hyphen;
            if (br->penalty < 10000)
                lowerPenalty(last, br->penalty);
            else
                last.noBreak = true;
        } else if (const auto* glue = std::get_if<GluePiece>(&p)) {
            Chunk c;
            c.box = glue->box;
            c.rtlRun = glue->rtlRun;
            c.penalty = glue->penalty;
            c.discardable = c.stretchable = glue->penalty.has_value();
            c.trace = glue->trace;
            chunks.push_back(std::move(c));
        } else {
            const auto& atom = std::get<AtomPiece>(p);
            if (previous) {
                if (std::optional<Box> box = atomSpace(*previous, atom)) {
                    Chunk space;
                    space.box = std::move(*box);
                    space.discardable = true;
                    chunks.push_back(std::move(space));
                }
            }
            chunks.push_back(atomChunk(atom));
            previous = &atom;
        }
    }
    if (mode == LineBreaking::display)
        addPenalties(chunks, pieces);
    return chunks;
}

// ---- Line breaker ---------------------------------------------------------------------------

namespace line_breaker {

constexpr double kUnreached = std::numeric_limits<double>::infinity();
// The available width of a paragraph given none (0, negative or NaN): every word then stands
// on an overfull line of its own, and no badness divides by zero.
constexpr double kNarrowest = 1e-6;

// Widths of chunk ranges (inclusive) without their discardable ends, from prefix sums.
class RangeWidths {
public:
    explicit RangeWidths(const std::vector<Chunk>& chunks) : _chunks(chunks), _sums(chunks.size() + 1, 0)
    {
        for (size_t i = 0; i < chunks.size(); ++i) {
            _sums[i + 1] = _sums[i] + chunks[i].box.width();
            if (chunks[i].fit)
                _fits.push_back(long(i));
        }
    }

    // The first chunk from a to b that is not discardable, or b + 1.
    long first(long a, long b) const
    {
        while (a <= b && _chunks[size_t(a)].discardable)
            ++a;
        return a;
    }
    // The last chunk from b down to a that is not discardable, or a - 1.
    long last(long a, long b) const
    {
        while (b >= a && _chunks[size_t(b)].discardable)
            --b;
        return b;
    }
    double width(long a, long b) const
    {
        const long f = first(a, b);
        const long l = last(f, b);
        return f > l ? 0 : _sums[size_t(l + 1)] - _sums[size_t(f)];
    }
    // True when the range holds a chunk with a fit function without which the line of width
    // `w` would be narrower than `limit`.
    bool fitsWithout(long a, long b, double w, double limit) const
    {
        for (auto it = std::lower_bound(_fits.begin(), _fits.end(), a); it != _fits.end() && *it <= b; ++it) {
            if (w - _chunks[size_t(*it)].box.width() < limit)
                return true;
        }
        return false;
    }

private:
    const std::vector<Chunk>& _chunks;
    std::vector<double> _sums;
    std::vector<long> _fits;
};

// The chunks from `first` to `last` in the order they are shown: a right-to-left text run
// (consecutive chunks of one run number) reads from its last chunk back to its first.
std::vector<long> visualOrder(const std::vector<Chunk>& chunks, long first, long last)
{
    std::vector<long> order;
    order.reserve(size_t(std::max(0L, last - first + 1)));
    for (long k = first; k <= last;) {
        const std::optional<int>& run = chunks[size_t(k)].rtlRun;
        long end = k;
        if (run) {
            while (end + 1 <= last && chunks[size_t(end + 1)].rtlRun == run)
                ++end;
        }
        for (long q = end; q >= k; --q)
            order.push_back(q);
        k = end + 1;
    }
    return order;
}

// What a line is made of: the chunks after candidate `a` up to `b`, its place in the paragraph.
struct LineSpec {
    long a = 0;
    long b = 0;
    bool last = false;
    double available = 0;
    bool justify = false;
};

// One line: discardable ends dropped, right-to-left runs reversed, fractions narrowed when
// the line is too wide, the hyphen of a hyphenation point added, spaces stretched when
// justified.
Box buildLine(const std::vector<Chunk>& chunks, const RangeWidths& widths, const LineSpec& line)
{
    const long f = widths.first(line.a + 1, line.b);
    const long l = widths.last(f, line.b);
    const std::vector<long> order = visualOrder(chunks, f, l);
    std::vector<Box> boxes;
    boxes.reserve(order.size() + 1);
    std::vector<size_t> position(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        boxes.push_back(chunks[size_t(order[i])].box);
        position[size_t(order[i] - f)] = i;
    }
    const double natural = widths.width(f, l);
    const double a = line.available;
    if (natural > a) {
        for (long k = f; k <= l; ++k) {
            const Chunk& chunk = chunks[size_t(k)];
            const double room = a - (natural - chunk.box.width());
            if (!chunk.fit || !(room > 0))
                continue;
            const Box narrower = chunk.fit(room);
            if (narrower.width() < chunk.box.width())
                boxes[position[size_t(k - f)]] = narrower;
        }
    }
    const Chunk& end = chunks[size_t(line.b)];
    double hyphen = 0;
    if (!line.last && end.hyphen) {
        boxes.push_back(*end.hyphen);
        hyphen = end.hyphen->width();
    }
    const bool forced = end.penalty && *end.penalty <= -10000;
    if (line.justify && !line.last && !forced) {
        const double extra = a - natural - hyphen;
        long stretchable = 0;
        for (long k = f + 1; k < l; ++k)
            stretchable += chunks[size_t(k)].stretchable ? 1 : 0;
        if (stretchable > 0 && extra > 0) {
            const double share = extra / double(stretchable);
            for (long k = f + 1; k < l; ++k) {
                if (chunks[size_t(k)].stretchable)
                    boxes[position[size_t(k - f)]] = Box(chunks[size_t(k)].box.width() + share, 0, 0);
            }
        }
    }
    return boxes.empty() ? Box() : Box::hbox(boxes);
}

}  // namespace line_breaker

// One dynamic programme over the break candidates: the cost of a paragraph up to a candidate
// is the cheapest cost up to an earlier one plus the badness and penalty of the line between
// them. A line longer than one and a half widths ends the search for earlier starts.
std::vector<Box> LayoutEngine::_breakLines(const std::vector<Chunk>& chunks, double width, bool justify)
{
    using namespace line_breaker;
    if (chunks.empty())
        return {Box()};
    const double a = width > 0 ? width : kNarrowest;
    const RangeWidths widths(chunks);
    const long n = long(chunks.size());
    std::vector<long> candidates{-1};
    for (long k = 0; k + 1 < n; ++k) {
        if (chunks[size_t(k)].penalty && *chunks[size_t(k)].penalty < 10000)
            candidates.push_back(k);
    }
    candidates.push_back(n - 1);
    const long m = long(candidates.size());
    const auto penaltyAt = [&](long j) { return double(*chunks[size_t(candidates[size_t(j)])].penalty); };

    std::vector<double> cost(size_t(m), kUnreached);
    std::vector<long> prev(size_t(m), -1);
    cost[0] = 0;
    for (long j = 1; j < m; ++j) {
        const bool lastLine = j == m - 1;
        const Chunk& end = chunks[size_t(candidates[size_t(j)])];
        const double penalty = lastLine ? 0 : penaltyAt(j);
        const double hyphen = !lastLine && end.hyphen ? end.hyphen->width() : 0;
        qint64 pairs = 0;
        for (long i = j - 1; i >= 0; --i) {
            ++pairs;
            if (i < j - 1 && penaltyAt(i + 1) <= -10000)
                break;  // a line never passes over a forced break
            if (cost[size_t(i)] == kUnreached)
                continue;
            const long start = candidates[size_t(i)] + 1;
            const double w = widths.width(start, candidates[size_t(j)]) + hyphen;
            double badness = 0;
            if (w > a) {
                if (widths.fitsWithout(start, candidates[size_t(j)], w, 0.8 * a)) {
                    badness = 0;  // the fraction is narrowed when the line is built
                } else if (j - i > 1) {
                    if (w > 1.5 * a)
                        break;
                    continue;
                } else {
                    badness = (w - a) * 10000 + 1000000;
                }
            } else if (lastLine) {
                const double r = (0.4 - w / a) / 0.4;
                badness = i == 0 || r <= 0 ? 0 : 1000 * r * r;
            } else {
                const double r = (a - w) / a;
                badness = 1000 * r * r;
            }
            const double total = cost[size_t(i)] + badness + penalty + 1000;
            if (total < cost[size_t(j)]) {
                cost[size_t(j)] = total;
                prev[size_t(j)] = i;
            }
        }
        _step(pairs);
    }

    // The chosen candidates back from the end; a candidate no cost reached (NaN widths) has
    // no predecessor and ends the walk.
    std::vector<long> chosen{m - 1};
    for (long k = prev[size_t(m - 1)]; k > 0; k = prev[size_t(k)])
        chosen.push_back(k);
    std::reverse(chosen.begin(), chosen.end());
    std::vector<Box> lines;
    lines.reserve(chosen.size());
    long from = 0;
    for (long to : chosen) {
        const LineSpec line{candidates[size_t(from)], candidates[size_t(to)], to == m - 1, a, justify};
        lines.push_back(buildLine(chunks, widths, line));
        from = to;
    }
    return lines;
}

}  // namespace orin
