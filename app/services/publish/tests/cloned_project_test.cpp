// The posting job's file check and the publishers on a cloned product folder
// (testing/cloned_project.h): only a video of the set, reached without links, goes out; a row
// that names a file elsewhere, a playlist posing as a video or a linked delivery folder sends
// nothing to the loopback servers, and each refusal says why.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "app/services/publish/platforms/vk_stories_publisher.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/queue/publish_job.h"
#include "testing/cloned_project.h"
#include "testing/publish/http_fake.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace data;
using namespace models;
using namespace publish;

using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::jsonAnswer;
using testing_support::await;
using testing_support::ClonedProject;
using testing_support::errorOf;
using testing_support::OutsideTree;

namespace {

class ClonedPosts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!clone.ready())
            GTEST_SKIP() << "ffmpeg missing";
        core::AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        fake.setHandler([](const FakeRequest&) { return jsonAnswer(R"({"ok":true,"result":{}})"); });
        ASSERT_TRUE(fake.listen());
        outside.emplace(clone.outside());
    }
    void TearDown() override { ProjectStore::closeAll(); }

    // The job of posting video `vid` of set `setId` to a channel of `platform`.
    PublishJob job(const QString& setId, const QString& vid, const QString& platform = "telegram")
    {
        PublishJob j;
        j.projectDir = clone.project();
        j.placement.id = "p-" + vid;
        j.placement.setId = setId;
        j.placement.vid = vid;
        j.channel.id = "c";
        j.channel.platform = platform;
        for (const SetVideo& v : clone.store().videos())
            if (v.setId == setId && v.vid == vid)
                j.video = v;
        EXPECT_EQ(j.video.vid, vid) << setId.left(40).toStdString();
        j.set = clone.store().setById(setId);
        return j;
    }

    QTemporaryDir dir;
    ClonedProject clone{dir.path()};
    HttpFake fake;
    std::optional<OutsideTree> outside;
};

TEST_F(ClonedPosts, AJobCarriesOnlyAVideoAndAPictureOfTheSet)
{
    const PublishItem a = job("good", "a").item();
    EXPECT_EQ(a.file, clone.good("video/a.mp4"));
    EXPECT_EQ(a.poster, clone.good("video/a.jpg"));
    EXPECT_EQ(a.fileError, "");

    const QString real = QDir::toNativeSeparators(clone.outside("real.mp4"));
    const QMap<QString, QString> refused{
        {"abs", real + " lies outside the set's folder — only the set's own files are taken"},
        {"up", real + " lies outside the set's folder — only the set's own files are taken"},
        {"hls", QDir::toNativeSeparators(clone.good("video/hls.mp4")) + " is not a video (mp4, mov, m4v or webm)"},
        {"concat", QDir::toNativeSeparators(clone.good("video/concat.mp4")) + " is not a video (mp4, mov, m4v or webm)"},
        {"text", QDir::toNativeSeparators(clone.good("video/text.mp4")) + " is not a video (mp4, mov, m4v or webm)"},
    };
    for (auto it = refused.cbegin(); it != refused.cend(); ++it) {
        const PublishItem item = job("good", it.key()).item();
        EXPECT_EQ(item.file, "") << it.key().toStdString();
        EXPECT_EQ(item.poster, "") << it.key().toStdString();
        EXPECT_EQ(item.fileError, it.value()) << it.key().toStdString();
    }
    const PublishItem link = job("good", "link").item();
    EXPECT_EQ(link.file, "");
    EXPECT_TRUE(link.fileError.contains("is a link")) << link.fileError.toStdString();
    EXPECT_EQ(link.poster, "");
    // A row of a set id that is no name has no set: nothing of it is taken.
    for (const QString& id : ClonedProject::badSetIds()) {
        const PublishItem item = job(id, "v").item();
        EXPECT_EQ(item.setDir, "");
        EXPECT_EQ(item.file, "");
        EXPECT_EQ(item.poster, "");
        EXPECT_FALSE(item.fileError.isEmpty());
    }
    EXPECT_EQ(outside->changes(), QStringList());
}

TEST_F(ClonedPosts, ARefusedFileSendsNothingAndSaysWhy)
{
    TelegramPublisher telegram(fake.url("/").toString());
    for (const QString& vid : {"abs", "up", "hls", "concat", "text", "link"}) {
        const std::optional<PublishError> error = errorOf<PublishError>(
            telegram.publish(job("good", vid).item(), PublishTarget{{{"chat_id", "-1001234"}}}, {{"token", "1:a"}}, {}, {}, {}));
        ASSERT_TRUE(error) << vid.toStdString();
        EXPECT_EQ(error->message(), "The video is not sent: " + job("good", vid).item().fileError) << vid.toStdString();
        EXPECT_FALSE(error->retryable());
    }
    EXPECT_TRUE(fake.requests().isEmpty());
    EXPECT_EQ(outside->changes(), QStringList());
}

// A story is cut into the set's delivery folder: a linked one is refused before ffmpeg runs
// or anything is sent, and a copy that stands there is not taken.
TEST_F(ClonedPosts, ALinkedDeliveryFolderIsRefused)
{
    VkStoriesPublisher stories(fake.url("/method").toString(), "https://vk.test");
    const PublishItem item = job("good", "a", "vkstories").item();
    ASSERT_EQ(item.file, clone.good("video/a.mp4"));
    // A finished-looking copy of the story where the link leads, newer than the video.
    const QString folder = UploadCopies::deliveryFolder(clone.good(), "vkstories");
    const QString planted = clone.outside("delivery/vkstories/" + QFileInfo(UploadCopies::storyPath(item.file, folder)).fileName());
    ASSERT_TRUE(QFile::copy(clone.outside("real.mp4"), planted));
    outside.emplace(clone.outside());
    const std::optional<PublishError> error = errorOf<PublishError>(
        stories.publish(item, PublishTarget{{{"group_num", "42"}}}, {{"token", "key"}}, {}, {}, {}));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().contains("delivery")) << error->message().toStdString();
    EXPECT_TRUE(error->message().contains("link")) << error->message().toStdString();
    EXPECT_TRUE(fake.requests().isEmpty());
    EXPECT_TRUE(errorOf<PublishError>(UploadCopies::storyCut(item.file, folder, "t")));
    EXPECT_EQ(outside->changes(), QStringList());
}

} // namespace
