/*
 * Builds the constant name tables once, on first use, and merges them into a single lookup by
 * control sequence name. The smaller tables are function-local statics returned by reference, and
 * parserName() walks them together with the command, symbol, accent and row-command tables to fill
 * one record per name. Those records point into the source tables instead of copying from them, so
 * the tables must not change after the first lookup. A per-thread cache sits in front of the
 * merged table. Two character maps, built from parallel strings, turn superscript and subscript
 * characters back into plain ones.
 */
#include "orin_latex/src/parser/parser_tables.h"

#include "orin_latex/src/lexer/name_cache.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/symbols/accents.h"
#include "orin_latex/src/symbols/math_symbols.h"
#include "orin_latex/src/symbols/text_symbols.h"

namespace orin {

// The flag tells whether scripts go above and below the operator by default: false for \sin, true
// for \lim. Put a new name in the loop that matches its behaviour. parserName() hands out the
// address of the flag, so a null pointer there means no operator and is different from a false
// flag.
const OrderedTable<bool>& namedOperators()
{
    static const OrderedTable<bool> table = [] {
        OrderedTable<bool> t;
        for (const char16_t* n :
             {u"\\arcsin", u"\\arccos", u"\\arctan", u"\\arctg", u"\\arcctg", u"\\arg", u"\\ch", u"\\cos", u"\\cosec",
              u"\\cosh", u"\\cot", u"\\cotg", u"\\coth", u"\\csc", u"\\ctg", u"\\cth", u"\\deg", u"\\dim", u"\\exp",
              u"\\hom", u"\\ker", u"\\lg", u"\\ln", u"\\log", u"\\sec", u"\\sin", u"\\sinh", u"\\sh", u"\\tan",
              u"\\tanh", u"\\tg", u"\\th"})
            t.put(QString::fromUtf16(n), false);
        for (const char16_t* n : {u"\\det", u"\\gcd", u"\\inf", u"\\lim", u"\\liminf", u"\\limsup", u"\\max", u"\\min",
                                  u"\\Pr", u"\\sup"})
            t.put(QString::fromUtf16(n), true);
        return t;
    }();
    return table;
}

namespace {

// One list feeds both bigOperators() and limitsByDefaultChars(), so a name added here reaches the
// two sets together.
const QStringList& bigOperatorNames()
{
    static const QStringList names = {
        QStringLiteral("\\sum"),     QStringLiteral("\\prod"),      QStringLiteral("\\coprod"),
        QStringLiteral("\\bigcup"),  QStringLiteral("\\bigcap"),    QStringLiteral("\\bigvee"),
        QStringLiteral("\\bigwedge"), QStringLiteral("\\bigoplus"), QStringLiteral("\\bigotimes"),
        QStringLiteral("\\bigodot"), QStringLiteral("\\biguplus"),  QStringLiteral("\\bigsqcup"),
        QStringLiteral("\\bigsqcap"), QStringLiteral("\\intop"),
    };
    return names;
}

}  // namespace

const QSet<QString>& bigOperators()
{
    // Both iterators have to come from the same list, which holds because bigOperatorNames()
    // returns a reference to one static object.
    static const QSet<QString> set(bigOperatorNames().cbegin(), bigOperatorNames().cend());
    return set;
}

// Goes from names to the characters they print. A name that mathSymbols() lacks is left out
// silently, so a misspelt entry in the list shows up only as a missing character.
const QSet<QString>& limitsByDefaultChars()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QString& name : bigOperatorNames()) {
            // Keeps the text of \intop from being added, while the name itself stays in
            // bigOperators().
            if (name == u"\\intop"_lit)
                continue;
            if (const SymbolInfo* info = mathSymbols().find(name))
                s.insert(info->text);
        }
        return s;
    }();
    return set;
}

const OrderedTable<BraceInfo>& braces()
{
    static const OrderedTable<BraceInfo> table = [] {
        OrderedTable<BraceInfo> t;
        t.put(QStringLiteral("\\overbrace"), {QStringLiteral("\u23DE"), true});
        t.put(QStringLiteral("\\underbrace"), {QStringLiteral("\u23DF"), false});
        t.put(QStringLiteral("\\overbracket"), {QStringLiteral("\u23B4"), true});
        t.put(QStringLiteral("\\underbracket"), {QStringLiteral("\u23B5"), false});
        t.put(QStringLiteral("\\overparen"), {QStringLiteral("\u23DC"), true});
        t.put(QStringLiteral("\\underparen"), {QStringLiteral("\u23DD"), false});
        return t;
    }();
    return table;
}

