#pragma once

// The equaliser stages across eight lanes, over a vector type V of eight
// floats (see eq_batch.h). Included by one source per instruction set; all of
// it has internal linkage.

#include "libs/equaliser/eq_batch.h"

#include <emmintrin.h>

namespace {

// Rows of 8 values of each lane become columns of 8 lanes and back.
inline __attribute__((always_inline)) void Transpose8x8(const __m128i* a, __m128i* d) {
    const __m128i b0 = _mm_unpacklo_epi16(a[0], a[1]);
    const __m128i b1 = _mm_unpackhi_epi16(a[0], a[1]);
    const __m128i b2 = _mm_unpacklo_epi16(a[2], a[3]);
    const __m128i b3 = _mm_unpackhi_epi16(a[2], a[3]);
    const __m128i b4 = _mm_unpacklo_epi16(a[4], a[5]);
    const __m128i b5 = _mm_unpackhi_epi16(a[4], a[5]);
    const __m128i b6 = _mm_unpacklo_epi16(a[6], a[7]);
    const __m128i b7 = _mm_unpackhi_epi16(a[6], a[7]);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2);
    const __m128i c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3);
    const __m128i c3 = _mm_unpackhi_epi32(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi32(b4, b6);
    const __m128i c5 = _mm_unpackhi_epi32(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi32(b5, b7);
    const __m128i c7 = _mm_unpackhi_epi32(b5, b7);
    d[0] = _mm_unpacklo_epi64(c0, c4);
    d[1] = _mm_unpackhi_epi64(c0, c4);
    d[2] = _mm_unpacklo_epi64(c1, c5);
    d[3] = _mm_unpackhi_epi64(c1, c5);
    d[4] = _mm_unpacklo_epi64(c2, c6);
    d[5] = _mm_unpackhi_epi64(c2, c6);
    d[6] = _mm_unpacklo_epi64(c3, c7);
    d[7] = _mm_unpackhi_epi64(c3, c7);
}

// Up to 8 values of one lane from frame `at`; the rest of the row is 0.
inline __attribute__((always_inline)) __m128i LoadRow(const EqBatch* b, int lane, int at, int n) {
    const int16_t* p = b->eb_Samples[lane];
    if (p == nullptr) {
        return _mm_setzero_si128();
    }
    const int32_t step = b->eb_Step[lane];
    if (step == 1 && n == kEqBatchLanes) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    }
    alignas(16) int16_t row[kEqBatchLanes] = {};
    p += static_cast<int64_t>(at) * step;
    for (int k = 0; k < n; ++k) {
        row[k] = p[static_cast<int64_t>(k) * step];
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

inline __attribute__((always_inline)) void StoreRow(const EqBatch* b, int lane, int at, int n,
                                                    __m128i v) {
    int16_t* p = b->eb_Samples[lane];
    if (p == nullptr) {
        return;
    }
    const int32_t step = b->eb_Step[lane];
    if (step == 1 && n == kEqBatchLanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at), v);
        return;
    }
    alignas(16) int16_t row[kEqBatchLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(row), v);
    p += static_cast<int64_t>(at) * step;
    for (int k = 0; k < n; ++k) {
        p[static_cast<int64_t>(k) * step] = row[k];
    }
}

// One stage over n successive values of the eight lanes, in place: the
// scalar stage's operations in its order, without fusing, its output
// rounded and saturated.
template <class V>
inline __attribute__((always_inline)) void RunStage(typename V::F* x, int n, const float* const* c,
                                                    typename V::F* h) {
    using F = typename V::F;
    const F g = V::Load(c[kEqGain]);
    const F c1 = V::Load(c[kEqC1]);
    const F c2 = V::Load(c[kEqC2]);
    const F mixSum = V::Load(c[kEqMixSum]);
    const F mixDiff = V::Load(c[kEqMixDiff]);
    F x1 = h[kEqX1], x2 = h[kEqX2], y1 = h[kEqY1], y2 = h[kEqY2];
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) {
        const F in = V::Mul(x[k], g);
        const F a =
            V::Sub(V::Sub(V::Add(V::Add(V::Mul(c1, in), V::Mul(c2, x1)), x2), V::Mul(c2, y1)),
                   V::Mul(c1, y2));
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = a;
        x[k] =
            V::RoundSaturate(V::Add(V::Mul(V::Add(in, a), mixSum), V::Mul(V::Sub(in, a), mixDiff)));
    }
    h[kEqX1] = x1;
    h[kEqX2] = x2;
    h[kEqY1] = y1;
    h[kEqY2] = y2;
}

// Eight (or the last n) frames of every lane through all stages: the rows
// are turned into columns of eight lanes, and each stage runs over all of
// them before the next, so that its recurrence runs back to back.
template <class V, int N>
inline __attribute__((always_inline)) void RunChunk(EqBatch* b, int at, int n,
                                                    const float* const (*c)[kEqCoefficients],
                                                    typename V::F (*h)[kEqHistory]) {
    using F = typename V::F;
    __m128i rows[kEqBatchLanes];
    __m128i columns[kEqBatchLanes];
    for (int lane = 0; lane < kEqBatchLanes; ++lane) {
        rows[lane] = LoadRow(b, lane, at, n);
    }
    Transpose8x8(rows, columns);
    F x[kEqBatchLanes];
#pragma GCC unroll 8
    for (int k = 0; k < kEqBatchLanes; ++k) {
        x[k] = V::FromInt16(columns[k]);
    }
    for (int s = 0; s < N; ++s) {
        RunStage<V>(x, n, c[s], h[s]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < kEqBatchLanes; ++k) {
        columns[k] = V::ToInt16(x[k]);
    }
    Transpose8x8(columns, rows);
    for (int lane = 0; lane < kEqBatchLanes; ++lane) {
        StoreRow(b, lane, at, n, rows[lane]);
    }
}

template <class V, int N> void RunStages(EqBatch* b, int frames) {
    using F = typename V::F;
    const float* c[N][kEqCoefficients];
    F h[N][kEqHistory];
    for (int s = 0; s < N; ++s) {
        for (int i = 0; i < kEqCoefficients; ++i) {
            c[s][i] = b->eb_Coefficients[s][i];
        }
        for (int i = 0; i < kEqHistory; ++i) {
            h[s][i] = V::Load(b->eb_History[s][i]);
        }
    }
    int at = 0;
    for (; at + kEqBatchLanes <= frames; at += kEqBatchLanes) {
        RunChunk<V, N>(b, at, kEqBatchLanes, c, h);
    }
    if (at < frames) {
        RunChunk<V, N>(b, at, frames - at, c, h);
    }
    for (int s = 0; s < N; ++s) {
        for (int i = 0; i < kEqHistory; ++i) {
            V::Store(b->eb_History[s][i], h[s][i]);
        }
    }
}

template <class V> void RunEqBatch(EqBatch* batch, int stages, int frames) {
    switch (stages) {
    case 1:
        RunStages<V, 1>(batch, frames);
        break;
    case 2:
        RunStages<V, 2>(batch, frames);
        break;
    case 3:
        RunStages<V, 3>(batch, frames);
        break;
    default:
        break;
    }
}

} // namespace
