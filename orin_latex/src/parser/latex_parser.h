#pragma once
// The recursive-descent parser of one formula over the macro expander's token stream.
//
// One LatexParser serves one parse: `parse()` returns the ParseResult. Bad input never
// throws: readers report through the diagnostic operations (_error, _errorNode,
// _incomplete, _nonstrict) and return null, an ErrorNode or an IncompleteNode. Only the
// four limits end a parse early: they are thrown as LimitExceeded inside the parser,
// turned into an ErrorNode by _nestedOrNull (every command handler, group and optional
// argument runs under it) or by the driver, and from then on every read returns the end
// of input. The reading routines are public for the command handlers of the tables.
#include "orin_latex/src/ast/structure_nodes.h"
#include "orin_latex/src/diagnostics/diagnostic.h"
#include "orin_latex/src/diagnostics/diagnostic_list.h"
#include "orin_latex/src/lexer/lexer.h"
#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/macros/macro_table.h"
#include "orin_latex/src/macros/mode.h"
#include "orin_latex/src/macros/tex_quantities.h"
#include "orin_latex/src/options/parse_options.h"
#include "orin_latex/src/parser/environment_table.h"
#include "orin_latex/src/parser/name_trie.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex/src/parser/parser_tables.h"
#include "orin_latex/src/source/source_text.h"
#include "orin_latex/src/symbols/accents.h"
#include "orin_latex/src/symbols/math_symbols.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orin {

namespace detail {

// Which tokens end the row being read; the stop token is handed back, not consumed.
struct Stops {
    bool brace = false;        // "}"
    bool cell = false;         // "&", \\, \cr, \tabularnewline, \end
    bool right = false;        // \right, \middle
    bool bracket = false;      // "]"
    bool endgroup = false;     // \endgroup
    std::optional<QString> mathShift;  // "$", "\)" or "\]"
    std::optional<QString> until;      // a character with this text
    bool environment = false;  // \item, \end
    bool end = false;          // \end: a group inside an environment's body

    Stops withRight() const
    {
        Stops s = *this;
        s.right = true;
        return s;
    }
    // Only the end of input ends the row.
    bool isRoot() const
    {
        return !brace && !cell && !right && !bracket && !endgroup && !mathShift && !until && !environment && !end;
    }
};

// The pending infix command (\over and its kin) of one row.
struct Infix {
    Token token;
    qsizetype position = 0;  // nodes in the row when it was met
    std::optional<Dimension> bar;
    std::optional<QString> left, right;
};

// The pending text run of one row in text mode.
class TextBuffer {
public:
    void add(const QString& text, SourceSpan span)
    {
        _text += text;
        _span = _span ? _span->cover(span) : span;
    }
    // The run as a TextNode (then empty), or null when nothing was added.
    NodePtr take();

private:
    QString _text;
    std::optional<SourceSpan> _span;
};

// One arrow command met in a tikz-cd diagram, resolved after the body.
struct PendingArrow {
    Token call;
    int row = 0;
    int column = 0;
    TokenList options;
    int64_t end = 0;  // offset after the last argument the command read
    std::optional<TokenList> direction;
    QList<std::pair<TokenList, TokenList>> labels;  // (options, label) of the braced form
};

}  // namespace detail

class LatexParser {
public:
    using Stops = detail::Stops;
    using RowWrapper = std::function<NodePtr(const RowPtr& rest)>;

    LatexParser(const QString& input, ParseOptions options);
    LatexParser(const LatexParser&) = delete;
    LatexParser& operator=(const LatexParser&) = delete;

    // Runs once per parser.
    ParseResult parse();

    // ---- State of the parse -------------------------------------------------------------
    const ParseOptions options;
    const SourceText source;
    MacroTable macros;
    DiagnosticList diagnostics;
    Mode mode = Mode::math;
    std::shared_ptr<const TagNode> pendingTag;
    std::optional<QString> pendingLabel;
    QHash<QString, TagForm> tagForms;
    std::optional<TagForm> tagForm;
    bool noNumber = false;
    bool _ligatures = true;
    int _listDepth = 0;
    int _vboxDepth = 0;
    Stops _stops;
    bool _rawTruncated = false;
    int64_t _delimiterEnd = 0;
    bool _realign = false;
    bool _aligned = false;
    // The suggestion for each undefined command name met so far (one search per name), and
    // the user's names as far as they are indexed for the search.
    QHash<QString, std::optional<QString>> _suggestions;
    NameTrie _userNames;
    QString _lastUserName;

