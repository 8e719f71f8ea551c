#pragma once
// `ParagraphBox`: a span tree laid out as one paragraph with embedded boxes.
//
// The text goes into a one-block `QTextDocument` whose own document layout sizes every
// U+FFFC placeholder from its box and paints the box where Qt put the character, so the
// embedded boxes stand in the visual order of their line by construction. Offsets count
// UTF-16 units of the plain text, a placeholder counting one. Line breaks in the text are
// forced breaks of the same paragraph. Embedded boxes are laid out without text scaling
// and magnified by the paragraph's scale as a whole.
//
// The text's colours are theme colours, resolved in the colours the paragraph paints in
// (`Box::paintContext`): in new colours a paragraph whose runs share one ink draws as it
// is, in its new ink; one of several inks makes its shaped layout again where it is drawn,
// with the same lines and size (a new theme lays nothing out again), a long text in pieces
// only the pieces drawn.
#include "boxes/box.h"
#include "boxes/spans.h"
#include "boxes/style_runs.h"

#include <QFont>
#include <QList>
#include <QTextLayout>
#include <QRectF>
#include <memory>
#include <vector>

class QTextDocument;

namespace boxes {

class TextStretch;
struct PlacedLine;

// How the boxes of a text range are measured vertically: the text's own ascent and
// descent, or the whole height of its line.
enum class BoxHeightStyle { tight, max };

class ParagraphBox : public Box {
public:
    // `textScale` none: the ambient text scale of the layout context.
    explicit ParagraphBox(InlineSpanPtr text, std::optional<double> textScale = std::nullopt);
    ~ParagraphBox() override;

    const InlineSpanPtr& text() const { return _text; }
    void setText(InlineSpanPtr text); // by identity
    std::optional<double> textScale() const { return _textScale; }
    // Shows a range with a style merged over its runs' (a hovered link; none: as the spans
    // are), without the spans made again: colours alone repaint it with the same lines (a
    // text in pieces shapes again the pieces painted); a style of other fields lays it out again.
    void setRangeStyle(std::optional<RangeStyle> over);
    const std::optional<RangeStyle>& rangeStyle() const { return _over; }
    // Walks the spans of a long text now and keeps what the walk makes: its runs do not
    // depend on the context, so a layout then only merges the context's style onto their few
    // styles. A short text keeps nothing. The embedded boxes walk too.
    void walkAhead() override;

