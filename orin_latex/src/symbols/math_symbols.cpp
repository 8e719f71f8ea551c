/*
 * Answers three questions: what a command stands for, which atom class a typed character has, and
 * which character a delimiter spelling draws. The command table is built from the source rows; the
 * character map is derived from it, and delimiter lookup falls back on it. Each table is a
 * function-local static, filled on first use and then just read.
 */
#include "orin_latex/src/symbols/math_symbols.h"

#include "orin_latex/src/symbols/symbol_source_tables.h"

#include <QtCore/QHash>

#include <array>

namespace orin {

namespace {

QString str(const char16_t* s) { return QString::fromUtf16(s); }

OrderedTable<SymbolInfo> buildMathSymbols()
{
    OrderedTable<SymbolInfo> table;
    for (const auto& row : symbolSourceTableA())
        table.put(str(row.command), SymbolInfo{str(row.text), row.atom, row.variant});
    // Must be taken before tables B and C are added: putAfter protects the entries whose position
    // lies below this count.
    const qsizetype coreCount = table.size();
    auto addUnlessCore = [&](std::span<const SymbolSourceRow> rows) {
        // Rows of the core table always win; later tables only replace each other.
        for (const auto& row : rows)
            table.putAfter(coreCount, str(row.command), SymbolInfo{str(row.text), row.atom, row.variant});
    };
    addUnlessCore(symbolSourceTableB());
    addUnlessCore(symbolSourceTableC());
    return table;
}

// Inverts the command table, from drawn text to atom class. When several commands share a text,
// the first in table order decides, so reordering source rows can change how a typed character is
// spaced.
QHash<QString, AtomType> buildCharacterMap()
{
    QHash<QString, AtomType> map;
    for (const auto& [command, info] : mathSymbols()) {
        if (!map.contains(info.text))
            map.insert(info.text, info.atom);
    }
    // These go in after the loop because insert replaces: they win over the class the command
    // table gave.
    const std::pair<const char16_t*, AtomType> overrides[] = {
        {u"\u2212", AtomType::bin}, {u"\u2223", AtomType::rel}, {u"\u2225", AtomType::rel},
        {u"|", AtomType::ord},      {u"\u22C5", AtomType::bin}, {u"\u00B7", AtomType::bin},
        {u"\u27C2", AtomType::rel}, {u"\u22A7", AtomType::rel}, {u"\u2020", AtomType::bin},
        {u"\u2021", AtomType::bin}, {u"\u2A1D", AtomType::op},  {u"\u22B2", AtomType::rel},
        {u"\u22B3", AtomType::rel}, {u"\u22B4", AtomType::rel}, {u"\u22B5", AtomType::rel},
        {u"\u25B7", AtomType::bin}, {u"\u25C1", AtomType::bin},
    };
    for (const auto& [ch, atom] : overrides)
        map.insert(str(ch), atom);
    return map;
}

// Classes that do not depend on the command table; nullopt leaves the choice to the character map.
// Text that is not exactly one UTF-16 unit, such as a surrogate pair, goes to the map too.
std::optional<AtomType> fixedCharacterAtom(QStringView ch)
{
    if (ch.size() != 1)
        return std::nullopt;
    switch (ch[0].unicode()) {
    case '+': case '-': case '*':
        return AtomType::bin;
    case '=': case '<': case '>': case ':':
        return AtomType::rel;
    case '(': case '[':
        return AtomType::open;
    case ')': case ']': case '!': case '?':
        return AtomType::close;
    case ',': case ';':
        return AtomType::punct;
    case '.': case '/': case '|': case '@': case '\'': case '"': case '`':
        return AtomType::ord;
    case 0x060C: case 0x061B:  // Arabic comma and semicolon
        return AtomType::punct;
    case 0x061F:  // Arabic question mark
        return AtomType::close;
    case 0x066B: case 0x066C:  // Arabic decimal and thousands separators
        return AtomType::ord;
    default:
        return std::nullopt;
    }
}

const QHash<QString, QString>& delimiterMap()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        const char16_t* plain[] = {u"(", u")", u"[", u"]", u"/", u".", u"⟨", u"⟩", u"⌊", u"⌋", u"⌈",
                                   u"⌉", u"‖", u"∣", u"∥", u"⟦", u"⟧", u"⟮", u"⟯", u"⎰", u"⎱", u"⦃",
                                   u"⦄", u"⌜", u"⌝", u"⌞", u"⌟", u"↑", u"↓", u"↕", u"⇑", u"⇓", u"⇕",
                                   u"⎪", u"{", u"}"};
        for (const auto* s : plain)
            m.insert(str(s), str(s));
        // As a delimiter, "<" is drawn as an angle bracket, although the same character typed in a
        // formula is a relation.
        m.insert(QStringLiteral("<"), QStringLiteral("⟨"));
        m.insert(QStringLiteral(">"), QStringLiteral("⟩"));
        m.insert(QStringLiteral("|"), QStringLiteral("∣"));
        const std::pair<const char16_t*, const char16_t*> mapped[] = {
            {u"⟪", u"⟪"}, {u"⟫", u"⟫"}, {u"（", u"("}, {u"）", u")"}, {u"［", u"["}, {u"］", u"]"},
            {u"｛", u"{"}, {u"｝", u"}"}, {u"｜", u"∣"}, {u"＜", u"⟨"}, {u"＞", u"⟩"}, {u"〈", u"⟨"},
            {u"〉", u"⟩"}, {u"《", u"⟪"}, {u"》", u"⟫"}, {u"「", u"⌜"}, {u"」", u"⌟"}, {u"〚", u"⟦"},
            {u"〛", u"⟧"}, {u"〔", u"⦗"}, {u"〕", u"⦘"}, {u"【", u"〖"}, {u"】", u"〗"}, {u"〖", u"〖"},
            {u"〗", u"〗"}, {u"｟", u"⦅"}, {u"｠", u"⦆"},
            {u"\\backslash", u"\\"}, {u"\\arrowvert", u"∣"}, {u"\\Arrowvert", u"∥"},
            {u"\\bracevert", u"⎪"}, {u"\\vert", u"∣"}, {u"\\Vert", u"∥"}, {u"\\|", u"∥"},
            {u"\\uparrow", u"↑"}, {u"\\downarrow", u"↓"}, {u"\\updownarrow", u"↕"},
            {u"\\Uparrow", u"⇑"}, {u"\\Downarrow", u"⇓"}, {u"\\Updownarrow", u"⇕"},
            {u"\\lt", u"⟨"}, {u"\\gt", u"⟩"},
        };
        for (const auto& [from, to] : mapped)
            m.insert(str(from), str(to));
        return m;
    }();
    return map;
}

}  // namespace

