#pragma once
// LayoutEngine: the engine object of one formula's layout. It holds the parse result, the
// options, the main math font and the text shaper, and the state that the layout's parts
// share while one layout runs (numbers, counters, flags). The layout runs top-down: the root
// row is split into lines at forced breaks, each line goes through `row` and `nodeBox`, which
// turn nodes into pieces (pieces.h), dispatch every node class to the operation that lays it
// out and join the pieces with TeX's inter-atom spacing (breaking.h).
//
// Node classes without their operation yet give the empty box and keep their atom type.
// Two guards bound the work of any tree: open `nodeBox`, `row` and transparent-group calls
// past kMaxDepth throw LimitExceeded "maxNesting", and more than the item or step budget
// throws LimitExceeded "maxLayout"; `unbroken` turns both into the error layout.
//
// An engine lays its formula out once (`unbroken`) and is used by one thread at a time.
// texprobe and the tests reach the seams at the end of the public section.
#include "orin_latex/src/diagnostics/diagnostic.h"
#include "orin_latex/src/font/math_table.h"
#include "orin_latex/src/layout/breaking.h"
#include "orin_latex/src/layout/layout_trace.h"
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex/src/layout/stretchy.h"
#include "orin_latex/src/parser/parse_result.h"

#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <optional>

namespace orin {

class MathFont;

namespace diagram_geometry {
struct Curve;
struct Rect;
}
namespace diagrams_detail {  // working values of a diagram's layout (diagrams.cpp)
struct ArrowShape;
struct DiagramGrid;
struct DiagramStroke;
}
namespace layout_testing {
struct EngineAccess;
struct SymbolAccess;
}

class LayoutEngine {
public:
    // Deepest nesting of open nodeBox, row and transparent-group calls; more throws
    // LimitExceeded "maxNesting".
    static constexpr int kMaxDepth = 1500;
    static constexpr qint64 kMaxItems = 1'000'000;
    static constexpr qint64 kMaxSteps = 50'000'000;

    LayoutEngine(ParseResult result, LayoutOptions options, std::shared_ptr<TextShaper> shaper,
                 const MathFont& font);
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;
    ~LayoutEngine();

    // The layout without width limit, computed on the first call; the error layout when a
    // limit was passed. Nothing but std::bad_alloc leaves it.
    std::shared_ptr<const MathLayout> unbroken();

    // ---- Operations for the layout's parts ----------------------------------------------
    // The box of one node (a row: its children as a row).
    Box nodeBox(const MathNode& node, const LayoutContext& c);
    // The nodes as one row: pieces, spacing, one box.
    Box row(const NodeList& nodes, const LayoutContext& c);
    // The item info of a node: its span and its id in the parse result, computed on request
    // (absent for nodes the layout made itself).
    ItemInfo info(const MathNode& node) const;
    // The node in the parse result, the id part of its item info.
    NodeRef nodeRef(const MathNode& node) const { return NodeRef{_result.get(), &node}; }

    const ParseResult& result() const { return *_result; }
    const LayoutOptions& options() const { return _options; }
    const MathFont& font() const { return *_font; }
    // Glyph boxes and stretched glyphs over the main math font.
    const Stretcher& stretcher() const { return _stretcher; }
    // The context a layout starts in.
    const LayoutContext& initialContext();

    // ---- Seams (texprobe, tests) --------------------------------------------------------
    // Records every node and row laid out from now on; the trace must outlive the layout.
    void setTrace(LayoutTrace* trace) { _trace = trace; }
    // Lower budgets of items and steps (for tests of the error layout).
    void setBudget(qint64 maxItems, qint64 maxSteps);
    // The deepest nesting of guarded calls reached so far.
    int peakDepth() const { return _peakDepth; }
    // The pieces of nodes as a paragraph being broken builds them (break pieces kept, text
    // groups as words, hyphenation points when `justify`).
    PieceList paragraphPieces(const NodeList& nodes, const LayoutContext& c, bool justify = false)
    {
        return _breakingPieces(nodes, c, justify);
    }
    // A paragraph box of the node's content (see `_paragraph`).
    Box paragraph(const MathNode& node, const LayoutContext& c, const QString& anchor, const QString& align,
                  double width)
    {
        return _paragraph(node, c, anchor, align, width);
    }
    std::vector<Box> breakLines(const std::vector<Chunk>& chunks, double width, bool justify = false)
    {
        return _breakLines(chunks, width, justify);
    }
    static std::optional<QList<int>> alignText(QStringView text, QStringView source)
    {
        return _alignText(text, source);
    }
    // The message of an exception other than LimitExceeded that turned the layout into the
    // error layout (a fault); none after a sound layout.
    const std::optional<QString>& fault() const { return _fault; }
    // Warnings of the layout: each glyph left blank because its outline cannot be read.
    const QList<Diagnostic>& warnings() const { return _warnings; }

private:
    friend struct layout_testing::EngineAccess;  // the tests of the drawing operations
    friend struct layout_testing::SymbolAccess;  // the tests of drawn symbols and substitutes
    class DepthGuard;
    class NestingGuard;
    class TraceScope;

