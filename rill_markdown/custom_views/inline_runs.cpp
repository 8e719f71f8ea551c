/*
 * Finds the code and tap runs in a span tree, turns code runs into rectangles and paints them, and
 * finds the tap run under a point. Runs are half-open ranges of text offsets, counted by one walk
 * over the tree, and the paragraph translates them into boxes. For painting, each visible range of
 * text selects its runs by binary search; their boxes are merged line by line, padded and drawn as
 * paths. The offsets therefore have to come from the same span tree the paragraph was built from,
 * and code runs have to stay in text order.
 */
#include "rill_markdown/custom_views/inline_runs.h"

#include "boxes/paint_clip.h"

#include "rill_markdown/custom_views/bidi_text.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/styles/style_values.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace rill {

size_t qHash(const InlineCodeRun& run, size_t seed)
{
    // A run without a style hashes like one with the default style. The two compare unequal, which
    // a hash may allow; equal runs still hash alike, because the style's value is hashed and not
    // its pointer.
    return qHashMulti(seed, run.start, run.end, run.style ? *run.style : InlineCodeStyle());
}

size_t qHash(const InlineTapRun& run, size_t seed) { return qHashMulti(seed, run.start, run.end, run.hoverStyle); }

namespace {

// Walks the tree in text order, each span's runs taken after its children's.
struct RunWalk {
    InlineRuns runs;
    int offset = 0;
    int placeholders = 0;
    // Views into the tree's own strings, valid only while the tree lives.
    QList<QStringView> texts; // scanned for right-to-left text only with two embedded elements
    std::shared_ptr<const InlineCodeStyle> codeStyle; // of the last code run

    // Advances the offset through the span's own text and then its children, so the range from
    // start to offset covers both. With "ab", a code span "cd" and a placeholder, the code run is
    // 2 to 4 and the walk ends at 5.
    void walk(const InlineSpan& span)
    {
        if (span.asPlaceholder()) {
            // An embedded element takes one position in the text; leaving it out would shift every
            // run after it.
            ++offset;
            ++placeholders;
            return;
        }
        const auto* t = span.asText();
        if (!t)
            return;
        const int start = offset;
        if (t->text) {
            offset += int(t->text->size());
            texts << QStringView(*t->text);
        }
        for (const InlineSpanPtr& child : t->children)
            walk(*child);
        // A span that added no text gets no run, so collected runs are never empty.
        if (start == offset)
            return;
        if (const auto* code = dynamic_cast<const CodeTextSpan*>(t)) {
            // Compares with the last code style only, so neighbouring runs of equal style share
            // one object; styles that alternate get a new one at each change.
            if (!codeStyle || !(*codeStyle == code->codeStyle))
                codeStyle = std::make_shared<const InlineCodeStyle>(code->codeStyle);
            runs.code.append({start, offset, codeStyle});
        } else if (const auto* tap = dynamic_cast<const TappableTextSpan*>(t)) {
            runs.taps.append({start, offset, {}, tap->hoverStyle});
        }
    }
};

} // namespace

InlineRuns collectInlineRuns(const InlineSpan& root)
{
    RunWalk w;
    w.walk(root);
    // The count is tested first, so paragraphs with fewer than two placeholders skip the text
    // scan.
    w.runs.placeholdersAmongRtl =
        w.placeholders >= 2 && std::any_of(w.texts.cbegin(), w.texts.cend(), [](QStringView text) { return containsRtl(text); });
    return std::move(w.runs);
}

QList<InlineCodeRun> collectInlineCodeRuns(const InlineSpan& root) { return collectInlineRuns(root).code; }

QList<InlineTapRun> collectInlineTapRuns(const InlineSpan& root) { return collectInlineRuns(root).taps; }

QList<QRectF> mergeByLine(const QList<QRectF>& boxes)
{
    QList<QRectF> fragments;
    for (const QRectF& box : boxes) {
        if (box.width() == 0)
            continue;
        bool merged = false;
        for (QRectF& f : fragments) {
            // Boxes belong to one line when they overlap vertically. The comparison is strict: 0
            // to 10 and 2 to 12 merge into 0 to 12, while 0 to 10 and 10 to 20 stay apart.
            if (box.top() < f.bottom() && box.bottom() > f.top()) {
                f = f.united(box);
                merged = true;
                break;
            }
        }
        if (!merged)
            fragments << box;
    }
    return fragments;
}

// The run's style must be set, as it is read without a check. For a run from 10 to 40 within 20 to
// 60 the part is 20 to 40: its start was cut, so no fragment counts as first, but the one at the
// end counts as last.
QList<CodeFragment> codeFragments(const ParagraphBox& paragraph, const InlineCodeRun& run, std::pair<int, int> within)
{
    const int start = std::max(run.start, within.first), end = std::min(run.end, within.second);
    if (start >= end)
        return {};
    const QList<QRectF> merged =
        mergeByLine(paragraph.boxesForRange(start, end, run.style->boxHeightStyle.value_or(BoxHeightStyle::tight)));
    const EdgeInsets pad = run.style->padding.value_or(EdgeInsets());
    QList<CodeFragment> out;
    for (int i = 0; i < merged.size(); ++i) {
        const bool first = i == 0 && start == run.start, last = i == merged.size() - 1 && end == run.end;
        const QRectF& r = merged[i];
        // Left and right padding go only to the run's true ends, top and bottom padding to each
        // fragment.
        out.append({QRectF(QPointF(r.left() - (first ? pad.left : 0), r.top() - pad.top),
                           QPointF(r.right() + (last ? pad.right : 0), r.bottom() + pad.bottom)),
                    first, last});
    }
    return out;
}

