// The TikTok publisher against a scripted TikTok on 127.0.0.1 (sign-in, API and upload
// address on one fake) with sparse videos; waits between polls are recorded, not slept.
#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/signed_in_secrets.h"
#include "testing/publish/sparse_video.h"
#include "testing/publish/tiktok_fake.h"
#include "testing/publish/browser_stand_in.h"
#include "app/services/publish/tests/publisher_fixture.h"
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "support/json.h"
#include "testing/base/test_support.h"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::MiB;
using publish_testing::TikTokFake;
using testing_support::await;
using testing_support::errorOf;

namespace {

// The access token in here still counts as fresh: an upload goes out with "Bearer live" and no
// renewal. "r0" is the refresh token, which the renewal test looks for in the form.
TextMap freshTikTokSecrets()
{
    return publish_testing::signedInSecrets({{"client_key", "ck"}, {"client_secret", "cs"}}, "r0");
}

// Gives the tests one scripted server and the lists that the publisher's callbacks fill. A new
// publisher is built for each call of publish() or failure(), so what carries over between
// attempts is the server's script and the item, not the publisher.
class TikTokTest : public publish_testing::PublisherTest {
protected:
    TikTokPublisher publisher()
    {
        TikTokPublisher::Options options;
        options.authorize = tiktok.base() + "/v2/auth/authorize/";
        options.api = tiktok.base();
        // Notes the wait in milliseconds and returns at once, so five minutes of polling take no
        // time. It captures the fixture, which must outlive the publisher.
        options.delay = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits << wait.count();
            co_return;
        };
        return TikTokPublisher(options);
    }

    // The path is the same on every call, so a second video in one test takes the place of the
    // first.
    PublishItem video(qint64 size)
    {
        PublishItem item;
        item.file = publish_testing::sparseVideo(dir.filePath("v.mp4"), size);
        item.title = "Title";
        return item;
    }

    // Runs a whole publish to its result. Each state the publisher hands over to be kept is
    // appended to states, so a test that publishes more than once clears the list or looks at the
    // last entry.
    PublishResult publish(const PublishItem& item, Publisher::ProgressCallback progress = {})
    {
        TikTokPublisher tt = publisher();
        return await(tt.publish(item, {}, freshTikTokSecrets(), [this](const TextMap& s) { states << s; }, progress, {}));
    }

    // The counterpart of publish() for attempts expected to fail: it yields the PublishError, and
    // the states saved before the failure are recorded all the same.
    std::optional<PublishError> failure(const PublishItem& item)
    {
        TikTokPublisher tt = publisher();
        return errorOf<PublishError>(
            tt.publish(item, {}, freshTikTokSecrets(), [this](const TextMap& s) { states << s; }, {}, {}));
    }

    // Requests pile up in tiktok.http until it is cleared; the scripted answers are set separately
    // and stay until a test changes them.
    TikTokFake tiktok;
    QList<qint64> waits;
    QList<TextMap> states;
};

// The outcome of an ordinary upload: the publish id as videoId, the scheduled flag set because the
// user still has to post the draft, and the note that says how.
const PublishResult kDraft{{}, "p1", true,
                           "The video is in TikTok drafts: open the notification in the TikTok app, paste the caption "
                           "and post it."};

} // namespace

// Below 5 MiB the file is one chunk of its own size. From there the chunk is 10 MiB and the count
// is the size divided by it, rounded down but at least 1. The remainder joins the last chunk: 25
// MiB gives 2 chunks, the second of 15 MiB.
TEST(TikTokChunking, SizesAroundTheChunkBoundaries)
{
    const QList<std::tuple<qint64, qint64, qint64>> cases = {
        {1, 1, 1},
        {5 * MiB - 1, 5 * MiB - 1, 1},
        {5 * MiB, 10 * MiB, 1},
        {20 * MiB - 1, 10 * MiB, 1},
        {20 * MiB, 10 * MiB, 2},
        {25 * MiB, 10 * MiB, 2},
    };
    for (const auto& [size, chunk, count] : cases)
        EXPECT_EQ(TikTokPublisher::chunking(size), std::make_pair(chunk, count)) << size;
}

