/*
 * Drives the control server of a render queue over real loopback connections and compares its
 * answers with the queue's own state. Ordinary requests run curl as a child process and come back
 * as an Answer; malformed, unfinished or hand-made ones are written as raw bytes by exchange. The
 * fixture starts the server by asking its queue for the address, and later URLs build on that
 * base, which carries port and token. Jobs run one at a time, so several tests put a sleeping job
 * first to keep the next ones queued. The machine needs curl, node and ffmpeg.
 */
#include "app/core/child_process.h"
#include "app/services/promo/render/render_control_api.h"
#include "app/services/promo/render/render_queue.h"
#include "support/json.h"
#include "testing/base/hostile_json.h"
#include "testing/base/source_paths.h"
#include "testing/connection_crowd.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

using namespace core;
using namespace promo;

using support::Json;
using testing_support::await;
using testing_support::spinUntil;

namespace {

// A body that isn't JSON reads as a null value instead of throwing, so a test can look at error()
// whatever came back.
struct Answer {
    int status = 0;
    QString type;
    QByteArray body;
    Json json() const { return support::parseJson(body).value_or(Json()); }
    QString error() const { return support::jsonString(json(), "error"); }
};

// The arguments are taken by value because the coroutine is suspended while curl runs, and
// references could outlive what they point to. After the body curl prints a line break, the status
// and the content type, which are split off again below.
QCoro::Task<Answer> curlTask(QString method, QString url, QByteArray body)
{
    QStringList args{"-s", "-S", "-X", method, "-o", "-", "-w", "\n%{http_code} %{content_type}"};
    QTemporaryFile file;
    // A null body sends none, while an empty one that isn't null still posts zero bytes, which the
    // case of an empty submission relies on. Going through a file keeps bodies over the size limit
    // off the command line, and the flush makes the bytes visible to curl.
    if (!body.isNull()) {
        file.open();
        file.write(body);
        file.flush();
        args << "-H" << "content-type: application/json" << "--data-binary" << "@" + file.fileName();
    }
    args << url;
    ChildSpec spec{"curl", args};
    const ChildResult r = co_await ChildProcess::run(std::move(spec), 30000);
    Answer a;
    const qsizetype cut = r.out.lastIndexOf('\n');
    a.body = r.out.left(cut);
    const QList<QByteArray> tail = r.out.mid(cut + 1).split(' ');
    // When there was no answer the code is 000 or missing, and both read as 0.
    a.status = tail.value(0).toInt();
    a.type = QString::fromUtf8(tail.value(1));
    co_return a;
}

Answer curl(const QString& method, const QString& url, const QByteArray& body = {})
{
    return await(curlTask(method, url, body));
}

QByteArray bodyOf(const Json& j) { return support::dumpJson(j); }

// The folder is declared before the queue and so outlives it: jobs still active when the queue is
// destroyed keep their working folder until then.
class RenderApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first call starts the server. A failed start gives an empty address, and the fatal
        // check then keeps the test body from running.
        base = await(queue.address());
        ASSERT_TRUE(base.startsWith("http://127.0.0.1:"));
    }
    QString url(const QString& path) const { return base + "/" + path; }
    Answer post(const Json& j) { return curl("POST", url("jobs"), bodyOf(j)); }

    QTemporaryDir dir;
    RenderQueue queue;
    QString base;
};

} // namespace

TEST(RenderApiToken, TwentyFourUrlSafeCharactersComparedWhole)
{
    const QString token = RenderControlApi::newToken();
    EXPECT_EQ(token.size(), 24);
    // These characters need no escaping in a URL path, where the token is placed.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{24}$").match(token).hasMatch());
    EXPECT_NE(token, RenderControlApi::newToken());
    EXPECT_TRUE(RenderControlApi::sameToken("abc", "abc"));
    EXPECT_FALSE(RenderControlApi::sameToken("abc", "abd"));
    // A token that is merely the beginning of the other must not pass, nor may an empty one.
    EXPECT_FALSE(RenderControlApi::sameToken("abc", "abcd"));
    EXPECT_FALSE(RenderControlApi::sameToken("", "a"));
}

