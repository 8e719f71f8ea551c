#pragma once
// The licence notices of the math engine's and the math view's outside data, fonts and
// techniques, and the helper that registers a library's notices with the program's licence
// registry (`support/license_registry.h`). A notice's licence text is read from the resources when
// the notices are registered; a resource that cannot be read leaves that text empty (and is
// logged), so a damaged build shows a notice without its licence rather than none.
#include <QList>
#include <QString>

namespace orin {

struct ThirdPartyNotice {
    QString name;        // the notice's title
    QString description; // one sentence on what it covers here
    QString licenseText; // the owner's published licence text, verbatim
    bool operator==(const ThirdPartyNotice&) const = default;
};

// Registers a collector that yields, in list order, one entry per notice for `package`, its
// text the notice's name, a blank line, its description, a blank line and its licence text.
void addThirdPartyNotices(const QString& package, QList<ThirdPartyNotice> notices);
// The notices of `orin_latex` and of `orin_latex_view`; the first call in the process
// registers both lists, every later call does nothing.
void registerOrinLatexLicenses();

// The two lists, as registered.
QList<ThirdPartyNotice> orinLatexNotices();
QList<ThirdPartyNotice> orinLatexViewNotices();
// The text of a licence resource (":/assets/…"), or empty with a warning when it cannot be read.
QString licenseResourceText(const QString& path);

} // namespace orin
