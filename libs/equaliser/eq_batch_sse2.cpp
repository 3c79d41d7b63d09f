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
    // lrintf and the scalar stage's clamp: from 2^63 up (and a NaN) the
    // value has no 64-bit integer and ends at -32768. Such a value is made a
    // NaN first (its bits as a signed integer are the largest), which the
    // clamp's maximum turns to -32768.
    static __m128 NanFrom2To63(__m128 y) {
        const __m128i bits = _mm_castps_si128(y);
        const __m128i big = _mm_cmpgt_epi32(bits, _mm_set1_epi32(0x5EFFFFFF));
        return _mm_castsi128_ps(_mm_or_si128(bits, big));
    }
    static __m128 RoundSaturate(__m128 y) {
        const __m128 c =
            _mm_min_ps(_mm_max_ps(NanFrom2To63(y), _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
        return _mm_cvtepi32_ps(_mm_cvtps_epi32(c));
    }
    static F RoundSaturate(F y) { return {RoundSaturate(y.lo), RoundSaturate(y.hi)}; }
    // RoundSaturate but for the rounding, which the conversion to 16 bits
    // does: a NaN stays (and converts to -32768), as does a value below
    // -32768 (which the conversion saturates).
    static __m128 Saturate(__m128 y) { return _mm_min_ps(_mm_set1_ps(32767.0f), NanFrom2To63(y)); }
    static F Saturate(F y) { return {Saturate(y.lo), Saturate(y.hi)}; }
    static __m128i ToInt16(F v) {
        return _mm_packs_epi32(_mm_cvtps_epi32(v.lo), _mm_cvtps_epi32(v.hi));
    }
    static void RowsToColumns(const __m128i* rows, F* x) {
        __m128i columns[kEqBatchLanes];
        Transpose8x8(rows, columns);
        for (int k = 0; k < kEqBatchLanes; ++k) {
            x[k] = FromInt16(columns[k]);
        }
    }
    static void ColumnsToRows(const F* x, __m128i* rows) {
        __m128i columns[kEqBatchLanes];
        for (int k = 0; k < kEqBatchLanes; ++k) {
            columns[k] = ToInt16(x[k]);
        }
        Transpose8x8(columns, rows);
    }
};

} // namespace

void RunEqBatchSse2(EqBatch* batch, int stages, int frames) {
    RunEqBatch<Sse2>(batch, stages, frames);
}
