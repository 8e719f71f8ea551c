#pragma once
// `BidiText`: the rich paragraph for text with inline code, links or embedded elements
// among right-to-left text. Its box paints the code backgrounds, tracks the tap run under
// the mouse and shows that run's characters with its hover style merged over theirs
// (`ParagraphBox::setRangeStyle`), with the click cursor.
//
// Embedded elements stand at their own U+FFFC in the paragraph's visual order by
// construction (`ParagraphBox`), so `bidiEnabled` only records that the text needed it.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/inline_runs.h"

namespace rill {

// At least two embedded elements and a right-to-left character in some span's own text.
bool needsBidiPlaceholderFix(const InlineSpan& span);
bool containsRtl(QStringView text);

class BidiParagraphBox final : public ParagraphBox {
public:
    BidiParagraphBox(InlineSpanPtr text, bool bidiEnabled, QList<InlineCodeRun> codeRuns, QList<InlineTapRun> tapRuns,
                     std::optional<double> textScale);

    // The text as given (hover restyles its runs, not its spans).
    const InlineSpanPtr& sourceText() const { return _source; }
    bool bidiEnabled() const { return _bidiEnabled; }
    const QList<InlineCodeRun>& inlineCodeRuns() const { return _codeRuns; }
    const QList<InlineTapRun>& inlineTapRuns() const { return _tapRuns; }
    std::optional<std::pair<int, int>> hoveredRun() const { return _hovered; }

    void hover(QPointF position) override;
    void hoverExit() override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;

protected:
    void paintBeneathText(QPainter& painter, QPointF offset) const override;

private:
    void setHovered(const std::optional<InlineTapRun>& run);

    InlineSpanPtr _source;
    bool _bidiEnabled;
    QList<InlineCodeRun> _codeRuns;
    QList<InlineTapRun> _tapRuns;
    std::optional<std::pair<int, int>> _hovered;
};

} // namespace rill
