#include "app/ui/common/app_style.h"
#include "app/ui/common/png_bytes.h"

#include <QImage>

#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>

using namespace core;

namespace {

TEST(AppStyle, ThemeXFollowsTheAppliedTheme)
{
    ui::applyTheme(buildTheme(Brightness::dark));
    ThemeX x = ThemeX::current();
    EXPECT_EQ(x.cs.brightness, Brightness::dark);
    EXPECT_EQ(x.muted.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(x.muted.alphaF(), 0.6, 0.01);
    EXPECT_NEAR(x.faint.alphaF(), 0.4, 0.01);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF0F0F14u);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    ui::applyTheme(buildTheme(Brightness::light));
    EXPECT_EQ(ThemeX::current().muted.rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(brightnessFor(ThemeMode::dark), Brightness::dark);
    EXPECT_EQ(brightnessFor(ThemeMode::light), Brightness::light);
    EXPECT_EQ(brightnessFor(ThemeMode::system), systemBrightness());
    qApp->setStyleSheet({});
}

} // namespace

namespace {

// The style's arrows are PNG files of their own making: they read back as the picture,
// translucent edges and all.
TEST(AppStyle, PngBytesReadBackAsThePicture)
{
    QImage picture(7, 3, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    picture.setPixelColor(0, 0, QColor(255, 0, 0));
    picture.setPixelColor(6, 2, QColor(0, 0, 255, 128));
    picture.setPixelColor(3, 1, QColor(10, 200, 30, 255));
    const QImage read = QImage::fromData(ui::pngBytes(picture), "PNG");
    ASSERT_FALSE(read.isNull());
    ASSERT_EQ(read.size(), picture.size());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            EXPECT_EQ(read.pixelColor(x, y).rgba(), picture.pixelColor(x, y).rgba()) << x << "," << y;

    QImage large(140, 130, QImage::Format_RGB32); // its pixels take more than one stored block
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
    EXPECT_EQ(QImage::fromData(ui::pngBytes(large), "PNG").convertToFormat(QImage::Format_RGB32), large);
}

} // namespace
