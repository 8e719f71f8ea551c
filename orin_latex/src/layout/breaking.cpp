#include "orin_latex/src/layout/breaking.h"

#include <array>
#include <climits>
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
    if (!c.text || c.text->size() != 1)
        return 400;
    const char16_t unit = c.text->at(0).unicode();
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

Chunk atomChunk(const AtomPiece& atom)
{
    Chunk c;
    c.box = atom.box;
    if (atom.italicKern && atom.box.italic() > 0)
        c.box = Box::hbox({atom.box, Box(atom.box.italic(), 0, 0)});
    c.type = atom.type;
    c.rtlRun = atom.rtlRun;
    c.fit = atom.fit;
    c.text = atom.text;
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

std::vector<Chunk> atomChunks(PieceList& pieces, LineBreaking mode)
{
    std::vector<AtomType*> types;
    for (Piece& p : pieces) {
        if (auto* atom = std::get_if<AtomPiece>(&p))
            types.push_back(&atom->type);
    }
    binToOrd(types);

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
                const int mu = atomSpacing(previous->type, atom.type, isScriptLike(atom.context.style));
                if (mu > 0) {
                    Chunk space;
                    space.box = Box(mu / 18.0 * atom.context.scale(), 0, 0);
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

}  // namespace orin