    // Entry, lines and numbers (engine.cpp).
    MathLayout _layoutUnbroken();
    void _noteUnreadableGlyphs(const MathLayout& layout);
    // The lines of nodes with forced breaks, stacked; `lastSpace` gets the vertical space
    // in the last line.
    Box _lines(const NodeList& nodes, const LayoutContext& c0, double& lastSpace);
    MathLayout _errorLayout();
    double _vspaceIn(const NodeList& nodes, const LayoutContext& c0) const;
    Box _stackLines(const std::vector<Box>& lines, const std::vector<std::optional<Dimension>>& gaps,
                    const LayoutContext& c) const;
    Box _rowWithNumbers(const NodeList& nodes, const LayoutContext& c);
    static QSet<const ArrayNode*> _topLevelArrays(const NodeList& nodes);
    // The array stands on the line being laid out by _rowWithNumbers (outside rows, only
    // unbraced rows, enclosures and \left…\right groups); the line's arrays are found on
    // the first question.
    bool _isTopLevelArray(const ArrayNode& array);
    Box _tagBox(const TagNode& tag, const LayoutContext& c);
    Box _formed(const RowPtr& row, const LayoutContext& c, const MathNode& node);
    Box _autoNumber(const LayoutContext& c, const ArrayNode& array);
    // The text of an error shown in the error colour (the error layout and error nodes).
    Box _errorText(const QString& raw, const LayoutContext& c, const ItemInfo& info);
    void _countItems(qint64 n);
    void _step(qint64 n);

    // Row dispatch and assembly (engine_rows.cpp).
    Box _row(const NodeList& nodes, const LayoutContext& c, SourceSpan span);
    void _rowPieces(const NodeList& nodes, const LayoutContext& c, PieceList& out);
    void _eachPieces(const NodeList& nodes, const LayoutContext& c, PieceList& out);
    qsizetype _runPieces(const NodeList& nodes, qsizetype i, const LayoutContext& c, PieceList& out);
    void _pieces(const MathNode& node, const LayoutContext& c, PieceList& out);
    void _groupPieces(const MathNode& node, const LayoutContext& c, PieceList& out);
    void _rowNodePieces(const RowNode& row, const LayoutContext& c, PieceList& out);
    bool _symbolGlue(const SymbolNode& symbol, const LayoutContext& c, PieceList& out);
    bool _plainSymbolPiece(const SymbolNode& symbol, const LayoutContext& c, PieceList& out);
    void _tracedGlue(const MathNode& node, const Box& box, PieceList& out);
    // The class and flags an atom gets from its node.
    struct AtomTraits {
        AtomType type = AtomType::ord;
        bool italicKern = false;
        int nest = 0;
        FitFunction fit;
    };
    // Appends the node's atom: its box by the node's class, and the atom's type.
    void _atomFor(const MathNode& node, const LayoutContext& c, PieceList& out);
    Box _atomBox(const MathNode& node, const LayoutContext& c, AtomTraits& atom);
    void _giveFracFit(const FracNode& node, const LayoutContext& c, AtomTraits& atom);
    void _appendAtom(PieceList& out, Box&& box, const LayoutContext& c, const AtomTraits& traits,
                     const MathNode* node, int record);
    void _appendBreak(PieceList& out, int penalty);
    Box _assemble(PieceList& pieces, const LayoutContext& c, int traceRow);
    AtomType _typeOf(const MathNode& node) const;
    Box _space(const SpaceNode& node, const LayoutContext& c);
    Box _centerOnAxis(const Box& box, const LayoutContext& c) const;
    double _classScale(const QString& classes) const;
    static void _decorateFrom(PieceList& pieces, size_t start, const std::optional<QString>& addClass,
                              const std::optional<QString>& link);

