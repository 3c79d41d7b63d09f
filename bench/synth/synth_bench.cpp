#include "synth/synth_engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// One voice rendering the default pattern with a resonant filter and the
// distortion on, in blocks of the given size. "s/sample" is the time per
// rendered sample; "realtime_x" is how many voices at 44,100 Hz one core keeps
// up with.
void BM_RenderVoice(benchmark::State& state) {
    const auto block = static_cast<int32_t>(state.range(0));
    ravlin::TSynthEngine engine;
    ravlin::Initialise(engine);
    ravlin::TSynthSettings s = ravlin::ReadSettings(engine);
    s.params.resonance = 0.6;
    s.params.distortionMix = 0.5;
    ravlin::WriteSettings(engine, s);
    // A beat of the pattern must sound before its rendering is timed.
    std::vector<int16_t> beat(ravlin::kDefaultRate / 2);
    ravlin::SetTempo(engine, 120.0);
    ravlin::SetPosition(engine, 0);
    ravlin::Render(engine, beat.data(), static_cast<int32_t>(beat.size()));
    if (std::all_of(beat.begin(), beat.end(), [](int16_t v) { return v == 0; })) {
        state.SkipWithError("the voice renders silence");
        return;
    }
    std::vector<int16_t> out(block);
    int64_t position = 0;
    for (auto _ : state) {
        ravlin::SetTempo(engine, 120.0);
        ravlin::SetPosition(engine, position);
        ravlin::Render(engine, out.data(), block);
        benchmark::DoNotOptimize(out.data());
        position += block;
    }
    const double samples = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["s/sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(samples / ravlin::kDefaultRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderVoice)->Arg(64)->Arg(512)->Arg(4096);

} // namespace
