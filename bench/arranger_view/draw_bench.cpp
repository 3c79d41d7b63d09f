// Drawing an arrangement of 16, 32 and 64 tracks in views 1920 pixels wide,
// every track holding one object of a minute or of an hour: a full redraw
// with exact and with quick peak scanning, and a repaint from the cached
// surfaces. Anchors of the same run: a plain min/max loop over the values a
// one-minute redraw reads, and one copy of the window's image.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "bench/arranger_view/bench_program.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"

namespace {

constexpr int kWidth = 1920;
// The distance between rows; a track's view takes 26 of these pixels and leaves 4 free.
constexpr int kRow = 30;
constexpr int32_t kRate = 44100;
constexpr int32_t kMinute = kRate * 60;
// 158,760,000 samples. Wave doubles such an index while it is still an int, and 317,520,000 fits
// in 32 bits.
constexpr int32_t kHour = kRate * 3600;
// The colour given to every object's wave, which Drawn then looks for in the pixels.
constexpr uint32_t kInk = 0x0000FF;

int16_t Wave(int32_t i) {
    // A 220 Hz tone whose loudness swells over seconds.
    const double swell = 0.5 + 0.5 * std::sin(i * 2 * M_PI / (kRate * 7.0));
    return static_cast<int16_t>(std::lround(30000 * swell * std::sin(i * 2 * M_PI * 220 / kRate)));
}

void Fill(SampleInfo* s) {
    VPointer* w = CreateShortPointer(s, 0, VP_WRITE, __FILE__, __LINE__);
    if (w == nullptr)
        return;
    for (int32_t i = 0; i < s->si_Length; ++i) {
        SetCurrentShort(w, Wave(i));
        // Steps only while another sample follows, so the pointer never moves past the end of the
        // track.
        if (i + 1 < s->si_Length)
            StepOn(w);
    }
    DeleteVPointer(w, __FILE__, __LINE__);
}

// Holds the documents all benchmarks share. If the program did not start, minute and hour stay
// null, and each benchmark that needs them skips itself.
struct Program {
    std::string root;
    ProjektInfo* minute = nullptr;
    ProjektInfo* hour = nullptr;
    std::map<int, ProjektInfo*> songs; // by track count and length

    Program() {
        root = StartBenchProgram("arranger_draw_bench");
        if (root.empty())
            return;
        minute = Source("Minute", kMinute);
        hour = Source("Hour", kHour);
        MixerChannelRow& row = MixerChannelTable[12];
        for (int t = row.mc_TrackCount; t < 64; ++t)
            row.mc_TrackFlags[t] = row.mc_TrackFlags[t % row.mc_TrackCount];
    }
    // Runs after main has returned, when the documents are closed and no longer need the folder.
    // The error code keeps a failed removal from throwing.
    ~Program() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    ProjektInfo* Source(const char* name, int32_t frames) {
        NewProjektParams r = PhysicalRecord(name, MEM_RAM, frames, 1, (root + "/data").c_str());
        ProjektInfo* p = NewDocumentFromRecord(&r);
        if (p == nullptr)
            return nullptr;
        SampleInfo* s = TrackAt(p, 0);
        Fill(s);
        // The order matters: the overview is built from the filled samples, and the overview's own
        // overview from the finished first one.
        UpdateOverview(s, 0, s->si_Length);
        if (s->si_Overview)
            UpdateOverview(s->si_Overview, 0, s->si_Overview->si_Length);
        return p;
    }

