// Built with AVX2 (and without FMA); called only where the processor has it.
#include "libs/equaliser/eq_batch_kernel.h"

#include <immintrin.h>

namespace {

struct Avx2 {
    using F = __m256;
    static F Load(const float* p) { return _mm256_load_ps(p); }
    static void Store(float* p, F v) { _mm256_store_ps(p, v); }
    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    // lrintf and the scalar stage's clamp: from 2^63 up (and a NaN) the
    // value has no 64-bit integer and ends at -32768. Such a value is made a
    // NaN first (its bits as a signed integer are the largest), which the
    // clamp's maximum turns to -32768.
    static F NanFrom2To63(F y) {
        const __m256i bits = _mm256_castps_si256(y);
        const __m256i big = _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x5EFFFFFF));
        return _mm256_castsi256_ps(_mm256_or_si256(bits, big));
    }
    // The clamp to [-32768, 32767] on the bits of NanFrom2To63's result. The
    // bits of positive floats order as their values do, as signed integers;
    // those of negative floats lie above them as unsigned integers and order
    // as the magnitudes do, a NaN made by NanFrom2To63 or a negative one
    // above all. So the unsigned minimum with -32768's bits is the float
    // maximum with -32768 that ends every NaN there, and the signed minimum
    // with 32767's bits the float minimum. Integer operations, unlike the
    // float minimum and maximum, leave the multiplier pipes to the filter.
    static __m256i ClampBits(__m256i bits) {
        const __m256i low = _mm256_min_epu32(bits, _mm256_set1_epi32(kMinus32768));
        return _mm256_min_epi32(low, _mm256_set1_epi32(kPlus32767));
    }
    static F RoundSaturate(F y) {
        const F c = _mm256_castsi256_ps(ClampBits(_mm256_castps_si256(NanFrom2To63(y))));
        return _mm256_round_ps(c, _MM_FROUND_CUR_DIRECTION);
    }
    // RoundSaturate but for the rounding, which the conversion to 16 bits
    // does: a NaN stays (its bits are negative integers; it converts to
    // -32768), as does a value below -32768 (which the conversion saturates).
    static F Saturate(F y) {
        const __m256i bits = _mm256_castps_si256(NanFrom2To63(y));
        return _mm256_castsi256_ps(_mm256_min_epi32(bits, _mm256_set1_epi32(kPlus32767)));
    }
    static constexpr int kMinus32768 = static_cast<int>(0xC7000000u);
    static constexpr int kPlus32767 = 0x46FFFE00;
    // Rows of eight 16-bit values of the lanes become eight columns of the
    // lanes and back, each 128-bit half doing four lanes (0-3 and 4-7), which
    // takes fewer shuffles than a transpose of the 8 x 8 values.
    static void RowsToColumns(const __m128i* rows, F* x) {
        __m256i r[4];
        for (int j = 0; j < 4; ++j) {
            r[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(rows[j]), rows[j + 4], 1);
        }
        // Pairs of lanes, then the four lanes of two frames in each half.
        const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
        const __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
        const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
        const __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
        const __m256i frames[4] = {_mm256_unpacklo_epi32(a0, a2), _mm256_unpackhi_epi32(a0, a2),
                                   _mm256_unpacklo_epi32(a1, a3), _mm256_unpackhi_epi32(a1, a3)};
        // Each value doubled into 32 bits, the upper copy shifted down with
        // its sign.
        for (int j = 0; j < 4; ++j) {
            const __m256i even = _mm256_unpacklo_epi16(frames[j], frames[j]);
            const __m256i odd = _mm256_unpackhi_epi16(frames[j], frames[j]);
            x[2 * j] = _mm256_cvtepi32_ps(_mm256_srai_epi32(even, 16));
            x[2 * j + 1] = _mm256_cvtepi32_ps(_mm256_srai_epi32(odd, 16));
        }
    }
    static void ColumnsToRows(const F* x, __m128i* rows) {
        // The four lanes of two frames in each half, saturated to 16 bits.
        __m256i p[4];
        for (int j = 0; j < 4; ++j) {
            p[j] =
                _mm256_packs_epi32(_mm256_cvtps_epi32(x[2 * j]), _mm256_cvtps_epi32(x[2 * j + 1]));
        }
        const __m256i q0 = _mm256_unpacklo_epi16(p[0], p[1]);
        const __m256i q1 = _mm256_unpackhi_epi16(p[0], p[1]);
        const __m256i q2 = _mm256_unpacklo_epi16(p[2], p[3]);
        const __m256i q3 = _mm256_unpackhi_epi16(p[2], p[3]);
        // Frames 0-3 and 4-7 of two lanes each.
        const __m256i u0 = _mm256_unpacklo_epi16(q0, q1);
        const __m256i u1 = _mm256_unpackhi_epi16(q0, q1);
        const __m256i u2 = _mm256_unpacklo_epi16(q2, q3);
        const __m256i u3 = _mm256_unpackhi_epi16(q2, q3);
        const __m256i lanes[4] = {_mm256_unpacklo_epi64(u0, u2), _mm256_unpackhi_epi64(u0, u2),
                                  _mm256_unpacklo_epi64(u1, u3), _mm256_unpackhi_epi64(u1, u3)};
        for (int j = 0; j < 4; ++j) {
            rows[j] = _mm256_castsi256_si128(lanes[j]);
            rows[j + 4] = _mm256_extracti128_si256(lanes[j], 1);
        }
    }
};

} // namespace

void RunEqBatchAvx2(EqBatch* batch, int stages, int frames) {
    RunEqBatch<Avx2>(batch, stages, frames);
}
