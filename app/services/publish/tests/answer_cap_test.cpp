// API answers stop at 16 MiB: a server that sends 32 MiB ends the call with a protocol
// error, and the test process's peak memory stays well under what the whole answer
// would take.
#include "app/services/publish/file_upload_request.h"
#include "app/services/publish/http_transport.h"
#include "app/services/publish/publish_errors.h"
#include "testing/test_support.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace publish;

namespace {

constexpr qint64 answerBytes = qint64(32) << 20;

// Answers every connection with a 200 of `answerBytes` spaces, written 64 KiB at a time
// as the socket drains, so the server never holds the answer whole; with its length
// declared, or running to the end of the connection.
class EndlessAnswer : public QObject {
public:
    explicit EndlessAnswer(bool declared) : _declared(declared)
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return _server.listen(QHostAddress::LocalHost); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(_server.serverPort())); }

private:
    void serve(QTcpSocket* socket)
    {
        auto left = std::make_shared<qint64>(answerBytes);
        const auto more = [socket, left] {
            while (*left > 0 && socket->bytesToWrite() < (qint64(1) << 20)) {
                const qint64 piece = qMin<qint64>(*left, 64 << 10);
                socket->write(QByteArray(piece, ' '));
                *left -= piece;
            }
        };
        const QByteArray length = _declared ? "Content-Length: " + QByteArray::number(answerBytes) + "\r\n"
                                            : QByteArray("Connection: close\r\n");
        connect(socket, &QTcpSocket::readyRead, socket, [socket, more, length, started = false]() mutable {
            socket->readAll();
            if (started)
                return;
            started = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + length + "\r\n");
            more();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    bool _declared;
    QTcpServer _server;
};

// The resident peak since the last reset, in bytes (Linux).
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

TEST(AnswerCap, ALargeAnswerIsAProtocolErrorAndNeverHeldWhole)
{
    if (peakResident() < 0)
        GTEST_SKIP() << "no /proc/self/status";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("part.bin"));
    testing_support::writeFile(file, QByteArray(1000, 'x'));
    for (const bool declared : {true, false}) {
        const char* name = declared ? "declared length" : "to the end";
        EndlessAnswer server(declared);
        ASSERT_TRUE(server.listen());
        // Holding the whole answer and its decoded text would add 96 MiB or more; the cap
        // holds at most 16 MiB, its growth and the socket's buffers.
        const qint64 limit = qint64(64) << 20;
        resetPeak();
        qint64 before = peakResident();
        const std::optional<TransportError> call =
            testing_support::errorOf<TransportError>(httpCall(QStringLiteral("GET"), server.url()));
        ASSERT_TRUE(call) << name;
        EXPECT_EQ(call->kind(), TransportError::Kind::protocol) << name;
        EXPECT_EQ(call->message(), QStringLiteral("the answer from 127.0.0.1 is larger than 16 MiB")) << name;
        EXPECT_LT(peakResident() - before, limit) << name << ": peak rose by " << (peakResident() - before) / 1024;

        // The upload request's own answer reader.
        resetPeak();
        before = peakResident();
        const std::optional<TransportError> upload =
            testing_support::errorOf<TransportError>(putRange(server.url(), file, 0, 1000, {}, {}));
        ASSERT_TRUE(upload) << name;
        EXPECT_EQ(upload->kind(), TransportError::Kind::protocol) << name;
        EXPECT_EQ(upload->message(), QStringLiteral("the answer is larger than 16 MiB")) << name;
        EXPECT_LT(peakResident() - before, limit) << name << ": peak rose by " << (peakResident() - before) / 1024;
    }
}
