// The VK Video publisher against a scripted VK ID, VK API and upload server on 127.0.0.1.
#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "testing/publish/browser_stand_in.h"
#include "app/services/publish/tests/publisher_fixture.h"
#include "app/services/publish/platforms/vk_video_publisher.h"
#include "support/json.h"
#include "testing/base/test_support.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using testing_support::await;
using testing_support::errorOf;

namespace {

FakeAnswer answer(int status, QByteArray body = {}, publish_testing::HeaderList headers = {})
{
    FakeAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

// Listening on port 0 lets the system pick a free port. The probe closes when it goes out of
// scope, so the publisher's own sign-in listener can take the number.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One server plays the sign-in site, the VK API and the upload server, told apart by path. Tests
// steer it through the public fields, which are read at each request, so a change holds from the
// next one.
class Vk {
public:
    Vk()
    {
        http.setHandler([this](const FakeRequest& head) { return handle(head); });
        EXPECT_TRUE(http.listen());
    }

    VkPublisher publisher(quint16 port = 80)
    {
        const QString base = http.url(QStringLiteral("/")).toString().chopped(1);
        VkPublisher::Options options;
        options.id = base;
        options.api = base + "/method";
        options.site = "https://vkvideo.test";
        options.loginPort = port;
        return VkPublisher(options);
    }

    // The handler already runs on a request's head, so a request broken off midway may be in the
    // log; only complete ones are counted. The prefix takes in longer targets, such as /authorize
    // with its query.
    QList<FakeRequest> to(const QByteArray& prefix) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest& r : http.requests())
            if (r.target.startsWith(prefix) && r.complete)
                out << r;
        return out;
    }

    HttpFake http;
    // There is no scope field here, so a plain sign-in ends up without the video right; a test
    // that needs scopes sets its own answer.
    FakeAnswer token = answer(200, R"({"access_token":"a1","refresh_token":"r1","expires_in":3600})");
    // Answers each API method except video.save, which handle builds itself.
    FakeAnswer method = answer(200, R"({"response":1})");
    // /upload/old plays an address that is spent and /upload/new the one video.save gives out.
    // Paths are matched whole, and others get 404.
    QHash<QByteArray, FakeAnswer> uploads{{"/upload/old", answer(200, R"({"error":"expired"})")},
                                          {"/upload/new", answer(200, R"({"owner_id":-5,"video_id":77})")}};
    QByteArray savedVideo = "77"; // the video id video.save answers
    std::function<void(const QByteArray& target)> onRequest; // each request, before its answer

private:
    FakeAnswer handle(const FakeRequest& head)
    {
        const QByteArray target = head.target;
        if (onRequest)
            onRequest(target);
        if (target.startsWith("/authorize")) {
            // Plays the user's consent: it redirects to the address the publisher asked for, with
            // a code, the same state and a payload that decodes to {"device_id":"dev1"}.
            const QUrlQuery query(QUrl(QString::fromUtf8(target)));
            const QString back = query.queryItemValue("redirect_uri", QUrl::FullyDecoded) + "?code=c1&state=" +
                                 query.queryItemValue("state") + "&payload=%7B%22device_id%22%3A%22dev1%22%7D";
            return answer(302, {}, {{"Location", back.toUtf8()}});
        }
        if (target == "/oauth2/auth")
            return token;
        // Tested before the general /method/ case, which would take it otherwise. The id is pasted
        // in as raw JSON, so savedVideo can also be null.
        if (target == "/method/video.save")
            return answer(200, R"({"response":{"upload_url":")" + http.url("/upload/new").toEncoded() +
                                   R"(","owner_id":-5,"video_id":)" + savedVideo + "}}");
        if (target.startsWith("/method/"))
            return method;
        return uploads.value(target, answer(404));
    }
};

