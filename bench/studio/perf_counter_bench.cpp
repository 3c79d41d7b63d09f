// A performance counter's start and stop pair against the two clock reads
// it stands on: what measuring costs the 4 ms engine tick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "studio/engine/output/perf_counter.h"

namespace {

void BM_CounterPair(benchmark::State& state) {
    studio::CPerfCounter counter("bench", 100, "Bench");
    counter.Start();
    counter.Stop();
    if (counter.GetCount() != 1)
        throw std::runtime_error("the counter did not count");
    for (auto _ : state) {
        counter.Start();
        counter.Stop();
    }
    benchmark::DoNotOptimize(counter.LastAverageMs());
}
BENCHMARK(BM_CounterPair);

void BM_TwoClockReads(benchmark::State& state) {
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        auto b = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_TwoClockReads);

} // namespace
