// The HTTP upload transport against the scripted fake on 127.0.0.1.
#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"
#include "testing/publish/http_fake.h"
#include "testing/base/test_support.h"
#include "support/json.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace models;
using namespace net;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::MiB;
using publish_testing::HttpFake;
using testing_support::await;

namespace {

// A file of `size` bytes of a repeating pattern.
QString patternFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Adding i / 4093 shifts the 256-byte pattern by one every 4093 bytes, so a window taken 256
    // bytes off does not look the same. Byte 4093 is 236 where the multiplier alone gives 235.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xff);
    const QString path = dir.filePath(name);
    testing_support::writeFile(path, bytes);
    return path;
}

// Lowercase hex, to compare with the sha256 the fake records.
QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Whatever is not passed keeps FakeAnswer's defaults; answer(201) is a bare status with no body.
FakeAnswer answer(int status, QByteArray body = {}, publish_testing::HeaderList headers = {})
{
    FakeAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

// The platform's side of a resumable upload: acknowledges what arrived, and can drop
// chunk connections or answer otherwise by request number.
struct ResumableServer {
    // Has to stay the first member: the tests write ResumableServer{20 * MiB} to set it.
    qint64 total = 0;
    // Bytes held, without gaps from the start of the file, so this is also the offset of the next
    // byte wanted.
    qint64 have = 0;
    int drops = 0;             // chunk connections to drop, after 1000 bytes each
    bool omitRange = false;    // 308s without a Range header
    std::optional<qint64> ackLimit; // acknowledge at most this much per chunk
    // Asked before anything else for every request; an answer from it is final and leaves the
    // state alone, nullopt goes on to the usual handling.
    std::function<std::optional<FakeAnswer>(const FakeRequest&)> before;

    FakeAnswer operator()(const FakeRequest& head)
    {
        if (before)
            if (std::optional<FakeAnswer> a = before(head))
                return *a;
        const QByteArray range = head.header("content-range");
        if (range.startsWith("bytes */"))
            return have >= total ? answer(200, "{\"id\":\"v1\"}") : ack();
        // A dropped chunk adds nothing to `have`, so the next probe reports the same position as
        // before it.
        if (drops > 0) {
            --drops;
            FakeAnswer a;
            a.dropAfter = 1000;
            return a;
        }
        static const QRegularExpression chunk(QStringLiteral("bytes (\\d+)-(\\d+)/(\\d+)"));
        const QRegularExpressionMatch m = chunk.match(QString::fromLatin1(range));
        if (m.hasMatch()) {
            // The range's end is inclusive, hence last + 1. For "bytes 0-8388607/20971520" that
            // gives 8388608; with an ackLimit of 1000 it is the start plus 1000, so 1000.
            const qint64 last = m.captured(2).toLongLong();
            have = ackLimit ? qMin(last + 1, m.captured(1).toLongLong() + *ackLimit) : last + 1;
        }
        return have >= total ? answer(200, "{\"id\":\"v1\"}") : ack();
    }

    FakeAnswer ack() const
    {
        // An inclusive range cannot express zero bytes, so holding nothing is told by leaving the
        // header out.
        if (have == 0 || omitRange)
            return answer(308);
        // With 1000 bytes held this says "bytes=0-999".
        return answer(308, {}, {{"Range", "bytes=0-" + QByteArray::number(have - 1)}});
    }
};

// Takes the place of real waiting: each wait is noted in whole seconds and ends at once, so
// retries that would take 45 seconds run immediately. The function from delay() points back to
// this object, which has to outlive the upload.
struct RecordedDelays {
    QList<qint64> seconds;
    net::Delay delay()
    {
        return [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            seconds << wait.count() / 1000;
            co_return;
        };
    }
};

// One entry for each request in order of arrival; a request without the header gives an empty
// string, so the positions still match.
QStringList rangesOf(const HttpFake& fake)
{
    QStringList out;
    for (const FakeRequest& r : fake.requests())
        out << QString::fromLatin1(r.header("content-range"));
    return out;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running without a directory or a
        // server.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(fake.listen());
    }
    QTemporaryDir dir;
    HttpFake fake;
};

} // namespace

