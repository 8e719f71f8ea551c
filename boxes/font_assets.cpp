/*
 * Keeps one table from style family names to font files and swaps a name for the family Qt reports
 * once its files are loaded. Registering only stores the paths; the first resolve of a name loads
 * them and keeps the outcome, the fallback included, so a failed load is not tried again.
 */
#include "boxes/font_assets.h"

#include <QFontDatabase>
#include <QHash>
#include <QLoggingCategory>
#include <optional>

Q_LOGGING_CATEGORY(lcBoxFonts, "clipforge.boxes.fonts")

namespace boxes {

namespace {

struct AssetFamily {
    QStringList files;
    QString fallback;
    std::optional<QString> loaded; // set on first use
};

QHash<QString, AssetFamily>& assetFamilies()
{
    static QHash<QString, AssetFamily> families;
    return families;
}

QString loadAssetFamily(const AssetFamily& asset)
{
    QString family;
    // The loop goes on after a family is found: each file must be added to Qt's font database,
    // though only the first family found is returned.
    for (const QString& file : asset.files) {
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            qCWarning(lcBoxFonts) << "cannot load the bundled font" << file;
        else if (family.isEmpty())
            family = families.front();
    }
    return family.isEmpty() ? asset.fallback : family;
}

} // namespace

void registerAssetFamily(const QString& styleFamily, const QStringList& files, const QString& fallback)
{
    auto& families = assetFamilies();
    if (!families.contains(styleFamily))
        families.insert(styleFamily, AssetFamily{files, fallback.isEmpty() ? styleFamily : fallback, std::nullopt});
}

QString resolveFontFamily(const QString& family)
{
    auto& families = assetFamilies();
    const auto it = families.find(family);
    if (it == families.end())
        return family;
    if (!it->loaded)
        it->loaded = loadAssetFamily(*it);
    return *it->loaded;
}

} // namespace boxes
