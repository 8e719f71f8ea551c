// Memory of a multi-gigabyte upload: a 3 GiB file (sparse, so making it is free) sent
// whole as the body and as a multipart part to the loopback fake, which only counts the
// bytes. The file is streamed piece by piece, so the process's peak resident size may grow
// by a few buffers only: the counter rss_growth_mib is the growth of the peak over the
// run (goal: under 64 MiB, flat in the file size).
//
// The TikTok publisher's draft of a 1 GiB sparse file in its byte-range chunks, against
// `curl -T` of the same ranges to the same fake on a thread of its own: the publisher's
// speed over curl's (goal: at least 0.5) and its peak resident memory above the start
// (goal: within 64 MiB) are printed at the end. Every timed sender's files are read
// through once before it starts, so none pays the first read of their cache pages.
#include "app/core/child_process.h"
#include "app/services/publish/http_transport.h"
#include "app/services/publish/testing/http_fake.h"
#include "app/services/publish/testing/tiktok_fake.h"
#include "app/services/publish/tiktok_publisher.h"
#include "app/services/publish/youtube_publisher.h"
#include "bench/bench_run.h"
#include "bench/server_thread.h"
#include "bench/upload_timing.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>

namespace {

constexpr qint64 GiB = qint64(1) << 30;

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024; // kilobytes on Linux
}

struct Upload {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("big.mp4"));
    publish_testing::HttpFake fake{[](const publish_testing::FakeRequest&) {
        publish_testing::FakeAnswer answer;
        answer.body = "{}";
        return answer;
    }};

    explicit Upload(qint64 size)
    {
        makeSparseFile(file, size);
        fake.keepBody = 0;
        fake.hashBodies = false;
        fake.listen();
    }
};