TEST_F(TikTokTest, ChunksAreAnnouncedAndSentAsByteRangesOfTheFile)
{
    struct Case {
        qint64 size;
        qint64 chunk;
        QStringList ranges;
    };
    // Range ends are inclusive, so 5242880 bytes end at 5242879. That file is announced with a 10
    // MiB chunk although its single part is smaller, and the last range of the 25 MiB file covers
    // more than one chunk size.
    const QList<Case> cases = {
        {5242879, 5242879, {"bytes 0-5242878/5242879"}},
        {5242880, 10485760, {"bytes 0-5242879/5242880"}},
        {25 * MiB, 10485760, {"bytes 0-10485759/26214400", "bytes 10485760-26214399/26214400"}},
    };
    // The uploads are checked by bodyLength and sha256, so the large bodies need not be held in
    // full.
    tiktok.http.keepBody = 4096;
    for (const Case& c : cases) {
        tiktok.http.clear();
        states.clear();
        const PublishItem item = video(c.size);
        QList<double> progress;
        EXPECT_EQ(publish(item, [&](double f) { progress << f; }), kDraft);

        // value(0) gives an empty request when none was made, so an absent call shows up as a
        // failed expectation and not as an out-of-range access.
        const FakeRequest init = tiktok.to("/v2/post/publish/inbox/video/init/").value(0);
        EXPECT_EQ(init.header("authorization"), "Bearer live");
        const support::Json source = init.json()["source_info"];
        // Compared as text, which also pins the order of the keys and that the sizes are numbers,
        // not strings.
        EXPECT_EQ(support::dumpJson(source),
                  QStringLiteral(R"({"source":"FILE_UPLOAD","video_size":%1,"chunk_size":%2,"total_chunk_count":%3})")
                      .arg(c.size).arg(c.chunk).arg(c.ranges.size()).toUtf8());
        const QList<FakeRequest> puts = tiktok.to("/upload/1");
        // Has to stop the test on a mismatch, since the loop uses the same index for c.ranges.
        ASSERT_EQ(puts.size(), c.ranges.size()) << c.size;
        qint64 start = 0;
        for (qsizetype i = 0; i < puts.size(); ++i) {
            const FakeRequest& put = puts[i];
            EXPECT_EQ(put.method, "PUT");
            EXPECT_EQ(QString::fromLatin1(put.header("content-range")), c.ranges[i]);
            EXPECT_EQ(put.header("content-type"), "video/mp4");
            // The upload address gets no bearer token; that goes with the API calls.
            EXPECT_TRUE(put.header("authorization").isEmpty());
            // The last part takes all that is left: for 25 MiB, 26214400 - 10485760 = 15728640
            // bytes.
            const qint64 length = i == puts.size() - 1 ? c.size - start : c.chunk;
            EXPECT_EQ(put.bodyLength, length);
            EXPECT_EQ(put.sha256, publish_testing::sha256Of(item.file, start, length)) << c.size << " chunk " << i;
            start += length;
        }
        EXPECT_EQ(tiktok.to("/v2/post/publish/status/fetch/").value(0).body, R"({"publish_id":"p1"})");
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
        // Progress may repeat a value but must not go back.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].value("publish_id"), "p1");
    }
}

// A chunk answered with anything but 201 or 206 stops the upload. The last chunk makes the
// draft: a refusal of it (4xx) put nothing out, but a 5xx after the whole of it may hide a
// draft, so it is not retried: the user checks the channel.
// The publish id is kept from the init on, for a later "post again" to ask about.
TEST_F(TikTokTest, AChunkOtherThan201Or206StopsTheUpload)
{
    struct Case {
        int status;
        QString message;
    };
    // A 6 MiB file is a single chunk, so the refused chunk is also the last one. That is why 503
    // falls under the "after the whole post" rule here, while 200 and 400 are plain rejections.
    const QList<Case> cases = {
        {200, "TikTok rejected a part of the video (HTTP 200)"},
        {400, "TikTok rejected a part of the video (HTTP 400)"},
        {503, "The platform answered with an error after the whole post was sent (HTTP 503) — check the channel "
              "before posting again."},
    };
    for (const Case& c : cases) {
        states.clear();
        tiktok.chunk = FakeAnswer::of(c.status);
        const std::optional<PublishError> e = failure(video(6 * MiB));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), c.message);
        EXPECT_FALSE(e->retryable());
        EXPECT_EQ(e->isAfterPost(), c.status >= 500);
        // No waiting time is attached, as no automatic retry is to follow.
        EXPECT_FALSE(e->after());
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].value("publish_id"), "p1");
        // One PUT in all: the chunk is not sent again within the attempt either.
        EXPECT_EQ(tiktok.to("/upload/").size(), 1);
        tiktok.http.clear();
    }
}

