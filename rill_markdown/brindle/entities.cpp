/*
 * Turns HTML character references such as "&#65;" into the characters they stand for. entityAt
 * answers for one "&": it passes "&#" on to numericAt and looks a name up in a map built once from
 * entityTable(), and both routes end in fromCodePoint. decodeEntities runs entityAt over a whole
 * string and keeps what is no reference as written.
 */
#include "rill_markdown/brindle/entities.h"

#include "rill_markdown/brindle/scanner.h"

#include <QHash>
#include <algorithm>
#include <array>

namespace rill {

namespace {

const QHash<QStringView, char32_t>& entityMap()
{
    // The keys are views of the table's names, not copies, so the entries must stay in place as
    // long as the map is used.
    static const QHash<QStringView, char32_t> map = [] {
        QHash<QStringView, char32_t> m;
        for (const EntityEntry& e : entityTable())
            m.insert(QStringView(e.name), e.codePoint);
        return m;
    }();
    return map;
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString fromCodePoint(char32_t cp)
{
    // Zero, surrogates and values past the last code point become U+FFFD, as in "&#0;" or
    // "&#xD800;".
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    return QString::fromUcs4(&cp, 1);
}

std::optional<EntityMatch> numericAt(QStringView text, qsizetype pos)
{
    qsizetype i = pos + 2;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const qsizetype start = i;
    // These limits keep the value well inside a uint. One digit more stands where ";" must be, so
    // the whole reference is refused, not cut short.
    const int maxDigits = hex ? 6 : 7;
    while (i < text.size() && i - start < maxDigits && (hex ? isHexDigit(text[i]) : isAsciiDigit(text[i])))
        ++i;
    if (i == start || i >= text.size() || text[i] != u';')
        return std::nullopt;
    const uint value = text.mid(start, i - start).toUInt(nullptr, hex ? 16 : 10);
    return EntityMatch{fromCodePoint(value), i + 1};
}

} // namespace

std::optional<EntityMatch> entityAt(QStringView text, qsizetype pos)
{
    if (pos + 1 >= text.size() || text[pos] != u'&')
        return std::nullopt;
    if (text[pos + 1] == u'#')
        return numericAt(text, pos);
    qsizetype i = pos + 1;
    while (i < text.size() && i - pos - 1 < 32 && isAsciiAlphanumeric(text[i].unicode()))
        ++i;
    if (i == pos + 1 || i >= text.size() || text[i] != u';')
        return std::nullopt;
    // Looked up in a padded copy: Qt's vector hash may read a little past the characters.
    std::array<char16_t, 48> name{};
    std::copy_n(text.utf16() + pos + 1, i - pos - 1, name.begin());
    const auto it = entityMap().constFind(QStringView(name.data(), i - pos - 1));
    if (it == entityMap().constEnd())
        return std::nullopt;
    return EntityMatch{fromCodePoint(it.value()), i + 1};
}

QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, amp - i);
        if (const auto m = entityAt(text, amp)) {
            out += m->text;
            // Going on behind the reference keeps its result from being decoded again: "&#38;lt;"
            // gives "&lt;".
            i = m->end;
        } else {
            out += u'&';
            i = amp + 1;
        }
    }
    return out;
}

} // namespace rill
