// Drawing operations: quarter arcs and circles, and LayoutEngine's path builders; the entry
// of the symbols drawn in code with its table of code points, the drawn dingbats as boxes
// and the circled S. None of them throws; a glyph the main font lacks makes `_turned`,
// `_reflected` and `_circledLetter` give none.
#include "orin_latex/src/layout/synthetic.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/dingbats.h"
#include "orin_latex/src/layout/engine.h"

#include <algorithm>
#include <numbers>

namespace orin {
namespace {

// Every point of the command through `map` (control points included).
template <typename Map>
PathCommand mappedCommand(const PathCommand& command, const Map& map)
{
    // For the affine maps used here, moving end points and control points alike gives exactly the
    // transformed curve, so nothing has to be flattened.
    return std::visit(
        [&map](const auto& c) -> PathCommand {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveTo>) {
                const auto [x, y] = map(c.x, c.y);
                return MoveTo{x, y};
            } else if constexpr (std::is_same_v<T, LineTo>) {
                const auto [x, y] = map(c.x, c.y);
                return LineTo{x, y};
            } else if constexpr (std::is_same_v<T, QuadTo>) {
                const auto [x1, y1] = map(c.x1, c.y1);
                const auto [x, y] = map(c.x, c.y);
                return QuadTo{x1, y1, x, y};
            } else if constexpr (std::is_same_v<T, CubicTo>) {
                const auto [x1, y1] = map(c.x1, c.y1);
                const auto [x2, y2] = map(c.x2, c.y2);
                const auto [x, y] = map(c.x, c.y);
                return CubicTo{x1, y1, x2, y2, x, y};
            } else {
                // ClosePath has no coordinates and passes through unchanged.
                return c;
            }
        },
        command);
}

// Keeps the number and order of the commands. The map sees each point once, which `_strokedBox`
// uses to measure a path.
template <typename Map>
QList<PathCommand> mappedCommands(const QList<PathCommand>& commands, const Map& map)
{
    QList<PathCommand> out;
    out.reserve(commands.size());
    for (const PathCommand& c : commands)
        out.append(mappedCommand(c, map));
    return out;
}

}  // namespace

// A quarter ellipse from (x0, y0) to (x1, y1), which must start at the path's current point as no
// move is emitted. The flag chooses which way it bulges: from (0, 0) to (2, 1) with
// horizontalFirst the control points are (2k, 0) and (2, 1 - k).
CubicTo _quarter(bool horizontalFirst, double x0, double y0, double x1, double y1)
{
    const double k = kArcConstant;
    if (horizontalFirst)
        return CubicTo{x0 + k * (x1 - x0), y0, x1, y1 + k * (y0 - y1), x1, y1};
    return CubicTo{x0, y0 + k * (y1 - y0), x1 + k * (x0 - x1), y1, x1, y1};
}

// Four cubic quarters starting and ending at the rightmost point; d is the distance of the control
// points along the tangents.
QList<PathCommand> _circle(double cx, double cy, double r)
{
    const double d = kArcConstant * r;
    return {MoveTo{cx + r, cy},
            CubicTo{cx + r, cy + d, cx + d, cy + r, cx, cy + r},
            CubicTo{cx - d, cy + r, cx - r, cy + d, cx - r, cy},
            CubicTo{cx - r, cy - d, cx - d, cy - r, cx, cy - r},
            CubicTo{cx + d, cy - r, cx + r, cy - d, cx + r, cy},
            ClosePath{}};
}

// The map receives raw font units with y upwards, so callers divide by the units per em and turn y
// round themselves. The glyph index must belong to `from`, or to the main font when that is null.
QList<PathCommand> LayoutEngine::_outlineAt(int glyph,
                                            const std::function<std::pair<double, double>(double, double)>& map,
                                            const MathFont* from) const
{
    const MathFont& font = from ? *from : *_font;
    return mappedCommands(font.outline(glyph).commands(), map);
}

// Turns paths drawn with y upwards into the downward y of display items; the baseline stays at 0.
QList<PathCommand> LayoutEngine::_up(const QList<PathCommand>& commands)
{
    return mappedCommands(commands, [](double x, double y) { return std::pair(x, -y); });
}

// Mirrors about the middle of the width: with width 10, x = 2 goes to 8.
QList<PathCommand> LayoutEngine::_mirrored(const QList<PathCommand>& commands, double width)
{
    return mappedCommands(commands, [width](double x, double y) { return std::pair(width - x, y); });
}

// Takes the commands as they are, without the flip that `_strokedBox` makes, so they must already
// have y downwards.
DisplayItem LayoutEngine::_stroked(const QList<PathCommand>& commands, const LayoutContext& c,
                                   const MathNode& node) const
{
    PathItem path;
    path.commands = commands;
    path.strokeWidth = 1.2 * c.c(MathConstant::fractionRuleThickness);
    path.fill = false;
    return DisplayItem{std::move(path), c.color, info(node)};
}

