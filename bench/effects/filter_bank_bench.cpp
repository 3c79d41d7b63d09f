// The spectral filter bank's real-time load: the time of one 8,192-float
// stereo preview block over the block's own duration (4,096 frames at
// 44.1 kHz), at precisions 3, 4, 8 and 10 and N 1024 to 32768; one offline
// pass at precision 3, N 4096, over a stereo object of 60 s; one stroke step
// of the spectrum display. Each checks its result first.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "arranger/effects/spectral/filter_bank.h"
#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectrum_display.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"

namespace {

// Measures the spectral filter on preview blocks and on a whole object, and a stroke on the
// spectrum display beside a plain image copy. The filter benchmarks share one setup: TheWorld
// starts the program state once, Use sets the global parameters and prepares the buffers, Object
// makes a noise source and RunOf describes it for RunSpectralFilter. The parameters and buffers
// are global, so each benchmark that calls Use frees the buffers at its end, before the next one
// prepares its own.
constexpr int32_t kBlock = 8192;
// 8192 floats are 4096 stereo frames, or about 92.9 ms at 44.1 kHz.
constexpr double kBlockSeconds = kBlock / 2 / 44100.0;

struct World {
    World() {
        // The services are installed before InitDefaults and taken out only after FreeAppState, so
        // both run with them in place.
        InstallServices(&services);
        if (InitDefaults() != 1)
            std::abort();
    }
    ~World() {
        FreeAppState();
        InstallServices(nullptr);
    }
    RecordingServices services;
};

World& TheWorld() {
    static World w;
    return w;
}

// The value depends on the index alone, so the checks can recompute the expected sample anywhere
// without keeping a copy of the source. The remainder lies in 0 to 16000, which gives -8000 to
// 8000; index 0 gives -8000.
int16_t Noise(int32_t i) {
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
    x ^= x >> 15;
    return static_cast<int16_t>(static_cast<int32_t>(x % 16001) - 8000);
}

// An interleaved stereo object of noise.
ProjektInfo* Object(int32_t frames) {
    NewProjektParams r = PhysicalRecord("bench", MEM_RAM | SI_STEREO, frames, 1, "/tmp");
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr)
        std::abort();
    VPointer* w = CreateShortPointer(TrackAt(p, 0), 0, VP_WRITE, "BENCH", __LINE__);
    // The pointer steps through interleaved values, two for each frame.
    for (int32_t i = 0; i < 2 * frames; ++i)
        WriteSampleValue(w, Noise(i));
    DeleteVPointer(w, "BENCH", __LINE__);
    return p;
}

SpectralRun RunOf(ProjektInfo* p) {
    SpectralRun r;
    r.operation = 1;
    r.source = r.second = TrackAt(p, 0);
    r.channels = 2;
    r.layout = 2;
    // These are counted in frames, not in interleaved values.
    r.length = r.available = r.endBound = p->pi_Size;
    return r;
}

void Use(int32_t n, int32_t precision) {
    // The defaults come first because the settings below replace some of them. The buffers are
    // prepared last, once the resolution and precision are in place.
    SetSpectralDefaults(false);
    SetSpectralFirstUse(true);
    gSpectralParams.Resolution = n;
    gSpectralParams.Filter_Precision = gSpectralParams.Filter_Precision_Realtime = precision;
    gSpectralParams.Mode = 1;
    gSpectralParams.Edit_Mode = 2;
    SpectralRunType = 1;
    SpectralContinueFlag = 1;
    if (PrepareSpectralBuffers() != 1)
        std::abort();
}

