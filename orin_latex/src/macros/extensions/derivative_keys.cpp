/*
 * Turns the optional argument of a derivative or differential command into a settings record, and
 * reads raw arguments off the expander in a way that can be undone. Text is cut at outer commas,
 * split at outer equals signs, and each item is offered to a setter that takes or refuses it;
 * refused items without a value are gathered as orders. A record gets its command's defaults
 * before the keys run, so the call's keys win. The reader is independent of the settings: it logs
 * the tokens it takes and pushes them back on request.
 */
#include "orin_latex/src/macros/extensions/derivative_keys.h"

#include "orin_latex/src/macros/extensions/package_arguments.h"

#include "support/es_text.h"
#include "support/regex.h"

namespace orin::derivative {
namespace {

// Brace depth over a text; the character after a backslash belongs to a control symbol
// ("\,", "\{") and is neither a brace, a separator nor an "=".
int depthStep(QChar c) { return c == u'{' ? 1 : c == u'}' ? -1 : 0; }

// A missing value matches nothing, so a bare key with a fixed value set is refused and ends up
// among the orders.
bool oneOf(const std::optional<QString>& value, std::initializer_list<const char16_t*> allowed)
{
    if (!value)
        return false;
    for (const char16_t* a : allowed) {
        if (*value == QStringView(a))
            return true;
    }
    return false;
}

const std::initializer_list<const char16_t*> scaleValues = {u"auto", u"none", u"big", u"Big", u"bigg", u"Bigg"};

// Turns a key's tail into a table name: "var-/!" gives "var_slash_compact", "eval-/" gives
// "eval_slash". The longest suffix goes first, since replacing "-/" earlier would leave a stray
// "!", and plain hyphens go last because the suffixes begin with one.
QString dvTarget(QString rest)
{
    rest.replace(QStringLiteral("-/!"), QStringLiteral("_slash_compact"));
    rest.replace(QStringLiteral("-!"), QStringLiteral("_compact"));
    rest.replace(QStringLiteral("-/"), QStringLiteral("_slash"));
    return rest.replace(u'-', u'_');
}

// "var-*" gives "var_star"; the star suffix must be replaced while its hyphen is still there.
QString difTarget(QString rest)
{
    rest.replace(QStringLiteral("-*"), QStringLiteral("_star"));
    return rest.replace(u'-', u'_');
}

// The "scale-", "delims-" and "sep-" keys, shared by both records.
template <typename Settings>
bool setTargetKey(Settings& s, const QString& key, const QString& value, const std::optional<QString>& given,
                  QString (*target)(QString))
{
    if (key.startsWith(u"scale-")) {
        if (!oneOf(given, scaleValues))
            return false;
        s.scales.insert(target(key.mid(6)), value);
        return true;
    }
    if (key.startsWith(u"delims-")) {
        // A value that is not two tokens leaves the earlier pair in place, yet the key counts as
        // taken, so a bare one does not turn into an order.
        if (const std::optional<DelimPair> pair = delimPair(value))
            s.delims.insert(target(key.mid(7)), *pair);
        return true;
    }
    if (key.startsWith(u"sep-")) {
        // A bare key arrives here with an empty value and so clears the separator of that
        // position.
        s.separators.insert(target(key.mid(4)), rubber(value));
        return true;
    }
    return false;
}

// The keys of a call's optional argument, bare unknown items replacing the orders.
template <typename Settings>
void applyCallKeys(Settings& s, const MacroArgument* keys, bool (*set)(Settings&, const QString&, const std::optional<QString>&))
{
    // Without an optional argument the command's defaults stand as they are.
    if (!keys)
        return;
    applyKeys(
        sourceText(keys->tokens), [&s, set](const QString& k, const std::optional<QString>& v) { return set(s, k, v); },
        [&s](const QStringList& orders) { s.order = orders; });
}

}  // namespace

QString unbrace(const QString& text)
{
    if (text.size() <= 1 || !text.startsWith(u'{') || !text.endsWith(u'}'))
        return text;
    int depth = 0;
    // The scan stops before the last character: if the depth falls to 0 by then, the first brace
    // closes early and the outer braces are no pair. "{a}{b}" stays whole, while "{a{b}}" gives
    // "a{b}".
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++i;
            continue;
        }
        depth += depthStep(text[i]);
        if (depth == 0)
            return text;
    }
    return text.mid(1, text.size() - 2);
}

