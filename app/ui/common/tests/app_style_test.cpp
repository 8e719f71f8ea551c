#include "app/ui/common/app_style.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QSpinBox>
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

// The ink of an arrow in `area` of `picture`: the pixels that differ from the field's fill.
struct Ink {
    QRect box;          // in device pixels
    QRgb darkest = 0;   // the pixel farthest from the fill
    int farthest = 0;   // its distance from the fill
    int full = 0;       // pixels at that distance (the arrow's solid inside)
    QList<int> widths;  // inked pixels per row of `box`
};

int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

Ink inkIn(const QImage& picture, const QRect& area, QRgb fill)
{
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int d = distance(picture.pixel(x, y), fill);
            if (d < 24)
                continue;
            ink.box |= QRect(x, y, 1, 1);
            if (d > ink.farthest) {
                ink.farthest = d;
                ink.darkest = picture.pixel(x, y);
            }
        }
    for (int y = ink.box.top(); y <= ink.box.bottom(); ++y) {
        int width = 0;
        for (int x = ink.box.left(); x <= ink.box.right(); ++x) {
            const int d = distance(picture.pixel(x, y), fill);
            width += d >= 24;
            ink.full += d + 6 >= ink.farthest;
        }
        ink.widths << width;
    }
    return ink;
}

// `color` laid over `fill`.
QRgb over(QColor color, QRgb fill)
{
    const qreal a = color.alphaF();
    return qRgb(qRound(color.red() * a + qRed(fill) * (1 - a)), qRound(color.green() * a + qGreen(fill) * (1 - a)),
                qRound(color.blue() * a + qBlue(fill) * (1 - a)));
}

QImage picture(QWidget& widget, qreal ratio)
{
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_RGB32);
}

// A down (or up) triangle of 10 by 5 logical pixels at `ratio`, in the secondary text
// colour `alpha` over the field's fill.
void expectArrow(const Ink& ink, bool down, qreal alpha, qreal ratio, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    const Theme& theme = currentTheme();
    ASSERT_FALSE(ink.box.isEmpty());
    EXPECT_NEAR(ink.box.width(), 10 * ratio, 1.0);
    EXPECT_NEAR(ink.box.height(), 5 * ratio, 1.0);
    // The wide edge is the one away from the point.
    EXPECT_GT(down ? ink.widths.first() : ink.widths.last(), 3 * (down ? ink.widths.last() : ink.widths.first()));
    const QRgb expected = over(withOpacity(theme.cs.onSurface, alpha), theme.inputFill.rgb());
    EXPECT_LE(distance(ink.darkest, expected), 12) << std::hex << ink.darkest << " " << expected;
    // Crisp: most of the triangle's area is its full colour, not an edge's blend.
    EXPECT_GE(ink.full, int(10 * 5 * ratio * ratio / 2 * 0.5));
}

// The fields' arrows are drawn over the style sheet's fields in the theme's colours, faint
// while disabled or without a step to take, as sharp at a dense screen's scale as at one.
TEST(AppStyle, FieldArrowsAreDrawnInTheThemesColours)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        ui::applyTheme(buildTheme(brightness));
        const Theme& theme = currentTheme();
        const QRgb fill = theme.inputFill.rgb();
        for (const qreal ratio : {1.0, 2.0}) {
            const QString where = QStringLiteral("%1 ×%2").arg(brightness == Brightness::dark ? "dark" : "light").arg(ratio);
            QComboBox combo;
            combo.addItems({QStringLiteral("One"), QStringLiteral("Two")});
            combo.resize(220, 48);
            const QRect comboArrows(190 * ratio, 0, 30 * ratio, 48 * ratio);
            expectArrow(inkIn(picture(combo, ratio), comboArrows, fill), true, 0.7, ratio, where + " combo");
            combo.setEnabled(false);
            expectArrow(inkIn(picture(combo, ratio), comboArrows, fill), true, 0.3, ratio, where + " combo off");

            QSpinBox spin;
            spin.setRange(0, 5);
            spin.resize(220, 48);
            const QRect upper(190 * ratio, 0, 30 * ratio, 24 * ratio), lower(190 * ratio, 24 * ratio, 30 * ratio, 24 * ratio);
            QImage shot = picture(spin, ratio); // at its minimum: no step down
            expectArrow(inkIn(shot, upper, fill), false, 0.7, ratio, where + " spin up");
            expectArrow(inkIn(shot, lower, fill), true, 0.3, ratio, where + " spin down at the minimum");
            spin.setValue(5);
            shot = picture(spin, ratio);
            expectArrow(inkIn(shot, upper, fill), false, 0.3, ratio, where + " spin up at the maximum");
            expectArrow(inkIn(shot, lower, fill), true, 0.7, ratio, where + " spin down");
            spin.setEnabled(false);
            expectArrow(inkIn(picture(spin, ratio), lower, fill), true, 0.3, ratio, where + " spin disabled");

            QDateEdit date(QDate(2026, 3, 14));
            date.resize(220, 48);
            shot = picture(date, ratio);
            expectArrow(inkIn(shot, upper, fill), false, 0.7, ratio, where + " date up");
            expectArrow(inkIn(shot, lower, fill), true, 0.7, ratio, where + " date down");
        }
    }
    ui::applyTheme(buildTheme(Brightness::light));
    qApp->setStyleSheet({});
}

} // namespace