    // Symbols, numbers and words (engine_symbols.cpp).
    Box _symbol(const SymbolNode& node, const LayoutContext& c);
    bool _loneSymbolRow(const NodeList& nodes, const LayoutContext& c, Box& box);
    bool _loneSymbol(const SymbolNode& sym, const LayoutContext& c, Box& box);
    Box _symbolCodePoint(const SymbolNode& node, char32_t cp, AtomType atom, const LayoutContext& c);
    int _mainGlyph(char32_t cp, const LayoutContext& c) const;
    int _plainGlyph(const SymbolNode& node, const LayoutContext& c) const;
    Box _symbolGlyphBox(const Stretcher& stretcher, const SymbolNode& node, int glyph, bool mirrorable,
                        const LayoutContext& c) const;
    void _plainGlyphBox(const SymbolNode& node, int glyph, const LayoutContext& c, Box& box) const;
    std::optional<Box> _glyphOf(const SymbolNode& node, char32_t cp, AtomType atom, const LayoutContext& c);
    Box _unsupported(const SymbolNode& node, const QString& text, const LayoutContext& c);
    Box _composite(const SymbolNode& node, const std::vector<char32_t>& points, const LayoutContext& c);
    Box _dots(const SymbolNode& node, char32_t cp, const LayoutContext& c);
    AtomType _symbolAtom(const SymbolNode& node) const;
    qsizetype _word(const NodeList& nodes, qsizetype start, qsizetype end, const LayoutContext& c, PieceList& out);
    static int _wordScript(const MathNode& node);
    Box _number(const NodeList& nodes, qsizetype start, qsizetype end, const LayoutContext& c);
    static qsizetype _numberEnd(const NodeList& nodes, qsizetype start);
    static NodePtr _typedRadical(const SymbolNode& radical, const NodePtr& next);

    // Rules, phantoms, overlaps, mirrors, graphics, references and errors (engine_special.cpp).
    Box _rule(const RuleNode& node, const LayoutContext& c);
    Box _phantom(const PhantomNode& node, const LayoutContext& c);
    Box _lap(const LapNode& node, const LayoutContext& c);
    static Box _reflect(const Box& box);
    static PathCommand _mirrorCommand(const PathCommand& command, double w);
    Box _graphics(const GraphicsNode& node, const LayoutContext& c);
    Box _ref(const RefNode& node, const LayoutContext& c);
    Box _error(const ErrorNode& node, const LayoutContext& c);
    static Box _incomplete() { return Box(); }
    static double _thick(double thickness) { return thickness < 0 ? 0 : thickness; }

