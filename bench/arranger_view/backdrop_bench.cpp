// The layout of an arrangement window of 64 tracks in three sections at
// 1024 x 768, against one copy of a 1024 x 768 32-bit image.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/frame/windows/project_frame.h"
#include "arranger/shell/view/arrange_view.h"
#include "bench/arranger_view/bench_program.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"

namespace {

constexpr int kTracks = 64;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Built once for all benchmarks. When the start or the document fails, view stays null, and both
// the benchmark and main test it.
struct Program {
    ProjektInfo* song = nullptr;
    CQav4View* view = nullptr;

    Program() {
        if (StartBenchProgram("arranger_backdrop_bench").empty())
            return;
        // The widest mixer layout, repeated over 64 tracks.
        MixerChannelRow& row = MixerChannelTable[12];
        // Repeats the row's own tracks in turn: with a count of 24, track 24 would take the flags
        // of track 0 and track 25 those of track 1.
        for (int t = row.mc_TrackCount; t < kTracks; ++t)
            row.mc_TrackFlags[t] = row.mc_TrackFlags[t % row.mc_TrackCount];
        NewProjektParams r = ArrangementRecord("BENCH.VIP", 12, kTracks);
        r.np_Length = 44100;
        song = NewDocumentFromRecord(&r);
        if (song == nullptr)
            return;
        song->pi_ViewCount = 3;
        view = dynamic_cast<CQavMDIChildWnd*>(song->pi_FrameWnd)->View();
        view->moveWindow(2, 2, kWidth, kHeight);
        // Lets the pending window events run now, so that they do not fall into the timed loop.
        platform::UiApplication::processEvents();
    }
};

Program& TheProgram() {
    static Program program;
    return program;
}

// RenderBackdrop lowers the visible end to the rows that fit. Without setting it back to 64, every
// call after the first would start from 32 tracks and measure less work.
void Layout(Program& p) {
    p.song->pi_FirstVisibleTrack = 0;
    p.song->pi_VisibleTrackEnd = kTracks;
    p.view->RenderBackdrop();
}

void BM_RenderBackdrop(benchmark::State& state) {
    Program& p = TheProgram();
    if (p.view == nullptr) {
        state.SkipWithError("no arrangement window");
        return;
    }
    Layout(p);
    // 684 pixels of rows: 64 rows halve to 32 of 21 pixels.
    const ViewRect& last = TrackAt(p.song, 31)->si_Views[2];
    // Track 31 is the last of the 32 visible rows and view 2 the third section. 684 / 32 gives 21
    // whole pixels, so a height below 20 means another layout than the one to be measured.
    if (p.song->pi_VisibleTrackEnd != 32 || last.vr_Width <= 0 || last.vr_Height < 20) {
        state.SkipWithError("unexpected layout");
        return;
    }
    for (auto _ : state) {
        Layout(p);
        // Uses a result of the layout, so that the compiler cannot treat it as unneeded.
        benchmark::DoNotOptimize(p.song->pi_HScrollBars[2].width);
    }
}
BENCHMARK(BM_RenderBackdrop);

void BM_CopyScreenImage(benchmark::State& state) {
    QImage from = platform::MakeImage(kWidth, kHeight);
    from.fill(0xFF336699);
    QImage to = platform::MakeImage(kWidth, kHeight);
    const size_t bytes = static_cast<size_t>(from.sizeInBytes());
    // One copy before the timing touches the pages of both images and gives the check below
    // something to compare.
    std::memcpy(to.bits(), from.constBits(), bytes);
    // The size must be 1024 * 768 * 4 = 3145728 bytes, which rules out padding between rows.
    if (to != from || bytes != static_cast<size_t>(kWidth) * kHeight * 4) {
        state.SkipWithError("copy differs");
        return;
    }
    for (auto _ : state) {
        std::memcpy(to.bits(), from.constBits(), bytes);
        // Makes the compiler assume the copied bytes are read, so the memcpy stays in the loop.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyScreenImage);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The documents go before the program state they live in.
    if (TheProgram().view != nullptr) {
        theApp.DocTemplate()->closeAllDocuments();
        theApp.ExitInstance();
    }
    return 0;
}
