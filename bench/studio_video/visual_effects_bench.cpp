// The catalogue's visual effects through the render pass at the monitor size
// and twice it, "Whirlpool" under "Stroboskop - Achtel" (its map rebuilt at
// each change between held and fresh frames) and a pass of five effects,
// against memcpy of the frame in the same run. Each benchmark first checks
// that its effect does what it should on the frame, and stops with an error
// when not.
#include "platform/core/codepage.h"
#include "platform/timer/clock.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/pixel_effects.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/video/mirror_colour.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace studio;

// The catalogue once for the whole run, with the palettes the build draws.
struct Catalogue {
    platform::ManualClock clock{1000};
    SetupData setup;
    Catalogue() {
        (void)LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc");
        SetPaletteFolder(BRIVIO_BIN_DIR "/Palette");
        SetStrobeClock(&clock);
        CreateVisualEffects();
        SetEffectSetup(&setup);
    }
};

Catalogue& Effects() {
    static Catalogue catalogue;
    return catalogue;
}

struct Frame {
    int32_t w, h;
    std::vector<uint8_t> source, pixels;
    explicit Frame(bool big) : w(big ? 640 : 320), h(big ? 480 : 240) {
        source.resize(size_t(w) * 3 * h);
        // Bars, a ramp and a square: something for every effect to change.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &source[(size_t(y) * w + x) * 3];
                p[0] = uint8_t((x * 8 / w) * 36);
                p[1] = uint8_t(y * 255 / h);
                p[2] = uint8_t((x > w / 3 && x < w / 2 && y > h / 3 && y < h / 2) ? 250 : x);
            }
        pixels = source;
    }
    uint32_t Bytes() const { return uint32_t(pixels.size()); }
};

bool Pass(const CEffectSet& active, Frame& f, SlotPlayerPart& part) {
    part.visualEffects = active;
    return RenderVisualEffects(active, f.pixels.data(), f.Bytes(), f.w, f.h, part.slotIndex,
                               nullptr, 0, &part) != 0;
}

// The effect's picture on a fresh frame: the pixel routine's own for the
// pixel effects, a changed picture for the others, an unchanged one for
// the playback effects.
std::string Check(int number, Frame& f) {
    SlotPlayerPart part;
    f.pixels = f.source;
    Pass(CEffectSet{number}, f, part);
    Pass(CEffectSet{number}, f, part);
    const bool playback = (number >= 7 && number <= 9) || (number >= 39 && number <= 42) ||
                          number == 58 || number == 23;
    const bool pixel = (number >= 1 && number <= 6) || (number >= 15 && number <= 22);
    if (pixel) {
        std::vector<uint8_t> direct = f.source;
        ApplyMirrorColourEffects(1u << number, direct.data(), f.Bytes(), f.w, f.h);
        ApplyMirrorColourEffects(1u << number, direct.data(), f.Bytes(), f.w, f.h);
        return direct == f.pixels ? "" : "the pass differs from the pixel routine";
    }
    if (playback)
        return f.pixels == f.source ? "" : "a playback effect changed the picture";
    return f.pixels != f.source ? "" : "the effect left the picture unchanged";
}

void BM_MemcpyEffectFrame(benchmark::State& state) {
    Frame f(state.range(0) != 0);
    for (auto _ : state) {
        std::memcpy(f.pixels.data(), f.source.data(), f.Bytes());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyEffectFrame)->Arg(0)->Arg(1);

// range(1): the row of the catalogue (0 to 46; row 48, the preset sequence,
// belongs to the visualisation).
void BM_VisualEffect(benchmark::State& state) {
    Effects();
    Frame f(state.range(0) != 0);
    const int number = kCatalogueNumbers[state.range(1)];
    const std::vector<CVideoEffect*> found = FindEffects(CEffectSet{number});
    state.SetLabel(std::to_string(number) + " " +
                   (found.empty() ? "" : platform::Utf8FromCp1252(found[0]->GetName())));
    if (const std::string fault = Check(number, f); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    SlotPlayerPart part;
    for (auto _ : state) {
        Pass(CEffectSet{number}, f, part);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VisualEffect)->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(0, 46, 1)});

void BM_WhirlpoolUnderEighthStrobe(benchmark::State& state) {
    Catalogue& c = Effects();
    Frame f(state.range(0) != 0);
    SlotPlayerPart part;
    CStrobeEffect* strobe = StrobeForEffect(42);
    if (!strobe) {
        state.SkipWithError("no strobe");
        return;
    }
    int held = 0, fresh = 0;
    for (auto _ : state) {
        // 40 ms frames against a 62 ms pulse: held and fresh frames alternate.
        c.clock.advance(40);
        part.holdFrame = strobe->Pulse(0, 1, 120.0) == 0 ? 1 : 0;
        (part.holdFrame ? held : fresh)++;
        Pass(CEffectSet{49, 42}, f, part);
        benchmark::ClobberMemory();
    }
    if (state.iterations() > 4 && (held == 0 || fresh == 0))
        state.SkipWithError("the strobe did not alternate held and fresh frames");
}
BENCHMARK(BM_WhirlpoolUnderEighthStrobe)->Arg(0)->Arg(1);

void BM_FiveEffectPass(benchmark::State& state) {
    Effects();
    Frame f(state.range(0) != 0);
    // "Invertieren", "Kontur 3x3", "Whirlpool", "Echo", "Rainbow".
    const CEffectSet five{16, 34, 49, 43, 51};
    for (int n : {16, 34, 49, 43, 51})
        if (const std::string fault = Check(n, f); !fault.empty()) {
            state.SkipWithError((std::to_string(n) + ": " + fault).c_str());
            return;
        }
    SlotPlayerPart part;
    part.slotIndex = 3;
    for (auto _ : state) {
        Pass(five, f, part);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FiveEffectPass)->Arg(0)->Arg(1);

} // namespace
