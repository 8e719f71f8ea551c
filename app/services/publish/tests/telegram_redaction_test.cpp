// The bot token never leaves the Telegram publisher: not in its errors, not in the publish
// queue's record of a failure, not in the log.
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "testing/publish/http_fake.h"
#include "publish_queue_fixture.h"

#include <QMutex>
#include <QProcess>
#include <QTcpServer>

using publish_testing::QueueTest;
using namespace data;
using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;

namespace {

// The colon gives the token a raw and a percent-encoded form, while the tail "secret_token" reads
// the same in both, so a search for the tail finds either.
const QString botToken = QStringLiteral("123456:AAE-secret_token");

// Filled by keepMessage. Qt may call a message handler from any thread, so appending goes through
// loggedLock.
QStringList logged;
QMutex loggedLock;

// A Qt message handler is a plain function without captures, which is why its list and lock live
// at namespace scope. It passes nothing on to the previous handler.
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&loggedLock);
    logged << message;
}

// Turns a failure into the text to be searched. A null failure gives an empty string, which the
// test below rejects, so a call that unexpectedly succeeds does not slip through.
QString textOf(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const PublishError& e) {
        return e.message();
    } catch (const net::TransportError& e) {
        // Both texts are searched, since a token could sit in either one.
        return e.message() + u' ' + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Without a port argument listen() takes a free port from the system. The number is read before
// the server is destroyed, so a later connection to it finds no listener.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed again when the server goes
}

class TelegramRedactionTest : public QueueTest {};

TEST(TelegramRedaction, RawAndPercentEncodedForms)
{
    EXPECT_EQ(TelegramPublisher::redact("a " + botToken + " b 123456%3AAAE-secret_token c 123456%3aAAE-secret_token",
                                        botToken),
              "a … b … c …");
    // An empty token must leave the text whole: an empty search string matches between all
    // characters of a QString.
    EXPECT_EQ(TelegramPublisher::redact("nothing", ""), "nothing");
}

TEST_F(TelegramRedactionTest, TokenIsInNoErrorRecordOrLogLine)
{
    HttpFake drop([](const FakeRequest&) {
        FakeAnswer a;
        a.dropAfter = 10;
        return a;
    });
    // Sends the request line back as the error text. The token is part of the request path, so the
    // server's own words carry it into the failure.
    HttpFake echo([](const FakeRequest& r) {
        FakeAnswer a;
        a.status = 400;
        a.headers = {{"Content-Type", "text/plain"}};
        a.body = r.method + " " + r.target + " HTTP/1.1";
        return a;
    });
    ASSERT_TRUE(drop.listen() && echo.listen());
    const QList<std::pair<const char*, QString>> apis = {
        {"closed", QStringLiteral("http://127.0.0.1:%1").arg(closedPort())},
        {"drop", drop.url().toString()},
        {"echo", echo.url().toString()},
    };
    const Channel channel = addChannel("tg", "telegram", "Bot");
    // The queue below is handed no token; it gets this connections object, where the token is
    // stored under the channel's key.
    testing_support::await(connections->saveSecret(publish::PublishConnections::keyOf(channel), {{"token", botToken}}));

    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    for (const auto& [name, api] : apis) {
        auto publisher = std::make_shared<TelegramPublisher>(api);
        QStringList texts;
        const PublishTarget target{{{"chat", "@clips"}}};
        texts << textOf(testing_support::failureOf(publisher->check(target, {{"token", botToken}}, {})));
        texts << textOf(testing_support::failureOf(publisher->watch(target, botToken, 0)));
        texts << textOf(testing_support::failureOf(publisher->bot(target, botToken)));

        // The same publish through the queue, recorded on the placement.
        publish::PublishQueue::Options options;
        options.publishers = {publisher};
        options.knownProjects = [this] { return known; };
        options.connections = connections.get();
        options.now = [this] { return clock; };
        // Timer callbacks are dropped, so nothing is started by a timer and the attempt comes from
        // publishNow.
        options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        queue = std::make_unique<publish::PublishQueue>(std::move(options));
        addPlacement(name, "tg", clock.addSecs(-60));
        ASSERT_TRUE(queue->publishNow(project, name));
        ASSERT_TRUE(testing_support::spinUntil([this] { return idle(); }, 30000)) << name;
        queue.reset();

        // Reads the error from the database file with a separate program, after the queue is gone,
        // so the check covers what was stored and not what the queue held in memory.
        QProcess sqlite;
        sqlite.start("sqlite3", {QDir(ProjectStore::of(project).dataDir()).filePath("project.db"),
                                 QStringLiteral("SELECT error FROM placements WHERE id = '%1'").arg(name)});
        ASSERT_TRUE(sqlite.waitForFinished(10000));
        const QString recorded = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
        texts << recorded;

        for (const QString& text : texts) {
            // Without this check, an absent failure or row would pass the two searches below.
            EXPECT_FALSE(text.isEmpty()) << name;
            EXPECT_FALSE(text.contains(botToken)) << name << ": " << text.toStdString();
            EXPECT_FALSE(text.contains("secret_token")) << name << ": " << text.toStdString();
        }
        if (QString(name) == "echo") {
            EXPECT_EQ(recorded, "Telegram refused: HTTP 400: POST /bot…/sendVideo HTTP/1.1");
        }
    }
    qInstallMessageHandler(previous);
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains("secret_token")) << line.toStdString();
}

} // namespace