TEST_F(TransportTest, MultipartBodyIsExactAndNamesAreCleaned)
{
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    testing_support::writeFile(clip, "abc");
    fake.setHandler([](const FakeRequest&) { return answer(200, "{\"ok\":true}"); });
    QList<std::pair<qint64, qint64>> reports;
    const net::HttpReply reply = await(net::postMultipart(fake.url(QStringLiteral("/up")), {net::uploadFileOf(QStringLiteral("f"), clip)},
                                                [&](qint64 sent, qint64 total) { reports.append({sent, total}); }));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.map().value("ok", false), true);
    ASSERT_EQ(fake.requests().size(), 1);
    const FakeRequest& request = fake.requests().first();
    const QByteArray type = request.header("content-type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=cf-")) << type.toStdString();
    // The boundary differs between requests, so it is read from the header and the expected body
    // is built around it.
    const QByteArray mark = type.mid(type.indexOf('=') + 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^cf-[0-9a-z]{24}$")).match(QString::fromLatin1(mark)).hasMatch());
    // Compared byte for byte: a missing line ending or a changed header order would show here.
    const QByteArray expected = "--" + mark +
                                "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"clip.mp4\"\r\n"
                                "Content-Type: video/mp4\r\n\r\nabc\r\n--" + mark + "--\r\n";
    EXPECT_EQ(request.body, expected);
    // The declared length covers the boundaries and part headers, not just the 3 bytes of the
    // file.
    EXPECT_EQ(request.header("content-length").toLongLong(), expected.size());
    ASSERT_FALSE(reports.isEmpty());
    // Progress counts the same whole body, so sent and total meet at its full size.
    EXPECT_EQ(reports.last(), std::make_pair(qint64(expected.size()), qint64(expected.size())));

    // Quotes, CR and LF leave the name; both separators cut the path.
    net::UploadFile odd = net::uploadFileOf(QStringLiteral("f"), clip);
    // Set directly, past uploadFileOf, to show that the cleaning happens in sentName().
    odd.fileName = QStringLiteral("a\"b\r\n.mp4");
    EXPECT_EQ(odd.sentName(), QStringLiteral("ab.mp4"));
    EXPECT_EQ(net::uploadFileOf(QStringLiteral("f"), QStringLiteral("/home/u/clip.mp4")).sentName(), QStringLiteral("clip.mp4"));
    EXPECT_EQ(net::uploadFileOf(QStringLiteral("f"), QStringLiteral("C:\\v\\clip.mp4")).sentName(), QStringLiteral("clip.mp4"));
    // With no name given, the last part of the file's path is used.
    net::UploadFile unnamed;
    unnamed.file = QStringLiteral("/tmp/x/y.mov");
    EXPECT_EQ(unnamed.sentName(), QStringLiteral("y.mov"));
}

TEST_F(TransportTest, MultipartWindowAndFieldsSendExactlyTheirBytes)
{
    const QString path = patternFile(dir, QStringLiteral("big.bin"), 12 * MiB);
    const QByteArray whole = testing_support::readFile(path);
    fake.setHandler([](const FakeRequest&) { return answer(201); });
    // The body is over 4 MiB, so it is compared by length and hash only.
    fake.keepBody = 0;
    net::UploadFile part = net::uploadFileOf(QStringLiteral("video"), path);
    // The middle third of the file: a sender that ignored either the offset or the size would give
    // another hash.
    part.offset = 4 * MiB;
    part.size = 4 * MiB;
    net::MultipartOptions options;
    options.fields = TextMap{{QStringLiteral("title"), QStringLiteral("Привет")}};
    const net::HttpReply reply = await(net::postMultipart(fake.url(), {part}, {}, options));
    EXPECT_EQ(reply.status, 201);
    ASSERT_EQ(fake.requests().size(), 1);
    const FakeRequest& request = fake.requests().first();
    const QByteArray type = request.header("content-type");
    const QByteArray mark = type.mid(type.indexOf('=') + 1);
    // Fields come before files and carry no Content-Type; the title goes out as plain UTF-8, 12
    // bytes for its six letters. The name big.bin has no known type and falls back to
    // application/octet-stream.
    const QByteArray expected = "--" + mark + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" +
                                QStringLiteral("Привет").toUtf8() + "\r\n--" + mark +
                                "\r\nContent-Disposition: form-data; name=\"video\"; filename=\"big.bin\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n" +
                                whole.mid(4 * MiB, 4 * MiB) + "\r\n--" + mark + "--\r\n";
    EXPECT_EQ(request.bodyLength, expected.size());
    EXPECT_EQ(request.sha256, sha(expected));
}