TEST_F(RenderApi, AddressIsStableAndTokenGuardsEveryPath)
{
    // Asking again gives the same port and token, so addresses handed out earlier stay valid.
    EXPECT_EQ(await(queue.address()), base);
    const QUrl u(base);
    const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(u.port());
    // No token, an empty path, a wrong token of the right length (24) and the right token with one
    // character too many: all get the same answer, which doesn't tell which part was wrong.
    for (const QString& path : {root + "health", root, root + "wrongtokenwrongtokenwron/health",
                                base + "x/health"}) {
        const Answer a = curl("GET", path);
        EXPECT_EQ(a.status, 404) << path.toStdString();
        EXPECT_EQ(a.error(), "not found");
    }
    const Answer h = curl("GET", url("health"));
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.type, "application/json");
    // Compared as parsed values, so spacing doesn't matter. The path expects ffmpeg to be
    // installed in /usr/bin.
    EXPECT_EQ(h.json(), Json::parse(R"({"ok":true,"queued":0,"running":[],"ffmpeg":"/usr/bin/ffmpeg"})"));

    // With the right token an unknown path is also a 404, but its text differs from that of a bad
    // token.
    const Answer other = curl("GET", url("nothing"));
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.error(), "no such action");
}

TEST_F(RenderApi, LavfiJobReachesDoneAndIsListedUnderItsTag)
{
    // The lavfi source makes the picture itself, so no input file is needed. The output is given
    // as a relative name and comes back resolved against the working folder.
    const Answer created = post({{"args", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                           "-pix_fmt", "yuv420p", "out.mp4"}},
                                 {"workdir", support::toStd(dir.path())},
                                 {"tag", "p::s1"},
                                 {"name", "test clip"}});
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const Json job = created.json();
    const QString id = support::jsonString(job, "id");
    EXPECT_EQ(support::jsonString(job, "output"), QDir(dir.path()).filePath("out.mp4"));
    EXPECT_EQ(support::jsonString(job, "tag"), "p::s1");

    // With wait the answer is held back until the job ends, so a single request sees the final
    // state without polling.
    const Answer waited = curl("GET", url("jobs/" + id + "?wait=60"));
    ASSERT_EQ(waited.status, 200);
    const Json done = waited.json();
    EXPECT_EQ(done["status"], "done");
    EXPECT_EQ(done["exit_code"], 0);
    EXPECT_EQ(done["output_size"].get<qint64>(), QFileInfo(dir.filePath("out.mp4")).size());
    // A job that succeeded carries neither progress nor log lines; the canceled one further down
    // does carry its log.
    EXPECT_FALSE(done.contains("progress"));
    EXPECT_FALSE(done.contains("log_tail"));
    EXPECT_TRUE(QString::fromStdString(done["created_at"]).endsWith("Z"));

    // The sleeping job occupies the queue, so the two behind it stay queued while the lists are
    // read.
    post({{"command", "sleep 30"}, {"workdir", support::toStd(dir.path())}, {"tag", "p::s1"}});
    post({{"command", "true"}, {"workdir", support::toStd(dir.path())}, {"tag", "p::s1"}});
    post({{"command", "true"}, {"workdir", support::toStd(dir.path())}, {"tag", "p::s2"}});

    // Both filters apply together: the finished clip falls out by its status and the last job by
    // its tag, which leaves the sleeper and the one behind it.
    const Json unfinished = curl("GET", url("jobs?status=queued,running&tag=p::s1")).json();
    ASSERT_EQ(unfinished["jobs"].size(), 2u);
    EXPECT_EQ(unfinished["jobs"][0]["status"], "running");
    EXPECT_EQ(unfinished["jobs"][0]["progress"], Json::parse(R"({"time":"","speed":""})"));
    // Positions count from 1 among the waiting jobs; the running one isn't counted.
    EXPECT_EQ(unfinished["jobs"][1]["position"], 1);
    // An empty status means no filter by status, so the finished clip is back: three jobs under
    // this tag, and four with the other tag's job.
    EXPECT_EQ(curl("GET", url("jobs?status=&tag=p::s1")).json()["jobs"].size(), 3u);
    EXPECT_EQ(curl("GET", url("jobs")).json()["jobs"].size(), 4u);

    const QString sleeping = QString::fromStdString(unfinished["jobs"][0]["id"]);
    // Not a wait: answered while the job still runs.
    EXPECT_EQ(curl("GET", url("jobs/" + sleeping + "?wait=abc")).json()["status"], "running");
    const Answer canceled = curl("POST", url("jobs/" + sleeping + "/cancel"));
    EXPECT_EQ(canceled.status, 200);
    EXPECT_FALSE(canceled.json().contains("position"));
    // Waits until the cancel has taken effect. The error holds the reason given for the cancel,
    // which here is the plain default word.
    const Json ended = curl("GET", url("jobs/" + sleeping + "?wait=30")).json();
    EXPECT_EQ(ended["status"], "canceled");
    EXPECT_EQ(ended["error"], "canceled");
    EXPECT_TRUE(ended["log_tail"].is_array());
}

