// `ParagraphBox` on demand: a long text laid out in pieces of lines, down to what shows and
// the rest in slices, and the embedded boxes with layout pending.
#include "boxes/paragraph_text.h"

namespace boxes {

using namespace paragraph_detail;

namespace {

// The share of a frame that the long texts shown lay their lines out in, one for all of them
// (the cells of a table row show side by side): a share runs from the first call that lays
// out; once it ran out, the calls in the next share's time lay out nothing.
struct ShownShare {
    QDeadlineTimer running{0};
    QElapsedTimer spent; // since the last share ran out
    static ShownShare& local()
    {
        static thread_local ShownShare share;
        return share;
    }
};

} // namespace

bool ParagraphBox::layOutShownShare(Text& t, double bottom)
{
    // A frame lays out, paints and slices more than once: after the share ran out, the event
    // loop gets its turn.
    ShownShare& share = ShownShare::local();
    if (share.spent.isValid() && !share.spent.hasExpired(kShownMilliseconds)) {
        // A text with no line yet lays out one: what shows of it is placed by its lines.
        return t.laidLines == 0 && layOutPieces(t, bottom, QDeadlineTimer(0));
    }
    share.spent.invalidate();
    if (share.running.hasExpired())
        share.running = QDeadlineTimer(kShownMilliseconds);
    const bool added = layOutPieces(t, bottom, share.running);
    if (share.running.hasExpired())
        share.spent.start();
    return added;
}

QSizeF ParagraphBox::layoutShown(Text& t, double maxWidth)
{
    // The lines down to the part shown now, as far as a share of a frame goes; the rest in
    // `layoutPending`.
    if (t.parts && t.inPieces && keepsLines(t, maxWidth))
        t.laidWidth = maxWidth;
    if (t.laidWidth != maxWidth || t.laidWordsOnly || !t.parts)
        startPieces(t, maxWidth);
    layOutShownShare(t, t.parts->shownBottom + kLinesAhead);
    return t.laidSize;
}

void ParagraphBox::layOutOnDemand()
{
    _onDemand = true;
    if (_t && !laysOutInPieces(*_t)) {
        for (const Placeholder& p : std::as_const(_t->placeholders))
            p.box->layOutOnDemand();
    }
}

void ParagraphBox::showRegion(const QRectF& region)
{
    if (!_t)
        return;
    if (_t->parts)
        _t->parts->shownBottom = region.bottom();
    if ((_t->breaker || _t->resume) && layOutShownShare(*_t, region.bottom() + kLinesAhead))
        markNeedsLayout();
    // Each embedded box laid out on demand, the region in its own (unmagnified) coordinates;
    // one whose layout this changes marks itself, and so this paragraph, for a new layout.
    for (const int k : _t->pendingBoxes) {
        if (!_t->pending(k))
            continue;
        const QPointF origin = placeholderOrigin(k);
        _t->placeholders.at(k).box->showRegion(
            QRectF((region.topLeft() - origin) / _t->scale, region.size() / _t->scale));
    }
}

bool ParagraphBox::layoutPending(const QDeadlineTimer& deadline)
{
    if (!_t)
        return false;
    while (_t->parts && !_t->parts->retired.empty() && !deadline.hasExpired())
        _t->parts->retired.pop_back();
    if ((_t->breaker || _t->resume) && !deadline.hasExpired() && layOutPieces(*_t, kUnbounded, deadline))
        markNeedsLayout();
    // A slice that ran out is the frame's share: the layout it asks for takes its lines alone.
    if (deadline.hasExpired() && (_t->breaker || _t->resume))
        ShownShare::local().spent.start();
    // A box whose slices change its layout marks itself for a new one, and so this paragraph:
    // the box above lays it out again, and the lines with it.
    std::vector<int>& boxes = _t->pendingBoxes;
    for (auto at = boxes.begin(); at != boxes.end() && !deadline.hasExpired();) {
        Box& box = *_t->placeholders.at(*at).box;
        if (_t->pending(*at))
            box.layoutPending(deadline);
        if (_t->pending(*at)) {
            ++at;
            continue;
        }
        _shift += box.takeShownShift() * _t->scale;
        at = boxes.erase(at);
    }
    return hasPendingLayout();
}

bool ParagraphBox::hasPendingLayout() const
{
    if (!_t)
        return false;
    if (_t->breaker || _t->resume || (_t->parts && !_t->parts->retired.empty()))
        return true;
    return std::any_of(_t->pendingBoxes.cbegin(), _t->pendingBoxes.cend(), [this](int k) { return _t->pending(k); });
}

void ParagraphBox::takeBoxShifts()
{
    if (!_t)
        return;
    for (const int k : _t->pendingBoxes)
        _shift += _t->placeholders.at(k).box->takeShownShift() * _t->scale;
}

double ParagraphBox::takeShownShift()
{
    takeBoxShifts();
    return std::exchange(_shift, 0);
}

std::pair<int, int> ParagraphBox::shapedPieces() const
{
    if (!_t || !_t->inPieces)
        return {0, 0};
    const std::vector<LinePiece>& pieces = _t->parts->pieces;
    return {int(pieces.size()), int(std::count_if(pieces.cbegin(), pieces.cend(), [](const LinePiece& p) { return !p.stale; }))};
}

bool ParagraphBox::laysOutInPieces(const Text& t) const { return _onDemand && t.layoutCost() > kPieceCharacters; }

namespace {

// What of `runs` covers [start, end), counted from `start`.
QList<FontRun> fontsWithin(const QList<FontRun>& runs, int start, int end)
{
    QList<FontRun> out;
    auto r = std::partition_point(runs.cbegin(), runs.cend(), [start](const FontRun& run) { return run.end <= start; });
    for (; r != runs.cend() && r->start < end; ++r)
        out.append({std::max(r->start, start) - start, std::min(r->end, end) - start, r->font, r->lineHeight});
    return out;
}

QList<QTextLayout::FormatRange> formatsWithin(const QList<QTextLayout::FormatRange>& ranges, int start, int end)
{
    QList<QTextLayout::FormatRange> out;
    auto r = std::partition_point(ranges.cbegin(), ranges.cend(),
                                  [start](const QTextLayout::FormatRange& range) { return range.start + range.length <= start; });
    for (; r != ranges.cend() && r->start < end; ++r) {
        const int from = std::max(r->start, start), to = std::min(r->start + r->length, end);
        if (to > from)
            out.append({from - start, to - from, r->format});
    }
    return out;
}

} // namespace

PieceLayout ParagraphBox::Text::pieceLayout(int start, int end) const
{
    const QString piece = text.mid(start, end - start);
    if (hasBoxes()) {
        const auto from = std::lower_bound(placeholderOffsets.cbegin(), placeholderOffsets.cend(), start);
        const auto to = std::lower_bound(from, placeholderOffsets.cend(), end);
        QList<int> offsets;
        offsets.reserve(to - from);
        for (auto at = from; at != to; ++at)
            offsets << *at - start;
        const int first = int(from - placeholderOffsets.cbegin());
        PieceLayout made(placeholderDocument(piece, std::move(offsets), formatsWithin(start, end),
                                             [this, first](QTextInlineObject item, int k) { resizeObject(item, first + k); }));
        made->setCacheEnabled(true);
        return made;
    }
    auto tl = bareLayout(piece, formatsWithin(start, end), fontsWithin(start, end));
    tl->setCacheEnabled(true);
    return PieceLayout(std::move(tl));
}

std::unique_ptr<QTextLayout> ParagraphBox::Text::bareLayout(const QString& piece,
                                                            const QList<QTextLayout::FormatRange>& pieceFormats,
                                                            const QList<FontRun>& pieceFonts)
{
    auto tl = pieceFormats.isEmpty() && !pieceFonts.isEmpty() ? std::make_unique<QTextLayout>(piece, pieceFonts.front().font)
                                                               : std::make_unique<QTextLayout>(piece);
    tl->setTextOption(paragraphOption());
    if (!pieceFormats.isEmpty())
        tl->setFormats(pieceFormats);
    return tl;
}

QList<QTextLayout::FormatRange> ParagraphBox::Text::formatsWithin(int start, int end) const
{
    return styleRuns ? styleRuns->formatsWithin(start, end) : boxes::formatsWithin(formats, start, end);
}

QList<FontRun> ParagraphBox::Text::fontsWithin(int start, int end) const
{
    return styleRuns ? styleRuns->fontsWithin(start, end) : boxes::fontsWithin(fonts, start, end);
}

void ParagraphBox::Text::sizePlaceholders(int start, int end)
{
    const double width = owner.constraints().maxWidth;
    const auto from = std::lower_bound(placeholderOffsets.cbegin(), placeholderOffsets.cend(), start);
    std::shared_ptr<const LayoutContext> unscaled;
    const LayoutContext& inner = innerContext(*context, unscaled);
    for (auto at = from; at != placeholderOffsets.cend() && *at < end; ++at) {
        Placeholder& p = placeholders[at - placeholderOffsets.cbegin()];
        if (p.sizedAt != width) {
            owner.sizePlaceholder(*this, p, inner, false);
            notePending(int(at - placeholderOffsets.cbegin()));
        }
    }
}

void ParagraphBox::Text::addPiece(double maxWidth, const LineBreaker::Continued& from, int slack)
{
    const int start = from.start;
    LineBreaker::Continued at = from;
    int end = int(std::min<qsizetype>(text.size(), qsizetype(from.endAfter) + slack));
    if (LineBreaker::neverWraps(maxWidth)) {
        end = LineBreaker::acrossEnd(text, from, kAcrossCharacters);
        at.endAfter = std::min(at.endAfter, end);
    }
    breaker.reset();
    sizePlaceholders(start, end);
    parts->pieces.push_back({start, from.before.lines, pieceLayout(start, end), at, end});
    parts->pieceFrom = from;
    parts->slack = slack;
    ++owner._pieceLayouts;
    breaker = std::make_unique<LineBreaker>(*parts->pieces.back().layout, text.mid(start, end - start),
                                            fontsWithin(start, end), maxWidth, at);
}

void ParagraphBox::Text::freshenPieces(int first, int end)
{
    std::vector<LinePiece>& pieces = parts->pieces;
    const auto after = [](int line, const LinePiece& p) { return line < p.firstLine; };
    const auto from = std::upper_bound(pieces.begin(), pieces.end(), first, after);
    const auto to = std::upper_bound(pieces.begin(), pieces.end(), end - 1, after);
    for (auto at = from == pieces.begin() ? from : from - 1; at != to; ++at) {
        LinePiece& p = *at;
        if (!p.stale)
            continue;
        // The same text, start and width give the same lines, as many as before.
        const bool inProgress = breaker && at + 1 == pieces.end();
        auto tl = pieceLayout(p.start, p.end);
        auto made = std::make_unique<LineBreaker>(*tl, text.mid(p.start, p.end - p.start),
                                                  fontsWithin(p.start, p.end), laidWidth, p.from);
        made->layOutLines(p.firstLine + p.layout->lineCount());
        if (inProgress)
            breaker = std::move(made); // the one before ends its layout first
        made.reset();
        p.layout = std::move(tl);
        p.stale = false;
    }
}

void ParagraphBox::startPieces(Text& t, double maxWidth)
{
    if (!t.parts)
        t.parts = std::make_unique<Text::Parts>();
    t.breaker.reset();
    t.resume = false;
    t.laidWidth = t.brokenAt = maxWidth;
    t.laidWordsOnly = false;
    t.parts->retire();
    t.dropBare();
    t.inPieces = true;
    t.breaks.clear();
    if (LineBreaker::neverWraps(maxWidth)) {
        for (qsizetype at = t.text.indexOf(QChar::LineSeparator); at >= 0; at = t.text.indexOf(QChar::LineSeparator, at + 1))
            t.breaks.push_back(int(at));
    }
    t.addPiece(maxWidth, {{}, 0, 0, int(t.text.size()), t.pieceEndAfter(0)}, pieceSlack(maxWidth));
    t.take(*t.breaker);
}

int ParagraphBox::pieceSlack(double maxWidth)
{
    // Past where a piece should end, room for a few lines (a line holds fewer characters
    // than pixels, a word too long for any line is wrapped anywhere at that length). Lines
    // wider than a few screens get room for about a line of text (Qt analyses a layout's
    // whole text at its first line): a longer one lays its piece out again with more.
    return int(std::max(8192.0, 4 * std::min(maxWidth, 65536.0)));
}

bool ParagraphBox::layOutPieces(Text& t, double bottom, const QDeadlineTimer& deadline)
{
    if (t.resume)
        startPieces(t, t.laidWidth);
    if (!t.breaker)
        return false;
    const int before = t.laidLines;
    for (;;) {
        const bool ended = t.breaker->layOut(bottom, deadline);
        if (ended && t.breaker->truncated()) {
            // A line ran past the piece's text: laid out again with twice the room it had
            // (kept with the piece, so a piece laid out over several slices still grows).
            t.breaker.reset();
            t.parts->pieces.pop_back();
            t.addPiece(t.laidWidth, t.parts->pieceFrom, 2 * t.parts->slack);
            continue;
        }
        t.take(*t.breaker);
        if (!ended)
            return t.laidLines != before;
        if (!t.breaker->pieceFull()) { // all laid out
            t.breaker.reset();
            return true;
        }
        const LineBreaker::Continued from = t.breaker->next(t.pieceEndAfter(t.breaker->lines().laidCharacters));
        t.addPiece(t.laidWidth, from, pieceSlack(t.laidWidth));
        if (t.laidSize.height() >= bottom || deadline.hasExpired())
            return true;
    }
}

} // namespace boxes