TEST_F(TransportTest, ResumableSendsChunksAndFollowsAcknowledgements)
{
    const QString path = patternFile(dir, QStringLiteral("v.mp4"), 20 * MiB);
    ResumableServer server{20 * MiB};
    // std::ref keeps the handler working on this very object; a copy would leave later changes to
    // it without effect.
    fake.setHandler(std::ref(server));
    fake.keepBody = 0;
    qint64 lastSent = 0;
    bool monotonic = true;
    const net::HttpReply reply = await(net::putResumable(fake.url(QStringLiteral("/session")), path,
                                               TextMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}},
                                               [&](qint64 sent, qint64) {
                                                   // Collected over all chunks, so a report that
                                                   // started again from zero at a chunk's beginning
                                                   // would be caught.
                                                   monotonic = monotonic && sent >= lastSent;
                                                   lastSent = sent;
                                               }));
    EXPECT_EQ(reply.status, 200);
    // Chunks are 8 MiB, or 8388608 bytes, with inclusive ends. The 20 MiB file makes two full ones
    // and a last one of 4 MiB, whose Content-Length is checked below.
    EXPECT_EQ(rangesOf(fake), QStringList({"bytes 0-8388607/20971520", "bytes 8388608-16777215/20971520",
                                           "bytes 16777216-20971519/20971520"}));
    // The caller's headers go with later chunks too, not only with the first.
    EXPECT_EQ(fake.requests()[1].header("authorization"), "Bearer t");
    EXPECT_EQ(fake.requests()[2].header("content-length"), QByteArray::number(4 * MiB));
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(lastSent, 20 * MiB);

    // Less acknowledged than sent: the next chunk starts after the acknowledged byte.
    fake.clear();
    ResumableServer partial{20 * MiB};
    // Each chunk of 8 MiB moves the upload on by just 1000 bytes.
    partial.ackLimit = 1000;
    int answered = 0;
    partial.before = [&](const FakeRequest&) -> std::optional<FakeAnswer> {
        // The third request gets a 200 out of turn to end the upload; at 1000 bytes a chunk it
        // would take about 21000 requests.
        return ++answered > 2 ? std::optional<FakeAnswer>(answer(200)) : std::nullopt;
    };
    fake.setHandler(std::ref(partial));
    await(net::putResumable(fake.url(), path, {}, {}));
    // The second chunk begins at byte 1000 and is again a full 8388608 bytes, so it ends at
    // 8389607. The third request only ended the run and is left out.
    EXPECT_EQ(rangesOf(fake).mid(0, 2), QStringList({"bytes 0-8388607/20971520", "bytes 1000-8389607/20971520"}));
}