// Query values read as HTML forms send them: "+" and "%20" are spaces, "%2B" is a plus.
TEST_F(RenderApi, TagInTheQueryReadsPlusAndPercentTwentyAsSpaces)
{
    // Spaces, backslashes, quotes and Cyrillic letters all have to survive the way through the
    // query.
    const QString tag = QString::fromUtf8("p::C:\\Users\\First Last\\«Проект» \"1\"/s 1");
    const QString plusTag = QStringLiteral("p::a+b");
    // In the JSON body a tag stands as it is; only the query string is subject to the decoding
    // tested here.
    for (const QString& t : {tag, plusTag})
        ASSERT_EQ(post({{"command", "true"}, {"workdir", support::toStd(dir.path())}, {"tag", support::toStd(t)}}).status,
                  201);
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(tag));
    // Only spaces are changed by this: a plus sign in the text would already have been encoded as
    // %2B.
    QString plus = percent;
    plus.replace(QStringLiteral("%20"), QStringLiteral("+"));
    const struct {
        QString query;
        QString tag;
    } rows[] = {{percent, tag}, {plus, tag}, {QStringLiteral("p::a%2Bb"), plusTag}};
    for (const auto& row : rows) {
        const Json listed = curl("GET", url("jobs?status=&tag=" + row.query)).json();
        // Exactly one match also shows that the two tags aren't mixed up.
        ASSERT_EQ(listed["jobs"].size(), 1u) << row.query.toStdString();
        EXPECT_EQ(support::jsonString(listed["jobs"][0], "tag"), row.tag) << row.query.toStdString();
    }
    EXPECT_EQ(curl("GET", url("jobs?status=&tag=p::a+b")).json()["jobs"].size(), 0u); // "p::a b"
}

// cq list finds the jobs of a tag holding spaces, quotes and Cyrillic.
TEST_F(RenderApi, CqListsTheJobsOfATagWithSpaces)
{
    const QString tag = QString::fromUtf8("p::/home/First Last/«Проект» \"x\"::s1");
    // Sleeps so that the job is still unfinished when the tool asks; the job of the other tag
    // waits behind it.
    ASSERT_EQ(post({{"command", "sleep 30"}, {"workdir", support::toStd(dir.path())}, {"tag", support::toStd(tag)}}).status,
              201);
    ASSERT_EQ(post({{"command", "true"}, {"workdir", support::toStd(dir.path())}, {"tag", "p::other"}}).status, 201);
    // The tool takes the server's address and the tag from these two variables, so it has to
    // encode the tag for the query by itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CF_QUEUE", base);
    env.insert("CF_TAG", tag);
    const QString cq = testing_support::sourceDir() + QStringLiteral("/assets/tools/cq.mjs");
    const ChildResult listed = await(ChildProcess::run({"node", {cq, "list", "--all"}, dir.path(), env}, 60000));
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList lines = QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
    // Two jobs exist but one line is printed, so --all doesn't lift the limit to the tag.
    ASSERT_EQ(lines.size(), 1) << listed.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(queue.jobs().first()->id)) << lines[0].toStdString();
    // Ends the thirty-second sleep here instead of leaving it to the queue's destruction.
    await(queue.cancel(queue.jobs().first()));
}

TEST_F(RenderApi, BadSubmissionsAnswer400AndQueueNothing)
{
    const std::string workdir = support::toStd(dir.path());
    // Each body is refused with a 400 and its own text. Unknown fields are named in the order
    // sent; a null counts as not given, so two nulls fail like no job at all; a string isn't
    // accepted in place of an argument array; a command of blanks counts as empty.
    struct Case {
        QByteArray body;
        QString error;
    } cases[] = {
        {"{not json", "body is not JSON"},
        {"", "body is not JSON"},
        {"[1]", "expected a JSON object"},
        {bodyOf({{"args", Json::array()}, {"foo", 1}, {"bar", 2}}), "unknown fields: foo, bar"},
        {bodyOf({{"args", {"-version"}}, {"command", "true"}}), "exactly one of args or command"},
        {bodyOf({{"args", nullptr}, {"command", nullptr}}), "exactly one of args or command"},
        {bodyOf({{"args", {"-i", 3}}}), "args must be an array of strings"},
        {bodyOf({{"args", "-version"}}), "args must be an array of strings"},
        {bodyOf({{"command", "   "}}), "command must be a non-empty string"},
        {bodyOf({{"command", 5}}), "command must be a non-empty string"},
        {bodyOf({{"command", "true"}, {"workdir", workdir + "/missing"}}),
         "no folder " + dir.filePath("missing")},
    };
    for (const Case& c : cases) {
        const Answer a = curl("POST", url("jobs"), c.body);
        EXPECT_EQ(a.status, 400) << c.body.toStdString();
        EXPECT_EQ(a.error(), c.error) << c.body.toStdString();
    }
    // One byte over the limit. The content wouldn't parse either, but the size is judged first,
    // hence 413 and not 400.
    const Answer big = curl("POST", url("jobs"), QByteArray(RenderControlApi::maxBodyBytes + 1, ' '));
    EXPECT_EQ(big.status, 413);
    EXPECT_TRUE(queue.jobs().isEmpty());
}