const OrderedTable<SymbolInfo>& mathSymbols()
{
    static const OrderedTable<SymbolInfo> table = buildMathSymbols();
    return table;
}

AtomType atomForCharacter(QStringView ch)
{
    static const QHash<QString, AtomType> map = buildCharacterMap();
    const auto lookUp = [](QStringView c) {
        if (const auto fixed = fixedCharacterAtom(c))
            return *fixed;
        // The key borrows the caller's units without a copy, which is enough because it lives just
        // for this lookup.
        return map.value(QString::fromRawData(c.data(), c.size()), AtomType::ord);
    };
    // The ASCII characters (most of a formula) read from a table made once by the same lookup.
    static const std::array<AtomType, 128> ascii = [&] {
        // The map above has to be initialised before this table, since lookUp reads it for
        // characters the switch leaves open.
        std::array<AtomType, 128> out{};
        for (char16_t u = 0; u < out.size(); ++u)
            out[u] = lookUp(QStringView(&u, 1));
        return out;
    }();
    // The size test guards the index, as an empty view has no first unit.
    if (ch.size() == 1 && ch[0].unicode() < ascii.size())
        return ascii[ch[0].unicode()];
    return lookUp(ch);
}

// The delimiter map is asked first, so its drawn form wins over the symbol table's. A spelling it
// lacks still counts when it is a command whose symbol is an opening or closing atom; relations
// and ordinary symbols found there are refused.
std::optional<QString> delimiterText(QStringView s)
{
    const auto& map = delimiterMap();
    if (auto it = map.constFind(QString::fromRawData(s.data(), s.size())); it != map.constEnd())
        return *it;
    if (const auto* info = mathSymbols().find(s)) {
        if (info->atom == AtomType::open || info->atom == AtomType::close)
            return info->text;
    }
    return std::nullopt;
}

}  // namespace orin
