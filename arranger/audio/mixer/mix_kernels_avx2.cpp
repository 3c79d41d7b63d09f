// Built with AVX2; called only where the processor has it.
#include "arranger/audio/mixer/mix_kernels_avx2.h"

#include <immintrin.h>

#include <utility>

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

int32_t AddMonoToStereoAvx2(const int16_t* source, int16_t* destination, int32_t frames,
                            int16_t gainL, int16_t gainR) {
    const int32_t done = frames > 0 ? frames / kValues * kValues : 0;
    // The gains are 0 to 32767: what the double's wrap took off is x once.
    const auto channel = [](int16_t gain) {
        return std::pair{_mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(2 * gain))),
                         _mm256_set1_epi16(static_cast<int16_t>(gain >= 16384 ? -1 : 0))};
    };
    const auto [twiceL, overL] = channel(gainL);
    const auto [twiceR, overR] = channel(gainR);
    for (int32_t i = 0; i < done; i += kValues) {
        // Frames 4 to 7 to the upper half first: each half unpacks to 8
        // frames in order.
        const __m256i x = _mm256_permute4x64_epi64(Load(source + i), 0xD8);
        const __m256i l =
            _mm256_add_epi16(_mm256_mulhi_epi16(x, twiceL), _mm256_and_si256(x, overL));
        const __m256i r =
            _mm256_add_epi16(_mm256_mulhi_epi16(x, twiceR), _mm256_and_si256(x, overR));
        int16_t* d = destination + 2 * i;
        Store(d, _mm256_adds_epi16(Load(d), _mm256_unpacklo_epi16(l, r)));
        Store(d + kValues, _mm256_adds_epi16(Load(d + kValues), _mm256_unpackhi_epi16(l, r)));
    }
    return done;
}

int32_t MixStereoSaturateAvx2(const int16_t* source, int16_t* destination, int32_t frames,
                              int32_t shift, int32_t* clipsL, int32_t* clipsR) {
    const int32_t done = frames > 0 ? frames / (kValues / 2) * (kValues / 2) : 0;
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i ones = _mm256_set1_epi16(-1);
    // A sum that overflowed is where the saturating add and the wrapping
    // one differ; each value's clips are counted in its own 16-bit lane
    // (the lanes alternate between the channels), moved out before they
    // can overflow.
    __m256i lanes = _mm256_setzero_si256();
    int32_t counted = 0;
    const auto moveOut = [&] {
        alignas(32) int16_t c[kValues];
        _mm256_store_si256(reinterpret_cast<__m256i*>(c), lanes);
        for (int32_t k = 0; k < kValues; k += 2) {
            *clipsL += c[k];
            *clipsR += c[k + 1];
        }
        lanes = _mm256_setzero_si256();
        counted = 0;
    };
    for (int32_t i = 0; i < 2 * done; i += kValues) {
        const __m256i a = _mm256_sra_epi16(Load(source + i), count);
        const __m256i x = Load(destination + i);
        const __m256i sum = _mm256_adds_epi16(x, a);
        lanes = _mm256_sub_epi16(
            lanes, _mm256_xor_si256(_mm256_cmpeq_epi16(sum, _mm256_add_epi16(x, a)), ones));
        Store(destination + i, sum);
        if (++counted == 32767) {
            moveOut();
        }
    }
    moveOut();
    return done;
}
