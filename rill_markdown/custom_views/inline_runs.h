#pragma once
// Inline code runs and tap runs of a paragraph: collected from its span tree, the code
// backgrounds painted under the text fragment by fragment across line breaks, and the
// tap run under a point found for hover feedback.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/styles/inline_code_style.h"

#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace rill {

struct InlineCodeRun {
    int start = 0;
    int end = 0; // exclusive
    // Shared by the runs of one style: a long paragraph has a run for each of its code spans.
    std::shared_ptr<const InlineCodeStyle> style;
    // Start, end and the style's value.
    bool operator==(const InlineCodeRun& other) const
    {
        return start == other.start && end == other.end
            && (style == other.style || (style && other.style && *style == *other.style));
    }
};
size_t qHash(const InlineCodeRun& run, size_t seed = 0);

struct InlineTapRun {
    int start = 0;
    int end = 0; // exclusive
    std::function<void()> onTap; // nothing here supplies one
    TextStyle hoverStyle;
    // Start, end and hover style; the handler takes no part.
    bool operator==(const InlineTapRun& other) const
    {
        return start == other.start && end == other.end && hoverStyle == other.hoverStyle;
    }
};
// Hashes what equality compares (start, end, hover style), never the handler.
size_t qHash(const InlineTapRun& run, size_t seed = 0);

// What a rich paragraph takes from its span tree, in one walk: its code runs and tap runs in
// the order their spans end, and whether it holds two embedded elements or more and a
// right-to-left character in some span's own text (the texts are scanned only then).
struct InlineRuns {
    QList<InlineCodeRun> code;
    QList<InlineTapRun> taps;
    bool placeholdersAmongRtl = false;
};
InlineRuns collectInlineRuns(const InlineSpan& root);
QList<InlineCodeRun> collectInlineCodeRuns(const InlineSpan& root);
QList<InlineTapRun> collectInlineTapRuns(const InlineSpan& root);

// Boxes of one line merged into one fragment; zero-width boxes dropped.
QList<QRectF> mergeByLine(const QList<QRectF>& boxes);

// One piece of a code background: its rectangle and which ends are rounded and padded.
struct CodeFragment {
    QRectF rect;
    bool first = false;
    bool last = false;
    bool operator==(const CodeFragment&) const = default;
};
// The fragments of the run's part within the offsets [within.first, within.second); an end
// of the run cut there is neither rounded nor padded.
QList<CodeFragment> codeFragments(const ParagraphBox& paragraph, const InlineCodeRun& run,
                                  std::pair<int, int> within = {0, std::numeric_limits<int>::max()});
// Fill and border of every fragment that meets the painter's clip, in run order, at `offset`;
// `runs` stand apart in text order, as collected.
void paintInlineCode(QPainter& painter, const ParagraphBox& paragraph, const QList<InlineCodeRun>& runs, QPointF offset);
// The rounded rectangle stroked for a border: each edge `width / 2` inside, radii shrunk the same.
struct BorderOutline {
    QRectF rect;
    double radius;
};
BorderOutline borderOutline(const QRectF& fill, double radius, double width);

// The shortest run whose boxes hold the point (earliest among equals), or none.
std::optional<InlineTapRun> runAt(const ParagraphBox& paragraph, const QList<InlineTapRun>& runs, QPointF position,
                                  bool requireHandler = false);

} // namespace rill
