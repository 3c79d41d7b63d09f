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

studio::SurfacePixels Surface(std::vector<uint8_t>& bytes, uint32_t bitCount) {
    studio::SurfacePixels s;
    s.bits = bytes.data();
    s.pitch = kWidth * 4;
    s.width = kWidth;
    s.height = kHeight;
    s.bitCount = bitCount;
    s.greenMask = 0x07E0;
    return s;
}

// The surface the conversion should give, pixel by pixel: the frame's rows
// upright, 5-6-5 at 16 bits, the bytes as they stand at 24, zero-extended
// at 32.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& frame, uint32_t bitCount) {
    std::vector<uint8_t> out(kWidth * 4 * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &frame[((kHeight - 1 - y) * kWidth + x) * 3];
            uint8_t* q = &out[y * kWidth * 4];
            if (bitCount == 16) {
                const auto v = static_cast<uint16_t>(((p[2] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) |
                                                     (p[0] >> 3));
                std::memcpy(q + x * 2, &v, 2);
            } else if (bitCount == 24) {
                std::memcpy(q + x * 3, p, 3);
            } else {
                const uint32_t v = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
                std::memcpy(q + x * 4, &v, 4);
            }
        }
    return out;
}

// One frame into a 32-bit surface, as the full screen shows it each tick.
void BM_ConvertFrame32(benchmark::State& state) {
    const std::vector<uint8_t> frame = Frame();
    std::vector<uint8_t> surface(kWidth * 4 * kHeight);
    const auto bits = static_cast<uint32_t>(state.range(0));
    const studio::SurfacePixels s = Surface(surface, bits);
    studio::ConvertFrameToSurface(frame.data(), s);
    if (surface != Expected(frame, bits)) {
        state.SkipWithError("the surface differs from the frame's pixels");
        return;
    }
    for (auto _ : state) {
        studio::ConvertFrameToSurface(frame.data(), s);
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertFrame32)->Arg(32)->Arg(16)->Arg(24);

// The anchor: a plain copy of the converted surface's bytes, both buffers
// warm before timing, as the conversion finds its own.
void BM_MemcpySurface(benchmark::State& state) {
    const std::vector<uint8_t> from = Expected(Frame(), 32);
    std::vector<uint8_t> to(from.size());
    std::memcpy(to.data(), from.data(), from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    if (to != from)
        state.SkipWithError("the copy differs");
}
BENCHMARK(BM_MemcpySurface);

} // namespace
