// Built with AVX2; called only where the processor has it.
#include <immintrin.h>

#include "arranger/audio/mixer/mix_tracks_kernel.h"

namespace {

struct Avx2 {
    using I = __m256i;
    static constexpr int32_t kValues = 16;
    static I Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
    static void Store(int16_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }
    static I Set1(int16_t v) { return _mm256_set1_epi16(v); }
    static I Pair(int16_t a, int16_t b) {
        return _mm256_setr_epi16(a, b, a, b, a, b, a, b, a, b, a, b, a, b, a, b);
    }
    static I Srai(I v, __m128i n) { return _mm256_sra_epi16(v, n); }
    static I MulHi(I a, I b) { return _mm256_mulhi_epi16(a, b); }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
    static I Add(I a, I b) { return _mm256_add_epi16(a, b); }
    static I Adds(I a, I b) { return _mm256_adds_epi16(a, b); }
    // The unpacks work within 128-bit halves: the values of frames 4 to 7
    // go to the upper half first, so that each half unpacks to 8 frames in
    // order.
    static I Spread(I v) { return _mm256_permute4x64_epi64(v, 0xD8); }
    static void Interleave(I l, I r, I& first, I& second) {
        first = _mm256_unpacklo_epi16(l, r);
        second = _mm256_unpackhi_epi16(l, r);
    }
    static I SumPairs(I a, I b) {
        const I ones = _mm256_set1_epi16(1);
        const I packed = _mm256_packs_epi32(_mm256_madd_epi16(a, ones), _mm256_madd_epi16(b, ones));
        return _mm256_permute4x64_epi64(packed, 0xD8);
    }
};

} // namespace

int32_t AddTrackStereoAvx2(int16_t* out, const TrackAdd& add) {
    return AddTrackStereo<Avx2>(out, add);
}

int32_t AddTrackMonoAvx2(int16_t* out, const TrackAdd& add) {
    return AddTrackMono<Avx2>(out, add);
}

namespace {

// A track's add as the batched form runs it: the kind, chosen per track and
// the same in every run of frames, and its constants.
struct Prepared {
    enum Kind : int32_t {
        kStereoShift,
        kStereoMul,
        kMonoShiftShift,
        kMonoMulShift,
        kMonoShiftMul,
        kMonoMulMul
    };
    const int16_t* source;
    Kind kind;
    __m128i shift;
    __m256i twice[2]; // stereo: both in pairs in [0]
    __m256i over[2];
};

Prepared Prepare(const TrackAdd& a) {
    Prepared p{};
    p.source = a.ta_Source;
    p.shift = _mm_cvtsi32_si128(a.ta_Shift);
    const ChannelMul m0 = ChannelMulOf(a.ta_Gain[0], a.ta_Shift);
    const ChannelMul m1 = ChannelMulOf(a.ta_Gain[1], a.ta_Shift);
    const bool gainL = a.ta_Gain[0] >= 0;
    const bool gainR = a.ta_Gain[1] >= 0;
    if (a.ta_StereoTrack) {
        p.kind = gainL || gainR ? Prepared::kStereoMul : Prepared::kStereoShift;
        p.twice[0] = Avx2::Pair(m0.twice, m1.twice);
        p.over[0] = Avx2::Pair(m0.over, m1.over);
        return p;
    }
    p.kind = gainL ? (gainR ? Prepared::kMonoMulMul : Prepared::kMonoMulShift)
                   : (gainR ? Prepared::kMonoShiftMul : Prepared::kMonoShiftShift);
    p.twice[0] = Avx2::Set1(m0.twice);
    p.over[0] = Avx2::Set1(m0.over);
    p.twice[1] = Avx2::Set1(m1.twice);
    p.over[1] = Avx2::Set1(m1.over);
    return p;
}

constexpr int32_t kRunFrames = 64;
constexpr int kSums = kRunFrames / 8;

// The sums of a run's 128 values are held in the order the in-half unpacks
// of a mono track give them, so that no mono track needs a shuffle across
// the halves: sum 2k holds values 32k to 32k + 7 and 32k + 16 to 32k + 23,
// sum 2k + 1 the eight after each of those.
inline __m256i LoadHalves(const int16_t* p, int32_t k) {
    const auto at = [&](int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    };
    const int32_t base = 32 * (k / 2) + 8 * (k % 2);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(at(base)), at(base + 16), 1);
}

