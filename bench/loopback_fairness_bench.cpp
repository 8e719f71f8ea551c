// A good client's answer time from the two loopback servers, alone and while a crowd holds
// connections (each opened again when the server closes it): the render queue's control
// API with 1,000 idle and 200 slow connections, the OAuth receiver with 100 and 100. The
// goal: every answer within 1 s, the median within a few milliseconds.
#include "app/services/promo/render/render_queue.h"
#include "app/services/publish/sign_in/loopback_receiver.h"
#include "app/services/publish/sign_in/pending_oauth.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "testing/connection_crowd.h"

#include <QCoreApplication>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using testing_support::ConnectionCrowd;

namespace {

constexpr int kRequests = 50;

// Waits with the event loop running, so that the servers and the crowd go on.
void settle(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void measure(benchmark::State& state, const char* what, quint16 port, const QByteArray& request, int idle, int slow)
{
    if (!testing_support::raiseDescriptorLimit(4096)) {
        state.SkipWithError("fewer than 4096 descriptors allowed");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<ConnectionCrowd> crowd;
        if (idle + slow > 0) {
            crowd = std::make_unique<ConnectionCrowd>(port, idle, slow);
            settle(3000);
        }
        std::vector<double> ms;
        int unanswered = 0;
        for (int i = 0; i < kRequests; ++i) {
            const auto answer = testing_support::timedRequest(port, request, std::chrono::seconds(10));
            if (answer.ms < 0 || !answer.bytes.startsWith("HTTP/1.1 200 "))
                ++unanswered;
            else
                ms.push_back(double(answer.ms));
        }
        const RatioRange answer = rangeOf(ms);
        state.counters["median_ms"] = answer.median;
        state.counters["max_ms"] = answer.max;
        state.counters["unanswered"] = unanswered;
        std::printf("%s: answer time median %.1f ms, least %.1f ms, largest %.1f ms, %d unanswered of %d\n", what,
                    answer.median, answer.min, answer.max, unanswered, kRequests);
    }
}

struct ControlApi {
    promo::RenderQueue* queue = new promo::RenderQueue; // kept to the end of the program
    QUrl base = QUrl(QCoro::waitFor(queue->address()));
    QByteArray request = "GET " + base.path().toLatin1() + "/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
};

ControlApi& api()
{
    static ControlApi* a = new ControlApi;
    return *a;
}

struct Receiver {
    std::shared_ptr<publish::OAuthSlot> slot = std::make_shared<publish::OAuthSlot>();
    std::unique_ptr<publish::LoopbackReceiver> receiver =
        publish::LoopbackReceiver::start(false, QStringLiteral("/callback"), 0, slot, QStringLiteral("S"));
    QByteArray request = "GET /callback HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
};

Receiver& receiver()
{
    static Receiver* r = new Receiver;
    return *r;
}

void BM_ControlApiAlone(benchmark::State& state)
{
    measure(state, "control API alone", quint16(api().base.port()), api().request, 0, 0);
}

void BM_ControlApiHeld(benchmark::State& state)
{
    measure(state, "control API, 1000 idle and 200 slow held", quint16(api().base.port()), api().request, 1000, 200);
}

void BM_ReceiverAlone(benchmark::State& state)
{
    measure(state, "OAuth receiver alone", receiver().receiver->port(), receiver().request, 0, 0);
}

void BM_ReceiverHeld(benchmark::State& state)
{
    measure(state, "OAuth receiver, 100 idle and 100 slow held", receiver().receiver->port(), receiver().request, 100, 100);
}

BENCHMARK(BM_ControlApiAlone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ControlApiHeld)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiverAlone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiverHeld)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runBenchmarks(argc, argv);
    return 0;
}
