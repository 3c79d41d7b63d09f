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
    // As the SSE2 form: from 2^63 up (and NaN) -32768, as lrintf gives.
    static F RoundSaturate(F y) {
        const F lo = _mm256_set1_ps(-32768.0f);
        const F big = _mm256_cmp_ps(y, _mm256_set1_ps(0x1p63f), _CMP_GE_OQ);
        const F c = _mm256_min_ps(_mm256_max_ps(y, lo), _mm256_set1_ps(32767.0f));
        return _mm256_cvtepi32_ps(_mm256_cvtps_epi32(_mm256_blendv_ps(c, lo, big)));
    }
    static __m128i ToInt16(F v) {
        const __m256i i = _mm256_cvtps_epi32(v);
        return _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    }
};

} // namespace

void RunEqBatchAvx2(EqBatch* batch, int stages, int frames) {
    RunEqBatch<Avx2>(batch, stages, frames);
}
