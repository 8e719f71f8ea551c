// `ParagraphBox`'s colours and painting: the runs resolved in the colours painted, the lines
// and embedded boxes that meet the clip.
#include "boxes/paragraph_text.h"

namespace boxes {

using namespace paragraph_detail;

namespace {

// A shared copy of `colors`: the few schemes in use are held once by every paragraph.
std::shared_ptr<const ColorScheme> sharedColors(const ColorScheme& colors)
{
    static thread_local std::array<std::shared_ptr<const ColorScheme>, 4> recent;
    static thread_local std::size_t next = 0;
    for (const auto& kept : recent) {
        if (kept && *kept == colors)
            return kept;
    }
    auto made = std::make_shared<const ColorScheme>(colors);
    recent[next++ % recent.size()] = made;
    return made;
}

} // namespace

void ParagraphBox::Text::recolour(const ColorScheme& colors)
{
    if (!inkColors || *inkColors == colors)
        return;
    if (sharedInk) { // the formats hold no colour of the scheme
        inkColors = resolvedIn = sharedColors(colors);
        ink = sharedInk->resolve(colors);
        return;
    }
    reformat(colors);
}

void ParagraphBox::Text::takeInk(const StyleRuns& runs, const ColorScheme& colors)
{
    sharedInk = runs.sharedInk();
    ink = sharedInk ? sharedInk->resolve(colors) : QColor();
    resolvedIn = sharedColors(colors);
    inkColors = runs.themed() ? resolvedIn : nullptr;
}

void ParagraphBox::Text::takeFormats(QList<QTextLayout::FormatRange> made)
{
    formats = std::move(made);
    const bool plainRun = ink.isValid() && placeholders.isEmpty() && formats.size() == 1
        && !formats.front().format.fontUnderline() && !formats.front().format.fontStrikeOut();
    if (plainRun) // the layout's font alone
        formats.clear();
}

void ParagraphBox::Text::reformat(const ColorScheme& colors)
{
    if (styleRuns) {
        styleRuns->setOverlay(owner._over);
        styleRuns->resolve(colors, scale);
        takeInk(*styleRuns, colors);
    } else if (builtText) {
        WalkedSpans walked = walkSpans(*builtText, rootStyle(*context), true);
        walked.runs.setOverlay(owner._over);
        walked.runs.resolve(colors, scale);
        takeInk(walked.runs, colors);
        takeFormats(walked.runs.formatsWithin(0, int(text.size())));
    }
    if (!inPieces) {
        const int lines = laidLines;
        const bool inProgress = breaker != nullptr;
        dropBare();
        if (inProgress) { // as many lines as there were, made again at once, going on from there
            QTextLayout& tl = layout();
            tl.setCacheEnabled(true);
            ShapedLayouts::local().touch(*this);
            breaker = std::make_unique<LineBreaker>(tl, text, allFonts(), laidWidth, false);
            breaker->layOutLines(lines);
            resume = false;
            take(*breaker);
        }
        return;
    }
    for (LinePiece& piece : parts->pieces)
        piece.stale = true;
}

void ParagraphBox::setRangeStyle(std::optional<RangeStyle> over)
{
    if (over == _over)
        return;
    const bool colours = (!over || over->coloursOnly()) && (!_over || _over->coloursOnly());
    _over = std::move(over);
    if (!colours) { // other lines: built and laid out again
        _measure.reset();
        if (_t)
            _t->builtText.reset();
        markNeedsLayout();
        return;
    }
    if (_t && _t->builtText == _text && _t->resolvedIn) {
        _t->reformat(*_t->resolvedIn);
        markNeedsPaint();
    }
}

void ParagraphBox::paintPlaceholder(QPainter& painter, const QRectF& rect, int index) const
{
    if (!_t || index < 0 || index >= _t->placeholders.size())
        return;
    const Placeholder& p = _t->placeholders[index];
    // Qt gives the object's own rectangle, standing on the line's baseline.
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(_t->scale, _t->scale);
    p.box->paint(painter, QPointF(0, 0));
    painter.restore();
}

void ParagraphBox::paintBeneathText(QPainter&, QPointF) const {}

namespace {

// Of a line at `x` far wider than `rect` (by a few screens), its offsets [from, to) that may
// stand within it, with a margin of 64 px on each side; none for a line not that wide.
std::optional<std::pair<int, int>> reachWithin(const QTextLine& line, double x, const QRectF& rect)
{
    constexpr double kWider = 4096, kMargin = 64;
    if (line.naturalTextWidth() < rect.width() + kWider)
        return std::nullopt;
    return std::pair{line.xToCursor(rect.left() - x - kMargin), line.xToCursor(rect.right() - x + kMargin)};
}

// Draws `line` of a layout at `at`. A line far wider than the clip, of a text in one ink (its
// glyph runs carry no colour of their own), draws only the glyphs that meet the clip.
void drawLine(QPainter& painter, const QTextLine& line, QPointF at, const std::optional<QRectF>& clip, bool oneInk)
{
    const std::optional<std::pair<int, int>> reach = clip && oneInk ? reachWithin(line, at.x(), *clip) : std::nullopt;
    if (!reach) {
        line.draw(&painter, at);
        return;
    }
    const auto [from, to] = *reach;
    if (to <= from)
        return;
    for (const QGlyphRun& run : line.glyphRuns(from, to - from))
        painter.drawGlyphRun(at, run);
}

} // namespace

void ParagraphBox::paint(QPainter& painter, QPointF offset) const
{
    if (!_t)
        return;
    layoutLines(*_t, constraints().maxWidth);
    const std::optional<QRectF> clip = paintClip(painter);
    const auto [first, end] = linesMeeting(clip ? std::optional(clip->translated(-offset)) : std::nullopt);
    paintBeneathText(painter, offset);
    paintSelection(painter, offset);
    if (first >= end)
        return;
    _t->recolour(paintContext().colors);
    const std::optional<QRectF> band = clip ? std::optional(clip->translated(-offset)) : std::nullopt;
    if (_t->inPieces) { // only the pieces the clip reaches, along a line in pieces across as well
        const LaidLines laid = _t->lines();
        for (int k = first; k < end; ++k) {
            if (meetsAcross(laid.at(k), band))
                _t->freshenPieces(k, k + 1);
        }
    }
    const LaidLines lines = _t->lines();
    const QPen pen = painter.pen();
    if (_t->ink.isValid())
        painter.setPen(QPen(QBrush(_t->ink), 0)); // as a format's foreground sets it
    for (int k = first; k < end; ++k) {
        const PlacedLine line = lines.at(k);
        if (meetsAcross(line, band))
            drawLine(painter, line.line, offset + line.position, clip, _t->ink.isValid());
    }
    painter.setPen(pen);
    if (_t->placeholderOffsets.isEmpty())
        return;
    // The embedded boxes of the lines drawn, found by their offsets in the text.
    const QList<int>& offsets = _t->placeholderOffsets;
    auto at = std::lower_bound(offsets.cbegin(), offsets.cend(), lines.at(first).start());
    for (int k = first; k < end && at != offsets.cend(); ++k) {
        const PlacedLine line = lines.at(k);
        for (; at != offsets.cend() && *at < line.end(); ++at) {
            const int index = int(at - offsets.cbegin());
            if (meetsAcross(line, band))
                paintPlaceholder(painter, placeholderRect(line, index).translated(offset), index);
        }
    }
}

std::pair<int, int> ParagraphBox::linesMeeting(const std::optional<QRectF>& band) const
{
    if (!_t || _t->laidLines == 0)
        return {0, 0};
    const LaidLines lines = _t->lines();
    const int count = lines.count();
    if (!band)
        return {0, count};
    // The lines stand one under another: halving finds the first whose bottom reaches the band.
    int low = 0, high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        const QTextLine line = lines.at(mid).line;
        if (line.y() + line.height() < band->top())
            low = mid + 1;
        else
            high = mid;
    }
    int end = low;
    while (end < count && lines.at(end).line.y() <= band->bottom())
        ++end;
    return {low, end};
}

QList<std::pair<int, int>> ParagraphBox::textWithin(const std::optional<QRectF>& rect) const
{
    const auto [first, end] = linesMeeting(rect);
    QList<std::pair<int, int>> out;
    if (first >= end)
        return out;
    const LaidLines lines = _t->lines();
    for (int k = first; k < end; ++k) {
        const PlacedLine line = lines.at(k);
        const std::optional<std::pair<int, int>> reach = rect ? reachWithin(line.line, line.position.x(), *rect) : std::nullopt;
        if (!reach || holdsRightToLeft(QStringView(_t->text).sliced(line.start(), line.end() - line.start()))) {
            out.append({line.start(), line.end()});
            continue;
        }
        if (reach->second > reach->first)
            out.append({line.base + reach->first, line.base + reach->second});
    }
    return out;
}

} // namespace boxes
