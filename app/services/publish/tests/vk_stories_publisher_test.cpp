// The VK Stories publisher against a scripted VK API and upload server on 127.0.0.1.
#include "app/services/publish/platforms/vk_stories_publisher.h"

#include "app/core/child_process.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "testing/settings_in.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace core;
using namespace models;
using namespace promo;
using namespace publish;

using namespace std::chrono_literals;
using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::jsonAnswer;
using testing_support::await;
using testing_support::errorOf;

namespace {

// Each test runs a real publisher against an HTTP server on this machine that looks answers up by
// the last part of the request path, so a test changes one step of the talk with VK by replacing
// one entry. The four set in SetUp make up a successful post: find the community, get an upload
// address, send the file, save the story.
class VkStoriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        answers["groups.getById"] = jsonAnswer(R"({"response":{"groups":[{"id":42,"name":"Clips","screen_name":"clipsclub"}]}})");
        answers["stories.getVideoUploadServer"] = jsonAnswer(R"({"response":{"upload_url":"UPLOAD"}})");
        answers["upload"] = jsonAnswer(R"({"response":{"upload_result":"R1"}})");
        answers["stories.save"] = jsonAnswer(R"({"response":{"count":1,"items":[{"id":77,"owner_id":-42}]}})");
        // The table is read at each request, so an entry replaced during a test counts from the
        // next call. UPLOAD stands for the server's own upload address, whose port is unknown
        // until it listens; the match is case-sensitive, so the upload_url key is left alone. A
        // method with no entry answers 1.
        fake.setHandler([this](const FakeRequest& r) {
            const QByteArray name = r.path().mid(r.path().lastIndexOf('/') + 1);
            FakeAnswer a = answers.value(name, jsonAnswer(R"({"response":1})"));
            a.body.replace("UPLOAD", fake.url("/upload").toString().toUtf8());
            return a;
        });
        // The publisher takes its API address from the server, so the server must listen first.
        ASSERT_TRUE(fake.listen());
        publisher = std::make_unique<VkStoriesPublisher>(fake.url("/method").toString(), "https://vk.test");
        video = setDir + "/video/v1.mp4";
        testing_support::writeFile(video, "video");
    }

    // A story version newer than the video, so no cut is made.
    void storyReady()
    {
        // The name comes from storyPath, the same rule by which the publisher finds the file and
        // takes it for a finished cut. Its 3000 bytes are no video; the size is how a test
        // recognises it in the upload.
        const QString story = UploadCopies::storyPath(video, setDir + "/delivery/vkstories");
        testing_support::writeFile(story, QByteArray(3000, 's'));
        QFile file(story);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A minute ahead, so the story counts as newer even if both files were written within one
        // tick of the file system's clock.
        file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    }

    PublishItem item() const
    {
        PublishItem i;
        i.file = video;
        i.setDir = setDir;
        return i;
    }

    // Keeps the order of the server's log. Callers take the first with value(0), which gives an
    // empty request when there is none, so a missing call shows as a failed comparison instead of
    // a crash.
    QList<FakeRequest> requestsTo(const QByteArray& name) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest& r : fake.requests())
            if (r.path().endsWith("/" + name))
                out << r;
        return out;
    }

    QTemporaryDir dir;
    // Initialised from dir, so dir has to be declared above it: members are built in the order
    // they are declared.
    const QString setDir = testing_support::setFolderIn(dir.path());
    QString video;
    HttpFake fake;
    QHash<QByteArray, FakeAnswer> answers;
    std::unique_ptr<VkStoriesPublisher> publisher;
};

TEST_F(VkStoriesTest, CheckFindsTheCommunity)
{
    // The key is given with spaces around it and reaches VK trimmed. The check goes as far as
    // asking for an upload address, so it learns whether the key may post stories, not just which
    // community it names.
    const CheckResult r = await(publisher->check({}, {{"token", " key "}}, {}));
    EXPECT_EQ(r.message, "Community “Clips”: stories can be posted.");
    EXPECT_EQ(r.fields, TextMap({{"group_num", "42"}, {"title", "Clips"}, {"screen_name", "clipsclub"}}));
    const FakeRequest server = requestsTo("stories.getVideoUploadServer").value(0);
    EXPECT_EQ(server.formValue("group_id"), "42");
    EXPECT_EQ(server.formValue("access_token"), "key");
    EXPECT_EQ(server.formValue("v"), "5.199");

    // A bare list gives the same community; no short name gives "club" and the id.
    answers["groups.getById"] = jsonAnswer(R"({"response":[{"id":42,"name":"Clips"}]})");
    EXPECT_EQ(await(publisher->check({}, {{"token", "key"}}, {})).fields.value("screen_name"), "club42");

    answers["groups.getById"] = jsonAnswer(R"({"response":[]})");
    EXPECT_EQ(errorOf<PublishError>(publisher->check({}, {{"token", "key"}}, {}))->message(),
              "This is not a community key — a community access key is needed.");
    EXPECT_EQ(errorOf<PublishError>(publisher->check({}, {{"token", " "}}, {}))->message(), "No community key.");
}

