/*
 * Checks the default values of the markdown styles and theme, and how a config is copied and
 * compared. The style tests share one path: `resolve()` fills in what a style leaves unset, and
 * its colours are then resolved against a `ColorScheme`. Brightness enters only at that second
 * step, so one resolved style can be checked against both the light and the dark scheme. The
 * config test goes through `copyWith`, where a copy differs only in the fields given.
 */
#include "rill_markdown/config.h"
#include "rill_markdown/theme.h"

#include <gtest/gtest.h>

using namespace rill;

TEST(Styles, InlineCodeResolveAndApply)
{
    const ColorScheme light = ColorScheme::baseline(Brightness::light);
    const ColorScheme dark = ColorScheme::baseline(Brightness::dark);
    const InlineCodeStyle resolved = InlineCodeStyle().resolve();
    TextStyle base;
    base.fontSize = 13;
    const TextStyle code = resolved.applyTo(base);
    EXPECT_EQ(code.fontFamily, u"packages/rill_markdown/JetBrainsMono");
    // The code size follows the text around it: 0.94 of 13 is 12.22.
    EXPECT_NEAR(*code.fontSize, 12.22, 1e-9);
    EXPECT_EQ(code.color->resolve(light), light.onSurface);
    EXPECT_EQ(code.color->resolve(dark), dark.onSurface);
    EXPECT_EQ(resolved.resolve(), resolved); // resolving twice changes nothing
    EXPECT_FALSE(resolved.applyTo(TextStyle()).fontSize); // no base size stays absent

    InlineCodeStyle own;
    own.fontFamily = QStringLiteral("Mono X");
    EXPECT_EQ(own.resolve().applyTo(base).fontFamily, u"Mono X"); // no package prefix
    // A font family cannot be blended, so `lerp` switches from the first to the second at 0.5: at
    // 0.4 it is still the first. The name here has no package prefix, which the default family
    // gets only in `applyTo`.
    EXPECT_EQ(InlineCodeStyle::lerp(resolved, own.resolve(), 0.5)->fontFamily, u"Mono X");
    EXPECT_EQ(InlineCodeStyle::lerp(resolved, own.resolve(), 0.4)->fontFamily, u"JetBrainsMono");
    EXPECT_FALSE(InlineCodeStyle::lerp(std::nullopt, resolved, 0.5));

    EXPECT_NEAR(resolved.backgroundColor->resolve(dark).alphaF(), 0.14, 0.01);
    EXPECT_NEAR(resolved.borderColor->resolve(light).alphaF(), 0.28, 0.01);
}

TEST(Styles, AlertColoursFollowTypeAndBrightness)
{
    // `alpha` is that of the background; `color` is opaque, as its leading 0xFF says.
    struct Case {
        MarkdownAlertType type;
        Brightness brightness;
        QRgb color;
        double alpha;
        char32_t icon;
    };
    const Case cases[] = {
        {MarkdownAlertType::warning, Brightness::dark, 0xFFD29922, 0.12, 0xF083},
        {MarkdownAlertType::warning, Brightness::light, 0xFF9A6700, 0.08, 0xF083},
        {MarkdownAlertType::note, Brightness::light, 0xFF0969DA, 0.08, 0xE88F},
        {MarkdownAlertType::caution, Brightness::dark, 0xFFF85149, 0.12, 0xF052},
    };
    for (const Case& c : cases) {
        const AlertStyle s = AlertStyle().resolve(c.type);
        const ColorScheme scheme = ColorScheme::baseline(c.brightness);
        EXPECT_EQ(s.color->resolve(scheme).rgba(), c.color);
        // The background is the alert's own colour made translucent. `rgb()` leaves the alpha out
        // of the comparison, and the next check covers it.
        EXPECT_EQ(s.backgroundColor->resolve(scheme).rgb(), QColor::fromRgba(c.color).rgb());
        EXPECT_NEAR(s.backgroundColor->resolve(scheme).alphaF(), c.alpha, 0.01);
        EXPECT_EQ(s.icon->codePoint, c.icon);
    }
    EXPECT_EQ(AlertStyle().resolve(MarkdownAlertType::tip).title, u"Tip");
}

TEST(Styles, ThemeDataAndElementDefaults)
{
    const ColorScheme light = ColorScheme::baseline(Brightness::light);
    const ColorScheme dark = ColorScheme::baseline(Brightness::dark);
    const auto theme = RillMarkdownThemeData::fromTheme(TextTheme::baseline());
    EXPECT_EQ(theme.h1Style.fontSize, 32);
    EXPECT_EQ(theme.linkColor.resolve(light).rgba(), 0xFF2196F3);
    EXPECT_EQ(theme.linkHoverColor.resolve(dark).rgba(), 0xFFF44336);
    EXPECT_EQ(theme.dividerColor.resolve(light), light.outline);
    EXPECT_EQ(theme.dividerColor.resolve(dark), dark.outline);
    // With no theme to move toward, `lerp` returns this one unchanged, whatever the fraction.
    EXPECT_EQ(theme.lerp(std::nullopt, 0.3), theme);
    EXPECT_EQ(CodeBlockStyle().resolve().backgroundColor->resolve(light), QColor(0xF3, 0xED, 0xF7));
    EXPECT_EQ(TableStyle().resolve().headerBackgroundColor->resolve(dark), QColor(0x36, 0x34, 0x3B));
    EXPECT_EQ(toString(TableOverflow::wrap), u"TableOverflow.wrap");
    EXPECT_EQ(toString(MarkdownScope::linkLabel), u"MarkdownScope.linkLabel");
    // Equal styles hash alike.
    EXPECT_EQ(qHash(TableStyle().resolve()), qHash(TableStyle().resolve()));
}

TEST(Config, CopyWithAndIsSame)
{
    TextStyle base;
    base.fontSize = 13;
    const RillMarkdownConfig config(base);
    EXPECT_TRUE(config.copyWith().isSame(config));
    // A changed style or a changed scope is enough to make two configs differ, while a copy with
    // nothing given stays the same as its source.
    TextStyle red = base;
    red.color = Qt::red;
    EXPECT_FALSE(config.copyWith({.style = red}).isSame(config));
    EXPECT_FALSE(config.copyWith({.scope = MarkdownScope::heading}).isSame(config));
    EXPECT_TRUE(config.copyWith({.blocksRenderDirectly = true}).blocksRenderDirectly());
    // Changing the scope leaves the style as it was.
    EXPECT_EQ(config.copyWith({.scope = MarkdownScope::heading}).style(), base);
}
