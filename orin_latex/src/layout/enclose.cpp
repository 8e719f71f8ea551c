// LayoutEngine: enclosures: frames, circles, brackets, strikes, the cancel arrow with its
// label, a background and overprinted material around or over a body.
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <cmath>

namespace orin {
namespace enclose_detail {

// Distance of a cubic's control point from the end of a quarter arc, as a fraction of the radius.
// For radius 1 the quarter from (1, 0) to (0, 1) has its controls at (1, 0.5523) and (0.5523, 1).
constexpr double kKappa = 0.5522847498;

// Notations in a fixed drawing order (the node keeps them as a set).
const QStringList& notationOrder()
{
    // A QSet has no fixed iteration order, so _enclosePlace walks this list and asks the set for
    // each name. A notation is drawn there only if it stands in this list and has a branch in that
    // loop; "overprint" is absent because it places a box instead of adding items.
    static const QStringList order = {"box",        "roundedbox",  "circle",        "slash",  "updiagonalstrike",
                                      "downdiagonalstrike", "horizontalstrike", "verticalstrike", "updiagonalarrow",
                                      "actuarial",  "phasorangle", "longdiv",       "top",    "bottom",
                                      "left",       "right"};
    return order;
}

// (x, y) is the top left corner. As y grows downward from the baseline, a top edge above the
// baseline is passed as a negative y.
DisplayItem rectItem(double x, double y, double w, double h, const std::optional<LatexColor>& colour,
                     const ItemInfo& info)
{
    RectItem rect;
    rect.x = x;
    rect.y = y;
    rect.width = w;
    rect.height = h;
    return DisplayItem{rect, colour, info};
}

DisplayItem lineItem(double x1, double y1, double x2, double y2, double a, const std::optional<LatexColor>& colour,
                     const ItemInfo& info)
{
    LineItem line;
    line.x1 = x1;
    line.y1 = y1;
    line.x2 = x2;
    line.y2 = y2;
    line.thickness = a;
    return DisplayItem{line, colour, info};
}

// The path is only stroked: _enclosePlace puts these items over the body, and a filled frame would
// cover it.
DisplayItem strokedItem(QList<PathCommand> commands, double a, const std::optional<LatexColor>& colour,
                        const ItemInfo& info)
{
    PathItem path;
    path.commands = std::move(commands);
    path.strokeWidth = a;
    path.fill = false;
    return DisplayItem{path, colour, info};
}

}  // namespace enclose_detail

using namespace enclose_detail;

// Four cubic quarters run from the rightmost point through the bottom, the left and the top. The
// control offsets scale with rx and ry separately, so the same constant serves circles and flat
// ellipses.
QList<PathCommand> LayoutEngine::_ellipse(double cx, double cy, double rx, double ry)
{
    const double k = kKappa;
    return {MoveTo{cx + rx, cy},
            CubicTo{cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry},
            CubicTo{cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy},
            CubicTo{cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry},
            CubicTo{cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy},
            ClosePath{}};
}

// The left edge is at x = 0 and `top` is the y of the upper edge. The path alternates straight
// sides and corner cubics, starting after the top left corner.
QList<PathCommand> LayoutEngine::_roundedRect(double top, double width, double height, double radius)
{
    // Half the shorter side is the largest radius at which two corners still fit on it. A box 0.3
    // wide and 1 high asked for radius 0.2 gets 0.15, and its top side shrinks to a point. The
    // lower bound keeps a negative radius or size from turning the corners inside out.
    const double r = std::max(0.0, std::min(radius, std::min(width, height) / 2));
    const double k = kKappa * r;
    const double bottom = top + height;
    return {MoveTo{r, top},
            LineTo{width - r, top},
            CubicTo{width - r + k, top, width, top + r - k, width, top + r},
            LineTo{width, bottom - r},
            CubicTo{width, bottom - r + k, width - r + k, bottom, width - r, bottom},
            LineTo{r, bottom},
            CubicTo{r - k, bottom, 0, bottom - r + k, 0, bottom - r},
            LineTo{0, top + r},
            CubicTo{0, top + r - k, r - k, top, r, top},
            ClosePath{}};
}

// Gives the shaft first and then a triangular head whose tip is the end point (x2, y2). The head's
// size follows the context's scale, not the length of the line.
std::vector<DisplayItem> LayoutEngine::_arrowLine(const LayoutContext& c, const std::optional<LatexColor>& colour,
                                                  const ItemInfo& info, double x1, double y1, double x2, double y2,
                                                  double thickness)
{
    // atan2 also takes a vertical line, where a quotient of the differences would divide by zero.
    const double theta = std::atan2(y2 - y1, x2 - x1);
    const double h = 0.2 * c.scale();
    PathItem head;
    // The back corners lie h from the tip, 0.45 radians to either side of the shaft. At scale 1 a
    // rightwards arrow has them about 0.18 behind the tip and 0.087 above and below it.
    head.commands = {MoveTo{x2, y2}, LineTo{x2 - h * std::cos(theta - 0.45), y2 - h * std::sin(theta - 0.45)},
                     LineTo{x2 - h * std::cos(theta + 0.45), y2 - h * std::sin(theta + 0.45)}, ClosePath{}};
    return {lineItem(x1, y1, x2, y2, thickness, colour, info), DisplayItem{head, colour, info}};
}

Box LayoutEngine::_enclose(const EncloseNode& node, const LayoutContext& c)
{
    DepthGuard depth(*this, node.span());
    // Without a body the notations are drawn around an empty box, so only padding and clearances
    // give them a size.
    const Box body = node.body() ? nodeBox(*node.body(), c) : Box();
    const bool overprint = node.notations().contains(QStringLiteral("overprint"));
    std::optional<Box> to;
    if (node.to()) {
        const bool big = c.style == MathStyle::display || c.style == MathStyle::text;
        // An overprint lies on the body and keeps its style. A label is set smaller: script next
        // to display or text style, scriptScript next to anything smaller.
        to = nodeBox(*node.to(), overprint ? c : c.withStyle(big ? MathStyle::script : MathStyle::scriptScript, c.cramped));
    }
    return _enclosePlace(node, c, body, to);
}

// Works in a frame with x = 0 at the left edge and y = 0 on the baseline: the result reaches from
// -t to b and is w wide. It runs after the nested layouts have returned, and since it is not
// inlined, its locals take no stack while _enclose recurses.
[[gnu::noinline]] Box LayoutEngine::_enclosePlace(const EncloseNode& node, const LayoutContext& c, const Box& body,
                                                   const std::optional<Box>& to)
{
    const QSet<QString>& n = node.notations();
    const double s = c.scale();
    const double a = _thick(node.rule() ? c.length(*node.rule()) : 0.04 * s);
    // Only a closed frame or a background is padded; for strikes and single rules the node's own
    // pad is ignored.
    const bool framed = n.contains("box") || n.contains("roundedbox") || n.contains("circle") || node.bg();
    const double pad = framed ? (node.pad() ? c.length(*node.pad()) : 0.3 * s) : 0;
    const double side = framed ? pad : n.contains("longdiv") ? 0.1 * s : 0;
    // The extra 0.3 s makes room for the curve of a long division. Unframed at scale 1, l is 0.1 +
    // 0.3 = 0.4 and r is 0.1, so a body 1 wide gives w = 1.5.
    const double l = side + (n.contains("longdiv") ? 0.3 * s : 0);
    const double r = side + (n.contains("actuarial") ? 0.1 * s : 0);
    const double t = body.height() + pad + (n.contains("longdiv") || n.contains("actuarial") ? 0.1 * s : 0);
    const double b = body.depth() + pad;
    const double w = l + body.width() + r;
    const double bw = body.width();
    const double bh = body.height();
    const double bd = body.depth();
    const std::optional<LatexColor> colour = node.border() ? node.border() : c.color;
    const ItemInfo i = info(node);

    // The background goes under the body, the notations over it.
    ItemVector background;
    if (node.bg())
        background.push_back(rectItem(0, -t, w, t + b, node.bg(), i));
    ItemVector items;
    // The four rules lie inside the box, so thickness does not enlarge it but eats into the
    // padding: a pad of 0.3 with a rule of 0.04 leaves 0.26 clear.
    const auto topRule = [&] { items.push_back(rectItem(0, -t, w, a, colour, i)); };
    const auto bottomRule = [&] { items.push_back(rectItem(0, b - a, w, a, colour, i)); };
    const auto leftRule = [&] { items.push_back(rectItem(0, -t, a, t + b, colour, i)); };
    const auto rightRule = [&] { items.push_back(rectItem(w - a, -t, a, t + b, colour, i)); };
    for (const QString& name : notationOrder()) {
        if (!n.contains(name))
            continue;
        if (name == u"box") {
            topRule();
            bottomRule();
            leftRule();
            rightRule();
        } else if (name == u"roundedbox") {
            items.push_back(strokedItem(_roundedRect(-t, w, t + b, 0.2 * s), a, colour, i));
        } else if (name == u"circle") {
            // Centre and radii make the ellipse touch all four sides: t = 1 and b = 0.5 give
            // centre -0.25 and radius 0.75, from -1 to 0.5.
            items.push_back(strokedItem(_ellipse(w / 2, (b - t) / 2, w / 2, (t + b) / 2), a, colour, i));
        } else if (name == u"slash") {
            LayoutContext slashC = c;
            slashC.color = colour;
            const SymbolNode slash(node.span(), QStringLiteral("/"), AtomType::ord);
            const Box box = _symbol(slash, slashC);
            // Centres the slash on the body rather than on the padded width; a slash wider than
            // the body overhangs equally on both sides.
            const double dx = l + (bw - box.width()) / 2;
            // The slash node is local to this branch, while item info refers to a node by address.
            // Each item therefore takes the enclosure's info.
            for (const DisplayItem& item : *box.items())
                items.push_back(item.translate(dx, 0).withInfo(i));
        } else if (name == u"updiagonalstrike") {
            // Strikes span the bare body, without padding, from its lower left to its upper right
            // corner.
            items.push_back(lineItem(l, bd, l + bw, -bh, a, colour, i));
        } else if (name == u"downdiagonalstrike") {
            items.push_back(lineItem(l, -bh, l + bw, bd, a, colour, i));
        } else if (name == u"horizontalstrike") {
            items.push_back(lineItem(l, (bd - bh) / 2, l + bw, (bd - bh) / 2, a, colour, i));
        } else if (name == u"verticalstrike") {
            items.push_back(lineItem(l + bw / 2, -bh, l + bw / 2, bd, a, colour, i));
        } else if (name == u"updiagonalarrow") {
            for (DisplayItem& item : _arrowLine(c, colour, i, l, bd, l + bw, -bh, a))
                items.push_back(std::move(item));
        } else if (name == u"actuarial") {
            topRule();
            rightRule();
        } else if (name == u"phasorangle") {
            items.push_back(lineItem(0, b, l + 0.4 * s, -t, a, colour, i));
            bottomRule();
        } else if (name == u"longdiv") {
            topRule();
            // A quadratic curve reaches half way to its control point, so this one bulges 0.15 s
            // to the right and stays left of the body.
            items.push_back(strokedItem({MoveTo{0, -t}, QuadTo{0.3 * s, (b - t) / 2, 0, b}}, a, colour, i));
        } else if (name == u"top") {
            topRule();
        } else if (name == u"bottom") {
            bottomRule();
        } else if (name == u"left") {
            leftRule();
        } else if (name == u"right") {
            rightRule();
        }
    }
    // Later entries are painted over earlier ones. The drawn items sit in boxes of size zero, so
    // the real size is set explicitly below.
    std::vector<PlacedBox> entries{
        {Box(0, 0, 0, std::move(background)), 0, 0}, {body, 0, l}, {Box(0, 0, 0, std::move(items)), 0, 0}};
    if (n.contains("overprint") && to) {
        entries.push_back({*to, 0, l + (bw - to->width()) / 2});
        // The overprint may make the result taller or deeper but never wider: the width stays w.
        return Box::vbox(entries, w).withSize(std::max(b, to->depth()), std::max(t, to->height())).withItalic(0);
    }
    const Box frame = Box::vbox(entries, w).withSize(b, t).withItalic(0);
    if (!to)
        return frame;
    // The label's lower edge is 0.1 s above the body's top. At scale 1, a body 0.7 high and a
    // label 0.1 deep put the label's baseline at -0.9.
    return Box::vbox({{frame, 0, 0}, {*to, -(bh + 0.1 * s + to->depth()), w + 0.05 * s}});
}

}  // namespace orin
