// Time of reading an object with many keys: the program's JSON reader against nlohmann's
// own ordered parse (quadratic in the keys), and a text map filled with as many keys; and
// the reader on keys chosen to collide in an unkeyed string hash, up to a million of them,
// with its key checks per key beside the time. Google Benchmark's complexity fit shows the
// growth (N for the reader whatever the keys, N² for the ordered parse).
#include "app/models/text_map.h"
#include "support/json.h"
#include "testing/base/hostile_json.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ReaderManyKeys(benchmark::State& state)
{
    const QByteArray text = testing_support::wideJson(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(support::parseJson(text));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_ReaderManyKeys)->RangeMultiplier(2)->Range(1 << 12, 1 << 15)->Complexity()->Unit(benchmark::kMillisecond);

// The reader on `text` of `keys` keys, with its key checks per key.
void readCountingChecks(benchmark::State& state, const QByteArray& text, qint64 keys)
{
    qint64 checks = 0;
    for (auto _ : state)
        checks += testing_support::jsonKeyChecksOf([&] { benchmark::DoNotOptimize(support::parseJson(text)); });
    state.SetComplexityN(keys);
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
    state.counters["checks/key"] = double(checks) / double(state.iterations()) / double(keys);
}

// Keys that share the low 12 bits of std::hash (what an index without a secret seed probes
// by): the checks per key stay those of ordinary keys.
void BM_ReaderCollidingKeys(benchmark::State& state)
{
    readCountingChecks(state, testing_support::collidingJson(int(state.range(0)), 12), state.range(0));
}
BENCHMARK(BM_ReaderCollidingKeys)->RangeMultiplier(2)->Range(1 << 17, 1 << 20)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ReaderOrdinaryKeysChecked(benchmark::State& state)
{
    readCountingChecks(state, testing_support::wideJson(int(state.range(0))), state.range(0));
}
BENCHMARK(BM_ReaderOrdinaryKeysChecked)->RangeMultiplier(2)->Range(1 << 17, 1 << 20)->Complexity()->Unit(benchmark::kMillisecond);

void BM_OrderedParseManyKeys(benchmark::State& state)
{
    const QByteArray text = testing_support::wideJson(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(support::Json::parse(text.constData(), text.constData() + text.size()));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_OrderedParseManyKeys)->RangeMultiplier(2)->Range(1 << 12, 1 << 15)->Complexity()->Unit(benchmark::kMillisecond);

void BM_TextMapManyKeys(benchmark::State& state)
{
    QStringList keys;
    for (int i = 0; i < state.range(0); ++i)
        keys << QStringLiteral("post%1").arg(i);
    for (auto _ : state) {
        models::TextMap map;
        for (const QString& key : keys)
            map.set(key, key);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TextMapManyKeys)->RangeMultiplier(2)->Range(1 << 12, 1 << 15)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
