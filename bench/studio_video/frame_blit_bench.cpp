#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "studio/engine/video/frame_blit.h"

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;

std::vector<uint8_t> Frame() {
    std::vector<uint8_t> f(kWidth * 3 * kHeight);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 7);
    return f;
}

// One frame into a 32-bit surface, as the full screen shows it each tick.
void BM_ConvertFrame32(benchmark::State& state) {
    const std::vector<uint8_t> frame = Frame();
    std::vector<uint8_t> surface(kWidth * 4 * kHeight);
    studio::SurfacePixels s;
    s.bits = surface.data();
    s.pitch = kWidth * 4;
    s.width = kWidth;
    s.height = kHeight;
    s.bitCount = static_cast<uint32_t>(state.range(0));
    s.greenMask = 0x07E0;
    for (auto _ : state) {
        studio::ConvertFrameToSurface(frame.data(), s);
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertFrame32)->Arg(32)->Arg(16)->Arg(24);

// The anchor: a plain copy of the surface's bytes.
void BM_MemcpySurface(benchmark::State& state) {
    const std::vector<uint8_t> from(kWidth * 4 * kHeight, 1);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpySurface);

} // namespace
