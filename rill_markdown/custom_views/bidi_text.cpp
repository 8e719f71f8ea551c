/*
 * Detects right-to-left text and gives the rich paragraph its mouse behaviour. `runAt` turns a
 * mouse position into a tap run; hovering stores that run's character range, and the cursor is
 * then chosen from the stored range, so `hover` has to run before `cursor` can answer for a new
 * position. A press looks the run up afresh and goes on to the plain paragraph when none acts.
 */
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

bool needsBidiPlaceholderFix(const InlineSpan& span) { return collectInlineRuns(span).placeholdersAmongRtl; }

BidiParagraphBox::BidiParagraphBox(InlineSpanPtr text, bool bidiEnabled, QList<InlineCodeRun> codeRuns,
                                   QList<InlineTapRun> tapRuns, std::optional<double> textScale)
    : ParagraphBox(nullptr, textScale), _source(std::move(text)), _bidiEnabled(bidiEnabled),
      _codeRuns(std::move(codeRuns)), _tapRuns(std::move(tapRuns))
{
    // The base is built before `_source` exists, so it starts with null and gets the text here,
    // once the member holds it.
    setText(_source);
}

void BidiParagraphBox::setHovered(const std::optional<InlineTapRun>& run)
{
    const auto range = run ? std::optional<std::pair<int, int>>({run->start, run->end}) : std::nullopt;
    // Moving within one run ends here, so the range style is set again just when the run changes.
    if (range == _hovered)
        return;
    _hovered = range;
    // Over the runs of the text as they are: the spans are not made again.
    setRangeStyle(run ? std::optional<boxes::RangeStyle>({run->start, run->end, run->hoverStyle}) : std::nullopt);
}

void BidiParagraphBox::hover(QPointF position)
{
    ParagraphBox::hover(position);
    setHovered(runAt(*this, _tapRuns, position));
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