TEST_F(TransportTest, ResumableWithoutRangeStartsOverAndEmptyFileSendsOnePut)
{
    const QString path = patternFile(dir, QStringLiteral("v.mp4"), 10 * MiB);
    ResumableServer server{10 * MiB};
    server.omitRange = true;
    int chunks = 0;
    server.before = [&](const FakeRequest&) -> std::optional<FakeAnswer> {
        // The second request ends the upload, since a server that never tells its position would
        // never let it finish.
        return ++chunks == 2 ? std::optional<FakeAnswer>(answer(200)) : std::nullopt;
    };
    fake.setHandler(std::ref(server));
    fake.keepBody = 0;
    RecordedDelays delays;
    net::ResumableOptions options;
    options.delay = delays.delay();
    await(net::putResumable(fake.url(), path, {}, {}, options));
    // The server said 308 without a range: it holds nothing, so the upload starts over
    // after a wait (a chunk that took nothing counts as a failure).
    EXPECT_EQ(delays.seconds, QList<qint64>({3}));
    // The same first chunk twice, with no probe between them: the 308 already told the position.
    EXPECT_EQ(rangesOf(fake), QStringList({"bytes 0-8388607/10485760", "bytes 0-8388607/10485760"}));

    fake.clear();
    const QString empty = dir.filePath(QStringLiteral("empty.mp4"));
    // Zero bytes have no first and last position to put into a Content-Range, so an empty file
    // goes as a single plain PUT with a length of 0.
    testing_support::writeFile(empty, {});
    fake.setHandler([](const FakeRequest&) { return answer(201); });
    EXPECT_EQ(await(net::putResumable(fake.url(), empty, {}, {})).status, 201);
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(fake.requests()[0].method, "PUT");
    EXPECT_TRUE(fake.requests()[0].header("content-range").isEmpty());
    EXPECT_EQ(fake.requests()[0].header("content-length"), "0");
}

TEST_F(TransportTest, ResumableSurvivesFiveDropsAndGivesUpOnTheSixth)
{
    const QString path = patternFile(dir, QStringLiteral("v.mp4"), 20 * MiB);
    fake.keepBody = 0;
    {
        ResumableServer server{20 * MiB};
        server.have = 0;
        // Only the first chunk is dropped. The probe after it finds `have` still at 0 and gets a
        // 308 without a range, so the upload begins again at byte 0.
        server.drops = 1;
        fake.setHandler(std::ref(server));
        RecordedDelays delays;
        net::ResumableOptions options;
        options.delay = delays.delay();
        EXPECT_EQ(await(net::putResumable(fake.url(), path, {}, {}, options)).status, 200);
        // A single wait: the probe's bare 308 is not counted as a second failure.
        EXPECT_EQ(delays.seconds, QList<qint64>({3}));
        // The probe follows the drop, and the upload goes on from what it acknowledged.
        const QStringList ranges = rangesOf(fake);
        EXPECT_TRUE(ranges.contains(QStringLiteral("bytes */20971520")));
        EXPECT_EQ(ranges.last(), QStringLiteral("bytes 16777216-20971519/20971520"));
    }
    {
        fake.clear();
        ResumableServer server{20 * MiB};
        // Far more than the client will try, so it is the client that ends this.
        server.drops = 1000; // every chunk connection drops
        fake.setHandler(std::ref(server));
        RecordedDelays delays;
        net::ResumableOptions options;
        options.delay = delays.delay();
        EXPECT_TRUE(testing_support::errorOf<net::TransportError>(net::putResumable(fake.url(), path, {}, {}, options)));
        // Each failure in a row waits 3 seconds longer than the one before. The sixth is not
        // followed by a wait but ends the upload with the error.
        EXPECT_EQ(delays.seconds, QList<qint64>({3, 6, 9, 12, 15}));
    }
    {
        // A probe that finds the session gone, also in the middle of failure handling.
        fake.clear();
        ResumableServer server{20 * MiB};
        server.drops = 1;
        server.before = [](const FakeRequest& head) -> std::optional<FakeAnswer> {
            // Only the probe gets the 404; the chunk passes on to the usual handling and is
            // dropped first.
            if (head.header("content-range").startsWith("bytes */"))
                return answer(404);
            return std::nullopt;
        };
        fake.setHandler(std::ref(server));
        RecordedDelays delays;
        net::ResumableOptions options;
        options.delay = delays.delay();
        {
            // A lost session has its own error type that carries the status, so a caller can tell
            // it from a connection failure and start a new session.
            const std::optional<net::UploadGone> gone = testing_support::errorOf<net::UploadGone>(net::putResumable(fake.url(), path, {}, {}, options));
            ASSERT_TRUE(gone);
            EXPECT_EQ(gone->status(), 404);
            EXPECT_STREQ(gone->what(), "upload session gone (HTTP 404)");
        }
    }
}

