#include "boxes/font_assets.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcFonts, "clipforge.markdown.fonts")

namespace boxes {

namespace {

QString loadFamily(const QStringList& files, const QString& fallback)
{
    QString family;
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/") + file);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            qCWarning(lcFonts) << "cannot load the bundled font" << file;
        else if (family.isEmpty())
            family = families.front();
    }
    return family.isEmpty() ? fallback : family;
}

} // namespace

QString resolveFontFamily(const QString& family)
{
    if (family != QLatin1String(kCodeFontFamily))
        return family;
    static const QString code = loadFamily({QStringLiteral("JetBrainsMono-Regular.ttf"), QStringLiteral("JetBrainsMono-Bold.ttf"),
                                            QStringLiteral("JetBrainsMono-Italic.ttf"), QStringLiteral("JetBrainsMono-BoldItalic.ttf")},
                                           QStringLiteral("monospace"));
    return code;
}

QString materialIconsFamily()
{
    static const QString icons = loadFamily({QStringLiteral("MaterialIcons-Regular.ttf")}, QStringLiteral("Material Icons"));
    return icons;
}

} // namespace boxes
