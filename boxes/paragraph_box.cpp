#include "boxes/paragraph_box.h"

#include "boxes/laid_lines.h"
#include "boxes/line_breaker.h"
#include "boxes/line_spans.h"
#include "boxes/paint_clip.h"
#include "boxes/style_runs.h"
#include "boxes/text_stretch.h"

#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace boxes {

namespace {

// The document layout of one paragraph: it only sizes the embedded boxes; the lines are laid out by `ParagraphBox` itself.
class PlaceholderLayout final : public QAbstractTextDocumentLayout {
public:
    // `offsets`: where the placeholders stand in the text, which tells a placeholder's index
    // from its position (all share one format); `resize` sizes the one of an index.
    PlaceholderLayout(QTextDocument* doc, QList<int> offsets, std::function<void(QTextInlineObject, int)> resize)
        : QAbstractTextDocumentLayout(doc), _offsets(std::move(offsets)), _resize(std::move(resize))
    {
    }

    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }
    void documentChanged(int, int, int) override {}

protected:
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat&) override
    {
        if (const int index = indexAt(position); index >= 0)
            _resize(item, index);
    }
    void positionInlineObject(QTextInlineObject, int, const QTextFormat&) override {}
    // The embedded boxes are painted by `ParagraphBox::paint` after the text, so a box
    // nested in a box never adds Qt's line drawing to the stack.
    void drawInlineObject(QPainter*, const QRectF&, QTextInlineObject, int, const QTextFormat&) override {}

private:
    int indexAt(int position) const
    {
        const auto at = std::lower_bound(_offsets.cbegin(), _offsets.cend(), position);
        return at != _offsets.cend() && *at == position ? int(at - _offsets.cbegin()) : -1;
    }

    QList<int> _offsets;
    std::function<void(QTextInlineObject, int)> _resize;
};

// The context the embedded boxes are laid out in: unscaled, as the paragraph magnifies them,
// and `context` itself when it is, so that a box takes its parent's context by identity
// instead of comparing the two. An unscaled one is shared and held by `keep`.
const LayoutContext& innerContext(const LayoutContext& context, std::shared_ptr<const LayoutContext>& keep)
{
    if (context.textScale == 1)
        return context;
    keep = sharedContextAtScale(context, 1);
    return *keep;
}

// Whether two contexts differ at most in the view's width (which the text does not read).
// Colours aside: the runs take new ones where they are painted (`Text::recolour`).
[[gnu::noinline]] bool equalButWidth(const LayoutContext& a, const LayoutContext& b)
{
    LayoutContext same = a;
    same.viewWidth = b.viewWidth;
    return same.sameLayout(b);
}

// Every paragraph's: left to right and left aligned, wrapped at word boundaries or anywhere.
QTextOption paragraphOption()
{
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// A one-block document of `text` in `formats`, its embedded boxes at `offsets` sized by
// `resize` from their index. The text goes in at once, in the format of its first range,
// and the ranges of other formats over it, in one edit: the block is laid out once, not
// once per range, and a paragraph of text and formulas in one style sets no range.
std::unique_ptr<QTextDocument> placeholderDocument(const QString& text, QList<int> offsets,
                                                   const QList<QTextLayout::FormatRange>& formats,
                                                   std::function<void(QTextInlineObject, int)> resize)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false); // built once per layout, never edited back
    doc->setDocumentLayout(new PlaceholderLayout(doc.get(), std::move(offsets), std::move(resize)));
    doc->setDocumentMargin(0);
    doc->setDefaultTextOption(paragraphOption());
    QTextCursor cursor(doc.get());
    cursor.beginEditBlock();
    const QTextCharFormat first = formats.isEmpty() ? QTextCharFormat() : formats.front().format;
    if (formats.isEmpty())
        cursor.insertText(text);
    else
        cursor.insertText(text, first);
    for (const QTextLayout::FormatRange& range : formats) {
        if (range.format == first)
            continue;
        cursor.setPosition(range.start);
        cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(range.format);
    }
    cursor.endEditBlock();
    return doc;
}

// What holds a paragraph's laid-out lines with their shaped glyphs: a bare layout, or the
// document of a paragraph with embedded boxes.
class ShapedHolder {
public:
    virtual ~ShapedHolder() = default;
    // Drops the layout (or document) and its glyphs; its text, formats and last line breaks stay.
    virtual void dropShaped() = 0;
    // About the bytes Qt keeps for it.
    virtual std::size_t shapedBytes() const = 0;
};

