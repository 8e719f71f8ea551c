// The backup of a cloned product folder (testing/cloned_project.h): only the sets' own videos
// and pictures reach the Disk fake; rows naming files elsewhere, playlists posing as videos,
// links and a linked texts folder send nothing, and the outside stays as it was.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/tests/signed_in_account.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "app/services/yandex/yandex_account.h"
#include "support/json.h"
#include "testing/cloned_project.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::await;
using testing_support::ClonedProject;
using testing_support::OutsideTree;

namespace {

class ClonedBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!clone.ready())
            GTEST_SKIP() << "ffmpeg missing";
        core::AppSettings::instance().load(testing_support::settingsIn(dir.filePath("settings")));
        account = yandex_testing::signedInAccount(fake);
        ASSERT_TRUE(account->signedIn());
        sync = std::make_unique<yandex::CloudSync>(*account);
        outside.emplace(clone.outside());
    }
    void TearDown() override
    {
        if (account)
            EXPECT_TRUE(testing_support::spinUntil([&] { return !account->refreshing(); }));
        data::ProjectStore::closeAll();
    }

    QTemporaryDir dir;
    ClonedProject clone{dir.path()};
    yandex_testing::YandexFake fake;
    std::unique_ptr<yandex::YandexAccount> account;
    std::unique_ptr<yandex::CloudSync> sync;
    std::optional<OutsideTree> outside;
};

TEST_F(ClonedBackup, OnlyTheSetsOwnMediaIsSent)
{
    ASSERT_TRUE(await(sync->syncProject(clone.project())));
    const QString cloud = clone.store().meta().cloudFolder();
    QStringList sent;
    for (const yandex_testing::Seen& s : fake.seen)
        if (s.path.startsWith("/upload/"))
            sent << s.path.mid(QStringLiteral("/upload/").size());
    sent.sort();
    EXPECT_EQ(sent, (QStringList{cloud + "/good/video/a.jpg", cloud + "/good/video/a.mp4", cloud + "/project.json"}));

    // The index names no file of the others: a row elsewhere, a playlist or a link is "".
    const support::Json index =
        support::parseJson(testing_support::readFile(fake.fileOf(cloud + "/project.json"))).value_or(support::Json());
    QStringList sets;
    for (const support::Json& set : index["sets"]) {
        sets << QString::fromStdString(set["id"].get<std::string>());
        for (const support::Json& video : set["videos"]) {
            const QString vid = QString::fromStdString(video["vid"].get<std::string>());
            if (vid == "a")
                continue;
            EXPECT_EQ(video["file"], "") << vid.toStdString();
            EXPECT_EQ(video["poster"], "") << vid.toStdString();
        }
    }
    sets.sort();
    EXPECT_EQ(sets, QStringList{"good"}); // the linked set has no videos; ids that are no name are not read
    EXPECT_EQ(outside->changes(), QStringList());
}

// A project id from a cloned database names the backup's folder as one name only: the backup
// and its deletion stay in a folder of the project's own in the app folder.
TEST_F(ClonedBackup, TheBackupFolderIsOneNameWhateverTheIdHolds)
{
    clone.store().db().prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('id', '/../..')")).run();
    fake.script = [](const yandex_testing::Seen& s) -> std::optional<yandex_testing::Answer> {
        if (s.method == u"DELETE") // nothing is removed from the fake's folder
            return yandex_testing::Answer{204, ""};
        return std::nullopt;
    };
    ASSERT_TRUE(await(sync->syncProject(clone.project())));
    ASSERT_TRUE(await(sync->deleteFromCloud(clone.project())));
    QStringList paths;
    for (const yandex_testing::Seen& s : fake.seen)
        for (const QString& path : {s.diskPath(), s.path.startsWith("/upload/") ? s.path.mid(8) : QString()})
            if (!path.isEmpty() && path != u"app:/")
                paths << path;
    ASSERT_FALSE(paths.isEmpty());
    for (const QString& path : paths) {
        const QString inApp = path.startsWith(u"app:/") ? path.mid(5) : path;
        EXPECT_TRUE(inApp.startsWith(u"clone-")) << path.toStdString();
        EXPECT_FALSE(inApp.split(u'/').contains(u"..")) << path.toStdString();
    }
}

} // namespace
