/*
 * Checks that the third-party notices the program carries agree with the licence files in its
 * source tree, and that registering the bundled fonts' notices again adds nothing. The first test
 * joins three notice lists and compares them by position with a table of names and files read from
 * disk. The second reads the process-wide licence registry, so it depends on what was registered
 * before it ran.
 */
#include "rill_markdown/bundled_fonts.h"
#include "boxes/font_assets.h"
#include "orin_latex_view/src/licenses.h"
#include "support/license_registry.h"

#include "testing/base/source_paths.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace rill;

namespace {

QString sourceTreeText(const QString& relative)
{
    QFile file(testing_support::sourceDir() + u'/' + relative);
    // A file that can't be opened gives an empty string, which the emptiness check in the loop
    // reports with its path.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Every notice's licence text is the source tree's files, byte for byte, joined by a blank line.
TEST(Licenses, TextsAreTheFilesOfTheSourceTree)
{
    struct Case {
        const char* name;
        QStringList files;
    };
    const QString gust = QStringLiteral("assets/fonts/LICENSE-LatinModern-GUST.txt");
    const QString apache = QStringLiteral("assets/licenses/Apache-2.0.txt");
    const Case cases[] = {
        {"Unicode Character Database", {QStringLiteral("assets/licenses/Unicode-3.0.txt")}},
        {"HarfBuzz", {QStringLiteral("assets/licenses/HarfBuzz-MIT.txt")}},
        {"Latin Modern Math", {gust}},
        {"STIX Two Math", {QStringLiteral("assets/fonts/LICENSE-STIXTwo-OFL.txt")}},
        {"hyph-utf8: American English hyphenation patterns", {QStringLiteral("assets/licenses/hyph-utf8-en-us.txt")}},
        {"Latin Modern", {gust}},
        {"FreeType", {QStringLiteral("assets/licenses/FreeType-FTL.txt")}},
        {"JetBrains Mono",
         {QStringLiteral("assets/fonts/LICENSE-JetBrainsMono.txt"), apache,
          QStringLiteral("assets/licenses/OFL-1.1-JetBrainsMono.txt")}},
        {"Material Icons", {QStringLiteral("assets/fonts/LICENSE-MaterialIcons.txt"), apache}},
    };
    // The order of this sum must match the order of the cases, because entries are paired by
    // index.
    const QList<orin::ThirdPartyNotice> notices = orin::orinLatexNotices() + orin::orinLatexViewNotices() + bundledFontNotices();
    // Stops here on a size mismatch, since the loop would otherwise index past the end of the
    // notices.
    ASSERT_EQ(notices.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(notices[k].name, QLatin1String(cases[k].name));
        QStringList texts;
        for (const QString& file : cases[k].files) {
            texts.append(sourceTreeText(file));
            EXPECT_FALSE(texts.back().isEmpty()) << file.toStdString();
        }
        EXPECT_EQ(notices[k].licenseText, texts.join(u'\n'));
    }
}

TEST(Licenses, TheBundledFontsRegisterTheirNoticesOnce)
{
    const int before = support::licenseCollectorCount();
    registerBundledFonts();
    EXPECT_EQ(support::licenseCollectorCount(), before); // done when the application object was made
    QStringList names;
    for (const support::LicenseEntry& e : support::collectLicenses()) {
        // Takes entries that name this one package alone; the first line of each text is the
        // font's name.
        if (e.packages == QStringList{QStringLiteral("rill_markdown")})
            names.append(e.text.section(u'\n', 0, 0));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("JetBrains Mono"), QStringLiteral("Material Icons")}));
    EXPECT_EQ(boxes::resolveFontFamily(QString::fromLatin1(kCodeFontFamily)), u"JetBrains Mono NL");
    EXPECT_EQ(materialIconsFamily(), u"Material Icons");
}
