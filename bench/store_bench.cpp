// The project store's hot reads on a project of 100 sets and 100,000 run-log lines:
// the log tail that the set view reads every second (beside the same query through the
// sqlite3 C API on the same file building the same list, the floor it is held to: within
// 1.2 times, interleaved rounds), the sets of the project, and run-log appends. Runs with TZ unset, as a desktop program does.
#include "app/data/project_store.h"
#include "app/services/promo/sets/set_queue.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <sqlite3.h>

using namespace data;
using namespace models;

namespace {

constexpr int setCount = 100;
constexpr int linesPerSet = 1000;

struct Project {
    QTemporaryDir tmp;
    ProjectStore* store = nullptr;

    Project()
    {
        store = &ProjectStore::of(tmp.path() + QStringLiteral("/product"));
        QStringList lines;
        for (int i = 0; i < linesPerSet; ++i)
            lines.append(QStringLiteral("[agent] step %1: edited work/recipe.json and rendered a preview").arg(i));
        for (int i = 0; i < setCount; ++i) {
            VideoSet set;
            set.id = QStringLiteral("set-%1").arg(i, 3, 10, QLatin1Char('0'));
            set.created = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(i) * 60'000);
            set.lang = QStringLiteral("en");
            set.wishes = QStringLiteral("Show the main features in a short tour");
            set.status = SetStatus::done;
            set.title = QStringLiteral("Set %1").arg(i);
            set.result = QString(400, u'r');
            store->saveSet(set);
            store->appendLog(set.id, lines);
        }
    }
};

Project& project()
{
    static Project p;
    return p;
}

constexpr int tailReadsPerRound = 20;
const QString tailSet = QStringLiteral("set-050");

void readTails()
{
    ProjectStore& store = *project().store;
    for (int i = 0; i < tailReadsPerRound; ++i) {
        const QList<LogLine> tail = store.logTailAt(tailSet);
        benchmark::DoNotOptimize(tail.size());
    }
}

void BM_LogTail(benchmark::State& state)
{
    ProjectStore& store = *project().store;
    for (auto _ : state) {
        const QList<LogLine> tail = store.logTailAt(tailSet);
        benchmark::DoNotOptimize(tail.size());
    }
}
BENCHMARK(BM_LogTail)->Unit(benchmark::kMicrosecond);

// The anchor: the same query prepared once on the same file through the C API, building
// the same list the store returns: each time as the same local date-time (the system
// zone's offset taken once per read), each line decoded into a QString, oldest first.
class SqliteTail {
public:
    SqliteTail()
    {
        const QByteArray file = QDir(project().store->dataDir()).filePath(QStringLiteral("project.db")).toUtf8();
        if (sqlite3_open_v2(file.constData(), &_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return;
        sqlite3_prepare_v2(_db, "SELECT at, line FROM run_log WHERE set_id=? ORDER BY seq DESC LIMIT ?", -1,
                           &_statement, nullptr);
    }
    ~SqliteTail()
    {
        sqlite3_finalize(_statement);
        sqlite3_close(_db);
    }
    bool ok() const { return _statement != nullptr; }

    QList<LogLine> read()
    {
        const int offset = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc());
        sqlite3_bind_text(_statement, 1, "set-050", -1, SQLITE_STATIC);
        sqlite3_bind_int(_statement, 2, ProjectStore::logTail);
        QList<LogLine> out;
        out.reserve(ProjectStore::logTail);
        while (sqlite3_step(_statement) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_statement, 1));
            out.append(LogLine{QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(_statement, 0), Qt::OffsetFromUTC, offset),
                               QString::fromUtf8(text, sqlite3_column_bytes(_statement, 1))});
        }
        sqlite3_reset(_statement);
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    sqlite3* _db = nullptr;
    sqlite3_stmt* _statement = nullptr;
};

void BM_LogTailSqliteApi(benchmark::State& state)
{
    SqliteTail anchor;
    if (!anchor.ok()) {
        state.SkipWithError("cannot open the database");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(anchor.read().size());
}
BENCHMARK(BM_LogTailSqliteApi)->Unit(benchmark::kMicrosecond);

void compareLogTail()
{
    SqliteTail anchor;
    if (!anchor.ok()) {
        std::printf("log tail: cannot open the database\n");
        return;
    }
    const Rounds rounds = interleave(
        11, readTails, [&] {
            for (int i = 0; i < tailReadsPerRound; ++i)
                benchmark::DoNotOptimize(anchor.read().size());
        });
    printRounds("log tail", "ProjectStore::logTailAt (800 of 100,000 lines) against the sqlite3 C API running the same "
                "query and building the same list of local date-times and lines, 20 reads a round",
                rounds, 1.2);
}

void BM_Sets(benchmark::State& state)
{
    ProjectStore& store = *project().store;
    for (auto _ : state) {
        const QList<VideoSet> sets = store.sets();
        benchmark::DoNotOptimize(sets.size());
    }
}
BENCHMARK(BM_Sets)->Unit(benchmark::kMicrosecond);

void BM_AppendLogBatch(benchmark::State& state)
{
    ProjectStore& store = *project().store;
    const QStringList batch(int(state.range(0)), QStringLiteral("[agent] progress line"));
    for (auto _ : state)
        store.appendLog(QStringLiteral("set-099"), batch);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendLogBatch)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// The largest batch the set queue hands the store at once (5000 short lines, or 512 KiB
// of lines cut at 16 KiB), trims included: the interface
// thread is held this long at most per batch, the goal under 50 ms.
void BM_AppendLogLargestBatch(benchmark::State& state)
{
    ProjectStore& store = *project().store;
    const bool longLines = state.range(0) == 1;
    const QString line = longLines ? QString(ProjectStore::logLineBytes, u'x') : QStringLiteral("[agent] progress line");
    const int count = longLines ? int(promo::SetQueue::kLogBatchBytes / ProjectStore::logLineBytes) : ProjectStore::logKeep;
    const QStringList batch(count, line);
    for (auto _ : state)
        store.appendLog(QStringLiteral("set-098"), batch);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendLogLargestBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    runBenchmarks(argc, argv);
    compareLogTail();
    return 0;
}
