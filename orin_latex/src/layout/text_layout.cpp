// LayoutEngine: text runs. Shaped runs become boxes of one TextItem; text-mode nodes are
// laid out left to right without breaks (text groups, tags).
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"

namespace orin {

Box LayoutEngine::_shapeText(const QString& text, const TextFont& font, const LayoutContext& c, const ItemInfo& info)
{
    _countItems(1);
    _step(qint64(text.size()));
    return _shapedRun(text, font, c, info, _shaper->shape(text, font));
}

Box LayoutEngine::_shapedRun(const QString& text, const TextFont& font, const LayoutContext& c, const ItemInfo& info,
                             const ShapedText& shaped) const
{
    const double s = c.scale();
    TextItem run;
    run.text = text;
    run.font = font;
    run.size = s;
    run.width = shaped.width * s;
    if (_options.textDirection == TextRunDirection::ltr)
        run.rtl = false;
    else if (_options.textDirection == TextRunDirection::rtl)
        run.rtl = true;
    DisplayItem item{std::move(run), c.color, info};
    return Box(shaped.width * s, shaped.ascent * s, shaped.descent * s, ItemVector{std::move(item)});
}

Box LayoutEngine::_textGroup(const NodeList& nodes, const LayoutContext& c)
{
    std::vector<Box> boxes;
    boxes.reserve(size_t(nodes.size()));
    for (const NodePtr& n : nodes) {
        if (n)
            boxes.push_back(_textNode(*n, c));
    }
    return boxes.empty() ? Box() : Box::hbox(boxes);
}

// The body of a colour or font switch in text: a row as a group, any other node alone.
Box LayoutEngine::_textSwitch(const MathNode& body, const LayoutContext& c)
{
    if (const auto* r = body.as<RowNode>())
        return _textGroup(r->nodes(), c);
    return _textNode(body, c);
}

Box LayoutEngine::_textNode(const MathNode& node, const LayoutContext& c)
{
    DepthGuard depth(*this, node.span());
    TraceScope trace(*this, node.kind(), node.span());
    _step(1);
    switch (node.nodeKind()) {
    case NodeKind::breakPenalty:
    case NodeKind::lineBreak:
    case NodeKind::cellColor:
        return trace.done(Box());
    case NodeKind::html: {
        const auto& html = *node.as<HtmlNode>();
        const Box body = html.body() ? _textNode(*html.body(), c) : Box();
        const QString name = html.attr() == u"class" ? html.value() : html.attr() + u':' + html.value();
        return trace.done(body.decorate(name));
    }
    case NodeKind::link: {
        const auto& link = *node.as<LinkNode>();
        const Box body = link.body() ? _textNode(*link.body(), c) : Box();
        return trace.done(body.decorate(std::nullopt, std::nullopt, link.url()));
    }
    case NodeKind::textGroup: {
        const RowPtr& body = node.as<TextGroupNode>()->body();
        return trace.done(body ? _textGroup(body->nodes(), c) : Box());
    }
    case NodeKind::color: {
        const auto& color = *node.as<ColorNode>();
        return trace.done(color.body() ? _textSwitch(*color.body(), c.withColor(color.color())) : Box());
    }
    case NodeKind::font: {
        const auto& font = *node.as<FontNode>();
        return trace.done(font.body() ? _textSwitch(*font.body(), _withFont(c, font.font())) : Box());
    }
    case NodeKind::size: {
        const auto& size = *node.as<SizeNode>();
        LayoutContext inner = c;
        inner.sizeMultiplier = sizeFactor(size.size());
        return trace.done(size.body() ? _textGroup(size.body()->nodes(), inner) : Box());
    }
    case NodeKind::style: {
        const RowPtr& body = node.as<StyleNode>()->body();
        return trace.done(body ? _textGroup(body->nodes(), c) : Box());
    }
    case NodeKind::verb:
        return trace.done(_verbBox(*node.as<VerbNode>(), c));
    case NodeKind::space:
        return trace.done(_space(*node.as<SpaceNode>(), c));
    case NodeKind::text:
        return trace.done(_shapeText(node.as<TextNode>()->text(), c.textFont, c, info(node)));
    case NodeKind::symbol:
        return trace.done(_shapeText(node.as<SymbolNode>()->text(), c.textFont, c, info(node)));
    case NodeKind::row: {
        const auto& r = *node.as<RowNode>();
        return trace.done(r.braced() ? _textGroup(r.nodes(), c) : _mathInText(node, c));
    }
    default:
        return trace.done(_mathInText(node, c));
    }
}

[[gnu::noinline]] Box LayoutEngine::_verbBox(const VerbNode& verb, const LayoutContext& c)
{
    QString text = verb.text();
    if (verb.starred())
        text.replace(u' ', QChar(0x2423));
    TextFont mono;
    mono.family = TextFamily::mono;
    return _shapeText(text, mono, c, info(verb));
}

// Math inside text: an unbraced row (a math island) or any other node, in text style.
Box LayoutEngine::_mathInText(const MathNode& node, const LayoutContext& c)
{
    LayoutContext math = c;
    math.textMode = false;
    math.style = MathStyle::text;
    if (const auto* r = node.as<RowNode>())
        return row(r->nodes(), math);
    return nodeBox(node, math);
}

}  // namespace orin
