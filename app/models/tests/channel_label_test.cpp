// Channel labels follow the interface language of the settings.
#include "app/core/app_settings.h"
#include "app/models/channel.h"
#include "testing/settings_in.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace models;

// The channel is built once and only the setting changes between the checks, so the label has to
// be worked out at each call.
TEST(ChannelLabel, FollowsTheInterfaceLanguage)
{
    QTemporaryDir tmp;
    AppSettings::instance().load(testing_support::englishSettingsIn(tmp.path()));
    const Channel c{"c1", "vkvideo", "Main", "", "18:00", "19:00"};
    AppSettings::instance().setLang(QStringLiteral("en"));
    EXPECT_EQ(c.label(), "VK Video · Main");
    AppSettings::instance().setLang(QStringLiteral("ru"));
    EXPECT_EQ(c.label(), "VK Видео · Main");
    // The settings are one instance for the whole process, so English is put back for tests that
    // run later.
    AppSettings::instance().setLang(QStringLiteral("en"));
}
