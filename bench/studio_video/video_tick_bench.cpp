// A 40 ms video tick of 1, 4 and 8 playing motion JPEG slots at the
// monitor's size (decoding, stretching, effects and mixing), as a share of
// the tick; and the AVI writer's compression of one frame per compressor.
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/avi_export.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/video_slots.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace studio;
namespace fs = std::filesystem;

// The folder is made on the first call and the same path returned afterwards. The process number
// keeps two runs at once out of each other's files.
fs::path Folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("video_tick_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The clip is made by ffmpeg once and reused. At 25 frames a second one frame lasts 40 ms, the
// length of a tick, and 8 s give 200 frames. If ffmpeg fails, the error shows when a slot tries to
// open the clip.
std::string Clip() {
    const fs::path avi = Folder() / "clip.avi";
    if (!fs::exists(avi))
        std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=320x240:r=25:d=8 "
                     "-c:v mjpeg -q:v 3 '" +
                     avi.string() + "'")
                        .c_str());
    return avi.string();
}

// A bank whose first slots play the clip; null after the error is told.
std::unique_ptr<CSetupBank> ClipBank(int slots, benchmark::State& state) {
    auto bank = std::make_unique<CSetupBank>();
    bank->NewSetup(0);
    // Only this one bit is cleared; the slot's other flags stay. The clip slots count from 0 and
    // number at most 8, so they never reach slot 16.
    bank->GetSlot(16)->player.videoFlags &= ~kVideoVisualisation;
    for (int n = 0; n < slots; ++n) {
        SetupSlot& s = *bank->GetSlot(n);
        s.kind = kSlotVideo;
        if (!OpenSlotAviFile(Clip().c_str(), &s.player, bank->GetData())) {
            state.SkipWithError("the clip does not open");
            return nullptr;
        }
        // State and flags are set after opening, and the flags are replaced whole. Wrapping
        // matters because the timed loop can run for more ticks than the clip has frames.
        s.player.videoState = kVideoPlaying;
        s.player.videoFlags = kVideoWrap;
        s.player.effectWords[0] = 1u << kEffectStandardMix;
    }
    return bank;
}

// Slots, then the output: 0 the monitor's 320 x 240, 1 the graphics
// window's 1280 x 720 (the render of its RenderFrame).
void BM_VideoTick(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    const int32_t w = state.range(1) ? 1280 : 320, h = state.range(1) ? 720 : 240;
    std::unique_ptr<CSetupBank> bank = ClipBank(slots, state);
    if (!bank)
        return;
    std::vector<uint8_t> a(kFrameHeaderBytes + LayerBytes(w, h));
    std::vector<uint8_t> b(a.size());
    WriteFrameHeader(a.data(), w, h);
    WriteFrameHeader(b.data(), w, h);
    // One tick before timing must render something and bring slot 0 to frame 1, which shows that
    // the clip really advances.
    if (!RenderActiveVideoSlots(nullptr, w, h, a.data(), b.data(), 1, bank.get()) ||
        bank->GetSlot(0)->player.currentFrame != 1) {
        state.SkipWithError("the tick renders nothing");
        return;
    }
    for (auto _ : state) {
        RenderActiveVideoSlots(nullptr, w, h, a.data(), b.data(), 1, bank.get());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetLabel(std::to_string(slots) + " slots at " + std::to_string(w) + " x " +
                   std::to_string(h));
}
BENCHMARK(BM_VideoTick)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond);

void BM_CompressAviFrame(benchmark::State& state) {
    const char* codes[] = {"MJPG", "FMP4", "FFV1", "cvid"};
    const char* code = codes[state.range(0)];
    state.SetLabel(code);
    std::unique_ptr<CSetupBank> bank = ClipBank(1, state);
    if (!bank)
        return;
    // This answers the compressor question in code, so the export can begin with nobody at the
    // screen. It has to be set before BeginAviExport.
    SetCompressorDialog([code](CompressorChoice& c) {
        c.fourcc = code;
        return true;
    });
    const fs::path out = Folder() / (std::string(code) + ".avi");
    if (BeginAviExport(bank.get(), 44100, 2, out.string(), 1000) != 1) {
        state.SkipWithError("the export does not begin");
        return;
    }
    std::vector<uint8_t> a(kFrameHeaderBytes + LayerBytes(320, 240)), b(a.size());
    WriteFrameHeader(a.data(), 320, 240);
    WriteFrameHeader(b.data(), 320, 240);
    // The picture is rendered once, outside the timing, and compressed again in every iteration,
    // so a compressor that stores differences sees no movement.
    const uint8_t* frame = RenderExportFrame(bank.get(), 320, 240, a.data(), b.data());
    // Each frame gets the next number: the check before timing takes 0 and the timed frames go on
    // from 1.
    int64_t index = 0;
    if (CompressAviFrame(frame, index++, false) != 1) {
        state.SkipWithError("the compressor writes nothing");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CompressAviFrame(frame, index++, false));
    // The export is finished before its file is removed.
    FinishAviExport(out.string());
    SetCompressorDialog(nullptr);
    fs::remove(out);
}
// The range must match the four entries of the codes array, which is indexed without a check.
BENCHMARK(BM_CompressAviFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