inline void StoreHalves(int16_t* p, int32_t k, __m256i v) {
    const int32_t base = 32 * (k / 2) + 8 * (k % 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + base), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + base + 16), _mm256_extracti128_si256(v, 1));
}

// A mono track's 64 frames at `at` into the eight sums.
template <bool kMulL, bool kMulR>
inline __attribute__((always_inline)) void AddMonoRun(const Prepared& p, int32_t at, __m256i* sum) {
    const auto channel = [&](__m256i x, int c, auto mul) {
        if constexpr (decltype(mul)::value) {
            return Mul<Avx2>(x, p.twice[c], p.over[c]);
        } else {
            return Avx2::Srai(x, p.shift);
        }
    };
    for (int k = 0; k < kSums / 2; ++k) {
        const __m256i x = Avx2::Load(p.source + at + 16 * k);
        const __m256i l = channel(x, 0, std::bool_constant<kMulL>{});
        const __m256i r = channel(x, 1, std::bool_constant<kMulR>{});
        sum[2 * k] = Avx2::Adds(sum[2 * k], _mm256_unpacklo_epi16(l, r));
        sum[2 * k + 1] = Avx2::Adds(sum[2 * k + 1], _mm256_unpackhi_epi16(l, r));
    }
}

} // namespace

int32_t AddTracksStereoAvx2(int16_t* out, const TrackAdd* adds, int32_t count) {
    constexpr int32_t kMax = 64;
    if (count <= 0 || count > kMax) {
        return 0;
    }
    const int32_t frames = adds[0].ta_Frames / kRunFrames * kRunFrames;
    Prepared prepared[kMax];
    for (int32_t t = 0; t < count; ++t) {
        if (!VectorFormTakes(adds[t]) || adds[t].ta_Frames != adds[0].ta_Frames) {
            return 0;
        }
        prepared[t] = Prepare(adds[t]);
    }
    for (int32_t at = 0; at < frames; at += kRunFrames) {
        int16_t* o = out + 2 * at;
        __m256i sum[kSums];
        for (int k = 0; k < kSums; ++k) {
            sum[k] = LoadHalves(o, k);
        }
        for (int32_t t = 0; t < count; ++t) {
            const Prepared& p = prepared[t];
            const int16_t* s = p.source + 2 * at;
            switch (p.kind) {
            case Prepared::kStereoShift:
                for (int k = 0; k < kSums; ++k) {
                    sum[k] = Avx2::Adds(sum[k], Avx2::Srai(LoadHalves(s, k), p.shift));
                }
                break;
            case Prepared::kStereoMul:
                for (int k = 0; k < kSums; ++k) {
                    sum[k] = Avx2::Adds(sum[k], Mul<Avx2>(LoadHalves(s, k), p.twice[0], p.over[0]));
                }
                break;
            case Prepared::kMonoShiftShift:
                AddMonoRun<false, false>(p, at, sum);
                break;
            case Prepared::kMonoMulShift:
                AddMonoRun<true, false>(p, at, sum);
                break;
            case Prepared::kMonoShiftMul:
                AddMonoRun<false, true>(p, at, sum);
                break;
            case Prepared::kMonoMulMul:
                AddMonoRun<true, true>(p, at, sum);
                break;
            }
        }
        for (int k = 0; k < kSums; ++k) {
            StoreHalves(o, k, sum[k]);
        }
    }
    return frames;
}
