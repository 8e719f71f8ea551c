// YandexDisk::uploadFile of a 2 GiB sparse file to a loopback fake that discards what it
// gets, against `curl -T` of the same file to the same fake. Prints the peak resident
// memory above the start of the upload (target: within 64 MiB) and the client's speed
// against curl's (target: at least 0.5). The file is read through once before each timed
// sender, so neither pays the first read of its cache pages.
#include "app/services/publish/testing/http_fake.h"
#include "app/services/yandex/yandex_disk.h"
#include "bench/bench_run.h"
#include "bench/server_thread.h"
#include "bench/upload_timing.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr qint64 kSize = qint64(2) << 30;

double clientMBps = 0;
double curlMBps = 0;
double peakAboveStartMiB = -1;

// Readies the fake that discards what it gets and points the upload link at itself; gives
// its address.
QString serveDiscarding(publish_testing::HttpFake& fake, const QString& base)
{
    fake.keepBody = 0;
    fake.hashBodies = false;
    fake.setHandler([&base](const publish_testing::FakeRequest& r) {
        publish_testing::FakeAnswer a;
        if (r.path().endsWith("/resources/upload"))
            a.body = "{\"href\":\"" + base.toUtf8() + "/upload/big.bin\"}";
        else
            a.status = 201;
        return a;
    });
    fake.listen();
    QString url = fake.url(QString()).toString();
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

struct Setup {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("big.bin"));
    ServerThread<publish_testing::HttpFake> server{
        [this](publish_testing::HttpFake& fake) { return serveDiscarding(fake, server.base); }};

    Setup()
    {
        makeSparseFile(file, kSize);
        server.startServing();
    }
    QString url(const QString& path) const { return server.base + path; }
};

Setup& setup()
{
    static Setup* s = new Setup; // kept to the end of the program
    return *s;
}

void BM_UploadFile(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        yandex::YandexDisk::Options options;
        options.baseUrl = s.url(QStringLiteral("/v1/disk"));
        options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        yandex::YandexDisk disk(QStringLiteral("token"), options);
        const std::optional<SendTiming> timing =
            timeSend(state, s.file, kSize, [&] { QCoro::waitFor(disk.uploadFile(QStringLiteral("big.bin"), s.file)); });
        if (!timing)
            return;
        clientMBps = timing->mbps;
        peakAboveStartMiB = timing->peakAboveStartMiB;
        disk.close();
    }
    state.counters["MB/s"] = clientMBps;
    state.counters["peak_above_start_MiB"] = peakAboveStartMiB;
}

void BM_CurlUpload(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        const std::optional<double> mbps =
            timeCurl(state, {s.file},
                     {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-T"), s.file,
                      s.url(QStringLiteral("/upload/big.bin"))},
                     kSize);
        if (!mbps)
            return;
        curlMBps = *mbps;
    }
    state.counters["MB/s"] = curlMBps;
}

BENCHMARK(BM_UploadFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runBenchmarks(argc, argv);
    if (clientMBps > 0 && curlMBps > 0) {
        std::printf("uploadFile: %.0f MB/s, curl -T: %.0f MB/s, ratio %.2f (target: at least 0.5)\n", clientMBps,
                    curlMBps, clientMBps / curlMBps);
        std::printf("peak resident memory above the start: %.1f MiB (target: within 64 MiB)\n", peakAboveStartMiB);
    }
    return 0;
}