QStringList clist(const QString& text)
{
    QStringList items;
    int depth = 0;
    qsizetype from = 0;
    // The index runs one past the last character so that the end of the text closes the final item
    // just as a comma does.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == u'\\') {
            ++i;
            continue;
        }
        if (i < text.size() && text[i] != u',') {
            depth += depthStep(text[i]);
            continue;
        }
        if (i < text.size() && depth > 0)
            continue;
        // Only the end of the text gets here with a brace still open; the unfinished item is
        // dropped.
        if (depth > 0)
            break;
        // Braces come off after the split, which lets them protect commas: "{a,b},c" gives "a,b"
        // and "c". The emptiness test comes last, so "{}" is dropped as well.
        const QString piece = unbrace(support::esTrim(QStringView(text).mid(from, i - from)));
        if (!piece.isEmpty())
            items << piece;
        from = i + 1;
    }
    return items;
}

qsizetype topLevelEquals(const QString& text)
{
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++i;
            continue;
        }
        depth += depthStep(text[i]);
        if (depth == 0 && text[i] == u'=')
            return i;
    }
    return -1;
}

QList<KeyValue> keyvals(const QString& text)
{
    QList<KeyValue> items;
    for (const QString& item : clist(text)) {
        const qsizetype n = topLevelEquals(item);
        // Covers both no "=" and a leading one: "=x" has no key before the sign and is kept whole
        // as a bare item. "var=" on the other hand has a value, an empty one, which the setters
        // treat differently from a bare "var".
        if (n < 1)
            items.append({item, std::nullopt});
        else
            items.append({support::esTrim(QStringView(item).left(n)), unbrace(support::esTrim(QStringView(item).mid(n + 1)))});
    }
    return items;
}

void applyKeys(const QString& text, const std::function<bool(const QString&, const std::optional<QString>&)>& setter,
               const std::function<void(const QStringList&)>& setOrders)
{
    QStringList orders;
    for (const KeyValue& item : keyvals(text)) {
        // The setter runs first for each item, and a refused item that has a value is dropped
        // silently.
        if (!setter(item.key, item.value) && !item.value)
            orders << item.key;
    }
    // Running after all items makes bare orders win over an "order" key wherever it stands:
    // "2,order=3" ends with the order "2". With no bare items the earlier orders are kept.
    if (!orders.isEmpty())
        setOrders(orders);
}

bool boolValue(const std::optional<QString>& value) { return !value || support::esTrim(*value) == u"true"; }

QString rubber(const QString& value)
{
    static const support::Regex integers(QStringLiteral("^-?\\d+(?:,\\d+){0,2}$"));
    // Spaces are removed in a copy used for matching only, because in TeX source they may matter
    // and the original must come back intact.
    QString compact = value;
    compact.remove(u' ');
    if (!integers.test(compact))
        return value;
    const QStringList parts = compact.split(u',');
    if (std::all_of(parts.cbegin(), parts.cend(), [](const QString& p) { return p.toLongLong() == 0; }))
        return {};
    // "3, 1, 2" becomes "\mskip 3mu plus 1mu minus 2mu"; with fewer numbers the later parts are
    // left out. The pattern admits a minus sign on the first number only.
    QString out = QStringLiteral("\\mskip ") + parts[0] + QStringLiteral("mu");
    if (parts.size() > 1)
        out += QStringLiteral(" plus ") + parts[1] + QStringLiteral("mu");
    if (parts.size() > 2)
        out += QStringLiteral(" minus ") + parts[2] + QStringLiteral("mu");
    return out;
}