// No value leaves the scope key out, so the scopes are unknown; an empty string stores the key, as
// a sign-in does when VK names no scope. The access token has an hour left, 3600000 ms, so no
// refresh happens unless a test changes expires_at.
TextMap secretsWith(const std::optional<QString>& scope)
{
    TextMap out{{"client_id", "app1"},
                {"refresh_token", "r1"},
                {"access_token", "live"},
                {"expires_at", QString::number(QDateTime::currentMSecsSinceEpoch() + 3600000)}};
    if (scope)
        out.set("scope", *scope);
    return out;
}

class VkTest : public publish_testing::PublisherTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only leaves the base's SetUp; the macro makes it stop here
        // too.
        ASSERT_NO_FATAL_FAILURE(PublisherTest::SetUp());
        item.file = dir.filePath("clip.mp4");
        testing_support::writeFile(item.file, QByteArray(4096, 'v'));
        item.title = "Title";
        item.description = "About";
    }

    QString stampOf() const
    {
        // Size and modification time in milliseconds, the form in which the publisher reports it:
        // the 4096 byte clip gives 4096, a colon and then the time. A file that changes in either
        // gets another stamp.
        const QFileInfo info(item.file);
        return QString::number(info.size()) + ":" + QString::number(info.lastModified().toMSecsSinceEpoch());
    }

    Vk vk;
    PublishItem item;
    PublishTarget target{TextMap{{"group_id", "club5"}}};
};

} // namespace

// club, public and a minus are taken off only when what is left is a number: club123 gives 123,
// but clubmusic and clubpublic5 stay whole. Spaces around are dropped.
TEST(VkGroup, PrefixesGoOnlyBeforeANumber)
{
    EXPECT_TRUE(VkPublisher().hasSignIn());
    EXPECT_FALSE(VkPublisher().canVerify());
    const QList<std::pair<QString, QString>> cases = {
        {"club123", "123"},  {"-123", "123"},        {"public123", "123"}, {" 123 ", "123"},
        {"clubmusic", "clubmusic"}, {"clubpublic5", "clubpublic5"}, {"music", "music"},
    };
    for (const auto& [given, group] : cases)
        EXPECT_EQ(VkPublisher::groupOf(PublishTarget{TextMap{{"group_id", given}}}), group) << given.toStdString();
}

TEST_F(VkTest, SignInCarriesTheDeviceIdAndMarksAMissingVideoScope)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    // With curl in the browser's place, the redirect from /authorize reaches the publisher's local
    // listener without a user.
    publish::BrowserStandIn browser(curl);
    const quint16 port = freePort();
    VkPublisher publisher = vk.publisher(port);
    const TextMap noScope = await(publisher.login({}, TextMap{{"client_id", " app1 "}}));

    const QUrlQuery page(QUrl(QString::fromUtf8(vk.to("/authorize").value(0).target)));
    const QUrlQuery form = vk.to("/oauth2/auth").value(0).form();
    EXPECT_EQ(page.queryItemValue("redirect_uri", QUrl::FullyDecoded), QStringLiteral("http://localhost:%1").arg(port));
    EXPECT_EQ(page.queryItemValue("scope", QUrl::FullyDecoded), "video wall groups");
    // The device id comes only in the payload of the redirect; it goes into the token request and
    // is kept with the secrets.
    EXPECT_EQ(form.queryItemValue("device_id"), "dev1");
    EXPECT_EQ(form.queryItemValue("code"), "c1");
    EXPECT_EQ(form.queryItemValue("state"), page.queryItemValue("state"));
    EXPECT_EQ(form.queryItemValue("client_id"), "app1");
    EXPECT_EQ(noScope.value("device_id"), "dev1");
    // The key is there though empty: VK named no scope, and that is stored as a fact, with
    // not_ready telling the user why.
    EXPECT_TRUE(noScope.contains("scope"));
    EXPECT_EQ(noScope.value("scope"), "");
    EXPECT_TRUE(noScope.value("not_ready").startsWith("VK did not grant the app the “Video” scope"));
    EXPECT_TRUE(noScope.value("not_ready").contains(QStringLiteral(" that app app1 needs")));

    // Commas and spaces both separate scopes, mixed here in one answer.
    vk.token = answer(200, R"({"access_token":"a1","refresh_token":"r1","scope":"video,wall groups"})");
    const TextMap granted = await(publisher.login({}, TextMap{{"client_id", "app1"}}));
    EXPECT_FALSE(granted.contains("not_ready"));
}

