// LatexParser: the column specification language of arrays and \multicolumn, and the
// resolution of X columns against a table width.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/number_text.h"

namespace orin {
namespace {

// Macro expansions and custom column types share this budget within one specification. Once it is
// used up, tokens are no longer replaced, so a type that expands to itself ends as an unknown
// column type and doesn't loop.
constexpr int kExpansionBudget = 100;
// Larger counts are cut: `*{500}{c}` makes 100 columns.
constexpr int64_t kMaxRepeat = 100;

AlignColumn column(const QString& letter, std::optional<Dimension> width = std::nullopt)
{
    return AlignColumn{letter, width, std::nullopt, std::nullopt};
}

}  // namespace

// Compares the text alone. _columnSpec() checks the token kind separately where that matters.
std::optional<AlignColumn> LatexParser::_columnLetter(const QString& text)
{
    if (text == u"l"_lit || text == u"c"_lit || text == u"r"_lit)
        return column(text);
    return std::nullopt;
}

ColumnList LatexParser::_columnSpec()
{
    _x->skipRawSpaces();
    const Token open = _x->popRaw();
    if (!open.isCharacter(u"{")) {
        if (open.isEof()) {
            _incomplete(QStringLiteral("a column specification"), open.span);
            return {};
        }
        // Without a brace, a single l, c or r is a full specification, as in `\multicolumn2c`.
        if (const std::optional<AlignColumn> single = _columnLetter(open.text))
            return {*single};
        _error(DiagnosticCode::invalidColumnSpec, QStringLiteral("Invalid column specification '") + open.text + u'\'',
               open.span);
        return {};
    }
    ColumnList columns;
    // Code from `>{...}` waiting for the next aligned column. Separators and spacers don't use it
    // up, and a second `>` before that column replaces the first.
    std::optional<QString> before;
    int expansions = 0;
    // A column holds no node (a spacer's content aside), so each counts against the node budget itself.
    auto add = [&](ColumnSpec c, const Token& at) {
        NodeBudget::charge(at.span);
        columns.append(std::move(c));
    };
    auto addColumn = [&](AlignColumn c, const Token& at) {
        if (before)
            c = c.withCode(before);
        before.reset();
        add(std::move(c), at);
    };
    // The closing brace ends the specification: it is never the group or argument of a
    // column type before it (which then gets none, reported once).
    auto closesNext = [&] {
        _x->skipRawSpaces();
        const Token next = _x->peekRaw();
        return next.isCharacter(u"}") && !next.noexpand;
    };
    auto group = [&](bool report) -> std::optional<TokenList> {
        if (!closesNext())
            return _rawGroupTokens();
        if (report)
            _error(DiagnosticCode::missingArgument, QStringLiteral("Expected an argument"), _x->peekRaw().span);
        return std::nullopt;
    };
    for (;;) {
        // Handlers called in the loop can abort the parse, so this is checked on each round. The
        // columns read so far are still returned.
        if (_aborted)
            break;
        if (_nodeBudget.spent()) {
            _abort(_nodeBudget.error());
            break;
        }
        const Token t = _x->popRaw();
        if (t.isEof()) {
            _incomplete(QStringLiteral("}"), t.span);
            break;
        }
        if (t.isSpace())
            continue;
        // Braced arguments are consumed whole further down, so a closing brace seen here belongs
        // to the specification itself.
        if (t.isCharacter(u"}"))
            break;
        const QString& text = t.text;
        // Tested before macros and custom types, so l, c and r keep their built-in meaning even if
        // a column type of that name is defined.
        if (const std::optional<AlignColumn> letter = _columnLetter(text); letter && t.kind == TokenKind::character) {
            addColumn(*letter, t);
            continue;
        }
        if (expansions < kExpansionBudget && _x->isExpandable(t)) {
            ++expansions;
            // The token goes back and is expanded by one step; the loop then reads the result as
            // if it had been typed.
            _x->push(t);
            try {
                _x->expandOnce();
            } catch (const LimitExceeded& limit) {
                _abort(limit);
                break;
            }
            continue;
        }
        if (expansions < kExpansionBudget && macros.hasState()) {
            // Custom types are stored in the macro state under this prefix. The body, with its
            // arguments filled in, is pushed back and can therefore use further custom types.
            if (const MacroPtr* type = macros.stateAs<MacroPtr>(QStringLiteral("coltype:") + text)) {
                if (const auto* macro = dynamic_cast<const TokenMacro*>(type->get())) {
                    ++expansions;
                    QList<TokenList> arguments;
                    for (int i = 0; i < macro->numArgs(); ++i)
                        arguments.append(_x->readArgument().tokens);
                    try {
                        const TokenList body = MacroExpander::substitute(macro->body(), arguments, t.span);
                        // Charged before the push, so an oversized body hits the limit without
                        // entering the input.
                        _x->chargeTokens(body.size(), t);
                        _x->pushAll(body);
                    } catch (const LimitExceeded& limit) {
                        _abort(limit);
                        break;
                    }
                    continue;
                }
            }
        }
        if (t.kind != TokenKind::character) {
            _error(DiagnosticCode::invalidColumnSpec, QStringLiteral("Unknown column type '") + text + u'\'', t.span);
            continue;
        }
        if (text == u"X"_lit) {
            // X has no width yet; _resolveFlexibleColumns() turns it into a p column.
            addColumn(column(text), t);
        } else if (text == u">"_lit) {
            if (const std::optional<TokenList> code = group(true))
                before = _tokenText(*code);
        } else if (text == u"<"_lit) {
            const std::optional<TokenList> tokens = group(true);
            const QString code = tokens ? _tokenText(*tokens) : QString();
            // Walks back over separators and spacers to the nearest aligned column, so in `c|<{x}`
            // the code goes to c. Starting at -1 skips the loop when the argument was missing.
            for (qsizetype i = tokens ? columns.size() - 1 : -1; i >= 0; --i) {
                if (const AlignColumn* last = std::get_if<AlignColumn>(&columns[i])) {
                    columns[i] = last->withCode(std::nullopt, code);
                    break;
                }
            }
        } else if (text == u"|"_lit || text == u":"_lit) {
            add(SeparatorColumn{text == u"|"_lit ? LineStyle::solid : LineStyle::dashed}, t);
        } else if (text == u"@"_lit || text == u"!"_lit) {
            const NodePtr body = _argumentIn(Mode::math, t);
            add(SpacerColumn{asRow(body)}, t);
        } else if (text == u"p"_lit || text == u"m"_lit || text == u"b"_lit) {
            // Has to be asked before the argument is read, while the closing brace is still the
            // next token. A missing or truncated width then doesn't get a second error as an
            // invalid one.
            const bool missing = closesNext();
            const QString raw = _rawStringArg();
            const bool cut = _rawTruncated || missing;
            if (const std::optional<Dimension> width = _dimensionOf(support::esTrim(raw), t)) {
                addColumn(column(text, width), t);
            } else {
                if (!cut) {
                    _error(DiagnosticCode::invalidColumnSpec,
                           QStringLiteral("Invalid width '") + raw + QStringLiteral("' for a ") + text +
                               QStringLiteral(" column"),
                           t.span);
                }
                // A column without a usable width becomes l, which keeps the number of columns as
                // specified.
                addColumn(column(QStringLiteral("l")), t);
            }
        } else if (text == u"*"_lit) {
            const bool missing = closesNext();
            const std::optional<int64_t> n = support::parseInt64(support::esTrim(_rawStringArg()));
            const TokenList body = group(!missing).value_or(TokenList());
            // An unreadable or negative count becomes 0, and the group is read but contributes
            // nothing.
            const int64_t count = std::clamp<int64_t>(n.value_or(0), 0, kMaxRepeat);
            try {
                // Repeats nest, so what they put back counts against the token limit.
                _x->chargeTokens(count * body.size(), t);
            } catch (const LimitExceeded& limit) {
                _abort(limit);
                break;
            }
            // The copies go back to the input: `*{3}{c|}` is charged as 6 tokens and then read as
            // `c|c|c|`. A `*` inside the group is handled when the loop reaches it.
            for (int64_t i = 0; i < count; ++i)
                _x->pushAll(body);
        } else {
            _error(DiagnosticCode::invalidColumnSpec, QStringLiteral("Unknown column type '") + text + u'\'', t.span);
        }
    }
    return columns;
}

ColumnList LatexParser::_resolveFlexibleColumns(const ColumnList& columns, std::optional<Dimension> width)
{
    // All aligned columns are counted, not just the X ones, because each X gets an equal share of
    // the width divided by this total.
    int aligns = 0;
    bool flexible = false;
    for (const ColumnSpec& c : columns) {
        if (const AlignColumn* a = std::get_if<AlignColumn>(&c)) {
            ++aligns;
            flexible = flexible || a->align == u"X"_lit;
        }
    }
    if (!flexible)
        return columns;
    // An X was found, so aligns is at least 1 and the division is defined. For `|X|c|X|` at 12cm,
    // three aligned columns make each X 4cm wide; with no table width each gets 10em.
    const Dimension each = width ? Dimension(width->value / aligns, width->unit) : Dimension(10, LengthUnit::em);
    ColumnList out;
    for (const ColumnSpec& c : columns) {
        const AlignColumn* a = std::get_if<AlignColumn>(&c);
        out.append(a && a->align == u"X"_lit ? ColumnSpec(column(QStringLiteral("p"), each)) : c);
    }
    return out;
}

}  // namespace orin
