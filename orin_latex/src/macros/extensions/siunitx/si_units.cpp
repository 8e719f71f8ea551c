/*
 * Turns siunitx unit text into TeX. expandUnitMacros first reduces the text to macro tokens,
 * parseUnits folds those into Unit records with signed powers, and formatUnits lays the records
 * out according to the per-mode. Text that is not purely known macros goes to literal instead,
 * which keeps its written form and adds the unit font. unitToTex drives these steps and falls back
 * to the given text when an expansion grows too large. It expects settings already merged with the
 * unit's own options, which forUnit supplies.
 */
#include "orin_latex/src/macros/extensions/siunitx/si_units.h"

#include "orin_latex/src/macros/extensions/siunitx/si_format.h"
#include "support/ascii.h"
#include "support/es_text.h"
#include "support/number_text.h"
#include "support/regex.h"

#include <QtCore/QHash>

#include <cmath>

namespace orin::siunitx {

namespace {

// Bounds the tokens kept during one expandUnitMacros call, summed over its nesting levels.
constexpr qsizetype kMaxUnitTokens = 10000;
// Stops declared units that refer to themselves, directly or through each other; at this depth a
// declared name is kept as a token instead of being expanded.
constexpr int kMaxDeclaredDepth = 8;

// A symbol that starts with a backslash is finished TeX and is not put in the unit font by
// parseUnits; the others are plain text and are.
const QHash<QString, QString>& builtinUnits()
{
    static const QHash<QString, QString> table = {
        {"\\metre", "m"}, {"\\second", "s"}, {"\\gram", "g"}, {"\\ampere", "A"}, {"\\kelvin", "K"},
        {"\\mole", "mol"}, {"\\candela", "cd"}, {"\\becquerel", "Bq"}, {"\\degreeCelsius", "\u00b0C"},
        {"\\coulomb", "C"}, {"\\farad", "F"}, {"\\gray", "Gy"}, {"\\hertz", "Hz"}, {"\\henry", "H"},
        {"\\joule", "J"}, {"\\katal", "kat"}, {"\\lumen", "lm"}, {"\\lux", "lx"}, {"\\newton", "N"},
        {"\\ohm", "\u03a9"}, {"\\pascal", "Pa"}, {"\\radian", "rad"}, {"\\siemens", "S"}, {"\\sievert", "Sv"},
        {"\\steradian", "sr"}, {"\\tesla", "T"}, {"\\volt", "V"}, {"\\watt", "W"}, {"\\weber", "Wb"},
        {"\\astronomicalunit", "au"}, {"\\bel", "B"}, {"\\dalton", "Da"}, {"\\day", "d"},
        {"\\electronvolt", "eV"}, {"\\hectare", "ha"}, {"\\hour", "h"}, {"\\litre", "L"}, {"\\minute", "min"},
        {"\\neper", "Np"}, {"\\tonne", "t"}, {"\\arcminute", "\u2032"}, {"\\arcsecond", "\u2033"},
        {"\\degree", "\u00b0"}, {"\\percent", "\\%"}, {"\\bit", "bit"}, {"\\byte", "B"},
        {"\\atomicmassunit", "u"}, {"\\bar", "bar"}, {"\\barn", "b"}, {"\\bohr", "\\text{$a$}_{0}"},
        {"\\clight", "\\text{$c$}_{0}"}, {"\\electronmass", "\\text{$m$}_{\\mathrm{e}}"},
        {"\\elementarycharge", "\\text{$e$}"}, {"\\hartree", "\\text{$E$}_{\\mathrm{h}}"}, {"\\knot", "kn"},
        {"\\mmHg", "mmHg"}, {"\\nauticalmile", "M"}, {"\\planckbar", "\\text{$\\hbar$}"},
        {"\\angstrom", "\u00c5"}, {"\\molar", "M"}, {"\\calorie", "cal"}, {"\\atm", "atm"},
    };
    return table;
}

const QHash<QString, QString>& builtinPrefixes()
{
    static const QHash<QString, QString> table = {
        {"\\quecto", "q"}, {"\\ronto", "r"}, {"\\yocto", "y"}, {"\\zepto", "z"}, {"\\atto", "a"},
        {"\\femto", "f"}, {"\\pico", "p"}, {"\\nano", "n"}, {"\\micro", "\u00b5"}, {"\\milli", "m"},
        {"\\centi", "c"}, {"\\deci", "d"}, {"\\deca", "da"}, {"\\deka", "da"}, {"\\hecto", "h"},
        {"\\kilo", "k"}, {"\\mega", "M"}, {"\\giga", "G"}, {"\\tera", "T"}, {"\\peta", "P"},
        {"\\exa", "E"}, {"\\zetta", "Z"}, {"\\yotta", "Y"}, {"\\ronna", "R"}, {"\\quetta", "Q"},
        {"\\kibi", "Ki"}, {"\\mebi", "Mi"}, {"\\gibi", "Gi"}, {"\\tebi", "Ti"}, {"\\pebi", "Pi"},
        {"\\exbi", "Ei"}, {"\\zebi", "Zi"}, {"\\yobi", "Yi"},
    };
    return table;
}

// Abbreviation -> the macro text it stands for. Regular rows are a prefix letter and a unit symbol.
QHash<QString, QString> makeAbbreviations()
{
    static const QHash<QChar, QString> letters = {
        {u'f', "\\femto"}, {u'p', "\\pico"}, {u'n', "\\nano"},  {u'u', "\\micro"}, {u'm', "\\milli"},
        {u'c', "\\centi"}, {u'd', "\\deci"}, {u'h', "\\hecto"}, {u'k', "\\kilo"},  {u'M', "\\mega"},
        {u'G', "\\giga"},  {u'T', "\\tera"}, {u'a', "\\atto"},
    };
    static const QList<QPair<QString, QStringList>> rows = {
        {"\\ampere", {"A", "pA", "nA", "uA", "mA", "kA"}},
        {"\\hertz", {"Hz", "mHz", "kHz", "MHz", "GHz", "THz"}},
        {"\\mole", {"mol", "fmol", "pmol", "nmol", "umol", "mmol", "kmol"}},
        {"\\volt", {"V", "pV", "nV", "uV", "mV", "kV"}},
        {"\\gram", {"fg", "pg", "ng", "ug", "mg", "g", "kg"}},
        {"\\watt", {"W", "nW", "uW", "mW", "kW", "MW", "GW"}},
        {"\\joule", {"J", "uJ", "mJ", "kJ"}},
        {"\\electronvolt", {"eV", "meV", "keV", "MeV", "GeV", "TeV"}},
        {"\\metre", {"pm", "m", "nm", "um", "mm", "cm", "dm", "km"}},
        {"\\kelvin", {"K"}},
        {"\\farad", {"F", "fF", "pF", "nF", "uF", "mF"}},
        {"\\henry", {"H", "fH", "pH", "nH", "uH", "mH"}},
        {"\\coulomb", {"C", "nC", "uC", "mC"}},
        {"\\tesla", {"T", "uT", "mT"}},
        {"\\newton", {"N", "mN", "kN", "MN"}},
        {"\\pascal", {"Pa", "kPa", "MPa", "GPa"}},
        {"\\second", {"s", "as", "fs", "ps", "ns", "us", "ms"}},
    };
    QHash<QString, QString> table;
    for (const auto& [unit, names] : rows) {
        // The prefix letter is what remains after cutting the unit's symbol off the end: "kHz"
        // without "Hz" leaves "k" and maps to \kilo\hertz, while "Hz" leaves nothing and maps to
        // \hertz. A letter missing from the table above would yield the unit without its prefix,
        // so new rows need their letter there.
        const QString symbol = builtinUnits().value(unit);
        for (const QString& name : names) {
            const QString prefix = name.chopped(symbol.size());
            table.insert("\\" + name, prefix.isEmpty() ? unit : letters.value(prefix[0]) + unit);
        }
    }
    // These texts may name other abbreviations, since expand works recursively: \mL becomes
    // \milli\liter, and \liter then becomes \litre.
    const QList<QPair<QString, QString>> irregular = {
        {"\\kilogram", "\\kilo\\gram"}, {"\\meter", "\\metre"},        {"\\liter", "\\litre"},
        {"\\decibel", "\\deci\\bel"},   {"\\dB", "\\deci\\bel"},       {"\\celsius", "\\degreeCelsius"},
        {"\\kWh", "\\kilo\\watt\\hour"}, {"\\l", "\\litre"},            {"\\hl", "\\hecto\\litre"},
        {"\\ml", "\\milli\\litre"},     {"\\ul", "\\micro\\litre"},    {"\\L", "\\liter"},
        {"\\hL", "\\hecto\\liter"},     {"\\mL", "\\milli\\liter"},    {"\\uL", "\\micro\\liter"},
        {"\\mohm", "\\milli\\ohm"},     {"\\kohm", "\\kilo\\ohm"},     {"\\Mohm", "\\mega\\ohm"},
    };
    for (const auto& [name, text] : irregular)
        table.insert(name, text);
    return table;
}

const QHash<QString, QString>& abbreviations()
{
    static const QHash<QString, QString> table = makeAbbreviations();
    return table;
}

// forUnit looks these up by the whole trimmed unit text, so \degree alone gets the entry but
// \degree\per\second does not.
const QHash<QString, QString>& builtinUnitOptions()
{
    static const QHash<QString, QString> table = {
        {"\\arcminute", "quantity-product = {}"},
        {"\\arcsecond", "quantity-product = {}"},
        {"\\degree", "quantity-product = {}"},
        {"\\kWh", "inter-unit-product = {}"},
    };
    return table;
}

bool isKeyword(const QString& t)
{
    return t == u"\\per" || t == u"\\square" || t == u"\\cubic" || t == u"\\squared" || t == u"\\cubed" ||
           t == u"\\cancel";
}

// These macros consume the following token, whatever it is, so both expand and parseUnits step
// over it together with the macro.
bool takesArgument(const QString& t)
{
    return t == u"\\tothe" || t == u"\\raiseto" || t == u"\\of" || t == u"\\highlight";
}


// Appends one expansion level; counts every token against the bound.
std::optional<QStringList> expand(const QString& text, const SiOptions& o, int depth, qsizetype& budget)
{
    QStringList out;
    const QStringList tokens = unitTokens(text);
    // A token is counted again at each level that copies it outward: \kWh uses three counts inside
    // its abbreviation and three more outside. The exception unwinds the whole expansion and is
    // caught in unitToTex.
    auto keep = [&](const QString& t) {
        if (--budget < 0)
            throw TooLarge{};
        out << t;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        // One plain character outside an argument makes the whole text unsuitable for macro
        // parsing, and the caller turns to literal.
        if (!t.startsWith(u'\\'))
            return std::nullopt;
        // Declared units are looked up first, so a user declaration overrides an abbreviation or
        // built-in unit of the same name.
        if (const auto it = o.units().constFind(t); it != o.units().constEnd()) {
            const auto inner = depth >= kMaxDeclaredDepth ? std::nullopt : expand(*it, o, depth + 1, budget);
            if (inner) {
                for (const QString& u : *inner)
                    keep(u);
            } else {
                // The definition is not made of unit macros, or the nesting is too deep. The name
                // stays as a token, and parseUnits later uses the definition text as the symbol.
                keep(t);
            }
        } else if (const auto ab = abbreviations().constFind(t); ab != abbreviations().constEnd()) {
            const auto inner = expand(*ab, o, depth + 1, budget);
            if (!inner)
                return std::nullopt;
            for (const QString& u : *inner)
                keep(u);
        } else if (builtinUnits().contains(t) || builtinPrefixes().contains(t) || o.prefixes().contains(t) ||
                   o.qualifiers().contains(t) || o.powers().contains(t) || isKeyword(t)) {
            keep(t);
        } else if (takesArgument(t) && i + 1 < tokens.size()) {
            // The argument is kept as it stands, without expansion. If the macro is the last token
            // there is no argument, and the expansion gives up.
            keep(t);
            keep(tokens[++i]);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// An argument may be a brace group or a single token: \tothe3 works like \tothe{3}. A power of 12
// needs braces, because unitTokens splits bare digits and the leftover 2 ends the expansion.
QString argumentOf(const QString& token)
{
    if (token.size() > 1 && token.startsWith(u'{') && token.endsWith(u'}'))
        return support::esTrim(token.mid(1, token.size() - 2));
    return support::esTrim(token);
}

// The integer reader goes first because it also accepts 0x forms. Text that neither reader
// understands counts as power 1.
double numberOf(const QString& text)
{
    if (const auto i = readInteger(text))
        return double(*i);
    return support::parseFloat(support::esTrim(text)).value_or(1);
}

QString joinUnits(const QStringList& pieces, const SiOptions& o)
{
    const QString product = o["inter-unit-product"];
    QString out;
    bool written = false;
    for (const QString& piece : pieces) {
        if (written)
            out += product;
        if (piece.isEmpty())
            continue;
        out += piece;
        written = true;
    }
    if (product.isEmpty())
        out.replace("}" + o["unit-font-command"] + "{", QString());
    return out;
}

QString oneUnit(const Unit& u, const SiOptions& o, bool positive = false)
{
    // A denominator written below a bar or after a symbol already shows its sign by position, so
    // its exponent is written without the minus.
    const double p = positive ? std::fabs(u.power) : u.power;
    const QString font = o["unit-font-command"];
    const QString mode = o["qualifier-mode"];
    QString t = u.symbol;
    if (u.qualifier) {
        const QString q = font + "{" + *u.qualifier + "}";
        if (mode == u"bracket")
            t += "(" + q + ")";
        else if (mode == u"combine")
            t += q;
        else if (mode == u"phrase")
            t += o["qualifier-phrase"] + q;
        else
            t += "_{" + q + "}";
    }
    if (p != 1) {
        if (std::fabs(p) == 0.5 && o.flag("power-half-as-sqrt"))
            t = p > 0 ? "\\sqrt{" + t + "}" : "\\sqrt{" + t + "}^{-1}";
        else if (mode == u"phrase" && u.qualifier)
            t = "(" + t + ")^{" + powerText(p) + "}";
        else
            t += "^{" + powerText(p) + "}";
    }
    if (u.cancelled)
        t = "\\cancel{" + t + "}";
    // The colour goes on last, so it encloses the cancel stroke as well as the unit.
    if (u.highlight)
        t = "\\textcolor{" + *u.highlight + "}{" + t + "}";
    return t;
}

// Scans the text from left to right, gathering runs of letters into one font group and copying or
// translating what lies between. With font \mathrm, "kg.m^2" gives \mathrm{kg}, the inter-unit
// product, then \mathrm{m}^{2}.
QString literal(const QString& text, const SiOptions& o)
{
    static const support::Regex caret(QStringLiteral("\\^\\s*(\\{[^}]*\\}|[-+\u2212]?\\d+)"));
    static const support::Regex control(QStringLiteral("\\\\[A-Za-z]+|\\\\."));
    const QString font = o["unit-font-command"];
    const QString product = o["inter-unit-product"];
    QString out, letters;
    // Pending letters must be written before anything else is added to the output, or the pieces
    // would change order.
    auto flush = [&] {
        if (!letters.isEmpty())
            out += font + "{" + letters + "}";
        letters.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (support::isAsciiLetter(c) || QStringView(u"\u00b5\u03a9\u00c5\u00b0").contains(c)) {
            letters += c;
            ++i;
        } else if (c == u'^') {
            flush();
            const support::RegexMatch m = caret.matchAt(text, i);
            // The exponent is a brace group or optionally signed digits, so ^-2 becomes ^{-2}. A
            // caret followed by neither is dropped.
            if (m.hasMatch()) {
                const QString group = m.captured(1);
                out += group.startsWith(u'{') ? "^" + group : "^{" + group + "}";
                i = m.end();
            } else {
                ++i;
            }
        } else if (c == u'.' || c == u'~' || c == u' ') {
            flush();
            // Leading separators produce nothing, and a run such as ". " produces one product.
            if (!out.isEmpty() && !out.endsWith(product))
                out += product;
            ++i;
        } else if (c == u'\\') {
            flush();
            const support::RegexMatch m = control.matchAt(text, i);
            if (!m.hasMatch()) {
                ++i;
                continue;
            }
            const QString cs = m.captured();
            i = m.end();
            // \per has meaning only between units, and parsed by itself it would produce no
            // output, so it is copied as written. Other unit macros are expanded and formatted one
            // at a time.
            const auto expanded = cs == u"\\per" ? std::nullopt : expandUnitMacros(cs, o);
            if (expanded) {
                out += formatUnits(parseUnits(*expanded, o), o);
                continue;
            }
            out += cs;
            // The bracket and brace groups right after an unknown macro are its arguments. They
            // are copied untouched so that \frac{a}{b} does not get font commands or products
            // inside. A group that is not closed runs to the end of the text.
            while (i < text.size() && (text[i] == u'{' || text[i] == u'[')) {
                const QChar open = text[i], close = open == u'{' ? u'}' : u']';
                qsizetype j = i, depth = 0;
                for (; j < text.size(); ++j) {
                    if (text[j] == open)
                        ++depth;
                    else if (text[j] == close && --depth == 0)
                        break;
                }
                j = std::min(j + 1, text.size());
                out += text.mid(i, j - i);
                i = j;
            }
        } else {
            flush();
            out += c;
            ++i;
        }
    }
    flush();
    return out;
}

}  // namespace

std::optional<QString> builtinUnitSymbol(const QString& macro)
{
    const auto it = builtinUnits().constFind(macro);
    return it == builtinUnits().constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Options declared for the unit take precedence over the built-in ones, which are consulted only
// when no declaration matches the whole trimmed text.
SiOptions forUnit(const SiOptions& options, const QString& unit)
{
    const QString key = support::esTrim(unit);
    auto it = options.unitOptions().constFind(key);
    if (it == options.unitOptions().constEnd()) {
        it = builtinUnitOptions().constFind(key);
        if (it == builtinUnitOptions().constEnd())
            return options;
    }
    // The unit's options are applied first and the explicit settings are laid over them, so a
    // quantity-product set by the user still wins over the empty one of \degree.
    return options.apply(*it).withValuesOf(options);
}

// Splits the text into control sequences, whole brace groups and single characters, dropping
// spaces between them: \metre\tothe{2} gives \metre, \tothe and {2}. Nested braces stay within
// their group.
QStringList unitTokens(const QString& text)
{
    QStringList tokens;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == u'\\') {
            qsizetype j = i + 1;
            while (j < text.size() && support::isAsciiLetter(text[j]))
                ++j;
            // A backslash before a non-letter takes exactly that one character, as in \%.
            if (j == i + 1 && j < text.size())
                ++j;
            tokens << text.mid(i, j - i);
            i = j;
        } else if (c == u'{') {
            qsizetype j = i, depth = 0;
            for (; j < text.size(); ++j) {
                if (text[j] == u'{')
                    ++depth;
                else if (text[j] == u'}' && --depth == 0)
                    break;
            }
            // Without a closing brace the scan stops at the text's end; the bound keeps the index
            // from passing it.
            j = std::min(j + 1, text.size());
            tokens << text.mid(i, j - i);
            i = j;
        } else {
            if (!support::isEsSpace(c.unicode()))
                tokens << QString(c);
            ++i;
        }
    }
    return tokens;
}

// Gives the flat token list, or nothing when the text is not made up of known macros. Throws
// TooLarge when the token budget runs out, so callers must be ready for it.
std::optional<QStringList> expandUnitMacros(const QString& unit, const SiOptions& options)
{
    qsizetype budget = kMaxUnitTokens;
    return expand(unit, options, 0, budget);
}

// Prefix, power, per, cancel and highlight are gathered until the next unit takes them, while
// \squared, \tothe, \of and qualifiers change the unit before them and do nothing if there is
// none. For \kilo\metre\per\second\squared this gives km with power 1 and s with power -2. Tokens
// that match no branch are skipped.
QList<Unit> parseUnits(const QStringList& tokens, const SiOptions& o, double multiplier)
{
    QList<Unit> units;
    QString prefix;
    std::optional<double> power;
    bool per = false, sticky = false, cancel = false;
    std::optional<QString> highlight;
    const QString font = o["unit-font-command"];
    auto symbol = [&](const QString& text) {
        // A prefix shares the font group with a plain symbol, as in \mathrm{km}. A symbol that is
        // itself TeX stays outside the group, with the prefix in a group of its own before it.
        if (!text.startsWith(u'\\'))
            return font + "{" + prefix + text + "}";
        return prefix.isEmpty() ? text : font + "{" + prefix + "}" + text;
    };
    auto addUnit = [&](const QString& text) {
        Unit u{symbol(text), power.value_or(1), std::nullopt, highlight, cancel};
        if (per || sticky)
            u.power = -u.power;
        units << u;
        // The pending state belongs to the unit just added and is cleared here. The sticky flag is
        // left set, so it puts the units that follow into the denominator too.
        prefix.clear();
        power.reset();
        per = cancel = false;
        highlight.reset();
    };
    auto setLastPower = [&](double value) {
        // The sign came from \per when the unit was added and must survive the new size:
        // \per\second\squared turns -1 into -2.
        if (!units.isEmpty())
            units.back().power = units.back().power < 0 ? -value : value;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        const QString next = i + 1 < tokens.size() ? tokens[i + 1] : QString();
        if (const auto p = o.prefixes().constFind(t); p != o.prefixes().constEnd()) {
            prefix += *p;
        } else if (const auto b = builtinPrefixes().constFind(t); b != builtinPrefixes().constEnd()) {
            prefix += *b;
        } else if (const auto u = o.units().constFind(t); u != o.units().constEnd()) {
            addUnit(*u);
        } else if (const auto s = builtinUnits().constFind(t); s != builtinUnits().constEnd()) {
            addUnit(*s);
        } else if (const auto q = o.qualifiers().constFind(t); q != o.qualifiers().constEnd()) {
            if (!units.isEmpty())
                units.back().qualifier = *q;
        } else if (const auto w = o.powers().constFind(t); w != o.powers().constEnd()) {
            // The stored text is "pre:" or "post:" plus the power. A pre power waits for the next
            // unit, and a post power replaces the size of the last one but keeps its sign.
            const double value = numberOf(support::esTrim(w->mid(w->indexOf(u':') + 1)));
            if (w->startsWith(u"pre:"))
                power = value;
            else if (!units.isEmpty())
                units.back().power = (units.back().power > 0 ? 1 : units.back().power < 0 ? -1 : 0) * value;
        } else if (t == u"\\per") {
            (o["sticky-per"] == u"true" ? sticky : per) = true;
        } else if (t == u"\\square" || t == u"\\cubic") {
            power = t == u"\\square" ? 2 : 3;
        } else if (t == u"\\raiseto") {
            power = numberOf(argumentOf(next));
            ++i;
        } else if (t == u"\\squared" || t == u"\\cubed") {
            setLastPower(t == u"\\squared" ? 2 : 3);
        } else if (t == u"\\tothe") {
            setLastPower(numberOf(argumentOf(next)));
            ++i;
        } else if (t == u"\\of") {
            if (!units.isEmpty())
                units.back().qualifier = argumentOf(next);
            ++i;
        } else if (t == u"\\highlight") {
            highlight = argumentOf(next);
            ++i;
        } else if (t == u"\\cancel") {
            cancel = true;
        }
    }
    // A prefix with no unit after it, such as \kilo alone, is still written, as an entry of its
    // own with power 1.
    if (!prefix.isEmpty())
        units << Unit{font + "{" + prefix + "}", 1, std::nullopt, std::nullopt, false};
    // Scaling waits until the powers are final, because a later \squared would overwrite a scaled
    // value. With multiplier 3, a power of -1 becomes -3.
    if (multiplier != 1) {
        for (Unit& u : units)
            u.power *= multiplier;
    }
    return units;
}

// Splits the units by the sign of their power and writes them in the layout named by the per-mode
// text. Without negative powers the layout makes no difference and the units are written in order.
QString formatUnits(const QList<Unit>& units, const SiOptions& o)
{
    QList<Unit> numerator, denominator;
    for (const Unit& u : units) {
        if (u.power > 0)
            numerator << u;
        else if (u.power < 0)
            denominator << u;
    }
    auto written = [&](const QList<Unit>& list, bool positive) {
        QStringList pieces;
        for (const Unit& u : list)
            pieces << oneUnit(u, o, positive);
        return joinUnits(pieces, o);
    };
    const QString mode = o.perMode();
    if (denominator.isEmpty())
        return written(units, false);
    // With nothing above the bar the numerator is 1, so \per\second as a fraction has 1 over s.
    const QString top = numerator.isEmpty() ? QStringLiteral("1") : written(numerator, false);
    // Both groups keep their internal order here, and the denominator units keep their negative
    // exponents.
    if (mode == u"power-positive-first")
        return written(numerator + denominator, false);
    if (mode == u"fraction")
        return o["fraction-command"] + "{" + top + "}{" + written(denominator, true) + "}";
    if (mode == u"symbol" || mode == u"symbol-or-fraction") {
        QString bottom = written(denominator, true);
        // Brackets are needed from two denominator units on, since in J/mol K it would be unclear
        // whether K is divided too; one unit needs none.
        if (denominator.size() >= 2 && o.flag("bracket-unit-denominator"))
            bottom = "(" + bottom + ")";
        return top + o["per-symbol"] + bottom;
    }
    if (mode == u"repeated-symbol") {
        QString out = top;
        for (const Unit& u : denominator)
            out += o["per-symbol"] + oneUnit(u, o, true);
        return out;
    }
    // The "power" layout and unrecognized mode texts end up here, with the units in their given
    // order and signed exponents.
    return written(units, false);
}

QString powerText(double power) { return support::numberToString(power); }

// A blank unit returns early, so no colour command is wrapped around nothing. With parse-units set
// to "false" the text is kept as given but is still coloured.
QString unitToTex(const QString& unit, const SiOptions& o, double multiplier)
{
    const QString text = support::esTrim(unit);
    if (text.isEmpty())
        return {};
    QString tex = text;
    if (o["parse-units"] != u"false") {
        try {
            const auto expanded = expandUnitMacros(text, o);
            tex = expanded ? formatUnits(parseUnits(*expanded, o, multiplier), o) : literal(text, o);
        } catch (const TooLarge&) {
            qCDebug(lcSiunitx) << "unit past the size bound written as given:" << text.left(80);
            tex = text;
        }
    }
    // The unit's own colour takes precedence; the general colour applies when that is empty.
    const QString colour = o["unit-color"].isEmpty() ? o["color"] : o["unit-color"];
    return colored(colour, tex);
}

// Merges the unit's own options before formatting, because unitToTex does not look them up itself.
QString siUnit(const QString& unit, const SiOptions& options) { return unitToTex(unit, forUnit(options, unit), 1); }

}  // namespace orin::siunitx