void finish(benchmark::State& state, const Upload& upload, double before, qint64 size)
{
    const QList<publish_testing::FakeRequest>& requests = upload.fake.requests();
    if (requests.isEmpty() || requests.last().bodyLength < size)
        state.SkipWithError("the fake did not get the whole body");
    state.counters["rss_growth_mib"] = peakRssMiB() - before;
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_SendFile(benchmark::State& state)
{
    const qint64 size = state.range(0) * GiB;
    Upload upload(size);
    const double before = peakRssMiB();
    for (auto _ : state)
        QCoro::waitFor(publish::sendFile(upload.fake.url(QStringLiteral("/raw")), upload.file, {}));
    finish(state, upload, before, size);
}
BENCHMARK(BM_SendFile)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Multipart(benchmark::State& state)
{
    const qint64 size = state.range(0) * GiB;
    Upload upload(size);
    const double before = peakRssMiB();
    for (auto _ : state) {
        publish::UploadFile part;
        part.field = QStringLiteral("video");
        part.file = upload.file;
        part.contentType = QStringLiteral("video/mp4");
        QCoro::waitFor(publish::postMultipart(upload.fake.url(QStringLiteral("/form")), {part}, {}));
    }
    finish(state, upload, before, size);
}
BENCHMARK(BM_Multipart)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

// A resumable session that acknowledges each chunk by its Content-Range, and the YouTube
// session request that points at it. Compare BM_YoutubePublish with BM_PutResumable: the
// publisher's share over the bare transport (goal: at least 0.95 of its speed).
publish_testing::FakeAnswer resumableAnswer(const publish_testing::FakeRequest& head, const QUrl& session)
{
    publish_testing::FakeAnswer answer;
    if (head.target.startsWith("/upload/")) {
        answer.headers = {{"Location", session.toEncoded()}};
        return answer;
    }
    static const QRegularExpression range(QStringLiteral("bytes \\d+-(\\d+)/(\\d+)"));
    const QRegularExpressionMatch m = range.match(QString::fromLatin1(head.header("content-range")));
    if (m.hasMatch() && m.captured(1).toLongLong() + 1 < m.captured(2).toLongLong()) {
        answer.status = 308;
        answer.headers = {{"Range", "bytes=0-" + m.captured(1).toLatin1()}};
        return answer;
    }
    answer.body = R"({"id":"v1","status":{"privacyStatus":"public"}})";
    return answer;
}

void BM_PutResumable(benchmark::State& state)
{
    const qint64 size = state.range(0) * GiB;
    Upload upload(size);
    const QUrl session = upload.fake.url(QStringLiteral("/session"));
    upload.fake.setHandler([session](const publish_testing::FakeRequest& head) { return resumableAnswer(head, session); });
    const double before = peakRssMiB();
    for (auto _ : state)
        QCoro::waitFor(publish::putResumable(session, upload.file, {}, {}));
    finish(state, upload, before, 0);
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PutResumable)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

void BM_YoutubePublish(benchmark::State& state)
{
    const qint64 size = state.range(0) * GiB;
    Upload upload(size);
    const QUrl session = upload.fake.url(QStringLiteral("/session"));
    upload.fake.setHandler([session](const publish_testing::FakeRequest& head) { return resumableAnswer(head, session); });
    const QString base = upload.fake.url(QStringLiteral("/")).toString().chopped(1);
    publish::YoutubePublisher::Options options;
    options.api = base;
    options.upload = base + QStringLiteral("/upload");
    publish::YoutubePublisher youtube(options);
    publish::PublishItem item;
    item.file = upload.file;
    item.title = QStringLiteral("Benchmark");
    item.publishAt = QDateTime::currentDateTime();
    const TextMap secrets{{QStringLiteral("client_id"), QStringLiteral("c")},
                          {QStringLiteral("refresh_token"), QStringLiteral("r")},
                          {QStringLiteral("access_token"), QStringLiteral("a")},
                          {QStringLiteral("expires_at"), QStringLiteral("99999999999999")}};
    const double before = peakRssMiB();
    for (auto _ : state)
        QCoro::waitFor(youtube.publish(item, {}, secrets, {}, [](double) {}, {}));
    finish(state, upload, before, 0);
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_YoutubePublish)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

constexpr qint64 kTikTokSize = GiB;
double tiktokMBps = 0;
double curlRangesMBps = 0;
double putRangesMBps = 0;
double tiktokPeakAboveStartMiB = -1;

struct TikTokSetup {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("big.mp4"));
    // TikTok's API and upload address, counting bytes only.
    ServerThread<publish_testing::TikTokFake> server{[](publish_testing::TikTokFake& fake) {
        fake.http.keepBody = 0;
        fake.http.hashBodies = false;
        return fake.base();
    }};

    TikTokSetup()
    {
        makeSparseFile(file, kTikTokSize);
        server.startServing();
    }
};

TikTokSetup& tiktokSetup()
{
    static TikTokSetup* setup = new TikTokSetup; // kept to the end of the program
    return *setup;
}

void BM_TikTokPublish(benchmark::State& state)
{
    TikTokSetup& s = tiktokSetup();
    publish::TikTokPublisher::Options options;
    options.api = s.server.base;
    options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    publish::TikTokPublisher tiktok(options);
    publish::PublishItem item;
    item.file = s.file;
    const TextMap secrets{{QStringLiteral("access_token"), QStringLiteral("a")},
                          {QStringLiteral("expires_at"), QStringLiteral("99999999999999")}};
    for (auto _ : state) {
        const std::optional<SendTiming> timing = timeSend(
            state, s.file, kTikTokSize, [&] { QCoro::waitFor(tiktok.publish(item, {}, secrets, {}, [](double) {}, {})); });
        if (!timing)
            return;
        tiktokMBps = timing->mbps;
        tiktokPeakAboveStartMiB = timing->peakAboveStartMiB;
    }
    state.counters["MB/s"] = tiktokMBps;
    state.counters["peak_above_start_MiB"] = tiktokPeakAboveStartMiB;
}
BENCHMARK(BM_TikTokPublish)->Unit(benchmark::kMillisecond)->Iterations(1);

