// Built with AVX2; called only where the processor has it.
#include "arranger/audio/mixer/mix_kernels_avx2.h"

#include <immintrin.h>

namespace {

constexpr int32_t kValues = 16;

__m256i Load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void Store(int16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// (x * g) >> 15 in 16 bits with one multiply: the high half of x * 2g, with
// 2g taken modulo 2^16; what the wrap took off (65536 x where g >= 16384,
// -65536 x where g < -16384) comes back as x or -x added, chosen where g
// and its double differ in sign.
__m256i MulShift15(__m256i x, __m256i g) {
    const __m256i twice = _mm256_add_epi16(g, g);
    const __m256i wrapped = _mm256_srai_epi16(_mm256_xor_si256(g, twice), 15);
    return _mm256_add_epi16(_mm256_mulhi_epi16(x, twice),
                            _mm256_and_si256(wrapped, _mm256_sign_epi16(x, g)));
}

// Calls run(mul) with mul(x) = (x * gain) >> 15 for a constant gain: one
// multiply and at most one add, the add chosen here once.
template <class F> void WithGain(int16_t gain, F&& run) {
    const __m256i t = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(2 * gain)));
    if (gain >= 16384) {
        run([t](__m256i x) { return _mm256_add_epi16(_mm256_mulhi_epi16(x, t), x); });
    } else if (gain < -16384) {
        run([t](__m256i x) { return _mm256_sub_epi16(_mm256_mulhi_epi16(x, t), x); });
    } else {
        run([t](__m256i x) { return _mm256_mulhi_epi16(x, t); });
    }
}

} // namespace

int32_t ScaleSamplesIntoAvx2(const int16_t* source, int16_t* destination, int32_t values,
                             int16_t gain) {
    const int32_t done = values > 0 ? values / kValues * kValues : 0;
    WithGain(gain, [&](auto mul) {
        for (int32_t i = 0; i < done; i += kValues) {
            Store(destination + i, mul(Load(source + i)));
        }
    });
    return done;
}

int32_t ScaleChannelAvx2(int16_t* buffer, int32_t frames, int16_t gain, int32_t channel) {
    const int32_t done = frames > 0 ? frames / (kValues / 2) * (kValues / 2) : 0;
    WithGain(gain, [&](auto mul) {
        // The other channel's values stay as they are.
        const auto run = [&]<int kMask>() {
            for (int32_t i = 0; i < 2 * done; i += kValues) {
                const __m256i x = Load(buffer + i);
                Store(buffer + i, _mm256_blend_epi16(x, mul(x), kMask));
            }
        };
        if (channel == 0) {
            run.template operator()<0x55>();
        } else {
            run.template operator()<0xAA>();
        }
    });
    return done;
}

int32_t RampIntoAvx2(const int16_t* source, int16_t* destination, int32_t values, uint32_t acc,
                     uint32_t delta) {
    const int32_t done = values > 0 ? values / kValues * kValues : 0;
    if (done == 0) {
        return 0;
    }
    // The accumulators of the even values and of the odd ones: the gain of
    // an odd value is the upper half of its lane as it stands, that of an
    // even one its upper half moved down.
    const auto at = [&](uint32_t i) { return static_cast<int32_t>(acc + i * delta); };
    __m256i even = _mm256_setr_epi32(at(0), at(2), at(4), at(6), at(8), at(10), at(12), at(14));
    __m256i odd = _mm256_setr_epi32(at(1), at(3), at(5), at(7), at(9), at(11), at(13), at(15));
    const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(16u * delta));
    for (int32_t i = 0; i < done; i += kValues) {
        const __m256i g = _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xAA);
        Store(destination + i, MulShift15(Load(source + i), g));
        even = _mm256_add_epi32(even, step);
        odd = _mm256_add_epi32(odd, step);
    }
    return done;
}
