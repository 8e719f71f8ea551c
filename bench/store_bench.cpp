// The project store's hot reads on a project of 100 sets and 100,000 run-log lines:
// the log tail that the set view reads every second and the sets of the project.
#include "app/data/project_store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

BENCHMARK_MAIN();
