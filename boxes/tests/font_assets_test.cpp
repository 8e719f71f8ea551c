#include "boxes/font_assets.h"
#include "boxes/text_style.h"

#include "testing/base/source_paths.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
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
    EXPECT_EQ(resolveFontFamily(mono), u"JetBrains Mono NL");
    registerAssetFamily(mono, {fonts + QStringLiteral("MaterialIcons-Regular.ttf")}); // the first registration stays
    EXPECT_EQ(resolveFontFamily(mono), u"JetBrains Mono NL");
    TextStyle style;
    style.fontFamily = mono;
    EXPECT_EQ(style.font().families().value(0), u"JetBrains Mono NL");

    EXPECT_EQ(resolveFontFamily(QStringLiteral("Some Family")), u"Some Family");

    fontWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordFontWarning);
    // Names no earlier round of a repeated run registered: a family warns at its first use.
    static int round = 0;
    const QString tag = QString::number(++round);
    const QString missing = QStringLiteral("packages/boxes_test/Missing") + tag;
    registerAssetFamily(missing, {fonts + QStringLiteral("NoSuchFont.ttf")}, QStringLiteral("monospace"));
    const QString first = resolveFontFamily(missing);
    const QString second = resolveFontFamily(missing);
    const QString unnamed = QStringLiteral("packages/boxes_test/MissingWithoutFallback") + tag;
    registerAssetFamily(unnamed, {fonts + QStringLiteral("NoSuchFont.ttf")});
    const QString itself = resolveFontFamily(unnamed);
    qInstallMessageHandler(previous);
    EXPECT_EQ(first, u"monospace");
    EXPECT_EQ(second, u"monospace");
    EXPECT_EQ(itself, unnamed);
    ASSERT_EQ(fontWarnings.size(), 2) << fontWarnings.join(u'\n').toStdString();
    EXPECT_TRUE(fontWarnings[0].contains(u"NoSuchFont.ttf"));
}

// Qt sizes a font of under half a pixel 0 px, which no family can load: each text in it
// had every font of the system tried and dropped (the last one tried named as its family).
TEST(FontAssets, TextUnderAPixelIsSetInTheFamilyOfItsStyle)
{
    TextStyle style;
    style.fontSize = 13;
    const QString family = QFontInfo(style.font()).family();
    for (const double size : {0.0, 0.3, 0.6}) {
        style.fontSize = size;
        const QFont font = style.font();
        EXPECT_EQ(QFontInfo(font).family(), family) << size;
        EXPECT_GT(QFontMetricsF(font).height(), 0) << size;
    }
}
