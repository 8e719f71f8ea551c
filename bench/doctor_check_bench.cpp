// The component doctor's full check with six version probes that each take one second,
// against the same probes run one after another.
#include "app/core/app_settings.h"
#include "app/core/shell_env.h"
#include "app/services/doctor/doctor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

using namespace core;

namespace {

// A PATH and HOME holding only the stand-in probes.
QTemporaryDir& folder()
{
    // Made on the first call and removed with its contents when statics are destroyed at exit, so
    // the probes outlive both benchmarks.
    static QTemporaryDir dir;
    return dir;
}

// Has to run before the first check, since it replaces PATH and HOME for the whole process and so
// for the probes it starts.
void prepare()
{
    const QString bin = folder().filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // Writes one shell script into bin. Without the owner's execute bit a PATH search would not
    // run it.
    auto program = [&](const QString& name, const QByteArray& body) {
        QFile f(bin + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    };
    // sleep is named by its full path because PATH will hold only bin, which has no sleep.
    for (const char* name : {"node", "ffmpeg", "git", "claude", "codex", "koda"})
        program(QString::fromLatin1(name), "/bin/sleep 1; echo v1\n");
    program(QStringLiteral("npm"), "exit 0\n");
    program(QStringLiteral("ffprobe"), "exit 0\n");
    qputenv("PATH", bin.toUtf8());
    qputenv("HOME", folder().filePath(QStringLiteral("home")).toUtf8());
    // Comes after PATH is changed; reset any earlier, ShellEnv could still meet the old value.
    ShellEnv::resetPath();
    AppSettings::LoadOptions options;
    options.settingsFile = folder().filePath(QStringLiteral("settings.ini"));
    options.dataDir = folder().filePath(QStringLiteral("data"));
    AppSettings::instance().load(options);
    AppSettings::instance().setLmUrl(QStringLiteral("http://127.0.0.1:9/v1")); // refused at once
}

void BM_CheckAll(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(doctor::Doctor::checkAll()));
}
// Wall time, because the wait is spent in sleeping child processes and this process's CPU time
// would barely show it.
BENCHMARK(BM_CheckAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

QCoro::Task<int> serial()
{
    int ok = 0;
    for (const doctor::Component& c : doctor::Doctor::components()) {
        // The next check starts only when this one has finished, so the one-second probes add up
        // instead of overlapping.
        const doctor::ComponentStatus s = co_await doctor::Doctor::check(c);
        ok += s.ok;
    }
    co_return ok;
}

void BM_ChecksOneAfterAnother(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(serial()));
}
BENCHMARK(BM_ChecksOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
