/*
 * Runs in-place real transforms through FFTW and one hand-written complex transform that ends in
 * magnitudes. Real transforms take their plans from a table with one slot for each power of two,
 * filled on first use and kept from then on. A filled slot is read without a lock; making plans
 * takes the planner's lock. PrepareFft fills a slot ahead of time, so that RealFft and CcsFft
 * neither plan nor wait later.
 */
#include "platform/dsp/fft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Each size has plans for buffers aligned as the planner's own (they may use
// the vector units) and for any other buffer. Both are estimated, not
// measured: a measured plan depends on the machine's timing, and its
// rounding with it, so the same effect could give other bits in another run.
constexpr unsigned kAlignedFlags = FFTW_ESTIMATE;
constexpr unsigned kUnalignedFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;

struct PlanPair {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    fftwf_plan forwardAny = nullptr;
    fftwf_plan inverseAny = nullptr;
};

// FFTW's planner calls, destruction included, are not thread-safe; the one caller holds
// gPlannerLock.
void Destroy(PlanPair* pair) {
    for (fftwf_plan p : {pair->forward, pair->inverse, pair->forwardAny, pair->inverseAny})
        if (p != nullptr)
            fftwf_destroy_plan(p);
    delete pair;
}

// A plan made for aligned memory must not run on a buffer of another alignment, so each call
// checks its own buffer.
fftwf_plan Forward(const PlanPair* p, const float* buffer) {
    return fftwf_alignment_of(const_cast<float*>(buffer)) == 0 ? p->forward : p->forwardAny;
}

fftwf_plan Inverse(const PlanPair* p, const float* buffer) {
    return fftwf_alignment_of(const_cast<float*>(buffer)) == 0 ? p->inverse : p->inverseAny;
}

constexpr int kOrders = 18; // 2^0 .. 2^17

std::mutex gPlannerLock;
std::array<std::atomic<PlanPair*>, kOrders> gPlans{};

int OrderOf(int32_t n) {
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 12 & 11 is 8 and is
    // refused.
    if (n < kFftMinSize || n > kFftMaxSize || (n & (n - 1)) != 0)
        return -1;
    return static_cast<int>(std::lround(std::log2(static_cast<double>(n))));
}

PlanPair* PlansFor(int32_t n) {
    const int order = OrderOf(n);
    if (order < 0)
        return nullptr;
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the finished plans.
    PlanPair* ready = gPlans[order].load(std::memory_order_acquire);
    if (ready != nullptr)
        return ready;
    std::lock_guard<std::mutex> lock(gPlannerLock);
    // Another thread may have filled the slot while this one waited for the lock.
    ready = gPlans[order].load(std::memory_order_relaxed);
    if (ready != nullptr)
        return ready;
    // The n/2 + 1 complex bins need n + 2 floats. Input and output share this memory because a
    // plan made in place may only be executed in place.
    float* scratch = fftwf_alloc_real(static_cast<size_t>(n) + 2);
    if (scratch == nullptr)
        return nullptr;
    auto* pair = new PlanPair;
    auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch);
    pair->forward = fftwf_plan_dft_r2c_1d(n, scratch, spectrum, kAlignedFlags);
    pair->inverse = fftwf_plan_dft_c2r_1d(n, spectrum, scratch, kAlignedFlags);
    pair->forwardAny = fftwf_plan_dft_r2c_1d(n, scratch, spectrum, kUnalignedFlags);
    pair->inverseAny = fftwf_plan_dft_c2r_1d(n, spectrum, scratch, kUnalignedFlags);
    // The plans outlive the scratch memory, as each execution names its own buffer.
    fftwf_free(scratch);
    if (pair->forward == nullptr || pair->inverse == nullptr || pair->forwardAny == nullptr ||
        pair->inverseAny == nullptr) {
        Destroy(pair);
        return nullptr;
    }
    gPlans[order].store(pair, std::memory_order_release);
    return pair;
}

} // namespace

bool PrepareFft(int32_t n) {
    return PlansFor(n) != nullptr;
}

bool RealFft(float* buffer, int32_t n) {
    PlanPair* plans = PlansFor(n);
    if (plans == nullptr || buffer == nullptr)
        return false;
    fftwf_execute_dft_r2c(Forward(plans, buffer), buffer, reinterpret_cast<fftwf_complex*>(buffer));
    return true;
}

bool CcsFft(float* buffer, int32_t n) {
    PlanPair* plans = PlansFor(n);
    if (plans == nullptr || buffer == nullptr)
        return false;
    fftwf_execute_dft_c2r(Inverse(plans, buffer), reinterpret_cast<fftwf_complex*>(buffer), buffer);
    // FFTW leaves the inverse unscaled, n times too large. Only the n real values are scaled; the
    // two floats after them hold no result.
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i)
        buffer[i] *= scale;
    return true;
}

} // namespace platform

namespace platform {

void ComplexFft(float* re, float* im, int32_t order, float angle) {
    if (order < 1 || order > 16)
        return;
    const int32_t n = 1 << order;
    // Decimation in frequency: natural order in, bit-reversed order out.
    for (int32_t span = n; span > 1; span >>= 1) {
        const int32_t half = span >> 1;
        // With angle pi this is the usual 2 pi / span of a forward DFT.
        const double step = 2.0 * angle / span;
        for (int32_t k = 0; k < half; ++k) {
            const float c = static_cast<float>(std::cos(step * k));
            const float s = static_cast<float>(-std::sin(step * k));
            // Each butterfly puts the sum in the upper half and the difference, turned by the
            // twiddle c + i s, in the lower half.
            for (int32_t i = k; i < n; i += span) {
                const int32_t j = i + half;
                const float dr = re[i] - re[j];
                const float di = im[i] - im[j];
                re[i] += re[j];
                im[i] += im[j];
                re[j] = dr * c - di * s;
                im[j] = dr * s + di * c;
            }
        }
    }
    // Counts j upwards with its bits mirrored: for n = 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1.
    // Swapping only when i < j keeps a pair from being swapped back.
    for (int32_t i = 1, j = 0; i < n; ++i) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // A constant input of 1 thus gives 1 in bin 0, whatever the order.
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i)
        re[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]) * scale;
}

} // namespace platform
