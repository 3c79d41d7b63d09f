#pragma once

// MixTracksToBlock's per-track add over a vector type V of 16-bit values (see
// mix_tracks.h). Included by one source per instruction set; all of it has
// internal linkage.

#include "arranger/audio/mixer/mix_tracks.h"

#include <type_traits>

namespace {

// A channel's add as one multiply: (x * g) >> 15 of 16-bit x and a gain of 0
// to 32768 is the high half of x * 2g, where 2g is taken modulo 2^16 and the
// lost 65536 (from 16384 on) is made up by adding x once (`over` all ones).
// A shift right by s is the gain 2^(15 - s).
struct ChannelMul {
    int16_t twice;
    int16_t over;
};

inline ChannelMul ChannelMulOf(int32_t gain, int32_t shift) {
    const int32_t g = gain < 0 ? 1 << (15 - shift) : gain;
    return {static_cast<int16_t>(static_cast<uint16_t>(2 * g)),
            static_cast<int16_t>(g >= 16384 ? -1 : 0)};
}

template <class V>
inline __attribute__((always_inline)) typename V::I Mul(typename V::I x, typename V::I twice,
                                                        typename V::I over) {
    return V::Add(V::MulHi(x, twice), V::And(x, over));
}

// The vector forms take shifts of 0 to 15 and gains of 0 to 32767; any other
// leaves every frame to the caller.
inline bool VectorFormTakes(const TrackAdd& a) {
    return a.ta_Shift >= 0 && a.ta_Shift <= 15 && a.ta_Gain[0] <= 32767 && a.ta_Gain[1] <= 32767;
}

template <class V> int32_t AddTrackStereo(int16_t* out, const TrackAdd& a) {
    using I = typename V::I;
    if (!VectorFormTakes(a)) {
        return 0;
    }
    const __m128i shift = _mm_cvtsi32_si128(a.ta_Shift);
    const ChannelMul m0 = ChannelMulOf(a.ta_Gain[0], a.ta_Shift);
    const ChannelMul m1 = ChannelMulOf(a.ta_Gain[1], a.ta_Shift);
    const int32_t frames = a.ta_Frames / V::kValues * V::kValues;
    const int16_t* s = a.ta_Source;
    if (a.ta_StereoTrack) {
        if (a.ta_Gain[0] < 0 && a.ta_Gain[1] < 0) {
            for (int32_t i = 0; i < 2 * frames; i += V::kValues) {
                V::Store(out + i, V::Adds(V::Load(out + i), V::Srai(V::Load(s + i), shift)));
            }
            return frames;
        }
        const I twice = V::Pair(m0.twice, m1.twice);
        const I over = V::Pair(m0.over, m1.over);
        for (int32_t i = 0; i < 2 * frames; i += V::kValues) {
            V::Store(out + i, V::Adds(V::Load(out + i), Mul<V>(V::Load(s + i), twice, over)));
        }
        return frames;
    }
    // A mono track's channels each take the gain or the shift throughout:
    // one loop for each of the four choices.
    const auto run = [&]<bool kGainL, bool kGainR>() {
        const I twiceL = V::Set1(m0.twice), overL = V::Set1(m0.over);
        const I twiceR = V::Set1(m1.twice), overR = V::Set1(m1.over);
        const auto scale = [&](I x, I twice, I over, auto useGain) {
            if constexpr (decltype(useGain)::value) {
                return Mul<V>(x, twice, over);
            } else {
                return V::Srai(x, shift);
            }
        };
        for (int32_t i = 0; i < frames; i += V::kValues) {
            const I x = V::Spread(V::Load(s + i));
            I first, second;
            V::Interleave(scale(x, twiceL, overL, std::bool_constant<kGainL>{}),
                          scale(x, twiceR, overR, std::bool_constant<kGainR>{}), first, second);
            int16_t* o = out + 2 * i;
            V::Store(o, V::Adds(V::Load(o), first));
            V::Store(o + V::kValues, V::Adds(V::Load(o + V::kValues), second));
        }
    };
    const bool gainL = a.ta_Gain[0] >= 0;
    const bool gainR = a.ta_Gain[1] >= 0;
    if (gainL && gainR) {
        run.template operator()<true, true>();
    } else if (gainL) {
        run.template operator()<true, false>();
    } else if (gainR) {
        run.template operator()<false, true>();
    } else {
        run.template operator()<false, false>();
    }
    return frames;
}

template <class V> int32_t AddTrackMono(int16_t* out, const TrackAdd& a) {
    using I = typename V::I;
    if (!VectorFormTakes(a)) {
        return 0;
    }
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
