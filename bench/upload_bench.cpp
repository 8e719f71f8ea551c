// Memory of a multi-gigabyte upload: a 3 GiB file (sparse, so making it is free) sent
// whole as the body and as a multipart part to the loopback fake, which only counts the
// bytes. The file is streamed piece by piece, so the process's peak resident size may grow
// by a few buffers only: the counter rss_growth_mib is the growth of the peak over the
// run (goal: under 64 MiB, flat in the file size).
//
// The TikTok publisher's draft of a 1 GiB sparse file in its byte-range chunks, against
// `curl -T` of the same ranges, both to the upload sink (bench/upload_sink.cpp: a process
// of its own with plain sockets that discards the bodies), in interleaved rounds: the
// publisher's time over curl's own transfer time (goal: at most 1.0; least, median and
// largest of the rounds) and its peak resident memory above the start (goal: within
// 32 MiB) are printed at the end, with the bare transport's putChunk of the same ranges
// beside them. Every timed sender's files are read through once before
// it starts, so none pays the first read of their cache pages. The sink drops a body
// uncopied and polls for it without sleeping, so no sender pays for the sink's copy or for
// waking it (each runs faster than against a sink that copies and sleeps, curl included).
#include "app/core/child_process.h"
#include "app/services/net/http_transport.h"
#include "testing/publish/http_fake.h"
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "app/services/publish/platforms/youtube_publisher.h"
#include "bench/bench_run.h"
#include "bench/bench_rounds.h"
#include "bench/upload_sink.h"
#include "bench/upload_timing.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>

using namespace models;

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
        QCoro::waitFor(net::sendFile(upload.fake.url(QStringLiteral("/raw")), upload.file, {}));
    finish(state, upload, before, size);
}
BENCHMARK(BM_SendFile)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Multipart(benchmark::State& state)
{
    const qint64 size = state.range(0) * GiB;
    Upload upload(size);
    const double before = peakRssMiB();
    for (auto _ : state) {
        net::UploadFile part;
        part.field = QStringLiteral("video");
        part.file = upload.file;
        part.contentType = QStringLiteral("video/mp4");
        QCoro::waitFor(net::postMultipart(upload.fake.url(QStringLiteral("/form")), {part}, {}));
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
        QCoro::waitFor(net::putResumable(session, upload.file, {}, {}));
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
constexpr int kTikTokRounds = 5;

struct TikTokSetup {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("big.mp4"));
    QString chunkFile = dir.filePath(QStringLiteral("chunk.bin"));
    QString lastFile = dir.filePath(QStringLiteral("last.bin"));
    UploadSink sink;
    QStringList curlArguments;

    TikTokSetup()
    {
        makeSparseFile(file, kTikTokSize);
        // curl PUTs the publisher's byte ranges one after another, each from a sparse file of
        // the range's length (the same zero bytes), with the same headers.
        const auto [chunk, count] = publish::TikTokPublisher::chunking(kTikTokSize);
        makeSparseFile(chunkFile, chunk);
        makeSparseFile(lastFile, kTikTokSize - (count - 1) * chunk);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 start = i * chunk;
            const qint64 end = i == count - 1 ? kTikTokSize : start + chunk;
            if (i > 0)
                curlArguments << QStringLiteral("--next");
            curlArguments << QStringLiteral("-sS") << QStringLiteral("--noproxy") << QStringLiteral("*")
                          << QStringLiteral("-o") << QStringLiteral("/dev/null")
                          << QStringLiteral("-H") << QStringLiteral("Expect:") // no 1 s wait for a 100 Continue
                          << QStringLiteral("-H") << QStringLiteral("Content-Type: video/mp4") << QStringLiteral("-H")
                          << QStringLiteral("Content-Range: bytes %1-%2/%3").arg(start).arg(end - 1).arg(kTikTokSize)
                          << QStringLiteral("-T") << (i == count - 1 ? lastFile : chunkFile)
                          << sink.base() + QStringLiteral("/upload/1");
        }
    }
};

std::optional<SendTiming> tiktokPublish(const TikTokSetup& s, QString& error)
{
    publish::TikTokPublisher::Options options;
    options.api = s.sink.base();
    options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    publish::TikTokPublisher tiktok(options);
    publish::PublishItem item;
    item.file = s.file;
    const TextMap secrets{{QStringLiteral("access_token"), QStringLiteral("a")},
                          {QStringLiteral("expires_at"), QStringLiteral("99999999999999")}};
    return timeSend(s.file, kTikTokSize, [&] { QCoro::waitFor(tiktok.publish(item, {}, secrets, {}, [](double) {}, {})); },
                    error);
}

// The bare transport: the same byte ranges PUT one after another with putChunk.
std::optional<SendTiming> putRanges(const TikTokSetup& s, QString& error)
{
    const auto [chunk, count] = publish::TikTokPublisher::chunking(kTikTokSize);
    const QUrl address(s.sink.base() + QStringLiteral("/upload/1"));
    return timeSend(s.file, kTikTokSize, [&] {
        for (qint64 i = 0; i < count; ++i) {
            const qint64 start = i * chunk;
            const qint64 end = i == count - 1 ? kTikTokSize : start + chunk;
            QCoro::waitFor(publish::TikTokPublisher::putChunk(address, s.file, start, end, kTikTokSize, {}));
        }
    }, error);
}

// The publisher, the bare transport and curl in interleaved rounds; false on a failure.
bool compareTikTok()
{
    TikTokSetup s;
    if (s.sink.base().isEmpty()) {
        std::printf("TikTok upload: the upload sink did not start\n");
        return false;
    }
    std::vector<double> publishRatio, putRatio, publishMBps, curlMBps, peaks;
    QString error;
    for (int round = 0; round < kTikTokRounds; ++round) {
        std::optional<double> curl;
        std::optional<SendTiming> published, put;
        if (round % 2)
            curl = timeCurl({s.chunkFile, s.lastFile}, s.curlArguments, kTikTokSize, error);
        if (error.isEmpty())
            published = tiktokPublish(s, error);
        if (error.isEmpty())
            put = putRanges(s, error);
        if (error.isEmpty() && !(round % 2))
            curl = timeCurl({s.chunkFile, s.lastFile}, s.curlArguments, kTikTokSize, error);
        if (!error.isEmpty()) {
            std::printf("TikTok upload failed: %s\n", qPrintable(error));
            return false;
        }
        publishRatio.push_back(*curl / published->mbps); // the publisher's time over curl's
        putRatio.push_back(*curl / put->mbps);
        publishMBps.push_back(published->mbps);
        curlMBps.push_back(*curl);
        peaks.push_back(published->peakAboveStartMiB);
    }
    std::printf("TikTok upload: the publisher's draft of a 1 GiB file in its byte ranges against curl -T of the same "
                "ranges (curl's -w %%{time_total} of each), both to the upload sink (a child process with plain sockets that drops the bodies uncopied, never sleeping while they come), %d "
                "interleaved rounds\n",
                kTikTokRounds);
    std::printf("TikTok upload: median %.0f MB/s, curl %.0f MB/s (its own transfer time); largest peak resident "
                "memory above the start %.1f MiB (target: within 32 MiB)\n",
                median(publishMBps), median(curlMBps), *std::max_element(peaks.begin(), peaks.end()));
    printSpread("TikTok upload time / curl", publishRatio, 1.0);
    printSpread("bare putChunk time / curl", putRatio, 0);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runBenchmarks(argc, argv);
    if (!compareTikTok())
        return 1;
    return 0;
}
