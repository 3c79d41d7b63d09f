// The video effects at 320 x 240 (maps built once and reused; plain and
// 16-byte routines), the composed picture of 1, 2 and 4 layers per mix mode
// with decoding, against copying the same frames with memcpy, and decoding
// forwards and backwards, and the monitor's frame path at 640 x 480 against
// one copy of its bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/video_context.h"
#include "arranger/video/video_effects.h"
#include "arranger/video/video_preview.h"
#include "libs/lists/lists.h"
#include "platform/drives/drives.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/documents/document_template.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/drawing/dib_draw.h"

namespace vm = video_mask;
namespace vf = video_filter;

namespace {

constexpr int kW = 320, kH = 240;

struct Effect {
    const char* name;
    uint32_t mask, filters;
};
const Effect kEffects[] = {
    {"mirror", vm::kMirrorVertical, 0},
    {"kaleidoscope", vm::kKaleidoscope, 0},
    {"grey", vm::kGrey, 0},
    {"invert", vm::kInvert, 0},
    {"false1", vm::kFalseColours1, 0},
    {"false3", vm::kFalseColours3, 0},
    {"quantise", vm::kQuantiseHigh, 0},
    {"erode", 0, vf::kErode},
    {"blur", 0, vf::kBlur},
    {"contour5", 0, vf::kContour5},
    {"sand", 0, vf::kSandStrong},
    {"lens", 0, vf::kLens},
    {"fisheye", 0, vf::kFisheye},
    {"whirlpool", 0, vf::kWhirlpool},
    {"echo", 0, vf::kEcho},
};

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> px(std::size_t(FrameStride(kW)) * kH);
    uint32_t x = 1;
    for (uint8_t& b : px)
        b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return px;
}

// The second of two pictures after a pass of the effect each on a fresh
// context (the echo mixes in the first), plain or with the 16-byte
// routines.
std::vector<uint8_t> Second() {
    std::vector<uint8_t> px = Picture();
    std::reverse(px.begin(), px.end());
    return px;
}

std::vector<uint8_t> Treated(const Effect& e, bool simd) {
    ResetVideoContext();
    TheVideoContext().simd = simd;
    PlayListEntry entry{};
    entry.ple_Volume = 65535;
    entry.ple_Stretch = 1.0f;
    entry.ple_VideoEffects = e.mask;
    entry.ple_VideoFilters = e.filters;
    std::vector<uint8_t> px = Picture();
    ApplyVideoEffects(&entry, nullptr, 0, 0, nullptr, px.data(), int32_t(px.size()), false, kW, kH);
    px = Second();
    ApplyVideoEffects(&entry, nullptr, 0, 0, nullptr, px.data(), int32_t(px.size()), false, kW, kH);
    return px;
}

