/*
 * Checks that registering the notices of the engine and its view repeatedly adds no further
 * collector, and that the collected entries match the notice lists in order and text.
 */
#include "orin_latex_view/src/licenses.h"
#include "support/license_registry.h"

#include <gtest/gtest.h>

using namespace orin;

TEST(Licenses, OrinLatexNoticesRegisterOnceInTheirOrder)
{
    // Registered before by the math cache or an earlier round of a repeated run, or now.
    registerOrinLatexLicenses();
    // The baseline is read after the first call, so the check holds whatever else has registered a
    // collector in this process.
    const int registered = support::licenseCollectorCount();
    for (int k = 0; k < 5; ++k)
        registerOrinLatexLicenses();
    EXPECT_EQ(support::licenseCollectorCount(), registered);

    QList<support::LicenseEntry> latex, view;
    // Entries are sorted by their exact package list, and those of other packages are passed over.
    // Appending keeps the collected order, which lets entry k be compared with notice k.
    for (const support::LicenseEntry& e : support::collectLicenses()) {
        if (e.packages == QStringList{QStringLiteral("orin_latex")})
            latex.append(e);
        else if (e.packages == QStringList{QStringLiteral("orin_latex_view")})
            view.append(e);
    }
    const QList<ThirdPartyNotice> latexNotices = orinLatexNotices();
    const QList<ThirdPartyNotice> viewNotices = orinLatexViewNotices();
    // Fatal checks, since the entries are indexed by position below.
    ASSERT_EQ(latex.size(), 5);
    ASSERT_EQ(view.size(), 2);
    EXPECT_EQ(latexNotices[0].name, u"Unicode Character Database");
    EXPECT_EQ(latexNotices[1].name, u"HarfBuzz");
    EXPECT_EQ(viewNotices[0].name, u"Latin Modern");
    EXPECT_EQ(viewNotices[1].name, u"FreeType");
    EXPECT_EQ(viewNotices[0].licenseText, latexNotices[2].licenseText); // both Latin Modern notices: GUST
    const auto expectEntries = [](const QList<support::LicenseEntry>& entries, const QList<ThirdPartyNotice>& notices) {
        for (int k = 0; k < notices.size(); ++k) {
            const ThirdPartyNotice& n = notices[k];
            // Names the notice in a failure, which the loop index alone would not show.
            SCOPED_TRACE(n.name.toStdString());
            EXPECT_FALSE(n.description.isEmpty());
            EXPECT_FALSE(n.licenseText.isEmpty());
            EXPECT_EQ(entries[k].text, n.name + QStringLiteral("\n\n") + n.description + QStringLiteral("\n\n") + n.licenseText);
        }
    };
    expectEntries(latex, latexNotices);
    expectEntries(view, viewNotices);
}
