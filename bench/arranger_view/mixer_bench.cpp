// One 20 ms poll of the mixer window while it plays (the levels of eight
// strips and the master taken, the meters decayed and the ten meters drawn)
// against one copy of the window's 632 x 294 image.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstring>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/dialogs/playback/mixer_dlg.h"
#include "arranger/shell/frame/program/app.h"
#include "bench/arranger_view/bench_program.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"

namespace {

// Times one poll of the mixer window against a plain copy of an image of the same size. The
// Program, built on first use, starts the application, opens an arrangement and shows the mixer;
// the poll benchmark and main share that one instance. The poll draws into an image of its own
// rather than on the screen. Teardown sits in main, after the benchmarks have run, because the
// window and the song must last until then.
struct Program {
    ProjektInfo* song = nullptr;

    Program() {
        if (StartBenchProgram("arranger_mixer_bench").empty())
            return;
        NewProjektParams r = ArrangementRecord("BENCH.VIP", 3, 8);
        r.np_Length = 44100;
        song = NewDocumentFromRecord(&r);
        if (song == nullptr)
            return;
        CurrentProjekt = song;
        ToggleMixerWindow();
        // Delivers the events that opening the window has queued, so that this work does not fall
        // into the timed loop.
        platform::UiApplication::processEvents();
    }
};

Program& TheProgram() {
    static Program program;
    return program;
}

void BM_MixerPoll(benchmark::State& state) {
    Program& p = TheProgram();
    if (MixerWindow == nullptr) {
        state.SkipWithError("no mixer window");
        return;
    }
    QImage image = platform::MakeImage(kMixerWidth, kMixerHeight);
    platform::Canvas dc(&image);
    // The check: a full-scale level lights the whole first bar.
    SetMixerMeterLevel(p.song, 0, 32767, 32767);
    MixerWindow->DrawMeters(dc);
    const LevelMeter& m = MixerWindow->State().Meter(0);
    if (image.pixel(m.left + 4, m.top + 2) == image.pixel(m.left + 4, m.top + m.height + 4)) {
        state.SkipWithError("the meter drew nothing");
        return;
    }
    int32_t level = 1000;
    for (auto _ : state) {
        // The levels keep changing from poll to poll and stay within 0 to 32767: 1000 gives 19345,
        // which gives 16688.
        level = (level * 7 + 12345) % 32768;
        for (int32_t t = 0; t < 8; ++t) {
            SetMixerMeterLevel(p.song, t, level, level / 2);
        }
        SetMixerMeterLevel(p.song, -1, level, level);
        MixerWindow->State().DecayMeters();
        MixerWindow->DrawMeters(dc);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_MixerPoll);

void BM_CopyMixerImage(benchmark::State& state) {
    QImage from = platform::MakeImage(kMixerWidth, kMixerHeight);
    from.fill(0xFF336699);
    QImage to = platform::MakeImage(kMixerWidth, kMixerHeight);
    const size_t bytes = static_cast<size_t>(from.sizeInBytes());
    std::memcpy(to.bits(), from.constBits(), bytes);
    if (to != from) {
        state.SkipWithError("copy differs");
        return;
    }
    for (auto _ : state) {
        std::memcpy(to.bits(), from.constBits(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyMixerImage);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // When a filter has left out the poll benchmark, this call is the one that builds the program.
    if (TheProgram().song != nullptr) {
        // The call is a toggle, so it is made only while the window exists, and before the
        // documents go.
        if (MixerWindow != nullptr)
            ToggleMixerWindow();
        theApp.DocTemplate()->closeAllDocuments();
        theApp.ExitInstance();
    }
    return 0;
}
