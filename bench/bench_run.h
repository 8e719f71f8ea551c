#pragma once
// How the benchmarks run: the part of main that hands over to Google Benchmark, and
// iterations timed by hand whose milliseconds are kept for a median.
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <vector>

// Runs the benchmarks that the command line asks for.
inline void runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// Ends an iteration timed by `clock`: its seconds are the iteration's time and its
// milliseconds go to `ms`.
inline void recordIteration(benchmark::State& state, const QElapsedTimer& clock, std::vector<double>& ms)
{
    ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
}