TEST_F(TransportTest, ResumeAsksFirstAndServerErrorsCountAsFailures)
{
    const QString path = patternFile(dir, QStringLiteral("v.mp4"), 10 * MiB);
    fake.keepBody = 0;
    ResumableServer done{10 * MiB};
    // The server already holds everything, so the 200 to the first question is the result and no
    // file byte is sent.
    done.have = 10 * MiB;
    fake.setHandler(std::ref(done));
    net::ResumableOptions resume;
    resume.resume = true;
    EXPECT_EQ(await(net::putResumable(fake.url(), path, {}, {}, resume)).status, 200);
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(fake.requests()[0].bodyLength, 0);

    fake.clear();
    ResumableServer half{10 * MiB};
    half.have = 5 * MiB;
    fake.setHandler(std::ref(half));
    QList<qint64> reports;
    await(net::putResumable(fake.url(), path, {}, [&](qint64 sent, qint64) { reports << sent; }, resume));
    // The probe comes first, then the remaining 5 MiB in one chunk, as that is less than the chunk
    // size.
    EXPECT_EQ(rangesOf(fake), QStringList({"bytes */10485760", "bytes 5242880-10485759/10485760"}));
    ASSERT_FALSE(reports.isEmpty());
    // Progress begins at what the server already held, not at zero.
    EXPECT_EQ(reports.first(), 5 * MiB);

    // 503 on every chunk: five waits, then "HTTP 503" as a protocol failure.
    fake.clear();
    ResumableServer busy{10 * MiB};
    busy.before = [](const FakeRequest& head) -> std::optional<FakeAnswer> {
        // Probes pass on to the usual handling and hear that nothing is held; only the chunks get
        // the 503.
        return head.header("content-range").startsWith("bytes */") ? std::nullopt
                                                                   : std::optional<FakeAnswer>(answer(503));
    };
    fake.setHandler(std::ref(busy));
    RecordedDelays delays;
    net::ResumableOptions options;
    options.delay = delays.delay();
    {
        const std::optional<net::TransportError> e = testing_support::errorOf<net::TransportError>(net::putResumable(fake.url(), path, {}, {}, options));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), net::TransportError::Kind::protocol);
        // After the last try the status shows up in the error's message; a 503 is not handed back
        // as a reply here, as httpCall would do.
        EXPECT_EQ(e->message(), QStringLiteral("HTTP 503"));
    }
    EXPECT_EQ(delays.seconds.size(), 5);
}