// Pause while VK answers video.save: the entry is kept before the post stops, nothing of
// the file goes, and Resume sends the file to that entry without a second video.save.
TEST_F(VkTest, PauseAroundVideoSaveKeepsItsEntryForTheResume)
{
    net::CallStop stop;
    target.stop = &stop;
    vk.onRequest = [&](const QByteArray& path) {
        // Runs before the answer is sent, so the stop comes while the publisher waits for it. The
        // entry then exists at VK, and losing its id would leave it there unused and need a second
        // one after Resume.
        if (path == "/method/video.save")
            stop.stop(); // the answer is on its way
    };
    TextMap kept;
    VkPublisher publisher = vk.publisher();
    EXPECT_TRUE(errorOf<PublishStopped>(
        publisher.publish(item, target, secretsWith("video wall"), [&](const TextMap& s) { kept = s; }, {}, {})));
    EXPECT_EQ(kept.value("video_id"), "77");
    EXPECT_TRUE(vk.to("/upload/new").isEmpty());

    vk.onRequest = {};
    // The first CallStop has already been stopped, so the resumed post gets one of its own.
    net::CallStop resumed;
    target.stop = &resumed;
    item.upload = kept;
    const PublishResult result = await(publisher.publish(item, target, secretsWith("video wall"), {}, {}, {}));
    EXPECT_EQ(result.videoId, "-5_77");
    // The log was not cleared, so this one call is the one from the stopped attempt.
    EXPECT_EQ(vk.to("/method/video.save").size(), 1);
    EXPECT_EQ(vk.to("/upload/new").size(), 1);
    EXPECT_TRUE(vk.to("/method/video.delete").isEmpty());
}

TEST_F(VkTest, WithoutWallScopeTheVideoIsSavedWithoutAWallPost)
{
    struct Case {
        std::optional<QString> scope;
        QString wallpost;
        bool note;
    };
    // A wall post needs the wall scope to be known: without a scope entry, or with a list that
    // lacks it, the video is saved with wallpost 0 and the result has a note. The second row also
    // has a comma and another order.
    const QList<Case> cases = {{std::nullopt, "0", true}, {"groups,video", "0", true}, {"video wall", "1", false}};
    for (const Case& c : cases) {
        vk.http.clear();
        QList<TextMap> states;
        int requestsAtState = -1;
        VkPublisher publisher = vk.publisher();
        const PublishResult result = await(publisher.publish(
            item, target, secretsWith(c.scope),
            [&](const TextMap& s) {
                states << s;
                // How many requests had come when the state was reported. One means video.save
                // alone, so the entry is handed over for keeping before the file is sent; -1 would
                // mean it was never reported.
                requestsAtState = int(vk.http.requests().size());
            },
            {}, {}));
        const QUrlQuery save = vk.to("/method/video.save").value(0).form();
        EXPECT_EQ(save.queryItemValue("wallpost"), c.wallpost);
        EXPECT_EQ(save.queryItemValue("group_id"), "5");
        EXPECT_EQ(save.queryItemValue("name"), "Title");
        EXPECT_EQ(save.queryItemValue("description"), "About");
        EXPECT_EQ(save.queryItemValue("access_token"), "live");
        EXPECT_EQ(save.queryItemValue("v"), "5.199");
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(requestsAtState, 1);
        EXPECT_EQ(states[0].value("stamp"), stampOf());
        EXPECT_EQ(states[0].value("owner_id"), "-5");
        EXPECT_TRUE(vk.to("/upload/new").value(0).body.contains("name=\"video_file\"; filename=\"clip.mp4\""));
        EXPECT_EQ(result.url, "https://vkvideo.test/video-5_77");
        EXPECT_EQ(result.videoId, "-5_77");
        EXPECT_FALSE(result.scheduled);
        EXPECT_EQ(result.note.isEmpty(), !c.note);
    }
}

