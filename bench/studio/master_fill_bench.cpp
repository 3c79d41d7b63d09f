// The studio's master fill for one 4 ms tick of output: 64 voices on 32
// tracks, the ten-band equaliser on; and a band change of the master
// equaliser, which recomputes the ten stages under the engine lock the fill
// also takes. The voices add a prepared signal into
// their track spans with volume and pan, as from their rings (voice rendering
// itself is not measured here). Reported as the
// share of one tick the fill takes on one core and as a real-time factor.

#include "platform/audio/null_backend.h"
#include "platform/timer/clock.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/mix_kernels.h"
#include "studio/engine/program/studio_strings.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace studio;

class PreparedVoices : public VoiceMixer {
public:
    PreparedVoices() : table_(2 * kFrames) {
        for (int i = 0; i < kFrames; ++i) {
            table_[2 * i] = static_cast<int16_t>(900 * std::sin(2 * M_PI * i / 441.0));
            table_[2 * i + 1] = static_cast<int16_t>(700 * std::sin(2 * M_PI * i / 300.0));
        }
    }
    // As a voice mixes its rendered ring into the track: volume, pan and the
    // track damp.
    void MixVoice(CSoundEngine& engine, EngineVoice& voice, int16_t* span,
                  uint32_t bytes) override {
        const uint32_t values = bytes / 2;
        const uint32_t pos = ((voice.position + voice.index * 64) % (kFrames - values)) & ~1u;
        MixStereoPan(table_.data() + pos, span, static_cast<int>(values), 24000,
                     (static_cast<int32_t>(voice.index) - 32) * 1000,
                     static_cast<int>(engine.GetTrackDamp()));
        voice.position += values;
    }

private:
    static constexpr int kFrames = 44100;
    std::vector<int16_t> table_;
};

struct Setup {
    explicit Setup(bool filters) : system(clock, false), engine(44100, clock) {
        if (!LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc"))
            throw std::runtime_error("the studio's strings could not be read");
        engine.SetOutputMode(1);
        engine.SetDeviceFactory([this] {
            return std::shared_ptr<platform::AudioBackend>(&system, [](platform::AudioBackend*) {});
        });
        if (!engine.OpenDevice())
            throw std::runtime_error("the null device could not be opened");
        channel = engine.GetOutputChannel(0);
        if (!engine.AllocMixBuffers(channel->bufferSize))
            throw std::runtime_error("no mix buffers");
        engine.SetVoiceMixer(&voices);
        for (int v = 0; v < kEngineVoices; ++v) {
            EngineVoice* voice = engine.GetVoice(v);
            voice->track = static_cast<uint32_t>(v % kEngineTracks);
            voice->active = 1;
            voice->state = kVoicePlaying;
            EngineTrack* t = engine.GetTrack(v % kEngineTracks);
            t->active = 1;
            ++t->voiceCount;
            t->volume = 20000;
            t->pan = 40 + 4 * (v % kEngineTracks);
        }
        for (int band = 1; band <= kEqBands; ++band)
            engine.SetEqBand(0, band, band % 2 ? 90 : 40);
        if (filters)
            for (int t = 0; t < kEngineTracks; ++t)
                engine.GetTrack(t)->cutoff = 4000 + 300 * t;
    }

    platform::ManualClock clock;
    platform::NullAudioBackend system;
    PreparedVoices voices;
    CSoundEngine engine;
    OutputChannel* channel = nullptr;
};

// 4 ms of 44.1 kHz stereo, rounded to whole frames.
constexpr uint32_t kTickBytes = 176 * 4;
constexpr double kTickSeconds = 176.0 / 44100.0;

// Runs the fill once per iteration and reports the wall time per tick as a
// share of the tick's 4 ms and as the real-time factor.
void RunTicks(benchmark::State& state, Setup& s) {
    std::vector<uint8_t> out(kTickBytes);
    // The voices must be heard before their fill is timed.
    bool heard = false;
    for (int tick = 0; tick < 50 && !heard; ++tick) {
        s.engine.FillMasterBuffer(out.data(), s.channel, kTickBytes);
        heard = std::any_of(out.begin(), out.end(), [](uint8_t b) { return b != 0; });
    }
    if (!heard) {
        state.SkipWithError("the master fill is silent");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.engine.FillMasterBuffer(out.data(), s.channel, kTickBytes);
        benchmark::DoNotOptimize(out.data());
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perTick = elapsed / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTickBytes);
    state.counters["tick_share_percent"] = 100.0 * perTick / kTickSeconds;
    state.counters["realtime_factor"] = kTickSeconds / perTick;
}

void BM_MasterFill64Voices32TracksEq(benchmark::State& state) {
    Setup s(false);
    RunTicks(state, s);
}
BENCHMARK(BM_MasterFill64Voices32TracksEq);

// The same with every track's resonator sweep on.
void BM_MasterFill64Voices32TracksEqFilters(benchmark::State& state) {
    Setup s(true);
    RunTicks(state, s);
}
BENCHMARK(BM_MasterFill64Voices32TracksEqFilters);

// One band change as a slider's notice makes it: the gain stored and the
// ten stages recomputed, the engine lock taken and let go.
void BM_SetEqBand(benchmark::State& state) {
    Setup s(false);
    int band = 0, value = 0;
    for (auto _ : state) {
        s.engine.SetEqBand(0, band + 1, value);
        band = (band + 1) % kEqBands;
        value = (value + 37) % 128;
    }
    benchmark::DoNotOptimize(s.channel->eqStages);
}
BENCHMARK(BM_SetEqBand);

// The part of the band change that holds the engine lock, timed from the
// lock's taking to its release: as long as this, the mixing tick waits.
void BM_SetEqBandLockHeld(benchmark::State& state) {
    Setup s(false);
    int band = 0;
    float gain = -12.5f;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        const auto start = std::chrono::steady_clock::now();
        s.channel->eqBands[band].gain = gain;
        SetupEqStages(s.channel, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        band = (band + 1) % kEqBands;
        gain = gain >= 12.5f ? -12.5f : gain + 1.5f;
    }
    benchmark::DoNotOptimize(s.channel->eqStages);
}
BENCHMARK(BM_SetEqBandLockHeld)->UseManualTime();

} // namespace
