// The visualisation's frame: the audio analysis of 512 stereo frames and the
// built-in renderer's draw at 320 x 240, plain and with presets switched on,
// against memcpy of the frame in the same run. Each benchmark first checks
// that the analysis found the test tones and that the renderer drew.
#include "studio/engine/effects/video_effect.h"
#include "studio/engine/effects/visual_host.h"
#include "studio/engine/program/studio_strings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace studio;

constexpr uint32_t kFrameBytes = 960 * 240;

// Half a second of a 1 kHz tone on the left and a 5 kHz one on the right.
struct Ring {
    std::vector<uint8_t> data;
    VisualRing ring;
    Ring() {
        for (int i = 0; i < 22050; ++i) {
            const double t = i / 44100.0;
            for (double f : {1000.0, 5000.0}) {
                const auto v =
                    static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * f * t)));
                data.push_back(static_cast<uint8_t>(v));
                data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            }
        }
        ring.data = data.data();
        ring.size = static_cast<uint32_t>(data.size());
    }
};

void BM_MemcpyVisualFrame(benchmark::State& state) {
    std::vector<uint8_t> from(kFrameBytes, 7), to(kFrameBytes);
    std::memcpy(to.data(), from.data(), kFrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyVisualFrame);

// range(0): 0 no preset, 1 the presets of "Floating" (filled waves, trails,
// gradient), 2 the costliest (rays, ring, scope, mirror, peak caps).
void BM_Visualisation(benchmark::State& state) {
    static const std::vector<std::vector<int>> presets = {{}, {0, 2, 8}, {10, 5, 4, 3, 1}};
    static const char* const labels[] = {"no preset", "Floating's presets",
                                         "rays, ring, scope, mirror, peaks"};
    (void)LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc");
    Ring ring;
    auto host = std::make_unique<CVisualHost>();
    if (!host->IsOpen()) {
        state.SkipWithError("the built-in renderer did not open");
        return;
    }
    for (int p : presets[state.range(0)])
        host->SetPreset(p, 1);
    state.SetLabel(labels[state.range(0)]);
    host->AnalyseAudio(ring.ring);
    if (host->LeftBands()[3] == 0 || host->RightBands()[5] == 0 || !host->RenderFrame()) {
        state.SkipWithError("the analysis missed the tones or the renderer drew nothing");
        return;
    }
    const uint8_t* pixels = host->GetFrame() + CVisualHost::kHeaderSize;
    uint32_t lit = 0;
    for (uint32_t i = 0; i < kFrameBytes; ++i)
        lit += pixels[i] != 0;
    if (lit < 1000) {
        state.SkipWithError("the frame is nearly black");
        return;
    }
    uint32_t position = 0;
    for (auto _ : state) {
        // A new stretch of the ring each frame, as the output moves on.
        ring.ring.writePosition = position;
        position = (position + 7056) % ring.ring.size;
        host->AnalyseAudio(ring.ring);
        benchmark::DoNotOptimize(host->RenderFrame());
        benchmark::ClobberMemory();
    }
    host.reset();
    for (CVideoEffect* e : GetRegisteredEffects())
        delete e;
}
BENCHMARK(BM_Visualisation)->Arg(0)->Arg(1)->Arg(2);

} // namespace
