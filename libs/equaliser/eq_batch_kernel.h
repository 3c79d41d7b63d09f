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
// kPlain: the lane is there, its values follow each other and n is 8.
template <bool kPlain>
inline __attribute__((always_inline)) __m128i LoadRow(const EqBatch* b, int lane, int at, int n) {
    if constexpr (kPlain) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b->eb_Samples[lane] + at));
    }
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

template <bool kPlain>
inline __attribute__((always_inline)) void StoreRow(const EqBatch* b, int lane, int at, int n,
                                                    __m128i v) {
    if constexpr (kPlain) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b->eb_Samples[lane] + at), v);
        return;
    }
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

// A stage's coefficients and its history, each a vector of the eight lanes.
template <class V> struct StageCoefficients { typename V::F g, c1, c2, mixSum, mixDiff; };
template <class V> struct StageHistory { typename V::F x1, x2, y1, y2; };

// One value of one stage, the scalar stage's operations in their order and
// without fusing: the recurrence, which moves the history on, and the
// output mix of a value's input (after the gain) and allpass output.
template <class V>
inline __attribute__((always_inline)) void Recur(const StageCoefficients<V>& c, StageHistory<V>& h,
                                                 typename V::F x) {
    const typename V::F in = V::Mul(x, c.g);
    const typename V::F a = V::Sub(
        V::Sub(V::Add(V::Add(V::Mul(c.c1, in), V::Mul(c.c2, h.x1)), h.x2), V::Mul(c.c2, h.y1)),
        V::Mul(c.c1, h.y2));
    h.x2 = h.x1;
    h.x1 = in;
    h.y2 = h.y1;
    h.y1 = a;
}

template <class V>
inline __attribute__((always_inline)) typename V::F Output(const StageCoefficients<V>& c,
                                                           typename V::F in, typename V::F a) {
    return V::Add(V::Mul(V::Add(in, a), c.mixSum), V::Mul(V::Sub(in, a), c.mixDiff));
}

// The n frames of every lane from `at` as columns of eight lanes; the rest 0.
// V::RowsToColumns turns the rows of eight 16-bit values into the columns.
template <class V, bool kPlain = false>
inline __attribute__((always_inline)) void LoadColumns(const EqBatch* b, int at, int n,
                                                       typename V::F* x) {
    __m128i rows[kEqBatchLanes];
    for (int lane = 0; lane < kEqBatchLanes; ++lane) {
        rows[lane] = LoadRow<kPlain>(b, lane, at, n);
    }
    V::RowsToColumns(rows, x);
}

// Columns holding whole numbers in the 16-bit range back into the lanes.
template <class V, bool kPlain = false>
inline __attribute__((always_inline)) void StoreColumns(const EqBatch* b, int at, int n,
                                                        const typename V::F* x) {
    __m128i rows[kEqBatchLanes];
    V::ColumnsToRows(x, rows);
    for (int lane = 0; lane < kEqBatchLanes; ++lane) {
        StoreRow<kPlain>(b, lane, at, n, rows[lane]);
    }
}

// The first n frames from `at` (up to eight) with the exact rounding, each
// stage over them in turn.
template <class V, int N>
inline __attribute__((always_inline)) void RunFramesExactly(EqBatch* b, int at, int n,
                                                            const StageCoefficients<V> (&c)[N],
                                                            StageHistory<V> (&h)[N]) {
    using F = typename V::F;
    F x[kEqBatchLanes];
    LoadColumns<V>(b, at, n, x);
    for (int s = 0; s < N; ++s) {
        for (int k = 0; k < n; ++k) {
            Recur<V>(c[s], h[s], x[k]);
            x[k] = V::RoundSaturate(Output<V>(c[s], h[s].x1, h[s].y1));
        }
    }
    StoreColumns<V>(b, at, n, x);
}

// One step of the pipeline over rows of eight frames: stage 0 takes the row
// in `first`, stage s the row stage s - 1 left in middle[s - 1] in the step
// before, and the last stage leaves its row in `last`. Within a step the
// stages' recurrences are independent and overlap. Each stage's output is
// rounded and saturated as lrintf and the scalar stage's clamp make it; the
// last stage's rounding is left to the conversion to 16 bits.
// The work of a frame is spread over the turns of the loop: its recurrence
// in turn k, its output mix kMixDelay turns later and its rounding
// kRoundDelay turns later, when the values they wait for are at hand, so the
// processor's queue holds few operations that cannot start yet.
template <class V, int N>
inline __attribute__((always_inline)) void
PipelineStep(const typename V::F* first, typename V::F (*middle)[kEqBatchLanes],
             typename V::F* last, const StageCoefficients<V> (&c)[N], StageHistory<V> (&h)[N]) {
    using F = typename V::F;
    constexpr int kMixDelay = 2;
    constexpr int kRoundDelay = 3;
    // Each stage's values after the gain, allpass outputs and output mixes.
    F in[N][kEqBatchLanes];
    F a[N][kEqBatchLanes];
    F y[N][kEqBatchLanes];
#pragma GCC unroll 16
    for (int turn = 0; turn < kEqBatchLanes + kRoundDelay; ++turn) {
#pragma GCC unroll 3
        for (int s = N - 1; s >= 0; --s) {
            if (const int k = turn; k < kEqBatchLanes) {
                StageHistory<V> before = h[s];
                if (k >= 1) {
                    before.x1 = in[s][k - 1];
                    before.y1 = a[s][k - 1];
                    before.x2 = k >= 2 ? in[s][k - 2] : h[s].x1;
                    before.y2 = k >= 2 ? a[s][k - 2] : h[s].y1;
                }
                Recur<V>(c[s], before, s == 0 ? first[k] : middle[s - 1][k]);
                in[s][k] = before.x1;
                a[s][k] = before.y1;
            }
            if (const int k = turn - kMixDelay; k >= 0 && k < kEqBatchLanes) {
                y[s][k] = Output<V>(c[s], in[s][k], a[s][k]);
            }
            if (const int k = turn - kRoundDelay; k >= 0 && k < kEqBatchLanes) {
                if (s + 1 < N) {
                    middle[s][k] = V::RoundSaturate(y[s][k]);
                } else {
                    last[k] = V::Saturate(y[s][k]);
                }
            }
        }
    }
    for (int s = 0; s < N; ++s) {
        h[s] = {in[s][kEqBatchLanes - 1], in[s][kEqBatchLanes - 2], a[s][kEqBatchLanes - 1],
                a[s][kEqBatchLanes - 2]};
    }
}

