/*
 * Checks two pieces of the project settings UI: the colour picker row, and the text that says how
 * a channel gets posted. The picker test taps a circle and plays the owner, handing the tapped
 * index back through sync before the ring may move. The posting test runs a real queue and
 * connection store over an in-memory secret store, changing one stored fact at a time and reading
 * the text again after each.
 */
#include "app/ui/project/project_settings.h"
#include "app/ui/common/app_style.h"

#include "app/core/app_settings.h"
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "testing/publish/fake_publisher.h"
#include "app/ui/common/palette.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace models;

namespace {

TEST(ColorPickerRow, RingsOnlyTheSelectedIndexAndReportsTaps)
{
    // Indexes wrap round the 11 colours in both directions: 11 comes back to 0, and -1 gives 10,
    // where a bare % would leave -1.
    EXPECT_EQ(ui::projectColor(11), ui::projectColors[0]);
    EXPECT_EQ(ui::projectColor(-1), ui::projectColors[10]);
    ui::ColorPickerRow row(3);
    QList<int> taps;
    QObject::connect(&row, &ui::ColorPickerRow::changed, [&](int i) { taps << i; });
    auto ringed = [&] {
        QList<int> on;
        for (int i = 0; i < 11; ++i)
            if (row.circle(i)->isChecked())
                on << i;
        return on;
    };
    EXPECT_EQ(ringed(), QList<int>({3}));
    // Unlike projectColor, the row doesn't wrap: 11 rings nothing, not circle 0.
    row.sync(11);
    EXPECT_EQ(ringed(), QList<int>());
    row.circle(7)->click();
    EXPECT_EQ(taps, QList<int>({7}));
    EXPECT_EQ(ringed(), QList<int>()); // until the owner stores it
    row.sync(taps.last());
    EXPECT_EQ(ringed(), QList<int>({7}));
    ui::applyTheme(buildTheme(Brightness::light));
    testing_support::saveShot(&row, "color-picker");
    // The style sheet belongs to the whole application and would otherwise carry over into later
    // tests.
    qApp->setStyleSheet({});
}

TEST(PublishState, FollowsThePlatformTheSecretsAndAutomaticPosting)
{
    QTemporaryDir tmp;
    AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    auto vault = std::make_shared<platform::SecretVault>(std::make_shared<MemorySecretStore>(),
                                                         QStringLiteral("Clipforge/ui-test"));
    publish::PublishConnections connections({tmp.filePath("publish"), vault});
    publish::PublishQueue::Options options;
    // Only youtube has a publisher, so the rutube channel below reads as posted by hand.
    options.publishers = {std::make_shared<publish_testing::FakePublisher>(QStringLiteral("youtube"))};
    options.knownProjects = [] { return QStringList(); };
    // The queue gets a bare pointer, so connections is declared before it and destroyed after it.
    options.connections = &connections;
    // Drops the callback, so no timed work runs during the test.
    options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
    publish::PublishQueue queue(std::move(options));

    Channel manual;
    manual.platform = "rutube";
    manual.name = "Main";
    Channel youtube;
    youtube.platform = "youtube";
    youtube.name = "Main";
    const QString key = publish::PublishConnections::keyOf(youtube);

    EXPECT_EQ(ui::publishStateOf(manual, queue), "posted by hand");
    EXPECT_EQ(ui::publishStateOf(youtube, queue), "not connected");
    // The save is asynchronous; the state is read only once it has finished.
    testing_support::await(connections.saveSecret(key, {{"token", "t"}}));
    EXPECT_EQ(ui::publishStateOf(youtube, queue), "connected · on schedule");
    // With no "auto" value stored the channel was on schedule; "0" leaves it connected but stops
    // automatic posting.
    ASSERT_TRUE(connections.saveConn(key, {{"auto", "0"}}).ok);
    EXPECT_EQ(ui::publishStateOf(youtube, queue), "connected · by button only");
    l10n::setUiRu(true);
    EXPECT_EQ(ui::publishStateOf(youtube, queue), QString::fromUtf8("подключён · только по кнопке"));
    EXPECT_EQ(ui::publishStateOf(manual, queue), QString::fromUtf8("выкладка вручную"));
    // The language is global, so English is put back for later tests.
    l10n::setUiRu(false);
}

} // namespace