// Expects y upwards. The width is the caller's, while height and depth are measured: points from
// -2 to 5 with a stroke of 0.4 give height 5.2 and depth 2.2, half the stroke lying outside the
// path.
Box LayoutEngine::_strokedBox(const QList<PathCommand>& commands, const LayoutContext& c, const MathNode& node,
                              double width, std::optional<double> stroke) const
{
    const double w = stroke ? *stroke : 1.2 * c.c(MathConstant::fractionRuleThickness);
    // Starting at 0 keeps the baseline inside the extent. Control points are measured too, so a
    // curve may be given more room than it fills.
    double minY = 0, maxY = 0;
    // Called just for the walk over the points; the copied list is discarded.
    mappedCommands(commands, [&minY, &maxY](double x, double y) {
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        return std::pair(x, y);
    });
    PathItem path;
    path.commands = _up(commands);
    path.strokeWidth = w;
    path.fill = false;
    return Box::ofItem(width, maxY + w / 2, std::max(0.0, w / 2 - minY), DisplayItem{std::move(path), c.color, info(node)});
}

// With `turn` the glyph is rotated by half a turn; without it, it is flipped top to bottom and
// keeps its left and right.
std::optional<Box> LayoutEngine::_turned(char32_t cp, const LayoutContext& c, const MathNode& node, bool turn) const
{
    const int g = _font->glyph(cp);
    if (!g)
        return std::nullopt;
    const GlyphMetrics& m = _font->metrics(g);
    const double s = c.scale();
    const double e = _font->unitsPerEm();
    PathItem path;
    path.commands = _outlineAt(g, [&](double x, double y) {
        const double X = turn ? m.advance - x / e : x / e;
        // y is not negated, which is what turns the glyph over, and the shift puts it back in its
        // own extent. With height 0.7, depth 0 and scale 10, the old top lands on the baseline at
        // 0 and the old foot at -7, so the metrics below still hold.
        return std::pair(X * s, (y / e - m.height + m.depth) * s);
    });
    return Box::ofItem(m.advance * s, m.height * s, m.depth * s, DisplayItem{std::move(path), c.color, info(node)});
}

// Swaps left and right within the advance: with advance 0.5, x = 0.1 em goes to 0.4. Height and
// depth are unchanged, so the glyph's own metrics serve.
std::optional<Box> LayoutEngine::_reflected(char32_t cp, const LayoutContext& c, const MathNode& node) const
{
    const int g = _font->glyph(cp);
    if (!g)
        return std::nullopt;
    const GlyphMetrics& m = _font->metrics(g);
    const double s = c.scale();
    const double e = _font->unitsPerEm();
    PathItem path;
    path.commands = _outlineAt(g, [&](double x, double y) { return std::pair((m.advance - x / e) * s, -(y / e) * s); });
    return Box::ofItem(m.advance * s, m.height * s, m.depth * s, DisplayItem{std::move(path), c.color, info(node)});
}

DisplayItem LayoutEngine::_filled(const QList<PathCommand>& commands, const LayoutContext& c,
                                  const MathNode& node) const
{
    return DisplayItem{PathItem{commands, std::nullopt, true}, c.color, info(node)};
}

// Takes the stroke width as given, where `_stroked` derives it from the fraction rule; outlines
// whose box is computed from that same width need this one.
DisplayItem LayoutEngine::_strokedWith(const QList<PathCommand>& commands, const LayoutContext& c,
                                       const MathNode& node, double width) const
{
    return DisplayItem{PathItem{commands, width, false}, c.color, info(node)};
}

