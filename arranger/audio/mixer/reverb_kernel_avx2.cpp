// Built with AVX2 and without fused multiply-adds; called only where the
// processor has AVX2.
#include <immintrin.h>

#include "arranger/audio/mixer/reverb_kernel.h"

namespace {

// One channel's values of eight interleaved stereo frames as floats.
inline __attribute__((always_inline)) __m256 ChannelValues(const int16_t* block, int32_t channel) {
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i values = channel == 0 ? _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16)
                                        : _mm256_srai_epi32(pairs, 16);
    return _mm256_cvtepi32_ps(values);
}

// Eight frames' values between the steps, by frame, combs in lanes 0-5
// (lanes 6 and 7 carry copies): the combs' filter inputs or filtered values.
struct alignas(32) Frames {
    float lanes[8][8];
};

// The group's allpasses and wet signal, and its filter inputs turned to
// frames; all of it needs no filter state.
template <int kChannel>
inline __attribute__((always_inline)) void Feed(float* const* line, int32_t i,
                                                const ReverbFactors& c, float* wet, Frames& g) {
    __m256 fed[kReverbCombs];
    __m256 a = _mm256_setzero_ps();
    for (int k = 0; k < kReverbCombs; ++k) {
        const __m256 y = _mm256_loadu_ps(line[k] + i);
        a = _mm256_add_ps(a, y);
        fed[k] = _mm256_mul_ps(_mm256_broadcast_ss(&c.damping), y);
    }
    a = _mm256_div_ps(a, _mm256_broadcast_ss(&c.combs));
    for (int k = kReverbCombs; k < kReverbLines; ++k) {
        const __m256 v = _mm256_loadu_ps(line[k] + i);
        _mm256_storeu_ps(line[k] + i,
                         _mm256_mul_ps(_mm256_add_ps(a, v), _mm256_broadcast_ss(&c.gain)));
        a = _mm256_sub_ps(v, a);
    }
    _mm256_storeu_ps(wet + i, a);
    const __m256 u0 = _mm256_unpacklo_ps(fed[0], fed[1]);
    const __m256 u1 = _mm256_unpackhi_ps(fed[0], fed[1]);
    const __m256 u2 = _mm256_unpacklo_ps(fed[2], fed[3]);
    const __m256 u3 = _mm256_unpackhi_ps(fed[2], fed[3]);
    const __m256 u4 = _mm256_unpacklo_ps(fed[4], fed[5]);
    const __m256 u5 = _mm256_unpackhi_ps(fed[4], fed[5]);
    // Frames f (low halves) and f + 4 (high halves) of combs 0-3 and 4-5.
    const __m256 v[4] = {_mm256_shuffle_ps(u0, u2, 0x44), _mm256_shuffle_ps(u0, u2, 0xEE),
                         _mm256_shuffle_ps(u1, u3, 0x44), _mm256_shuffle_ps(u1, u3, 0xEE)};
    const __m256 w[4] = {u4, _mm256_shuffle_ps(u4, u4, 0xEE), u5, _mm256_shuffle_ps(u5, u5, 0xEE)};
    for (int f = 0; f < 4; ++f) {
        _mm256_store_ps(g.lanes[f], _mm256_permute2f128_ps(v[f], w[f], 0x20));
        _mm256_store_ps(g.lanes[f + 4], _mm256_permute2f128_ps(v[f], w[f], 0x31));
    }
}

// The recursion frame by frame, the six combs side by side: the only chain
// from group to group.
inline __attribute__((always_inline)) void Filter(const ReverbFactors& c, __m256& lp,
                                                  const Frames& fed, Frames& filtered) {
    const __m256 keep = _mm256_broadcast_ss(&c.keep);
    for (int f = 0; f < 8; ++f) {
        lp = _mm256_add_ps(_mm256_mul_ps(keep, lp), _mm256_load_ps(fed.lanes[f]));
        _mm256_store_ps(filtered.lanes[f], lp);
    }
}