// A body nested far too deep is refused as one that is not JSON; keys up to the body cap are
// read, and twice the keys cost the reader about twice the work.
TEST_F(RenderApi, BodiesAreReadWithinTheReaderLimits)
{
    // Left open on purpose: the generated value becomes env, and the brace added after it closes
    // the body.
    const QByteArray head = R"({"command":"true","cwd":")" + dir.path().toUtf8() + R"(","env":)";
    const Answer deep = curl("POST", url("jobs"), head + testing_support::deepJson(100'000) + '}');
    EXPECT_EQ(deep.status, 400);
    EXPECT_EQ(deep.error(), QStringLiteral("body is not JSON"));
    qint64 work[2] = {};
    for (int i = 0; i < 2; ++i) {
        // 30,000 keys in the first round and 60,000 in the second.
        const QByteArray body = head + testing_support::wideJson(30'000 << i) + '}';
        work[i] = testing_support::jsonKeyChecksOf([&] { EXPECT_EQ(curl("POST", url("jobs"), body).status, 201); });
    }
    // The work is a count and not a time, so a slow machine doesn't disturb it. Double the keys
    // must cost between 1.8 and 2.2 times as much; comparing every key with all earlier ones would
    // cost about four times.
    EXPECT_NEAR(double(work[1]) / double(work[0]), 2.0, 0.2);
}

TEST_F(RenderApi, SubmittedValuesAndJobActions)
{
    // Uses cwd where other tests use workdir; both set the working folder. The time limit is a
    // fraction to show the rounding, and the environment mixes values that are taken with ones
    // that are dropped.
    const Answer a = post({{"command", "for i in 1 2 3 4 5 6 7; do echo line $i; done"},
                           {"cwd", support::toStd(dir.path())},
                           {"timeout_sec", 90.4},
                           {"env", {{"CF_X", "1"}, {"PATH", "/nowhere"}, {"CF_N", 5}}}});
    ASSERT_EQ(a.status, 201);
    const RenderJobPtr job = queue.byId(support::jsonString(a.json(), "id"));
    ASSERT_TRUE(job);
    // CF_X alone arrives: CF_N is a number and not a string, and PATH can't be replaced by a
    // submission.
    EXPECT_EQ(job->env, (QMap<QString, QString>{{"CF_X", "1"}}));
    // 90.4 seconds become 90.
    EXPECT_EQ(job->timeout, std::chrono::seconds(90));
    EXPECT_EQ(job->workdir, dir.path());
    ASSERT_TRUE(spinUntil([&] { return renderStatusFinished(job->status); }));

    const Answer log = curl("GET", url("jobs/" + job->id + "/log?tail=5"));
    EXPECT_EQ(log.status, 200);
    EXPECT_EQ(log.type, "text/plain");
    // The last five of seven lines, each ended by a line break.
    EXPECT_EQ(log.body, "line 3\nline 4\nline 5\nline 6\nline 7\n");
    // A tail of 0 doesn't mean an empty answer: all seven lines come back.
    EXPECT_EQ(curl("GET", url("jobs/" + job->id + "/log?tail=0")).body.count('\n'), 7);
    EXPECT_EQ(curl("GET", url("jobs/" + job->id + "/log?tail=7")).body.count('\n'), 7);

    // The job exists, but DELETE on its plain path is no action. For an unknown id the missing job
    // is reported instead, even with an action in the path, so the job is looked up first.
    const Answer del = curl("DELETE", url("jobs/" + job->id));
    EXPECT_EQ(del.status, 404);
    EXPECT_EQ(del.error(), "no such action");
    const Answer none = curl("DELETE", url("jobs/nope/cancel"));
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.error(), "no job nope");

    // Unusable optional values don't refuse the job: a negative time limit gives the default, an
    // env that is no object gives none, and without a folder the job runs in the home folder.
    const Answer defaults = post({{"command", "true"}, {"timeout_sec", -3}, {"env", "x"}});
    ASSERT_EQ(defaults.status, 201);
    const RenderJobPtr second = queue.byId(support::jsonString(defaults.json(), "id"));
    EXPECT_EQ(second->timeout, RenderJob::defaultTimeout);
    EXPECT_EQ(second->workdir, QDir::homePath());
    EXPECT_TRUE(second->env.isEmpty());
}