// The layouts and documents kept with their shaped glyphs: those painted or measured lately,
// up to a budget of bytes. Any other paragraph keeps only what its next layout needs (its
// text, formats, embedded boxes and the size and lines of its last layout) and makes its
// layout again for what it draws or measures: a layout kept for every short paragraph and
// table cell was most of the view's memory, and a document for every heading, list item
// and task item (two of them, with the measuring one) was most of it again.
class ShapedLayouts {
public:
    static ShapedLayouts& local()
    {
        // Never destroyed: boxes held by static caches go after the thread's objects.
        static thread_local auto* layouts = new ShapedLayouts;
        return *layouts;
    }

    bool holds(const ShapedHolder& holder) const { return _where.contains(&holder); }
    // Whether `holder` is kept apart with the few large ones.
    static bool isLarge(const ShapedHolder& holder) { return holder.shapedBytes() > kBudget / 4; }

    // Keeps the layout of `holder` with its glyphs from now on; the least recent ones past
    // the budget are dropped. A layout of more than a quarter of the budget is kept apart,
    // the two most recent of them: one long paragraph read between many small ones (the
    // selection of a paragraph of many footnote marks, each a paragraph of its own) stays
    // shaped instead of being shaped again after each of them.
    void touch(ShapedHolder& holder)
    {
        if (const auto at = _where.find(&holder); at != _where.end()) {
            Kept& kept = at->second.large ? _large : _small;
            kept.recent.splice(kept.recent.begin(), kept.recent, at->second.entry);
            return;
        }
        const std::size_t bytes = holder.shapedBytes();
        const bool large = isLarge(holder);
        Kept& kept = large ? _large : _small;
        kept.recent.push_front({&holder, bytes});
        _where.emplace(&holder, Where{kept.recent.begin(), large});
        kept.bytes += bytes;
        while (large ? kept.recent.size() > kLargeKept : kept.bytes > kBudget && kept.recent.size() > 1) {
            ShapedHolder* oldest = kept.recent.back().holder;
            forget(*oldest);
            oldest->dropShaped();
        }
    }

    // Called before the layout of `holder` goes.
    void forget(const ShapedHolder& holder)
    {
        const auto at = _where.find(&holder);
        if (at == _where.end())
            return;
        Kept& kept = at->second.large ? _large : _small;
        kept.bytes -= at->second.entry->bytes;
        kept.recent.erase(at->second.entry);
        _where.erase(at);
    }

private:
    static constexpr std::size_t kBudget = 4 << 20;
    static constexpr std::size_t kLargeKept = 2;
    struct Entry {
        ShapedHolder* holder;
        std::size_t bytes;
    };
    struct Kept {
        std::list<Entry> recent; // the most recent first
        std::size_t bytes = 0;
    };
    struct Where {
        std::list<Entry>::iterator entry;
        bool large;
    };

    Kept _small, _large;
    std::unordered_map<const ShapedHolder*, Where> _where;
};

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

