/*
 * Builds the third-party notices of the two libraries and hands them to the program's licence
 * registry. `registerOrinLatexLicenses` drives it: it builds both lists, which reads every licence
 * text from the resources at that moment, and passes each list with its package name to
 * `addThirdPartyNotices`. That function wraps the list in a collector for the registry to call. A
 * static flag makes later calls return at once.
 */
#include "orin_latex_view/src/licenses.h"

#include "support/license_registry.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMathLicenses, "clipforge.math.licenses")

namespace orin {

namespace {

// Used by both lists: the engine's math font and the view's text fonts come under the same licence
// file.
const auto kGustLicense = QStringLiteral(":/assets/fonts/LICENSE-LatinModern-GUST.txt");

} // namespace

QString licenseResourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMathLicenses) << "cannot read the licence text" << path;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void addThirdPartyNotices(const QString& package, QList<ThirdPartyNotice> notices)
{
    // The closure owns its copies of the package name and the notices, so it can run long after
    // this call has returned. A run builds a fresh list and reads no resource again.
    support::addLicenseCollector([package, notices = std::move(notices)] {
        QList<support::LicenseEntry> entries;
        for (const ThirdPartyNotice& n : notices)
            entries.append({{package}, n.name + QStringLiteral("\n\n") + n.description + QStringLiteral("\n\n") + n.licenseText});
        return entries;
    });
}

QList<ThirdPartyNotice> orinLatexNotices()
{
    return {
        {QStringLiteral("Unicode Character Database"),
         QStringLiteral("The generated tables for NFC normalisation, UAX #14 line breaking and the character names "
                        "used in spoken formulas are derived from the Unicode Character Database."),
         licenseResourceText(QStringLiteral(":/assets/licenses/Unicode-3.0.txt"))},
        {QStringLiteral("HarfBuzz"),
         QStringLiteral("The OpenType layout and font-variation code follows HarfBuzz's implementation."),
         licenseResourceText(QStringLiteral(":/assets/licenses/HarfBuzz-MIT.txt"))},
        {QStringLiteral("Latin Modern Math"),
         QStringLiteral("Latin Modern Math is the main math font, embedded in the engine."),
         licenseResourceText(kGustLicense)},
        {QStringLiteral("STIX Two Math"),
         QStringLiteral("STIX Two Math is the fallback math font, embedded in the engine."),
         licenseResourceText(QStringLiteral(":/assets/fonts/LICENSE-STIXTwo-OFL.txt"))},
        {QStringLiteral("hyph-utf8: American English hyphenation patterns"),
         QStringLiteral("The American English patterns of hyph-utf8 hyphenate the words of justified paragraphs."),
         licenseResourceText(QStringLiteral(":/assets/licenses/hyph-utf8-en-us.txt"))},
    };
}

QList<ThirdPartyNotice> orinLatexViewNotices()
{
    return {
        {QStringLiteral("Latin Modern"),
         QStringLiteral("The Latin Modern text fonts of the math view set the text inside formulas."),
         licenseResourceText(kGustLicense)},
        {QStringLiteral("FreeType"),
         QStringLiteral("The anti-aliased fill of glyph outlines follows the scan converter of FreeType that Qt's "
                        "raster engine uses."),
         licenseResourceText(QStringLiteral(":/assets/licenses/FreeType-FTL.txt"))},
    };
}

void registerOrinLatexLicenses()
{
    static bool registered = false;
    if (registered)
        return;
    // The flag records the attempt, not its success: a licence text that could not be read stays
    // empty for the life of the process.
    registered = true;
    addThirdPartyNotices(QStringLiteral("orin_latex"), orinLatexNotices());
    addThirdPartyNotices(QStringLiteral("orin_latex_view"), orinLatexViewNotices());
}

} // namespace orin