// Tries the symbols with a builder of their own and passes the rest to `_dingbat`, so none means
// that neither draws the code point. The values from 0xF0001 lie in a private-use plane and cannot
// clash with an assigned character.
std::optional<Box> LayoutEngine::_synthetic(char32_t cp, const MathNode& node, const LayoutContext& c)
{
    constexpr double pi = std::numbers::pi;
    switch (cp) {
    case 0x2132: return _turned(U'F', c, node, false);
    // The source letter is the sans-serif capital G, turned by half a turn.
    case 0x2141: return _turned(0x1D5A6, c, node, true);
    case 0x24C8: return _circledLetter(c, node);
    case 0x2641: return _earth(c, node);
    case 0x244A: return _doubleBackslash(c, node);
    case 0x1D15D: return _wholeNote(c, node);
    case 0x2721: return _starOfDavid(c, node);
    case 0xF0001: return _doubleCeilFloor(c, node, true, true);
    case 0xF0002: return _doubleCeilFloor(c, node, true, false);
    case 0xF0003: return _doubleCeilFloor(c, node, false, true);
    case 0xF0004: return _doubleCeilFloor(c, node, false, false);
    case 0x27CE: return _circledWedge(c, node, false, true);
    case 0x27CF: return _circledWedge(c, node, true, true);
    case 0x27CA: return _barWithStroke(c, node);
    case 0xF0005: return _circledWedge(c, node, true, false);
    case 0xF0006: return _circledWedge(c, node, false, false);
    case 0xF0007: return _junction(c, node, 0);
    case 0xF0008: return _junction(c, node, pi);
    case 0xF0009: return _junction(c, node, -pi / 2);
    // Angles are in radians: 3π/8 is 67.5 degrees and 5π/8 is 112.5, mirror images about the
    // vertical. The next two cases negate them.
    case 0xF000A: return _steepArrow(c, node, 3 * pi / 8);
    case 0xF000B: return _steepArrow(c, node, 5 * pi / 8);
    case 0xF000C: return _steepArrow(c, node, -3 * pi / 8);
    case 0xF000D: return _steepArrow(c, node, -5 * pi / 8);
    case 0xF000E: return _octagon(c, node);
    case 0xF000F: return _wave(c, node, false);
    case 0xF0010: return _wave(c, node, true);
    case 0xF0011: return _bagElement(c, node, false);
    case 0xF0012: return _bagElement(c, node, true);
    case 0xF0013: return _bagIntersection(c, node, false);
    case 0xF0014: return _subbag(c, node, false);
    case 0xF0015: return _subbag(c, node, true);
    case 0xF0016: return _merge(c, node);
    case 0xF0017: return _moo(c, node);
    case 0xF0018: return _accumulate(c, node, true, false);
    case 0xF0019: return _accumulate(c, node, false, false);
    case 0xF001A: return _accumulate(c, node, false, true);
    case 0xF001B: return _accumulate(c, node, true, true);
    case 0xF001C: return _leftRightArrowEq(c, node);
    case 0xF001D: return _bagIntersection(c, node, true);
    case 0xF001E: return _bigParallel(c, node);
    case 0xF001F: return _bell(c, node);
    case 0xF0020: return _halfCircle(c, node, true);
    case 0xF0021: return _halfCircle(c, node, false);
    case 0xF0022: return _hexastar(c, node, false);
    case 0xF0023: return _hexastar(c, node, true);
    case 0xF0024: return _veryHighFrequency(c, node);
    case 0xF0025: return _atariBox(c, node);
    case 0xF0026: return _pentastar(c, node);
    case 0xF0029: return _bracePiece(c, node, false, false);
    case 0xF002A: return _bracePiece(c, node, true, false);
    case 0xF002B: return _bracePiece(c, node, false, true);
    case 0xF002C: return _bracePiece(c, node, true, true);
    case 0xF002D: return _hook(c, node, false);
    case 0xF002E: return _hook(c, node, true);
    default: return _dingbat(cp, c, node);
    }
}

// The drawings are stored in ems and scaled here, so a width of 0.8 becomes 8 at scale 10. Their y
// is not flipped, so they must be drawn with y downwards.
std::optional<Box> LayoutEngine::_dingbat(char32_t cp, const LayoutContext& c, const MathNode& node) const
{
    const std::shared_ptr<const dingbats::DrawnSymbol> symbol = dingbats::drawnSymbol(cp);
    if (!symbol)
        return std::nullopt;
    const double f = c.scale();
    const QList<PathCommand> commands =
        mappedCommands(symbol->commands, [f](double x, double y) { return std::pair(x * f, y * f); });
    return Box(symbol->width * f, symbol->height * f, symbol->depth * f, ItemVector{_filled(commands, c, node)});
}

// At scale 10 with t = 0.4 and a letter 0.7 em high, the radius is 4.5, the width 10.4 and the
// centre (5.2, -3.5), half the letter's height above the baseline.
std::optional<Box> LayoutEngine::_circledLetter(const LayoutContext& c, const MathNode& node) const
{
    const int g = _font->glyph(U'S');
    if (!g)
        return std::nullopt;
    const GlyphMetrics& m = _font->metrics(g);
    const double s = c.scale();
    const double e = _font->unitsPerEm();
    const double t = c.c(MathConstant::fractionRuleThickness);
    const double r = 0.45 * s;
    // The diameter, half a stroke on either side, and a margin of 0.05 em left and right.
    const double width = 2 * r + t + 0.1 * s;
    const double cx = width / 2;
    const double cy = -(m.height / 2) * s;
    const QList<PathCommand> letter = _outlineAt(g, [&](double x, double y) {
        // The letter is shrunk to 0.7, so 0.35 of its advance and of height minus depth is the
        // middle of the small letter; subtracting it puts that middle on the circle's centre. The
        // minus before the y term turns the font's upward y downwards.
        return std::pair(cx + (0.7 * x / e - 0.35 * m.advance) * s, cy - (0.7 * y / e - 0.35 * (m.height - m.depth)) * s);
    });
    // The circle's outer edge sets the size: in the example above, height 3.5 + 4.5 + 0.2 = 8.2
    // and depth 4.5 - 3.5 + 0.2 = 1.2.
    return Box(width, -cy + r + t / 2, r + cy + t / 2,
               ItemVector{_strokedWith(_circle(cx, cy, r), c, node, t), _filled(letter, c, node)});
}

}  // namespace orin
