#include "boxes/font_assets.h"
#include "boxes/text_style.h"

#include "testing/source_paths.h"

#include <QFont>
#include <gtest/gtest.h>

using namespace boxes;

namespace {

QStringList fontWarnings;

void recordFontWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("clipforge.boxes.fonts"))
        fontWarnings << message;
}

} // namespace

TEST(FontAssets, NamedFamiliesLoadOnFirstUseOrFallBack)
{
    const QString fonts = testing_support::sourceDir() + QStringLiteral("/assets/fonts/");
    const QString mono = QStringLiteral("packages/boxes_test/Mono");
    registerAssetFamily(mono, {fonts + QStringLiteral("JetBrainsMono-Regular.ttf")}, QStringLiteral("monospace"));
    EXPECT_EQ(resolveFontFamily(mono), u"JetBrains Mono");
    registerAssetFamily(mono, {fonts + QStringLiteral("MaterialIcons-Regular.ttf")}); // the first registration stays
    EXPECT_EQ(resolveFontFamily(mono), u"JetBrains Mono");
    TextStyle style;
    style.fontFamily = mono;
    EXPECT_EQ(style.font().families().value(0), u"JetBrains Mono");

    EXPECT_EQ(resolveFontFamily(QStringLiteral("Some Family")), u"Some Family");

    fontWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordFontWarning);
    const QString missing = QStringLiteral("packages/boxes_test/Missing");
    registerAssetFamily(missing, {fonts + QStringLiteral("NoSuchFont.ttf")}, QStringLiteral("monospace"));
    const QString first = resolveFontFamily(missing);
    const QString second = resolveFontFamily(missing);
    const QString unnamed = QStringLiteral("packages/boxes_test/MissingWithoutFallback");
    registerAssetFamily(unnamed, {fonts + QStringLiteral("NoSuchFont.ttf")});
    const QString itself = resolveFontFamily(unnamed);
    qInstallMessageHandler(previous);
    EXPECT_EQ(first, u"monospace");
    EXPECT_EQ(second, u"monospace");
    EXPECT_EQ(itself, unnamed);
    ASSERT_EQ(fontWarnings.size(), 2) << fontWarnings.join(u'\n').toStdString();
    EXPECT_TRUE(fontWarnings[0].contains(u"NoSuchFont.ttf"));
}