TEST_F(TransportTest, CallsEncodeBodiesAndGiveEveryStatusBack)
{
    fake.setHandler([](const FakeRequest& head) {
        if (head.path() == "/list")
            return answer(404, "[1,2]");
        // These two bytes are not valid UTF-8; the length is given explicitly.
        if (head.path() == "/bad")
            return answer(200, QByteArray("\xff\xfe", 2), {{"Content-Type", "text/plain"}});
        return answer(200, "not json", {{"X-Thing", "yes"}});
    });
    net::HttpCallOptions form;
    form.form = TextMap{{QStringLiteral("a b"), QStringLiteral("é&")}};
    form.headers = TextMap{{QStringLiteral("X-Key"), QStringLiteral("v")}};
    // The method is given in lower case and must arrive as POST.
    const net::HttpReply reply = await(net::httpCall(QStringLiteral("post"), fake.url(QStringLiteral("/form")), form));
    EXPECT_EQ(fake.requests().last().method, "POST");
    // Form encoding turns the space into a plus sign, the é into its two UTF-8 bytes and the
    // ampersand into %26, so it cannot be read as a separator.
    EXPECT_EQ(fake.requests().last().body, "a+b=%C3%A9%26");
    EXPECT_EQ(fake.requests().last().header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(fake.requests().last().header("x-key"), "v");
    // Header names are looked up without regard to case.
    EXPECT_EQ(reply.header(QStringLiteral("x-THING")), QStringLiteral("yes"));
    // A body that is not JSON is no error: json() is empty, and so is map().
    EXPECT_EQ(reply.json(), std::nullopt);
    EXPECT_TRUE(reply.map().empty());

    net::HttpCallOptions both = form;
    // With both set, the JSON is what goes out, byte for byte, with its own content type, while
    // the form is left out.
    both.json = QByteArray(R"({"k":[1,"é"]})");
    await(net::httpCall(QStringLiteral("POST"), fake.url(QStringLiteral("/json")), both));
    EXPECT_EQ(fake.requests().last().body, QStringLiteral(R"({"k":[1,"é"]})").toUtf8());
    EXPECT_EQ(fake.requests().last().header("content-type"), "application/json");

    const net::HttpReply list = await(net::httpCall(QStringLiteral("GET"), fake.url(QStringLiteral("/list"))));
    EXPECT_EQ(list.status, 404);
    // An array is valid JSON but no object, so json() has it while map() stays empty. The 404
    // comes back as an ordinary reply.
    EXPECT_TRUE(list.json()->is_array());
    EXPECT_TRUE(list.map().empty());
    // A GET without a body does not announce a length.
    EXPECT_TRUE(fake.requests().last().header("content-length").isEmpty());

    // Text that cannot be decoded raises an error instead of coming back with damaged characters.
    EXPECT_TRUE(testing_support::errorOf<std::runtime_error>(net::httpCall(QStringLiteral("GET"), fake.url(QStringLiteral("/bad")))));
}

TEST_F(TransportTest, FailuresHaveTheirKinds)
{
    fake.setHandler([](const FakeRequest&) {
        FakeAnswer a;
        a.silent = true;
        return a;
    });
    net::HttpCallOptions quick;
    // Short, because the fake stays silent and the test has to sit out the whole limit.
    quick.timeout = std::chrono::milliseconds(1000);
    {
        const std::optional<net::TransportError> e = testing_support::errorOf<net::TransportError>(net::httpCall(QStringLiteral("GET"), fake.url(), quick));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), net::TransportError::Kind::timeout);
    }

    // Nobody listens on a port that was just freed.
    quint16 freed = 0;
    {
        HttpFake gone;
        ASSERT_TRUE(gone.listen());
        // Read before the fake goes out of scope, which closes the port.
        freed = gone.port();
    }
    {
        const std::optional<net::TransportError> e = testing_support::errorOf<net::TransportError>(net::httpCall(QStringLiteral("GET"), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(freed))));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), net::TransportError::Kind::socket);
    }

    // A missing file fails before anything is sent.
    fake.clear();
    EXPECT_TRUE(testing_support::errorOf<net::TransportError>(net::sendFile(fake.url(), dir.filePath(QStringLiteral("missing.mp4")), {})));
    EXPECT_TRUE(testing_support::errorOf<net::TransportError>(net::postMultipart(fake.url(), {net::uploadFileOf(QStringLiteral("f"), dir.filePath(QStringLiteral("no.mp4")))}, {})));
    // The requests were cleared just above, so an empty list shows that neither call got as far as
    // sending one.
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(TransportTest, SendFilePostsTheWholeFile)
{
    // The extra 17 bytes make the size uneven, so a tail lost after the last full block would
    // change the hash.
    const QString path = patternFile(dir, QStringLiteral("v.webm"), 3 * MiB + 17);
    fake.setHandler([](const FakeRequest&) { return answer(200, "{\"id\":1}"); });
    fake.keepBody = 0;
    const net::HttpReply reply = await(net::sendFile(fake.url(QStringLiteral("/raw")), path,
                                           TextMap{{QStringLiteral("Content-Type"), QStringLiteral("video/webm")}}));
    EXPECT_EQ(reply.map().value("id", 0), 1);
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(fake.requests()[0].method, "POST");
    // The type comes from the caller's headers.
    EXPECT_EQ(fake.requests()[0].header("content-type"), "video/webm");
    EXPECT_EQ(fake.requests()[0].sha256, sha(testing_support::readFile(path)));
}

