// API answers stop at 16 MiB: a server that sends 32 MiB ends the call with a protocol
// error, and the test process's peak memory stays well under what the whole answer
// would take.
#include "app/services/net/file_upload_request.h"
#include "app/services/net/http_transport.h"
#include "app/services/net/tests/endless_answer.h"
#include "app/services/net/transport_error.h"
#include "testing/base/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace net;
using net_testing::peakResident;
using net_testing::resetPeak;

namespace {

constexpr qint64 answerBytes = qint64(32) << 20;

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
        net_testing::EndlessAnswer server(answerBytes, declared);
        ASSERT_TRUE(server.listen());
        // Holding the whole answer and its decoded text would add 96 MiB or more; the cap
        // holds at most 16 MiB, its growth and the socket's buffers.
        const qint64 limit = qint64(64) << 20;
        resetPeak();
        qint64 before = peakResident();
        const std::optional<net::TransportError> call =
            testing_support::errorOf<net::TransportError>(net::httpCall(QStringLiteral("GET"), server.url()));
        ASSERT_TRUE(call) << name;
        EXPECT_EQ(call->kind(), net::TransportError::Kind::protocol) << name;
        EXPECT_EQ(call->message(), QStringLiteral("the answer from 127.0.0.1 is larger than 16 MiB")) << name;
        EXPECT_LT(peakResident() - before, limit) << name << ": peak rose by " << (peakResident() - before) / 1024;

        // The upload request's own answer reader.
        resetPeak();
        before = peakResident();
        const std::optional<net::TransportError> upload =
            testing_support::errorOf<net::TransportError>(net::putRange(server.url(), file, 0, 1000, {}, {}));
        ASSERT_TRUE(upload) << name;
        EXPECT_EQ(upload->kind(), net::TransportError::Kind::protocol) << name;
        EXPECT_EQ(upload->message(), QStringLiteral("the answer from 127.0.0.1 is larger than 16 MiB")) << name;
        EXPECT_LT(peakResident() - before, limit) << name << ": peak rose by " << (peakResident() - before) / 1024;
    }
}
