#include "rill_markdown/bundled_fonts.h"

#include "boxes/font_assets.h"
#include "orin_latex_view/src/licenses.h"

#include <QCoreApplication>

namespace rill {

namespace {

QString fontsResource(const char* file) { return QStringLiteral(":/assets/fonts/") + QLatin1String(file); }
QString licensesResource(const char* file) { return QStringLiteral(":/assets/licenses/") + QLatin1String(file); }

// Texts joined with a blank line between them (each ends with a line break).
QString joinedLicenseTexts(const QStringList& paths)
{
    QStringList texts;
    for (const QString& path : paths)
        texts.append(orin::licenseResourceText(path));
    return texts.join(u'\n');
}

} // namespace

QList<orin::ThirdPartyNotice> bundledFontNotices()
{
    // Both copyright files name the Apache License 2.0 without its text, which follows them;
    // the JetBrains Mono files declare the SIL Open Font License 1.1 in their name table, so
    // that licence follows too, with the font's own copyright line.
    const QString apache = licensesResource("Apache-2.0.txt");
    return {
        {QStringLiteral("JetBrains Mono"), QStringLiteral("JetBrains Mono is the font of code in the rendered markdown."),
         joinedLicenseTexts({fontsResource("LICENSE-JetBrainsMono.txt"), apache,
                             licensesResource("OFL-1.1-JetBrainsMono.txt")})},
        {QStringLiteral("Material Icons"),
         QStringLiteral("Material Icons draws the icon glyphs of the rendered markdown (copy, image)."),
         joinedLicenseTexts({fontsResource("LICENSE-MaterialIcons.txt"), apache})},
    };
}

void registerBundledFonts()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    boxes::registerAssetFamily(QString::fromLatin1(kCodeFontFamily),
                               {fontsResource("JetBrainsMono-Regular.ttf"), fontsResource("JetBrainsMono-Bold.ttf"),
                                fontsResource("JetBrainsMono-Italic.ttf"), fontsResource("JetBrainsMono-BoldItalic.ttf")},
                               QStringLiteral("monospace"));
    boxes::registerAssetFamily(QString::fromLatin1(kMaterialIconsFamily), {fontsResource("MaterialIcons-Regular.ttf")},
                               QStringLiteral("Material Icons"));
    orin::addThirdPartyNotices(QStringLiteral("rill_markdown"), bundledFontNotices());
}

QString materialIconsFamily()
{
    registerBundledFonts();
    return boxes::resolveFontFamily(QString::fromLatin1(kMaterialIconsFamily));
}

// Registered as the application object is made, before any style can name a family. The
// library's callers reach this file through `materialIconsFamily`, so the linker keeps it.
Q_COREAPP_STARTUP_FUNCTION(registerBundledFonts)

} // namespace rill