// A step of the pipeline's start or end, where only the stages of `active`
// (a bit each) have a row: the others keep their history.
template <class V, int N>
__attribute__((noinline)) void
PartialStep(const typename V::F* first, typename V::F (*middle)[kEqBatchLanes], typename V::F* last,
            const StageCoefficients<V> (&c)[N], StageHistory<V> (&h)[N], unsigned active) {
    StageHistory<V> kept[N];
    for (int s = 0; s < N; ++s) {
        kept[s] = h[s];
    }
    PipelineStep<V, N>(first, middle, last, c, h);
    for (int s = 0; s < N; ++s) {
        if (!(active & (1u << s))) {
            h[s] = kept[s];
        }
    }
}

template <class V, int N, bool kPlain> void RunStages(EqBatch* b, int frames) {
    using F = typename V::F;
    StageCoefficients<V> c[N];
    StageHistory<V> h[N];
    for (int s = 0; s < N; ++s) {
        const auto& from = b->eb_Coefficients[s];
        c[s] = {V::Load(from[kEqGain]), V::Load(from[kEqC1]), V::Load(from[kEqC2]),
                V::Load(from[kEqMixSum]), V::Load(from[kEqMixDiff])};
        const auto& history = b->eb_History[s];
        h[s] = {V::Load(history[kEqX1]), V::Load(history[kEqX2]), V::Load(history[kEqY1]),
                V::Load(history[kEqY2])};
    }
    const int rows = frames / kEqBatchLanes;
    // Step i takes row i into the first stage and gives row i - N + 1 out of
    // the last; the next row is loaded and the one before stored a step
    // ahead, so that no stage waits for them.
    F first[2][kEqBatchLanes] = {};
    F middle[N > 1 ? N - 1 : 1][kEqBatchLanes] = {};
    F last[2][kEqBatchLanes];
    const int steps = rows > 0 ? rows + N - 1 : 0;
    if (rows > 0) {
        LoadColumns<V, kPlain>(b, 0, kEqBatchLanes, first[0]);
    }
    for (int i = 0; i < steps; ++i) {
        if (i >= N) {
            StoreColumns<V, kPlain>(b, (i - N) * kEqBatchLanes, kEqBatchLanes, last[(i - 1) % 2]);
        }
        if (i + 1 < rows) {
            LoadColumns<V, kPlain>(b, (i + 1) * kEqBatchLanes, kEqBatchLanes, first[(i + 1) % 2]);
        }
        if (i >= N - 1 && i < rows) {
            PipelineStep<V, N>(first[i % 2], middle, last[i % 2], c, h);
        } else {
            unsigned active = 0;
            for (int s = 0; s < N; ++s) {
                active |= i >= s && i - s < rows ? 1u << s : 0u;
            }
            PartialStep<V, N>(first[i % 2], middle, last[i % 2], c, h, active);
        }
    }
    if (steps > 0) {
        StoreColumns<V, kPlain>(b, (steps - N) * kEqBatchLanes, kEqBatchLanes,
                                last[(steps - 1) % 2]);
    }
    if (rows * kEqBatchLanes < frames) {
        RunFramesExactly<V, N>(b, rows * kEqBatchLanes, frames - rows * kEqBatchLanes, c, h);
    }
    for (int s = 0; s < N; ++s) {
        auto& to = b->eb_History[s];
        V::Store(to[kEqX1], h[s].x1);
        V::Store(to[kEqX2], h[s].x2);
        V::Store(to[kEqY1], h[s].y1);
        V::Store(to[kEqY2], h[s].y2);
    }
}

template <class V, bool kPlain> void RunEqBatchOf(EqBatch* batch, int stages, int frames) {
    switch (stages) {
    case 1:
        RunStages<V, 1, kPlain>(batch, frames);
        break;
    case 2:
        RunStages<V, 2, kPlain>(batch, frames);
        break;
    case 3:
        RunStages<V, 3, kPlain>(batch, frames);
        break;
    default:
        break;
    }
}

// Eight lanes of values that follow each other (mono tracks) are read and
// written whole, without a test per lane.
template <class V> void RunEqBatch(EqBatch* batch, int stages, int frames) {
    bool plain = true;
    for (int lane = 0; lane < kEqBatchLanes; ++lane) {
        plain = plain && batch->eb_Samples[lane] != nullptr && batch->eb_Step[lane] == 1;
    }
    if (plain) {
        RunEqBatchOf<V, true>(batch, stages, frames);
    } else {
        RunEqBatchOf<V, false>(batch, stages, frames);
    }
}

} // namespace