namespace {

// Sends raw bytes on one connection and reads the first answer (or, `untilClosed`, all
// until the server closes); at most `ms` long.
QByteArray exchange(quint16 port, const QByteArray& head, const QByteArray& bodyPart = {}, bool untilClosed = false,
                    int ms = 5000)
{
    // Written by hand because curl wouldn't send such requests: broken heads, bodies that never
    // arrive, doubled headers. An empty result means nothing came within the time.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return "not connected";
    socket.write(head + bodyPart);
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && socket.state() == QAbstractSocket::ConnectedState) {
        // The server lives in this process, so its events have to be handled between the client's
        // reads or no answer would come.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForReadyRead(10);
        got += socket.readAll();
        // The JSON answers end in a brace, so a complete head and a final brace count as one whole
        // answer. With two answers on a connection this would stop after the first, which is why
        // untilClosed exists.
        if (!untilClosed && got.contains("\r\n\r\n") && got.endsWith("}"))
            break;
    }
    return got;
}

} // namespace

TEST_F(RenderApi, RefusesOnTheHeadersBeforeReadingTheBody)
{
    const QUrl u(base);
    const quint16 port = quint16(u.port());
    // The path of the base address is a slash and the token.
    const QByteArray token = u.path().mid(1).toLatin1();
    // 524,288,000 bytes are 500 times 1,048,576. Only 4,096 of them are ever sent, so a server
    // that waited for the body couldn't answer in time.
    const QByteArray big = "Content-Type: application/json\r\nContent-Length: 524288000\r\n\r\n";
    // Needed in each request here: without the server's own address as Host the answer would be a
    // 403 before token or size is looked at.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";

    // A 500 MB body announced without a valid token, or over the limit with one: answered
    // while only a little of the body was sent (the rest never comes).
    const QByteArray noToken = exchange(port, "POST /wrong/jobs HTTP/1.1\r\n" + host + big, QByteArray(4096, 'x'));
    // The announced size is over the limit here too, yet the answer is 404, so the token is judged
    // before the size.
    EXPECT_TRUE(noToken.startsWith("HTTP/1.1 404 ")) << noToken.toStdString();
    EXPECT_TRUE(noToken.contains(R"({"error":"not found"})"));
    const QByteArray tooBig = exchange(port, "POST /" + token + "/jobs HTTP/1.1\r\n" + host + big, QByteArray(4096, 'x'));
    EXPECT_TRUE(tooBig.startsWith("HTTP/1.1 413 ")) << tooBig.toStdString();
    EXPECT_TRUE(tooBig.contains(R"({"error":"body too large"})"));

    // A chunked body is cut at the limit.
    QByteArray chunks;
    const QByteArray chunk(64 * 1024, ' ');
    // 17 chunks of 65,536 bytes make 1,114,112, each with its size in hexadecimal (10000) before
    // it. No total is announced and the closing empty chunk is left out, so the refusal has to
    // come from counting what arrived.
    for (int i = 0; i < 17; ++i)
        chunks += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    const QByteArray chunked = exchange(port, "POST /" + token + "/jobs HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", chunks);
    EXPECT_TRUE(chunked.startsWith("HTTP/1.1 413 ")) << chunked.left(200).toStdString();

    // Two requests on one kept-alive connection are answered in order; garbage is a 400.
    const QByteArray twice = exchange(port, "GET /" + token + "/jobs/none HTTP/1.1\r\n" + host + "\r\n"
                                      "GET /" + token + "/health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
                                      {}, true);
    EXPECT_TRUE(twice.startsWith("HTTP/1.1 404 ")) << twice.toStdString();
    EXPECT_TRUE(twice.contains("no job none"));
    // The second body directly follows its own head, and the order shows that it came after the
    // 404. Its request asked for the connection to be closed, which ends the reading.
    EXPECT_TRUE(twice.contains("\r\n\r\n{\"ok\":true"));
    EXPECT_TRUE(twice.endsWith("}")) << twice.toStdString();
    const QByteArray garbage = exchange(port, "NOT HTTP AT ALL\r\n\r\n");
    EXPECT_TRUE(garbage.startsWith("HTTP/1.1 400 ")) << garbage.toStdString();
    EXPECT_TRUE(queue.jobs().isEmpty());
}

