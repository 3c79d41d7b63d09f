/*
 * Filters up to eight lanes of 16-bit samples at once, one vector element per lane. RunEqBatch
 * turns the stage count into a template argument, and RunStages does the work: it loads
 * coefficients and history into locals, then takes eight frames at a time through LoadRow, a
 * transpose, the stages, the transpose back and StoreRow. The history goes back to the batch only
 * after the last frame, so it must not be read or changed elsewhere during a run.
 */
#pragma once

// The equaliser stages across eight lanes, over a vector type V of eight
// floats (see eq_batch.h). Included by one source per instruction set; all of
// it has internal linkage.

#include "arranger/audio/eq_batch.h"

#include <emmintrin.h>

namespace {

// Rows of 8 values of each lane become columns of 8 lanes and back.
inline __attribute__((always_inline)) void Transpose8x8(const __m128i* a, __m128i* d) {
    // Interleaving pairs of 16, then 32, then 64 bits moves value k of row i to place i of column
    // k. Doing it twice restores the rows, so the same function serves before and after filtering.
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
    // A lane without samples is filtered as silence and StoreRow drops its result, so a batch may
    // have fewer than eight lanes in use.
    if (p == nullptr) {
        return _mm_setzero_si128();
    }
    const int32_t step = b->eb_Step[lane];
    // The direct load reads eight adjacent values, so it is taken only when all eight exist and
    // belong to this lane. A shorter last row or an interleaved channel is gathered value by
    // value.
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
    // A full store with step 2 would overwrite the other channel, and with fewer than 8 frames
    // left it would write past the end of the lane. The loop below touches only the lane's own n
    // values.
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

template <class V, int N> void RunStages(EqBatch* b, int frames) {
    using F = typename V::F;
    F g[N], c1[N], c2[N], mixSum[N], mixDiff[N], x1[N], x2[N], y1[N], y2[N];
    for (int s = 0; s < N; ++s) {
        g[s] = V::Load(b->eb_Coefficients[s][kEqGain]);
        c1[s] = V::Load(b->eb_Coefficients[s][kEqC1]);
        c2[s] = V::Load(b->eb_Coefficients[s][kEqC2]);
        mixSum[s] = V::Load(b->eb_Coefficients[s][kEqMixSum]);
        mixDiff[s] = V::Load(b->eb_Coefficients[s][kEqMixDiff]);
        x1[s] = V::Load(b->eb_History[s][kEqX1]);
        x2[s] = V::Load(b->eb_History[s][kEqX2]);
        y1[s] = V::Load(b->eb_History[s][kEqY1]);
        y2[s] = V::Load(b->eb_History[s][kEqY2]);
    }
    __m128i rows[kEqBatchLanes];
    __m128i columns[kEqBatchLanes];
    for (int at = 0; at < frames; at += kEqBatchLanes) {
        // With 20 frames the blocks hold 8, 8 and 4. In the last one only columns 0 to 3 are
        // filtered and only four values per lane are stored, so the zero padding never enters the
        // history.
        const int n = frames - at < kEqBatchLanes ? frames - at : kEqBatchLanes;
        for (int lane = 0; lane < kEqBatchLanes; ++lane) {
            rows[lane] = LoadRow(b, lane, at, n);
        }
        Transpose8x8(rows, columns);
        for (int k = 0; k < n; ++k) {
            F x = V::FromInt16(columns[k]);
            for (int s = 0; s < N; ++s) {
                // The scalar stage's operations in its order, without fusing.
                const F in = V::Mul(x, g[s]);
                // The allpass output is c1*in + c2*x1 + x2 - c2*y1 - c1*y2. Regrouping the terms
                // could change the float rounding and so the resulting bits.
                const F a =
                    V::Sub(V::Sub(V::Add(V::Add(V::Mul(c1[s], in), V::Mul(c2[s], x1[s])), x2[s]),
                                  V::Mul(c2[s], y1[s])),
                           V::Mul(c1[s], y2[s]));
                // The older value must be moved on before the newer one replaces it; swapping
                // these lines would lose a sample of delay.
                x2[s] = x1[s];
                x1[s] = in;
                y2[s] = y1[s];
                y1[s] = a;
                // Each stage rounds and saturates to the 16-bit range before the next one reads x,
                // as happens when stages run one after another in place on int16 samples.
                x = V::RoundSaturate(
                    V::Add(V::Mul(V::Add(in, a), mixSum[s]), V::Mul(V::Sub(in, a), mixDiff[s])));
            }
            columns[k] = V::ToInt16(x);
        }
        Transpose8x8(columns, rows);
        for (int lane = 0; lane < kEqBatchLanes; ++lane) {
            StoreRow(b, lane, at, n, rows[lane]);
        }
    }
    for (int s = 0; s < N; ++s) {
        V::Store(b->eb_History[s][kEqX1], x1[s]);
        V::Store(b->eb_History[s][kEqX2], x2[s]);
        V::Store(b->eb_History[s][kEqY1], y1[s]);
        V::Store(b->eb_History[s][kEqY2], y2[s]);
    }
}

// Any count other than 1 to 3 leaves samples and history untouched, so a lane with no stages
// passes through unchanged.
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
