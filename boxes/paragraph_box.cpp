// `ParagraphBox`: its life, the text it builds from its spans, its lines at a width and its
// measurements.
#include "boxes/paragraph_text.h"

namespace boxes {

using namespace paragraph_detail;

namespace {

// Whether two contexts differ at most in the view's width (which the text does not read).
// Colours aside: the runs take new ones where they are painted (`Text::recolour`).
[[gnu::noinline]] bool equalButWidth(const LayoutContext& a, const LayoutContext& b)
{
    LayoutContext same = a;
    same.viewWidth = b.viewWidth;
    return same.sameLayout(b);
}

} // namespace

ParagraphBox::ParagraphBox(InlineSpanPtr text, std::optional<double> textScale)
    : _text(std::move(text)), _textScale(textScale)
{
}

ParagraphBox::~ParagraphBox()
{
    // The stretches leave the registrar before the text they point into goes.
    _stretches.clear();
    // A long text's spans take long to free: they are freed in slices, with the boxes they
    // embed, which leave their selection now and no longer name this box their parent.
    _walked.reset();
    if (_t && _t->text.size() > kPieceCharacters) {
        for (const Placeholder& p : std::as_const(_t->placeholders)) {
            leaveSelection(*p.box);
            disown(p.box.get());
        }
        _t->builtText.reset();
        if (_measure)
            _measure->builtText.reset();
        releaseInSlices(std::move(_text));
        if (_t->parts) { // its laid-out pieces as well
            std::vector<std::shared_ptr<const void>> items;
            for (auto* pieces : {&_t->parts->pieces, &_t->parts->retired}) {
                for (LinePiece& piece : *pieces)
                    items.push_back(std::make_shared<const PieceLayout>(std::move(piece.layout)));
            }
            _t->breaker.reset(); // it lays out in the last piece
            releaseInSlices(std::move(items));
        }
    }
}

void ParagraphBox::setText(InlineSpanPtr text)
{
    if (text == _text)
        return;
    _text = std::move(text);
    _walked.reset();
    markNeedsLayout();
}

namespace {

// Whether walking `root` ahead may keep something: a text longer than `limit` or one that
// embeds boxes. A short text of a few spans (a table cell) is told apart from the first few.
bool worthWalking(const InlineSpan& root, qsizetype limit)
{
    std::vector<const InlineSpan*> open{&root};
    qsizetype length = 0;
    for (int asked = 0; !open.empty(); ++asked) {
        const InlineSpan* span = open.back();
        open.pop_back();
        const TextSpan* text = span->asText();
        if (asked == 64 || !text)
            return true;
        length += text->text ? text->text->size() : 0;
        if (length > limit)
            return true;
        for (const InlineSpanPtr& child : text->children)
            open.push_back(child.get());
    }
    return false;
}

} // namespace

void ParagraphBox::walkAhead()
{
    if (!_text || !worthWalking(*_text, kPieceCharacters))
        return;
    auto walked = std::make_shared<WalkedSpans>(walkSpans(*_text, TextStyle()));
    for (const auto& [span, style] : std::as_const(walked->boxes))
        span->box->walkAhead();
    if (walked->text.size() > kPieceCharacters)
        _walked = std::move(walked);
}

double ParagraphBox::effectiveScale() const { return _t ? _t->scale : _textScale.value_or(context().textScale); }

namespace {

// A paragraph of one run, as most short paragraphs and table cells are, shares its list of
// runs with the paragraphs of the thread in that font and line height: the shared run
// reaches to the end of any text.
void shareWholeRun(QList<FontRun>& fonts)
{
    if (fonts.size() != 1)
        return;
    // A few fonts are in use at a time.
    QList<QList<FontRun>>* recent = &threadKept<QList<QList<FontRun>>>();
    const FontRun& run = fonts.front();
    for (const QList<FontRun>& shared : std::as_const(*recent)) {
        if (shared.front().lineHeight == run.lineHeight && shared.front().font == run.font) {
            fonts = shared;
            return;
        }
    }
    fonts.first().end = std::numeric_limits<int>::max();
    if (recent->size() >= 8)
        recent->removeFirst();
    recent->append(fonts);
}

} // namespace

ParagraphBox::Text& ParagraphBox::build(const LayoutContext& context, bool dry) const
{
    // The text is built in a frame of its own: only this small one stays while embedded
    // boxes are laid out, so a nesting of paragraphs takes little stack a level.
    Text& t = buildText(context, dry);
    std::shared_ptr<const LayoutContext> unscaled;
    const LayoutContext& inner = innerContext(context, unscaled);
    if (dry || !laysOutInPieces(t)) { // else as their pieces are laid out
        for (int k = 0; k < t.placeholders.size(); ++k) {
            sizePlaceholder(t, t.placeholders[k], inner, dry);
            if (!dry)
                t.notePending(k);
        }
    }
    return t;
}

ParagraphBox::Text& ParagraphBox::buildText(const LayoutContext& context, bool dry) const
{
    const double scale = _textScale.value_or(context.textScale);
    std::unique_ptr<Text>& slot = dry ? _measure : _t;
    if (!slot)
        slot = std::make_unique<Text>(*this);
    Text& t = *slot;
    // Styles merge field by field, the last set winning: the runs walked onto no style take
    // the context's merged onto theirs.
    WalkedSpans walked;
    if (_walked) {
        walked = *_walked;
        walked.runs = _walked->runs.onRoot(rootStyle(context));
    } else if (_text) {
        walked = walkSpans(*_text, rootStyle(context));
    }
    walked.text.replace(u'\n', QChar::LineSeparator);
    t.text = std::move(walked.text);
    t.rightToLeft.reset();
    t.placeholderOffsets = std::move(walked.placeholderOffsets);
    if (t.parts) // freed in the slices
        t.parts->retire();
    t.dropBare();
    StyleRuns& runs = walked.runs;
    runs.setOverlay(_over);
    runs.resolve(context.colors, scale);
    t.takeInk(runs, context.colors);
    t.scale = scale;
    t.placeholders.clear();
    t.placeholders.reserve(walked.boxes.size());
    for (const auto& [span, style] : std::as_const(walked.boxes))
        t.placeholders.append(Placeholder{span->box, span->alignment, runs.font(style)});
    const int length = int(t.text.size());
    if (!dry && length > kPieceCharacters) { // a long text: the formats and fonts of its pieces as laid out
        t.formats.clear();
        t.fonts.clear();
        t.styleRuns = std::make_unique<StyleRuns>(std::move(runs));
    } else {
        t.styleRuns.reset();
        t.takeFormats(runs.formatsWithin(0, length));
        t.fonts = runs.fontsWithin(0, length);
        shareWholeRun(t.fonts);
    }
    // The real layout's context is the box's own; a measuring one is shared as well.
    t.context = sharedLayoutContext().get() == &context ? sharedLayoutContext() : sharedContext(context);
    t.laidWidth = -1;

    t.naturalWidth = -1;
    t.builtText = _text;

    t.pendingBoxes.clear();
    const bool onDemand = _onDemand && !laysOutInPieces(t); // a text in pieces: its boxes keep the size they take with it
    for (Placeholder& p : t.placeholders) {
        adopt(p.box.get());
        if (onDemand)
            p.box->layOutOnDemand();
    }
    return t;
}

void ParagraphBox::sizePlaceholder(const Text& t, Placeholder& p, const LayoutContext& inner, bool dry) const
{
    QSizeF size;
    std::optional<double> base;
    if (dry) {
        size = p.box->dryLayout(BoxConstraints(), inner);
    } else {
        p.box->layout(BoxConstraints::maxWidthOnly(constraints().maxWidth / t.scale), inner);
        size = p.box->size();
        base = p.box->baseline();
    }
    const QFontMetricsF fm(p.font);
    const double h = size.height() * t.scale;
    p.width = size.width() * t.scale;
    switch (p.alignment) {
    case PlaceholderAlignment::baseline: p.ascent = base.value_or(size.height()) * t.scale; break;
    case PlaceholderAlignment::middle: p.ascent = h / 2 + fm.xHeight() / 2; break;
    case PlaceholderAlignment::bottom: p.ascent = h - fm.descent(); break;
    case PlaceholderAlignment::top: p.ascent = fm.ascent(); break;
    }
    p.descent = h - p.ascent;
    p.sizedAt = dry ? -1 : constraints().maxWidth;
}

bool ParagraphBox::relayoutInPlace(const LayoutContext& context)
{
    // Only the width changed: the document stays when every embedded box keeps its size
    // (Qt shaped the text with those sizes). One that keeps its width but not its height (a
    // block laid out on demand, slice by slice) keeps the text's breaks and unwrapped width:
    // at the same width its lines take the new height in the document as it is, else the
    // document is made again with the new sizes and only the lines laid out again.
    if (!_t || _t->builtText != _text || _t->scale != _textScale.value_or(context.textScale))
        return false;
    const bool shared = sharedLayoutContext().get() == &context && _t->context;
    if (!(shared ? sameLayoutButWidth(_t->context, sharedLayoutContext()) : equalButWidth(context, *_t->context)))
        return false;
    if (laysOutInPieces(*_t)) {
        // Its pieces lay their boxes out as they are laid out: at a new width, or all again
        // in a view of a new width (which a box may read). Text alone keeps its lines.
        if (_t->context->viewWidth != context.viewWidth && !_t->placeholders.isEmpty()) {
            for (Placeholder& p : _t->placeholders)
                p.sizedAt = -1;
            _t->laidWidth = -1;
        }
        _t->context = sharedLayoutContext();
        return true;
    }
    std::shared_ptr<const LayoutContext> unscaled;
    const LayoutContext& inner = innerContext(context, unscaled);
    std::vector<int> resized;
    for (int k = 0; k < _t->placeholders.size(); ++k) {
        Placeholder p = _t->placeholders[k];
        sizePlaceholder(*_t, p, inner, false);
        _t->notePending(k);
        const Placeholder& was = _t->placeholders[k];
        if (p.width != was.width)
            return false;
        if (p.ascent != was.ascent || p.descent != was.descent) {
            _t->placeholders[k] = p;
            resized.push_back(k);
        }
    }
    if (!resized.empty() && !_t->placeLinesAgain(resized, constraints().maxWidth)) {
        _t->dropBare();
        _t->laidWidth = -1;
    }
    _t->context = sharedLayoutContext();
    return true;
}

QSizeF ParagraphBox::layoutLines(Text& t, double maxWidth, bool wordsOnly)
{
    if (t.laidWidth == maxWidth && t.laidWordsOnly == wordsOnly)
        return t.laidSize;
    if (!wordsOnly && keepsLines(t, maxWidth)) {
        t.laidWidth = maxWidth;
        return t.laidSize;
    }
    Text::breakLines(t, t.layout(), maxWidth, wordsOnly);
    // The layout goes unless it keeps its glyphs for drawing: its size and lines are known.
    if (!ShapedLayouts::local().holds(t))
        t.dropShaped();
    return t.laidSize;
}

void ParagraphBox::Text::breakLines(Text& t, QTextLayout& layout, double maxWidth, bool wordsOnly)
{
    t.breaker.reset();
    t.resume = false;
    if (t.parts)
        t.parts->pieces.clear();
    t.inPieces = false;
    LineBreaker breaker(layout, t.text, t.allFonts(), maxWidth, wordsOnly);
    breaker.layOutAll();
    t.laidWidth = t.brokenAt = maxWidth;
    t.laidWordsOnly = wordsOnly;
    t.take(breaker);
}

bool ParagraphBox::keepsLines(const Text& t, double maxWidth)
{
    // Lines broken at a greater width are the same at any width they all fit in: a paragraph
    // is left to right and left aligned. (A text with embedded boxes is a document laid out at
    // its own width; a text in pieces keeps its pieces once all its lines are laid out.)
    return !t.laidWordsOnly && t.laidWidth >= 0 && maxWidth <= t.brokenAt && t.laidSize.width() <= maxWidth
        && !t.hasBoxes() && !t.breaker && !t.resume;
}

bool ParagraphBox::Text::placeLinesAgain(const std::vector<int>& resized, double maxWidth)
{
    if (inPieces || breaker || resume || laidWordsOnly || laidWidth != maxWidth)
        return false;
    if (!doc) { // made again as laid out last, with the boxes' new sizes, and kept for the next
        shaped();
        return true;
    }
    QTextLayout& tl = *doc->firstBlock().layout();
    if (!tl.cacheEnabled() || tl.lineCount() == 0)
        return false;
    // Asked of a line, the layout makes its items again if they went; an object not sized
    // yet takes the box's size as its line is laid out.
    tl.lineAt(0).cursorToX(0);
    for (const int k : resized) {
        if (k < objects.size() && objects.at(k).isValid() && objects.at(k).textPosition() == placeholderOffsets.at(k))
            resizeObject(objects.at(k), k);
    }
    const int lines = laidLines;
    LineBreaker again(tl, text, allFonts(), laidWidth, false, true);
    again.layOutAll();
    if (again.lines().lines != lines) // no lines that way: shaped again at once
        return false;
    take(again);
    return true;
}

void ParagraphBox::Text::take(const LineBreaker& breaker)
{
    const BrokenLines& lines = breaker.lines();
    double height = breaker.estimatedHeight();
    if (inPieces && LineBreaker::neverWraps(laidWidth) && !breaker.done() && lines.lines > lines.joined) {
        // Rows do not get longer as a line is laid out across: a row's height for each row to come.
        const auto after = std::lower_bound(breaks.cbegin(), breaks.cend(), lines.laidCharacters);
        const int rows = int(breaks.cend() - after) + (breaker.endsInsideLine() ? 0 : 1);
        height = lines.size.height() * (1 + double(rows) / double(lines.lines - lines.joined));
    }
    if (breaker.done() && lines.lines == 0) // an empty paragraph is one line of the base font high
        height = QFontMetricsF(context->defaultTextStyle.font(scale, defaultFontSize)).height();
    laidSize = QSizeF(lines.size.width(), height);
    laidWrapped = lines.wrapped;
    laidUnbrokenAtLeast = lines.unbrokenAtLeast;
    laidLines = lines.lines;
    laidJoined = lines.joined;
    firstBaseline = lines.firstBaseline;
}

bool ParagraphBox::readsViewWidth() const
{
    return !_t || _t->builtText != _text || !_t->placeholders.isEmpty() || laysOutInPieces(*_t);
}

QSizeF ParagraphBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    takeBoxShifts(); // before the boxes may be others
    const bool kept = relayoutInPlace(context);
    Text& t = kept ? *_t : build(context, false);
    // A long text is drawn next in the glyphs its lines are laid out in, which cost as much
    // to shape again.
    if (!laysOutInPieces(t) && ShapedLayouts::isLarge(t))
        t.keepShaped();
    const auto layOutAtWidth = [&] { return laysOutInPieces(t) ? layoutShown(t, c.maxWidth) : layoutLines(t, c.maxWidth); };
    QSizeF laid = layOutAtWidth();
    // The unbroken width is the widest line when no line wrapped; when one did and the
    // wrapped lines alone pass the width, the paragraph is as wide as the width. Only else
    // the text is laid out unbroken (each layout shapes the whole text again). Lines laid
    // out in part give the widest so far until the rest is laid out.
    const bool partly = t.breaker || t.resume;
    if (t.naturalWidth < 0 && !t.laidWrapped && !partly)
        t.naturalWidth = laid.width();
    double natural = t.naturalWidth;
    if (natural < 0 && t.laidUnbrokenAtLeast > c.maxWidth) {
        natural = t.laidUnbrokenAtLeast;
    } else if (natural < 0 && partly) {
        natural = laid.width();
    } else if (natural < 0) {
        natural = t.naturalWidth = layoutLines(t, kUnbounded).width();
        laid = layOutAtWidth();
    }
    if (!kept)
        _plain = t.text.contains(QChar::LineSeparator) ? plainText(*_text) : t.text; // shared when no break went in
    updateStretches(_selectable ? context.selectionRegistrar : nullptr);
    return {std::min(natural, c.maxWidth), laid.height()};
}