const QStringList& extensibleArrows()
{
    static const QStringList names = [] {
        QStringList l;
        for (const char16_t* n :
             {u"\\xrightarrow", u"\\xleftarrow", u"\\xRightarrow", u"\\xLeftarrow", u"\\xleftrightarrow",
              u"\\xLeftrightarrow", u"\\xhookleftarrow", u"\\xhookrightarrow", u"\\xmapsto", u"\\xrightharpoondown",
              u"\\xrightharpoonup", u"\\xleftharpoondown", u"\\xleftharpoonup", u"\\xrightleftharpoons",
              u"\\xleftrightharpoons", u"\\xlongequal", u"\\xtwoheadrightarrow", u"\\xtwoheadleftarrow", u"\\xtofrom",
              u"\\xrightleftarrows", u"\\xrightequilibrium", u"\\xleftequilibrium"})
            l << QString::fromUtf16(n);
        return l;
    }();
    return names;
}

// The reference stays valid because it points into a static table that is never changed after it
// is built, or to the static empty record. Callers can therefore test the fields without first
// asking whether the name is known.
const ParserName& parserName(const QString& name)
{
    static const QHash<QString, ParserName> names = [] {
        QHash<QString, ParserName> n;
        for (const auto& [key, spec] : commandTable())
            n[key].command = &spec;
        for (const auto& [key, info] : mathSymbols())
            n[key].mathSymbol = &info;
        for (const auto& [key, limits] : namedOperators())
            n[key].namedOperator = &limits;
        for (const auto& [key, text] : textSymbols())
            n[key].textSymbol = &text;
        for (const auto& [key, info] : accents())
            n[key].accent = &info;
        for (const auto& [key, info] : braces())
            n[key].brace = &info;
        for (const QString& key : extensibleArrows())
            n[key].extensibleArrow = true;
        for (const QString& key : rowCommands())
            n[key].rowCommand = true;
        return n;
    }();
    static const ParserName none;
    // On the heap, as MacroTable's cache.
    thread_local const auto known = std::make_unique<NameCache<const ParserName*, 512>>();
    if (const ParserName* const* entry = known->find(name))
        return **entry;
    const auto it = names.constFind(name);
    const ParserName& found = it == names.constEnd() ? none : it.value();
    // Misses are cached as well, as a pointer to the empty record, so an unknown name repeated in
    // a formula does not reach the hash each time it is found in the cache.
    known->put(name, &found);
    return found;
}

namespace {

// Pairs the strings by position and stops at the end of from, so to must be at least as long. Each
// entry is one UTF-16 unit; a character outside the basic plane would break the pairing. If a
// character occurs twice in from, the later pair wins.
QHash<QChar, QChar> charTable(const char16_t* from, const char16_t* to)
{
    QHash<QChar, QChar> t;
    for (; *from; ++from, ++to)
        t.insert(QChar(*from), QChar(*to));
    return t;
}

}  // namespace

const QHash<QChar, QChar>& superscriptChars()
{
    // The literals are split so that line n of the first matches line n of the second. On the
    // first line the third character, U+00B2, meets the third one, 2. The minus is U+2212, not the
    // ASCII hyphen. Insert a pair at the same place in both.
    static const QHash<QChar, QChar> table = charTable(
        u"\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079\u207A\u207B\u207C\u207D\u207E\u207F\u2071"
        u"\u1D2C\u1D2E\u1D30\u1D31\u1D33\u1D34\u1D35\u1D36\u1D37\u1D38\u1D39\u1D3A\u1D3C\u1D3E\u1D3F\u1D40\u1D41"
        u"\u2C7D\u1D42\u1D43\u1D47\u1D9C\u1D48\u1D49\u1DA0\u1D4D\u02B0\u02B2\u1D4F\u02E1\u1D50\u1D52\u1D56\u02B3"
        u"\u02E2\u1D57\u1D58\u1D5B\u02B7\u02E3\u02B8\u1DBB\u1D45\u1D5D\u1D5E\u1D5F\u1D4B\u1DBF\u1DA5\u1D60\u1D61",
        u"0123456789+\u2212=()ni"
        u"ABDEGHIJKLMNOPRTU"
        u"VWabcdefghjklmopr"
        u"stuvwxyz\u03B1\u03B2\u03B3\u03B4\u03B5\u03B8\u03B9\u03C6\u03C7");
    return table;
}

const QHash<QChar, QChar>& subscriptChars()
{
    // Laid out like the superscripts, with 15, 17 and 6 characters on the three lines of either
    // string.
    static const QHash<QChar, QChar> table = charTable(
        u"\u2080\u2081\u2082\u2083\u2084\u2085\u2086\u2087\u2088\u2089\u208A\u208B\u208C\u208D\u208E"
        u"\u2090\u2091\u2092\u2093\u2095\u2096\u2097\u2098\u2099\u209A\u209B\u209C\u1D62\u2C7C\u1D63\u1D64\u1D65"
        u"\u2094\u1D66\u1D67\u1D68\u1D69\u1D6A",
        u"0123456789+\u2212=()"
        u"aeoxhklmnpstijruv"
        u"\u0259\u03B2\u03B3\u03C1\u03C6\u03C7");
    return table;
}

}  // namespace orin
