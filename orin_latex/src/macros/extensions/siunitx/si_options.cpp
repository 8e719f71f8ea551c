/*
 * Looks settings up first among the values stored in an SiOptions object, then in a shared table
 * of defaults. Option text is split into pairs by keyValues, turned into the stored key names and
 * spellings by normalised, and written into a copy by apply. The declare methods and withValuesOf
 * also return changed copies and leave their own object as it was. A change therefore becomes
 * current only when setCurrentOptions puts the new object into the expander's table, where
 * currentOptions finds it.
 */
#include "orin_latex/src/macros/extensions/siunitx/si_options.h"

#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/macro_expander.h"
#include "support/es_text.h"
#include "support/number_text.h"

#include <QtCore/QList>

Q_LOGGING_CATEGORY(lcSiunitx, "orin.siunitx")

namespace orin::siunitx {

namespace {

// Has no entry for per-mode, so use perMode() for it: a lookup with [] gives an empty string until
// a value has been stored.
const QHash<QString, QString>& builtinDefaults()
{
    static const QHash<QString, QString> table = {
        {"bracket-ambiguous-numbers", "true"},
        {"bracket-negative-numbers", "false"},
        {"drop-exponent", "false"},
        {"drop-uncertainty", "false"},
        {"drop-zero-decimal", "false"},
        {"exponent-base", "10"},
        {"exponent-mode", "input"},
        {"exponent-product", "\\times"},
        {"exponent-thresholds", "-3:3"},
        {"fixed-exponent", "0"},
        {"digit-group-size", "3"},
        {"group-digits", "all"},
        {"group-minimum-digits", "5"},
        {"group-separator", "\\,"},
        {"input-decimal-markers", ".,"},
        {"minimum-decimal-digits", "0"},
        {"minimum-integer-digits", "0"},
        {"negative-color", ""},
        {"output-close-uncertainty", ")"},
        {"output-decimal-marker", "."},
        {"output-exponent-marker", ""},
        {"output-open-uncertainty", "("},
        {"parse-numbers", "true"},
        {"print-exponent-implicit-plus", "false"},
        {"print-implicit-plus", "false"},
        {"print-mantissa-implicit-plus", "false"},
        {"print-unity-mantissa", "true"},
        {"print-zero-exponent", "false"},
        {"print-zero-integer", "true"},
        {"retain-explicit-decimal-marker", "false"},
        {"retain-explicit-plus", "false"},
        {"retain-negative-zero", "false"},
        {"retain-zero-uncertainty", "false"},
        {"round-direction", "nearest"},
        {"round-half", "up"},
        {"round-minimum", "0"},
        {"round-mode", "none"},
        {"round-pad", "true"},
        {"round-precision", "2"},
        {"round-zero-positive", "true"},
        {"tight-spacing", "false"},
        {"uncertainty-mode", "compact"},
        {"uncertainty-separator", ""},
        {"zero-decimal-as-symbol", "false"},
        {"zero-symbol", "\\mbox{---}"},
        {"color", ""},
        {"number-color", ""},
        {"unit-color", ""},
        {"quantity-product", "\\,"},
        {"separate-uncertainty-units", "bracket"},
        {"bracket-unit-denominator", "true"},
        {"fraction-command", "\\frac"},
        {"inter-unit-product", "\\,"},
        {"parse-units", "true"},
        {"per-symbol", "/"},
        {"power-half-as-sqrt", "false"},
        {"qualifier-mode", "subscript"},
        {"qualifier-phrase", ""},
        {"sticky-per", "false"},
        {"unit-font-command", "\\mathrm"},
        {"list-close-bracket", ")"},
        {"list-open-bracket", "("},
        {"list-units", "repeat"},
        {"product-close-bracket", ")"},
        {"product-mode", "symbol"},
        {"product-open-bracket", "("},
        {"product-symbol", "\\times"},
        {"product-units", "repeat"},
        {"range-close-bracket", ")"},
        {"range-open-bracket", "("},
        {"range-units", "repeat"},
        {"complex-angle-unit", "degrees"},
        {"complex-mode", "input"},
        {"complex-root-position", "after-number"},
        {"complex-symbol-angle", "\\angle"},
        {"input-complex-root", "ij"},
        {"output-complex-root", "\\mathrm{i}"},
        {"print-complex-unity", "false"},
        {"angle-mode", "input"},
        {"angle-symbol-degree", "\\degree"},
        {"angle-symbol-minute", "\\arcminute"},
        {"angle-symbol-over-decimal", "false"},
        {"angle-symbol-second", "\\arcsecond"},
        {"angle-separator", ""},
        {"fill-angle-degrees", "false"},
        {"fill-angle-minutes", "false"},
        {"fill-angle-seconds", "false"},
        {"duration-unit-hour", "\\hour"},
        {"duration-unit-minute", "\\minute"},
        {"duration-unit-second", "\\second"},
    };
    return table;
}

QString perModeName(PerMode kind)
{
    switch (kind) {
    case PerMode::fraction: return QStringLiteral("fraction");
    case PerMode::symbol: return QStringLiteral("symbol");
    case PerMode::power: break;
    }
    return QStringLiteral("power");
}

// The canonical pairs one given pair is stored as.
QList<QPair<QString, QString>> normalised(const QString& key, const QString& value)
{
    const QString trimmed = support::esTrim(value);
    auto one = [](const QString& k, const QString& v) { return QList<QPair<QString, QString>>{{k, v}}; };
    if (key == u"separate-uncertainty")
        return one("uncertainty-mode", trimmed == u"false" ? "compact" : "separate");
    if (key == u"number-unit-product" || key == u"number-unit-separator")
        return one("quantity-product", value);
    // The old and the new name share one stored key, so whichever is given last wins.
    static const QHash<QString, QString> renamed = {
        {"bracket-numbers", "bracket-ambiguous-numbers"}, {"retain-unity-mantissa", "print-unity-mantissa"},
        {"retain-zero-exponent", "print-zero-exponent"},   {"add-integer-zero", "print-zero-integer"},
        {"zero-decimal-to-integer", "drop-zero-decimal"},  {"omit-uncertainty", "drop-uncertainty"},
        {"arc-separator", "angle-separator"},
    };
    if (const auto it = renamed.constFind(key); it != renamed.constEnd())
        return one(*it, value);
    if (key == u"group-four-digits")
        return one("group-minimum-digits", trimmed == u"false" ? "5" : "4");
    // This key stores the singular "bracket", whereas list-units, range-units and product-units
    // below store the plural "brackets"; code that compares the values must use the matching form.
    if (key == u"multi-part-units")
        return one("separate-uncertainty-units", value == u"brackets" ? QStringLiteral("bracket") : value);
    if (key == u"explicit-sign")
        return one("retain-explicit-plus", value.isEmpty() ? "false" : "true");
    if (key == u"scientific-notation")
        return one("exponent-mode", value == u"true" ? QStringLiteral("scientific")
                                    : value == u"false" ? QStringLiteral("input") : value);
    // All three keys are stored as one, so inline and display have no separate setting and the
    // last one given wins.
    if (key == u"per-mode" || key == u"inline-per-mode" || key == u"display-per-mode")
        return one("per-mode", value == u"reciprocal" ? QStringLiteral("power")
                               : value == u"reciprocal-positive-first" ? QStringLiteral("power-positive-first")
                                                                        : value);
    if (key == u"qualifier-mode") {
        // The one case that yields two pairs: a space is stored as a phrase whose text is the
        // control space.
        if (value == u"space")
            return {{"qualifier-mode", "phrase"}, {"qualifier-phrase", "\\ "}};
        return one(key, value == u"brackets" ? QStringLiteral("bracket")
                        : value == u"text" ? QStringLiteral("combine") : value);
    }
    if (key == u"list-units" || key == u"range-units" || key == u"product-units")
        return one(key, value == u"bracket" ? QStringLiteral("brackets") : value);
    if (key == u"group-digits")
        return one(key, value == u"true" ? QStringLiteral("all") : value == u"false" ? QStringLiteral("none") : value);
    return one(key, value);
}

// Offsets of the character outside braces. The character after a backslash belongs to its
// control symbol (as in \, or \{), so it neither separates nor opens or closes a group.
QList<qsizetype> topLevel(const QString& text, QChar wanted)
{
    QList<qsizetype> offsets;
    int depth = 0;
    // In "a={1,2},b" the first comma has depth 1, so only the one at offset 7 is returned. A
    // surplus closing brace makes the depth negative, and nothing matches until an opening brace
    // balances it.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            ++i;
        else if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
        else if (c == wanted && depth == 0)
            offsets << i;
    }
    return offsets;
}

// Trimmed, but for the space of a control symbol "\ " at the end.
QString trimmedValue(const QString& text)
{
    QString t = support::esTrim(text);
    // An odd number of backslashes at the end means that the last one begins a control symbol; an
    // even number pairs up and needs nothing.
    qsizetype slashes = 0;
    while (slashes < t.size() && t[t.size() - 1 - slashes] == u'\\')
        ++slashes;
    const qsizetype end = text.size() - support::esTrimStart(text).size() + t.size();
    if (slashes % 2 == 1 && end < text.size())
        t += u' ';
    return t;
}

// The reader and the writer at the end must use the same key, and what is stored under it must be
// an SiOptions.
const QString kStateKey = QStringLiteral("\u0001siunitx settings");

}  // namespace

