// Glyph substitutes for code points that no font has: wide forms looked up as their ordinary
// characters, mirrored and turned letters, vulgar fractions, Roman numerals, the small schwa,
// Arabic mathematical letters as text, and a base with combining marks and enclosing shapes.
// No builder throws: a missing part makes the whole substitute none, and the symbol's text is
// shaped instead; a combining mark no font has is left out.
#include "orin_latex/src/layout/substitutes.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/synthetic.h"
#include "orin_latex/src/symbols/math_symbols.h"

#include "support/es_text.h"

#include <algorithm>
#include <array>

namespace orin {
namespace substitution {

// Builds a box for a code point out of other glyphs or drawn paths, and picks the atom type of
// wide forms. `_substitute` tries `_wideForm` first, then single code points, then the Roman
// numeral and Arabic ranges; `_wideAtom` reads the same wide table to classify a symbol. `_marked`
// works apart from these: it sets the base through `_symbol` and folds the marks over it one at a
// time, so a mark sees the box left by the one before it. Path coordinates run downwards from the
// baseline, so a negative y lies above it.
constexpr std::array<const char*, 16> kNumerals = {"I",  "II", "III", "IV",  "V", "VI", "VII", "VIII",
                                                   "IX", "X",  "XI",  "XII", "L", "C",  "D",   "M"};

// Indexed by the low five bits of the offset from U+1EE00, so the order of the entries is the
// mapping itself. The last four are dotless letter shapes.
constexpr std::array<char32_t, 32> kArabicLetters = {0x0627, 0x0628, 0x062C, 0x062F, 0x0647, 0x0648, 0x0632, 0x062D,
                                                     0x0637, 0x064A, 0x0643, 0x0644, 0x0645, 0x0646, 0x0633, 0x0639,
                                                     0x0641, 0x0635, 0x0642, 0x0631, 0x0634, 0x062A, 0x062B, 0x062E,
                                                     0x0630, 0x0636, 0x0638, 0x063A, 0x066E, 0x06BA, 0x06A1, 0x066F};

struct WideForm {
    char32_t from;
    char32_t to;
};

// Searched front to back by `_wideForm`, so the rows need no order. A new bracket pair also needs
// its targets in the `opens` and `closes` lists of `_wideAtom`; otherwise `atomForCharacter`
// decides its type.
constexpr std::array<WideForm, 25> kWideForms = {
    {{0x3001, 0x002C}, {0x3002, 0x002E}, {0x3008, 0x27E8}, {0x3009, 0x27E9}, {0x300A, 0x27EA},
     {0x300B, 0x27EB}, {0x300C, 0x231C}, {0x300D, 0x231F}, {0x3010, 0x3016}, {0x3011, 0x3017},
     {0x3014, 0x2997}, {0x3015, 0x2998}, {0x3018, 0x27EC}, {0x3019, 0x27ED}, {0x301A, 0x27E6},
     {0x301B, 0x27E7}, {0xFF5F, 0x2985}, {0xFF60, 0x2986}, {0xFFE2, 0x00AC}, {0xFFE4, 0x00A6},
     {0xFFE8, 0x2502}, {0xFFE9, 0x2190}, {0xFFEA, 0x2191}, {0xFFEB, 0x2192}, {0xFFEC, 0x2193}}};

// A code point above U+FFFF becomes a surrogate pair, so the result can be two QChars long.
QString textOfPoint(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

// The text of an Arabic mathematical letter: the base letter in the form its row asks for.
QString arabicLetter(char32_t cp)
{
    // U+1EE21 has offset 33: index 1 gives U+0628, and row 1 below appends the joiner. The
    // subtraction is unsigned, so cp must not lie below U+1EE00; `_substitute` checks the range.
    const char32_t letter = kArabicLetters[(cp - 0x1EE00) % 32];
    const QString base = textOfPoint(letter);
    // A zero-width joiner (U+200D) after or before the letter makes the shaper choose a joined
    // form, and U+0640 lengthens the letter with a connecting stroke. The other rows give the bare
    // letter.
    switch ((cp - 0x1EE00) / 32) {
        case 1: return base + QChar(0x200D);
        case 2: return QChar(0x200D) + base;
        case 3: return base + QChar(0x0640);
        default: return base;
    }
}

// Marks struck through the base. `_marked` centres their ink on the base and leaves their height
// alone, where other marks are lifted over a tall base.
bool isOverlayMark(char32_t m)
{
    return (m >= 0x334 && m <= 0x338) || m == 0x20D2 || m == 0x20D3 || (m >= 0x20D8 && m <= 0x20DA) || m == 0x20E5 ||
           m == 0x20E6 || m == 0x20EA || m == 0x20EB;
}

// The enclosing marks applied to one base, further ones being left out: each enclosure is
// a tenth larger than the box so far, so a long run would grow geometrically.
constexpr int kMaxEnclosures = 8;

// U+20E1 lies inside this range but is an arrow above the base, so it is placed as an accent.
bool isEnclosingMark(char32_t m)
{
    return m >= 0x20DD && m <= 0x20E4 && m != 0x20E1;
}

// The rounded square of the screen and keycap marks, clockwise from the top left.
QList<PathCommand> roundedSquare(double cx, double cy, double r)
{
    // The corner radius is a quarter of the half-side r. Each `_quarter` starts where the line
    // before it ended, and its flag says whether the curve leaves that point horizontally.
    const double k = 0.25 * r;
    const double left = cx - r, right = cx + r, top = cy - r, bottom = cy + r;
    return {MoveTo{left + k, top},
            LineTo{right - k, top},
            _quarter(true, right - k, top, right, top + k),
            LineTo{right, bottom - k},
            _quarter(false, right, bottom - k, right - k, bottom),
            LineTo{left + k, bottom},
            _quarter(true, left + k, bottom, left, bottom - k),
            LineTo{left, top + k},
            _quarter(false, left, top + k, left + k, top),
            ClosePath{}};
}

// A shape with its reach from the centre (cx, cy), from which `_enclosed` sizes the final box. The
// reach leaves out the stroke's thickness.
struct Enclosure {
    QList<PathCommand> outline;
    double e = 0;  // vertical half-extent
    double a = 0;  // horizontal half-extent
};

// Here r is half the side of a square that already holds the base and its gap; the other shapes
// scale it by their own factor. With r = 10 the circle has radius 11, the diamond reaches 14 each
// way, and the triangle is 30 wide.
Enclosure enclosureOf(char32_t mark, double cx, double cy, double r)
{
    switch (mark) {
        case 0x20DD:
        case 0x20E0: {
            const double e = 1.1 * r;
            QList<PathCommand> outline = _circle(cx, cy, e);
            if (mark == 0x20E0) {
                // 0.7071 is about 1/√2, so the stroke runs along the 45-degree diameter from the
                // upper left to the lower right and ends on the circle.
                outline.append(MoveTo{cx - 0.7071 * e, cy - 0.7071 * e});
                outline.append(LineTo{cx + 0.7071 * e, cy + 0.7071 * e});
            }
            return {outline, e, e};
        }
        case 0x20DE:
            return {{MoveTo{cx - r, cy - r}, LineTo{cx + r, cy - r}, LineTo{cx + r, cy + r}, LineTo{cx - r, cy + r},
                     ClosePath{}},
                    r,
                    r};
        case 0x20E2:
        case 0x20E3: {
            QList<PathCommand> outline = roundedSquare(cx, cy, r);
            if (mark == 0x20E3) {
                const double k = 0.25 * r;
                // The keycap's extra line runs near the bottom edge, inset by the corner radius on
                // both sides.
                outline.append(MoveTo{cx - r + k, cy + 0.85 * r});
                outline.append(LineTo{cx + r - k, cy + 0.85 * r});
            }
            return {outline, r, r};
        }
        case 0x20DF: {
            const double e = 1.4 * r;
            return {
                {MoveTo{cx, cy - e}, LineTo{cx + e, cy}, LineTo{cx, cy + e}, LineTo{cx - e, cy}, ClosePath{}}, e, e};
        }
        default: {  // U+20E4, the triangle
            // With r = 10 the apex is 13 above the centre and the bottom edge 9.75 below it. The
            // reported e covers the larger of the two.
            const double e = 1.3 * r;
            const double a = 1.5 * r;
            return {
                {MoveTo{cx, cy - e}, LineTo{cx + a, cy + 0.75 * e}, LineTo{cx - a, cy + 0.75 * e}, ClosePath{}}, e, a};
        }
    }
}

}  // namespace substitution

std::optional<char32_t> _wideForm(char32_t cp)
{
    // Subtracting 0xFEE0 maps this range onto U+0021–U+007E: U+FF0B becomes U+002B, the plus sign.
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
        const char32_t a = cp - 0xFEE0;
        if ((a >= U'A' && a <= U'Z') || (a >= U'a' && a <= U'z'))
            return std::nullopt;
        // Hyphen and asterisk become the minus sign and the asterisk operator, which `_wideAtom`
        // then recognises as binary.
        if (a == U'-')
            return char32_t(0x2212);
        if (a == U'*')
            return char32_t(0x2217);
        return a;
    }
    const auto* found = std::find_if(substitution::kWideForms.begin(), substitution::kWideForms.end(),
                                     [cp](const substitution::WideForm& form) { return form.from == cp; });
    if (found == substitution::kWideForms.end())
        return std::nullopt;
    return found->to;
}

bool _isCombiningMark(char32_t cp)
{
    return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x20D0 && cp <= 0x20F0) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Classifies by the target character, not the wide one, and gives none where `_wideForm` has no
// entry. The two lists must hold the bracket targets of `kWideForms`.
std::optional<AtomType> LayoutEngine::_wideAtom(char32_t cp)
{
    const std::optional<char32_t> form = _wideForm(cp);
    if (!form)
        return std::nullopt;
    const char32_t f = *form;
    static constexpr std::array<char32_t, 8> opens = {0x231C, 0x27E6, 0x27E8, 0x27EA, 0x27EC, 0x2985, 0x2997, 0x3016};
    static constexpr std::array<char32_t, 8> closes = {0x231F, 0x27E7, 0x27E9, 0x27EB, 0x27ED, 0x2986, 0x2998, 0x3017};
    if (f >= 0x2190 && f <= 0x2193)
        return AtomType::rel;
    if (f == 0x2212 || f == 0x2217)
        return AtomType::bin;
    if (std::find(opens.begin(), opens.end(), f) != opens.end())
        return AtomType::open;
    if (std::find(closes.begin(), closes.end(), f) != closes.end())
        return AtomType::close;
    // Tested on cp because U+3001 and the full-width comma U+FF0C share the target U+002C; the
    // latter is left to `atomForCharacter`.
    if (cp == 0x3001 || cp == 0x3002)
        return AtomType::punct;
    return atomForCharacter(substitution::textOfPoint(f));
}

std::optional<Box> LayoutEngine::_substitute(char32_t cp, const SymbolNode& node, const LayoutContext& c)
{
    // The node's own atom type is passed on, so replacing the character does not change how the
    // symbol is classed.
    if (const std::optional<char32_t> form = _wideForm(cp))
        return _glyphOf(node, *form, node.atom(), c);
    switch (cp) {
        case 0x037B:
        case 0x2184: return _reflected(U'c', c, node);
        case 0x03FD:
        case 0x2183: return _reflected(U'C', c, node);
        case 0x037F: return _glyphOf(node, U'J', node.atom(), c);
        case 0x03F2: return _glyphOf(node, U'c', node.atom(), c);
        case 0x03F3: return _glyphOf(node, U'j', node.atom(), c);
        case 0x03F9: return _glyphOf(node, U'C', node.atom(), c);
        case 0x2094: return _subscriptLetter(node, c);
        case 0x2150: return _vulgarFraction(QStringLiteral("1"), QStringLiteral("7"), node, c);
        case 0x2151: return _vulgarFraction(QStringLiteral("1"), QStringLiteral("9"), node, c);
        case 0x2152: return _vulgarFraction(QStringLiteral("1"), QStringLiteral("10"), node, c);
        // The empty denominator yields an empty box rather than none, so this one comes out as a
        // numerator and a slash.
        case 0x215F: return _vulgarFraction(QStringLiteral("1"), QString(), node, c);
        case 0x2189: return _vulgarFraction(QStringLiteral("0"), QStringLiteral("3"), node, c);
        case 0x218A: return _turned(U'2', c, node, true);
        case 0x218B: return _turned(U'3', c, node, true);
        // The ideographic space draws nothing and is one em wide.
        case 0x3000: return Box(c.scale(), 0, 0);
        default: break;
    }
    if (cp >= 0x2160 && cp <= 0x217F) {
        // The capitals and the small numerals are 16 apart, so both use one table: U+2173 has
        // offset 19, index 3, "IV", and is lowered to "iv".
        const QString numeral = QString::fromLatin1(substitution::kNumerals[(cp - 0x2160) % 16]);
        return _uprightLetters(cp >= 0x2170 ? numeral.toLower() : numeral, node, c);
    }
    // The upper bound gives row 5, index 27, so the lookup stays inside the letter table.
    if (cp >= 0x1EE00 && cp <= 0x1EEBB)
        return _shapeText(substitution::arabicLetter(cp), c.textFont, c, info(node));
    return std::nullopt;
}

std::optional<Box> LayoutEngine::_vulgarFraction(const QString& numerator, const QString& denominator,
                                                 const MathNode& node, const LayoutContext& c) const
{
    const double s = c.scale();
    const ItemInfo itemInfo = info(node);
    // Sets a run of digits at 0.6 of the current size, or gives none as soon as one digit has no
    // glyph (index 0).
    const auto digits = [this, &itemInfo, s](const QString& text) -> std::optional<Box> {
        std::vector<Box> boxes;
        for (const support::CodePoint& point : support::codePoints(text)) {
            const int g = _font->glyph(point.value);
            if (!g)
                return std::nullopt;
            boxes.push_back(_stretcher.glyphBox(g, itemInfo, 0.6 * s));
        }
        return Box::hbox(boxes);
    };
    // The fraction slash is preferred; the ordinary slash stands in when the font lacks it.
    int slash = _font->glyph(0x2044);
    if (!slash)
        slash = _font->glyph(U'/');
    const std::optional<Box> num = digits(numerator);
    const std::optional<Box> den = digits(denominator);
    if (!num || !den || !slash)
        return std::nullopt;
    // The negative kerns pull both numbers towards the slash. At scale 10 the digits are set at
    // size 6, the numerator is raised by 3.3 and each kern is -0.8.
    const Box kern(-0.08 * s, 0, 0);
    return Box::hbox({num->raise(0.33 * s), kern, _stretcher.glyphBox(slash, itemInfo, s), kern, *den})
        .decorate(std::nullopt, c.color);
}

// Looks the letters up by their plain code points, without going through `_glyphOf`. One missing
// letter rejects the whole numeral, so no partial number is shown.
std::optional<Box> LayoutEngine::_uprightLetters(const QString& text, const MathNode& node,
                                                 const LayoutContext& c) const
{
    const ItemInfo itemInfo = info(node);
    std::vector<Box> boxes;
    for (const support::CodePoint& point : support::codePoints(text)) {
        const int g = _font->glyph(point.value);
        if (!g)
            return std::nullopt;
        boxes.push_back(_stretcher.glyphBox(g, itemInfo, c.scale()));
    }
    return Box::hbox(boxes).decorate(std::nullopt, c.color);
}

std::optional<Box> LayoutEngine::_subscriptLetter(const MathNode& node, const LayoutContext& c) const
{
    // The schwa comes from STIX Two whatever the main font is, so it needs a stretcher of its own
    // for that font.
    const MathFont& stix = MathFont::stixTwo();
    const int schwa = stix.glyph(0x0259);
    if (!schwa)
        return std::nullopt;
    const double s = c.scale();
    const Box box = Stretcher(stix).glyphBox(schwa, info(node), 0.65 * s);
    // The main font's subscript a (U+2090) gives the height to match; without it, three quarters
    // of the x-height serves.
    const int small = _font->glyph(0x2090);
    const double reference = small ? _font->metrics(small).height : 0.75 * _font->xHeight();
    // Aligns the tops: if the schwa is 0.46 em high and the reference 0.34, the scaled schwa
    // reaches 0.299 and is raised by 0.041 em. A lower reference moves it down.
    return box.raise((reference - 0.65 * stix.metrics(schwa).height) * s).decorate(std::nullopt, c.color);
}

// The first point is the base and the rest are marks in text order, so the list must not be empty.
Box LayoutEngine::_marked(const SymbolNode& node, const std::vector<char32_t>& points, const LayoutContext& c)
{
    const double s = c.scale();
    const SymbolNode baseNode(node.span(), substitution::textOfPoint(points.front()), node.atom());
    Box b = _symbol(baseNode, c);
    const MathFont& stix = MathFont::stixTwo();
    int enclosures = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const char32_t m = points[i];
        if (substitution::isEnclosingMark(m)) {
            // Past the limit just the enclosing marks are dropped; accents later in the run are
            // still placed.
            if (enclosures < substitution::kMaxEnclosures) {
                b = _enclosed(b, m, node, c);
                ++enclosures;
            }
            continue;
        }
        const MathFont* font = _font;
        int g = _font->glyph(m);
        // Falls back to STIX Two for this mark alone. The font is remembered because metrics and
        // glyph index belong together.
        if (!g && _font != &stix) {
            font = &stix;
            g = stix.glyph(m);
        }
        if (!g)
            continue;
        const GlyphMetrics& metrics = font->metrics(g);
        const Box glyph =
            font == _font ? _stretcher.glyphBox(g, info(node), s) : Stretcher(*font).glyphBox(g, info(node), s);
        const Box mark = glyph.decorate(std::nullopt, c.color);
        double dx = 0, dy = 0;
        if (substitution::isOverlayMark(m)) {
            // Centres the ink rather than the advance, since a combining glyph may have no width
            // or ink left of its origin.
            dx = b.width() / 2 - (metrics.inkLeft + metrics.inkRight) / 2 * s;
        } else {
            dx = b.width() / 2 + b.accentShift() - metrics.topAccent * s;
            // A mark at or below the baseline stays where its glyph puts it. Others are taken as
            // drawn for x-height letters and rise by the base's excess: at scale 10, height 7 and
            // x-height 0.45 em, dy is -2.5. As b grows with each mark, accents stack.
            dy = metrics.height <= 0.05 ? 0 : -std::max(0.0, b.height() - font->xHeight() * s);
        }
        const Box placed = Box::vbox({{b, 0, 0}, {mark, dy, dx}}, b.width());
        // The width stays the base's, while height and depth grow to take in the shifted mark.
        // Italic and accent shift are carried over so that the next mark lines up with this one.
        b = placed.withSize(maxKeepingNan(b.depth(), mark.depth() + dy), maxKeepingNan(b.height(), mark.height() - dy))
                .withItalic(b.italic(), b.accentShift());
    }
    return b;
}