TEST_F(VkStoriesTest, ErrorsAreWorded)
{
    struct Case {
        FakeAnswer answer;
        QString message;
        bool retryable;
        std::optional<std::chrono::seconds> after;
    };
    // A wait is given only for code 29, 300 seconds; the 502 may be retried too but names none.
    // The other rows, such as a bad key or a missing right, are final.
    const QList<Case> cases = {
        {jsonAnswer(R"({"error":{"error_code":5,"error_msg":"User authorization failed"}})"),
         "The community key does not work — create a new one in the community settings.", false, {}},
        {jsonAnswer(R"({"error":{"error_code":29,"error_msg":"Rate limit reached"}})"), "VK asks to wait (Rate limit reached)",
         true, 300s},
        {jsonAnswer(R"({"error":{"error_code":15,"error_msg":"Access denied"}})"),
         "The community key has no “Stories” right: create the key again with “Stories” ticked.", false, {}},
        {jsonAnswer(R"({"error":{"error_code":100,"error_msg":"One of the parameters is invalid"}})"),
         "VK refused (code 100: One of the parameters is invalid)", false, {}},
        {jsonAnswer("oops", 502), "VK did not answer", true, {}},
    };
    for (const Case& c : cases) {
        // The community is still found, so the failure comes at the second call, the request for
        // an upload address.
        answers["stories.getVideoUploadServer"] = c.answer;
        const auto e = errorOf<PublishError>(publisher->check({}, {{"token", "key"}}, {}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), c.message);
        EXPECT_EQ(e->retryable(), c.retryable) << c.message.toStdString();
        EXPECT_EQ(e->after(), c.after) << c.message.toStdString();
    }
}

TEST_F(VkStoriesTest, PublishUploadsTheStoryAndSavesIt)
{
    storyReady();
    QList<double> progress;
    // With group_num already known the community is not asked for again, and the link is made of
    // club and the id, since no short name is at hand.
    const PublishTarget known{{{"group_num", "42"}, {"button", "learn_more"}}};
    const PublishResult r = await(publisher->publish(item(), known, {{"token", "key"}}, {},
                                                     [&](double f) { progress << f; }, {}));
    // The post's id is the owner, an underscore and the story's id: owner -42 and id 77 give
    // -42_77, and the link puts /story before it.
    EXPECT_EQ(r, (PublishResult{"https://vk.test/story-42_77", "-42_77", false, "The story lives 24 hours."}));
    EXPECT_TRUE(requestsTo("groups.getById").isEmpty());
    const FakeRequest server = requestsTo("stories.getVideoUploadServer").value(0);
    EXPECT_EQ(server.formValue("add_to_news"), "1");
    EXPECT_EQ(server.formValue("link_text"), "learn_more");
    EXPECT_EQ(server.formValue("link_url"), "https://vk.test/club42");
    const FakeRequest upload = requestsTo("upload").value(0);
    ASSERT_EQ(upload.parts.size(), 1);
    EXPECT_EQ(upload.parts[0].name, "video_file");
    EXPECT_EQ(QString::fromUtf8(upload.parts[0].fileName),
              QFileInfo(UploadCopies::storyPath(video, setDir + "/delivery/vkstories")).fileName());
    EXPECT_EQ(upload.parts[0].size, 3000);
    EXPECT_EQ(requestsTo("stories.save").value(0).formValue("upload_results"), "R1");
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    // Unknown buttons are "watch"; without the id the community is asked for.
    for (const QString& button : {QString(), QStringLiteral("bogus")}) {
        // Clearing the log makes the counts below cover this round alone. The target has no
        // group_num now, so groups.getById is asked once and its short name, clipsclub, goes into
        // the link.
        fake.clear();
        await(publisher->publish(item(), {{{"button", button}}}, {{"token", "key"}}, {}, {}, {}));
        EXPECT_EQ(requestsTo("groups.getById").size(), 1);
        const FakeRequest s = requestsTo("stories.getVideoUploadServer").value(0);
        EXPECT_EQ(s.formValue("link_text"), "watch");
        EXPECT_EQ(s.formValue("link_url"), "https://vk.test/clipsclub");
    }

    // A save without items, or with an id that names nothing, still succeeds, without a link.
    for (const QByteArray& saved : {QByteArray(R"({"response":{"count":0}})"),
                                    QByteArray(R"({"response":{"count":1,"items":[{"id":null,"owner_id":-42}]}})")}) {
        answers["stories.save"] = jsonAnswer(saved);
        EXPECT_EQ(await(publisher->publish(item(), known, {{"token", "key"}}, {}, {}, {})),
                  (PublishResult{"", "", false,
                                 "The story lives 24 hours. The video is out, but VK did not give the post's number — "
                                 "the link is unknown."}))
            << saved.toStdString();
    }
}