TEST(TransportTls, ExtraRootsComeOnlyFromTheContext)
{
    QTemporaryDir dir;
    const publish_testing::TestCa ca = publish_testing::makeTestCa(dir.filePath(QStringLiteral("ca")));
    // The certificates are made with the openssl tool; without it there is nothing to test
    // against.
    if (!ca.isValid())
        GTEST_SKIP() << "openssl missing";
    HttpFake fake([](const FakeRequest&) { return answer(200, "{}"); });
    fake.useTls(ca.server, ca.serverKey);
    ASSERT_TRUE(fake.listen());
    net::HttpCallOptions plain;
    plain.timeout = std::chrono::milliseconds(5000);
    // Without the extra root the fake's certificate is not accepted.
    EXPECT_TRUE(testing_support::errorOf<net::TransportError>(net::httpCall(QStringLiteral("GET"), fake.url(), plain)));
    // A copy that differs only in its context, so the success below can come from nothing else.
    net::HttpCallOptions trusted = plain;
    trusted.context = {ca.ca};
    EXPECT_EQ(await(net::httpCall(QStringLiteral("GET"), fake.url(), trusted)).status, 200);
}

TEST(TransportMime, ByExtensionAnyCase)
{
    // Only the last extension counts, in any case: "a.mp4.part" is no video, and a name without an
    // extension gets the general type.
    const QList<std::pair<const char*, const char*>> cases = {
        {"a.mp4", "video/mp4"},   {"a.M4V", "video/mp4"},     {"a.MOV", "video/quicktime"},
        {"a.webm", "video/webm"}, {"a.JPeG", "image/jpeg"},   {"a.png", "image/png"},
        {"a.mp4.part", "application/octet-stream"},           {"noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(net::mimeOf(QString::fromLatin1(path)), QString::fromLatin1(type)) << path;
    // The result is a count, one more than the inclusive end: 0-999 is 1000 bytes. A range that
    // does not start at 0 leaves a gap at the front and is not taken as a position.
    EXPECT_EQ(net::http_detail::acknowledged(QStringLiteral("bytes=0-999")), 1000);
    EXPECT_EQ(net::http_detail::acknowledged(QStringLiteral("bytes=5-9")), std::nullopt);
}

TEST_F(TransportTest, ResumableEndsWhatever308sSay)
{
    const qint64 total = 10 * MiB;
    const QString path = patternFile(dir, QStringLiteral("v.mp4"), total);
    fake.keepBody = 0;
    // Only headers and the number of requests matter here, so hashing is left out.
    fake.hashBodies = false;
    struct Case {
        const char* name;
        std::optional<qint64> held; // what every 308 acknowledges; none: no Range header
    };
    // Every answer is a 308, so the server never says it is finished. In turn there is always one
    // byte left, nothing left, more acknowledged than the file has, and nothing acknowledged at
    // all.
    const Case cases[] = {
        {"total - 1", total - 1},
        {"total", total},
        {"total + 100", total + 100},
        {"none", std::nullopt},
    };
    for (const Case& c : cases) {
        fake.clear();
        // Holds the loop's case by reference, which is fine because the handler is replaced at the
        // start of each pass and no request follows the loop.
        fake.setHandler([&c](const FakeRequest&) {
            if (!c.held)
                return answer(308);
            // The end is inclusive, as in ack(): for total - 1, which is 10485759 bytes, the
            // header says "bytes=0-10485758".
            return answer(308, {}, {{"Range", "bytes=0-" + QByteArray::number(*c.held - 1)}});
        });
        RecordedDelays delays;
        net::ResumableOptions options;
        options.delay = delays.delay();
        const std::optional<net::TransportError> e =
            testing_support::errorOf<net::TransportError>(net::putResumable(fake.url(), path, {}, {}, options));
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->kind(), net::TransportError::Kind::protocol) << c.name;
        // Five waits allow six attempts, and twelve leaves room for a probe with each. The bound
        // is what shows that the upload does not go on forever.
        EXPECT_LE(fake.requests().size(), 12) << c.name;
        for (const FakeRequest& r : fake.requests()) {
            const QByteArray range = r.header("content-range");
            // A chunk must carry at least one byte, even when everything is already acknowledged;
            // a probe may have a length of 0. A missing header reads as 0 and so fails for a
            // chunk.
            EXPECT_GT(r.header("content-length").toLongLong(), range.startsWith("bytes */") ? -1 : 0)
                << c.name << " " << range.toStdString();
        }
    }
}
