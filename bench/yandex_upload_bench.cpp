// YandexDisk::uploadFile of a 2 GiB sparse file to a loopback fake that discards what it
// gets, against `curl -T` of the same file to the same fake. Prints the peak resident
// memory above the start of the upload (target: within 64 MiB) and the client's speed
// against curl's (target: at least 0.5). The file is read through once before each timed
// sender, so neither pays the first read of its cache pages.
#include "app/core/child_process.h"
#include "app/services/publish/testing/http_fake.h"
#include "app/services/yandex/yandex_disk.h"
#include "bench/bench_memory.h"
#include "bench/sparse_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr qint64 kSize = qint64(2) << 30;

double clientMBps = 0;
double curlMBps = 0;
double peakAboveStartMiB = -1;

// The discarding fake on a thread of its own, as a remote server would be.
class FakeThread : public QThread {
public:
    QString base;
    QSemaphore ready;

protected:
    void run() override
    {
        publish_testing::HttpFake fake;
        fake.keepBody = 0;
        fake.hashBodies = false;
        fake.setHandler([this](const publish_testing::FakeRequest& r) {
            publish_testing::FakeAnswer a;
            if (r.path().endsWith("/resources/upload"))
                a.body = "{\"href\":\"" + base.toUtf8() + "/upload/big.bin\"}";
            else
                a.status = 201;
            return a;
        });
        fake.listen();
        base = fake.url(QString()).toString();
        if (base.endsWith(u'/'))
            base.chop(1);
        ready.release();
        exec();
    }
};

struct Setup {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("big.bin"));
    FakeThread server;

    Setup()
    {
        makeSparseFile(file, kSize);
        server.start();
        server.ready.acquire();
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
        readThrough(s.file);
        resetPeak();
        const qint64 startKiB = statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        try {
            QCoro::waitFor(disk.uploadFile(QStringLiteral("big.bin"), s.file));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        clientMBps = double(kSize) / 1e6 / seconds;
        peakAboveStartMiB = double(statusKiB("VmHWM") - startKiB) / 1024;
        disk.close();
    }
    state.counters["MB/s"] = clientMBps;
    state.counters["peak_above_start_MiB"] = peakAboveStartMiB;
}

void BM_CurlUpload(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        readThrough(s.file);
        QElapsedTimer timer;
        timer.start();
        const ChildResult r = QCoro::waitFor(ChildProcess::run(
            {QStringLiteral("curl"),
             {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-T"), s.file,
              s.url(QStringLiteral("/upload/big.bin"))}},
            600000));
        if (!r.ok()) {
            state.SkipWithError((QByteArray("curl failed: ") + r.err.right(300)).constData());
            return;
        }
        curlMBps = double(kSize) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["MB/s"] = curlMBps;
}

BENCHMARK(BM_UploadFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (clientMBps > 0 && curlMBps > 0) {
        std::printf("uploadFile: %.0f MB/s, curl -T: %.0f MB/s, ratio %.2f (target: at least 0.5)\n", clientMBps,
                    curlMBps, clientMBps / curlMBps);
        std::printf("peak resident memory above the start: %.1f MiB (target: within 64 MiB)\n", peakAboveStartMiB);
    }
    return 0;
}