    // Scripts, fractions, radicals, operators and delimiters (structures.cpp, delimiters.cpp).
    Box _scripts(const ScriptsNode& node, const LayoutContext& c, AtomTraits& atom, const Box* baseBox = nullptr);
    Box _scriptsAround(const ScriptsNode& node, const LayoutContext& c, Box n, bool baseGiven);
    double _mathKern(const SymbolNode& symbol, MathKernCorner corner, const LayoutContext& c, double height) const;
    static bool _isPrime(const MathNode& node);
    Box _frac(const FracNode& node, const LayoutContext& c);
    Box _fracPlace(const FracNode& node, const LayoutContext& fc, Box num, const Box& den);
    Box _sqrt(const SqrtNode& node, const LayoutContext& c);
    Box _sqrtPlace(const SqrtNode& node, const LayoutContext& c, const Box& body);
    // A paragraph of the node's content exactly `width` em wide. Anchor "b" puts the last
    // line's baseline on the box's, "m" centres it on the axis, anything else the first line's;
    // alignment "l", "c", "r" or "j" (justified).
    Box _paragraph(const MathNode& node, const LayoutContext& c, const QString& anchor, const QString& align,
                   double width);
    Box _op(const OpNode& node, const LayoutContext& c);
    Box _opSymbol(const OpNode& node, const SymbolNode& symbol, const LayoutContext& c);
    static bool _limitsApply(const OpNode& node, const LayoutContext& c);
    // The operator's box `opBox` with the scripts' sup above and sub below.
    Box _limits(const ScriptsNode& scripts, const OpNode& node, const LayoutContext& c, const Box& opBox);
    // The limits of `scripts` stacked on the operator of a side-set scripts node `side`,
    // whose own scripts stay at the operator glyph's corners.
    Box _sideSetLimits(const ScriptsNode& scripts, const ScriptsNode& side, const OpNode& op, const LayoutContext& c);
    Box _stackLimits(const Box& base, const std::optional<Box>& over, const std::optional<Box>& under,
                     const LayoutContext& c, double italic = 0) const;
    Box _delimiter(const QString& text, const LayoutContext& c, const ItemInfo& info, double size);
    Box _delimSize(const DelimSizeNode& node, const LayoutContext& c);
    void _leftRightPieces(const LeftRightNode& node, const LayoutContext& c, PieceList& out);
    Box _leftRight(const LeftRightNode& node, const LayoutContext& c);
    Box _extArrow(const ExtArrowNode& node, const LayoutContext& c);
    // The context of an extensible arrow's upper label, and its scale over the arrow's.
    static LayoutContext _arrowLabelContext(const LayoutContext& c);
    static double _arrowLabelScale(const LayoutContext& c);
    Box _arrowShape(const QString& text, const LayoutContext& c, const ItemInfo& info, double width);
    Box _stackArrow(const Box& arrow, const std::optional<Box>& above, const std::optional<Box>& below,
                    const LayoutContext& c) const;
    Box _accent(const AccentNode& node, const LayoutContext& c);
    Box _accentPlace(const AccentNode& node, const Box& base, const LayoutContext& c);
    Box _underAccent(const AccentNode& node, const Box& base, const LayoutContext& c, const ItemInfo& info);
    Box _overStretch(const AccentNode& node, const Box& base, const LayoutContext& c, const ItemInfo& info);
    Box _centredMark(const Box& base, const Box& mark, double depth, double height) const;
    Box _triangle(const LayoutContext& c, const ItemInfo& info, double width) const;
    Box _segment(const LayoutContext& c, const ItemInfo& info, double width) const;
    Box _line(const LineNode& node, const LayoutContext& c);
    Box _linePlace(const LineNode& node, const Box& body, const LayoutContext& c);
    // Horizontal braces with their labels and over/under stacks (braces.cpp).
    Box _brace(const BraceNode& node, const LayoutContext& c);
    Box _bracePlace(const BraceNode& node, const Box& body, const LayoutContext& c);
    Box _braceShape(const BraceNode& node, const LayoutContext& c, double width);
    Box _braceWithLabel(const ScriptsNode& scripts, const BraceNode& brace, const LayoutContext& c);
    Box _braceLabelsPlace(const BraceNode& brace, const Box& b, const std::optional<Box>& sup,
                          const std::optional<Box>& sub, const LayoutContext& c) const;
    Box _overUnder(const OverUnderNode& node, const LayoutContext& c);
    Box _enclose(const EncloseNode& node, const LayoutContext& c);
    Box _enclosePlace(const EncloseNode& node, const LayoutContext& c, const Box& body, const std::optional<Box>& to);
    std::vector<DisplayItem> _arrowLine(const LayoutContext& c, const std::optional<LatexColor>& colour,
                                        const ItemInfo& info, double x1, double y1, double x2, double y2,
                                        double thickness);
    static QList<PathCommand> _ellipse(double cx, double cy, double rx, double ry);
    static QList<PathCommand> _roundedRect(double top, double width, double height, double radius);
    std::optional<Box> _stretchedGlyph(const MathFont& font, int glyph, const LayoutContext& c, const ItemInfo& info,
                                       double size) const;
    static Box _stretchPaths(const Box& box, double size);
    // While breaking: a \left…\right group whose scripts sit on its closing delimiter.
    void _leftRightScriptsPieces(const ScriptsNode& scripts, const LeftRightNode& group, const LayoutContext& c,
                                 PieceList& out);

