// Memory of a multi-gigabyte upload: a 3 GiB file (sparse, so making it is free) sent
// whole as the body and as a multipart part to the loopback fake, which only counts the
// bytes. The file is streamed piece by piece, so the process's peak resident size may grow
// by a few buffers only: the counter rss_growth_mib is the growth of the peak over the
// run (goal: under 64 MiB, flat in the file size).
#include "app/services/publish/http_transport.h"
#include "app/services/publish/testing/http_fake.h"
#include "app/services/publish/youtube_publisher.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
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
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.resize(size);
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
