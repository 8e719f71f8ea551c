#pragma once

#include "orin_latex/src/diagnostics/diagnostic.h"
#include "orin_latex/src/lexer/lexer.h"
#include "orin_latex/src/macros/macro_table.h"
#include "orin_latex/src/macros/mode.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace orin {

struct MacroArgument {
    TokenList tokens;
    int64_t end = 0;  // offset after the last token read for the argument
    bool incomplete = false;
    std::optional<SourceSpan> brace;  // its opening brace, when it was a braced group
};

// The token stream between the lexer and the parser: pushback stack, one-step macro
// expansion from the table, argument readers, and the expansion and token limits.
class MacroExpander {
public:
    using IsDefined = std::function<bool(const QString&)>;
    using Report = std::function<void(const Diagnostic&)>;

    static constexpr int kMaxExpand = 1000;
    static constexpr int kMaxTokens = 500000;
    static constexpr int kExpansionsPerCodeUnit = 10;
    // Expansions running inside one another (a conditional's number that holds another
    // conditional, an \expandafter chain, an \edef body): each is a frame of its own, so
    // deeper nesting, or less stack left than support::kStackReserve, throws LimitExceeded
    // "maxNesting".
    static constexpr int kMaxExpansionDepth = 64;

    MacroExpander(Lexer& lexer, MacroTable& table, IsDefined isDefined = {}, Report report = {},
                  int maxExpand = kMaxExpand, int maxTokens = kMaxTokens);

    Lexer& lexer() { return _lexer; }
    MacroTable& table() { return _table; }
    bool isDefined(const QString& name) const { return _isDefined && _isDefined(name); }
    void report(const Diagnostic& diagnostic) const {
        if (_report) _report(diagnostic);
    }

    Mode mode = Mode::math;
    bool endReached = false;
    const int maxExpand;
    const int maxTokens;
    // Set by \afterassignment; released after the next assignment.
    std::optional<TokenList> afterAssignmentTokens;
    // Conditionals whose branch is being read (\fi closes one).
    int openConditionals = 0;
    // True only while \edef or \xdef expand their body.
    bool inEdef = false;

    int expansions() const { return _expansions; }
    // Expansions allowed in the parse: maxExpand, or ten for each code unit of the input when
    // that is more, so a long formula of real macros is no loop wherever it uses them, while
    // a short runaway expansion still stops at maxExpand.
    int64_t expandLimit() const {
        return std::max<int64_t>(maxExpand, kExpansionsPerCodeUnit * _lexer.source().size());
    }
    // Counts tokens put back by a reader of its own against the token limit (may throw
    // LimitExceeded).
    void chargeTokens(int64_t n, const Token& token) { _produce(n, token); }
    int produced() const { return _produced; }

    // Raw reading. The peeked token stays valid until the stream next changes (a pop, push or
    // expansion).
    const Token& peekRaw();
    Token popRaw();
    void push(const Token& token);
    void pushAll(const TokenList& tokens);
    void skipRawSpaces();
    std::optional<Token> readMacroName();

    // Reading with expansion.
    const Token& peek() { return _isSettled() ? *_settled : _nextExpanded(); }
    Token pop();
    void skipSpaces();
    bool expandOnce();
    TokenList expandTokens(const TokenList& tokens);
    bool isExpandable(const Token& token) const;

    // Argument readers.
    MacroArgument readArgument();
    std::optional<MacroArgument> readOptionalArgument();

    static TokenList substitute(const TokenList& body, const QList<TokenList>& arguments, SourceSpan span,
                                std::optional<int> cutOffArg = std::nullopt);

private:
    // The next token without and with expansion: the top of the pushback stack, the token
    // read ahead from the lexer, or the end token, valid until the stack changes.
    const Token& _nextRaw();
    const Token& _nextExpanded();
    // Pops `next` (a token _nextRaw or _nextExpanded just returned) off the stack or out of
    // the read-ahead slot; the end token instead marks the end as reached.
    Token _take(const Token& next);
    // Drops the token _nextRaw or _nextExpanded just returned (not the end token).
    void _drop(const Token& next);
    // Forgets the token _nextExpanded found; every change of the stream calls it.
    void _unsettle() { _settled = nullptr; }
    bool _isSettled() const { return _settled && _settledChanges == _table.changes(); }
    void _expandOnce();
    void _produce(int64_t n, const Token& token);
    TokenList _expandTokenMacro(const TokenMacro& macro, const Token& token);
    MacroArgument _readBalanced();
    // Raw tokens up to the first one for which `closes` holds at its brace depth (0 outside
    // any group); that token is dropped. The end of input leaves the argument incomplete.
    MacroArgument _readUntil(bool (*closes)(const Token& token, int depth));
    MacroArgument _readDelimitedArgument(const TokenList& delimiter);
    bool _matchDelimiter(const TokenList& delimiter);
    static bool _isOneGroup(const TokenList& tokens);
    static int64_t _substitutedLength(const TokenList& body, const QList<TokenList>& arguments);
    int64_t _lastOffset() const { return _lexer.position(); }
    bool _stackLive() const {
        return !_pending.isEmpty() && (!_floor || _pending.size() > *_floor);
    }

    Lexer& _lexer;
    MacroTable& _table;
    IsDefined _isDefined;
    Report _report;
    TokenList _pending;  // last element is read next
    // The token read from the lexer and not yet taken, below the whole stack: read only when
    // the stack holds nothing above the floor, and pushes go on top of it.
    Token _ahead;
    bool _hasAhead = false;
    Token _end;          // the end token _nextRaw last returned
    std::optional<qsizetype> _floor;
    // The token _nextExpanded last returned, while the stream and the table are unchanged
    // since: peeking it again needs no lookup.
    const Token* _settled = nullptr;
    uint64_t _settledChanges = 0;
    int _expansions = 0;
    int64_t _produced = 0;
    int _expansionDepth = 0;
};

}  // namespace orin