// The filtered values back to the combs' rows and the combs' new values.
template <int kChannel>
inline __attribute__((always_inline)) void Feedback(float* const* line, int32_t i,
                                                    const int16_t* block, const ReverbFactors& c,
                                                    const Frames& g) {
    __m256 t[8];
    for (int f = 0; f < 8; f += 2) {
        t[f] = _mm256_unpacklo_ps(_mm256_load_ps(g.lanes[f]), _mm256_load_ps(g.lanes[f + 1]));
        t[f + 1] = _mm256_unpackhi_ps(_mm256_load_ps(g.lanes[f]), _mm256_load_ps(g.lanes[f + 1]));
    }
    // Rows of frames 0-3 (low halves) and 4-7 (high halves), then the
    // halves joined.
    const __m256 r0 = _mm256_shuffle_ps(t[0], t[2], 0x44);
    const __m256 r1 = _mm256_shuffle_ps(t[0], t[2], 0xEE);
    const __m256 r2 = _mm256_shuffle_ps(t[1], t[3], 0x44);
    const __m256 r3 = _mm256_shuffle_ps(t[1], t[3], 0xEE);
    const __m256 r4 = _mm256_shuffle_ps(t[4], t[6], 0x44);
    const __m256 r5 = _mm256_shuffle_ps(t[4], t[6], 0xEE);
    const __m256 r6 = _mm256_shuffle_ps(t[5], t[7], 0x44);
    const __m256 r7 = _mm256_shuffle_ps(t[5], t[7], 0xEE);
    const __m256 rows[kReverbCombs] = {
        _mm256_permute2f128_ps(r0, r4, 0x20), _mm256_permute2f128_ps(r1, r5, 0x20),
        _mm256_permute2f128_ps(r2, r6, 0x20), _mm256_permute2f128_ps(r3, r7, 0x20),
        _mm256_permute2f128_ps(r0, r4, 0x31), _mm256_permute2f128_ps(r1, r5, 0x31)};
    const __m256 x = ChannelValues(block + 2 * i, kChannel);
    for (int k = 0; k < kReverbCombs; ++k) {
        const __m256 feedback = _mm256_broadcast_ss(c.feedback + k);
        _mm256_storeu_ps(line[k] + i, _mm256_sub_ps(x, _mm256_mul_ps(feedback, rows[k])));
    }
}

// Each group of eight frames is fed one ahead of its filter and fed back
// one behind it, so that besides the chain of filter states there is work
// that can go at once, and none that waits on the chain holds the
// processor's queues. The groups' values live in memory between the steps,
// which leaves the registers to the chain.
template <int kChannel> int32_t RunStretch(const ReverbStretch& s, int32_t frames) {
    const int32_t groups = frames / 8;
    if (groups == 0) {
        return 0;
    }
    const ReverbFactors& c = *s.factors;
    float* const* line = s.lines;
    Frames fed;
    Frames filtered[2];
    const auto settle = [](Frames& f) { asm volatile("" : "+m"(f)); };
    __m256 lp = _mm256_loadu_ps(s.lowpass);
    Feed<kChannel>(line, 0, c, s.wet, fed);
    settle(fed);
    for (int32_t n = 0;; ++n) {
        Filter(c, lp, fed, filtered[n & 1]);
        settle(filtered[n & 1]);
        if (n > 0) {
            Feedback<kChannel>(line, 8 * (n - 1), s.block, c, filtered[(n - 1) & 1]);
        }
        if (n + 1 == groups) {
            break;
        }
        Feed<kChannel>(line, 8 * (n + 1), c, s.wet, fed);
        settle(fed);
    }
    Feedback<kChannel>(line, 8 * (groups - 1), s.block, c, filtered[(groups - 1) & 1]);
    _mm256_storeu_ps(s.lowpass, lp);
    return 8 * groups;
}

} // namespace

int32_t RunReverbStretchAvx2(const ReverbStretch& s, int32_t frames) {
    return s.channel == 0 ? RunStretch<0>(s, frames) : RunStretch<1>(s, frames);
}

int32_t MixReverbWetAvx2(int16_t* block, const float* wetLeft, const float* wetRight,
                         int32_t frames, float spread, float dry) {
    const __m256 w = _mm256_set1_ps(spread);
    const __m256 cross = _mm256_set1_ps(1.0f - spread);
    const __m256 wet = _mm256_set1_ps(1.0f - dry);
    const __m256 d = _mm256_set1_ps(dry);
    const int32_t whole = frames / 8 * 8;
    for (int32_t j = 0; j < whole; j += 8) {
        int16_t* at = block + 2 * j;
        const __m256 xl = ChannelValues(at, 0);
        const __m256 xr = ChannelValues(at, 1);
        const __m256 a = _mm256_loadu_ps(wetLeft + j);
        const __m256 b = _mm256_loadu_ps(wetRight + j);
        const __m256 left = _mm256_add_ps(
            _mm256_mul_ps(wet, _mm256_add_ps(_mm256_mul_ps(w, a), _mm256_mul_ps(cross, b))),
            _mm256_mul_ps(d, xl));
        const __m256 right = _mm256_add_ps(
            _mm256_mul_ps(wet, _mm256_add_ps(_mm256_mul_ps(cross, a), _mm256_mul_ps(w, b))),
            _mm256_mul_ps(d, xr));
        // Truncated as the scalar cast does (out of range gives INT_MIN),
        // then saturated to 16 bits in frame order.
        const __m256i l = _mm256_cvttps_epi32(left);
        const __m256i r = _mm256_cvttps_epi32(right);
        const __m256i out =
            _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), out);
    }
    return whole;
}