BorderOutline borderOutline(const QRectF& fill, double radius, double width)
{
    // A pen paints half its width to either side of its path, so the inset keeps the stroke's
    // outer edge on the fill's edge. A 100 by 20 fill with radius 6 and width 2 gives 98 by 18
    // with radius 5.
    const double half = width / 2;
    return {fill.adjusted(half, half, -half, -half), std::max(0.0, radius - half)};
}

namespace {

QPainterPath roundedPath(const QRectF& r, double radius, bool roundLeft, bool roundRight)
{
    // The radius is capped at half of each side, so opposite corners can't overlap: 10 on a box 12
    // high becomes 6.
    const double rl = roundLeft ? std::min({radius, r.width() / 2, r.height() / 2}) : 0;
    const double rr = roundRight ? std::min({radius, r.width() / 2, r.height() / 2}) : 0;
    QPainterPath path;
    // Goes clockwise from the top left. Qt counts angles counterclockwise from three o'clock,
    // hence the negative sweeps. An end that isn't rounded has radius 0, and its lines meet in a
    // square corner.
    path.moveTo(r.left() + rl, r.top());
    path.lineTo(r.right() - rr, r.top());
    if (rr > 0)
        path.arcTo(QRectF(r.right() - 2 * rr, r.top(), 2 * rr, 2 * rr), 90, -90);
    path.lineTo(r.right(), r.bottom() - rr);
    if (rr > 0)
        path.arcTo(QRectF(r.right() - 2 * rr, r.bottom() - 2 * rr, 2 * rr, 2 * rr), 0, -90);
    path.lineTo(r.left() + rl, r.bottom());
    if (rl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * rl, 2 * rl, 2 * rl), 270, -90);
    path.lineTo(r.left(), r.top() + rl);
    if (rl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * rl, 2 * rl), 180, -90);
    path.closeSubpath();
    return path;
}

// The fill and border of the fragments of the runs' parts within the offsets `shown`.
void paintRunsWithin(QPainter& painter, const ParagraphBox& paragraph, const QList<InlineCodeRun>& runs, QPointF offset,
                     std::pair<int, int> shown)
{
    // The runs never overlap (no code span holds another): in text order, found by halving.
    auto first = std::partition_point(runs.cbegin(), runs.cend(), [&](const InlineCodeRun& run) { return run.end <= shown.first; });
    // The search needs run ends in ascending order. For text 100 to 200, a run 50 to 90 is
    // skipped, 95 to 110 is painted from 100 on, and one starting at 200 ends the loop.
    for (auto at = first; at != runs.cend() && at->start < shown.second; ++at) {
        const InlineCodeRun& run = *at;
        const InlineCodeStyle& style = *run.style;
        const double radius = style.radius.value_or(0);
        const double width = style.borderWidth.value_or(0);
        const QColor background = style.backgroundColor ? paragraph.resolve(*style.backgroundColor) : QColor();
        const QColor border = style.borderColor ? paragraph.resolve(*style.borderColor) : QColor();
        for (const CodeFragment& f : codeFragments(paragraph, run, shown)) {
            const QRectF rect = f.rect.translated(offset);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            if (background.alpha() > 0)
                painter.fillPath(roundedPath(rect, radius, f.first, f.last), background);
            if (width > 0 && border.alpha() > 0) {
                const BorderOutline outline = borderOutline(rect, radius, width);
                QPen pen(border, width);
                pen.setJoinStyle(Qt::RoundJoin);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                // The path is closed, so the border also runs straight down an end where the run
                // was broken across lines.
                painter.drawPath(roundedPath(outline.rect, outline.radius, f.first, f.last));
            }
            painter.restore();
        }
    }
}

} // namespace

void paintInlineCode(QPainter& painter, const ParagraphBox& paragraph, const QList<InlineCodeRun>& runs, QPointF offset)
{
    // Only the text of the lines that meet the clip, as far as it reaches along a long line: a
    // fragment's padding stays within the clip's margin.
    const std::optional<QRectF> clip = boxes::paintClip(painter);
    // The clip is moved back by the offset because the paragraph works in its own coordinates.
    for (const std::pair<int, int>& shown : paragraph.textWithin(clip ? std::optional(clip->translated(-offset)) : std::nullopt))
        paintRunsWithin(painter, paragraph, runs, offset, shown);
}

std::optional<InlineTapRun> runAt(const ParagraphBox& paragraph, const QList<InlineTapRun>& runs, QPointF position,
                                  bool requireHandler)
{
    if (runs.isEmpty())
        return std::nullopt;
    const int p = paragraph.offsetAt(position);
    std::optional<InlineTapRun> result;
    for (const InlineTapRun& run : runs) {
        // A cheap filter before boxes are measured. An offset equal to the run's end still passes,
        // and the box test below decides. Collected runs have no handler, so requireHandler passes
        // over them unless the caller has set one.
        if (p < run.start || p > run.end || (requireHandler && !run.onTap))
            continue;
        for (const QRectF& box : paragraph.boxesForRange(run.start, run.end, BoxHeightStyle::max)) {
            // Left and top edges count as inside, right and bottom don't, so a point on the edge
            // between two adjoining boxes belongs to one of them.
            const bool inside = box.left() <= position.x() && position.x() < box.right() && box.top() <= position.y()
                && position.y() < box.bottom();
            if (inside) {
                // Among nested runs the inner one wins: 3 to 6 beats 0 to 10 in either order. The
                // strict comparison keeps the earlier of two equal lengths.
                if (!result || run.end - run.start < result->end - result->start)
                    result = run;
                break;
            }
        }
    }
    return result;
}

} // namespace rill