    // An arrangement of the given tracks, each with one object of the
    // source, laid out as rows of one section 1920 pixels wide.
    ProjektInfo* Song(int tracks, ProjektInfo* source) {
        // The lowest bit holds the length, so keys cannot collide: 32 tracks give 64 for the
        // minute and 65 for the hour.
        const int key = tracks * 2 + (source == hour);
        if (auto it = songs.find(key); it != songs.end())
            return it->second;
        NewProjektParams r =
            ArrangementRecord(source == hour ? "HOUR.VIP" : "MINUTE.VIP", 12, tracks);
        r.np_Length = source->pi_Size;
        ProjektInfo* song = NewDocumentFromRecord(&r);
        if (song == nullptr)
            return nullptr;
        // Pending window events run before the view rectangles are set by hand below.
        platform::UiApplication::processEvents();
        SampleInfo* src = TrackAt(source, 0);
        for (int t = 0; t < tracks; ++t) {
            SampleInfo* track = TrackAt(song, t);
            PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
            e->ple_Sample = LockSample(src);
            e->ple_Projekt = source;
            e->ple_End = src->si_Length;
            e->ple_SourceEnd = src->si_Length;
            e->ple_Colour = kInk;
            e->ple_Colour2 = 0x2080C0 + t * 0x000402;
            AddTail(&track->si_Entries, &e->ple_Node);
            // The list and its count are kept by hand here and must change together.
            ++track->si_EntryCount;
            ViewRect& v = track->si_Views[0];
            v = ViewRect{};
            v.vr_Left = 0;
            // Track 0 starts at 50 and track 63 at 1940, below a strip of 50 pixels that
            // WindowHeight also allows for.
            v.vr_Top = 50 + t * kRow;
            v.vr_Width = kWidth;
            v.vr_Height = kRow - 4;
            // The full 16-bit range from top to bottom, so the wave's peaks of 30000 are not cut
            // off.
            v.vr_TopValue = 32767;
            v.vr_BottomValue = -32768;
            // The whole source is in view: a minute puts about 1378 samples into each of the 1920
            // columns.
            v.vr_End = src->si_Length;
        }
        song->pi_ViewCount = 1;
        song->pi_FirstVisibleTrack = 0;
        song->pi_VisibleTrackEnd = tracks;
        song->pi_CursorStripRaised = 1;
        // Stored only once complete, so a failed document is tried again at the next call.
        songs[key] = song;
        return song;
    }
};

Program& TheProgram() {
    static Program program;
    return program;
}

// 530, 1010 and 1970 pixels for 16, 32 and 64 tracks.
int WindowHeight(int tracks) {
    return 50 + tracks * kRow;
}

// A full redraw marks the object bitmaps stale and every track as pending, so the waves are
// rendered anew; otherwise the same drawing call can take them from the cached surfaces.
void Redraw(ProjektInfo* song, platform::Canvas& dc, int tracks, bool full) {
    if (full)
        MarkAllEntryBitmapsStale(song);
    for (int t = 0; t < tracks; ++t) {
        if (full)
            TrackAt(song, t)->si_PendingRedraw = 1;
        DrawTrackSectionCached(dc, song, t, 0, t == 0);
    }
}

// The wave colour in all but a few columns of the last row (the handles,
// side strips and the ruler's lines cover some): the picture is whole.
bool Drawn(COffscreenDC& dc, int tracks) {
    const int top = 50 + (tracks - 1) * kRow;
    int columns = 0;
    for (int x = 0; x < kWidth; ++x) {
        bool ink = false;
        // Stops at the first wave pixel, since one is enough for the column to count.
        for (int y = top; y < top + kRow - 4 && !ink; ++y)
            ink = dc.getPixel(x, y) == kInk;
        columns += ink;
    }
    // At least 1632 of the 1920 columns.
    return columns >= kWidth * 85 / 100;
}

void BM_FullRedraw(benchmark::State& state) {
    Program& p = TheProgram();
    const int tracks = static_cast<int>(state.range(0));
    ProjektInfo* source = state.range(1) ? p.hour : p.minute;
    ProjektInfo* song = source ? p.Song(tracks, source) : nullptr;
    if (song == nullptr) {
        state.SkipWithError("no arrangement");
        return;
    }
    // The arrangement scans as its sources do.
    source->pi_ViewMode = static_cast<int32_t>(state.range(2));
    COffscreenDC dc(kWidth, WindowHeight(tracks));
    // Drawn once outside the timing, to check the picture before anything is measured.
    Redraw(song, dc, tracks, true);
    if (!Drawn(dc, tracks)) {
        state.SkipWithError("the objects' waves are not drawn");
        return;
    }
    for (auto _ : state) {
        Redraw(song, dc, tracks, true);
        benchmark::ClobberMemory();
    }
    state.counters["tracks"] = tracks;
}
BENCHMARK(BM_FullRedraw)
    ->ArgNames({"tracks", "hour", "exact"})
    ->ArgsProduct({{16, 32, 64}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

void BM_CachedRepaint(benchmark::State& state) {
    Program& p = TheProgram();
    const int tracks = static_cast<int>(state.range(0));
    ProjektInfo* song = p.minute ? p.Song(tracks, p.minute) : nullptr;
    if (song == nullptr) {
        state.SkipWithError("no arrangement");
        return;
    }
    COffscreenDC dc(kWidth, WindowHeight(tracks));
    Redraw(song, dc, tracks, true);
    // A fresh canvas: wave pixels found in it can only come from the second drawing, and the
    // unchanged render count shows that the cache supplied them.
    COffscreenDC cached(kWidth, WindowHeight(tracks));
    const int64_t before = ObjectRenderCount();
    Redraw(song, cached, tracks, false);
    if (ObjectRenderCount() != before || !Drawn(cached, tracks)) {
        state.SkipWithError("the repaint did not come from the cache");
        return;
    }
    for (auto _ : state) {
        Redraw(song, cached, tracks, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CachedRepaint)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The values a one-minute redraw scans exactly, min and max per column.
void BM_PlainMinMax(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    std::vector<int16_t> values(kMinute);
    for (int32_t i = 0; i < kMinute; ++i)
        values[i] = Wave(i);
    std::vector<int16_t> low(kWidth), high(kWidth);
    const auto scan = [&] {
        for (int t = 0; t < tracks; ++t) {
            for (int x = 0; x < kWidth; ++x) {
                // Needs 64 bits: 1919 * 2,646,000 is over five billion. Dividing by 1921 gives
                // column 0 the samples 0 to 1376 and ends the last column at 2,644,622, inside the
                // array.
                const int64_t a = int64_t{x} * kMinute / (kWidth + 1);
                const int64_t b = int64_t{x + 1} * kMinute / (kWidth + 1);
                // Starting from 0 makes each column's range include the zero line, even where the
                // samples lie on one side of it.
                int16_t lo = 0, hi = 0;
                for (int64_t i = a; i < b; ++i) {
                    lo = std::min(lo, values[i]);
                    hi = std::max(hi, values[i]);
                }
                low[x] = lo;
                high[x] = hi;
            }
            benchmark::DoNotOptimize(low.data());
            benchmark::DoNotOptimize(high.data());
        }
    };
    scan();
    // Wave peaks near 30000, so a highest value under 20000 means that the loop did not read the
    // tone.
    if (*std::max_element(high.begin(), high.end()) < 20000) {
        state.SkipWithError("the loop found no peaks");
        return;
    }
    for (auto _ : state)
        scan();
}
BENCHMARK(BM_PlainMinMax)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_CopyWindowImage(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    QImage from = platform::MakeImage(kWidth, WindowHeight(tracks));
    from.fill(0xFF336699);
    QImage to = platform::MakeImage(kWidth, WindowHeight(tracks));
    const size_t bytes = static_cast<size_t>(from.sizeInBytes());
    // Touches both images before the timing and is compared below.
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
BENCHMARK(BM_CopyWindowImage)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// Two seconds of scrolling the 32 tracks of one-hour objects, ten minutes
// in view, half a view per step as the wheel scrolls (back at the ends),
// each step painted as the window paints: the repaints counted.
void BM_ScrollRepaints(benchmark::State& state) {
    Program& p = TheProgram();
    constexpr int kTracks = 32;
    ProjektInfo* song = p.hour ? p.Song(kTracks, p.hour) : nullptr;
    if (song == nullptr) {
        state.SkipWithError("no arrangement");
        return;
    }
    p.hour->pi_ViewMode = 1;
    ViewRect& first = TrackAt(song, 0)->si_Views[0];
    // The song is shared through the songs map, so its view is remembered here and put back at the
    // end.
    const int32_t end = first.vr_End;
    // Ten minutes are 26,460,000 samples. Only track 0 is changed by hand; SyncViewToAllTracks
    // carries the range to the others.
    first.vr_End = first.vr_Start + kRate * 600;
    SyncViewToAllTracks(song, 0);
    COffscreenDC dc(kWidth, WindowHeight(kTracks));
    Redraw(song, dc, kTracks, true);
    const int32_t before = first.vr_Start;
    const int64_t renders = ObjectRenderCount();
    // A trial step before the timing: the view must move and each of the 32 tracks must render at
    // least once, or the count would only measure cached repaints.
    ScrollViewRight(song);
    Redraw(song, dc, kTracks, false);
    if (first.vr_Start == before || ObjectRenderCount() - renders < kTracks ||
        !Drawn(dc, kTracks)) {
        state.SkipWithError("the scroll drew nothing new");
        return;
    }
    int64_t repaints = 0;
    for (auto _ : state) {
        bool right = true;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            const int64_t step = (int64_t{first.vr_End} - first.vr_Start) / 2;
            // Turns round before a step would leave the song: with minutes 50 to 60 in view, five
            // more would end at 65, so it goes left.
            if (right && first.vr_End + step > song->pi_Size)
                right = false;
            else if (!right && first.vr_Start - step < 0)
                right = true;
            right ? ScrollViewRight(song) : ScrollViewLeft(song);
            Redraw(song, dc, kTracks, false);
            ++repaints;
        }
    }
    state.counters["repaints_in_2s"] = static_cast<double>(repaints);
    // Back to the whole source, so that a later run with the same song finds the view it expects.
    first.vr_Start = 0;
    first.vr_End = end;
    SyncViewToAllTracks(song, 0);
}
// One iteration, because the body itself lasts two seconds; real time, because its deadline is
// read from a wall clock.
BENCHMARK(BM_ScrollRepaints)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// TheProgram is built on first use, so the test after the benchmarks starts the program itself
// when a filter chose only those that do without it.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The documents go before the program state they live in.
    if (TheProgram().minute != nullptr) {
        theApp.DocTemplate()->closeAllDocuments();
        theApp.ExitInstance();
    }
    return 0;
}