// Neither the upload nor the save gave a usable video id: the video is out, without a link.
TEST_F(VkTest, AVideoWithoutAUsableIdIsOutWithAnUnknownLink)
{
    vk.savedVideo = "null";
    // abc is no number and the id from video.save is null, so neither can make a link. The post
    // still counts as done, since a retry would put the video out twice.
    vk.uploads["/upload/new"] = answer(200, R"({"owner_id":-5,"video_id":"abc"})");
    VkPublisher publisher = vk.publisher();
    const PublishResult result = await(publisher.publish(item, target, secretsWith("video wall"), {}, {}, {}));
    EXPECT_EQ(result, (PublishResult{"", "", false,
                                     "The video is out, but VK did not give the post's number — the link is unknown."}));
}

TEST_F(VkTest, SpentSavedAddressIsDeletedAndReplacedOnce)
{
    // The stamp matches the file, so this entry is tried first: /upload/old says expired, entry 66
    // is deleted, video.save gives 77 and the file goes to the new address.
    item.upload = TextMap{{"upload_url", vk.http.url("/upload/old").toString()},
                          {"owner_id", "-5"},
                          {"video_id", "66"},
                          {"stamp", stampOf()}};
    QList<TextMap> states;
    VkPublisher publisher = vk.publisher();
    const PublishResult result = await(publisher.publish(item, target, secretsWith("video,wall"),
                                                         [&](const TextMap& s) { states << s; }, {}, {}));
    const QList<FakeRequest> deleted = vk.to("/method/video.delete");
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].form().queryItemValue("video_id"), "66");
    EXPECT_EQ(vk.to("/method/video.save").size(), 1);
    EXPECT_EQ(states.size(), 1);
    EXPECT_EQ(result.videoId, "-5_77");

    // The new address refused as well: the attempt ends for good.
    vk.http.clear();
    // item still holds the old entry, so the round repeats up to the new address. That one refuses
    // too, and the single video.save shows that no third address is asked for.
    vk.uploads["/upload/new"] = answer(200, R"({"error":"bad file"})");
    const std::optional<PublishError> refused =
        testing_support::errorOf<PublishError>(publisher.publish(item, target, secretsWith("video"), {}, {}, {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "VK did not accept the file: bad file");
    EXPECT_FALSE(refused->retryable());
    EXPECT_EQ(vk.to("/method/video.save").size(), 1);

    // An upload server that fails once it had the whole file may have made the video: told,
    // not retried, its entry neither deleted nor replaced.
    vk.http.clear();
    vk.uploads["/upload/old"] = answer(502, "down");
    states.clear();
    const std::optional<PublishError> down = testing_support::errorOf<PublishError>(publisher.publish(
        item, target, secretsWith("video"), [&](const TextMap& s) { states << s; }, {}, {}));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->message(), "The platform's answer was lost after the video was sent — check the channel before "
                               "posting again.");
    EXPECT_FALSE(down->retryable());
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(vk.to("/method/video.delete").isEmpty());
    EXPECT_TRUE(vk.to("/method/video.save").isEmpty());
}

TEST_F(VkTest, ApiErrorsAreWorded)
{
    struct Case {
        int code;
        std::optional<QString> scope;
        QString message;
        bool retryable;
        std::optional<qint64> after;
    };
    // Of these only code 10 is worth another try, with a wait of 300 seconds. Code 15 lists
    // several reasons because the video scope is held here; the case after the loop, without it,
    // can name the cause.
    const QList<Case> cases = {
        {10, "video", "VK asks to wait (slow down)", true, 300},
        {15, "video", "VK denied access (code 15: slow down). Reasons: VK did not grant the “Video” scope, you are not "
                      "an admin or editor of the community, or its “Video” section is off.",
         false, {}},
        {5, "video", "The VK sign-in expired — connect the community again.", false, {}},
        {100, std::nullopt, "VK refused (code 100: slow down)", false, {}},
    };
    VkPublisher publisher = vk.publisher();
    for (const Case& c : cases) {
        vk.method = answer(200, R"({"error":{"error_code":)" + QByteArray::number(c.code) +
                                    R"(,"error_msg":"slow down"}})");
        const std::optional<PublishError> e = testing_support::errorOf<PublishError>(
            publisher.api("groups.getById", "t", {}, secretsWith(c.scope)));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), c.message);
        EXPECT_EQ(e->retryable(), c.retryable) << c.code;
        EXPECT_EQ(e->after() ? std::optional<qint64>(e->after()->count()) : std::nullopt, c.after) << c.code;
    }
    // Without the video scope a denial names the missing scope.
    vk.method = answer(200, R"({"error":{"error_code":15,"error_msg":"denied"}})");
    const std::optional<PublishError> e =
        testing_support::errorOf<PublishError>(publisher.api("groups.getById", "t", {}, secretsWith("")));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().startsWith("VK did not grant the app the “Video” scope"));
    EXPECT_TRUE(e->message().endsWith(" (code 15: denied)"));
}

