#pragma once
// Timed sends of large files for the upload benchmarks: the speed in MB/s and the peak
// resident memory above the start, each sender starting with the file in the page cache.
#include "app/core/child_process.h"
#include "bench/bench_memory.h"
#include "bench/sparse_file.h"

#include <QElapsedTimer>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

struct SendTiming {
    double mbps = 0;
    double peakAboveStartMiB = -1;
};

// Reads `file` through, then times `send` of `bytes`; a failure (an exception) gives
// nothing and its message in `error`.
inline std::optional<SendTiming> timeSend(const QString& file, qint64 bytes, const std::function<void()>& send,
                                          QString& error)
{
    readThrough(file);
    resetPeak();
    const qint64 startKiB = statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    try {
        send();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
    SendTiming timing;
    timing.mbps = double(bytes) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
    timing.peakAboveStartMiB = double(statusKiB("VmHWM") - startKiB) / 1024;
    return timing;
}

// The same, skipping the benchmark with the failure's message.
inline std::optional<SendTiming> timeSend(benchmark::State& state, const QString& file, qint64 bytes,
                                          const std::function<void()>& send)
{
    QString error;
    const std::optional<SendTiming> timing = timeSend(file, bytes, send, error);
    if (!timing)
        state.SkipWithError(error.toUtf8().constData());
    return timing;
}

// One curl run with `arguments` (transfers separated by --next) that sends `bytes`, once
// `files` are read through; its MB/s by curl's own transfer times (-w %{time_total} of
// each transfer, summed), so that curl's start as a process does not count, or nothing
// when curl failed (its message in `error`).
inline std::optional<double> timeCurl(const QStringList& files, const QStringList& arguments, qint64 bytes,
                                      QString& error)
{
    for (const QString& file : files)
        readThrough(file);
    const QStringList timeTotal{QStringLiteral("-w"), QStringLiteral("%{time_total}\n")};
    QStringList args = timeTotal;
    for (const QString& a : arguments) {
        args << a;
        if (a == QStringLiteral("--next"))
            args << timeTotal;
    }
    const core::ChildResult r = QCoro::waitFor(core::ChildProcess::run({QStringLiteral("curl"), args}, 600000));
    if (!r.ok()) {
        error = QStringLiteral("curl failed: ") + QString::fromUtf8(r.err.right(300));
        return std::nullopt;
    }
    double seconds = 0;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.trimmed().isEmpty())
            seconds += line.trimmed().toDouble();
    if (seconds <= 0) {
        error = QStringLiteral("curl printed no transfer time");
        return std::nullopt;
    }
    return double(bytes) / 1e6 / seconds;
}

// The same, skipping the benchmark with the failure's message.
inline std::optional<double> timeCurl(benchmark::State& state, const QStringList& files, const QStringList& arguments,
                                      qint64 bytes)
{
    QString error;
    const std::optional<double> mbps = timeCurl(files, arguments, bytes, error);
    if (!mbps)
        state.SkipWithError(error.toUtf8().constData());
    return mbps;
}