TEST_F(VkStoriesTest, UploadFailures)
{
    storyReady();
    const PublishTarget known{{{"group_num", "42"}}};
    // %1 takes the HTTP status and a readable piece of the body; for the HTML page below the tags
    // are dropped and the title and heading joined, giving 502 Bad Gateway.
    const QString notVk = "The answer did not come from VK (%1) — a proxy or a network sign-in page may stand in the way.";
    struct Case {
        FakeAnswer answer;
        QString message;
        bool retryable;
    };
    // Only the answer in the API's own error form is final. The 502 and the bodies that VK would
    // not send are retried, even under HTTP 200, since they say nothing about the story.
    const QList<Case> cases = {
        {jsonAnswer(R"({"error":"bad video"})"), "VK did not accept the story: bad video", false},
        // Not VK's: a read that learnt nothing, retried.
        {jsonAnswer("nothing useful", 400), notVk.arg("HTTP 400: nothing useful"), true},
        {jsonAnswer("busy", 502), "VK did not accept the story", true},
        {jsonAnswer("<html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>"),
         notVk.arg("HTTP 200: 502 Bad Gateway"), true},
    };
    for (const Case& c : cases) {
        answers["upload"] = c.answer;
        const auto e = errorOf<PublishError>(publisher->publish(item(), known, {{"token", "key"}}, {}, {}, {}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), c.message);
        EXPECT_EQ(e->retryable(), c.retryable);
    }
    answers["stories.getVideoUploadServer"] = jsonAnswer(R"({"response":{}})");
    EXPECT_EQ(errorOf<PublishError>(publisher->publish(item(), known, {{"token", "key"}}, {}, {}, {}))->message(),
              "VK gave no story upload address.");
    // The server still gives no upload address at this point, yet the message is about the file:
    // the file is checked before that answer is used.
    EXPECT_EQ(errorOf<PublishError>(publisher->publish(PublishItem{}, known, {{"token", "key"}}, {}, {}, {}))->message(),
              "The video file is missing: ");
}

// Real ffmpeg through the render queue; run by the slow test entry.
TEST_F(VkStoriesTest, MediaStoryIsCutOnceAndFitsTheFrame)
{
    if (qEnvironmentVariable("CF_PUBLISH_MEDIA_TESTS") != u"1")
        GTEST_SKIP() << "run by app_publish_media_tests";
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    AppSettings::instance().load(testing_support::settingsIn(dir.path()));
    // The placeholder text is no video. storyReady is not called here, so the first publish has to
    // make the cut itself.
    QFile::remove(video);
    const ChildResult made = await(ChildProcess::run(
        ChildSpec{"ffmpeg",
                  {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=20", "-f",
                   "lavfi", "-i", "sine=d=20", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", video}},
        120000));
    ASSERT_TRUE(made.ok()) << made.err.constData();

    const PublishTarget known{{{"group_num", "42"}}};
    await(publisher->publish(item(), known, {{"token", "key"}}, {}, {}, {}));
    // Counted after the first publish, so the comparison at the end is about the second one alone:
    // it must find the story on disk and add no job.
    const qsizetype jobs = RenderQueue::instance().jobs().size();
    const QString story = UploadCopies::storyPath(video, setDir + "/delivery/vkstories");
    ASSERT_TRUE(QFileInfo::exists(story));
    EXPECT_EQ(requestsTo("upload").value(0).parts.value(0).size, QFileInfo(story).size());
    const ChildResult probe = await(ChildProcess::run(
        ChildSpec{"ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=width,height,r_frame_rate:format=duration", "-of", "default=nw=1", story}},
        30000));
    const QString out = QString::fromUtf8(probe.out);
    EXPECT_TRUE(out.contains("width=720")) << out.toStdString();
    EXPECT_TRUE(out.contains("height=1280")) << out.toStdString();
    EXPECT_TRUE(out.contains("r_frame_rate=30/1")) << out.toStdString();
    // nw=1 leaves plain key=value lines. Nine is the length of duration=, and section keeps the
    // text up to the end of that line. The 20 second source must come out at 15, with 0.05 to
    // spare.
    const qsizetype at = out.indexOf("duration=");
    EXPECT_LE(out.mid(at + 9).section('\n', 0, 0).toDouble(), 15.05) << out.toStdString();

    await(publisher->publish(item(), known, {{"token", "key"}}, {}, {}, {}));
    EXPECT_EQ(RenderQueue::instance().jobs().size(), jobs);
}

} // namespace