    // Drawing operations (synthetic.cpp): paths in em, y downward unless said otherwise.
    // The outline of a glyph of `from` (the main font when null), every point through `map`
    // (font units in, the new point out).
    QList<PathCommand> _outlineAt(int glyph, const std::function<std::pair<double, double>(double, double)>& map,
                                  const MathFont* from = nullptr) const;
    static QList<PathCommand> _up(const QList<PathCommand>& commands);
    static QList<PathCommand> _mirrored(const QList<PathCommand>& commands, double width);
    DisplayItem _stroked(const QList<PathCommand>& commands, const LayoutContext& c, const MathNode& node) const;
    // An upward-frame path, stroked (width `stroke`, default 1.2 rule thicknesses), in a box
    // `width` wide that reaches from the path's lowest to its highest y and the baseline.
    Box _strokedBox(const QList<PathCommand>& commands, const LayoutContext& c, const MathNode& node, double width,
                    std::optional<double> stroke = std::nullopt) const;
    // The main font's glyph of the code point turned upside down (and by 180 degrees with
    // `turn`) as a filled path; none when the font lacks it.
    std::optional<Box> _turned(char32_t cp, const LayoutContext& c, const MathNode& node, bool turn) const;
    // The glyph mirrored left to right within its advance; none when the font lacks it.
    std::optional<Box> _reflected(char32_t cp, const LayoutContext& c, const MathNode& node) const;
    // One item of the commands (layout frame), filled, or stroked `width` wide.
    DisplayItem _filled(const QList<PathCommand>& commands, const LayoutContext& c, const MathNode& node) const;
    DisplayItem _strokedWith(const QList<PathCommand>& commands, const LayoutContext& c, const MathNode& node,
                             double width) const;

    // Symbols drawn in code (synthetic.cpp): the box of a code point that the main font lacks,
    // or none. Brackets, arrows and relation signs in synthetic_relations.cpp; stars, polygons
    // and pictograms in synthetic_pictograms.cpp. Lengths follow the context's scale s, with
    // u = s / 18, A its axis height and T its rule thickness.
    std::optional<Box> _synthetic(char32_t cp, const MathNode& node, const LayoutContext& c);
    // A drawn dingbat or arrow scaled to the context; none for a code point not drawn.
    std::optional<Box> _dingbat(char32_t cp, const LayoutContext& c, const MathNode& node) const;
    std::optional<Box> _circledLetter(const LayoutContext& c, const MathNode& node) const;
    Box _doubleCeilFloor(const LayoutContext& c, const MathNode& node, bool ceiling, bool left) const;
    Box _bracePiece(const LayoutContext& c, const MathNode& node, bool mirrored, bool up) const;
    Box _hook(const LayoutContext& c, const MathNode& node, bool mirrored) const;
    Box _barWithStroke(const LayoutContext& c, const MathNode& node) const;
    Box _bigParallel(const LayoutContext& c, const MathNode& node) const;
    Box _doubleBackslash(const LayoutContext& c, const MathNode& node) const;
    Box _steepArrow(const LayoutContext& c, const MathNode& node, double angle) const;
    Box _accumulate(const LayoutContext& c, const MathNode& node, bool headAtJoin, bool turned) const;
    Box _leftRightArrowEq(const LayoutContext& c, const MathNode& node) const;
    Box _junction(const LayoutContext& c, const MathNode& node, double angle) const;
    Box _circledWedge(const LayoutContext& c, const MathNode& node, bool vee, bool square) const;
    Box _merge(const LayoutContext& c, const MathNode& node) const;
    Box _moo(const LayoutContext& c, const MathNode& node) const;
    Box _subbag(const LayoutContext& c, const MathNode& node, bool mirrored) const;
    Box _bagElement(const LayoutContext& c, const MathNode& node, bool mirrored) const;
    Box _bagIntersection(const LayoutContext& c, const MathNode& node, bool big) const;
    Box _wave(const LayoutContext& c, const MathNode& node, bool looped) const;
    Box _pentastar(const LayoutContext& c, const MathNode& node) const;
    Box _hexastar(const LayoutContext& c, const MathNode& node, bool turned) const;
    Box _starOfDavid(const LayoutContext& c, const MathNode& node) const;
    Box _octagon(const LayoutContext& c, const MathNode& node) const;
    Box _atariBox(const LayoutContext& c, const MathNode& node) const;
    Box _veryHighFrequency(const LayoutContext& c, const MathNode& node) const;
    Box _halfCircle(const LayoutContext& c, const MathNode& node, bool left) const;
    Box _bell(const LayoutContext& c, const MathNode& node) const;
    Box _earth(const LayoutContext& c, const MathNode& node) const;
    Box _wholeNote(const LayoutContext& c, const MathNode& node) const;

