// 500 MB request bodies sent by curl to the render queue's control API: with a wrong
// token, over the size limit with the right token, and chunked with the right token.
// Each must be answered within a second with the program's resident memory growing by
// under 10 MB (the body is refused on the request's headers, or cut at the limit).
#include "app/core/child_process.h"
#include "app/services/promo/render/render_queue.h"
#include "bench/bench_memory.h"
#include "bench/bench_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace core;
using namespace promo;

namespace {

constexpr qint64 kBody = 500'000'000;

struct Setup {
    QTemporaryDir dir;
    QString body = dir.filePath(QStringLiteral("body.bin"));
    RenderQueue* queue = new RenderQueue; // kept to the end of the program
    QString base;

    Setup()
    {
        QFile f(body);
        if (f.open(QIODevice::WriteOnly))
            f.resize(kBody); // sparse
        base = QCoro::waitFor(queue->address());
    }
};

Setup& setup()
{
    static Setup* s = new Setup;
    return *s;
}

// Sends the body with curl; reports the answer's status, curl's time to the answer and the
// growth of this process's peak resident memory.
void post(benchmark::State& state, const char* what, const QString& url, const QStringList& headers)
{
    Setup& s = setup();
    if (s.base.isEmpty()) {
        state.SkipWithError("the control API did not bind");
        return;
    }
    for (auto _ : state) {
        resetPeak();
        const qint64 startKiB = statusKiB("VmRSS");
        QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                         QStringLiteral("%{http_code} %{time_total}"), QStringLiteral("-H"), QStringLiteral("Expect:"),
                         QStringLiteral("--data-binary"), QStringLiteral("@") + s.body};
        for (const QString& h : headers)
            args << QStringLiteral("-H") << h;
        args << url;
        QElapsedTimer timer;
        timer.start();
        const ChildResult r = QCoro::waitFor(ChildProcess::run({QStringLiteral("curl"), args}, 120000));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const QStringList out = QString::fromUtf8(r.out).split(u' ');
        state.counters["status"] = out.value(0).toInt();
        state.counters["answer_s"] = out.value(1).toDouble();
        state.counters["curl_s"] = seconds;
        state.counters["rss_growth_MB"] = double(statusKiB("VmHWM") - startKiB) / 1000;
        std::printf("%s: status %s after %s s, peak memory +%.1f MB\n", what,
                    qPrintable(out.value(0)), qPrintable(out.value(1)),
                    double(statusKiB("VmHWM") - startKiB) / 1000);
    }
}

void BM_WrongToken(benchmark::State& state)
{
    const QString base = setup().base;
    post(state, "wrong token", base.left(base.lastIndexOf(u'/')) + QStringLiteral("/not-the-token/jobs"), {});
}

void BM_OverTheLimit(benchmark::State& state)
{
    post(state, "over the limit", setup().base + QStringLiteral("/jobs"), {QStringLiteral("Content-Type: application/json")});
}

void BM_ChunkedOverTheLimit(benchmark::State& state)
{
    post(state, "chunked over the limit", setup().base + QStringLiteral("/jobs"),
         {QStringLiteral("Content-Type: application/json"), QStringLiteral("Transfer-Encoding: chunked")});
}

BENCHMARK(BM_WrongToken)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OverTheLimit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ChunkedOverTheLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runBenchmarks(argc, argv);
    return 0;
}