void BM_PreviewBlock(benchmark::State& state) {
    TheWorld();
    const int32_t precision = static_cast<int32_t>(state.range(0));
    const int32_t n = static_cast<int32_t>(state.range(1));
    Use(n, precision);
    ProjektInfo* p = Object(44100 * 20);
    std::vector<float> block(kBlock);
    SpectralPreview preview{0, kBlock, block.data()};
    SpectralRun run = RunOf(p);
    run.preview = &preview;
    if (PrepareFilterBankPreview(run) != 1) {
        state.SkipWithError("no set-up");
        return;
    }
    // The check: after the bank's delay the preview is the input (precisions
    // 3 and 4) or close to it.
    const int32_t warm = (4 * n) / kBlock + 2;
    for (int32_t k = 0; k < warm; ++k)
        RunSpectralFilter(run);
    RunSpectralFilter(run);
    // The block just made is number warm, counting from 0, so its first float should match this
    // index of the source: 16384 at N 1024.
    const int64_t at = static_cast<int64_t>(warm) * kBlock;
    double worst = 0.0;
    for (int32_t i = 0; i < kBlock; ++i)
        worst = std::max<double>(
            worst, std::fabs(block[static_cast<size_t>(i)] - Noise(static_cast<int32_t>(at + i))));
    // The source holds whole numbers, so the limit allows one step of the 16-bit scale and a
    // little rounding. It applies to precisions 3 and 4 alone.
    if (precision <= 4 && worst > 1.01) {
        state.SkipWithError("the preview does not return the input");
        return;
    }
    for (auto _ : state) {
        RunSpectralFilter(run);
        benchmark::DoNotOptimize(block.data());
    }
    // The flags turn this into the time per block divided by kBlockSeconds / 100, a percentage of
    // the block's playing time. A block that takes 0.929 ms of CPU time shows as 1.
    state.counters["load %"] =
        benchmark::Counter(kBlockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
    // The preview is ended while the project its run points to still exists.
    EndFilterBankPreview();
    DeleteProjekt(p);
    FreeSpectralBuffers();
    FreeFilterBank();
}

void BM_Offline60s(benchmark::State& state) {
    TheWorld();
    Use(4096, 3);
    ProjektInfo* p = Object(44100 * 60);
    const SpectralRun run = RunOf(p);
    for (auto _ : state)
        RunSpectralFilter(run);
    VPointer* w = CreateShortPointer(TrackAt(p, 0), 0, VP_READ, "BENCH", __LINE__);
    double worst = 0.0;
    for (int32_t i = 0; i < 2 * p->pi_Size; ++i)
        worst = std::max<double>(worst, std::fabs(ReadSampleValue(w) - Noise(i)));
    DeleteVPointer(w, "BENCH", __LINE__);
    // The passes run over the same object one after another, so the allowance grows by one step
    // for each: 1.01 for the single registered pass.
    if (worst > state.iterations() + 0.01)
        state.SkipWithError("a flat pass changed the object");
    DeleteProjekt(p);
    FreeSpectralBuffers();
    FreeFilterBank();
}

// One step of a stroke over the whole area at N 32768: the pixel curve
// into the curves and the redraw's items; beside it one copy of the area's
// image (600 x 300, 32 bits).
void BM_StrokeStep(benchmark::State& state) {
    TheWorld();
    Use(32768, 3);
    // The display's size and frequency limits are set before the axis is computed.
    gSpectralSizes.FftSize = 32768;
    SpectralDisplayMin = 10.0f;
    SpectralDisplayMax = 100000.0f;
    SpectrumView view;
    view.SetArea({20, 20, 620, 320});
    view.ComputeFrequencyAxis();
    // A level stroke at gain 0.5 over the width of the area, so one curve entry near 0.5 shows
    // that the points reached the filter curve.
    const int32_t y = static_cast<int32_t>(view.GainY(0.5));
    for (int32_t x = 21; x < 620; ++x)
        view.AddPoint(x, y);
    view.ApplyPixelCurve();
    if (std::fabs(SpectralCurves()->slots[0].FilterCurve[10000] - 0.5f) > 0.05f) {
        state.SkipWithError("the stroke did not set the curve");
        return;
    }
    for (auto _ : state) {
        // The same 599 points are added in each pass, so the passes do equal work.
        for (int32_t x = 21; x < 620; ++x)
            view.AddPoint(x, y);
        view.ApplyPixelCurve();
        benchmark::DoNotOptimize(view.Picture(20, 620));
    }
    FreeSpectralBuffers();
}

void BM_AreaImageCopy(benchmark::State& state) {
    // The area's 600 x 300 pixels at four bytes each make 720,000 bytes per copy.
    std::vector<uint32_t> a(600 * 300, 0x99bcd4u), b(600 * 300);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
    }
}

// Registers four precisions with six sizes each, 24 runs in all. The order in Args matters:
// BM_PreviewBlock reads the precision from range(0) and N from range(1).
void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t p : {3, 4, 8, 10})
        for (int64_t n = 1024; n <= 32768; n *= 2)
            b->Args({p, n});
}

BENCHMARK(BM_PreviewBlock)->Apply(Sizes)->Unit(benchmark::kMillisecond);
// Fixed at one pass, so the result check follows a single run over the object.
BENCHMARK(BM_Offline60s)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StrokeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaImageCopy)->Unit(benchmark::kMillisecond);

} // namespace