// The lines of a paragraph with embedded boxes are a one-block document's, whose layout
// sizes and paints the boxes; a paragraph of text alone needs no document (a fifth of the
// memory) and is a bare layout with the same formats. Either is made when needed and kept
// while `ShapedLayouts` keeps it.
struct ParagraphBox::Text final : ShapedHolder {
    explicit Text(const ParagraphBox& o) : owner(o) {}
    const ParagraphBox& owner;
    mutable std::unique_ptr<QTextDocument> doc;
    mutable std::unique_ptr<QTextLayout> bare;
    // What the layout is made of: a text whose runs share one ink (`sharedInk`) draws in
    // `ink`, its formats without it (one plain run of text alone has none and takes that
    // run's font: a format list costs each layout a collection of its own); otherwise `ink`
    // is invalid and `formats` hold the runs' colours. A long text keeps its runs alone
    // (`styleRuns`) and makes the formats and fonts of a piece as it lays it out.
    std::optional<ThemeColor> sharedInk;
    QColor ink;
    QList<QTextLayout::FormatRange> formats;
    // The colours `formats` (or `ink`) are resolved in; none when no colour of the text
    // depends on the theme.
    std::shared_ptr<const ColorScheme> inkColors;
    std::shared_ptr<const ColorScheme> resolvedIn; // the same, whatever its colours
    QString text; // as laid out: line breaks as line separators
    // Whether `text` holds a right-to-left character, once asked: without one every character
    // runs left to right, and an embedded box's left edge is its leading edge.
    mutable std::optional<bool> rightToLeft;
    QList<FontRun> fonts;
    // Shared with the layouts that size the boxes: read through a const reference or `at()`
    // (an index into the list detaches it, and iterators taken before point at the old copy).
    QList<int> placeholderOffsets;
    double scale = 1;
    std::shared_ptr<const LayoutContext> context;
    double laidWidth = -1;
    // The width the lines were broken at: they are the lines of any width from their widest
    // up to it (each line that wraps there ends because its next word did not fit).
    double brokenAt = -1;
    QSizeF laidSize;
    bool laidWordsOnly = false; // the small fields side by side: no padding between them
    // Of the lines laid out last: whether one ends where no line break stands, and a width
    // the text would at least take unbroken (the widest run of lines between two breaks,
    // their widths added: they are the text's glyphs, less the spaces at their ends).
    bool laidWrapped = false;
    int laidLines = 0;
    int laidJoined = 0; // of those, lines that go on the line before them
    double laidUnbrokenAtLeast = 0;
    double firstBaseline = 0;   // of the laid-out lines, when there are any
    double naturalWidth = -1;   // the width of the unwrapped lines, once measured
    // A long text laid out on demand: its lines in progress (none once all are laid out),
    // laid out in pieces (`parts`).
    std::unique_ptr<LineBreaker> breaker;
    bool resume = false;   // the lines in progress went with the layout: they start again
    bool inPieces = false;
    struct Parts {
        double shownBottom = 1000; // the bottom of the part shown, which the lines reach first
        // A layout for each piece: Qt analyses, itemizes and shapes a layout's whole text at
        // once. They are kept whole.
        std::vector<LinePiece> pieces;
        LineBreaker::Continued pieceFrom; // where the last piece goes on from
        // The pieces of an earlier layout, freed in the slices (freeing a long text's glyphs
        // at once takes long).
        std::vector<LinePiece> retired;
        void retire()
        {
            std::move(pieces.begin(), pieces.end(), std::back_inserter(retired));
            pieces.clear();
        }
    };
    std::unique_ptr<Parts> parts; // none for any other text
    // Of a text in pieces whose lines never wrap: where its line breaks stand (for its height
    // until all are laid out).
    std::vector<int> breaks;
    // A long text: the runs in their styles, resolved in the colours painted (none for any
    // other text, whose `formats` and `fonts` are whole).
    std::unique_ptr<StyleRuns> styleRuns;
    InlineSpanPtr builtText;    // the text the layout shows (kept, so compared safely)

    QList<Placeholder> placeholders;
    // The document's objects of the embedded boxes as Qt sized them, by index (of its layout's
    // items, while the document stays; none for a box not sized yet).
    mutable QList<QTextInlineObject> objects;
    // The embedded boxes laid out with layout pending of their own (their indices), which the
    // paragraph tells what shows and lays out further in its slices.
    std::vector<int> pendingBoxes;