// Only a client of this machine that names this server is heard: a web page's request (any
// Origin), a name rebound to loopback (a foreign Host), an upgrade and any target form but a
// path are refused with the right token, before it is looked at, and run nothing.
TEST_F(RenderApi, RequestsNotMeantForThisServerAreRefusedBeforeTheToken)
{
    const QUrl u(base);
    const quint16 port = quint16(u.port());
    const QByteArray token = u.path().mid(1).toLatin1();
    // The one Host accepted: the numeric address with the port.
    const QByteArray self = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray host = "Host: " + self + "\r\n";
    // A valid job that would be queued if a request got through, which gives the check for an
    // empty queue below its meaning.
    const QByteArray job = R"({"args":["-version"]})";
    const QByteArray post = "POST /" + token + "/jobs HTTP/1.1\r\n";
    // A web page may send text/plain to another address without asking first, so the refusal can't
    // depend on the content type.
    const QByteArray plain = "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(job.size()) + "\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        const char* status;
        const char* error;
    };
    const Case cases[] = {
        {"Origin: null", post + host + "Origin: null\r\n" + plain + "\r\n" + job, "403", "requests from a web page are refused"},
        {"a page's Origin", post + host + "Origin: http://127.0.0.1:" + QByteArray::number(port) + "\r\n" + plain + "\r\n" + job,
         "403", "requests from a web page are refused"},
        {"an empty Origin", post + "Origin:\r\n" + host + plain + "\r\n" + job, "403", "requests from a web page are refused"},
        {"a foreign Host", post + "Host: evil.example:" + QByteArray::number(port) + "\r\n" + plain + "\r\n" + job,
         "403", "the Host is not this server's address"},
        {"localhost", "GET /" + token + "/health HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n",
         "403", "the Host is not this server's address"},
        {"two Hosts", "GET /" + token + "/health HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", "403",
         "the Host is not this server's address"},
        {"HTTP/1.0 without Host", "GET /" + token + "/health HTTP/1.0\r\n\r\n", "403", "the Host is not this server's address"},
        {"a WebSocket upgrade", "GET /" + token + "/health HTTP/1.1\r\n" + host
                                    + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "400", "no protocol upgrade"},
        {"absolute-form", "GET http://" + self + "/" + token + "/health HTTP/1.1\r\n" + host + "\r\n", "400",
         "the request target is not a path"},
        {"CONNECT", "CONNECT " + self + " HTTP/1.1\r\n" + host + "\r\n", "400", "no protocol upgrade"},
        {"asterisk-form", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", "400", "the request target is not a path"},
    };
    for (const Case& c : cases) {
        const QByteArray answer = exchange(port, c.request);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray(c.status) + " ")) << c.name << ": " << answer.toStdString();
        EXPECT_TRUE(answer.contains("{\"error\":\"" + QByteArray(c.error) + "\"}")) << c.name << ": " << answer.toStdString();
    }
    EXPECT_TRUE(queue.jobs().isEmpty());
    // The same with its own Host and no Origin is heard, HTTP/1.0 too.
    const QByteArray heard = exchange(port, "GET /" + token + "/health HTTP/1.0\r\n" + host + "\r\n", {}, true);
    // Shows that HTTP/1.0 was refused above for its missing Host and not for its version.
    EXPECT_TRUE(heard.startsWith("HTTP/1.1 200 ")) << heard.toStdString();
}

