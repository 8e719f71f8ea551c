// The project store's hot reads on a project of 100 sets and 100,000 run-log lines:
// the log tail that the set view reads every second (beside the same query through the
// sqlite3 C API on the same file, the floor it is held to: within 1.5 times) and the sets
// of the project. Runs with TZ unset, as a desktop program does.
#include "app/data/project_store.h"
#include "bench/bench_run.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <sqlite3.h>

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

void BM_LogTail(benchmark::State& state)
{
    ProjectStore& store = *project().store;
    const QString setId = QStringLiteral("set-050");
    for (auto _ : state) {
        const QList<LogLine> tail = store.logTailAt(setId);
        benchmark::DoNotOptimize(tail.size());
    }
}
BENCHMARK(BM_LogTail)->Unit(benchmark::kMicrosecond);

// The same 800 rows read with the C API: each time taken as a number and each line
// decoded into a QString, nothing else.
void BM_LogTailSqliteApi(benchmark::State& state)
{
    ProjectStore& store = *project().store;
    const QByteArray file = QDir(store.dataDir()).filePath(QStringLiteral("project.db")).toUtf8();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the database");
        return;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT at, line FROM run_log WHERE set_id=? ORDER BY seq DESC LIMIT ?", -1,
                       &statement, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, "set-050", -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 2, 800);
        qint64 sum = 0;
        qsizetype chars = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sum += sqlite3_column_int64(statement, 0);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            chars += QString::fromUtf8(text, sqlite3_column_bytes(statement, 1)).size();
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_LogTailSqliteApi)->Unit(benchmark::kMicrosecond);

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

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    runBenchmarks(argc, argv);
    return 0;
}
