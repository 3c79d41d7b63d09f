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
