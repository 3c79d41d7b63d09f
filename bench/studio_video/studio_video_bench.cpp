// The studio's frame pixel routines at the monitor size and twice it, plain
// and fast, against memcpy of a frame of the same size in the same run.
#include "arranger/tools/processor_info.h"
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

void BM_MemcpyFrame(benchmark::State& state) {
    Buffers b(Width(state), Height(state), Width(state), Height(state));
    for (auto _ : state) {
        std::memcpy(b.Layer(), b.source.data() + kFrameHeaderBytes, b.Bytes());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame)->Args({0, 0})->Args({1, 0});

// range(2): 0 a 1:1 copy, 1 a source of 3/4 the size scaled up.
void BM_StretchCopy(benchmark::State& state) {
    SetPath(state);
    const int32_t sw = state.range(2) ? Width(state) * 3 / 4 : Width(state);
    const int32_t sh = state.range(2) ? Height(state) * 3 / 4 : Height(state);
    Buffers b(Width(state), Height(state), sw, sh);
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
    for (auto _ : state) {
        ApplyMirrorColourEffects(1u << number, b.Layer(), b.Bytes(), b.w, b.h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MirrorColour)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}});

} // namespace