const SiOptions& SiOptions::defaults()
{
    static const SiOptions options;
    return options;
}

QString SiOptions::operator[](const QString& key) const
{
    // A stored empty value counts as set, so "group-separator={}" gives an empty string and not
    // the default. A key found in neither place also gives an empty string, so a misspelt one goes
    // unnoticed.
    if (const auto it = _values.constFind(key); it != _values.constEnd())
        return *it;
    return builtinDefaults().value(key);
}

// The comparison is exact: "True" counts as false, and so does an unknown key.
bool SiOptions::flag(const QString& key) const { return (*this)[key] == u"true"; }

// The fallback is for text that readInteger refuses; a key that was never set yields its built-in
// default first.
int64_t SiOptions::integer(const QString& key, int64_t fallback) const
{
    return readInteger((*this)[key]).value_or(fallback);
}

QString SiOptions::perMode() const
{
    // The stored text comes first because it says more than the kind: "repeated-symbol" and
    // "symbol" both map to PerMode::symbol.
    const auto it = _values.constFind(QStringLiteral("per-mode"));
    return it != _values.constEnd() ? *it : perModeName(_perModeKind);
}

SiOptions SiOptions::apply(const QString& text) const
{
    if (support::esTrim(text).isEmpty())
        return *this;
    SiOptions result = *this;
    // Pairs are stored in the order given, so a later one overrides an earlier one even under
    // another name: "scientific-notation=true,exponent-mode=input" ends as "input".
    for (const auto& [key, value] : keyValues(text)) {
        for (const auto& [canonical, stored] : normalised(key, value)) {
            result._values.insert(canonical, stored);
            // Keeps the kind in step with the stored text. A value not listed here, even an
            // unknown one, counts as power.
            if (canonical == u"per-mode") {
                result._perModeKind = stored == u"symbol" || stored == u"repeated-symbol" || stored == u"symbol-or-fraction"
                                          ? PerMode::symbol
                                      : stored == u"fraction" ? PerMode::fraction
                                                              : PerMode::power;
            }
        }
    }
    return result;
}