    // Glyph substitutes (substitutes.cpp): boxes built from other glyphs, drawn outlines or
    // text for a code point no font has, or none.
    std::optional<Box> _substitute(char32_t cp, const SymbolNode& node, const LayoutContext& c);
    // A base character followed by combining marks (`points`, the base first).
    Box _marked(const SymbolNode& node, const std::vector<char32_t>& points, const LayoutContext& c);
    // The base inside the shape of an enclosing combining mark (U+20DD to U+20E4).
    Box _enclosed(const Box& base, char32_t mark, const MathNode& node, const LayoutContext& c) const;
    std::optional<Box> _vulgarFraction(const QString& numerator, const QString& denominator, const MathNode& node,
                                       const LayoutContext& c) const;
    std::optional<Box> _uprightLetters(const QString& text, const MathNode& node, const LayoutContext& c) const;
    std::optional<Box> _subscriptLetter(const MathNode& node, const LayoutContext& c) const;
    // The atom type a wide form implies, or none.
    static std::optional<AtomType> _wideAtom(char32_t cp);

    // Line breaking (breaking.cpp) and paragraphs (structures.cpp). The lines of a
    // paragraph's chunks at `width` em, never none; a width of 0 or less (or NaN) leaves each
    // word on a line of its own.
    std::vector<Box> _breakLines(const std::vector<Chunk>& chunks, double width, bool justify = false);
    // The pieces of a paragraph's content, built with `_breaking` set, `_nesting` 0 and
    // `_justify` as given; the three are restored afterwards.
    PieceList _breakingPieces(const NodeList& nodes, const LayoutContext& c, bool justify);
    // The fraction with numerator and denominator broken into centred lines to fit `width`.
    Box _fracFit(const FracNode& node, const LayoutContext& c, double width);
    // The node whole when it fits `width`, else broken into centred lines.
    Box _brokenCentred(const MathNode& node, const LayoutContext& c, double width);

    // Text runs (text_layout.cpp).
    Box _shapeText(const QString& text, const TextFont& font, const LayoutContext& c, const ItemInfo& info);
    Box _shapedRun(const QString& text, const TextFont& font, const LayoutContext& c, const ItemInfo& info,
                   const ShapedText& shaped) const;
    static LayoutContext _withFont(const LayoutContext& c, const QString& font) { return withFont(c, font); }
    Box _textGroup(const NodeList& nodes, const LayoutContext& c);
    Box _textNode(const MathNode& node, const LayoutContext& c);
    Box _textSwitch(const MathNode& body, const LayoutContext& c);
    Box _verbBox(const VerbNode& verb, const LayoutContext& c);
    Box _mathInText(const MathNode& node, const LayoutContext& c);
    // A paragraph's text group as words, spaces and hyphenation points; other children of the
    // group are one atom each. `c` is the math context the group stands in.
    void _textWords(const TextGroupNode& group, const LayoutContext& c, PieceList& out);
    void _textRunWords(const TextNode& node, const LayoutContext& c, double space, PieceList& out);
    // For each offset 0..text.size() of a text run, where its character begins in the source
    // slice the run was parsed from (the end maps to the slice's end); none when the two
    // cannot be walked side by side.
    static std::optional<QList<int>> _alignText(QStringView text, QStringView source);

