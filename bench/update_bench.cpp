// Fetching, verifying and unpacking a 50 MB update archive from a loopback site, against
// the same work done by `curl -o`, `sha256sum` and `unzip` (target: at most 1.2 times).
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "app/services/update/self_update.h"
#include "app/services/update/tests/fake_site.h"
#include "testing/base/source_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <vector>

using update_testing::FakeSite;

namespace {

// Used as the number of repetitions of one iteration each, so every timed run is one complete
// update and the library does not pick a count of its own.
constexpr int kRuns = 5;
// Both lists outlive the benchmark functions because main reads them afterwards. The run-by-run
// ratios pair them by position, so neither may be sorted or filled out of order.
std::vector<double> ownMs;
std::vector<double> peerMs;

// Runs a program while the event loop keeps the loopback site answering.
bool runLive(const QString& program, const QStringList& args, const QString& dir = {})
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted())
        return false;
    // The site answers from this process, so a blocking waitForFinished would leave curl waiting
    // for a reply that the stopped event loop could not send.
    while (p.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A program killed by a signal fails the first test, and one that ends with a nonzero code
    // fails the second.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fake installed copy and a signed 50 MB archive served at /c.zip.
struct Setup {
    QTemporaryDir tmp;
    FakeSite site;
    // Empty while preparation has not failed; both benchmarks check it before they time anything.
    QString error;
    update::UpdateInfo info;
    QByteArray publicKey;

    QString path(const QString& p) const { return tmp.filePath(p); }

    Setup()
    {
        qputenv("CF_UPDATE_SITE", site.base().toUtf8());
        QDir().mkpath(path("inst/clipforge/data"));
        QDir().mkpath(path("pkg/data/assets"));
        QFile(path("inst/clipforge/clipforge")).open(QIODevice::WriteOnly);
        QFile(path("inst/clipforge/data/libapp.so")).open(QIODevice::WriteOnly);
        QFile(path("pkg/clipforge")).open(QIODevice::WriteOnly);
        QFile(path("pkg/data/libapp.so")).open(QIODevice::WriteOnly);
        QFile big(path("pkg/data/assets/big.bin"));
        big.open(QIODevice::WriteOnly);
        // Blocks of 1 MiB, 50 times, make 52,428,800 bytes. Random content does not compress, so
        // the archive stays about as large as the file; fillRange counts 32-bit words, hence the
        // size divided by 4, 262,144 a block.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 50; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            big.write(block);
        }
        // Flushes the buffered tail before zip reads the file, since `big` itself lives until the
        // constructor ends.
        big.close();
        const QString script = testing_support::sourceDir() + QStringLiteral("/scripts/sign-update.sh");
        // zip runs inside pkg on ".", so the entries start at clipforge and data/. The archive is
        // written beside pkg, not in it, and so does not pack itself.
        if (!runLive("zip", {"-qr", "-1", "-X", path("c.zip"), "."}, path("pkg"))
            || !runLive("openssl", {"genpkey", "-algorithm", "ed25519", "-out", path("key.pem")})) {
            error = "zip or openssl failed";
            return;
        }
        QProcess sign;
        sign.start(script, {path("key.pem"), "1.9.0", path("c.zip")});
        sign.waitForFinished(60000);
        const QList<QByteArray> lines = sign.readAllStandardOutput().split('\n');
        QProcess pub;
        pub.start(script, {"--public", path("key.pem")});
        pub.waitForFinished(60000);
        publicKey = QByteArray::fromHex(pub.readAllStandardOutput().trimmed());
        const QByteArray archive = readAll(path("c.zip"));
        site.route("/c.zip", {200, archive});
        // A line such as `"key": "value"` splits at the quotes into an empty piece, key, a colon
        // and space, then value, so index 3 is the value. value() gives an empty string when a
        // line or piece is absent, where indexing would assert.
        info = update::UpdateInfo{"1.9.0", site.url("/c.zip"), archive.size(), {},
                          QString::fromLatin1(lines.value(0).split('"').value(3)),
                          QString::fromLatin1(lines.value(1).split('"').value(3))};
    }
};

Setup& setup()
{
    // Built at first use, inside a benchmark, when main has already made the QCoreApplication.
    // Both sides share it and so fetch the same archive.
    static Setup* s = new Setup;
    return *s;
}

void BM_SelfUpdateDownload(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        update::SelfUpdate::Options o;
        o.programPath = s.path("inst/clipforge/clipforge");
        o.publicKey = s.publicKey;
        o.workFolder = s.path("work");
        o.markerPath = s.path("marker");
        update::SelfUpdate update(o);
        QElapsedTimer clock;
        clock.start();
        // waitFor turns an event loop until the task ends, which also lets the site in this
        // process answer the download.
        const bool ready = QCoro::waitFor(update.download(s.info));
        recordIteration(state, clock, ownMs);
        if (!ready)
            state.SkipWithError(update.error().toUtf8().constData());
    }
}

void BM_CurlSha256sumUnzip(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        // Clearing the last run's output comes before the clock starts, so it is not counted.
        QDir(s.path("peer")).removeRecursively();
        QDir().mkpath(s.path("peer/out"));
        QElapsedTimer clock;
        clock.start();
        // The steps run one after another and stop at the first failure. The digest that sha256sum
        // prints is not compared; only the time to compute it matters here.
        const bool ok = runLive("curl", {"-s", "-o", s.path("peer/c.zip"), s.info.url})
            && runLive("sha256sum", {s.path("peer/c.zip")})
            && runLive("unzip", {"-q", "-o", s.path("peer/c.zip"), "-d", s.path("peer/out")});
        recordIteration(state, clock, peerMs);
        if (!ok)
            state.SkipWithError("curl, sha256sum or unzip failed");
    }
}

BENCHMARK(BM_SelfUpdateDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_CurlSha256sumUnzip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runBenchmarks(argc, argv);
    // A benchmark filter or a failed setup can leave a side without times, and then there is no
    // ratio to print.
    if (!ownMs.empty() && !peerMs.empty()) {
        const double own = median(ownMs);
        const double peer = median(peerMs);
        // With own times 100, 120, 110 and peer times of 100 each, the medians give 1.10 while the
        // runs span 1.00 to 1.20. The target is only printed and does not change the exit code.
        const RatioRange byRun = rangeOf(roundRatios(ownMs, peerMs));
        std::printf("download, verify and unpack of 50 MB, median [least..largest] of %zu runs: %s ms; curl + "
                    "sha256sum + unzip: %s ms; ratio of the medians %.2f, run by run %.2f..%.2f (target: at most "
                    "1.2)\n",
                    ownMs.size(), withSpread(ownMs, "%.1f").c_str(), withSpread(peerMs, "%.1f").c_str(), own / peer,
                    byRun.min, byRun.max);
    }
    return 0;
}