std::optional<DelimPair> delimPair(const QString& value)
{
    // Lexing first makes a command count as one delimiter, so "\lvert\rvert" is a valid pair just
    // as "()" is.
    TokenList tokens;
    for (const Token& t : lexedText(value)) {
        if (!t.isEof() && !t.isSpace())
            tokens.append(t);
    }
    if (tokens.size() != 2)
        return std::nullopt;
    return DelimPair(tokens[0].text, tokens[1].text);
}

QString separator(const QHash<QString, QString>& separators, const QString& position)
{
    const QString s = separators.value(position);
    // The space ends a command at the tail of the separator; without it "\quad" followed by "x"
    // would read as "\quadx". An unknown position yields an empty string and no space.
    return s.isEmpty() ? s : s + u' ';
}

QString DvSettings::sep(const QString& position) const { return separator(separators, position); }
QString DifSettings::sep(const QString& position) const { return separator(separators, position); }

// Returns whether the item was taken. A refused value falls through the later tests to the final
// false, which lets applyKeys drop the item or treat it as an order.
bool setDvKey(DvSettings& s, const QString& key, const std::optional<QString>& given)
{
    const QString value = given.value_or(QString());
    // Sets numerator and denominator together; a later "style-inf-num" or "style-inf-den" then
    // changes just one of them.
    if (key == u"style-inf") {
        s.infNum = s.infDen = value;
        return true;
    }
    // These keys take any text, and a bare one stores an empty string.
    QString* text = key == u"style-inf-num"   ? &s.infNum
                    : key == u"style-inf-den" ? &s.infDen
                    : key == u"style-frac"    ? &s.frac
                    : key == u"style-frac-/"  ? &s.fracSlash
                    : key == u"sort-numerical" ? &s.sortNumerical
                    : key == u"mixed-order" || key == u"mixord" ? &s.mixedOrder
                                                                : nullptr;
    if (text) {
        *text = value;
        return true;
    }
    QString* twoWay = key == u"style-var" ? &s.styleVar : key == u"style-var-/" ? &s.styleVarSlash : nullptr;
    // The fraction and slash forms have no "mixed" style, unlike the compact forms below.
    if (twoWay && oneOf(given, {u"single", u"multiple"})) {
        *twoWay = value;
        return true;
    }
    QString* threeWay = key == u"style-var-!" ? &s.styleVarCompact : key == u"style-var-/!" ? &s.styleVarSlashCompact : nullptr;
    if (threeWay && oneOf(given, {u"single", u"multiple", u"mixed"})) {
        *threeWay = value;
        return true;
    }
    bool* flag = key == u"switch-*"      ? &s.switchStar
                 : key == u"switch-/"    ? &s.switchSlash
                 : key == u"switch-!"    ? &s.switchBang
                 : key == u"switch-sort" ? &s.switchSort
                 : key == u"fun"         ? &s.fun
                 : key == u"frac"        ? &s.fracDelims
                                         : nullptr;
    if (flag) {
        *flag = boolValue(given);
        return true;
    }
    if (key == u"sort-method") {
        // At most three criteria are kept, in order of priority. An empty list makes all terms
        // compare equal, so they stay in the order they were given.
        s.sortMethod = clist(value).mid(0, 3);
        return true;
    }
    if (key == u"var") {
        // A bare "var" flags every variable, while "var=" gives an empty list of positions.
        s.var = given ? clist(value) : QStringList{QStringLiteral("all")};
        return true;
    }
    if (key == u"order" || key == u"ord") {
        s.order = clist(value);
        return true;
    }
    if (setTargetKey(s, key, value, given, dvTarget))
        return true;
    // "sort-" and "-reverse" take 13 characters together, so a longer key is needed for a
    // criterion between them: "sort-abs-reverse" has 16 and gives "abs". The check also keeps out
    // "sort-reverse", where the two parts overlap.
    if (key.startsWith(u"sort-") && key.endsWith(u"-reverse") && key.size() > 13 &&
        (!given || oneOf(given, {u"true", u"false"}))) {
        const QString criterion = key.mid(5, key.size() - 13);
        if (boolValue(given))
            s.reversed.insert(criterion);
        else
            s.reversed.remove(criterion);
        return true;
    }
    return false;
}