ParagraphBox::Text& ParagraphBox::measured(const LayoutContext& context) const
{
    // The measuring document stays while its text, context and embedded boxes' sizes do,
    // so repeated questions are answered from its laid-out lines.
    Text* t = _measure.get();
    if (!t || t->builtText != _text || t->scale != _textScale.value_or(context.textScale) || !t->context->sameLayout(context))
        return build(context, true);
    std::shared_ptr<const LayoutContext> unscaled;
    const LayoutContext& inner = innerContext(context, unscaled);
    for (Placeholder& was : t->placeholders) {
        Placeholder p = was;
        sizePlaceholder(*t, p, inner, true);
        if (p.width != was.width || p.ascent != was.ascent || p.descent != was.descent)
            return build(context, true);
    }
    return *t;
}

QSizeF ParagraphBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    Text& t = measured(context);
    const double natural = layoutLines(t, kUnbounded).width();
    const QSizeF laid = layoutLines(t, c.maxWidth);
    return c.constrain({std::min(natural, c.maxWidth), laid.height()});
}

double ParagraphBox::minIntrinsicWidth(double, const LayoutContext& context) const
{
    return layoutLines(measured(context), 0, true).width();
}

double ParagraphBox::maxIntrinsicWidth(double, const LayoutContext& context) const
{
    return layoutLines(measured(context), kUnbounded).width();
}

double ParagraphBox::minIntrinsicHeight(double width, const LayoutContext& context) const
{
    return layoutLines(measured(context), width).height();
}

double ParagraphBox::maxIntrinsicHeight(double width, const LayoutContext& context) const
{
    return minIntrinsicHeight(width, context);
}

std::optional<double> ParagraphBox::baseline() const
{
    if (!_t || _t->laidLines == 0)
        return std::nullopt;
    return _t->firstBaseline;
}

} // namespace boxes