SiOptions SiOptions::declareUnit(const QString& name, const QString& definition,
                                 const std::optional<QString>& options) const
{
    SiOptions result = *this;
    const QString key = support::esTrim(name);
    result._units.insert(key, support::esTrim(definition));
    // A new declaration without options must not inherit those of an earlier one with the same
    // name.
    result._unitOptions.remove(key);
    if (options)
        result._unitOptions.insert(key, *options);
    return result;
}

SiOptions SiOptions::declarePrefix(const QString& name, const QString& symbol) const
{
    SiOptions result = *this;
    result._prefixes.insert(support::esTrim(name), support::esTrim(symbol));
    return result;
}

SiOptions SiOptions::declareQualifier(const QString& name, const QString& text) const
{
    SiOptions result = *this;
    result._qualifiers.insert(support::esTrim(name), support::esTrim(text));
    return result;
}

SiOptions SiOptions::declarePower(const std::optional<QString>& preName, const std::optional<QString>& postName,
                                  const QString& power) const
{
    // The mark in front records which name was used: a power of 2 is stored as "pre:2" or
    // "post:2". Both go into one table, so if the two names are equal the post entry remains.
    SiOptions result = *this;
    const QString p = support::esTrim(power);
    if (preName)
        result._powers.insert(support::esTrim(*preName), "pre:" + p);
    if (postName)
        result._powers.insert(support::esTrim(*postName), "post:" + p);
    return result;
}