    MacroExpander& expander() { return *_x; }
    int64_t textLength() const { return source.text().size(); }
    Token eofToken() const { return Token::eofAt(textLength()); }

    // ---- Token access (an exceeded expansion limit reads as the end of input) -----------
    // The peeked token stays valid until the stream next changes.
    const Token& _peek();
    Token _pop();
    void _skipSpaces();

    // ---- Limits --------------------------------------------------------------------------
    void _enter(const Token& token);
    void _leave() { --_depth; }
    // Ends the parse with the node budget's error when a base is to be read and the budget
    // has no node left (`full`), or when it is spent; false otherwise.
    bool _budgetEnds(const Token& token);
    void _abort(const LimitExceeded& limit);
    bool aborted() const { return _aborted; }
    // Runs `body` one nesting level deeper; a limit passed inside gives an ErrorNode.
    template <typename Body>
    NodePtr _nestedOrNull(const Token& token, Body&& body);

    // ---- Diagnostics ---------------------------------------------------------------------
    void _report(const Diagnostic& diagnostic) { diagnostics.append(diagnostic); }
    void _error(DiagnosticCode code, const QString& message, SourceSpan span);
    NodePtr _errorNode(DiagnosticCode code, const QString& message, const Token& token);
    void _incomplete(const QString& expected, SourceSpan span);
    void _nonstrict(DiagnosticCode code, const QString& message, SourceSpan span);

    // ---- Rows ----------------------------------------------------------------------------
    std::pair<RowPtr, Token> _parseRow(const Stops& stops, bool braced = false);
    bool _stopsRow(const Token& token, const Stops& stops) const;
    NodePtr _dollarInMath(const Token& token);
    std::optional<SourceSpan> _looksDoubled(const QString& text);
    static SourceSpan _cover(const NodeList& nodes, int64_t offset);
    NodePtr _infixFraction(const detail::Infix& infix, const RowPtr& numerator, const RowPtr& denominator,
                           SourceSpan span) const;
    std::optional<double> _factor(const QString& text, const Token& token);

    // ---- Atoms, scripts and groups ---------------------------------------------------------
    NodePtr _parseBase();
    NodePtr _parseAtom();
    NodePtr _scriptArg(const Token& token);
    NodePtr _group();
    static bool _stopsArgument(const Token& token);
    static RowPtr _joinRows(const NodePtr& script, const RowPtr& row);

    // ---- Dispatch --------------------------------------------------------------------------
    NodePtr _command(const Token& token);
    // parserName() of the name, kept for the last name asked.
    const ParserName& _parserName(const QString& name);
    bool _isDefined(const QString& name) const;
    bool _typedAtEnd(const Token& token) const;
    bool _isPartialAtEnd(const Token& token) const;
    static std::optional<QString> suggestCommand(const QString& name, const QStringList& known,
                                                 const QStringList& defined = {});
    // suggestCommand of the name against every known name and the user's defined names, found
    // through their tries (the user's indexed as they come).
    std::optional<QString> _suggestionFor(const QString& name);
    static int _distance(QStringView a, QStringView b, int max);
    static const QStringList& _allCommandNames();
    static const MacroMapPtr& _fallbacks();

    // ---- Arguments -------------------------------------------------------------------------
    NodePtr _mathArgument(const Token& token);
    RowPtr _optionalArgument();
    NodePtr _argumentIn(Mode argumentMode, const Token& token);
    NodePtr _textArgument(const Token& token) { return _argumentIn(Mode::text, token); }
    QString _rawStringArg(bool optional = false);
    TokenList _rawGroupTokens(bool optional = false);
    std::optional<LatexColor> _colorArg(const Token& token, const QString& model = QString());
    std::optional<TexGlue> _lengthArg(const Token& token, bool box = false, bool glue = false, bool optional = false);
    std::optional<TexGlue> _scanLength(const Token& token, const TokenList& tokens, bool box = false);
    std::optional<Dimension> _sizeArg(const Token& token, bool optional = false);
    std::optional<Dimension> _optionalGap();
    std::optional<Dimension> _dimensionOf(const QString& text, const Token& token);
    Dimension _clampSize(const Dimension& dimension, const Token* token = nullptr);
    NodePtr _verb(const Token& token);
    // The value of a length register (by command name) when this parse set it, clamped
    // to \maxdimen without a diagnostic; else absent.
    std::optional<Dimension> _lengthSet(const QString& registerName);
    // A space token as one blank, any other token by its text; a blank after a control word
    // that a letter follows.
    static QString _tokenText(const TokenList& tokens);
    DefinedColorLookup _definedColors() const;

