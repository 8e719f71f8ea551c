#include "app/ui/common/app_style.h"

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