// Values are merged key by key: other wins, and keys stored only in this object stay. Units,
// prefixes, qualifiers and powers are replaced as whole tables, so declarations found only in this
// object are absent from the result.
SiOptions SiOptions::withValuesOf(const SiOptions& other) const
{
    SiOptions result = *this;
    for (auto it = other._values.constBegin(); it != other._values.constEnd(); ++it)
        result._values.insert(it.key(), it.value());
    result._perModeKind = other._perModeKind;
    result._units = other._units;
    result._unitOptions = other._unitOptions;
    result._prefixes = other._prefixes;
    result._qualifiers = other._qualifiers;
    result._powers = other._powers;
    return result;
}

QList<QPair<QString, QString>> keyValues(const QString& text)
{
    QList<QPair<QString, QString>> pairs;
    QStringList pieces;
    qsizetype from = 0;
    for (const qsizetype comma : topLevel(text, u',')) {
        pieces << text.mid(from, comma - from);
        from = comma + 1;
    }
    pieces << text.mid(from);
    for (const QString& piece : pieces) {
        // Lets stray commas pass, as in "a=1,,b=2,".
        if (support::esTrim(piece).isEmpty())
            continue;
        const QList<qsizetype> equals = topLevel(piece, u'=');
        // Only the first equals sign splits, so "a=b=c" gives the value "b=c". A key without one
        // means "true", while "a=" gives an empty value.
        const qsizetype eq = equals.isEmpty() ? -1 : equals.first();
        if (eq < 0)
            pairs.append({support::esTrim(piece), QStringLiteral("true")});
        else
            pairs.append({support::esTrim(piece.left(eq)), unbrace(piece.mid(eq + 1))});
    }
    return pairs;
}

// Takes off one pair of braces at most, so "{{a}}" becomes "{a}". White space inside the pair is
// kept, which lets a value such as "{ and }" begin and end with a space.
QString unbrace(const QString& text)
{
    const QString t = trimmedValue(text);
    if (t.size() < 2 || !t.startsWith(u'{') || !t.endsWith(u'}'))
        return t;
    int depth = 0;
    // Stops before the last character. If the depth is back to zero by then, the first brace does
    // not belong to the last one, as in "{a}{b}", and cutting both ends would unbalance the text.
    for (qsizetype i = 0; i < t.size() - 1; ++i) {
        if (t[i] == u'{')
            ++depth;
        else if (t[i] == u'}' && --depth == 0)
            return t;
    }
    return t.mid(1, t.size() - 2);
}

std::optional<int64_t> readInteger(const QString& text)
{
    const QString t = support::esTrim(text);
    QStringView digits(t);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits = digits.mid(1);
    }
    // Only hexadecimal with a lower-case 0x is read here; all other text goes to parseInt64 with
    // its sign still on.
    if (!digits.startsWith(u"0x"))
        return support::parseInt64(t);
    const QStringView hex = digits.mid(2);
    if (hex.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (QChar c : hex) {
        const int d = c.isDigit() ? c.unicode() - '0'
                      : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
                      : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                                                 : -1;
        // The bound is tested before multiplying: with value at most 2^60 - 1, value * 16 + 15 is
        // at most 2^64 - 1 and cannot wrap. The test against 127 is needed because isDigit also
        // accepts digits of other scripts, for which d is meaningless.
        if (d < 0 || c.unicode() > 127 || value > (uint64_t(1) << 60) - 1)
            return std::nullopt;
        value = value * 16 + uint64_t(d);
    }
    // The negative side reaches one further, so -0x8000000000000000 gives the smallest int64_t.
    // Subtracting as unsigned avoids the overflow that negating a signed value would cause there.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (value > limit)
        return std::nullopt;
    return negative ? int64_t(0 - value) : int64_t(value);
}

const SiOptions& currentOptions(MacroExpander& expander)
{
    const SiOptions* stored = expander.table().stateAs<SiOptions>(kStateKey);
    return stored ? *stored : SiOptions::defaults();
}

// Replaces the whole set of options, so build the new object from currentOptions when earlier
// settings and declarations are to stay.
void setCurrentOptions(MacroExpander& expander, SiOptions options)
{
    expander.table().setState(kStateKey, std::move(options));
}

}  // namespace orin::siunitx
