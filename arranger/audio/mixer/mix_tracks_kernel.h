#pragma once

// MixTracksToBlock's per-track add over a vector type V of 16-bit values (see
// mix_tracks.h). Included by one source per instruction set; all of it has
// internal linkage.

#include "arranger/audio/mixer/mix_tracks.h"

#include <type_traits>

namespace {

// Gain or shift per value: `useGain` lanes take (x * gain) >> 15.
template <class V>
inline __attribute__((always_inline)) typename V::I
Scale(typename V::I x, __m128i shift, typename V::I gain, typename V::I useGain) {
    const typename V::I shifted = V::Srai(x, shift);
    // (x * gain) >> 15 from the product's halves; it fits 16 bits.
    const typename V::I scaled = V::Or(V::Slli1(V::MulHi(x, gain)), V::Srli15(V::MulLo(x, gain)));
    return V::Or(V::And(useGain, scaled), V::AndNot(useGain, shifted));
}

template <class V> int32_t AddTrackStereo(int16_t* out, const TrackAdd& a) {
    using I = typename V::I;
    const __m128i shift = _mm_cvtsi32_si128(a.ta_Shift);
    const int16_t g0 = static_cast<int16_t>(a.ta_Gain[0] < 0 ? 0 : a.ta_Gain[0]);
    const int16_t g1 = static_cast<int16_t>(a.ta_Gain[1] < 0 ? 0 : a.ta_Gain[1]);
    const int16_t u0 = static_cast<int16_t>(a.ta_Gain[0] < 0 ? 0 : -1);
    const int16_t u1 = static_cast<int16_t>(a.ta_Gain[1] < 0 ? 0 : -1);
    const int32_t frames = a.ta_Frames / V::kValues * V::kValues;
    const int16_t* s = a.ta_Source;
    if (a.ta_StereoTrack) {
        const I gain = V::Pair(g0, g1);
        const I useGain = V::Pair(u0, u1);
        for (int32_t i = 0; i < 2 * frames; i += V::kValues) {
            const I add = Scale<V>(V::Load(s + i), shift, gain, useGain);
            V::Store(out + i, V::Adds(V::Load(out + i), add));
        }
        return frames;
    }
    // A mono track's channels each take the gain or the shift throughout:
    // one loop for each of the four choices.
    const auto run = [&]<bool kGainL, bool kGainR>() {
        const I gainL = V::Set1(g0), gainR = V::Set1(g1);
        const auto scale = [&](I x, I gain, auto useGain) {
            if constexpr (decltype(useGain)::value) {
                return V::Or(V::Slli1(V::MulHi(x, gain)), V::Srli15(V::MulLo(x, gain)));
            } else {
                return V::Srai(x, shift);
            }
        };
        for (int32_t i = 0; i < frames; i += V::kValues) {
            const I x = V::Load(s + i);
            I first, second;
            V::Interleave(scale(x, gainL, std::bool_constant<kGainL>{}),
                          scale(x, gainR, std::bool_constant<kGainR>{}), first, second);
            int16_t* o = out + 2 * i;
            V::Store(o, V::Adds(V::Load(o), first));
            V::Store(o + V::kValues, V::Adds(V::Load(o + V::kValues), second));
        }
    };
    if (u0 != 0 && u1 != 0) {
        run.template operator()<true, true>();
    } else if (u0 != 0) {
        run.template operator()<true, false>();
    } else if (u1 != 0) {
        run.template operator()<false, true>();
    } else {
        run.template operator()<false, false>();
    }
    return frames;
}

template <class V> int32_t AddTrackMono(int16_t* out, const TrackAdd& a) {
    using I = typename V::I;
    const __m128i shift = _mm_cvtsi32_si128(a.ta_Shift);
    const __m128i one = _mm_cvtsi32_si128(1);
    const int32_t frames = a.ta_Frames / V::kValues * V::kValues;
    const int16_t* s = a.ta_Source;
    for (int32_t i = 0; i < frames; i += V::kValues) {
        I v;
        if (a.ta_StereoTrack) {
            v = V::SumPairs(V::Srai(V::Load(s + 2 * i), one),
                            V::Srai(V::Load(s + 2 * i + V::kValues), one));
        } else {
            v = V::Load(s + i);
        }
        V::Store(out + i, V::Adds(V::Load(out + i), V::Srai(v, shift)));
    }
    return frames;
}

} // namespace
