// YandexDisk::uploadFile of a 2 GiB sparse file against `curl -T` of the same file, both
// to the upload sink (bench/upload_sink.cpp: a process of its own with plain sockets that
// answers the upload-address request and the PUT and discards the body), in interleaved
// rounds. The sink drops a body uncopied and polls for it without sleeping, so neither
// sender pays for the sink's copy or for waking it (each runs faster than against a sink
// that copies and sleeps, curl included). Prints the client's time over curl's own
// transfer time (target: at most 1.0; least, median and largest of the rounds) and the
// peak resident memory above the start of an upload (target: within 32 MiB). The file is
// read through once before each timed sender, so neither pays the first read of its
// cache pages.
#include "app/services/yandex/yandex_disk.h"
#include "bench/bench_rounds.h"
#include "bench/upload_sink.h"
#include "bench/upload_timing.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr qint64 kSize = qint64(2) << 30;
constexpr int kRounds = 5;

struct Setup {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("big.bin"));
    UploadSink sink;

    Setup() { makeSparseFile(file, kSize); }
};

// One upload through the client; its timing, or nothing with the message in `error`.
std::optional<SendTiming> clientUpload(const Setup& s, QString& error)
{
    yandex::YandexDisk::Options options;
    options.baseUrl = s.sink.base() + QStringLiteral("/v1/disk");
    options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    yandex::YandexDisk disk(QStringLiteral("token"), options);
    const std::optional<SendTiming> timing =
        timeSend(s.file, kSize, [&] { QCoro::waitFor(disk.uploadFile(QStringLiteral("big.bin"), s.file)); }, error);
    disk.close();
    return timing;
}

std::optional<double> curlUpload(const Setup& s, QString& error)
{
    return timeCurl({s.file},
                    {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-o"),
                     QStringLiteral("/dev/null"), QStringLiteral("-T"), s.file, s.sink.base() + QStringLiteral("/upload/big.bin")},
                    kSize, error);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Setup s;
    if (s.sink.base().isEmpty()) {
        std::printf("yandex upload: the upload sink did not start\n");
        return 1;
    }
    std::vector<double> ratios, clientMBps, curlMBps, peaks;
    QString error;
    for (int round = 0; round < kRounds && error.isEmpty(); ++round) {
        std::optional<SendTiming> client;
        std::optional<double> curl;
        if (round % 2) {
            curl = curlUpload(s, error);
            client = curl ? clientUpload(s, error) : std::nullopt;
        } else {
            client = clientUpload(s, error);
            curl = client ? curlUpload(s, error) : std::nullopt;
        }
        if (!client || !curl)
            break;
        clientMBps.push_back(client->mbps);
        curlMBps.push_back(*curl);
        ratios.push_back(*curl / client->mbps); // the client's time over curl's
        peaks.push_back(client->peakAboveStartMiB);
    }
    if (!error.isEmpty()) {
        std::printf("yandex upload failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("yandex upload: YandexDisk::uploadFile against curl -T of the same 2 GiB file, both to the upload sink "
                "(a child process with plain sockets that drops the body uncopied, never sleeping while it comes), %d interleaved rounds\n",
                kRounds);
    std::printf("yandex upload: median %.0f MB/s, curl %.0f MB/s (its own transfer time); largest peak resident memory "
                "above the start %.1f MiB (target: within 32 MiB)\n",
                median(clientMBps), median(curlMBps), *std::max_element(peaks.begin(), peaks.end()));
    printSpread("yandex upload time / curl", ratios, 1.0);
    return 0;
}