// At scale 10, a base with w = 6, h = 7, d = 1 has gap 1.2, r = 5.2 and centre (4.2, -3). A circle
// then reaches 5.72, and with t = 0.4 the box is 12.24 wide, 9.12 high and 3.12 deep.
Box LayoutEngine::_enclosed(const Box& base, char32_t mark, const MathNode& node, const LayoutContext& c) const
{
    const double w = base.width(), h = base.height(), d = base.depth();
    const double g = 0.12 * c.scale();
    const double t = c.c(MathConstant::fractionRuleThickness);
    const double r = std::max(w / 2, (h + d) / 2) + g;
    const double cx = w / 2 + g;
    const double cy = (d - h) / 2;
    const substitution::Enclosure shape = substitution::enclosureOf(mark, cx, cy, r);
    // The wider of base and outline decides. shape.a is measured from the centre and already
    // covers the gap, so g is taken off before the comparison and added back once.
    const double width = 2 * (g + std::max(w / 2, shape.a - g) + t);
    const Box outline(0, 0, 0, ItemVector{_strokedWith(shape.outline, c, node, t)});
    // Both parts are centred in the new width; the outline moves by the difference between the new
    // centre and the cx it was drawn around.
    const Box placed = Box::vbox({{base, 0, (width - w) / 2}, {outline, 0, width / 2 - cx}}, width);
    // The enclosure is upright, so the base's slant is dropped and a later accent is centred on
    // the shape.
    return placed.withSize(std::max(d, cy + shape.e + t), std::max(h, shape.e - cy + t)).withItalic(0, 0);
}

}  // namespace orin