    // Arrays, fills and CD diagrams (arrays*.cpp; working values in arrays_grid.h).
    struct ArrayCell;
    struct ArrayGrid;
    Box _array(const ArrayNode& node, const LayoutContext& c);
    Box _arrayBox(const ArrayNode& node, const LayoutContext& c, bool hang);
    static MathStyle _arrayStyle(const ArrayNode& node);
    static QString _defaultAlign(const ArrayNode& node, int j, const QStringList& aligns);
    static bool _isInterText(const MathNode& node);
    static bool _isShortInterText(const MathNode& node);
    void _arrayColumns(ArrayGrid& g);
    void _arrayCells(ArrayGrid& g);
    void _arrayCell(ArrayGrid& g, const NodePtr& cell, int column, int limit, std::vector<ArrayCell>& out);
    void _arrayWidths(ArrayGrid& g);
    void _arrayHeights(ArrayGrid& g);
    void _arrayPlace(ArrayGrid& g, std::vector<PlacedBox>& out);
    Box _arrayFillCell(const ArrayGrid& g, const ArrayCell& cell, double slot);
    static std::pair<QList<LineStyle>, QList<LineStyle>> _edgeRules(const ColumnList& cols);
    void _arrayVerticalRules(const ArrayGrid& g, std::vector<PlacedBox>& out);
    void _arrayHorizontalRules(const ArrayGrid& g, std::vector<PlacedBox>& out);
    void _arrayNumbers(const ArrayGrid& g, double y0);
    Box _arrayDelimited(const ArrayGrid& g, const Box& array);
    static int _countFills(const MathNode& node);
    // Every fill `w` em wide; an arrow fill's label is measured at `labelScale` of the
    // fill's scale (_arrowLabelScale of its context), so that the arrow spans the w em.
    static NodePtr _withFills(const NodePtr& node, double w, double labelScale);
    Box _fillBox(const SpaceNode& node, const LayoutContext& c);
    Box _cd(const ArrayNode& node, const LayoutContext& c);
    Box _cdArrow(const CdArrowNode& node, const LayoutContext& c, double length);

    // Diagrams and proof trees (diagrams.cpp, diagrams_proof.cpp; geometry in diagrams_geometry.h).
    struct ProofLayout;
    struct ProofFrame;
    Box _diagram(const DiagramNode& node, const LayoutContext& c);
    // The steps of _diagram: the grid of cells, one arrow's labels (description labels add the
    // gaps they cut into its line), then the lines and tips of every arrow as items.
    diagrams_detail::DiagramGrid _diagramGrid(const DiagramNode& node, const LayoutContext& c, double ex);
    void _diagramLabels(const DiagramArrow& arrow, const diagram_geometry::Curve& curve, const LayoutContext& c,
                        diagrams_detail::DiagramGrid& g, std::vector<diagram_geometry::Rect>& knockouts,
                        std::vector<PlacedBox>& labels);
    void _diagramArrowItems(const DiagramNode& node, const std::vector<diagrams_detail::ArrowShape>& shapes,
                            const diagrams_detail::DiagramStroke& stroke, const LayoutContext& c,
                            std::vector<PlacedBox>& entries);
    Box _proofTree(const ProofTreeNode& node, const LayoutContext& c);
    ProofLayout _proofStep(const ProofStep& step, const ProofFrame& frame);
    ProofLayout _proofJoin(const ProofStep& step, const ProofFrame& frame, std::vector<ProofLayout>& premises);

    std::shared_ptr<const ParseResult> _result;
    LayoutOptions _options;
    const MathFont* _font;
    std::shared_ptr<TextShaper> _shaper;
    Stretcher _stretcher;
    QList<EquationNumber> _numbers;
    int _equationCount = 0;
    std::optional<int> _subequation;
    int _subequationLetter = 0;
    int _numberCount = 0;
    const NodeList* _numberedLine = nullptr;              // the line of _rowWithNumbers
    std::optional<QSet<const ArrayNode*>> _topArrays;     // its top-level arrays, once asked
    int _vspaces = 0;                                     // \vspace nodes laid out so far
    bool _breaking = false;
    int _nesting = 0;
    bool _justify = false;
    int _rtlRuns = 0;
    std::optional<LayoutContext> _ctx;
    std::shared_ptr<const MathLayout> _unbroken;
    int _listDepth = 0;  // list environments being laid out
    std::optional<QString> _fault;
    QList<Diagnostic> _warnings;

    int _depth = 0;
    int _peakDepth = 0;
    qint64 _items = 0;
    qint64 _steps = 0;
    qint64 _maxItems = kMaxItems;
    qint64 _maxSteps = kMaxSteps;
    LayoutTrace* _trace = nullptr;
    int _lastRecord = -1;
};

}  // namespace orin
