/*
 * Adds one track to a 16-bit output block eight values at a time. The struct gives the kernel
 * templates their SSE2 operations, and the two functions instantiate them; each returns the frames
 * it added, so the caller must add the rest.
 */
#include <emmintrin.h>

#include "arranger/audio/mixer/mix_tracks_kernel.h"

namespace {

struct Sse2 {
    using I = __m128i;
    static constexpr int32_t kValues = 8;
    static I Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
    static void Store(int16_t* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }
    static I Set1(int16_t v) { return _mm_set1_epi16(v); }
    static I Pair(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }
    static I Srai(I v, __m128i n) { return _mm_sra_epi16(v, n); }
    static I MulHi(I a, I b) { return _mm_mulhi_epi16(a, b); }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I Add(I a, I b) { return _mm_add_epi16(a, b); }
    static I Adds(I a, I b) { return _mm_adds_epi16(a, b); }
    static I Spread(I v) { return v; }
    // Left and right values of 8 frames into 16 values in frame order.
    static void Interleave(I l, I r, I& first, I& second) {
        first = _mm_unpacklo_epi16(l, r);
        second = _mm_unpackhi_epi16(l, r);
    }
    // The sums of neighbouring values of 16 values, in order.
    static I SumPairs(I a, I b) {
        const I ones = _mm_set1_epi16(1);
        // Multiplying by ones adds each pair in 32 bits, where it cannot overflow, and the pack
        // saturates back to 16. The kernel halves the values first: 20000 and 10000 arrive as
        // 10000 and 5000 and give 15000.
        return _mm_packs_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones));
    }
};

} // namespace

int32_t AddTrackStereoSse2(int16_t* out, const TrackAdd& add) {
    return AddTrackStereo<Sse2>(out, add);
}

int32_t AddTrackMonoSse2(int16_t* out, const TrackAdd& add) {
    return AddTrackMono<Sse2>(out, add);
}