    // The offset nearest a point; after layout.
    int offsetAt(QPointF position) const;
    // The rectangles covering [start, end), one per same-line stretch, in line order.
    QList<QRectF> boxesForRange(int start, int end, BoxHeightStyle height) const;
    // Start and end offset of the line holding `offset`.
    std::pair<int, int> lineBoundary(int offset) const;
    int lineCount() const;
    // The lines [first, end) that meet the band of `band`'s top to bottom (all without one);
    // after layout.
    std::pair<int, int> linesMeeting(const std::optional<QRectF>& band) const;
    // The text offsets [start, end) of each line that meets `rect` (every line without one) that
    // may stand within it: of a line far wider than it, of text left to right, what stands
    // about as far as it reaches (a margin of 64 on each side); of any other, the whole line.
    QList<std::pair<int, int>> textWithin(const std::optional<QRectF>& rect) const;
    // The rectangle of each embedded box, in text order.
    QList<QRectF> placeholderRects() const;
    // The scale the text is laid out at.
    double effectiveScale() const;
    // The plain text the offsets count in (U+FFFC for each embedded box), after layout.
    const QString& plain() const { return _plain; }
    // The caret before `offset`: its x and its line's top and height; after layout.
    QRectF caretRect(int offset) const;
    // The selectable stretches of text between embedded boxes (blank ones left out), in
    // text order; they join the context's selection registrar at layout (none without one),
    // or, for a registrar that joins selectables when reached, are made when it reaches them.
    const std::vector<std::unique_ptr<TextStretch>>& stretches() const { return _stretches; }
    // Off for text that is not for copying (an icon glyph, a chip's label): no stretches.
    bool selectable() const { return _selectable; }
    void setSelectable(bool selectable) { set(_selectable, selectable, Dirty::layout); }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    // The embedded boxes at their placeholders' origins. A paragraph scaled by a text scale
    // other than 1 magnifies them as well, which the offset does not say.
    void visitChildren(const ChildVisitor& visit) const override;
    void placeSelectableParts(QPointF hostOrigin, const QList<int>& order) override;
    int childSelectionOrder(int index) const override { return 2 * index + 1; }
    // The selected stretches and embedded boxes in text order, each two joined by the text
    // between them (a space, a line break that ends a stretch; mostly nothing).
    std::optional<QString> selectedText(const SelectionRegistrar& registrar) const override;
    bool joinsOwnSelectedText() const override { return true; }
    void hover(QPointF position) override;
    void hoverExit() override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;
    QString toolTip(QPointF position) const override;
    bool wheel(QPointF position, QPointF delta) override;
    // On demand, a text costing more than `kPieceCharacters` to lay out (an embedded box as
    // `kBoxCharacters`) lays out its lines down to the part shown (within
    // `kShownMilliseconds`) and the rest in slices, in pieces of lines, each a
    // layout of its own whose embedded boxes are laid out with it; until then its height is
    // estimated from the lines laid out, and only those (and their boxes) paint and answer
    // positions. The embedded boxes of a text laid out at once lay out on demand as well (a
    // long block in a list item or a quote): each is told the part of it shown and lays out
    // the rest in the slices, and the lines are laid out again as its height changes. Those of
    // a text in pieces are laid out whole with their piece.
    void layOutOnDemand() override;
    // The text does not read it: only embedded boxes may, and text laid out in pieces as shown.
    bool readsViewWidth() const override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override;
    // What the embedded boxes moved the part of them shown by, magnified as they are.
    double takeShownShift() override;
    // A text laid out in pieces of lines: how many it has, and how many of them are shaped in
    // the colours it was painted in last (a piece is shaped again as it is painted in new ones).
    std::pair<int, int> shapedPieces() const;
    // Counting hook: the pieces begun since creation (a piece laid out again longer counts again).
    int pieceLayoutCount() const { return _pieceLayouts; }

    static constexpr int kPieceCharacters = 1 << 17;
    // What laying out an embedded box (a formula) costs, in characters of text: a text of many
    // boxes lays out in pieces too, each of a bounded number of them.
    static constexpr int kBoxCharacters = 32;
    // A text in pieces whose lines never wrap (laid out at an unbounded width, as code is)
    // cuts a line longer than this in pieces along its length, each a layout of its own
    // beside the one before, cut before a space or else between two graphemes that do not
    // join: shaping, painting and hit tests cost the pieces they reach. A piece holding text
    // that runs right to left holds the rest of its line, which Qt orders as a whole.
    static constexpr int kAcrossCharacters = 1 << 15;
    static constexpr int kShownMilliseconds = 20;
    static constexpr double kLinesAhead = 200; // laid out below the part shown

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;
    // Painted under the text, after layout (the code backgrounds of a subclass).
    virtual void paintBeneathText(QPainter& painter, QPointF offset) const;

private:
    // `box` and the boxes it holds leave their selection registrar now (a long text's
    // embedded boxes, freed after it in slices, are no longer selected meanwhile).
    static void leaveSelection(Box& box);
    // Draws embedded box `index` in `rect`, the box's place on its line.
    void paintPlaceholder(QPainter& painter, const QRectF& rect, int index) const;
    // The left edge of the embedded box at `offset` on `line`, whichever way the line runs there
    // (its leading edge when all of the text runs left to right).
    static double placeholderLeft(const QTextLine& line, int offset, bool leftToRight);
    // The rectangle of embedded box `index`, which stands on `line`.
    QRectF placeholderRect(const PlacedLine& line, int index) const;

