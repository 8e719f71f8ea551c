// Drawing operations: quarter arcs and circles, and LayoutEngine's path builders. None of
// them throws; a glyph the main font lacks makes `_turned` and `_reflected` give none.
#include "orin_latex/src/layout/synthetic.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"

#include <algorithm>

namespace orin {
namespace {

// Every point of the command through `map` (control points included).
template <typename Map>
PathCommand mappedCommand(const PathCommand& command, const Map& map)
{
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
                return c;
            }
        },
        command);
}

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

CubicTo _quarter(bool horizontalFirst, double x0, double y0, double x1, double y1)
{
    const double k = kArcConstant;
    if (horizontalFirst)
        return CubicTo{x0 + k * (x1 - x0), y0, x1, y1 + k * (y0 - y1), x1, y1};
    return CubicTo{x0, y0 + k * (y1 - y0), x1 + k * (x0 - x1), y1, x1, y1};
}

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

QList<PathCommand> LayoutEngine::_outlineAt(int glyph,
                                            const std::function<std::pair<double, double>(double, double)>& map,
                                            const MathFont* from) const
{
    const MathFont& font = from ? *from : *_font;
    return mappedCommands(font.outline(glyph).commands(), map);
}

QList<PathCommand> LayoutEngine::_up(const QList<PathCommand>& commands)
{
    return mappedCommands(commands, [](double x, double y) { return std::pair(x, -y); });
}

QList<PathCommand> LayoutEngine::_mirrored(const QList<PathCommand>& commands, double width)
{
    return mappedCommands(commands, [width](double x, double y) { return std::pair(width - x, y); });
}

DisplayItem LayoutEngine::_stroked(const QList<PathCommand>& commands, const LayoutContext& c,
                                   const MathNode& node) const
{
    PathItem path;
    path.commands = commands;
    path.strokeWidth = 1.2 * c.c(QStringLiteral("fractionRuleThickness"));
    path.fill = false;
    return DisplayItem{std::move(path), c.color, info(node)};
}

Box LayoutEngine::_strokedBox(const QList<PathCommand>& commands, const LayoutContext& c, const MathNode& node,
                              double width, std::optional<double> stroke) const
{
    const double w = stroke ? *stroke : 1.2 * c.c(QStringLiteral("fractionRuleThickness"));
    double minY = 0, maxY = 0;
    mappedCommands(commands, [&minY, &maxY](double x, double y) {
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        return std::pair(x, y);
    });
    PathItem path;
    path.commands = _up(commands);
    path.strokeWidth = w;
    path.fill = false;
    return Box(width, maxY + w / 2, std::max(0.0, w / 2 - minY),
               ItemVector{DisplayItem{std::move(path), c.color, info(node)}});
}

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
        return std::pair(X * s, (y / e - m.height + m.depth) * s);
    });
    return Box(m.advance * s, m.height * s, m.depth * s, ItemVector{DisplayItem{std::move(path), c.color, info(node)}});
}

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
    return Box(m.advance * s, m.height * s, m.depth * s, ItemVector{DisplayItem{std::move(path), c.color, info(node)}});
}

}  // namespace orin
