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
    static F FromInt16(__m128i v) { return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v)); }
    // lrintf and the scalar stage's clamp: from 2^63 up (and a NaN) the
    // value has no 64-bit integer and ends at -32768. Such a value is made a
    // NaN first (its bits as a signed integer are the largest), which the
    // clamp's maximum turns to -32768.
    static F NanFrom2To63(F y) {
        const __m256i bits = _mm256_castps_si256(y);
        const __m256i big = _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x5EFFFFFF));
        return _mm256_castsi256_ps(_mm256_or_si256(bits, big));
    }
    static F RoundSaturate(F y) {
        const F c = _mm256_min_ps(_mm256_max_ps(NanFrom2To63(y), _mm256_set1_ps(-32768.0f)),
                                  _mm256_set1_ps(32767.0f));
        return _mm256_round_ps(c, _MM_FROUND_CUR_DIRECTION);
    }
    // RoundSaturate but for the rounding, which the conversion to 16 bits
    // does: a NaN stays (and converts to -32768), as does a value below
    // -32768 (which the conversion saturates).
    static F Saturate(F y) { return _mm256_min_ps(_mm256_set1_ps(32767.0f), NanFrom2To63(y)); }
    static __m128i ToInt16(F v) {
        const __m256i i = _mm256_cvtps_epi32(v);
        return _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    }
};

} // namespace

void RunEqBatchAvx2(EqBatch* batch, int stages, int frames) {
    RunEqBatch<Avx2>(batch, stages, frames);
}
