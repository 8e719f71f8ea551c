#pragma once
// Autolink recognition: whether a candidate stretch of text really is a link, which part
// of its end is sentence punctuation, and which address it opens. Pure functions; a
// rejected candidate (nothing returned) stays plain text.
#include <QString>
#include <QStringView>
#include <optional>

namespace rill {

namespace detail {
struct Autolink {
    QString url;      // the address opened
    QString label;    // the text shown
    QString trailing; // cut off the end, shown as plain text after the link
    bool operator==(const Autolink&) const = default;
};
} // namespace detail

namespace AutolinkMd {
// A candidate without angle brackets: a web address with a scheme, a "www." address, an
// e-mail address, or a "mailto:" / "xmpp:" address.
std::optional<detail::Autolink> parseBare(QStringView candidate);
// A candidate with its opening "<" and closing ">".
std::optional<detail::Autolink> parseAngle(QStringView candidate);
// True when the host part (up to "/", "?" or "#") has two or more labels of letters,
// digits, "_" and "-", and no "_" in the last two.
bool isValidDomain(QStringView text);
} // namespace AutolinkMd

} // namespace rill