bool setDifKey(DifSettings& s, const QString& key, const std::optional<QString>& given)
{
    const QString value = given.value_or(QString());
    if (key == u"style-inf") {
        s.inf = value;
        return true;
    }
    if (QString* style = key == u"style-var" ? &s.styleVar : key == u"style-var-*" ? &s.styleVarStar : nullptr) {
        // Refusing at once is enough here, as no later test matches these two keys.
        if (!oneOf(given, {u"single", u"multiple", u"mixed"}))
            return false;
        *style = value;
        return true;
    }
    if (key == u"switch-*") {
        s.switchStar = boolValue(given);
        return true;
    }
    if (key == u"var") {
        s.var = given ? clist(value) : QStringList{QStringLiteral("all")};
        return true;
    }
    if (key == u"order" || key == u"ord") {
        s.order = clist(value);
        return true;
    }
    return setTargetKey(s, key, value, given, difTarget);
}

// Common defaults come first, then those of the command, then the call's keys; each stage
// overwrites the one before, so this order must be kept. A name not listed below gets the upright
// "d" of the last branch.
DvSettings dvSettings(const QString& command, const MacroArgument* keys)
{
    DvSettings s;
    const DelimPair eval(QStringLiteral("."), QStringLiteral("\\rvert"));
    const DelimPair parens(QStringLiteral("("), QStringLiteral(")"));
    for (const char* target : {"eval", "eval_slash", "eval_compact"})
        s.delims.insert(QLatin1String(target), eval);
    for (const char* target : {"fun", "var", "var_compact", "frac", "frac_slash"})
        s.delims.insert(QLatin1String(target), parens);
    for (const char* position : {"var_inf", "ord_inf"})
        s.separators.insert(QLatin1String(position), QStringLiteral("\\mathop{}\\!"));
    for (const char* position : {"ord_ord", "var_var"})
        s.separators.insert(QLatin1String(position), QStringLiteral(","));
    s.infNum = command == u"pdv" || command == u"jdv" ? QStringLiteral("\\partial")
               : command == u"mdv"                   ? QStringLiteral("\\mathrm{D}")
               : command == u"fdv"                   ? QStringLiteral("\\delta")
               : command == u"adv"                   ? QStringLiteral("\\Delta")
                                                     : QStringLiteral("\\mathrm{d}");
    s.infDen = s.infNum;
    // Turns on the function form and flags the first variable; the call's keys can still undo
    // both.
    if (command == u"jdv") {
        s.fun = true;
        s.var = {QStringLiteral("1")};
    }
    if (command == u"pdv") {
        s.styleVar = s.styleVarSlash = s.styleVarSlashCompact = QStringLiteral("multiple");
        s.styleVarCompact = QStringLiteral("mixed");
        // Replaces the pairs set above, a null left delimiter and a right bar, with parentheses.
        for (const char* target : {"eval", "eval_slash", "eval_compact"})
            s.delims.insert(QLatin1String(target), parens);
    }
    applyCallKeys(s, keys, setDvKey);
    return s;
}

