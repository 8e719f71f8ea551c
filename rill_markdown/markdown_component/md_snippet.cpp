/*
 * Holds one rendered paragraph and makes it anew only when its inputs change. Layout and the four
 * intrinsic measurements go through `paragraphFor`, which renders on demand, even from const
 * methods, hence the mutable members. Painting, baseline and pointer handling use the paragraph
 * that is there and do nothing before the first measurement or layout has made one.
 */
#include "rill_markdown/markdown_component/md_snippet.h"

#include "rill_markdown/markdown_component/markdown_component.h"

namespace rill {

namespace {

// What the spans depend on: theme and style sheet (text theme, the inherited values) and
// text scaling; colours (resolved where the boxes paint), width, selection and pointer
// state do not count.
bool sameInputs(const LayoutContext& a, const LayoutContext& b)
{
    return a.textTheme == b.textTheme && a.textScale == b.textScale &&
           a.defaultTextStyle == b.defaultTextStyle && a.inherited == b.inherited && a.boldText == b.boldText;
}

} // namespace

// The depth is taken now because rendering waits for the first measurement or layout, when the
// `generate` call that led to this snippet may have returned and reset the thread's depth.
MdSnippet::MdSnippet(QString text, bool blockLevel, RillMarkdownConfig config)
    : _text(std::move(text)), _blockLevel(blockLevel), _config(std::move(config)), _depth(detail::generateDepth())
{
}

std::shared_ptr<MdSnippet> MdSnippet::rebuilt(const std::shared_ptr<MdSnippet>& previous, QString text, bool blockLevel,
                                              RillMarkdownConfig config)
{
    // Returning the same object keeps its spans, its paragraph and its render count; a null
    // `previous` falls through to a new snippet.
    if (previous && previous->_text == text && previous->_blockLevel == blockLevel && previous->_config.isSame(config))
        return previous;
    return std::make_shared<MdSnippet>(std::move(text), blockLevel, std::move(config));
}

Box& MdSnippet::paragraphFor(const LayoutContext& context) const
{
    if (!_paragraph || !_renderedFor || !sameInputs(*_renderedFor, context)) {
        // Puts the remembered depth in force while rendering. Without it a snippet nested in
        // another would start again from the depth at layout time, and the cap on nesting could be
        // missed.
        const detail::GenerateDepth at(_depth);
        _spans = MarkdownComponent::generate(context, _text, _config, _blockLevel);
        _paragraph = _config.getRich(holdingSpans(_spans, _config.style()), {.isRoot = false});
        // Kept as the reference for the next comparison; it is set after the paragraph is built,
        // so it describes the inputs of the paragraph held.
        _renderedFor = context;
        ++_renders;
    }
    return *_paragraph;
}

QSizeF MdSnippet::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    Box& paragraph = paragraphFor(context);
    paragraph.layout(c, context);
    // The paragraph is laid out under the same constraints, and its size is fitted into them once
    // more for the snippet's own.
    return c.constrain(paragraph.size());
}

double MdSnippet::minIntrinsicWidth(double height, const LayoutContext& context) const
{
    return paragraphFor(context).minIntrinsicWidth(height, context);
}

double MdSnippet::maxIntrinsicWidth(double height, const LayoutContext& context) const
{
    return paragraphFor(context).maxIntrinsicWidth(height, context);
}

double MdSnippet::minIntrinsicHeight(double width, const LayoutContext& context) const
{
    return paragraphFor(context).minIntrinsicHeight(width, context);
}

double MdSnippet::maxIntrinsicHeight(double width, const LayoutContext& context) const
{
    return paragraphFor(context).maxIntrinsicHeight(width, context);
}

std::optional<double> MdSnippet::baseline() const
{
    return _paragraph ? _paragraph->baseline() : std::nullopt;
}

void MdSnippet::paint(QPainter& painter, QPointF offset) const
{
    if (_paragraph)
        _paragraph->paint(painter, offset);
}

void MdSnippet::visitChildren(const ChildVisitor& visit) const
{
    // The paragraph sits at the snippet's origin, which is why the pointer methods below pass
    // positions on without shifting them.
    if (_paragraph)
        visit(*_paragraph, {});
}

void MdSnippet::hover(QPointF p)
{
    if (_paragraph)
        _paragraph->hover(p);
}

void MdSnippet::hoverExit()
{
    if (_paragraph)
        _paragraph->hoverExit();
}

bool MdSnippet::press(QPointF p)
{
    // Without a paragraph the press counts as not handled.
    return _paragraph && _paragraph->press(p);
}

std::optional<Qt::CursorShape> MdSnippet::cursor(QPointF p) const
{
    return _paragraph ? _paragraph->cursor(p) : std::nullopt;
}

} // namespace rill
