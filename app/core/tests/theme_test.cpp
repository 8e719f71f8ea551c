/*
 * Pins the colours that buildTheme gives for both brightnesses, in the scheme, in the palette and
 * in the finished style sheet. Values are compared as 0xAARRGGBB, so a changed alpha fails too.
 */
#include "app/core/theme.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

TEST(Theme, ColourTable)
{
    const Theme light = buildTheme(Brightness::light);
    const Theme dark = buildTheme(Brightness::dark);
    // The accent and its text colour do not depend on the brightness.
    for (const Theme* t : {&light, &dark}) {
        EXPECT_EQ(t->cs.primary.rgba(), 0xFFFF5A5Fu);
        EXPECT_EQ(t->cs.tertiaryContainer.rgba(), 0xFFFF5A5Fu);
        EXPECT_EQ(t->cs.onPrimary.rgba(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(light.cs.error.rgba(), 0xFFC62828u);
    EXPECT_EQ(light.cs.onError.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(dark.cs.error.rgba(), 0xFFFF6B60u);
    EXPECT_EQ(dark.cs.onError.rgba(), 0xFF000000u);
    EXPECT_EQ(light.cs.surface.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(dark.cs.surface.rgba(), 0xFF181820u);
    EXPECT_EQ(dark.cs.background.rgba(), 0xFF121212u);
    EXPECT_EQ(dark.cs.onSurface.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.windowBackground.rgba(), 0xFFF6F6FAu);
    EXPECT_EQ(dark.windowBackground.rgba(), 0xFF0F0F14u);
    EXPECT_EQ(light.inputFill.rgba(), 0xFFEDEDF4u);
    EXPECT_EQ(dark.inputFill.rgba(), 0xFF20202Au);
    EXPECT_EQ(dark.palette.color(QPalette::Window).rgba(), 0xFF0F0F14u);
    EXPECT_EQ(light.palette.color(QPalette::Highlight).rgba(), 0xFFFF5A5Fu);
    // 0xFF20202A written in decimal: 0x20 is 32, 0x2A is 42, and full alpha prints with three
    // decimals. The match therefore covers the colour's text format as well.
    EXPECT_TRUE(dark.styleSheet.contains("rgba(32,32,42,1.000)")); // text-field fill
    EXPECT_TRUE(light.styleSheet.contains("border-radius: 10px; padding: 12px 14px"));
}

} // namespace
