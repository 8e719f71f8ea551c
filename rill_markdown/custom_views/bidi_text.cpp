#include "rill_markdown/custom_views/bidi_text.h"

#include "rill_markdown/shared_render.h"

#include <algorithm>

namespace rill {

bool containsRtl(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0590 && u <= 0x07BF) || (u >= 0x0860 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF)
            || (u >= 0xFE70 && u <= 0xFEFF))
            return true;
    }
    return false;
}

namespace {

struct HoverRebuild {
    std::optional<std::pair<int, int>> hovered;
    int offset = 0;

    InlineSpanPtr visit(const InlineSpanPtr& span, const TappableTextSpan* owner, int ownerStart)
    {
        if (span->asPlaceholder()) {
            ++offset;
            return span;
        }
        const auto* t = span->asText();
        if (!t)
            return span;
        if (const auto* tap = dynamic_cast<const TappableTextSpan*>(t)) {
            owner = tap;
            ownerStart = offset;
        }
        offset += t->text ? int(t->text->size()) : 0;
        // A span whose children and style stay is kept as it is: only the path to the hovered
        // run is made again, not every span of a long paragraph.
        std::optional<InlineSpans> children; // made once a child changes
        for (qsizetype k = 0; k < t->children.size(); ++k) {
            InlineSpanPtr made = visit(t->children[k], owner, ownerStart);
            if (!children && made != t->children[k]) {
                children.emplace(t->children.first(k));
                children->reserve(t->children.size());
            }
            if (children)
                *children << std::move(made);
        }
        const bool restyled = owner && hovered && ownerStart == hovered->first
            && ownerStart + int(plainTextLength(*owner)) == hovered->second;
        if (!children && !restyled)
            return span;
        std::optional<TextStyle> style = t->style;
        if (restyled)
            style = style.value_or(TextStyle()).merge(owner->hoverStyle);
        return t->rebuilt(style, t->text, children ? std::move(*children) : t->children);
    }
};

} // namespace

bool needsBidiPlaceholderFix(const InlineSpan& span) { return collectInlineRuns(span).placeholdersAmongRtl; }

InlineSpanPtr prepareForHover(const InlineSpanPtr& span, std::optional<std::pair<int, int>> hovered)
{
    HoverRebuild r{hovered};
    return r.visit(span, nullptr, 0);
}

BidiParagraphBox::BidiParagraphBox(InlineSpanPtr text, bool bidiEnabled, QList<InlineCodeRun> codeRuns,
                                   QList<InlineTapRun> tapRuns, std::optional<double> textScale)
    : ParagraphBox(nullptr, textScale), _source(std::move(text)), _bidiEnabled(bidiEnabled),
      _codeRuns(std::move(codeRuns)), _tapRuns(std::move(tapRuns))
{
    setText(displayed());
}

InlineSpanPtr BidiParagraphBox::displayed() const
{
    // Without a hovered run the prepared tree equals the source: keep the source itself.
    return _tapRuns.isEmpty() || !_hovered ? _source : prepareForHover(_source, _hovered);
}


void BidiParagraphBox::setHovered(std::optional<std::pair<int, int>> run)
{
    if (run == _hovered)
        return;
    _hovered = run;
    setText(displayed());
}

void BidiParagraphBox::hover(QPointF position)
{
    ParagraphBox::hover(position);
    const auto run = runAt(*this, _tapRuns, position);
    setHovered(run ? std::optional<std::pair<int, int>>({run->start, run->end}) : std::nullopt);
}

void BidiParagraphBox::hoverExit()
{
    ParagraphBox::hoverExit();
    setHovered(std::nullopt);
}

bool BidiParagraphBox::press(QPointF position)
{
    if (!_tapRuns.isEmpty()) {
        // Only a run with a handler acts; links carry none, so a press opens nothing.
        if (const auto run = runAt(*this, _tapRuns, position, true)) {
            run->onTap();
            return true;
        }
    }
    return ParagraphBox::press(position);
}

std::optional<Qt::CursorShape> BidiParagraphBox::cursor(QPointF position) const
{
    if (_hovered)
        return Qt::PointingHandCursor;
    return ParagraphBox::cursor(position);
}

void BidiParagraphBox::paintBeneathText(QPainter& painter, QPointF offset) const
{
    if (!_codeRuns.isEmpty())
        paintInlineCode(painter, *this, _codeRuns, offset);
}

} // namespace rill
