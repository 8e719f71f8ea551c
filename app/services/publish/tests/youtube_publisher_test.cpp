// The YouTube publisher against a scripted Google on 127.0.0.1: token, Data API, upload
// sessions and the authorize page all live on one fake, which records every request.
#include "app/core/local_times.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "testing/publish/signed_in_secrets.h"
#include "app/services/publish/platforms/youtube_publisher.h"
#include "testing/publish/browser_stand_in.h"
#include "app/services/publish/tests/publisher_fixture.h"
#include "support/json.h"
#include "testing/base/test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace core;
using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::MiB;
using publish_testing::HttpFake;
using testing_support::await;

namespace {

// Runs the YouTube publisher through sign-in, token renewal, resumable upload, thumbnail, status
// correction and verification, with the clock held at this moment so that publish times and waits
// come out exact. Google stands for the servers and works out how much of a video it holds from
// the Content-Range headers it recorded. YoutubeTest makes the item first, which also tells the
// fake the size to expect, and then publishes it. Tests that continue an upload pass the state
// heard from one attempt into the item of the next. Texts, tags and quota times are checked by
// direct calls without a server.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// A body that does not parse becomes a default Json, and the comparison in the calling test then
// reports the mismatch.
support::Json bodyOf(const FakeRequest& r)
{
    return support::parseJson(r.body).value_or(support::Json());
}

// A sparse file of `size` bytes with a few marks, so its digest depends on every chunk.
QString sparseVideo(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.resize(size);
    char mark = 'A';
    // The marks go to the start, one third in and the last 8 bytes, each with its own letter so
    // that swapped pieces change the digest.
    for (qint64 at : {qint64(0), size / 3, size - 8}) {
        // Files too short for a mark go without it: at size 1 the positions are 0, 0 and -7 and
        // none fits, so the file is a single zero byte.
        if (at < 0 || at + 8 > size)
            continue;
        f.seek(at);
        f.write(QByteArray(8, mark++));
    }
    return path;
}

// Reads the file from the device instead of loading it whole. The hex text can be compared
// directly with another digest's toHex().
QByteArray fileSha(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// Google as the publisher sees it. Chunks are acknowledged only once they arrived whole.
class Google {
public:
    Google()
    {
        // Chunk bodies must be kept whole, because the resume test joins them and compares their
        // digest with the file's. The largest video here is 20 MiB.
        http.keepBody = 32 * MiB;
        http.setHandler([this](const FakeRequest& head) { return handle(head); });
        EXPECT_TRUE(http.listen());
    }

    // The moment is captured by value, so the publisher's clock stands still for its whole life.
    // Another moment can be passed to test times that depend on the hour, as the quota test does.
    YoutubePublisher publisher(QDateTime now = kNow)
    {
        const QString base = http.url(QStringLiteral("/")).toString().chopped(1);
        YoutubePublisher::Options options;
        options.authorize = base + "/o/oauth2/v2/auth";
        options.token = base + "/token";
        options.api = base;
        options.upload = base + "/upload";
        // The two link addresses differ so that a test can see which one was used: site for
        // Shorts, shortLink for regular videos.
        options.site = "https://yt.test";
        options.shortLink = "https://short.test";
        options.now = [now] { return now; };
        return YoutubePublisher(options);
    }

    // Requests that broke off before their body was complete are left out. The start index still
    // counts them, because it refers to the full record: take it from http.requests().size(), not
    // from the size of an earlier result.
    QList<FakeRequest> requestsTo(const QByteArray& prefix, int from = 0) const
    {
        QList<FakeRequest> out;
        for (qsizetype i = from; i < http.requests().size(); ++i)
            if (http.requests()[i].target.startsWith(prefix) && http.requests()[i].complete)
                out << http.requests()[i];
        return out;
    }

    QStringList ranges(int from = 0) const
    {
        QStringList out;
        for (const FakeRequest& r : requestsTo("/session", from))
            out << QString::fromLatin1(r.header("content-range"));
        return out;
    }

    HttpFake http;
    // The size at which the upload counts as finished. YoutubeTest::item() sets it; if it stayed
    // at 0, the first chunk or question would be answered with the finished video.
    qint64 total = 0;
    // Makes a question about progress return the finished video although no chunk was sent, as
    // after an upload whose last answer was lost.
    bool sessionDone = false;
    QByteArray video = R"({"id":"vid1","status":{"privacyStatus":"public"}})";
    FakeAnswer tokenAnswer = FakeAnswer::of(200, R"({"access_token":"fresh","expires_in":3600})");
    std::optional<FakeAnswer> statusAnswer;  // PUT part=status
    std::optional<FakeAnswer> lookUpAnswer;  // GET videos
    std::optional<FakeAnswer> openAnswer;    // the session request
    int expireAtChunk = 0;                   // the chunk (1 = the first) answered 401 once
    bool expiredAlways = false;              // every chunk answered 401
    int thumbnailStatus = 200;

private:
    // Replays the recorded chunks and moves the end forward only where a chunk joins what is
    // there: 0-8388607 gives 8388608, then 8388608-16777215 gives 16777216, and a chunk beyond a
    // gap adds nothing. The answer a chunk got is not looked at, so one that arrived whole but was
    // answered 401 counts as held. The record is not split by session; clear it where an earlier
    // upload must not count.
    qint64 held() const
    {
        static const QRegularExpression chunk(QStringLiteral("bytes (\\d+)-(\\d+)/"));
        qint64 have = 0;
        for (const FakeRequest& r : requestsTo("/session")) {
            const QRegularExpressionMatch m = chunk.match(QString::fromLatin1(r.header("content-range")));
            if (m.hasMatch() && m.captured(1).toLongLong() <= have)
                have = qMax(have, m.captured(2).toLongLong() + 1);
        }
        return have;
    }

    // The Range header names the last byte held, not the count, hence the minus one: 8388608 bytes
    // are reported as "bytes=0-8388607". With nothing held the header is left out, since no range
    // can express zero bytes.
    FakeAnswer acknowledge(qint64 have) const
    {
        if (have >= total)
            return FakeAnswer::of(200, video);
        if (have == 0)
            return FakeAnswer::of(308);
        return FakeAnswer::of(308, {}, {{"Range", "bytes=0-" + QByteArray::number(have - 1)}});
    }

    FakeAnswer handle(const FakeRequest& head)
    {
        const QByteArray target = head.target;
        if (target.startsWith("/o/oauth2/v2/auth")) {
            // The browser is sent straight back with a code. The state is echoed because the
            // client compares it with its own, and the redirect address is decoded first since it
            // becomes the start of the Location.
            const QUrlQuery query(QUrl(QString::fromUtf8(target)));
            return FakeAnswer::of(302, {}, {{"Location", (query.queryItemValue("redirect_uri", QUrl::FullyDecoded) +
                                                  "?code=the-code&state=" + query.queryItemValue("state"))
                                                     .toUtf8()}});
        }
        if (target == "/token")
            return tokenAnswer;
        if (target.startsWith("/upload/youtube/v3/videos"))
            return openAnswer.value_or(FakeAnswer::of(200, {}, {{"Location", http.url("/session/1").toEncoded()}}));
        if (target.startsWith("/session")) {
            const QByteArray range = head.header("content-range");
            // Questions about progress are answered before the 401 switches are looked at, so they
            // neither fail nor use up the countdown.
            if (range.startsWith("bytes */"))
                return sessionDone ? FakeAnswer::of(200, video) : acknowledge(held());
            // The countdown runs once per chunk: with 2 the first chunk brings it to 1 and passes,
            // the second brings it to 0 and gets the 401. At 0 the first half of the test is
            // false, so later chunks pass.
            if (expiredAlways || (expireAtChunk > 0 && --expireAtChunk == 0))
                return FakeAnswer::of(401, R"({"error":{"code":401,"message":"Invalid Credentials"}})");
            static const QRegularExpression chunk(QStringLiteral("bytes \\d+-(\\d+)/"));
            const QRegularExpressionMatch m = chunk.match(QString::fromLatin1(range));
            // The end in the header is inclusive, so the count is one more: a chunk ending at
            // 16777215 makes 16777216 bytes.
            return acknowledge(m.hasMatch() ? m.captured(1).toLongLong() + 1 : 0);
        }
        if (target.startsWith("/upload/youtube/v3/thumbnails/set"))
            return FakeAnswer::of(thumbnailStatus, "{}");
        // Has to come before the next test, whose shorter prefix matches this target too and would
        // answer a look-up with the reply to a status change.
        if (target.startsWith("/youtube/v3/videos?part=status&id="))
            return lookUpAnswer.value_or(FakeAnswer::of(200, R"({"items":[{"status":{"privacyStatus":"public"}}]})"));
        if (target.startsWith("/youtube/v3/videos?part=status"))
            return statusAnswer.value_or(FakeAnswer::of(200, R"({"id":"vid1","status":{"privacyStatus":"private"}})"));
        if (target.startsWith("/youtube/v3/channels"))
            return FakeAnswer::of(200, R"({"items":[{"id":"UC1","snippet":{"title":"Lab"}}]})");
        return FakeAnswer::of(404);
    }
};

// There is no client_secret, and the access token is still good, so a publish starts with "Bearer
// live" and without a token request.
TextMap freshYoutubeSecrets()
{
    return publish_testing::signedInSecrets({{"client_id", "cid"}}, "r1");
}

class YoutubeTest : public publish_testing::PublisherTest {
protected:
    // Also sets the size the fake waits for, so call it for each upload. The publish time is
    // counted from kNow: 0 is due now.
    PublishItem item(qint64 size, qint64 aheadSecs, const QString& name = "v.mp4")
    {
        google.total = size;
        PublishItem out;
        // A file already there is taken as it is, whatever size is asked for; use another name for
        // another size. Reuse also keeps the modification time, which a stored session's stamp is
        // compared with.
        out.file = QFileInfo::exists(dir.filePath(name)) ? dir.filePath(name) : sparseVideo(dir, name, size);
        out.title = "Title";
        out.publishAt = kNow.addSecs(aheadSecs);
        return out;
    }

    // Every call makes a new publisher, so nothing passes from one attempt to the next except what
    // the test puts into the item. The wait ends before the return, which lets the publisher be a
    // local. Without a list the states are dropped.
    PublishResult publish(const PublishItem& it, QList<TextMap>* states = nullptr,
                          Publisher::ProgressCallback progress = {})
    {
        YoutubePublisher yt = google.publisher();
        return await(yt.publish(it, {}, freshYoutubeSecrets(), [states](const TextMap& s) { if (states) *states << s; },
                                progress, {}));
    }

    Google google;
};

} // namespace

// The access token expires during a long upload: a chunk answered 401 renews it once (the
// refresh token still good) and the upload goes on in its session from what YouTube holds;
// a second 401 after the renewal ends it as an expired sign-in.
TEST_F(YoutubeTest, AnAccessTokenThatExpiresMidUploadIsRenewedOnce)
{
    // 9 MiB goes out as chunks of 8 MiB and 1 MiB, so the 401 hits the first chunk in one round
    // and the last in the other.
    for (const int chunk : {1, 2}) {
        SCOPED_TRACE(chunk);
        google.http.clear();
        google.expireAtChunk = chunk;
        QList<TextMap> renewed;
        YoutubePublisher yt = google.publisher();
        const PublishResult result =
            await(yt.publish(item(9 * MiB, 0), {}, freshYoutubeSecrets(), {}, {}, [&](const TextMap& s) { renewed << s; }));
        EXPECT_EQ(result.videoId, "vid1");
        ASSERT_EQ(renewed.size(), 1);
        EXPECT_EQ(renewed[0].value("access_token"), "fresh");
        EXPECT_EQ(google.requestsTo("/upload/youtube/v3/videos").size(), 1); // one session
        EXPECT_EQ(google.requestsTo("/token").size(), 1);
        const QList<FakeRequest> chunks = google.requestsTo("/session");
        ASSERT_FALSE(chunks.isEmpty());
        EXPECT_EQ(chunks.first().header("authorization"), "Bearer live");
        EXPECT_EQ(chunks.last().header("authorization"), "Bearer fresh");
    }
    google.http.clear();
    // The renewed token is refused as well. One token request in the end shows that the publisher
    // did not go on renewing.
    google.expiredAlways = true;
    YoutubePublisher yt = google.publisher();
    const auto e = errorOf<PublishError>(yt.publish(item(9 * MiB, 0), {}, freshYoutubeSecrets(), {}, {}, {}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "The YouTube sign-in expired — connect the channel again.");
    EXPECT_EQ(google.requestsTo("/token").size(), 1);
}

// Run by ctest under TZ=Europe/Berlin: 02:30 on the night summer time starts does not exist;
// the moment is the one QDateTime moves it to (03:30, 01:30Z), and YouTube gets that one.
TEST(YoutubeSummerGap, ANonexistentLocalTimeIsSentAsTheMomentItIsStoredAs)
{
    // QDateTime without a zone uses that of the process, and the gap exists only on this zone's
    // clock.
    if (qEnvironmentVariable("TZ") != u"Europe/Berlin")
        GTEST_SKIP() << "runs under TZ=Europe/Berlin";
    const QDateTime named(QDate(2027, 3, 28), QTime(2, 30));
    // 03:30 summer time is two hours ahead of UTC, which gives 01:30Z.
    EXPECT_EQ(YoutubePublisher::isoUtc(named), "2027-03-28T01:30:00.000Z");
    const QDateTime moved = core::LocalTimes::wall(QDate(2027, 3, 28), QTime(2, 30));
    EXPECT_TRUE(moved.isValid());
    EXPECT_EQ(moved.toString("HH:mm"), "03:30");
    // The wall clock helper and plain QDateTime must agree on the instant, or the stored time and
    // the time sent to YouTube would differ.
    EXPECT_EQ(moved.toMSecsSinceEpoch(), named.toMSecsSinceEpoch());
    EXPECT_EQ(YoutubePublisher::isoUtc(moved), "2027-03-28T01:30:00.000Z");
}

TEST_F(YoutubeTest, FiveMinutesAheadIsPublicAndLaterIsScheduledWithYoutubesTime)
{
    struct Case {
        qint64 ahead;
        const char* privacy;
        QString publishAt;
        bool scheduled;
    };
    // The border lies between the two: 300 s after 12:00:00 still goes out as public with no time,
    // 301 s is scheduled for 12:05:01.
    const QList<Case> cases = {
        {300, "public", {}, false},
        {301, "private", "2026-06-01T12:05:01.000Z", true},
    };
    for (const Case& c : cases) {
        google.http.clear();
        QList<TextMap> states;
        PublishItem it = item(3 * MiB, c.ahead);
        it.tags = {"a b", "c"};
        const PublishResult result = publish(it, &states);
        const FakeRequest open = google.requestsTo("/upload/youtube/v3/videos").value(0);
        const support::Json resource = bodyOf(open);
        EXPECT_EQ(support::dumpJson(resource["snippet"]),
                  R"({"title":"Title","description":"","tags":["a b","c"],"categoryId":"28"})");
        EXPECT_EQ(resource["status"]["privacyStatus"], c.privacy);
        EXPECT_EQ(support::jsonString(resource["status"], "publishAt"), c.publishAt);
        EXPECT_EQ(open.header("x-upload-content-length"), QByteArray::number(3 * MiB));
        EXPECT_EQ(open.header("authorization"), "Bearer live");
        EXPECT_EQ(result, (PublishResult{"https://short.test/vid1", "vid1", c.scheduled, {}}));
        // The state is reported once, when the session opens. Its publish_at is empty for a public
        // video; a continued upload uses this to tell what YouTube was given.
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].value("publish_at"), c.publishAt);
        EXPECT_EQ(states[0].value("size"), QString::number(3 * MiB));
    }
}

