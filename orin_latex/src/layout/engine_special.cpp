// LayoutEngine: nodes that make their own boxes: rules, phantoms, overlaps, mirrored material,
// the area of an included graphic, references, errors and unfinished input.
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"

namespace orin {

// Builds boxes for nodes that supply their own geometry instead of going through ordinary row
// layout. Rules and graphics become a box around one drawn item, phantoms and laps lay out their
// body with nodeBox and then change the size it reports, and references and errors become text.
// Item coordinates have y growing downward from the baseline, so a top edge is the negated height.
// _reflect works on a finished box and hands path commands to _mirrorCommand.
Box LayoutEngine::_rule(const RuleNode& node, const LayoutContext& c)
{
    const double w = c.length(node.width());
    const double h = _thick(c.length(node.height()));
    const double s = node.shift() ? c.length(*node.shift()) : 0;
    RectItem rect;
    // With h = 2 and s = 1 the rectangle runs from y = -3 to -1; the box then has height 3 and
    // depth -1, which still total 2.
    rect.y = -(h + s);
    rect.width = w;
    rect.height = h;
    return Box::ofItem(w, h + s, -s, DisplayItem{rect, c.color, info(node)});
}

// The body is laid out in full but its items are dropped, leaving only measurements. The height
// flag governs depth as well; a dimension switched off becomes 0.
Box LayoutEngine::_phantom(const PhantomNode& node, const LayoutContext& c)
{
    const Box b = node.body() ? nodeBox(*node.body(), c) : Box();
    return Box(node.width() ? b.width() : 0, node.height() ? b.height() : 0, node.height() ? b.depth() : 0);
}

Box LayoutEngine::_lap(const LapNode& node, const LayoutContext& c)
{
    const Box b = node.body() ? nodeBox(*node.body(), c) : Box();
    // For a body 10 wide, left places it from -10 to 0, center from -5 to 5, and any other side
    // from 0 to 10, while the box itself stays 0 wide.
    const double shift = node.side() == u"left" ? -b.width() : node.side() == u"center" ? -b.width() / 2 : 0;
    return Box::vbox({{b, 0, shift}}, 0.0).withSize(b.depth(), b.height()).withItalic(0);
}

Box LayoutEngine::_reflect(const Box& box)
{
    const double w = box.width();
    ItemVector items;
    items.reserve(box.items()->size());
    for (const DisplayItem& item : *box.items()) {
        // Works on a copy because the source box's items are read-only here.
        DisplayItem mirrored = item;
        std::visit(
            [w](auto& shape) {
                using T = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<T, TextItem> || std::is_same_v<T, ImageItem>) {
                    // Toggled rather than set, so that mirroring twice restores the original.
                    shape.reflected = !shape.reflected;
                    // The old right edge becomes the new left edge: with w = 10, x = 2 and width
                    // 3, the new x is 5.
                    shape.x = w - shape.x - shape.width;
                } else if constexpr (std::is_same_v<T, GlyphItem>) {
                    shape.flip = !shape.flip;
                    shape.x = w - shape.x - shape.advance();
                } else if constexpr (std::is_same_v<T, RectItem>) {
                    shape.x = w - shape.x - shape.width;
                } else if constexpr (std::is_same_v<T, LineItem>) {
                    shape.x1 = w - shape.x1;
                    shape.x2 = w - shape.x2;
                } else {
                    for (PathCommand& command : shape.commands)
                        command = _mirrorCommand(command, w);
                }
            },
            mirrored.shape);
        items.push_back(std::move(mirrored));
    }
    return Box(w, box.height(), box.depth(), std::move(items), 0, 0);
}

// Control points are mirrored along with end points to keep the curve's shape. A command type
// without its own branch passes through unchanged, so one carrying x coordinates needs a branch
// here.
PathCommand LayoutEngine::_mirrorCommand(const PathCommand& command, double w)
{
    return std::visit(
        [w](const auto& c) -> PathCommand {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveTo>)
                return MoveTo{w - c.x, c.y};
            else if constexpr (std::is_same_v<T, LineTo>)
                return LineTo{w - c.x, c.y};
            else if constexpr (std::is_same_v<T, QuadTo>)
                return QuadTo{w - c.x1, c.y1, w - c.x, c.y};
            else if constexpr (std::is_same_v<T, CubicTo>)
                return CubicTo{w - c.x1, c.y1, w - c.x2, c.y2, w - c.x, c.y};
            else
                return c;
        },
        command);
}

// Only the area is reserved: nothing is loaded or fetched here.
Box LayoutEngine::_graphics(const GraphicsNode& node, const LayoutContext& c)
{
    const double w = node.width() ? c.length(*node.width()) : c.scale();
    const std::optional<double> t = node.totalheight() ? std::optional(c.length(*node.totalheight())) : std::nullopt;
    // A missing height falls back to the total height, then to the width.
    const double h = node.height() ? c.length(*node.height()) : t ? *t : w;
    // Total height 5 with height 3 gives depth 2; a total below the height gives 0, never a
    // negative depth.
    const double d = t && *t - h > 0 ? *t - h : 0;
    ImageItem image;
    image.src = node.src();
    image.alt = node.alt();
    image.y = -h;
    image.width = w;
    image.height = h + d;
    return Box::ofItem(w, h, d, DisplayItem{image, std::nullopt, info(node)});
}

// References are never resolved: they show "??".
Box LayoutEngine::_ref(const RefNode& node, const LayoutContext& c)
{
    const QString unknown = QStringLiteral("??");
    if (node.eq() && _result->tagForm()) {
        const auto row = makeNode<RowNode>(node.span(), NodeList{makeNode<TextNode>(node.span(), unknown)});
        // Text mode is set on a copy, leaving the caller's context untouched.
        LayoutContext text = c;
        text.textMode = true;
        return _formed(row, text, node);
    }
    return _shapeText(node.eq() ? u'(' + unknown + u')' : unknown, TextFont(), c, info(node));
}

Box LayoutEngine::_error(const ErrorNode& node, const LayoutContext& c) { return _errorText(node.raw(), c, info(node)); }

}  // namespace orin