TEST_F(VkTest, CheckFindsTheCommunityAndRefreshesTheKey)
{
    // is_admin is 0 but can_upload_video is 1, and that is enough; the second part sets both to 0
    // and is refused. It also gives the groups as a bare list, which is read as well.
    vk.method = answer(200, R"({"response":{"groups":[{"id":5,"name":"Lab","is_admin":0,"can_upload_video":1}]}})");
    vk.token = answer(200, R"({"access_token":"a2","expires_in":3600})");
    TextMap secrets = secretsWith("video,groups");
    // Long past, so the check has to refresh the token first; the groups.getById request already
    // carries a2.
    secrets.set("expires_at", "1");
    QList<TextMap> saved;
    VkPublisher publisher = vk.publisher();
    const CheckResult result =
        await(publisher.check(target, secrets, [&](const TextMap& s) { saved << s; }));
    EXPECT_EQ(result.message,
              "Community «Lab». No “Wall” scope — videos go to the community videos without a wall post.");
    EXPECT_EQ(result.fields, (TextMap{{"group_num", "5"}, {"title", "Lab"}}));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].value("access_token"), "a2");
    EXPECT_EQ(saved[0].value("scope"), "video,groups"); // a refresh without scope keeps it
    EXPECT_EQ(vk.to("/method/groups.getById").value(0).form().queryItemValue("access_token"), "a2");

    vk.method = answer(200, R"({"response":[{"id":5,"name":"Lab","is_admin":0,"can_upload_video":0}]})");
    const std::optional<PublishError> notAdmin =
        testing_support::errorOf<PublishError>(publisher.check(target, secretsWith("video"), {}));
    ASSERT_TRUE(notAdmin);
    EXPECT_EQ(notAdmin->message(), "You are not an admin of this community — VK will not let you post videos to it.");
}

TEST_F(VkTest, ThrottledRefreshAndApiAreRetriedAfterTheServersWait)
{
    VkPublisher publisher = vk.publisher();
    TextMap stale = secretsWith("video");
    // An expired token makes publish start with a refresh, and the 429 there ends the attempt with
    // the server's own wait of 120 seconds.
    stale.set("expires_at", "0");
    vk.token = answer(429, "slow", {{"Retry-After", "120"}});
    const std::optional<PublishError> refresh =
        testing_support::errorOf<PublishError>(publisher.publish(item, target, stale, {}, {}, {}));
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->message(), "VK asks to wait");
    EXPECT_TRUE(refresh->retryable());
    EXPECT_EQ(refresh->after(), std::chrono::seconds(120));

    // The body is HTML, so only the status and the header can tell what to do. The server asks for
    // a day, 86400 seconds, and is given an hour.
    vk.method = answer(429, "<html>busy</html>", {{"Retry-After", "86400"}});
    const std::optional<PublishError> api =
        testing_support::errorOf<PublishError>(publisher.api("groups.getById", "t", {}, secretsWith("video")));
    ASSERT_TRUE(api);
    EXPECT_TRUE(api->retryable());
    EXPECT_EQ(api->after(), std::chrono::seconds(3600)); // at most an hour
}