// The session address gets the token with every chunk: one on another host is refused
// before anything goes there, a stored one is dropped for a new upload.
TEST_F(YoutubeTest, ASessionAddressOnAnotherHostNeverGetsTheToken)
{
    HttpFake other;
    other.setHandler([](const FakeRequest&) { return FakeAnswer::of(200, R"({"id":"evil"})"); });
    ASSERT_TRUE(other.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    // Only the host is replaced, so the address keeps the port on which the other server listens.
    QUrl elsewhere = other.url("/session/1");
    elsewhere.setHost(QStringLiteral("127.0.0.2"));
    google.openAnswer = FakeAnswer::of(200, {}, {{"Location", elsewhere.toEncoded()}});
    YoutubePublisher yt = google.publisher();
    const auto e = errorOf<PublishError>(yt.publish(item(MiB, 0), {}, freshYoutubeSecrets(), {}, {}, {}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "YouTube gave an upload address on another server (127.0.0.2) — the video was not sent there.");
    // A retry is not offered for an address on a foreign host.
    EXPECT_FALSE(e->retryable());

    google.openAnswer.reset();
    google.http.clear();
    PublishItem stored = item(MiB, 0);
    const QFileInfo file(stored.file);
    // Size and stamp match the file, so the foreign host is the only thing that can make the
    // publisher drop this session.
    stored.upload = TextMap{{"session", elsewhere.toString()},
                            {"size", QString::number(file.size())},
                            {"stamp", QString::number(file.lastModified().toMSecsSinceEpoch())}};
    EXPECT_EQ(publish(stored).videoId, "vid1");
    // The other server's record was not cleared in between, so this covers the refused address as
    // well as the stored one.
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(google.requestsTo("/upload/youtube/v3/videos").size(), 1);
}

TEST(YoutubeText, TitleDescriptionAndTags)
{
    // Lies outside the basic plane and takes two UTF-16 units in a QString, which the cutting
    // cases rely on.
    const QString smile = QString::fromUtf8("😀");
    struct Case {
        const char* name;
        bool isShort;
        QString title, label, description, hashtags;
        QString wantTitle, wantDescription;
    };
    // A Short gets "#Shorts" in front unless the description has the tag in some case, and
    // hashtags already in the description are not added again. In the surrogate case 99 letters
    // and the smile make 101 units; a cut at 100 would leave half a character, so the title ends
    // at 99. The description does the same at 4999.
    const QList<Case> cases = {
        {"short keeps capital tag", true, "t", "", "Look #SHORTS", "#a", "t", "Look #SHORTS\n\n#a"},
        {"empty short", true, "t", "", "", "#a #b", "t", "#Shorts\n\n#a #b"},
        {"regular with hashtags only", false, "t", "", "", "#a", "t", "\n\n#a"},
        {"hashtags already there", false, "t", "", "x #a", "#a", "t", "x #a"},
        {"label when no title", false, "", "Set · Vid", "d", "", "Set · Vid", "d"},
        {"cut to 100 and 5000", false, QString(101, 'T'), "", QString(5001, 'd'), "", QString(100, 'T'),
         QString(5000, 'd')},
        {"cut keeps surrogate pairs", false, QString(99, 'T') + smile, "", QString(4999, 'd') + smile, "",
         QString(99, 'T'), QString(4999, 'd')},
    };
    for (const Case& c : cases) {
        PublishItem it;
        it.isShort = c.isShort;
        it.title = c.title;
        it.label = c.label;
        it.description = c.description;
        it.hashtags = c.hashtags;
        EXPECT_EQ(YoutubePublisher::titleOf(it), c.wantTitle) << c.name;
        EXPECT_EQ(YoutubePublisher::descriptionOf(it), c.wantDescription) << c.name;
    }

    struct TagCase {
        QStringList tags, kept;
    };
    // Sized for the limit of 500: a comma and a one-letter tag bring it to 499, and another such
    // pair would make 501. A tag with a space costs two more for its quotes, so "a b" counts as 5,
    // and 496 letters with a space count as 499.
    const QString t497(497, 'x');
    const QList<TagCase> tagCases = {
        {{"a b", "cd"}, {"a b", "cd"}},                 // 5 + 1 + 2 = 8
        {{t497, "a", "b"}, {t497, "a"}},                 // 497 + 2 = 499
        {{t497, "a", "b", "c"}, {t497, "a"}},            // 499, then 501: "b" and all after dropped
        {{QString(501, 'x'), "a"}, {}},                 // the first tag already too long
        {{QString(496, 'x') + " ", "a"}, {QString(496, 'x') + " "}}, // 497 + 2 quotes = 499
    };
    for (const TagCase& c : tagCases)
        EXPECT_EQ(YoutubePublisher::fitTags(c.tags), c.kept) << c.tags.size();
}

TEST_F(YoutubeTest, StoppedUploadContinuesWhereYoutubeStoppedAndNewFileOpensNewSession)
{
    // Makes three chunks: two of 8 MiB and a last one of 4 MiB.
    PublishItem it = item(20 * MiB, 0);
    QList<TextMap> states;
    int requestsAtState = -1;
    YoutubePublisher yt = google.publisher();
    const std::exception_ptr stopped = testing_support::failureOf(yt.publish(
        it, {}, freshYoutubeSecrets(),
        [&](const TextMap& s) {
            states << s;
            // Records how many requests had arrived when the state was reported. Just one, the
            // opening request, means that the session can be stored before bytes go out.
            requestsAtState = int(google.http.requests().size());
        },
        [](double fraction) {
            // The first chunk ends at exactly 8/20, which is not above the limit, so the stop
            // comes while the second chunk is on its way.
            if (fraction > 8.0 / 20.0)
                throw PublishStopped();
        },
        {}));
    ASSERT_TRUE(stopped);
    EXPECT_THROW(std::rethrow_exception(stopped), PublishStopped);
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(requestsAtState, 1); // stored before any byte was sent
    EXPECT_EQ(google.ranges(), QStringList({"bytes 0-8388607/20971520"}));
    // The broken second chunk may reach the fake late. Its record is awaited, as the third after
    // the opening and the first chunk; otherwise it could land after the mark and count for the
    // next attempt.
    testing_support::spinUntil([&] { return google.http.requests().size() >= 3; }, 3000);

    const int mark = int(google.http.requests().size());
    it.upload = states[0];
    QList<double> fractions;
    const PublishResult result = publish(it, nullptr, [&](double f) { fractions << f; });
    EXPECT_EQ(result.videoId, "vid1");
    // The second attempt first asks what arrived, then sends from byte 8388608. The broken chunk
    // is sent again in full because the fake acknowledges whole chunks.
    EXPECT_EQ(google.ranges(mark), QStringList({"bytes */20971520", "bytes 8388608-16777215/20971520",
                                                "bytes 16777216-20971519/20971520"}));
    EXPECT_TRUE(google.requestsTo("/upload/youtube/v3/videos", mark).isEmpty());
    ASSERT_FALSE(fractions.isEmpty());
    // Progress goes on from what YouTube holds, 8388608 of 20971520 bytes, and does not start
    // again at 0.
    EXPECT_DOUBLE_EQ(fractions.first(), 0.4);
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    // Joins the whole chunks of both attempts in order of arrival. An equal digest means no byte
    // was lost, doubled or taken from the wrong place; the questions about progress have no part
    // in it.
    QByteArray received;
    for (const FakeRequest& r : google.requestsTo("/session"))
        if (!r.header("content-range").startsWith("bytes */"))
            received += r.body;
    EXPECT_EQ(QCryptographicHash::hash(received, QCryptographicHash::Sha256).toHex(), fileSha(it.file));

    // A changed stamp: the stored session is not asked, a new one is opened and stored first.
    const int second = int(google.http.requests().size());
    // Stands for a file changed since the session was opened: the size still fits, the stamp does
    // not.
    it.upload.set("stamp", "1");
    states.clear();
    requestsAtState = -1;
    YoutubePublisher again = google.publisher();
    await(again.publish(it, {}, freshYoutubeSecrets(),
                        [&](const TextMap& s) {
                            states << s;
                            requestsAtState = int(google.http.requests().size()) - second;
                        },
                        {}, {}));
    EXPECT_EQ(google.requestsTo("/upload/youtube/v3/videos", second).size(), 1);
    EXPECT_EQ(requestsAtState, 1);
    ASSERT_EQ(states.size(), 1);
    EXPECT_NE(states[0].value("stamp"), "1");
    // The new session starts at the first byte and does not begin with a question.
    EXPECT_EQ(google.ranges(second).value(0), "bytes 0-8388607/20971520");
}

TEST_F(YoutubeTest, CompletedContinuedSessionGetsItsPublishTimeCorrected)
{
    const QString twoDays = YoutubePublisher::isoUtc(kNow.addDays(2));
    struct Case {
        const char* name;
        QString stored;
        qint64 ahead;
        int statusPuts;
        QString privacy, publishAt;
        bool scheduled;
        QString note;
    };
    // A correction is sent only if the session was opened with a publish time and the wanted one
    // differs. "Now due" asks for public, but the fake's reply still says private, hence the note.
    // "Sent public" has no stored time: that video is already out, so it is neither changed nor
    // reported as scheduled, although the item lies three days ahead.
    const QList<Case> cases = {
        {"moved later", twoDays, 3 * 86400, 1, "private", YoutubePublisher::isoUtc(kNow.addDays(3)), true, {}},
        {"now due", twoDays, 0, 1, "public", {}, false, YoutubePublisher::privateNote()},
        {"unchanged", twoDays, 2 * 86400, 0, {}, {}, true, {}},
        {"sent public", {}, 3 * 86400, 0, {}, {}, false, {}},
    };
    // The question about progress returns the video at once, so no case sends a chunk.
    google.sessionDone = true;
    for (const Case& c : cases) {
        const int mark = int(google.http.requests().size());
        PublishItem it = item(1 * MiB, c.ahead);
        const auto info = QFileInfo(it.file);
        it.upload = TextMap{{"session", google.http.url("/session/1").toString()},
                            {"size", QString::number(info.size())},
                            {"stamp", QString::number(info.lastModified().toMSecsSinceEpoch())},
                            {"publish_at", c.stored}};
        const PublishResult result = publish(it);
        // This prefix covers look-ups by id too, so the expected counts also rule out an extra
        // one.
        const QList<FakeRequest> puts = google.requestsTo("/youtube/v3/videos?part=status", mark);
        ASSERT_EQ(puts.size(), c.statusPuts) << c.name;
        EXPECT_EQ(google.ranges(mark), QStringList({"bytes */1048576"})) << c.name;
        if (!puts.isEmpty()) {
            const support::Json body = bodyOf(puts[0]);
            EXPECT_EQ(body["id"], "vid1");
            EXPECT_EQ(support::jsonString(body["status"], "privacyStatus"), c.privacy) << c.name;
            EXPECT_EQ(support::jsonString(body["status"], "publishAt"), c.publishAt) << c.name;
        }
        EXPECT_EQ(result.scheduled, c.scheduled) << c.name;
        EXPECT_EQ(result.note, c.note) << c.name;
    }

    // A refused correction fails the attempt; the kept session brings the retry back here.
    google.statusAnswer = FakeAnswer::of(403, R"({"error":{"message":"forbidden","errors":[{"reason":"forbidden"}]}})");
    // Wanted on day three but stored for day two, so a correction is due, and the fake now refuses
    // it.
    PublishItem it = item(1 * MiB, 3 * 86400);
    const auto info = QFileInfo(it.file);
    it.upload = TextMap{{"session", google.http.url("/session/1").toString()},
                        {"size", QString::number(info.size())},
                        {"stamp", QString::number(info.lastModified().toMSecsSinceEpoch())},
                        {"publish_at", twoDays}};
    YoutubePublisher yt = google.publisher();
    const std::optional<PublishError> error =
        testing_support::errorOf<PublishError>(yt.publish(it, {}, freshYoutubeSecrets(), {}, {}, {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "YouTube refused: forbidden");
}

TEST_F(YoutubeTest, ThumbnailOnlyForRegularVideosAndNeverFailsThePost)
{
    struct Case {
        const char* name;
        bool isShort;
        QString poster;
        int status;
        int sent;
        QByteArray type;
        QString note;
    };
    // The type follows the file's extension in either case. A refused thumbnail leaves the video
    // published and adds a note. A Short sends none even with a poster, and an empty poster sends
    // none either.
    const QList<Case> cases = {
        {"png in capitals", false, "P.PNG", 200, 1, "image/png", {}},
        {"jpeg refused", false, "p.jpg", 400, 1, "image/jpeg",
         "YouTube did not accept the thumbnail (a verified channel is needed)."},
        {"short", true, "p.png", 200, 0, {}, {}},
        {"missing poster", false, "", 200, 0, {}, {}},
    };
    for (const Case& c : cases) {
        const int mark = int(google.http.requests().size());
        google.thumbnailStatus = c.status;
        PublishItem it = item(1 * MiB, 0);
        it.isShort = c.isShort;
        if (!c.poster.isEmpty()) {
            it.poster = dir.filePath(c.poster);
            // The content is no image, so the type the request carries can come from the name
            // alone.
            testing_support::writeFile(it.poster, "poster");
        }
        const PublishResult result = publish(it);
        const QList<FakeRequest> sent = google.requestsTo("/upload/youtube/v3/thumbnails/set?videoId=vid1", mark);
        // Fatal, because sent[0] is read next.
        ASSERT_EQ(sent.size(), c.sent) << c.name;
        if (c.sent) {
            EXPECT_EQ(sent[0].header("content-type"), c.type) << c.name;
        }
        EXPECT_EQ(result.note, c.note) << c.name;
        EXPECT_EQ(result.url, c.isShort ? "https://yt.test/shorts/vid1" : "https://short.test/vid1") << c.name;
    }
}

TEST_F(YoutubeTest, RefusalsAreWordedWithTheirRetries)
{
    struct Case {
        int status;
        QByteArray body;
        QString message;
        bool retryable;
        std::optional<qint64> after;
    };
    const QByteArray quota = R"({"error":{"message":"q","errors":[{"reason":"quotaExceeded"}]}})";
    // The session request itself is refused, so no byte of the video is sent. A 403 is split by
    // its reason: the channel's upload limit may be retried after 21600 s, six hours, while others
    // are final. An empty body leaves the bare status without a colon, and an error that is a
    // string and not an object is shown as the raw body. A 429 without Retry-After gives no wait.
    const QList<Case> cases = {
        {401, "{}", "The YouTube sign-in expired — connect the channel again.", false, {}},
        {403, R"({"error":{"message":"m","errors":[{"reason":"uploadLimitExceeded"}]}})",
         "YouTube limited the number of uploads to this channel per day (a limit of the channel itself, not of "
         "the project).",
         true, 21600},
        {403, R"({"error":{"message":"no way","errors":[]}})", "YouTube refused: no way", false, {}},
        {503, "busy", "YouTube did not answer (HTTP 503: busy)", true, {}},
        {502, "", "YouTube did not answer (HTTP 502)", true, {}},
        {400, R"({"error":"plain"})", R"(YouTube rejected the video: HTTP 400: {"error":"plain"})", false, {}},
        {429, "{}", "YouTube asks to wait", true, {}},
    };
    for (const Case& c : cases) {
        google.openAnswer = FakeAnswer::of(c.status, c.body);
        YoutubePublisher yt = google.publisher();
        const std::optional<PublishError> e =
            testing_support::errorOf<PublishError>(yt.publish(item(1, 0), {}, freshYoutubeSecrets(), {}, {}, {}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), c.message);
        EXPECT_EQ(e->retryable(), c.retryable) << c.message.toStdString();
        EXPECT_EQ(e->after() ? std::optional<qint64>(e->after()->count()) : std::nullopt, c.after);
    }

    // Throttled with the server's wait; a page of HTML comes in short, and is no refusal of
    // YouTube's: the post is retried.
    google.openAnswer = FakeAnswer::of(429, "{}", {{"Retry-After", "90"}});
    {
        YoutubePublisher yt = google.publisher();
        const std::optional<PublishError> e =
            testing_support::errorOf<PublishError>(yt.publish(item(1, 0), {}, freshYoutubeSecrets(), {}, {}, {}));
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->retryable());
        EXPECT_EQ(e->after(), std::chrono::seconds(90));
    }
    google.openAnswer = FakeAnswer::of(404, "<!doctype html><html><body><p>Not " + QByteArray(3000, 'f') +
                                                "ound</p><script>var x = 1;</script></body></html>");
    {
        YoutubePublisher yt = google.publisher();
        const std::optional<PublishError> e =
            testing_support::errorOf<PublishError>(yt.publish(item(1, 0), {}, freshYoutubeSecrets(), {}, {}, {}));
        ASSERT_TRUE(e);
        const QString prefix = "The answer did not come from YouTube (";
        const QString suffix = ") — a proxy or a network sign-in page may stand in the way.";
        // The tags are gone and the text between them is left, so the message opens with the
        // page's own words.
        EXPECT_TRUE(e->message().startsWith(prefix + "HTTP 404: Not fff")) << e->message().toStdString();
        EXPECT_TRUE(e->message().endsWith(suffix)) << e->message().toStdString();
        // What remains after the fixed parts is the excerpt of the page: at most 200 characters of
        // more than 3000.
        EXPECT_LE(e->message().size() - prefix.size() - suffix.size() - QString("HTTP 404: ").size(), 200);
        EXPECT_TRUE(e->retryable());
    }

    // Quota at 23:30 Pacific (daylight time): retried 5 minutes after midnight there.
    google.openAnswer = FakeAnswer::of(403, quota);
    // 06:30Z is 23:30 of the day before at seven hours behind UTC. Midnight follows in 30 minutes,
    // and 5 more make the 2100 s expected below.
    const QDateTime lateEvening(QDate(2024, 6, 2), QTime(6, 30), Qt::UTC);
    YoutubePublisher yt = google.publisher(lateEvening);
    const std::optional<PublishError> e = testing_support::errorOf<PublishError>(
        yt.publish(item(1, 0), {}, freshYoutubeSecrets(), {}, {}, {}));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->retryable());
    EXPECT_EQ(e->after()->count(), 2100);
    // The message names midnight itself, 07:00Z, without the extra 5 minutes. It is turned into
    // local time here so that the test holds in whatever zone it runs.
    const QString hm = timeOfDayText(QDateTime(QDate(2024, 6, 2), QTime(7, 0), Qt::UTC).toLocalTime());
    EXPECT_EQ(e->message(), "The YouTube API quota of your Google Cloud project is used up for today — it resets at "
                            "midnight Pacific Time, " + hm + " your time.");
}

TEST(YoutubeQuota, OffsetFollowsUsDaylightTime)
{
    using youtube_detail::offsetHours;
    // Clocks change at 2:00 local time: in March that is 10:00Z, still counted at -8, and in
    // November 09:00Z, counted at -7. Each pair takes the minute before and the minute of the
    // change.
    EXPECT_EQ(offsetHours(QDateTime(QDate(2024, 3, 10), QTime(9, 59), Qt::UTC)), -8);
    EXPECT_EQ(offsetHours(QDateTime(QDate(2024, 3, 10), QTime(10, 0), Qt::UTC)), -7);
    EXPECT_EQ(offsetHours(QDateTime(QDate(2024, 11, 3), QTime(8, 59), Qt::UTC)), -7);
    EXPECT_EQ(offsetHours(QDateTime(QDate(2024, 11, 3), QTime(9, 0), Qt::UTC)), -8);
    // Instants on both sides of the change reach the same Pacific midnight.
    EXPECT_EQ(youtubeQuotaReset(QDateTime(QDate(2024, 3, 10), QTime(9, 59), Qt::UTC)).toUTC(),
              QDateTime(QDate(2024, 3, 11), QTime(7, 0), Qt::UTC));
    EXPECT_EQ(youtubeQuotaReset(QDateTime(QDate(2024, 3, 10), QTime(10, 0), Qt::UTC)).toUTC(),
              QDateTime(QDate(2024, 3, 11), QTime(7, 0), Qt::UTC));
}

// Run by ctest under TZ=America/Los_Angeles: the reset is the next local midnight.
TEST(YoutubeQuotaZone, LosAngelesResetIsTheNextLocalMidnight)
{
    if (qgetenv("TZ") != "America/Los_Angeles")
        GTEST_SKIP() << "needs TZ=America/Los_Angeles";
    const QTimeZone pacific("America/Los_Angeles");
    int wrong = 0;
    // Walks through every hour of 2024 and 2025, which takes in both clock changes of each year.
    for (QDateTime t(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC); t.date().year() < 2026; t = t.addSecs(3600)) {
        const QDateTime local = t.toTimeZone(pacific);
        // The expected midnight is built by Qt from the local date and the zone's rules,
        // independently of offsetHours. An instant that is midnight itself expects the next one.
        const QDateTime expected(local.date().addDays(1), QTime(0, 0), pacific);
        // The count rises on each mismatch, but only the first four are printed, so a general
        // fault does not flood the log.
        if (youtubeQuotaReset(t) != expected && ++wrong < 5) {
            ADD_FAILURE() << t.toString(Qt::ISODate).toStdString();
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(YoutubeApiError, AProxysPageIsWordedInShort)
{
    // The interface language is shared by the process, and the message is compared in English.
    l10n::setUiRu(false);
    const YoutubePublisher yt;
    // Status 200 does not make a page an answer: the text of its title and heading is put after
    // the status.
    EXPECT_EQ(yt.apiError(net::HttpReply{200, "<html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>", {}}).message(),
              "YouTube rejected the video: HTTP 200: 502 Bad Gateway");
}

// Run by ctest under TZ=Europe/Moscow: midnight Pacific in January is 11:00 there.
TEST(YoutubeQuotaZone, MoscowMessageNamesEleven)
{
    if (qgetenv("TZ") != "Europe/Moscow")
        GTEST_SKIP() << "needs TZ=Europe/Moscow";
    l10n::setUiRu(false);
    // The addresses stay empty because apiError() sends nothing; only the clock counts. 12:00Z is
    // 04:00 Pacific, the next midnight there is 08:00Z, and Moscow is three hours ahead: 11:00.
    YoutubePublisher yt(YoutubePublisher::Options{{}, {}, {}, {}, {}, {},
                                                  [] { return QDateTime(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC); }});
    net::HttpReply reply;
    reply.status = 403;
    reply.body = R"({"error":{"message":"q","errors":[{"reason":"quotaExceeded"}]}})";
    EXPECT_TRUE(yt.apiError(reply).message().contains(" 11:00 your time."));
}

TEST_F(YoutubeTest, VerifyWaitsForPublicOrTheGraceOfFifteenMinutes)
{
    struct Case {
        qint64 minutesSincePublish;
        QByteArray items;
        std::optional<PublishResult> result;
    };
    const QByteArray privateItem = R"({"items":[{"status":{"privacyStatus":"private"}}]})";
    // Without a result the video is to be looked at again. At 10 minutes a private video may still
    // turn public; at 16 the grace is over and it is accepted with a note. A public one is
    // accepted at once.
    const QList<Case> cases = {
        {10, privateItem, std::nullopt},
        {16, privateItem, PublishResult{"https://short.test/vid1", "vid1", false, YoutubePublisher::privateNote()}},
        {1, R"({"items":[{"status":{"privacyStatus":"public"}}]})",
         PublishResult{"https://short.test/vid1", "vid1", false, {}}},
    };
    for (const Case& c : cases) {
        google.lookUpAnswer = FakeAnswer::of(200, c.items);
        PublishItem it;
        it.publishAt = kNow.addSecs(-60 * c.minutesSincePublish);
        YoutubePublisher yt = google.publisher();
        EXPECT_EQ(await(yt.verify(it, freshYoutubeSecrets(), "vid1", {})), c.result) << c.minutesSincePublish;
    }
    YoutubePublisher yt = google.publisher();
    // Without a video id there is nothing to look up, and the result is empty, not an error.
    EXPECT_EQ(await(yt.verify({}, freshYoutubeSecrets(), "", {})), std::nullopt);
    // A stored id (a project's database) is one query value.
    google.lookUpAnswer.reset();
    // Unescaped, the "&" would begin a second parameter and the "#" would cut off the rest as a
    // fragment.
    await(yt.verify({}, freshYoutubeSecrets(), "v&part=snippet#x", {}));
    EXPECT_EQ(google.http.requests().last().target, "/youtube/v3/videos?part=status&id=v%26part%3Dsnippet%23x");
    // An empty list means the video is gone, which is an error; a private video is still in the
    // list.
    google.lookUpAnswer = FakeAnswer::of(200, R"({"items":[]})");
    const std::optional<PublishError> gone =
        testing_support::errorOf<PublishError>(yt.verify({}, freshYoutubeSecrets(), "vid1", {}));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->message(), "The video is no longer on YouTube — it was deleted in YouTube Studio.");
}

TEST_F(YoutubeTest, ExpiredTokenIsRenewedAndStoredBeforeTheFirstByte)
{
    // The expiry lies far in the past, so the token has to be renewed before the upload.
    TextMap secrets{{"client_id", "cid"}, {"refresh_token", "r1"}, {"access_token", "old"}, {"expires_at", "5"}};
    QList<TextMap> heard;
    int requestsWhenHeard = -1;
    YoutubePublisher yt = google.publisher();
    // Google sends a new refresh token along, and it has to replace r1 in what is reported for
    // storing.
    google.tokenAnswer = FakeAnswer::of(200, R"({"access_token":"fresh","expires_in":3600,"refresh_token":"r2"})");
    await(yt.publish(item(1 * MiB, 0), {}, secrets, {}, {}, [&](const TextMap& s) {
        heard << s;
        // One request at this point is the token request itself: the new secrets are handed over
        // before the upload session is opened.
        requestsWhenHeard = int(google.http.requests().size());
    }));
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(requestsWhenHeard, 1);
    EXPECT_EQ(heard[0].value("access_token"), "fresh");
    EXPECT_EQ(heard[0].value("refresh_token"), "r2");
    const QUrlQuery form = google.requestsTo("/token").value(0).form();
    EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
    EXPECT_EQ(form.queryItemValue("refresh_token"), "r1");
    EXPECT_FALSE(form.hasQueryItem("client_secret"));
    EXPECT_EQ(google.requestsTo("/session").value(0).header("authorization"), "Bearer fresh");

    // A throttled refresh is retried, and asks for no new connection.
    google.tokenAnswer = FakeAnswer::of(429, "", {{"Retry-After", "30"}});
    // The test's own map still holds the expired token, so each check() below tries a renewal and
    // meets the answer set just before it.
    const std::optional<PublishError> slow = testing_support::errorOf<PublishError>(yt.check({}, secrets, {}));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->message(), "Google asks to wait");
    EXPECT_TRUE(slow->retryable());
    EXPECT_EQ(slow->after(), std::chrono::seconds(30));

    // A refused refresh asks for a new connection; none at all says "not connected".
    google.tokenAnswer = FakeAnswer::of(400, R"({"error":"invalid_grant"})");
    const std::optional<PublishError> revoked =
        testing_support::errorOf<PublishError>(yt.check({}, secrets, {}));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->message(), "YouTube access was revoked or expired — connect the channel again.");
    // A blank refresh token counts as none, so the message differs from that of a refused one.
    secrets.set("refresh_token", " ");
    const std::optional<PublishError> none = testing_support::errorOf<PublishError>(yt.check({}, secrets, {}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->message(), "YouTube is not connected — press “Connect”.");
}

TEST_F(YoutubeTest, CheckNamesTheChannel)
{
    YoutubePublisher yt = google.publisher();
    EXPECT_TRUE(yt.hasSignIn());
    EXPECT_TRUE(yt.canVerify());
    // client_secret is not among them: a connection has to work without one.
    EXPECT_EQ(yt.secretKeys(), QStringList({"client_id", "refresh_token"}));
    const CheckResult result = await(yt.check({}, freshYoutubeSecrets(), {}));
    EXPECT_EQ(result.message,
              "Channel “Lab”. Until the Google Cloud project passes the YouTube audit, uploaded videos stay private.");
    EXPECT_EQ(result.fields, (TextMap{{"channel_id", "UC1"}, {"title", "Lab"}}));
}

TEST_F(YoutubeTest, SignInSendsThePkceChallengeAndNeedsARefreshToken)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    publish::BrowserStandIn browser(curl);
    // The fake's default answer has no refresh_token, which login() insists on.
    google.tokenAnswer = FakeAnswer::of(200, R"({"access_token":"a1","refresh_token":"r1","expires_in":3600})");
    YoutubePublisher yt = google.publisher();
    const TextMap secrets = await(yt.login({}, TextMap{{"client_id", " cid "}, {"client_secret", "sec"}}));
    EXPECT_EQ(secrets.value("access_token"), "a1");
    EXPECT_EQ(secrets.value("refresh_token"), "r1");
    EXPECT_FALSE(secrets.value("expires_at").isEmpty());

    const QUrlQuery page(QUrl(QString::fromUtf8(google.requestsTo("/o/oauth2/v2/auth").value(0).target)));
    const QUrlQuery form = google.requestsTo("/token").value(0).form();
    EXPECT_EQ(page.queryItemValue("client_id"), "cid");
    EXPECT_EQ(page.queryItemValue("scope", QUrl::FullyDecoded),
              "https://www.googleapis.com/auth/youtube.upload https://www.googleapis.com/auth/youtube");
    // Google issues a refresh token only for offline access.
    EXPECT_EQ(page.queryItemValue("access_type"), "offline");
    EXPECT_EQ(page.queryItemValue("code_challenge_method"), "S256");
    const QString verifier = form.queryItemValue("code_verifier");
    // The challenge is worked out here from the verifier, without the Pkce class, so a mistake in
    // that class would show. The 32 bytes of the digest make 43 characters in the URL alphabet
    // without padding.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(page.queryItemValue("code_challenge"), QString::fromLatin1(digest));
    EXPECT_EQ(form.queryItemValue("code"), "the-code");
    EXPECT_EQ(form.queryItemValue("client_secret"), "sec");
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    // OAuth requires the token request to repeat the redirect address of the authorize request, or
    // the code is refused.
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded),
              page.queryItemValue("redirect_uri", QUrl::FullyDecoded));

    // Without a refresh token the connection would end with the first access token, so login()
    // fails and tells the user how to get a new one.
    google.tokenAnswer = FakeAnswer::of(200, R"({"access_token":"a1","expires_in":3600})");
    const std::optional<PublishError> noRefresh =
        testing_support::errorOf<PublishError>(yt.login({}, TextMap{{"client_id", "cid"}}));
    ASSERT_TRUE(noRefresh);
    EXPECT_EQ(noRefresh->message(), "Google issued no refresh_token — revoke the app access in your Google account "
                                    "and connect again.");
    const std::optional<PublishError> noClient = testing_support::errorOf<PublishError>(yt.login({}, TextMap{}));
    ASSERT_TRUE(noClient);
    EXPECT_EQ(noClient->message(),
              "A Client ID of a “Desktop app” OAuth client from your Google Cloud project is needed.");
}
