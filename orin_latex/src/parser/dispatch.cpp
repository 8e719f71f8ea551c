// LatexParser: command dispatch, definedness, partial commands at the end and suggestions.
#include "orin_latex/src/parser/latex_parser.h"

#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/parser_tables.h"
#include "orin_latex/src/parser/switch_tables.h"
#include "orin_latex/src/symbols/text_symbols.h"

#include <algorithm>
#include <vector>

namespace orin {
namespace {

// Names of a hash map in a stable order.
QStringList sortedKeys(QStringList keys)
{
    // The key order of a Qt hash can differ between runs, and the position in the name list
    // decides ties between suggestions.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Known to one of the parser's own tables (not the macro layers or registers).
bool inParserTables(const QString& name)
{
    // Shared by _isDefined and _fallbacks, so a table added to the dispatch has to be added here
    // too for both to know its names.
    const ParserName& tables = parserName(name);
    return tables.command || tables.mathSymbol || tables.textSymbol || tables.namedOperator || tables.accent ||
           tables.brace || tables.extensibleArrow || fontSwitches().contains(name) || styleSwitches().contains(name) ||
           sizeSwitches().contains(name) || isInfixCommand(name);
}

template <typename Table>
void appendKeys(QStringList& out, const Table& table)
{
    for (const auto& entry : table)
        out << entry.first;
}

}  // namespace

// Tries the meanings of a name in a fixed order: a register bound in the macro state, a parser
// command, symbols by mode, accents, braces, arrows, then other registers. Each path removes the
// token exactly once, and before any argument is read, since handlers expect the input to begin
// right after their command.
NodePtr LatexParser::_command(const Token& token)
{
    const QString& name = token.text;
    // Asked first so that the prefixed key is not built for every command when no state is held.
    if (macros.hasState()) {
        if (const RegisterRef* ref = macros.stateAs<RegisterRef>(QLatin1Char('b') + name)) {
            // Copied because ref points into the macro state, and the value must not depend on
            // that entry once more input is processed.
            const RegisterRef bound = *ref;
            _pop();
            return _register(token, bound);
        }
    }
    const ParserName& tables = _parserName(name);
    if (const CommandSpec* spec = tables.command) {
        // The wrong mode is only reported; the handler still runs.
        if (mode == Mode::text && !spec->inText) {
            _nonstrict(DiagnosticCode::mathCommandInText, name + QStringLiteral(" is a math command used in text mode"),
                       token.span);
        }
        _pop();
        return _nestedOrNull(token, [&] { return spec->handler(*this, token); });
    }
    // Each mode looks in its own symbol table before borrowing from the other with a diagnostic,
    // so a name in both tables gets the native meaning silently. Named operators are looked up in
    // math mode only; in text they fall through to the later tests.
    if (mode == Mode::math) {
        if (const SymbolInfo* info = tables.mathSymbol) {
            _pop();
            return _symbolNode(token, *info);
        }
        // The pointer tells whether the name is an operator and the bool behind it is the limits
        // flag, so a false flag still counts as found.
        if (const bool* limits = tables.namedOperator) {
            _pop();
            return _namedOperator(token, name.mid(1), *limits);
        }
        if (const QString* text = tables.textSymbol) {
            _pop();
            _nonstrict(DiagnosticCode::textSymbolInMath, name + QStringLiteral(" is a text symbol used in math mode"),
                       token.span);
            return makeNode<SymbolNode>(token.span, *text, AtomType::ord, name);
        }
    } else {
        if (const QString* text = tables.textSymbol) {
            _pop();
            return makeNode<TextNode>(token.span, protectQuotes(*text));
        }
        if (const SymbolInfo* info = tables.mathSymbol) {
            _pop();
            _nonstrict(DiagnosticCode::mathSymbolInText, name + QStringLiteral(" is a math symbol used in text mode"),
                       token.span);
            return makeNode<TextNode>(token.span, info->text);
        }
    }
    if (const AccentInfo* info = tables.accent) {
        _pop();
        return _nestedOrNull(token, [&] { return _accent(token, *info); });
    }
    if (const BraceInfo* brace = tables.brace) {
        _pop();
        return _nestedOrNull(token, [&] { return _brace(token, brace->glyph, brace->over); });
    }
    if (tables.extensibleArrow) {
        _pop();
        return _nestedOrNull(token, [&] { return _extensibleArrow(token); });
    }
    if (const std::optional<RegisterRef> ref = registerOf(macros, name)) {
        _pop();
        return _register(token, *ref);
    }
    _pop();
    // A macro kept from expansion (\noexpand) that the parser has no meaning for does nothing,
    // as \relax would.
    if (token.noexpand && macros[name])
        return nullptr;
    // While input is still being typed, an unfinished name such as \fra at the very end gives an
    // incomplete node instead of an error.
    if (_isPartialAtEnd(token))
        return makeNode<IncompleteNode>(token.span, name);
    // Past the kept diagnostics the message is dropped, so no fix is looked for.
    std::optional<QString> suggestion;
    if (!diagnostics.full()) {
        // The result is cached even when there is no suggestion, so a name repeated through a
        // formula is searched for once.
        auto known = _suggestions.find(name);
        if (known == _suggestions.end())
            known = _suggestions.insert(name, _suggestionFor(name));
        suggestion = *known;
    }
    QString message = QStringLiteral("Undefined control sequence: ") + name;
    if (suggestion)
        message += QStringLiteral(" (did you mean ") + *suggestion + QStringLiteral("?)");
    return _errorNode(DiagnosticCode::undefinedControlSequence, message, token);
}

// A one-entry cache over parserName(). It keeps the address of the result between calls, so
// parserName() must return a reference that stays valid.
const ParserName& LatexParser::_parserName(const QString& name)
{
    // The row loop and the dispatch ask for the same name in turn; names are mostly shared
    // texts, so the pointer test answers most repeats.
    if (!_lastParserName || _lastName.size() != name.size() ||
        (_lastName.constData() != name.constData() && _lastName != name)) {
        // Holding the string shares its buffer and keeps it alive, so the buffer cannot be reused
        // for another name; that is why an equal pointer with an equal size proves equal text.
        _lastName = name;
        _lastParserName = &parserName(name);
    }
    return *_lastParserName;
}

bool LatexParser::_isDefined(const QString& name) const
{
    // Environments are asked for in braces, as {matrix}. The size test keeps a lone "{" out, for
    // which the length passed to mid() would be -1, meaning the whole rest.
    if (name.startsWith(u'{') && name.size() >= 2 && environmentNames().contains(name.mid(1, name.size() - 2)))
        return true;
    return macros.hasOwn(name) || inParserTables(name) || registerOf(macros, name).has_value();
}

// True when the token is a control word standing literally at the end of the source. Comparing the
// source slice with the token's text rules out tokens whose span covers something else, as can
// happen after macro expansion; the range tests before it keep the slice valid.
bool LatexParser::_typedAtEnd(const Token& token) const
{
    return options.partialInput && token.kind == TokenKind::controlWord && token.span.end == textLength() &&
           token.span.start >= 0 && token.span.end >= token.span.start &&
           QStringView(source.text()).mid(token.span.start, token.span.length()) == token.text;
}

bool LatexParser::_isPartialAtEnd(const Token& token) const
{
    if (!_typedAtEnd(token))
        return false;
    // Strictly longer, so a name does not count as the beginning of itself.
    auto extends = [&token](const QString& known) {
        return known.size() > token.text.size() && known.startsWith(token.text);
    };
    const QStringList& names = _allCommandNames();
    if (std::any_of(names.cbegin(), names.cend(), extends))
        return true;
    // Collected only when no built-in name extends the token.
    const QStringList user = macros.definedNames();
    return std::any_of(user.cbegin(), user.cend(), extends);
}

// Linear search over both lists. Names of up to four characters, backslash included, may differ by
// one edit and longer ones by two. On equal distance the shorter candidate wins, and on equal
// length the earlier one, so known names go before defined ones.
std::optional<QString> LatexParser::suggestCommand(const QString& name, const QStringList& known,
                                                  const QStringList& defined)
{
    const int max = name.size() > 4 ? 2 : 1;
    // One above the limit, which is also what _distance returns for "too far", so such a candidate
    // can never become the best.
    int bestDistance = max + 1;
    const QString* best = nullptr;
    for (const QStringList* candidates : {&known, &defined}) {
        for (const QString& candidate : *candidates) {
            // A known name that reached the undefined path is not offered as its own fix.
            if (std::abs(candidate.size() - name.size()) > max || candidate == name)
                continue;
            const int d = _distance(name, candidate, max);
            if (d < bestDistance || (d == bestDistance && best && candidate.size() < best->size())) {
                bestDistance = d;
                best = &candidate;
            }
        }
    }
    if (best && bestDistance <= max)
        return *best;
    return std::nullopt;
}

// Finds a suggestion under the same length limit as suggestCommand, but through two tries: a
// static one for the built-in names and a member one that follows the user's names.
std::optional<QString> LatexParser::_suggestionFor(const QString& name)
{
    const int max = name.size() > 4 ? 2 : 1;
    const QStringList& all = _allCommandNames();
    // A match's position is used as an index into the list, so names must be added in list order
    // with none skipped.
    static const NameTrie allNames = [&all] {
        NameTrie trie;
        for (const QString& n : all)
            trie.add(n);
        return trie;
    }();
    const QStringList& user = macros.userNames();
    const qsizetype indexed = _userNames.size();
    // The trie is kept while the list is no shorter than what was indexed and the last indexed
    // name is still in its place; then only the names after it are added. Otherwise it is rebuilt
    // from nothing.
    if (indexed > user.size() || (indexed > 0 && user[indexed - 1] != _lastUserName))
        _userNames = NameTrie();
    for (qsizetype i = _userNames.size(); i < user.size(); ++i)
        _userNames.add(user[i]);
    _lastUserName = user.isEmpty() ? QString() : user.last();

    // A known name that reached the undefined path is not offered as its own fix.
    const std::optional<NameTrie::Match> builtIn = allNames.nearest(name, max, [&](qsizetype p) { return all[p] == name; });
    // The list can hold names that no longer have a definition. They stay in the trie to keep
    // positions aligned and are rejected here.
    const std::optional<NameTrie::Match> own = _userNames.nearest(name, max, [&](qsizetype p) {
        return user[p] == name || !macros.hasUserDefinition(user[p]);
    });
    // User names come after the known ones: one wins only when nearer or shorter.
    if (own && (!builtIn || own->distance < builtIn->distance ||
                (own->distance == builtIn->distance && user[own->position].size() < all[builtIn->position].size())))
        return user[own->position];
    if (builtIn)
        return all[builtIn->position];
    return std::nullopt;
}

// The optimal string alignment distance (edits and swaps of neighbours), or max + 1 when it is
// over max. Only cells within max of the diagonal can lie on a path of cost max or less, so a
// row keeps those, the others reading as max + 1; three rows are kept for the swaps.
int LatexParser::_distance(QStringView a, QStringView b, int max)
{
    const qsizetype n = a.size(), m = b.size();
    const int over = max + 1;
    // Each unit of length difference costs at least one edit. Past this test the band of cells
    // below is never empty unless b is empty.
    if (std::abs(n - m) > max)
        return over;
    constexpr qsizetype kOnStack = 64;
    // Three rows of m + 1 cells fit while m is at most 63; longer names use the heap.
    int onStack[3 * kOnStack];
    std::vector<int> onHeap;
    int* cells = onStack;
    if (m >= kOnStack) {
        onHeap.resize(size_t(3 * (m + 1)));
        cells = onHeap.data();
    }
    std::fill(cells, cells + 3 * (m + 1), over);
    int* before = cells;           // row i - 2
    int* last = before + (m + 1);  // row i - 1
    int* row = last + (m + 1);     // row i
    for (qsizetype j = 0; j <= m; ++j)
        last[j] = int(std::min<qsizetype>(j, over));
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype lo = std::max<qsizetype>(1, i - max), hi = std::min<qsizetype>(m, i + max);
        row[0] = int(std::min<qsizetype>(i, over));
        // The buffers rotate, so this one still holds an older row. The cell left of the band has
        // to be reset because the loop reads it as row[j - 1].
        row[lo - 1] = lo == 1 ? row[0] : over;
        // The band moves one cell to the right per row, so the next row reads this cell as
        // last[j].
        if (hi < m)
            row[hi + 1] = over;
        int rowMin = over;
        for (qsizetype j = lo; j <= hi; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int v = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // A swap of neighbours costs one edit from two rows and two columns back. For "ab"
            // against "ba" the last cell is 2 by plain edits, but before[0] + 1 gives 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && before[j - 2] + 1 < v)
                v = before[j - 2] + 1;
            v = std::min(v, over);
            row[j] = v;
            rowMin = std::min(rowMin, v);
        }
        // Once a whole row is over the limit no later row can come back under it, not even by a
        // swap, as the skipped row would hold a cell no dearer than the swap's result. With an
        // empty b the band has no cells and rowMin says nothing, hence the test of m.
        if (m > 0 && rowMin > max)
            return over;
        // The finished row becomes last, last becomes before, and the oldest buffer is reused for
        // the next row.
        std::swap(before, last);
        std::swap(last, row);
    }
    // After the rotation the final row is in last; with an empty a it is still the starting row.
    return last[m];
}

const QStringList& LatexParser::_allCommandNames()
{
    static const QStringList names = [] {
        QStringList l;
        appendKeys(l, commandTable());
        appendKeys(l, mathSymbols());
        appendKeys(l, textSymbols());
        appendKeys(l, namedOperators());
        appendKeys(l, accents());
        appendKeys(l, braces());
        l += extensibleArrows();
        l += builtinMacroNames();
        l += allExtensionCommands();
        l += fallbackMacroNames();
        appendKeys(l, fontSwitches());
        appendKeys(l, styleSwitches());
        appendKeys(l, sizeSwitches());
        l += infixCommandNames();
        // Listed by hand beside the tables, so that an unfinished \rig at the end, for instance,
        // is recognised as the beginning of \right.
        for (const char16_t* n : {u"\\limits", u"\\nolimits", u"\\displaylimits", u"\\middle", u"\\right", u"\\end",
                                  u"\\endgroup", u"\\cr", u"\\newline", u"\\tabularnewline", u"\\item", u"\\verb",
                                  u"\\color", u"\\numexpr", u"\\dimexpr", u"\\glueexpr", u"\\muexpr"})
            l << QString::fromUtf16(n);
        l += sortedKeys(builtinRegisters().keys());
        return l;
    }();
    return names;
}

// A fallback is kept only when neither the parser's tables nor the built-in macros know the name,
// so it cannot stand in for a meaning that exists. Names without a definition are left out.
const MacroMapPtr& LatexParser::_fallbacks()
{
    static const MacroMapPtr map = [] {
        auto m = std::make_shared<MacroMap>();
        const MacroMapPtr& all = fallbackMacros();
        for (const QString& name : fallbackMacroNames()) {
            if (inParserTables(name) || builtinMacros()->contains(name))
                continue;
            if (const MacroPtr def = all->value(name))
                m->insert(name, def);
        }
        return fixedMacros(std::move(m));
    }();
    return map;
}

}  // namespace orin