    ~Text() override { dropBare(); }
    // Notes embedded box `index`, just laid out, when it has layout pending.
    void notePending(int index)
    {
        if (placeholders.at(index).box->hasPendingLayout()
            && std::find(pendingBoxes.cbegin(), pendingBoxes.cend(), index) == pendingBoxes.cend())
            pendingBoxes.push_back(index);
    }
    // Whether embedded box `index` is laid out at the paragraph's width and has layout pending.
    bool pending(int index) const
    {
        const Placeholder& p = placeholders.at(index);
        return p.sizedAt >= 0 && p.box->hasPendingLayout();
    }
    bool hasBoxes() const { return !placeholders.isEmpty(); }
    // Where a piece from `start` should end: a text with embedded boxes makes a document per
    // piece, which its format ranges and boxes make dearer to shape again in new colours; Qt
    // shapes a layout's runs of formats each apart, so a piece holds a bounded number of them.
    int pieceEndAfter(int start) const
    {
        const int end = start + (hasBoxes() ? kPieceCharacters / 4 : kPieceCharacters);
        return styleRuns ? std::min(end, styleRuns->startAfter(start, kPieceRuns)) : end;
    }
    static constexpr int kPieceRuns = 8192;
    bool isMade() const { return doc || bare; }
    // The format ranges and font runs covering [start, end), counted from `start`.
    QList<QTextLayout::FormatRange> formatsWithin(int start, int end) const;
    QList<FontRun> fontsWithin(int start, int end) const;
    QList<FontRun> allFonts() const { return styleRuns ? fontsWithin(0, int(text.size())) : fonts; }
    // A bare layout of `piece` in `pieceFormats` (`pieceFonts` the piece's own).
    static std::unique_ptr<QTextLayout> bareLayout(const QString& piece, const QList<QTextLayout::FormatRange>& pieceFormats,
                                                   const QList<FontRun>& pieceFonts);
    // The laid-out lines with their glyphs (`shaped`), of its layout or its pieces.
    LaidLines lines() { return inPieces ? LaidLines(parts->pieces) : LaidLines(shaped()); }
    // Begins the next piece at `from` (its text `slack` characters past where it should end).
    void addPiece(double maxWidth, const LineBreaker::Continued& from, int slack);
    // A layout of the text [start, end) in its formats, for a piece (with the embedded boxes
    // in it, sized before).
    PieceLayout pieceLayout(int start, int end) const;
    // Gives the object of embedded box `index` the box's size.
    void resizeObject(QTextInlineObject item, int index) const
    {
        if (index >= placeholders.size())
            return;
        const Placeholder& p = placeholders[index];
        item.setWidth(p.width);
        item.setAscent(p.ascent);
        item.setDescent(p.descent);
    }
    // Lays out the embedded boxes standing in [start, end) that are not laid out at the
    // paragraph's width yet: a text in pieces lays out the boxes of the pieces it lays out.
    void sizePlaceholders(int start, int end);
    // Makes the stale pieces holding lines [first, end) again in the formats of now, with
    // the same lines (the piece in progress goes on from there).
    void freshenPieces(int first, int end);
    // The layout to lay lines out in: the document's block, or a bare layout of the text.
    QTextLayout& layout() const
    {
        const int length = int(text.size());
        if (hasBoxes()) {
            if (!doc) {
                objects.clear();
                doc = placeholderDocument(text, placeholderOffsets, styleRuns ? formatsWithin(0, length) : formats,
                                          [this](QTextInlineObject item, int k) {
                                              if (k >= objects.size())
                                                  objects.resize(k + 1);
                                              objects[k] = item;
                                              resizeObject(item, k);
                                          });
            }
            return *doc->firstBlock().layout();
        }
        if (!bare) {
            bare = styleRuns ? bareLayout(text, formatsWithin(0, length), {}) : bareLayout(text, formats, fonts);
            bare->setCacheEnabled(false);
        }
        return *bare;
    }
    // The laid-out lines with their glyphs shaped, for drawing and for positions inside a
    // line; a layout is made and laid out again as it was when it was dropped.
    const QTextLayout& shaped()
    {
        const bool made = !isMade();
        QTextLayout& tl = layout();
        tl.setCacheEnabled(true);
        ShapedLayouts::local().touch(*this);
        if (made && laidWidth >= 0 && !resume)
            breakLines(*this, tl, laidWidth, laidWordsOnly);
        return tl;
    }
    // Keeps the layout with its glyphs from the lines laid out next on (as `shaped` does); a
    // layout made for it has no lines yet, which they lay out.
    void keepShaped()
    {
        if (!isMade())
            laidWidth = -1;
        layout().setCacheEnabled(true);
        ShapedLayouts::local().touch(*this);
    }
    void dropShaped() override
    {
        if (breaker) { // its lines go with the layout
            breaker.reset();
            resume = true;
            laidLines = 0;
        }
        bare.reset();
        doc.reset();
        objects.clear();
        if (parts)
            parts->pieces.clear();
        inPieces = false;
    }
    std::size_t shapedBytes() const override
    {
        // About what Qt keeps per shaped character, per layout and per document.
        return (doc ? 8192 : 1024) + 48 * std::size_t(text.size());
    }
    void dropBare()
    {
        ShapedLayouts::local().forget(*this);
        dropShaped();
    }
    static void breakLines(Text& t, QTextLayout& tl, double maxWidth, bool wordsOnly);
    // After the embedded boxes `resized` took a new height alone, at the width the lines were
    // laid out at (`maxWidth`): the lines are laid out again in the glyphs shaped before (the
    // same breaks, the new heights). False when they are not laid out whole at that width, or
    // the layout cannot lay out lines again without shaping its text again.
    bool placeLinesAgain(const std::vector<int>& resized, double maxWidth);
    // The runs' colours resolved in `colors` (a short text's from its spans again, the same
    // runs): a text of one ink is drawn in its new ink as it is; a layout of several colours
    // is made again (as after `dropShaped`) where it is drawn, a text in pieces each piece as
    // it is drawn.
    void recolour(const ColorScheme& colors);
    // Takes what `breaker`'s lines show as the last layout's.
    void take(const LineBreaker& breaker);
    // The formats of the runs resolved in `colors` again, for the same lines; the layout
    // (or the pieces painted) is made again as after `recolour`.
    void reformat(const ColorScheme& colors);
    // Takes the ink of `runs` resolved in `colors` (formats: the runs' whole, when not kept).
    void takeInk(const StyleRuns& runs, const ColorScheme& colors);
    void takeFormats(QList<QTextLayout::FormatRange> made);
};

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