DifSettings difSettings(const QString& command, const MacroArgument* keys)
{
    DifSettings s;
    s.inf = command == u"pdif"   ? QStringLiteral("\\partial")
            : command == u"mdif" ? QStringLiteral("\\mathrm{D}")
            : command == u"fdif" ? QStringLiteral("\\delta")
            : command == u"adif" ? QStringLiteral("\\Delta")
                                 : QStringLiteral("\\mathrm{d}");
    // Replaces the record's own defaults, which are "multiple" for the plain form and "single" for
    // the starred one.
    if (command == u"pdif" || command == u"mdif") {
        s.styleVar = QStringLiteral("mixed");
        s.styleVarStar = QStringLiteral("multiple");
    }
    const DelimPair parens(QStringLiteral("("), QStringLiteral(")"));
    s.delims.insert(QStringLiteral("var"), parens);
    s.delims.insert(QStringLiteral("var_star"), parens);
    for (const char* position : {"begin", "var_inf"})
        s.separators.insert(QLatin1String(position), QStringLiteral("\\mathop{}\\!"));
    for (const char* position : {"var_var", "ord_ord"})
        s.separators.insert(QLatin1String(position), QStringLiteral(","));
    applyCallKeys(s, keys, setDifKey);
    return s;
}

Token RawReader::_pop()
{
    const Token t = _x.popRaw();
    // The end of input is not logged, because pushing it back would put an end marker into the
    // token stream.
    if (!t.isEof())
        _read.append(t);
    return t;
}

void RawReader::_skipSpaces()
{
    // Skipped spaces go through _pop and so are restored by unread too.
    while (_x.peekRaw().isSpace())
        _pop();
}

// Takes the character only on a match, but the spaces before it stay consumed either way; a caller
// that needs them back must use unread or unreadFrom.
bool RawReader::character(QStringView c)
{
    _skipSpaces();
    if (!_x.peekRaw().isCharacter(c))
        return false;
    _pop();
    return true;
}

bool RawReader::nextIs(QStringView c)
{
    _skipSpaces();
    return _x.peekRaw().isCharacter(c);
}

std::optional<MacroArgument> RawReader::optional()
{
    if (!character(u"["))
        return std::nullopt;
    return _until(u"]");
}

// Reads one argument as TeX does: a braced group without its braces, or else a single token.
MacroArgument RawReader::argument()
{
    _skipSpaces();
    const Token next = _x.peekRaw();
    if (next.isEof())
        return MacroArgument{{}, next.span.end, true};
    // This brace closes a group opened outside the argument, so it is left in the input and the
    // argument is empty and complete.
    if (next.isCharacter(u"}"))
        return MacroArgument{{}, next.span.start, false};
    _pop();
    if (next.isCharacter(u"{")) {
        MacroArgument a = _until(u"}");
        a.brace = next.span;
        return a;
    }
    return MacroArgument{{next}, next.span.end, false};
}

// Collects tokens up to the closer, which is consumed but not stored. Inner braces are stored and
// hide the closer: in "[a{]}b]" the first "]" belongs to the argument.
MacroArgument RawReader::_until(QStringView close)
{
    MacroArgument a;
    int depth = 0;
    for (;;) {
        const Token t = _pop();
        // The input ran out before the closer; what was read is kept and marked incomplete.
        if (t.isEof()) {
            a.end = t.span.end;
            a.incomplete = true;
            return a;
        }
        if (t.isCharacter(u"{")) {
            ++depth;
        } else if (t.isCharacter(u"}")) {
            if (depth == 0 && close == u"}") {
                a.end = t.span.end;
                return a;
            }
            --depth;
        } else if (t.kind == TokenKind::character && t.text == close && depth == 0) {
            a.end = t.span.end;
            return a;
        }
        a.tokens.append(t);
    }
}

void RawReader::unread()
{
    unreadFrom(0);
}

// The log is cut to the mark after the push, so a later unread cannot give the same tokens back
// twice. Marks taken beyond this one are no longer valid afterwards.
void RawReader::unreadFrom(qsizetype mark)
{
    _x.pushAll(_read.mid(mark));
    _read.resize(mark);
}

}  // namespace orin::derivative