    struct Text;
    struct Placeholder {
        BoxPtr box;
        PlaceholderAlignment alignment;
        QFont font; // of the placeholder character
        double width = 0, ascent = 0, descent = 0; // scaled
        double sizedAt = -1; // the paragraph's width the box was laid out at (below 0: none yet)
    };
    // The document of the real layout, or of measuring (`dry`), rebuilt for `context`.
    Text& build(const LayoutContext& context, bool dry) const;
    // Its text, runs and unsized placeholders.
    Q_NEVER_INLINE Text& buildText(const LayoutContext& context, bool dry) const;
    // The measuring document for `context`, built again only when something it shows changed.
    Text& measured(const LayoutContext& context) const;
    // `inner`: the context without text scaling that embedded boxes are laid out in. A text
    // laid out in pieces lays its boxes out as their pieces are laid out.
    void sizePlaceholder(const Text& t, Placeholder& p, const LayoutContext& inner, bool dry) const;
    // Keeps the built document for a layout at another width; false when it must be built again.
    bool relayoutInPlace(const LayoutContext& context);
    static QSizeF layoutLines(Text& t, double maxWidth, bool wordsOnly = false);
    // Whether the lines laid out last (all of them) are the lines at `maxWidth` as well.
    static bool keepsLines(const Text& t, double maxWidth);
    // Whether `t` is laid out a part at a time (a long text on demand): its lines begun at
    // `maxWidth` (`startPieces`: in pieces, each a layout of its own with the embedded boxes
    // in it), then laid out until their bottom reaches `bottom` or `deadline` expired
    // (`layOutPieces`: true when lines were added or all are now).
    bool laysOutInPieces(const Text& t) const;
    static void startPieces(Text& t, double maxWidth);
    static bool layOutPieces(Text& t, double bottom, const QDeadlineTimer& deadline);
    // How far past where a piece should end its text reaches.
    static int pieceSlack(double maxWidth);
    // The lines at `maxWidth` down to the part shown, the size they give.
    static QSizeF layoutShown(Text& t, double maxWidth);
    // Lays out toward `bottom` within the share of a frame (`kShownMilliseconds`) that all texts
    // shown share; in the share's time after one ran out, only a first line of a text with none
    // yet; as `layOutPieces`.
    static bool layOutShownShare(Text& t, double bottom);
    int placeholderAt(QPointF position) const;
    // The top left of embedded box `index` (a valid one), as `placeholderRects` has it.
    QPointF placeholderOrigin(int index) const;
    void updateStretches(SelectionRegistrar* registrar);
    // The runs of text between embedded boxes that take part in selection, in text order.
    QList<std::pair<int, int>> stretchRanges() const;
    void makeStretches(const QList<std::pair<int, int>>& ranges);
    // The selection on the lines that meet the painter's clip.
    void paintSelection(QPainter& painter, QPointF offset) const;
    // Takes what the embedded boxes with layout pending moved the part shown by, into `_shift`.
    void takeBoxShifts();

    // The small fields first: they fill the end of the box base.
    bool _selectable = true;
    bool _onDemand = false;
    int _hoveredChild = -1;
    InlineSpanPtr _text;
    std::shared_ptr<const WalkedSpans> _walked; // of `_text`, by `walkAhead`
    std::optional<RangeStyle> _over;
    std::optional<double> _textScale;
    mutable std::unique_ptr<Text> _t;       // laid out by `layout`
    mutable std::unique_ptr<Text> _measure; // laid out by dry layouts and intrinsic queries
    QString _plain;
    std::vector<std::unique_ptr<TextStretch>> _stretches;
    double _shift = 0; // what the embedded boxes moved the part shown by, not taken yet
    mutable int _pieceLayouts = 0;
};

} // namespace boxes