void ParagraphBox::leaveSelection(Box& box)
{
    std::vector<Box*> open{&box};
    while (!open.empty()) {
        Box* b = open.back();
        open.pop_back();
        if (auto* selectable = dynamic_cast<Selectable*>(b))
            selectable->setRegistrar(nullptr);
        if (auto* paragraph = dynamic_cast<ParagraphBox*>(b)) { // its boxes without placing them
            paragraph->_stretches.clear();
            if (paragraph->_t)
                for (const Placeholder& p : std::as_const(paragraph->_t->placeholders))
                    open.push_back(p.box.get());
            continue;
        }
        b->visitChildren([&open](Box& child, QPointF) { open.push_back(&child); });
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
    // Never destroyed, as the fonts may outlive the application object. A few fonts are in
    // use at a time.
    static thread_local auto* recent = new QList<QList<FontRun>>;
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

// The style the paragraph's spans are merged onto.
TextStyle rootStyle(const LayoutContext& context)
{
    TextStyle root = context.defaultTextStyle;
    if (context.boldText)
        root.fontWeight = 700;
    return root;
}

// Whether `line` meets `band` across: of a row laid out in pieces across, only the pieces
// shown paint (a line of its own always does).
bool meetsAcross(const PlacedLine& line, const std::optional<QRectF>& band)
{
    if (!band || !line.across)
        return true;
    const double reach = line.line.height(); // glyphs standing out of their advances
    return line.left() - reach <= band->right() && line.right() + reach >= band->left();
}

// Appends `r`, joined to the last rectangle where it goes on that one on its row.
void appendJoined(QList<QRectF>& rects, const QRectF& r)
{
    if (!rects.isEmpty()) {
        QRectF& last = rects.back();
        if (last.top() == r.top() && last.bottom() == r.bottom() && std::abs(last.right() - r.left()) < 0.01) {
            last.setRight(r.right());
            return;
        }
    }
    rects << r;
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

bool ParagraphBox::readsViewWidth() const
{
    return !_t || _t->builtText != _text || !_t->placeholders.isEmpty() || laysOutInPieces(*_t);
}

bool ParagraphBox::laysOutInPieces(const Text& t) const { return _onDemand && t.text.size() > kPieceCharacters; }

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
    int slack = pieceSlack(t.laidWidth);
    for (;;) {
        const bool ended = t.breaker->layOut(bottom, deadline);
        if (ended && t.breaker->truncated()) { // a line ran past the piece's text: longer
            t.breaker.reset();
            t.parts->pieces.pop_back();
            slack *= 2;
            t.addPiece(t.laidWidth, t.parts->pieceFrom, slack);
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

void ParagraphBox::updateStretches(SelectionRegistrar* registrar)
{
    // Outside a selection area no event reaches a stretch and the host places none; an area
    // that joins selectables when reached has them made when its walk first gets here.
    if (!registrar || (registrar->joinsWhenReached() && _stretches.empty())) {
        _stretches.clear();
        return;
    }
    // An unchanged run keeps its stretch and selection.
    const QList<std::pair<int, int>> ranges = stretchRanges();
    bool same = ranges.size() == qsizetype(_stretches.size());
    for (qsizetype k = 0; same && k < ranges.size(); ++k)
        same = _stretches[k]->start() == ranges[k].first && _stretches[k]->end() == ranges[k].second;
    if (!same) {
        _stretches.clear();
        if (registrar->joinsWhenReached())
            return;
        makeStretches(ranges);
    }
    for (const auto& stretch : _stretches) {
        stretch->setRegistrar(registrar);
        stretch->refreshGeometry();
    }
}

void ParagraphBox::makeStretches(const QList<std::pair<int, int>>& ranges)
{
    for (const auto& [start, end] : ranges)
        _stretches.push_back(std::make_unique<TextStretch>(*this, start, end));
}

QList<std::pair<int, int>> ParagraphBox::stretchRanges() const
{
    // The runs between embedded boxes, blank ones left out.
    QList<std::pair<int, int>> ranges;
    int from = 0;
    QList<int> cuts = _t->placeholderOffsets;
    cuts << int(_plain.size());
    for (int cut : cuts) {
        // Trailing white space that holds a line break ends no visible line: it stays out
        // (a heading's break before its rule).
        int end = cut;
        while (end > from && _plain.at(end - 1).isSpace())
            --end;
        if (end > from)
            ranges.append({from, QStringView(_plain).mid(end, cut - end).contains(u'\n') ? end : cut});
        from = cut + 1;
    }
    return ranges;
}

void ParagraphBox::placeSelectableParts(QPointF hostOrigin, const QList<int>& order)
{
    // Reached by the host's walk: under an area that joins selectables when reached, the
    // stretches are made now.
    SelectionRegistrar* registrar = _t && _selectable ? context().selectionRegistrar : nullptr;
    if (_stretches.empty() && registrar && registrar->joinsWhenReached()) {
        makeStretches(stretchRanges());
        for (const auto& stretch : _stretches)
            stretch->setRegistrar(registrar);
    }
    // A stretch after k embedded boxes stands at 2k, between box k - 1 (2k - 1) and box k.
    for (const auto& stretch : _stretches) {
        const QList<int>& offsets = _t->placeholderOffsets;
        const int before = int(std::lower_bound(offsets.cbegin(), offsets.cend(), stretch->start()) - offsets.cbegin());
        stretch->setHostOrigin(hostOrigin);
        stretch->setHostOrder(order + QList<int>{2 * before});
        stretch->join();
    }
}

std::optional<QString> ParagraphBox::selectedText(const SelectionRegistrar& registrar) const
{
    std::optional<QString> text;
    if (!_t)
        return text;
    int taken = -1; // where the last part taken ends
    auto take = [&](int start, int end, const std::optional<QString>& part) {
        if (!part)
            return;
        appendSelectedPart(text, taken < 0 ? QStringView() : QStringView(_plain).sliced(taken, start - taken), part);
        taken = end;
    };
    const QList<int>& offsets = _t->placeholderOffsets;
    std::size_t s = 0;
    for (qsizetype k = 0; k <= offsets.size(); ++k) {
        const bool last = k == offsets.size();
        for (; s < _stretches.size() && (last || _stretches[s]->start() < offsets[k]); ++s) {
            const TextStretch& stretch = *_stretches[s];
            take(stretch.start(), stretch.end(),
                 stretch.registrar() == &registrar ? stretch.getSelectedContent() : std::nullopt);
        }
        if (!last && k < _t->placeholders.size())
            take(offsets[k], offsets[k] + 1, _t->placeholders[k].box->selectedText(registrar));
    }
    return text;
}

QRectF ParagraphBox::caretRect(int offset) const
{
    if (!_t || _t->laidLines == 0)
        return {};
    const LaidLines lines = _t->lines();
    if (lines.count() == 0)
        return {};
    int k = lines.holding(offset, int(_t->text.size()));
    if (k < 0)
        k = offset <= 0 ? 0 : lines.count() - 1;
    const PlacedLine line = lines.at(k);
    return QRectF(line.cursorToX(offset), line.line.y(), 0, line.line.height());
}

void ParagraphBox::paintSelection(QPainter& painter, QPointF offset) const
{
    // The rectangles of the selected text on the lines painted alone: a paragraph selected
    // whole costs what shows of it (of a row laid out in pieces across, the pieces shown).
    const std::optional<QRectF> clip = paintClip(painter);
    const std::optional<QRectF> band = clip ? std::optional(clip->translated(-offset)) : std::nullopt;
    const auto [first, end] = linesMeeting(band);
    if (first >= end)
        return;
    const LayoutContext& colors = paintContext();
    const QColor color = colors.selectionColor.value_or(withAlpha(colors.colors.primary, 0.3));
    const LaidLines lines = _t->lines();
    // All selected: the whole text, whether or not the stretches were made yet.
    const SelectionRegistrar* registrar = _selectable ? context().selectionRegistrar : nullptr;
    const bool whole = registrar && registrar->selectsAll();
    QList<QRectF> rects;
    for (int k = first; k < end; ++k) {
        const PlacedLine line = lines.at(k);
        if (!meetsAcross(line, band))
            continue;
        const int start = line.start(), stop = line.end();
        if (whole) {
            for (const QRectF& r : boxesForRange(start, stop, BoxHeightStyle::max))
                appendJoined(rects, r);
            continue;
        }
        auto at = std::partition_point(_stretches.cbegin(), _stretches.cend(), [start](const auto& s) { return s->end() <= start; });
        for (; at != _stretches.cend() && (*at)->start() < stop; ++at) {
            const auto selected = (*at)->selectedRange();
            if (!selected)
                continue;
            const int from = std::max(selected->first, start), to = std::min(selected->second, stop);
            for (const QRectF& r : boxesForRange(from, to, BoxHeightStyle::max))
                appendJoined(rects, r);
        }
    }
    for (const QRectF& r : std::as_const(rects)) {
        const QRectF shown = r.translated(offset);
        if (!clip || shown.intersects(*clip))
            painter.fillRect(shown, color);
    }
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

int ParagraphBox::lineCount() const { return _t ? _t->laidLines - _t->laidJoined : 0; }

int ParagraphBox::offsetAt(QPointF p) const
{
    if (!_t)
        return 0;
    const LaidLines lines = _t->lines();
    if (lines.count() == 0)
        return 0;
    // The first line reaching below the point (the last when none does), found by halving.
    int low = 0, high = lines.count() - 1;
    while (low < high) {
        const int mid = (low + high) / 2;
        const QTextLine line = lines.at(mid).line;
        if (p.y() < line.y() + line.height())
            high = mid;
        else
            low = mid + 1;
    }
    // A row laid out in pieces across: the piece under the point.
    while (low + 1 < lines.count() && lines.at(low + 1).joined && lines.at(low + 1).left() <= p.x())
        ++low;
    return lines.at(low).xToCursor(p.x());
}

std::pair<int, int> ParagraphBox::lineBoundary(int offset) const
{
    if (!_t)
        return {0, 0};
    if (_t->laidLines == 0)
        return {0, 0};
    const LaidLines lines = _t->lines();
    const int k = lines.holding(offset, int(_t->text.size()));
    if (k < 0)
        return {0, 0};
    const auto [first, last] = lines.row(k);
    return {lines.at(first).start(), lines.at(last).end()};
}

QList<QRectF> ParagraphBox::boxesForRange(int start, int end, BoxHeightStyle height) const
{
    QList<QRectF> out;
    if (!_t || start >= end)
        return out;
    const LaidLines lines = _t->lines();
    const QList<int>& offsets = _t->placeholderOffsets;
    for (int k = lines.endingAfter(start); k < lines.count(); ++k) {
        const PlacedLine placed = lines.at(k);
        const QTextLine& line = placed.line;
        if (placed.start() >= end)
            break;
        const int s = std::max(start, placed.start());
        const int e = std::min(end, placed.end());
        if (s >= e)
            continue;
        double ascent = 0, descent = 0;
        for (const FontRun& run : _t->fontsWithin(s, e)) {
            const QFontMetricsF fm(run.font);
            ascent = std::max(ascent, double(fm.ascent()));
            descent = std::max(descent, double(fm.descent()));
        }
        QList<Extent> objects;
        for (auto at = std::lower_bound(offsets.cbegin(), offsets.cend(), s); at != offsets.cend() && *at < e; ++at) {
            const Placeholder& p = _t->placeholders[at - offsets.cbegin()];
            ascent = std::max(ascent, p.ascent);
            descent = std::max(descent, p.descent);
            const double left = placeholderLeft(line, *at - placed.base, false);
            objects.append({left, left + p.width});
        }
        const double base = line.y() + line.ascent();
        const double top = height == BoxHeightStyle::max ? line.y() : base - ascent;
        const double bottom = height == BoxHeightStyle::max ? line.y() + line.height() : base + descent;
        const int b = placed.base; // the line's offsets count in its layout's text
        const double x = placed.position.x();
        for (const auto& [left, right] : horizontalSpans(line, s - b, e - b, QStringView(_plain).sliced(b), std::move(objects)))
            appendJoined(out, QRectF(QPointF(x + left, top), QPointF(x + right, bottom)));
    }
    return out;
}

QList<QRectF> ParagraphBox::placeholderRects() const
{
    QList<QRectF> out;
    if (!_t || _t->placeholderOffsets.isEmpty())
        return out;
    const LaidLines lines = _t->lines();
    const int count = lines.count();
    int lineIndex = 0; // the offsets come in text order, so do their lines
    for (int k = 0; k < _t->placeholderOffsets.size(); ++k) {
        const int offset = _t->placeholderOffsets.at(k);
        while (lineIndex < count && lines.at(lineIndex).end() <= offset)
            ++lineIndex;
        if (lineIndex == count) {
            out << QRectF();
            continue;
        }
        out << placeholderRect(lines.at(lineIndex), k);
    }
    return out;
}

double ParagraphBox::placeholderLeft(const QTextLine& line, int offset, bool leftToRight)
{
    const double leading = line.cursorToX(offset, QTextLine::Leading);
    return leftToRight ? leading : std::min(leading, line.cursorToX(offset, QTextLine::Trailing));
}

QRectF ParagraphBox::placeholderRect(const PlacedLine& placed, int index) const
{
    const Placeholder& p = _t->placeholders[index];
    const QTextLine& line = placed.line;
    const double baseline = line.y() + line.ascent();
    if (!_t->rightToLeft)
        _t->rightToLeft = holdsRightToLeft(_t->text);
    const double left = placed.position.x() + placeholderLeft(line, _t->placeholderOffsets.at(index) - placed.base, !*_t->rightToLeft);
    return QRectF(left, baseline - p.ascent, p.width, p.ascent + p.descent);
}

void ParagraphBox::visitChildren(const ChildVisitor& visit) const
{
    if (!_t)
        return;
    const QList<QRectF> rects = placeholderRects();
    const bool partly = hasPendingLayout(); // the boxes past the lines laid out have no place yet
    for (int k = 0; k < rects.size() && k < _t->placeholders.size() && !(partly && rects[k].isNull()); ++k)
        visit(*_t->placeholders[k].box, rects[k].topLeft());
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

int ParagraphBox::placeholderAt(QPointF p) const
{
    if (!_t || _t->placeholderOffsets.isEmpty())
        return -1;
    const auto [first, end] = linesMeeting(QRectF(p, QSizeF(0, 0)));
    const LaidLines lines = _t->lines();
    const QList<int>& offsets = _t->placeholderOffsets;
    for (int k = first; k < end; ++k) {
        const PlacedLine line = lines.at(k);
        for (auto at = std::lower_bound(offsets.cbegin(), offsets.cend(), line.start());
             at != offsets.cend() && *at < line.end(); ++at) {
            if (placeholderRect(line, int(at - offsets.cbegin())).contains(p))
                return int(at - offsets.cbegin());
        }
    }
    return -1;
}

QPointF ParagraphBox::placeholderOrigin(int index) const
{
    const LaidLines lines = _t->lines();
    const int k = lines.endingAfter(_t->placeholderOffsets.at(index));
    if (k >= lines.count())
        return {};
    return placeholderRect(lines.at(k), index).topLeft();
}

void ParagraphBox::hover(QPointF p)
{
    const int k = placeholderAt(p);
    if (k != _hoveredChild && _hoveredChild >= 0 && _hoveredChild < _t->placeholders.size())
        _t->placeholders[_hoveredChild].box->hoverExit();
    _hoveredChild = k;
    if (k >= 0)
        _t->placeholders[k].box->hover((p - placeholderOrigin(k)) / effectiveScale());
}

void ParagraphBox::hoverExit()
{
    if (_t && _hoveredChild >= 0 && _hoveredChild < _t->placeholders.size())
        _t->placeholders[_hoveredChild].box->hoverExit();
    _hoveredChild = -1;
}

bool ParagraphBox::press(QPointF p)
{
    const int k = placeholderAt(p);
    if (k < 0)
        return false;
    return _t->placeholders[k].box->press((p - placeholderOrigin(k)) / effectiveScale());
}

std::optional<Qt::CursorShape> ParagraphBox::cursor(QPointF p) const
{
    const int k = placeholderAt(p);
    if (k < 0)
        return std::nullopt;
    return _t->placeholders[k].box->cursor((p - placeholderOrigin(k)) / effectiveScale());
}

QString ParagraphBox::toolTip(QPointF p) const
{
    const int k = placeholderAt(p);
    if (k < 0)
        return {};
    return _t->placeholders[k].box->toolTip((p - placeholderOrigin(k)) / effectiveScale());
}

bool ParagraphBox::wheel(QPointF p, QPointF delta)
{
    const int k = placeholderAt(p);
    return k >= 0 && _t->placeholders[k].box->wheel((p - placeholderOrigin(k)) / effectiveScale(), delta);
}

} // namespace boxes
