// The diffcoeff key maps: defaults, family keys, built-in variants, user definitions from
// \difdef, and spacing values turned into \mskip.
#include "orin_latex/src/macros/extensions/diffcoeff.h"

#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/macro_table.h"

#include "support/es_text.h"
#include "support/regex.h"

namespace orin::diffcoeff {
namespace {

using Keys = QList<std::pair<QString, QString>>;

// One set of overrides for a variant name and the bases it applies to. A name may have several
// entries, such as "D" with different keys for "f" and "s" than for "c", so a lookup must compare
// both fields.
struct VariantEntry {
    QString name;
    QStringList bases;
    Keys keys;
};

// Keeps the pairs in a list, so sets can be joined with "+". On a repeated key the later pair wins
// once put() copies them into a map.
Keys keys(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Keys k;
    for (const auto& [key, value] : pairs)
        k.append({QString::fromUtf8(key), QString::fromUtf8(value)});
    return k;
}

// The lowest layer, under every base. "*slash-sep", "*derivand-sep" and "op-symbol-alt" are left
// out on purpose of lookup: Builder tests whether they exist, so a default for "*slash-sep", say,
// would displace "slash-sep" in every starred slash form.
const Keys& defaultKeys()
{
    static const Keys k = keys({
        {"style", "frac"},
        {"slash-tok", "/"},
        {"slash-sep", "0 mu"},
        {"derivand-sep", "3 mu plus 1 mu minus 2 mu"},
        {"op-symbol", "\\mathrm{d}"},
        {"op-order-nudge", "0 mu"},
        {"op-sub-nudge", "0 mu"},
        {"var-sup-nudge", "1 mu"},
        {"multi-term-sep", "2 mu plus 1 mu minus 1 mu"},
        {"term-sep-adjust", "-1 mu"},
        {"dots", "\\cdots"},
        {"long-var-wrap", "d(v)"},
        {"lvwrap-Ldelim", "\\mleft("},
        {"lvwrap-Rdelim", "\\mright)"},
        {"lvwrap-sup-nudge", "-1 mu"},
        {"difcc-var-ord", "^{#1}"},
        {"outer-Ldelim", "\\left("},
        {"outer-Rdelim", "\\right)"},
        {"elbowroom", "0 mu"},
        {"sub-nudge", "-5 mu"},
        {"*inner-wrap", "false"},
        {"*inner-Ldelim", "("},
        {"*inner-Rdelim", ")"},
        {"*outer-Ldelim", "\\bigl["},
        {"*outer-Rdelim", "\\bigr]"},
        {"*sub-nudge", "0 mu"},
    });
    return k;
}

// Holds only what a family changes against the defaults. "f" has no entry and runs on the defaults
// alone, as does any base not listed.
const QHash<QString, Keys>& familyKeys()
{
    static const QHash<QString, Keys> families = [] {
        // Shared by the three derivative families with "\partial". It is appended after the slash
        // or compact keys, so it would win on a key that both set.
        const Keys partial = keys({{"op-symbol", "\\partial"}, {"op-order-nudge", "1 mu"}});
        // The style "/" is not a name that Builder::fraction tests for, so it ends in that
        // method's plain slash layout.
        const Keys slash = keys({{"style", "/"},
                                 {"derivand-sep", "2 mu plus 1 mu minus 2 mu"},
                                 {"dots", "\\ldots"},
                                 {"outer-Ldelim", "("},
                                 {"outer-Rdelim", ")"},
                                 {"sub-nudge", "0 mu"},
                                 {"*inner-wrap", "true"}});
        // The style "_" likewise matches no name in Builder::compact, which then writes one
        // operator with a subscript for each variable.
        const Keys compact = keys({{"style", "_"},
                                   {"derivand-sep", "1 mu plus 1 mu minus 1 mu"},
                                   {"multi-term-sep", "1 mu"},
                                   {"term-sep-adjust", "0 mu"},
                                   {"dots", "\\ldots"},
                                   {"outer-Ldelim", "\\bigl("},
                                   {"outer-Rdelim", "\\bigr)"},
                                   {"sub-nudge", "-2 mu"}});
        return QHash<QString, Keys>{
            {QStringLiteral("fp"), partial},
            {QStringLiteral("s"), slash},
            {QStringLiteral("sp"), slash + partial},
            {QStringLiteral("c"), compact},
            {QStringLiteral("cp"), compact + partial},
            {QStringLiteral("j"), keys({{"op-symbol", "\\partial"}, {"outer-Ldelim", ""}, {"outer-Rdelim", ""}})},
            {QStringLiteral("l"), keys({{"style", "dl"}, {"outer-Ldelim", "\\,"}, {"outer-Rdelim", ""}})},
        };
    }();
    return families;
}

// Built once, on first use, and then only read. Both keysFrom and difdef go through this list, the
// first to apply an entry, the second to write it out as text.
const QList<VariantEntry>& builtinVariants()
{
    static const QList<VariantEntry> variants = [] {
        // The list is split at commas without trimming, so it must have no blanks: "f, s" would
        // yield " s", which equals no base.
        auto bases = [](const char* list) { return QString::fromUtf8(list).split(u','); };
        // Common to the "s" and "sd" variants, which add their own keys behind it.
        const Keys sForS = keys({{"style", "sfrac"},
                                 {"slash-sep", "-2 mu, -1 mu"},
                                 {"derivand-sep", "0 mu"},
                                 {"multi-term-sep", "0 mu"},
                                 {"term-sep-adjust", "0 mu"},
                                 {"var-sup-nudge", "0 mu"},
                                 {"lvwrap-sup-nudge", "0 mu"}});
        // A variant applies only to the bases it lists. "D" is not listed for "fp", so without a
        // user definition that call gets the same keys as one with no variant.
        return QList<VariantEntry>{
            {"D", bases("f,s"), keys({{"op-symbol", "\\mathrm{D}"}})},
            {"D", bases("c"), keys({{"op-symbol", "\\mathrm{D}"}, {"op-sub-nudge", "-2 mu"}})},
            {"d'", bases("f,s,c"), keys({{"op-symbol", "d"}, {"op-order-nudge", "1 mu"}, {"*slash-sep", "0 mu, -1 mu"}})},
            {"D'", bases("f,s"), keys({{"op-symbol", "D"}, {"op-order-nudge", "1 mu"}, {"*slash-sep", "-1 mu"}})},
            {"D'", bases("c"), keys({{"op-symbol", "D"}, {"op-sub-nudge", "-2 mu"}})},
            {"gd", bases("f,s"), keys({{"op-symbol", "\\delta"}})},
            {"gD", bases("f,s"), keys({{"op-symbol", "\\Delta"}})},
            {"n", bases("f,s"), keys({{"op-symbol", "\\nabla"}, {"op-symbol-alt", "\\mathrm{d}"}, {"*slash-sep", "-2mu, 0mu"}})},
            {"t", bases("f,fp"),
             keys({{"style", "tfrac"},
                   {"derivand-sep", "1 mu plus 1 mu minus 1 mu"},
                   {"multi-term-sep", "0 mu"},
                   {"term-sep-adjust", "0 mu"},
                   {"lvwrap-sup-nudge", "0 mu"},
                   {"outer-Ldelim", "\\bigl("},
                   {"outer-Rdelim", "\\bigr)"},
                   {"elbowroom", "-2 mu"},
                   {"sub-nudge", "-3 mu"}})},
            {"]", bases("f,fp,s,sp"),
             keys({{"outer-Ldelim", "\\left["}, {"outer-Rdelim", "\\right]"}, {"elbowroom", "1 mu"}, {"sub-nudge", "0 mu"}})},
            {"(dv)", bases("f,fp"), keys({{"long-var-wrap", "(dv)"}})},
            {"dv", bases("f,fp"), keys({{"long-var-wrap", "dv"}})},
            {"dv_", bases("f,fp"), keys({{"long-var-wrap", "dv"}, {"var-sup-nudge", "-1 mu"}})},
            {"s", bases("s"), sForS + keys({{"*slash-sep", "-1 mu, -1 mu"}})},
            {"s", bases("sp"), sForS},
            {"sd", bases("s"), sForS + keys({{"op-symbol", "\\delta"}})},
            {"0", bases("s,sp"),
             keys({{"style", "auto"},
                   {"outer-Ldelim", "\\left["},
                   {"outer-Rdelim", "\\right]"},
                   {"sub-nudge", "0 mu"},
                   {"*inner-Ldelim", "\\mleft("},
                   {"*inner-Rdelim", "\\mright)"},
                   {"*outer-Ldelim", "\\left["},
                   {"*outer-Rdelim", "\\right]"}})},
            {"1", bases("s,sp"),
             keys({{"style", "big"},
                   {"outer-Ldelim", "\\bigl("},
                   {"outer-Rdelim", "\\bigr)"},
                   {"sub-nudge", "-2 mu"},
                   {"*inner-wrap", "true"},
                   {"*inner-Ldelim", "\\bigl("},
                   {"*inner-Rdelim", "\\bigr)"},
                   {"*outer-Ldelim", "\\bigl["},
                   {"*outer-Rdelim", "\\bigr]"}})},
            {"cd", bases("s,sp"), keys({{"dots", "\\cdots"}})},
            {"|", bases("f,fp,s,sp"), keys({{"outer-Ldelim", "\\left."}, {"outer-Rdelim", "\\right|"}, {"sub-nudge", "0 mu"}})},
            {"bD", bases("c"), keys({{"op-symbol", "\\mathbf{D}"}, {"op-sub-nudge", "-2 mu"}})},
            {"dl", bases("c,cp"), keys({{"style", "dl"}, {"multi-term-sep", "1 mu"}, {"term-sep-adjust", "-1 mu"}})},
            {"d^", bases("c,cp"), keys({{"style", "d^"}, {"multi-term-sep", "1 mu"}, {"term-sep-adjust", "-1 mu"}})},
            {"cc", bases("cp"),
             keys({{"style", "cc"},
                   {"op-order-nudge", "1 mu"},
                   {"multi-term-sep", "0 mu"},
                   {"term-sep-adjust", "-1 mu"},
                   {"var-sup-nudge", "0 mu"}})},
            {"p", bases("l"), keys({{"op-symbol", "\\partial"}})},
            {"b", bases("l"), keys({{"op-symbol", "\\mathrm{d}\\mathbf"}})},
            {"dn", bases("l"), keys({{"style", "d^"}})},
            {"+", bases("l"), keys({{"multi-term-sep", "0 mu +"}, {"term-sep-adjust", "0 mu"}, {"outer-Ldelim", ""}})},
            {"-", bases("l"), keys({{"multi-term-sep", "0 mu -"}, {"term-sep-adjust", "0 mu"}, {"outer-Ldelim", ""}})},
            {"/", bases("j"), keys({{"style", "/"}})},
            {"bk", bases("s"),
             keys({{"slash-tok", ""},
                   {"op-symbol", ""},
                   {"multi-term-sep", "3mu\\middle|\\mskip3mu"},
                   {"outer-Ldelim", "\\left\\langle"},
                   {"outer-Rdelim", "\\right\\rangle"}})},
        };
    }();
    return variants;
}

// Overwrites keys already in the map, so the order of calls sets the precedence: the last layer
// put in wins.
void put(KeyMap& map, const Keys& k)
{
    for (const auto& [key, value] : k)
        map.insert(key, value);
}

// Pieces at top-level commas with a "=": key trimmed, value trimmed and stripped of one
// enclosing pair of braces.
KeyMap parseKeys(const QString& text)
{
    KeyMap map;
    int depth = 0;
    qsizetype from = 0;
    // Handles the text from the last separator up to `to`. It sees `from` by reference, so the
    // loop must move `from` only after the call. A piece without "=", such as the empty one after
    // a trailing comma, adds nothing.
    auto piece = [&](qsizetype to) {
        const QStringView p = QStringView(text).mid(from, to - from);
        // Splits at the first "=", so a value may contain more of them.
        const qsizetype eq = p.indexOf(u'=');
        if (eq < 0)
            return;
        QString value = support::esTrim(p.mid(eq + 1));
        // Braces protect commas in a value: "slash-sep={0 mu, -1 mu}" is one piece, and its value
        // becomes "0 mu, -1 mu".
        if (value.startsWith(u'{') && value.endsWith(u'}') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        // A repeated key replaces the earlier value. difdef depends on this when it appends new
        // keys to an older definition.
        map.insert(support::esTrim(p.left(eq)), value);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\')
            ++i;  // a control symbol's character ("\,") is no separator
        else if (text[i] == u'{')
            ++depth;
        else if (text[i] == u'}')
            --depth;
        else if (text[i] == u',' && depth == 0) {
            piece(i);
            from = i + 1;
        }
    }
    // The last piece has no comma behind it to trigger the call in the loop.
    piece(text.size());
    return map;
}

// Gives null when the entry holds no macro or one of another kind, which callers take as "no
// definition". The pointer does not own the macro, so it must not be used after the table lets go
// of it.
const TokenMacro* tokenMacro(MacroExpander& x, const QString& name)
{
    return dynamic_cast<const TokenMacro*>(x.table()[name].get());
}

// Definitions are kept as macros in the expander's table under these names. An empty variant names
// the family's own definition: "\diffcoeff@f@" next to "\diffcoeff@f@D". Writing and lookup must
// both use this function.
QString definitionName(const QString& base, const QString& variant)
{
    return QStringLiteral("\\diffcoeff@") + base + u'@' + variant;
}

// Stacks the layers from general to specific, each overwriting the one before: defaults, family
// keys, the user's family definition, then the variant.
KeyMap keysFrom(const TokenMacro* family, const std::optional<QString>& variant, const TokenMacro* variantDefinition,
                const QString& base)
{
    KeyMap map;
    put(map, defaultKeys());
    if (const auto own = familyKeys().constFind(base); own != familyKeys().constEnd())
        put(map, *own);
    if (family)
        map.insert(parseKeys(sourceText(family->body())));
    // The user's family keys are already in the map here, so they affect calls with a variant too,
    // unless the variant sets the same key.
    if (!variant)
        return map;
    // A user definition takes the place of the built-in variant instead of lying on top of it.
    // Nothing is lost, because difdef starts a new definition from the built-in keys.
    if (variantDefinition) {
        map.insert(parseKeys(sourceText(variantDefinition->body())));
        return map;
    }
    for (const VariantEntry& entry : builtinVariants()) {
        if (entry.name == *variant && entry.bases.contains(base))
            put(map, entry.keys);
    }
    return map;
}

// Removes the stretch and shrink parts, closes the gap between number and unit, then turns a
// leading amount into \mskip. "3 mu plus 1 mu minus 2 mu" goes through "3 mu" and "3mu" to
// "\mskip3mu".
QString skipOf(const QString& value)
{
    static const support::Regex stretch(QStringLiteral("\\s*(plus|minus)\\s*-?[\\d.]+\\s*(mu|fil+)"));
    static const support::Regex mu(QStringLiteral("(-?[\\d.]+)\\s*mu"));
    static const support::Regex glue(QStringLiteral("^(-?[\\d.]+)mu"));
    const QString text = support::esTrim(mu.replaceAll(stretch.replaceAll(value, QString()), QStringLiteral("$1mu")));
    const support::RegexMatch m = glue.match(text);
    // Text that doesn't start with an amount in mu, such as a control sequence, comes back trimmed
    // and with its amounts closed up, but without \mskip.
    if (!m.hasMatch())
        return text;
    // What follows the leading amount is kept even when the amount is zero: "0 mu +" becomes " +",
    // and "3mu\middle|\mskip3mu" only gains \mskip at its front.
    const QString rest = text.mid(m.end(0));
    return m.captured(1).toDouble() == 0 ? rest : QStringLiteral("\\mskip") + m.captured(0) + rest;
}

// Per thread: formulas parse on any thread.
QHash<QString, QString>& skipCache()
{
    static thread_local QHash<QString, QString> cache;
    return cache;
}

}  // namespace

KeyMap keysFor(MacroExpander& x, const std::optional<QString>& variant, const QString& base)
{
    const TokenMacro* family = tokenMacro(x, definitionName(base, QString()));
    const TokenMacro* variantDefinition = variant ? tokenMacro(x, definitionName(base, *variant)) : nullptr;
    // Maps with a user definition in them are built anew for each call and never cached, since a
    // later \difdef or the end of a group can change them.
    if (family || variantDefinition)
        return keysFrom(family, variant, variantDefinition, base);
    // Per thread, and of a few entries: the variant's name is the formula's.
    static thread_local QHash<QString, KeyMap> builtins;
    // No variant and an empty variant share a key. That is sound because no built-in entry has an
    // empty name, so both give the same map.
    const QString key = base + u'@' + variant.value_or(QString());
    auto it = builtins.constFind(key);
    if (it == builtins.constEnd()) {
        // Emptying the whole cache at 256 entries bounds it without tracking use. It also
        // invalidates `it`, which is why `it` is set again by the insertion below.
        if (builtins.size() >= 256)
            builtins.clear();
        it = builtins.insert(key, keysFrom(nullptr, variant, nullptr, base));
    }
    // Returns a copy, so a later clear() cannot pull the map away from the caller.
    return *it;
}

QString skip(const std::optional<QString>& value)
{
    // An absent value yields an empty string and leaves the cache alone.
    if (!value)
        return {};
    QHash<QString, QString>& cache = skipCache();
    // The raw text is the key, so "1 mu" and "1mu" take two entries although their result is the
    // same.
    if (const auto it = cache.constFind(*value); it != cache.constEnd())
        return *it;
    // Clearing before the insertion keeps the size at 256 or less. The result is copied out on
    // return, so no caller holds a reference into the cache.
    if (cache.size() >= 256)
        cache.clear();
    return cache.insert(*value, skipOf(*value)).value();
}

// Counts the calling thread's cache only; values converted on other threads don't show.
qsizetype skipCacheSize() { return skipCache().size(); }

// Works through its side effect on the macro table and returns no tokens, so the call itself
// leaves nothing in the output. The same keys are stored once for each base in the first argument.
TokenList difdef(MacroExpander& x, const Token&)
{
    const MacroArgument bases = x.readArgument();
    const MacroArgument variantArgument = x.readArgument();
    const MacroArgument keyText = x.readArgument();
    const QString variant = argumentText(variantArgument);
    for (const QString& item : splitCommas(sourceText(bases.tokens))) {
        // An empty base means "f".
        const QString base = item.isEmpty() ? QStringLiteral("f") : support::esTrim(item);
        const QString name = definitionName(base, variant);
        TokenList body;
        // A further definition extends the earlier one. The comma separates the old keys from the
        // new, which come later and so win: "style=tfrac" followed by "style=dfrac" ends as dfrac,
        // and the other keys stay.
        if (const TokenMacro* existing = tokenMacro(x, name)) {
            body = existing->body();
            body += lexedText(QStringLiteral(","));
        } else if (!variant.isEmpty()) {
            // The first definition of a variant starts with the built-in keys written out as text,
            // because keysFrom then no longer consults the built-in list. Defining only "style"
            // for "D" of base "f" thus keeps its "\mathrm{D}".
            QString text;
            for (const VariantEntry& entry : builtinVariants()) {
                if (entry.name != variant || !entry.bases.contains(base))
                    continue;
                // Each value is put in braces because some contain commas; a bare "-2mu, 0mu"
                // would be cut in two by parseKeys.
                for (const auto& [key, value] : entry.keys)
                    text += key + QStringLiteral("={") + value + QStringLiteral("},");
            }
            body = lexedText(text);
        }
        body += keyText.tokens;
        // Stores a new macro without parameters instead of changing the existing one, so whoever
        // still holds the old definition sees it unchanged.
        x.table().set(name, std::make_shared<const TokenMacro>(body, 0));
    }
    return {};
}

}  // namespace orin::diffcoeff
