// LatexParser: the column specification language of arrays and \multicolumn, and the
// resolution of X columns against a table width.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/number_text.h"

namespace orin {
namespace {

constexpr int kExpansionBudget = 100;
constexpr int64_t kMaxRepeat = 100;

AlignColumn column(const QString& letter, std::optional<Dimension> width = std::nullopt)
{
    return AlignColumn{letter, width, std::nullopt, std::nullopt};
}

}  // namespace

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
        if (const std::optional<AlignColumn> single = _columnLetter(open.text))
            return {*single};
        _error(DiagnosticCode::invalidColumnSpec, QStringLiteral("Invalid column specification '") + open.text + u'\'',
               open.span);
        return {};
    }
    ColumnList columns;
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
    for (;;) {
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
        if (t.isCharacter(u"}"))
            break;
        const QString& text = t.text;
        if (const std::optional<AlignColumn> letter = _columnLetter(text); letter && t.kind == TokenKind::character) {
            addColumn(*letter, t);
            continue;
        }
        if (expansions < kExpansionBudget && _x->isExpandable(t)) {
            ++expansions;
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
            if (const MacroPtr* type = macros.stateAs<MacroPtr>(QStringLiteral("coltype:") + text)) {
                if (const auto* macro = dynamic_cast<const TokenMacro*>(type->get())) {
                    ++expansions;
                    QList<TokenList> arguments;
                    for (int i = 0; i < macro->numArgs(); ++i)
                        arguments.append(_x->readArgument().tokens);
                    try {
                        const TokenList body = MacroExpander::substitute(macro->body(), arguments, t.span);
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
            addColumn(column(text), t);
        } else if (text == u">"_lit) {
            before = _tokenText(_rawGroupTokens());
        } else if (text == u"<"_lit) {
            const QString code = _tokenText(_rawGroupTokens());
            for (qsizetype i = columns.size() - 1; i >= 0; --i) {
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
            const QString raw = _rawStringArg();
            const bool cut = _rawTruncated;
            if (const std::optional<Dimension> width = _dimensionOf(support::esTrim(raw), t)) {
                addColumn(column(text, width), t);
            } else {
                if (!cut) {
                    _error(DiagnosticCode::invalidColumnSpec,
                           QStringLiteral("Invalid width '") + raw + QStringLiteral("' for a ") + text +
                               QStringLiteral(" column"),
                           t.span);
                }
                addColumn(column(QStringLiteral("l")), t);
            }
        } else if (text == u"*"_lit) {
            const std::optional<int64_t> n = support::parseInt64(support::esTrim(_rawStringArg()));
            const TokenList body = _rawGroupTokens();
            const int64_t count = std::clamp<int64_t>(n.value_or(0), 0, kMaxRepeat);
            try {
                // Repeats nest, so what they put back counts against the token limit.
                _x->chargeTokens(count * body.size(), t);
            } catch (const LimitExceeded& limit) {
                _abort(limit);
                break;
            }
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
    const Dimension each = width ? Dimension(width->value / aligns, width->unit) : Dimension(10, LengthUnit::em);
    ColumnList out;
    for (const ColumnSpec& c : columns) {
        const AlignColumn* a = std::get_if<AlignColumn>(&c);
        out.append(a && a->align == u"X"_lit ? ColumnSpec(column(QStringLiteral("p"), each)) : c);
    }
    return out;
}

}  // namespace orin