void BM_Effect(benchmark::State& state) {
    const Effect& e = kEffects[state.range(0)];
    // The plain pass is the reference: it must change the picture, and the
    // 16-byte routines must give its pixels.
    const std::vector<uint8_t> plain = Treated(e, false);
    if (plain == Second()) {
        state.SkipWithError("the effect left the picture unchanged");
        return;
    }
    if (state.range(1) != 0 && Treated(e, true) != plain) {
        state.SkipWithError("the 16-byte routines' pixels differ from the plain ones");
        return;
    }
    ResetVideoContext();
    TheVideoContext().simd = state.range(1) != 0;
    PlayListEntry entry{};
    entry.ple_Volume = 65535;
    entry.ple_Stretch = 1.0f;
    entry.ple_VideoEffects = e.mask;
    entry.ple_VideoFilters = e.filters;
    const std::vector<uint8_t> source = Picture();
    std::vector<uint8_t> px = source;
    for (auto _ : state) {
        std::memcpy(px.data(), source.data(), px.size());
        ApplyVideoEffects(&entry, nullptr, 0, 0, nullptr, px.data(), int32_t(px.size()), false, kW,
                          kH);
        benchmark::DoNotOptimize(px.data());
    }
    state.SetLabel(std::string(e.name) + (state.range(1) ? " simd" : " plain"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_Effect)->ArgsProduct({benchmark::CreateDenseRange(0, 14, 1), {0, 1}});

// One arrangement with four tracks, an object of a 320 x 240 clip on each.
struct Scene {
    RecordingServices services;
    platform::ResourceScript strings;
    platform::DriveTable drives = platform::DriveTable::FromSystem(nullptr);
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
    VideoPreviewSurface surface;
    ProjektInfo* arrangement = nullptr;
    std::vector<PlayListEntry*> entries;
    std::filesystem::path folder;

    Scene() {
        folder =
            std::filesystem::temp_directory_path() / ("video_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        platform::ResourceError error;
        if (!strings.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            return;
        InstallStringResources(&strings);
        InitDefaults();
        InstallVideoObjects();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder.c_str());
        platform::InstallDriveTable(&drives);
        SetDocumentTemplate(&docTemplate);
        NewProjektParams r = ArrangementRecord("BENCH.VIP", 2, 4);
        arrangement = NewDocumentFromRecord(&r);
        if (arrangement == nullptr) {
            Report("no arrangement");
            return;
        }
        surface.Resize(kW, kH);
        SetVideoPreviewSurface(&surface);
        for (int t = 0; t < 4; ++t) {
            const std::filesystem::path clip = folder / ("clip" + std::to_string(t) + ".avi");
            const std::string cmd =
                "ffmpeg -nostdin -loglevel fatal -y -f lavfi -i testsrc=size=320x240:"
                "rate=25:duration=4 -c:v mjpeg '" +
                clip.string() + "'";
            if (std::system(cmd.c_str()) != 0)
                return;
            ProjektInfo* v = CreateVideoProject(clip.c_str(), arrangement);
            if (v == nullptr) {
                Report("no video object");
                return;
            }
            PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
            e->ple_Projekt = v;
            e->ple_Sample = FirstTrack(v);
            e->ple_End = 44100 * 4;
            e->ple_SourceEnd = e->ple_End;
            SampleInfo* track = TrackAt(arrangement, t);
            track->si_Volume = 32768;
            AddTail(&track->si_Entries, &e->ple_Node);
            ++track->si_EntryCount;
            entries.push_back(e);
        }
    }
    void Report(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        for (const std::string& t : services.Texts("MessageBox"))
            std::fprintf(stderr, "  %s\n", t.c_str());
    }
    ~Scene() {
        SetVideoPreviewSurface(nullptr);
        docTemplate.closeAllDocuments();
        std::filesystem::remove_all(folder);
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

struct Mode {
    const char* name;
    uint32_t mask, filters;
    bool keysTheClips; // whether the test clips hold what the mode keys
};
const Mode kModes[] = {
    {"additive", vm::kAdditive, 0, true},        {"punch", vm::kPunch, 0, false},
    {"colour key", vm::kColourKey, 0, false},    {"black key", vm::kBlackKey, 0, false},
    {"white key", vm::kWhiteKey, 0, false},      {"blue key", vm::kBlueKey, 0, true},
    {"green key", vm::kGreenKey, 0, true},       {"ratio key", vm::kRatioKey, 0, true},
    {"glass relief", 0, vf::kGlassRelief, true}, {"cascade", 0, vf::kCascade, true},
};

// The composite's pixels with the first `layers` objects playing in the
// mode, or nothing when none was drawn.
std::vector<uint8_t> Composite(Scene& s, int layers, const Mode& m, int32_t pos) {
    for (int i = 0; i < 4; ++i) {
        PlayListEntry* e = s.entries[std::size_t(i)];
        e->ple_Start = i < layers ? 0 : 10 * 44100;
        e->ple_End = e->ple_Start + 4 * 44100;
        e->ple_VideoEffects = i == 0 ? 0 : m.mask;
        e->ple_VideoFilters = i == 0 ? 0 : m.filters;
    }
    if (DrawVideoPreview(s.arrangement, pos) == nullptr)
        return {};
    const uint8_t* px = s.surface.CompositePixels();
    return std::vector<uint8_t>(px, px + std::size_t(FrameStride(kW)) * kH);
}

void BM_Preview(benchmark::State& state) {
    Scene& s = TheScene();
    if (s.entries.size() != 4) {
        state.SkipWithError("no clips (ffmpeg?)");
        return;
    }
    const int layers = int(state.range(0));
    const Mode& m = kModes[state.range(1)];
    // The reference: the lowest object alone, a test picture of many
    // colours; the layers above it change it where the mode finds its key
    // in the clips, the same way each time.
    const std::vector<uint8_t> alone = Composite(s, 1, m, 1764);
    const std::vector<uint8_t> picture = Composite(s, layers, m, 1764);
    if (alone.empty() || picture.empty() || Composite(s, layers, m, 1764) != picture ||
        std::count(alone.begin(), alone.end(), alone[0]) == std::ptrdiff_t(alone.size())) {
        state.SkipWithError("no composite, or one that differs between two draws");
        return;
    }
    if (layers > 1 && m.keysTheClips && picture == alone) {
        state.SkipWithError("the upper layers left the picture unchanged");
        return;
    }
    int32_t pos = 0;
    for (auto _ : state) {
        // A new frame every time: 1764 samples are one frame at 25 a second.
        pos = (pos + 1764) % (4 * 44100);
        benchmark::DoNotOptimize(DrawVideoPreview(s.arrangement, pos));
    }
    state.SetLabel(std::to_string(layers) + " layers, " + m.name);
}
BENCHMARK(BM_Preview)->ArgsProduct({{1, 2, 4}, benchmark::CreateDenseRange(0, 9, 1)});

// The bytes the layers above hand through: their decoded frames and the
// composite, copied.
void BM_MemcpyFrames(benchmark::State& state) {
    const int layers = int(state.range(0));
    const std::size_t frame = std::size_t(kW) * kH * 4;
    std::vector<uint8_t> from(frame * layers), to(frame * layers);
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = uint8_t(i * 31 + 7);
    // Both buffers warm before timing, as the composite finds its frames.
    std::memcpy(to.data(), from.data(), from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    if (to != from)
        state.SkipWithError("the copy differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(BM_MemcpyFrames)->Arg(1)->Arg(2)->Arg(4);

// The monitor's frame path at 640 x 480: the composite (a packed 24-bit
// DIB) into the window's backing image at the picture's margins, inside
// the frame and caption.
constexpr int kMonitorW = 640, kMonitorH = 480;

void BM_MonitorFrame(benchmark::State& state) {
    std::vector<uint8_t> dib(40 + std::size_t(FrameStride(kMonitorW)) * kMonitorH);
    uint32_t x = 7;
    for (uint8_t& b : dib)
        b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const int32_t header[3] = {40, kMonitorW, kMonitorH};
    std::memcpy(dib.data(), header, sizeof header);
    const uint16_t planesAndBits[2] = {1, 24};
    std::memcpy(dib.data() + 12, planesAndBits, sizeof planesAndBits);
    std::memset(dib.data() + 16, 0, 24);
    platform::Image window = platform::MakeImage(kMonitorW + 47, kMonitorH + 69);
    for (auto _ : state) {
        platform::Canvas client(&window, {4, 22});
        platform::DrawPackedDib(client, 20, 23, kMonitorW, kMonitorH, dib.data());
        benchmark::DoNotOptimize(window.constBits());
    }
    // The picture's top-left pixel is the DIB's last row's first.
    const uint8_t* last = dib.data() + 40 + std::size_t(FrameStride(kMonitorW)) * (kMonitorH - 1);
    if (platform::PixelAt(window, 24, 45) != platform::Rgb(last[2], last[1], last[0]))
        state.SkipWithError("the picture did not reach the window");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dib.size() - 40));
}
BENCHMARK(BM_MonitorFrame);

// One copy of the same bytes, the composite's pixels.
void BM_MemcpyMonitorFrame(benchmark::State& state) {
    const std::size_t bytes = std::size_t(FrameStride(kMonitorW)) * kMonitorH;
    std::vector<uint8_t> from(bytes), to(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        from[i] = uint8_t(i * 31 + 7);
    std::memcpy(to.data(), from.data(), bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    if (to != from)
        state.SkipWithError("the copy differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyMonitorFrame);

void BM_Decode(benchmark::State& state) {
    Scene& s = TheScene();
    if (s.entries.empty()) {
        state.SkipWithError("no clips (ffmpeg?)");
        return;
    }
    AviFrameDecoder& d = *s.entries[0]->ple_Projekt->pi_Avi->decoders[0];
    const bool backwards = state.range(0) != 0;
    int64_t n = backwards ? 99 : 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.Frame(n));
        n = backwards ? (n == 0 ? 99 : n - 1) : (n + 1) % 100;
    }
    state.SetLabel(backwards ? "backwards" : "forwards");
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1);

} // namespace