TEST(RenderApiLimits, SlowAndIdleClientsAreClosedWhileRealRequestsAreAnswered)
{
    QTemporaryDir dir;
    RenderQueue queue;
    // A server of its own on the queue, because the one the queue starts by itself would have the
    // normal limits. 200 ms and four connections make both limits easy to reach.
    net::http::Limits limits = RenderControlApi::defaultLimits();
    limits.requestDeadline = std::chrono::milliseconds(200);
    limits.maxConnections = 4;
    RenderControlApi api(queue, limits);
    const QString base = await(api.address());
    const QUrl u(base);
    const quint16 port = quint16(u.port());
    // Sockets can't be copied or moved, hence the pointer; a failed connection would show only in
    // the later checks.
    auto connected = [port] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->waitForConnected(3000);
        return socket;
    };

    // Twice the cap of connections that send half a request line without the token, and
    // one that sends its request a byte at a time.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // Eight connections against a cap of four, each with a request line that never ends.
    for (int i = 0; i < limits.maxConnections * 2; ++i) {
        crowd.push_back(connected());
        crowd.back()->write("GET /hea");
    }
    const auto slow = connected();
    slow->write("GET " + u.path().toLatin1() + "/heal");
    // One byte every 20 ms keeps the connection active, about ten bytes within the deadline. It is
    // closed all the same, so the deadline runs for the whole request and isn't renewed by each
    // byte.
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, slow.get(), [&] { slow->write("t"); });
    drip.start(20);

    // The real client is answered, and a wait longer than the deadline gets its answer.
    EXPECT_EQ(curl("GET", base + "/health").status, 200);
    const Answer job = curl("POST", base + "/jobs",
                            bodyOf({{"command", "sleep 1"}, {"workdir", support::toStd(dir.path())}}));
    ASSERT_EQ(job.status, 201) << job.body.toStdString();
    // The job sleeps for a second, five times the deadline, so the deadline covers the arrival of
    // a request and not the time its answer takes.
    const Answer waited = curl("GET", base + "/jobs/" + support::jsonString(job.json(), "id") + "?wait=30");
    EXPECT_EQ(waited.status, 200);
    EXPECT_EQ(support::jsonString(waited.json(), "status"), "done") << waited.body.toStdString();

    QByteArray slowAnswer;
    auto closed = [](const std::unique_ptr<QTcpSocket>& s) { return s->state() == QAbstractSocket::UnconnectedState; };
    // The slow client's answer is gathered while waiting, and the wait ends when all nine
    // connections are closed.
    EXPECT_TRUE(spinUntil([&] {
        slowAnswer += slow->readAll();
        return closed(slow) && std::all_of(crowd.begin(), crowd.end(), closed);
    }));
    // The slow client is told why with a 408; of the crowd only the closing is checked.
    EXPECT_TRUE((slowAnswer + slow->readAll()).startsWith("HTTP/1.1 408 ")) << slowAnswer.toStdString();
}

// With the program's own limits, a thousand idle and two hundred slow connections, each
// opened again when closed, keep no good client from its answer.
TEST_F(RenderApi, AGoodClientIsAnsweredWhileIdleAndSlowConnectionsAreHeld)
{
    // 1,200 held connections take about 2,400 descriptors with both ends in this process, more
    // than many systems allow by default.
    if (!testing_support::raiseDescriptorLimit(4096))
        GTEST_SKIP() << "fewer than 4096 descriptors allowed";
    const QUrl u(base);
    const quint16 port = quint16(u.port());
    testing_support::ConnectionCrowd crowd(port, 1000, 200);
    // The condition is never true, so this just runs the event loop for three seconds while the
    // crowd builds up and the first deadlines pass.
    testing_support::spinUntil([] { return false; }, 3000);
    EXPECT_TRUE(testing_support::spinUntil([&] { return crowd.reopened() > 0; })); // the server closed some
    // Ten requests in a row, each on a new connection and with five seconds to be answered, so one
    // lucky gap isn't enough.
    for (int i = 0; i < 10; ++i) {
        const auto health = testing_support::timedRequest(
            port, "GET " + u.path().toLatin1() + "/health HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n",
            std::chrono::seconds(5));
        EXPECT_TRUE(health.bytes.startsWith("HTTP/1.1 200 ")) << i << ": " << health.bytes.toStdString();
        EXPECT_TRUE(health.bytes.contains("\"ok\":true")) << health.bytes.toStdString();
    }
}

TEST_F(RenderApi, HugeTimeLimitIsCutAndTheJobRunsToItsEnd)
{
    // 1e300 seconds fit no integer type. The job runs for 1.5 seconds so that a limit that had
    // turned zero or negative would stop it before its end.
    const Answer a = post({{"command", "sleep 1.5"}, {"workdir", support::toStd(dir.path())}, {"timeout_sec", 1e300}});
    ASSERT_EQ(a.status, 201) << a.body.toStdString();
    const RenderJobPtr job = queue.byId(support::jsonString(a.json(), "id"));
    ASSERT_TRUE(job);
    // Cut to the largest limit the server accepts; the submission isn't refused.
    EXPECT_EQ(job->timeout, std::chrono::seconds(RenderControlApi::maxTimeoutSec));
    ASSERT_TRUE(spinUntil([&] { return renderStatusFinished(job->status); }, 20000));
    EXPECT_EQ(job->status, RenderStatus::done) << job->error.toStdString();
}

