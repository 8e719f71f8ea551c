#pragma once
// What the files of `ParagraphBox` share: `ParagraphBox::Text` (what a paragraph lays out:
// its document or bare layout, its runs, embedded boxes and lines, the pieces of a long text),
// the layouts kept with their shaped glyphs, the document of a paragraph with embedded boxes
// and the geometry of laid-out lines. Included by those files only.
#include "boxes/paragraph_box.h"

#include "boxes/laid_lines.h"
#include "boxes/line_breaker.h"
#include "boxes/line_spans.h"
#include "boxes/paint_clip.h"
#include "boxes/style_runs.h"
#include "boxes/text_stretch.h"
#include "boxes/thread_kept.h"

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

namespace paragraph_detail {

// The context the embedded boxes are laid out in: unscaled, as the paragraph magnifies them,
// and `context` itself when it is, so that a box takes its parent's context by identity
// instead of comparing the two. An unscaled one is shared and held by `keep`.
const LayoutContext& innerContext(const LayoutContext& context, std::shared_ptr<const LayoutContext>& keep);

// Every paragraph's: left to right and left aligned, wrapped at word boundaries or anywhere.
QTextOption paragraphOption();

// A one-block document of `text` in `formats`, its embedded boxes at `offsets` sized by
// `resize` from their index. The text goes in at once, in the format of its first range,
// and the ranges of other formats over it, in one edit: the block is laid out once, not
// once per range, and a paragraph of text and formulas in one style sets no range.
std::unique_ptr<QTextDocument> placeholderDocument(const QString& text, QList<int> offsets,
                                                   const QList<QTextLayout::FormatRange>& formats,
                                                   std::function<void(QTextInlineObject, int)> resize);

// The style the paragraph's spans are merged onto.
TextStyle rootStyle(const LayoutContext& context);

// Whether `line` meets `band` across: of a row laid out in pieces across, only the pieces
// shown paint (a line of its own always does).
bool meetsAcross(const PlacedLine& line, const std::optional<QRectF>& band);

// Appends `r`, joined to the last rectangle where it goes on that one on its row.
void appendJoined(QList<QRectF>& rects, const QRectF& r);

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
    static ShapedLayouts& local() { return threadKept<ShapedLayouts>(); }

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

} // namespace paragraph_detail

// The lines of a paragraph with embedded boxes are a one-block document's, whose layout
// sizes and paints the boxes; a paragraph of text alone needs no document (a fifth of the
// memory) and is a bare layout with the same formats. Either is made when needed and kept
// while `ShapedLayouts` keeps it.
struct ParagraphBox::Text final : paragraph_detail::ShapedHolder {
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
        int slack = 0;                    // how far past where it should end its text reaches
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
    // It holds at most `kPieceBoxes` of them: each is laid out with its piece.
    int pieceEndAfter(int start) const
    {
        int end = start + (hasBoxes() ? kPieceCharacters / 4 : kPieceCharacters);
        const auto first = std::lower_bound(placeholderOffsets.cbegin(), placeholderOffsets.cend(), start);
        if (placeholderOffsets.cend() - first > kPieceBoxes)
            end = std::min(end, *(first + kPieceBoxes));
        return styleRuns ? std::min(end, styleRuns->startAfter(start, kPieceRuns)) : end;
    }
    static constexpr int kPieceBoxes = kPieceCharacters / 4 / kBoxCharacters;
    // What laying the text out costs, in characters: an embedded box as `kBoxCharacters`.
    qsizetype layoutCost() const { return text.size() + placeholders.size() * qsizetype(kBoxCharacters); }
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
                doc = paragraph_detail::placeholderDocument(text, placeholderOffsets, styleRuns ? formatsWithin(0, length) : formats,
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
        paragraph_detail::ShapedLayouts::local().touch(*this);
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
        paragraph_detail::ShapedLayouts::local().touch(*this);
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
        paragraph_detail::ShapedLayouts::local().forget(*this);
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

} // namespace boxes
