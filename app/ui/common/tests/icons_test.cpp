// Kit icons are drawn at each painting: in the palette of that moment unless a colour
// was given.
#include "app/ui/common/app_style.h"
#include "app/ui/common/icons.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace core;

namespace {

// The most opaque pixel of the icon at 24 px: the glyph's colour.
QColor inkOf(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
    const QImage image = icon.pixmap(QSize(24, 24), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > ink.alpha())
                ink = image.pixelColor(x, y);
    return ink;
}

TEST(MaterialIcon, FollowsThePaletteAtEachPaintingAndKeepsAGivenColour)
{
    const QIcon plain = ui::materialIcon(QStringLiteral("settings"), 24);
    const QIcon muted = ui::materialIcon(QStringLiteral("delete"), 24, ui::IconTone::muted);
    const QIcon red = ui::materialIcon(QStringLiteral("delete"), 24, QColor(0xE5, 0x48, 0x4D));
    for (const Brightness b : {Brightness::light, Brightness::dark, Brightness::light}) {
        ui::applyTheme(buildTheme(b));
        const bool dark = b == Brightness::dark;
        const QColor ink = inkOf(plain);
        EXPECT_EQ(ink.rgb(), dark ? QColor(Qt::white).rgb() : QColor(Qt::black).rgb()) << (dark ? "dark" : "light");
        EXPECT_EQ(ink.alpha(), 255);
        // The secondary tone: the same colour at 60 %.
        EXPECT_EQ(inkOf(muted).rgb(), ink.rgb());
        EXPECT_NEAR(inkOf(muted).alphaF(), 0.6, 0.02);
        // A given colour stays; disabled, it fades.
        EXPECT_EQ(inkOf(red).rgb(), QColor(0xE5, 0x48, 0x4D).rgb());
        EXPECT_NEAR(inkOf(red, QIcon::Disabled).alphaF(), 0.38, 0.02);
    }
    EXPECT_EQ(plain.actualSize(QSize(48, 48)), QSize(24, 24)); // never drawn larger than made
    qApp->setStyleSheet({});
}

} // namespace
