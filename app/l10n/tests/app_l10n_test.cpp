/*
 * Checks the plural phrases, the language lookup and the interface flag. The flag is program-wide
 * state, so the test that uses it sets it before each expectation and leaves it false.
 */
#include "app/l10n/app_l10n.h"
#include "app/l10n/tr.h"

#include <gtest/gtest.h>

using namespace l10n;

namespace {

TEST(ShortsCount, English)
{
    const AppL10n& en = lookupAppL10n("en");
    EXPECT_EQ(en.localeName(), "en");
    EXPECT_EQ(en.shortsCount(1), "1 short");
    EXPECT_EQ(en.shortsCount(0), "0 shorts");
    EXPECT_EQ(en.shortsCount(2), "2 shorts");
}

TEST(ShortsCount, RussianPluralForms)
{
    const AppL10n& ru = lookupAppL10n("ru");
    EXPECT_EQ(ru.localeName(), "ru");
    // 11, 12, 14 and 111 are the rows where the last digit alone would pick the wrong form; 1.5
    // covers the fraction branch.
    const struct {
        double count;
        const char* text;
    } cases[] = {
        {1, "1 шортс"},    {21, "21 шортс"},   {101, "101 шортс"},  {2, "2 шортса"},
        {3, "3 шортса"},   {4, "4 шортса"},    {22, "22 шортса"},   {0, "0 шортсов"},
        {5, "5 шортсов"},  {11, "11 шортсов"}, {12, "12 шортсов"}, {14, "14 шортсов"},
        {25, "25 шортсов"}, {111, "111 шортсов"}, {1.5, "1.5 шортса"},
    };
    // The count is streamed into the failure message, so a failing row can be told from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(ru.shortsCount(c.count), QString::fromUtf8(c.text)) << c.count;
}

TEST(Lookup, LanguagesAndDelegate)
{
    // The lookup answers an unsupported code with English, although isSupported refuses the same
    // language below.
    EXPECT_EQ(lookupAppL10n("de").localeName(), "en");
    EXPECT_TRUE(AppL10n::Delegate::isSupported(QLocale("ru_RU")));
    EXPECT_TRUE(AppL10n::Delegate::isSupported(QLocale("en_GB")));
    EXPECT_FALSE(AppL10n::Delegate::isSupported(QLocale("de_DE")));
    EXPECT_EQ(AppL10n::Delegate::load(QLocale("ru")).localeName(), "ru");
    EXPECT_FALSE(AppL10n::Delegate::shouldReload());
}

TEST(Tr, FollowsTheInterfaceFlagAtEachCall)
{
    l10n::setUiRu(false);
    EXPECT_EQ(l10n::tr("Отмена", "Cancel"), "Cancel");
    EXPECT_EQ(AppL10n::current().localeName(), "en");
    l10n::setUiRu(true);
    EXPECT_EQ(l10n::tr("Отмена", "Cancel"), QString::fromUtf8("Отмена"));
    EXPECT_TRUE(l10n::uiRu());
    // Put back so that a later test in the same process doesn't start in Russian.
    l10n::setUiRu(false);
}

} // namespace
