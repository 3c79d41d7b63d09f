#include "libs/equaliser/eq_batch_kernel.h"

namespace {

// Eight lanes in two registers of four.
struct Sse2 {
    struct F {
        __m128 lo, hi;
    };
    static F Load(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
    static void Store(float* p, F v) {
        _mm_store_ps(p, v.lo);
        _mm_store_ps(p + 4, v.hi);
    }
    static F Add(F a, F b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
    static F Sub(F a, F b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
    static F Mul(F a, F b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
    static F FromInt16(__m128i v) {
        return {_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)),
                _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16))};
    }
    // lrintf and the clamp of the scalar stage: a value from 2^63 up (and a
    // NaN) has no 64-bit integer and ends at -32768 there too.
    static __m128 RoundSaturate(__m128 y) {
        const __m128 lo = _mm_set1_ps(-32768.0f);
        const __m128 big = _mm_cmpge_ps(y, _mm_set1_ps(0x1p63f));
        const __m128 c = _mm_min_ps(_mm_max_ps(y, lo), _mm_set1_ps(32767.0f));
        const __m128 chosen = _mm_or_ps(_mm_andnot_ps(big, c), _mm_and_ps(big, lo));
        return _mm_cvtepi32_ps(_mm_cvtps_epi32(chosen));
    }
    static F RoundSaturate(F y) { return {RoundSaturate(y.lo), RoundSaturate(y.hi)}; }
    static __m128i ToInt16(F v) {
        return _mm_packs_epi32(_mm_cvtps_epi32(v.lo), _mm_cvtps_epi32(v.hi));
    }
};

} // namespace

void RunEqBatchSse2(EqBatch* batch, int stages, int frames) {
    RunEqBatch<Sse2>(batch, stages, frames);
}