// The bare transport: the same byte ranges PUT one after another with putRange, to tell
// the publisher's share from the transport's.
void BM_PutRanges(benchmark::State& state)
{
    TikTokSetup& s = tiktokSetup();
    const auto [chunk, count] = publish::TikTokPublisher::chunking(kTikTokSize);
    const QUrl address(s.server.base + QStringLiteral("/upload/1"));
    for (auto _ : state) {
        readThrough(s.file);
        QElapsedTimer timer;
        timer.start();
        for (qint64 i = 0; i < count; ++i) {
            const qint64 start = i * chunk;
            const qint64 end = i == count - 1 ? kTikTokSize : start + chunk;
            QCoro::waitFor(publish::TikTokPublisher::putChunk(address, s.file, start, end, kTikTokSize, {}));
        }
        putRangesMBps = double(kTikTokSize) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["MB/s"] = putRangesMBps;
}
BENCHMARK(BM_PutRanges)->Unit(benchmark::kMillisecond)->Iterations(1);

// One curl run that PUTs the publisher's byte ranges one after another, each from a
// sparse file of the range's length (the same zero bytes), with the same headers.
void BM_CurlRanges(benchmark::State& state)
{
    TikTokSetup& s = tiktokSetup();
    const auto [chunk, count] = publish::TikTokPublisher::chunking(kTikTokSize);
    const qint64 last = kTikTokSize - (count - 1) * chunk;
    const QString chunkFile = s.dir.filePath(QStringLiteral("chunk.bin"));
    const QString lastFile = s.dir.filePath(QStringLiteral("last.bin"));
    for (const auto& [path, size] : {std::pair{chunkFile, chunk}, std::pair{lastFile, last}})
        makeSparseFile(path, size);
    QStringList arguments;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 start = i * chunk;
        const qint64 end = i == count - 1 ? kTikTokSize : start + chunk;
        if (i > 0)
            arguments << QStringLiteral("--next");
        arguments << QStringLiteral("-sS") << QStringLiteral("--noproxy") << QStringLiteral("*") << QStringLiteral("-o")
                  << QStringLiteral("/dev/null")
                  << QStringLiteral("-H") << QStringLiteral("Expect:") // no 1 s wait for a 100 Continue
                  << QStringLiteral("-H") << QStringLiteral("Content-Type: video/mp4") << QStringLiteral("-H")
                  << QStringLiteral("Content-Range: bytes %1-%2/%3").arg(start).arg(end - 1).arg(kTikTokSize)
                  << QStringLiteral("-T") << (i == count - 1 ? lastFile : chunkFile)
                  << s.server.base + QStringLiteral("/upload/1");
    }
    for (auto _ : state) {
        const std::optional<double> mbps = timeCurl(state, {chunkFile, lastFile}, arguments, kTikTokSize);
        if (!mbps)
            return;
        curlRangesMBps = *mbps;
    }
    state.counters["MB/s"] = curlRangesMBps;
}
BENCHMARK(BM_CurlRanges)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runBenchmarks(argc, argv);
    if (tiktokMBps > 0 && curlRangesMBps > 0) {
        std::printf("TikTok publish: %.0f MB/s, curl -T of the same ranges: %.0f MB/s, ratio %.2f (target: at least "
                    "0.5)\n",
                    tiktokMBps, curlRangesMBps, tiktokMBps / curlRangesMBps);
        std::printf("TikTok publish peak resident memory above the start: %.1f MiB (target: within 64 MiB)\n",
                    tiktokPeakAboveStartMiB);
        if (putRangesMBps > 0)
            std::printf("bare putRange of the same ranges: %.0f MB/s (the transport's ratio to curl: %.2f)\n",
                        putRangesMBps, putRangesMBps / curlRangesMBps);
    }
    return 0;
}