    // ---- Characters, symbols and delimiters ------------------------------------------------
    NodePtr _character(const Token& token);
    NodePtr _symbolNode(const Token& token, const SymbolInfo& info) const;
    NodePtr _namedOperator(const Token& token, const QString& name, bool limitsByDefault) const;
    NodePtr _combiningAccent(const Token& token) const;
    NodePtr _brace(const Token& token, const QString& glyph, bool over);
    QString _delimiter(const Token& token);
    NodePtr _register(const Token& token, const RegisterRef& ref);
    // Accent commands and the extensible arrows, reached from dispatch.
    NodePtr _accent(const Token& token, const AccentInfo& info);
    NodePtr _extensibleArrow(const Token& token);

    // ---- Text mode -------------------------------------------------------------------------
    void _setMode(Mode newMode);
    bool _textModeStep(const Token& token, detail::TextBuffer& buffer);
    static QString _applyLigatures(QString text);
    NodeList _mergeText(const NodeList& nodes) const;
    // Ligatures (when on), then the protected quotes turned back.
    QString _finishText(const QString& text) const;
    NodePtr _composeTextAccent(const Token& token, const NodePtr& node) const;
    RowWrapper _beginSwitch(const Token& token);
    NodePtr _mathIsland(const Token& token);

    // ---- Text bodies of boxes, cells and lists -----------------------------------------------
    // A text argument; in math mode wrapped in a TextGroupNode (with `command`) spanning it.
    NodePtr _textBody(const Token& token, const OptText& command = std::nullopt);
    // The row without its outer blanks: non-fill spaces and white space of the first and
    // last text nodes, recursing into a lone font or colour node; never incomplete.
    static RowPtr _trimText(const RowPtr& row);
    static bool _isFill(const SpaceNode& space);

    // ---- Environments and arrays -----------------------------------------------------------
    // What the caller of _arrayNode supplies besides the opening token, name and kind.
    struct ArrayCall {
        const EnvSpec* spec = nullptr;
        std::optional<MathStyle> style;
        std::optional<ColumnList> columnsGiven;
        std::optional<QString> position;
        bool untilBrace = false;
        bool untilEnd = false;
    };
    std::shared_ptr<const ArrayNode> _arrayNode(const Token& open, const QString& name, ArrayKind kind,
                                                const ArrayCall& call);
    // The steps of _arrayNode: the arguments after \begin{name} (the columns and position they
    // give), one row of cells, one cell, the row's end and the rows' final clean-up.
    struct ArrayRead;
    void _arrayArguments(ArrayRead& read);
    bool _arrayInterText(ArrayRow& row);
    void _arrayCells(const ArrayRead& read, ArrayRow& row, Token& stop);
    RowPtr _arrayCell(const ArrayRead& read, int index, bool text, Token& stop);
    RowPtr _arrayTextCell(const ArrayRead& read, const RowPtr& cell);
    bool _arrayRowEnd(ArrayRead& read, const Token& stop, ArrayRow& row);
    QList<HLine> _arrayFinalRules(const ArrayRead& read, QList<ArrayRow>& rows);
    NodePtr _begin(const Token& token);
    NodePtr _plainArray(const Token& token);
    // Lists, proof, math and minipage; null for an environment read as an array.
    NodePtr _environmentReader(const Token& token, const QString& name, const EnvSpec& spec);
    RowPtr _alignedRoot();
    // [t], [b] or [c] after blanks; anything else is put back.
    std::optional<QString> _positionOption(bool& found);
    ColumnList _columnSpec();
    static std::optional<AlignColumn> _columnLetter(const QString& text);
    static ColumnList _resolveFlexibleColumns(const ColumnList& columns, std::optional<Dimension> width);
    QList<HLine> _hlines();
    // One \noalign group: rules and space are added; other material is put back as an
    // \intertext. Answers whether rule reading goes on.
    bool _noalign(const Token& token, QList<HLine>& rules);
    static bool _isEmptyCell(const NodePtr& cell);
    std::optional<double> _arrayStretch(const Token& open);
    void _insertBeforeCellEnd(const QString& code);
    void _limitSpans(QList<ArrayRow>& rows, int declaredColumns);
    // A bussproofs tree after \begin{prooftree}, and the formula of an inference without C.
    NodePtr _proofTreeNode(const Token& token);
    std::pair<RowPtr, NodePtr> _centredFormula(const Token& token);
    // The arrow after "@" in a CD diagram.
    NodePtr _cdArrow(const Token& at);
    // A tikz-cd diagram after \begin{tikzcd}; its arrow commands are function macros of the
    // diagram's group that record pending arrows, resolved once the body is read.
    NodePtr _tikzcdNode(const Token& token);
    DiagramArrow _diagramArrow(const detail::PendingArrow& pending, const QStringList& arrowOptions,
                               const QStringList& labelOptions);
    // Label tokens read as one math group between the given spans.
    NodePtr _labelMath(const TokenList& tokens, SourceSpan openSpan, SourceSpan closeSpan);
    // The text of option tokens: _tokenText with white-space runs made one blank, trimmed.
    static QString _optionText(const TokenList& tokens);

