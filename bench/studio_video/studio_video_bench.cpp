// The studio's frame pixel routines at the monitor size and twice it, plain
// and fast, against memcpy of a frame of the same size in the same run. The
// fast path's pixels are checked against the plain path's before timing.
#include "libs/processor/processor_info.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/mirror_colour.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace studio;

struct Buffers {
    int32_t w, h;
    std::vector<uint8_t> source, layer, picture;
    Buffers(int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight)
        : w(width), h(height), source(kFrameHeaderBytes + LayerBytes(sourceWidth, sourceHeight)),
          layer(kFrameHeaderBytes + LayerBytes(width, height)), picture(LayerBytes(width, height)) {
        WriteFrameHeader(source.data(), sourceWidth, sourceHeight);
        WriteFrameHeader(layer.data(), width, height);
        for (size_t i = kFrameHeaderBytes; i < source.size(); ++i)
            source[i] = uint8_t(i * 31 + 7);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = uint8_t(i * 17 + 3);
    }
    uint8_t* Layer() { return layer.data() + kFrameHeaderBytes; }
    uint32_t Bytes() const { return LayerBytes(w, h); }
};

int32_t Width(const benchmark::State& state) {
    return state.range(0) ? 640 : 320;
}
int32_t Height(const benchmark::State& state) {
    return state.range(0) ? 480 : 240;
}
void SetPath(const benchmark::State& state) {
    gProcessorInfo.useSse = gProcessorInfo.sseUsable = state.range(1) != 0;
}

// The layer a routine leaves on fresh buffers, by the plain path: the
// reference the fast path's pixels must equal.
template <typename Run>
std::vector<uint8_t> PlainLayer(const benchmark::State& state, int32_t sw, int32_t sh, Run run) {
    const bool fast = gProcessorInfo.useSse;
    gProcessorInfo.useSse = gProcessorInfo.sseUsable = false;
    Buffers b(Width(state), Height(state), sw, sh);
    run(b);
    gProcessorInfo.useSse = gProcessorInfo.sseUsable = fast;
    return b.layer;
}

// Runs the routine once on fresh buffers by the benchmark's path and
// compares the layer with the plain path's; false after the error.
template <typename Run> bool Checked(benchmark::State& state, int32_t sw, int32_t sh, Run run) {
    Buffers b(Width(state), Height(state), sw, sh);
    run(b);
    if (b.layer != PlainLayer(state, sw, sh, run)) {
        state.SkipWithError("the fast path's pixels differ from the plain path's");
        return false;
    }
    return true;
}

void BM_MemcpyFrame(benchmark::State& state) {
    Buffers b(Width(state), Height(state), Width(state), Height(state));
    // Both frames warm before timing, as the routines find theirs.
    std::memcpy(b.Layer(), b.source.data() + kFrameHeaderBytes, b.Bytes());
    for (auto _ : state) {
        std::memcpy(b.Layer(), b.source.data() + kFrameHeaderBytes, b.Bytes());
        benchmark::ClobberMemory();
    }
    if (std::memcmp(b.Layer(), b.source.data() + kFrameHeaderBytes, b.Bytes()) != 0)
        state.SkipWithError("the copy differs");
}
BENCHMARK(BM_MemcpyFrame)->Args({0, 0})->Args({1, 0});

// range(2): 0 a 1:1 copy, 1 a source of 3/4 the size scaled up.
void BM_StretchCopy(benchmark::State& state) {
    SetPath(state);
    const int32_t sw = state.range(2) ? Width(state) * 3 / 4 : Width(state);
    const int32_t sh = state.range(2) ? Height(state) * 3 / 4 : Height(state);
    const auto run = [](Buffers& b) {
        StretchCopyFrame(b.source.data(), b.layer.data(), 0, 0, b.w, b.h);
    };
    if (!Checked(state, sw, sh, run))
        return;
    Buffers b(Width(state), Height(state), sw, sh);
    run(b);
    // A 1:1 copy gives the source's pixels.
    if (!state.range(2) && std::memcmp(b.Layer(), b.source.data() + kFrameHeaderBytes, b.Bytes())) {
        state.SkipWithError("the 1:1 copy differs from the source");
        return;
    }
    for (auto _ : state) {
        StretchCopyFrame(b.source.data(), b.layer.data(), 0, 0, b.w, b.h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StretchCopy)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

const int kMixEffects[] = {-1,
                           kEffectStamp,
                           kEffectBlueBox1,
                           kEffectBlueBox2,
                           kEffectBlackBox,
                           kEffectWhiteBox,
                           kEffectColourRangeBox};

void BM_MixLayer(benchmark::State& state) {
    SetPath(state);
    Buffers b(Width(state), Height(state), Width(state), Height(state));
    std::memcpy(b.Layer(), b.source.data() + kFrameHeaderBytes, b.Bytes());
    SlotPlayerPart part;
    part.mixRect[2] = b.w;
    part.mixRect[3] = b.h;
    const int effect = kMixEffects[state.range(2)];
    if (effect >= 0)
        part.effectWords[0] = 1u << effect;
    part.blackBoxLevel = part.whiteBoxLevel = 128;
    part.blueBoxLevel = 255;
    state.SetLabel(effect < 0 ? "standard" : "effect " + std::to_string(effect));
    // The mixed picture lands in the layer's place for the comparison.
    const auto run = [&part](Buffers& c) {
        std::memcpy(c.Layer(), c.source.data() + kFrameHeaderBytes, c.Bytes());
        MixLayer(part, 2, 2, c.picture.data(), c.Layer(), c.Bytes(), c.w, c.h);
        std::memcpy(c.Layer(), c.picture.data(), c.Bytes());
    };
    if (!Checked(state, b.w, b.h, run))
        return;
    for (auto _ : state) {
        MixLayer(part, 2, 2, b.picture.data(), b.Layer(), b.Bytes(), b.w, b.h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixLayer)->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3, 4, 5, 6}});

void BM_MirrorColour(benchmark::State& state) {
    SetPath(state);
    Buffers b(Width(state), Height(state), Width(state), Height(state));
    const int number = kMirrorColourEffects[state.range(2)];
    state.SetLabel("effect " + std::to_string(number));
    const auto run = [number](Buffers& c) {
        ApplyMirrorColourEffects(1u << number, c.Layer(), c.Bytes(), c.w, c.h);
    };
    if (!Checked(state, b.w, b.h, run))
        return;
    for (auto _ : state) {
        ApplyMirrorColourEffects(1u << number, b.Layer(), b.Bytes(), b.w, b.h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MirrorColour)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}});

} // namespace