// A 200 that is a proxy's page, not TikTok's answer, opens no upload and shows no markup:
// a read that learnt nothing, retried.
TEST_F(TikTokTest, APageInPlaceOfTheInitAnswerIsAShortFailure)
{
    // The title and the heading together make the "502 Bad Gateway" of the message, with the tags
    // gone. The HTTP status in it stays 200, the one really received.
    tiktok.init = FakeAnswer::of(200, "<html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>");
    const std::optional<PublishError> e = failure(video(1000));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "The answer did not come from TikTok (HTTP 200: 502 Bad Gateway) — a proxy or a network "
                            "sign-in page may stand in the way.");
    EXPECT_TRUE(e->retryable());
    EXPECT_TRUE(tiktok.to("/upload").isEmpty());
}

TEST_F(TikTokTest, SignInSendsTheHexChallengeOfTheVerifierOnTheChannelsPort)
{
    // curl plays the browser that opens the sign-in page, so without it the test is skipped, not
    // failed.
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    publish::BrowserStandIn browser(curl);
    // A free port set on the channel keeps the test independent of whether the default port is in
    // use on this machine.
    const quint16 port = publish_testing::freePort();
    const PublishTarget target{TextMap{{"port", QString::number(port)}}};
    TikTokPublisher tt = publisher();
    // The spaces around the key and secret must be trimmed: the page and the token form below are
    // expected to carry "ck" and "cs".
    const TextMap secrets = await(tt.login(target, TextMap{{"client_key", " ck "}, {"client_secret", " cs "}}));

    const QUrlQuery page(QUrl(QString::fromUtf8(tiktok.to("/v2/auth/authorize/").value(0).target)));
    const QUrlQuery form = tiktok.to("/v2/oauth/token/").value(0).form();
    // FullyDecoded undoes all percent-encoding; the default form of queryItemValue may leave some
    // of it in place.
    const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
    EXPECT_EQ(verifier.size(), 64);
    // The challenge is the SHA-256 in hex, 64 characters, not the base64url form that standard
    // PKCE uses for S256, even though the method is still named S256. A shared PKCE helper with
    // the usual encoding would break this.
    EXPECT_EQ(page.queryItemValue("code_challenge"),
              QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(page.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(page.queryItemValue("redirect_uri", QUrl::FullyDecoded), TikTokPublisher::redirectFor(target));
    EXPECT_EQ(page.queryItemValue("redirect_uri", QUrl::FullyDecoded), QStringLiteral("http://127.0.0.1:%1/callback").arg(port));
    EXPECT_EQ(page.queryItemValue("client_key"), "ck");
    EXPECT_EQ(page.queryItemValue("scope", QUrl::FullyDecoded), "user.info.basic,video.upload");
    // OAuth wants the same redirect address in the token request as on the sign-in page, so both
    // are held against redirectFor.
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), TikTokPublisher::redirectFor(target));
    EXPECT_EQ(form.queryItemValue("client_key"), "ck");
    EXPECT_EQ(form.queryItemValue("client_secret"), "cs");
    EXPECT_EQ(form.queryItemValue("code"), "c1");
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    EXPECT_EQ(secrets.value("access_token"), "a1");
    EXPECT_EQ(secrets.value("refresh_token"), "r1");
    EXPECT_EQ(secrets.value("open_id"), "o1");
    EXPECT_TRUE(tokenFresh(secrets));

    // The second sign-in uses the same port, so the first one must have let go of it. The message
    // takes the error's description, not its code.
    tiktok.token = FakeAnswer::of(400, R"({"error":"invalid_grant","error_description":"code expired"})");
    const std::optional<PublishError> refused =
        errorOf<PublishError>(tt.login(target, TextMap{{"client_key", "ck"}, {"client_secret", "cs"}}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "TikTok issued no token: code expired");

    // Half of the app's pair is not enough: the key is given here, the secret is not.
    const std::optional<PublishError> noApp = errorOf<PublishError>(tt.login(target, TextMap{{"client_key", "ck"}}));
    ASSERT_TRUE(noApp);
    EXPECT_EQ(noApp->message(), "The Client key and Client secret of your TikTok app are needed.");
}

// A usable port is a number from 1 to 65535; anything else falls back to 53682. "70000" guards
// against narrowing to 16 bits, which would turn it into 4464. The redirect address has to follow
// the same choice.
TEST(TikTokPort, FromThePortSettingElse53682)
{
    const QList<std::pair<std::optional<QString>, quint16>> cases = {
        {"8080", 8080}, {std::nullopt, 53682}, {"x", 53682}, {"", 53682}, {"0", 53682}, {"70000", 53682}};
    for (const auto& [setting, port] : cases) {
        PublishTarget target;
        // Keeps an absent setting apart from an empty one; both must end at the default.
        if (setting)
            target.conn.set("port", *setting);
        EXPECT_EQ(TikTokPublisher::portOf(target), port) << setting.value_or("none").toStdString();
        EXPECT_EQ(TikTokPublisher::redirectFor(target), QStringLiteral("http://127.0.0.1:%1/callback").arg(port));
    }
}

TEST(TikTokApiError, RepliesAreWorded)
{
    // One reply and the error expected from it; after is the count of the suggested wait, none
    // when the reply suggests no time.
    struct Case {
        int status;
        QString body;
        std::optional<QString> message; // none: success
        bool retryable;
        std::optional<qint64> after;
    };
    // The error code in the body counts even under HTTP 200, so invalid_params reads the same with
    // 200 and 400. A body without an error object, or with code "ok", is a success. A 429 is
    // recognised by its status alone, with plain text or an empty body, and gets the same wait of
    // 120 as rate_limit_exceeded. A 502 may be retried but names no wait.
    const QList<Case> cases = {
        {200, R"({"data":{},"error":{"code":"ok","message":""}})", std::nullopt, false, {}},
        {200, R"({"data":{}})", std::nullopt, false, {}},
        {200, R"({"error":{"code":"spam_risk_too_many_pending_share","message":"m"}})",
         "TikTok already holds 5 drafts in 24 hours — post them in the app and I will retry.", true, 10800},
        {429, "slow", "TikTok asks to wait", true, 120},
        {200, R"({"error":{"code":"rate_limit_exceeded","message":"m"}})", "TikTok asks to wait", true, 120},
        {401, "{}", "The TikTok sign-in expired — connect the account again.", false, {}},
        {200, R"({"error":{"code":"access_token_invalid"}})", "The TikTok sign-in expired — connect the account again.",
         false, {}},
        {403, R"({"error":{"code":"scope_not_authorized","message":"m"}})",
         "The TikTok app has no video.upload scope — enable the Content Posting API in its settings and connect again.",
         false, {}},
        {400, R"({"error":{"code":"invalid_params","message":"bad size"}})", "TikTok refused: invalid_params bad size",
         false, {}},
        {200, R"({"error":{"code":"invalid_params","message":"bad size"}})", "TikTok refused: invalid_params bad size",
         false, {}},
        {502, "gateway", "TikTok did not answer (HTTP 502: gateway)", true, {}},
        {429, "", "TikTok asks to wait", true, 120},
    };
    for (const Case& c : cases) {
        const std::optional<PublishError> e = TikTokPublisher::apiError(net::HttpReply{c.status, c.body, {}});
        // Stops the test when one side has an error and the other has not, so that reading
        // c.message further down is valid.
        ASSERT_EQ(e.has_value(), c.message.has_value()) << c.body.toStdString();
        if (!e)
            continue;
        EXPECT_EQ(e->message(), *c.message);
        EXPECT_EQ(e->retryable(), c.retryable) << c.body.toStdString();
        EXPECT_EQ(e->after() ? std::optional<qint64>(e->after()->count()) : std::nullopt, c.after) << c.body.toStdString();
    }
}

// TikTok took the whole video: a draft it still works on after every poll is the outcome
// (its status only read), never a reason to send it again.
TEST_F(TikTokTest, ADraftStillProcessingAfterThePollsIsTheOutcome)
{
    PublishItem item = video(1000);
    // The fake goes on giving this status for all polls, so the draft never settles.
    tiktok.statuses = {"PROCESSING_UPLOAD"};
    EXPECT_EQ(publish(item), kDraft);
    EXPECT_EQ(tiktok.to("/v2/post/publish/status/fetch/").size(), 100);
    // The wait falls between polls, not after the last: 100 requests, 99 waits of 3000 ms, just
    // under five minutes in all.
    EXPECT_EQ(waits, QList<qint64>(99, 3000));
    const QFileInfo info(item.file);
    // The stamp is the file's size and its modification time in milliseconds, joined by a colon.
    // It ties the kept id to this very file, which the repost test relies on.
    const TextMap kept{{"publish_id", "p1"},
                       {"stamp", QStringLiteral("1000:%1").arg(info.lastModified().toMSecsSinceEpoch())}};
    ASSERT_EQ(states, QList<TextMap>{kept});

    // A status that cannot be read is said in the note.
    tiktok.http.clear();
    // The video is already with TikTok, so an unreadable status must not turn into a failure; it
    // is added to the usual note and the id is still returned.
    tiktok.status = FakeAnswer::of(503, "busy");
    const PublishResult unread = publish(item);
    EXPECT_EQ(unread.videoId, "p1");
    EXPECT_TRUE(unread.scheduled);
    EXPECT_TRUE(unread.note.startsWith(kDraft.note + " (Its processing status could not be read: "))
        << unread.note.toStdString();
    EXPECT_EQ(tiktok.to("/upload/").size(), 1);
}

// Posting again by the user's choice after an attempt that may have made the draft asks
// TikTok about that draft first: one it holds (or still works on) is the outcome, nothing
// sent; one that failed or that it does not know goes up anew; a refusal worth retrying
// sends nothing. Without that choice (an attempt that never passed its last chunk) the
// kept id is not asked about, and a changed file is a new draft either way.
TEST_F(TikTokTest, ARepostAsksTikTokForTheEarlierDraftFirst)
{
    PublishItem item = video(1000);
    const QFileInfo info(item.file);
    // Has the form of the state an earlier attempt saves. The stamp is taken from the file as it
    // is now, so the id counts as belonging to it.
    item.upload = TextMap{{"publish_id", "old"},
                          {"stamp", QStringLiteral("1000:%1").arg(info.lastModified().toMSecsSinceEpoch())}};
    item.repost = true;
    const PublishResult held{{}, "old", true, kDraft.note};

    // The earlier draft is polled until it settles: still processing at first, then in the inbox.
    // The result carries "old", not a new id.
    tiktok.statuses = {"PROCESSING_UPLOAD", "SEND_TO_USER_INBOX"};
    EXPECT_EQ(publish(item), held);
    EXPECT_TRUE(tiktok.to("/v2/post/publish/inbox/video/init/").isEmpty());
    EXPECT_TRUE(tiktok.to("/upload/").isEmpty());
    EXPECT_EQ(tiktok.to("/v2/post/publish/status/fetch/").value(0).body, R"({"publish_id":"old"})");

    struct Case {
        const char* name;
        QStringList statuses;
        std::optional<FakeAnswer> status;
        int uploads;
    };
    // In "failed" the first status answers for the old draft and the second for the new one. In
    // "unknown" the 400 also meets the polls of the new draft, which still count as a success. In
    // "busy" nobody can tell whether the old draft exists, so sending might make a second one.
    const QList<Case> cases = {
        {"failed", {"FAILED", "PUBLISH_COMPLETE"}, std::nullopt, 1},
        {"unknown", {}, FakeAnswer::of(400, R"({"error":{"code":"invalid_publish_id","message":"unknown"}})"), 1},
        {"busy", {}, FakeAnswer::of(503, "busy"), 0},
    };
    for (const Case& c : cases) {
        tiktok.http.clear();
        tiktok.statuses = c.statuses;
        tiktok.status = c.status;
        TikTokPublisher tt = publisher();
        const bool failed = testing_support::failureOf(tt.publish(item, {}, freshTikTokSecrets(), {}, {}, {})) != nullptr;
        EXPECT_EQ(tiktok.to("/upload/").size(), c.uploads) << c.name;
        // The attempt fails exactly when nothing was uploaded.
        EXPECT_EQ(failed, c.uploads == 0) << c.name;
    }

    tiktok.http.clear();
    // A set status answer would otherwise go on overriding the list of statuses.
    tiktok.status.reset();
    tiktok.statuses = {};
    item.repost = false;
    EXPECT_EQ(publish(item), kDraft);
    // The first status request is already about the new draft, so "old" was not asked about before
    // the upload.
    EXPECT_EQ(tiktok.to("/v2/post/publish/status/fetch/").value(0).body, R"({"publish_id":"p1"})");
    EXPECT_EQ(tiktok.to("/upload/").size(), 1);

    tiktok.http.clear();
    item.repost = true;
    // The new size no longer fits the "1000:" stamp, so the kept id is passed over in spite of
    // repost.
    item.file = publish_testing::sparseVideo(item.file, 2000);
    EXPECT_EQ(publish(item), kDraft);
    EXPECT_EQ(tiktok.to("/upload/").size(), 1);
    // The part before the colon is the size, so the saved state now describes the changed file.
    EXPECT_EQ(states.last().value("stamp").section(u':', 0, 0), "2000");
}

TEST_F(TikTokTest, CheckNamesTheAccountAndRenewsAnExpiredToken)
{
    TextMap secrets = freshTikTokSecrets();
    // A moment just after the epoch, long past, which makes check() renew the token before it asks
    // for the account.
    secrets.set("expires_at", "1");
    QList<TextMap> saved;
    TikTokPublisher tt = publisher();
    const CheckResult result = await(tt.check({}, secrets, [&](const TextMap& s) { saved << s; }));
    EXPECT_EQ(result.message,
              "Account “Lab”. Videos arrive as drafts in the TikTok app — post them from the notification.");
    EXPECT_EQ(result.fields, (TextMap{{"title", "Lab"}}));
    const QUrlQuery form = tiktok.to("/v2/oauth/token/").value(0).form();
    EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
    EXPECT_EQ(form.queryItemValue("refresh_token"), "r0");
    EXPECT_EQ(form.queryItemValue("client_key"), "ck");
    EXPECT_EQ(form.queryItemValue("client_secret"), "cs");
    // Renewal brings a new refresh token as well, "r1" for "r0", and both have to reach the save
    // callback.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].value("access_token"), "a1");
    EXPECT_EQ(saved[0].value("refresh_token"), "r1");
    // The account request must already use the renewed token, not the expired one.
    EXPECT_EQ(tiktok.to("/v2/user/info/").value(0).header("authorization"), "Bearer a1");

    struct Case {
        FakeAnswer answer;
        QString message;
        bool retryable;
    };
    // A server error says nothing about the sign-in, so it may be retried; invalid_grant means the
    // refresh token is no longer accepted and the user has to connect again. The secrets here are
    // still the expired ones, so each check renews anew.
    const QList<Case> refusals = {
        {FakeAnswer::of(500, "{}"), "TikTok did not answer", true},
        {FakeAnswer::of(400, R"({"error":"invalid_grant"})"), "The TikTok sign-in expired — connect the account again.",
         false},
    };
    for (const Case& c : refusals) {
        tiktok.token = c.answer;
        const std::optional<PublishError> e = errorOf<PublishError>(tt.check({}, secrets, {}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), c.message);
        EXPECT_EQ(e->retryable(), c.retryable);
    }
    // A refresh token of blanks counts as none, which is worded as not connected, not as expired.
    secrets.set("refresh_token", " ");
    const std::optional<PublishError> none = errorOf<PublishError>(tt.check({}, secrets, {}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->message(), "TikTok is not connected — press “Connect”.");
}

// Pause and Remove end the draft's polling too, not only the upload: the next status
// request after the stop ends at once.
TEST_F(TikTokTest, AStopEndsThePollingOfTheDraft)
{
    tiktok.statuses = {"PROCESSING_UPLOAD"};
    net::CallStop stop;
    TikTokPublisher::Options options;
    options.authorize = tiktok.base() + "/v2/auth/authorize/";
    options.api = tiktok.base();
    // Raises the stop during the first wait, between the first status request and the second. The
    // fixture's publisher() is not used because its delay merely records.
    options.delay = [&stop](std::chrono::milliseconds) -> QCoro::Task<void> {
        stop.stop();
        co_return;
    };
    TikTokPublisher tt(options);
    PublishTarget target;
    // The target holds a plain pointer, so the stop object has to live until the publish has
    // ended.
    target.stop = &stop;
    // A stop comes out as a TransportError of kind stopped, not as a PublishError, and not as the
    // draft result that an unreadable status would give.
    const auto e = errorOf<net::TransportError>(tt.publish(video(1000), target, freshTikTokSecrets(), {}, {}, {}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), net::TransportError::Kind::stopped);
    // The second request ended before it reached the server.
    EXPECT_EQ(tiktok.to("/v2/post/publish/status/fetch/").size(), 1);
}