    // ---- Equation numbering ----------------------------------------------------------------
    // Makes the tag pending; a second one is reported and dropped.
    void _setTag(const std::shared_ptr<const TagNode>& tag);
    // The user controls equation numbers (assigned the counter or defined \theequation).
    bool _countsEquations() const;
    // Steps the equation counter and returns its \theequation text as a tag at `offset`.
    std::shared_ptr<const TagNode> _nextEquationTag(int64_t offset);

private:
    std::pair<RowPtr, Token> _parseRowInner(const Stops& stops, bool braced);
    std::pair<RowPtr, Token> _finishRow(NodeList& nodes, const std::optional<detail::Infix>& infix,
                                        int64_t start, const Token& stop, bool braced) const;
    // A character token of math that _misplaced leaves to the item reader (not a stop).
    static bool _startsMathItem(const Token& token);
    // Returns true when it took care of the token (with a node to append, or none).
    bool _misplaced(const Token& token, const Stops& stops, NodePtr& node);
    void _infixStep(std::optional<detail::Infix>& infix, qsizetype position);
    // Reads the rest of the row after a switch; returns the wrapped node and the stop.
    std::pair<NodePtr, Token> _switchStep(const Stops& stops);
    // A switch given as a one-token argument (\mathrm\displaystyle): the group of the switch
    // alone, as if it were braced.
    NodePtr _switchArgument();
    std::optional<QString> _withdelimsDelimiter();
    // Depth of constructs other than the rows of switches.
    int _structuralDepth() const { return _depth - _switchDepth; }

    std::optional<SourceSpan> _doubled;
    Token _eof;  // what _peek reads once the parse is aborted
    QString _lastName;
    const ParserName* _lastParserName = nullptr;
    std::unique_ptr<Lexer> _lexer;
    std::unique_ptr<MacroExpander> _x;
    // The nodes of the rows being read, the innermost row's last: a row collects its nodes
    // here and keeps a list of exactly their number.
    std::vector<NodePtr> _rowNodes;
    static constexpr size_t kRowNodesReserved = 64;
    int _depth = 0;
    int _switchDepth = 0;
    // Every node and arrow made while this parser lives counts here (NodeBudget).
    NodeBudget _nodeBudget;
    bool _aborted = false;
    bool _parsed = false;
    std::optional<LimitExceeded> _exceeded;
};

template <typename Body>
NodePtr LatexParser::_nestedOrNull(const Token& token, Body&& body)
{
    struct Leave {
        LatexParser& parser;
        ~Leave() { parser._leave(); }
    };
    try {
        Leave leave{*this};  // pairs the raise of _enter on every way out
        _enter(token);
        return body();
    } catch (const LimitExceeded& limit) {
        if (!_aborted)
            _abort(limit);
        _exceeded.reset();
        return makeNode<ErrorNode>(limit.span, limit.code, QString());
    }
}

}  // namespace orin