// The substitute ffmpeg command: node on cq.mjs with ffmpeg-wrap and the caller's arguments.
TEST_F(RenderApi, FfmpegWrapRunsTheJobThroughTheQueue)
{
    const QString cq = testing_support::sourceDir() + QStringLiteral("/assets/tools/cq.mjs");
    // Runs the tool as an agent's shell would, with the queue, the tag and the real program given
    // through the environment. An empty queue address means there is no queue to use.
    auto wrap = [&](const QStringList& args, const QString& queueAddress) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CF_QUEUE", queueAddress);
        env.insert("CF_TAG", "p::s1");
        env.insert("CF_REAL_FFMPEG", "/usr/bin/ffmpeg");
        return await(ChildProcess::run({"node", QStringList{cq, "ffmpeg-wrap"} + args, dir.path(), env}, 60000));
    };

    const ChildResult ok = wrap({"-f", "lavfi", "-i", "sine=duration=0.5", "tone.wav"}, base);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // This line is ffmpeg's own, printed by the job in the queue, so the job's log reaches the
    // caller's error output.
    EXPECT_TRUE(ok.err.contains("Output #0")) << ok.err.toStdString();
    ASSERT_EQ(queue.jobs().size(), 1);
    const RenderJobPtr job = queue.jobs().first();
    EXPECT_EQ(job->tag, "p::s1");
    EXPECT_EQ(job->status, RenderStatus::done);
    EXPECT_EQ(job->output, QDir(dir.path()).filePath("tone.wav"));
    EXPECT_GT(QFileInfo(dir.filePath("tone.wav")).size(), 0);

    // The plain program gives the exit code to expect, so the test doesn't depend on which number
    // ffmpeg uses for a missing input.
    const ChildResult direct = await(ChildProcess::run({"ffmpeg", {"-nostdin", "-i", "missing.mp4", "x.mp4"}, dir.path()}));
    const ChildResult failed = wrap({"-i", "missing.mp4", "x.mp4"}, base);
    EXPECT_NE(direct.exitCode, 0);
    EXPECT_EQ(failed.exitCode, direct.exitCode);
    EXPECT_TRUE(failed.err.contains("missing.mp4")) << failed.err.toStdString();

    // Standard output carries exactly what ffmpeg prints there.
    const ChildResult version = wrap({"-version"}, base);
    const ChildResult realVersion = await(ChildProcess::run({"ffmpeg", {"-version"}, dir.path()}));
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, realVersion.out);
    EXPECT_FALSE(version.out.isEmpty());
    // Takes the picture from the second input and writes two PNG images to standard output. The
    // first input is the file made by the first call, so that one has to come before.
    const QStringList pipe{"-i", "tone.wav", "-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.2", "-map", "1:v",
                           "-frames:v", "2", "-f", "image2pipe", "-vcodec", "png", "-"};
    const ChildResult piped = wrap(pipe, base);
    const ChildResult realPiped = await(ChildProcess::run({"ffmpeg", QStringList{"-nostdin"} + pipe, dir.path()}));
    EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
    // The first four bytes of any PNG file.
    EXPECT_TRUE(piped.out.startsWith("\x89PNG"));
    // Equal byte for byte, so binary output isn't passed on as text, which would damage it.
    EXPECT_EQ(piped.out, realPiped.out);
    // ffmpeg doesn't create missing folders for its output.
    QDir().mkpath(dir.filePath("frames"));
    // 0.4 seconds at ten frames a second are four files, f001.png to f004.png; the job has to
    // succeed although no file bears the pattern's own name.
    const ChildResult frames = wrap({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.4:r=10", "frames/f%03d.png"}, base);
    EXPECT_EQ(frames.exitCode, 0) << frames.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("frames/f001.png")));
    // The tone, the failed input, the piped images and the numbered frames.
    EXPECT_EQ(queue.jobs().size(), 4); // -version ran by itself

    const ChildResult outside = wrap({"-f", "lavfi", "-i", "sine=duration=0.2", "direct.wav"}, "");
    EXPECT_EQ(outside.exitCode, 0);
    EXPECT_EQ(queue.jobs().size(), 4); // no queue given: the real ffmpeg ran by itself
}
