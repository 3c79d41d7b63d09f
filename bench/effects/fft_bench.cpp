// RealFft followed by CcsFft against the same pair of transforms called on
// FFTW directly (a measured plan, aligned buffers, the same layout and the
// 1/n scaling), 256 to 131072 points. Each size checks first that both give
// the same spectrum and the input back.

#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/dsp/fft.h"

namespace {

// Times a forward and inverse real transform pair against the same pair run on FFTW. Input fills
// the first n floats with noise from a fixed seed, so each call for a size gives the same data,
// and leaves two more floats for the spectrum. Both benchmarks transform in place and go on from
// their own output, which works because a pair returns its input up to rounding.
std::vector<float> Input(int32_t n) {
    std::vector<float> x(static_cast<size_t>(n) + 2, 0.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = d(rng);
    return x;
}

struct Direct {
    explicit Direct(int32_t n) : n(n) {
        // An in-place real transform yields n / 2 + 1 complex values, which take n + 2 floats: 258
        // for n = 256.
        buffer = fftwf_alloc_real(static_cast<size_t>(n) + 2);
        auto* c = reinterpret_cast<fftwf_complex*>(buffer);
        // Planning with FFTW_MEASURE overwrites the buffer, so callers copy their input in only
        // after the constructor has run.
        forward = fftwf_plan_dft_r2c_1d(n, buffer, c, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(n, c, buffer, FFTW_MEASURE);
    }
    ~Direct() {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(buffer);
    }
    void Run() {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        // FFTW's inverse is unscaled and returns the input times n, so the pair is completed by a
        // factor of 1 / n.
        const float scale = 1.0f / static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i)
            buffer[i] *= scale;
    }
    int32_t n;
    float* buffer;
    fftwf_plan forward, inverse;
};

bool Check(int32_t n) {
    std::vector<float> ours = Input(n);
    const std::vector<float> input = ours;
    Direct d(n);
    std::copy(input.begin(), input.end(), d.buffer);
    platform::RealFft(ours.data(), n);
    fftwf_execute(d.forward);
    // The spectrum of noise grows with the square root of n, and the tolerance grows with it:
    // 0.016 at 256 points and about 0.36 at 131072.
    for (int32_t i = 0; i < n + 2; ++i)
        if (std::fabs(ours[static_cast<size_t>(i)] - d.buffer[i]) > 1e-3f * std::sqrt(n))
            return false;
    platform::CcsFft(ours.data(), n);
    // Only the n samples are compared; the two extra floats belong to the spectrum's layout.
    for (int32_t i = 0; i < n; ++i)
        if (std::fabs(ours[static_cast<size_t>(i)] - input[static_cast<size_t>(i)]) > 1e-4f)
            return false;
    return true;
}

void BM_Ours(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    if (!Check(n)) {
        state.SkipWithError("the transforms differ from FFTW's");
        return;
    }
    std::vector<float> x = Input(n);
    for (auto _ : state) {
        platform::RealFft(x.data(), n);
        platform::CcsFft(x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
    // One item is one input point per pair of transforms, counted alike in both benchmarks so that
    // their rates compare directly.
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Fftw(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    Direct d(n);
    const std::vector<float> x = Input(n);
    std::copy(x.begin(), x.end(), d.buffer);
    for (auto _ : state) {
        d.Run();
        benchmark::DoNotOptimize(d.buffer);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Doubles from 256 to 131072, which gives ten sizes, all powers of two.
BENCHMARK(BM_Ours)->RangeMultiplier(2)->Range(256, 131072);
BENCHMARK(BM_Fftw)->RangeMultiplier(2)->Range(256, 131072);

} // namespace
