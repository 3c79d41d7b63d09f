/*
 * Mixes and scales 16-bit samples for playback, using Q15 gains in which 32768 would be unity.
 * MixTracksToBlockFrames sums a unit's active tracks into its current output block; the other
 * functions are kernels for gain, ramps, pan, inversion and channel layout. Many kernels run a
 * vector loop picked by ActiveSimdPath, which reports how far it got, and a scalar loop then
 * finishes from that index. Both forms have to round alike, or the sound would depend on the
 * processor. Clipped values are counted in MixStereoSaturate and added to the mixer's shared
 * counters.
 */
#include "arranger/audio/mixer/mix_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <span>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/mix_kernels_avx2.h"
#include "arranger/audio/mixer/mix_tracks.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/equaliser/simd_path.h"

namespace {

inline int16_t Saturate(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Turns a count of 0 or less into 1. Kernels that use it touch at least one value or frame, so
// their buffers must hold one even when the caller asks for none.
inline int32_t AtLeastOne(int32_t n) {
    return n > 0 ? n : 1;
}

// Adds with saturation and counts an overflow.
inline int16_t AddCounting(int16_t d, int32_t a, int32_t& clips) {
    const int32_t sum = d + a;
    if (sum > 32767 || sum < -32768) {
        ++clips;
        // The 16-bit d cannot leave the range by itself, so the sign of a tells which end was
        // passed: 30000 + 5000 gives 32767 and one more clip.
        return a >= 0 ? 32767 : -32768;
    }
    return static_cast<int16_t>(sum);
}

// Start gain of a ramp: floor(2 x level x volume / 65535), Q15.
inline uint32_t RampGain(int32_t level, int32_t volume) {
    // Calculated in 64 bits because the doubled product of two 16-bit factors can exceed 32. Level
    // and volume of 32767 each give 32766, just below unity.
    const uint64_t x = 2ull * static_cast<uint32_t>(level) * static_cast<uint32_t>(volume);
    return static_cast<uint32_t>(x / 65535u);
}

// (x * g) >> 15, the value-by-value form of the kernels' gains and the one
// their vector loops leave the last values to.
inline int32_t Scaled(int32_t x, int32_t g) {
    // The shift rounds down, not toward zero: -1 at gain 16384 gives -1. MulShift15 does the same,
    // which keeps vector and scalar results equal.
    return (x * g) >> 15;
}

// (x * g) >> 15 of eight values, truncated to 16 bits as the cast of the
// value-by-value form does: bits 15 to 30 of the product.
inline __m128i MulShift15(__m128i x, __m128i g) {
    // The upper product half moved up by one leaves room for the top bit of the lower half. For -1
    // x 16384 the halves are 0xFFFF and 0xC000; 0xFFFE with the 1 joined on is 0xFFFF, again -1.
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(x, g), 1),
                        _mm_srli_epi16(_mm_mullo_epi16(x, g), 15));
}

// The gain of value i is the upper half of gain << 16 moved on by i steps,
// modulo 2^32, as an accumulator would give it.
void Ramp(int16_t* buffer, int32_t values, uint32_t gain, uint32_t step, bool up) {
    const int32_t n = AtLeastOne(values);
    const uint32_t start = gain << 16;
    // A falling ramp adds the step's two's complement, so one modular addition serves both
    // directions.
    const uint32_t delta = up ? step : 0u - step;
    // Found from the index instead of carried along, so the scalar loop can go on at whatever
    // value the vector loop stopped.
    const auto accAt = [&](int32_t i) { return start + static_cast<uint32_t>(i) * delta; };
    const SimdPath path = ActiveSimdPath();
    int32_t i = 0;
    if (path == SimdPath::Avx2) {
        i = RampIntoAvx2(buffer, buffer, n, start, delta);
    } else if (path == SimdPath::Sse2 && n >= 8) {
        const auto lanes = [&](int32_t k) {
            return _mm_setr_epi32(
                static_cast<int32_t>(accAt(k)), static_cast<int32_t>(accAt(k + 1)),
                static_cast<int32_t>(accAt(k + 2)), static_cast<int32_t>(accAt(k + 3)));
        };
        // The two registers hold the accumulators of values 0 to 3 and 4 to 7, and each round
        // moves all of them on by eight steps.
        __m128i lo = lanes(0);
        __m128i hi = lanes(4);
        const __m128i eight = _mm_set1_epi32(static_cast<int32_t>(8u * delta));
        for (; i + 8 <= n; i += 8) {
            auto* p = reinterpret_cast<__m128i*>(buffer + i);
            // After the shift each lane already fits 16 bits, so the saturating pack changes
            // nothing and gives the same gain as the scalar cast.
            const __m128i g = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
            _mm_storeu_si128(p, MulShift15(_mm_loadu_si128(p), g));
            lo = _mm_add_epi32(lo, eight);
            hi = _mm_add_epi32(hi, eight);
        }
    }
    for (; i < n; ++i) {
        // The gain is read as a signed number, so a ramp has to stay at or below 32767 to keep the
        // polarity of the sound.
        const int32_t g = static_cast<int16_t>(accAt(i) >> 16);
        buffer[i] = static_cast<int16_t>(Scaled(buffer[i], g));
    }
}

// d += s >> shift for both channels, the one of `channel` scaled by gain
// (Q15) first; saturating. At least one frame.
void MixStereoAtten(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain,
                    int32_t shift, int32_t channel) {
    const int32_t n = AtLeastOne(frames);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t c = 0; c < 2; ++c) {
            // The shift comes before the gain, and both round down. With shift 1 and gain 16384 a
            // value of 1000 becomes 500 and then 250. Overflow is limited here but not counted as
            // a clip.
            const int32_t x = source[2 * i + c] >> shift;
            destination[2 * i + c] =
                Saturate(destination[2 * i + c] + (c == channel ? Scaled(x, gain) : x));
        }
    }
}

void ScaleChannel16(int16_t* buffer, int32_t values, int32_t gain, int32_t channel) {
    const int32_t frames = values / 2;
    const SimdPath path = ActiveSimdPath();
    // The vector multiply takes 16-bit gains. A gain outside that range, such as 32768, is left to
    // the scalar loop, which multiplies in 32 bits.
    const bool narrow = gain >= -32768 && gain <= 32767;
    int32_t i = 0;
    if (path == SimdPath::Avx2 && narrow) {
        i = ScaleChannelAvx2(buffer, frames, static_cast<int16_t>(gain), channel);
    } else if (path == SimdPath::Sse2 && narrow) {
        // The gain on the channel's lanes, the other lanes kept by the mask.
        const __m128i g = _mm_set1_epi16(static_cast<int16_t>(gain));
        // A frame is one 32-bit lane with the left value in its lower half, so scaling channel 0
        // keeps the upper half and scaling channel 1 the lower.
        const __m128i keep = channel == 0 ? _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u))
                                          : _mm_set1_epi32(0x0000FFFF);
        for (; i + 4 <= frames; i += 4) {
            auto* p = reinterpret_cast<__m128i*>(buffer + 2 * i);
            const __m128i x = _mm_loadu_si128(p);
            _mm_storeu_si128(
                p, _mm_or_si128(_mm_and_si128(keep, x), _mm_andnot_si128(keep, MulShift15(x, g))));
        }
    }
    for (; i < frames; ++i) {
        buffer[2 * i + channel] = static_cast<int16_t>(Scaled(buffer[2 * i + channel], gain));
    }
}

// The frames of a track the vector forms added.
int32_t AddTrackStereo(int16_t* out, const TrackAdd& add, SimdPath path) {
    return path == SimdPath::Avx2   ? AddTrackStereoAvx2(out, add)
           : path == SimdPath::Sse2 ? AddTrackStereoSse2(out, add)
                                    : 0;
}

// The result is the index where the caller's scalar loop takes over; 0 leaves it the whole track.
int32_t AddTrackMono(int16_t* out, const TrackAdd& add, SimdPath path) {
    return path == SimdPath::Avx2   ? AddTrackMonoAvx2(out, add)
           : path == SimdPath::Sse2 ? AddTrackMonoSse2(out, add)
                                    : 0;
}

// MixStereoSaturate's SSE2 form: the frames it did, four at a time.
int32_t MixStereoSaturateSse2(const int16_t* source, int16_t* destination, int32_t n, int32_t shift,
                              int32_t* clipsL, int32_t* clipsR) {
    int32_t i = 0;
    // Four frames at a time: a sum that overflowed is where the saturating
    // add and the wrapping one differ. Each value's clips are counted in its
    // own 16-bit lane (the lanes alternate between the channels), moved out
    // before they can overflow.
    const __m128i count = _mm_cvtsi32_si128(shift);
    // Inverts the comparison below, since SSE2 can test 16-bit lanes for equality but not for
    // inequality.
    const __m128i ones = _mm_set1_epi16(-1);
    __m128i lanes = _mm_setzero_si128();
    int32_t counted = 0;
    const auto moveOut = [&] {
        alignas(16) int16_t c[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), lanes);
        *clipsL += c[0] + c[2] + c[4] + c[6];
        *clipsR += c[1] + c[3] + c[5] + c[7];
        lanes = _mm_setzero_si128();
        counted = 0;
    };
    for (; i + 4 <= n; i += 4) {
        auto* d = reinterpret_cast<__m128i*>(destination + 2 * i);
        const __m128i a =
            _mm_sra_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i)), count);
        const __m128i x = _mm_loadu_si128(d);
        const __m128i sum = _mm_adds_epi16(x, a);
        // A lane that differs becomes -1, and subtracting it adds 1 to the count. For 30000 + 5000
        // the saturated sum is 32767 and the wrapped one -30536, so one clip is counted.
        lanes =
            _mm_sub_epi16(lanes, _mm_xor_si128(_mm_cmpeq_epi16(sum, _mm_add_epi16(x, a)), ones));
        _mm_storeu_si128(d, sum);
        // 32767 is the most a signed 16-bit lane can hold, and one round adds at most 1 to each
        // lane.
        if (++counted == 32767) {
            moveOut();
        }
    }
    // Brings out the counts collected since the last full round.
    moveOut();
    return i;
}

} // namespace

void MixStereoSaturate(const int16_t* source, int16_t* destination, int32_t frames, int32_t shift) {
    const int32_t n = AtLeastOne(frames);
    int32_t clipsL = 0;
    int32_t clipsR = 0;
    int32_t i = 0;
    if (ActiveSimdPath() == SimdPath::Avx2) {
        i = MixStereoSaturateAvx2(source, destination, n, shift, &clipsL, &clipsR);
    } else if (ActiveSimdPath() == SimdPath::Sse2) {
        i = MixStereoSaturateSse2(source, destination, n, shift, &clipsL, &clipsR);
    }
    for (; i < n; ++i) {
        destination[2 * i] = AddCounting(destination[2 * i], source[2 * i] >> shift, clipsL);
        destination[2 * i + 1] =
            AddCounting(destination[2 * i + 1], source[2 * i + 1] >> shift, clipsR);
    }
    // Clips are gathered locally and added once per call, so the shared atomic counters are not
    // touched for each value, nor at all when nothing clipped.
    if (clipsL != 0) {
        Mixer().ClipCountLeft.fetch_add(clipsL, std::memory_order_relaxed);
    }
    if (clipsR != 0) {
        Mixer().ClipCountRight.fetch_add(clipsR, std::memory_order_relaxed);
    }
}

void AddMonoToStereo16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gainL,
                       int32_t gainR) {
    const __m128i gl = _mm_set1_epi16(static_cast<int16_t>(gainL));
    const __m128i gr = _mm_set1_epi16(static_cast<int16_t>(gainR));
    const SimdPath path = ActiveSimdPath();
    const bool inRange = gainL >= 0 && gainL <= 32767 && gainR >= 0 && gainR <= 32767;
    int32_t i = 0;
    if (path == SimdPath::Avx2 && inRange) {
        i = AddMonoToStereoAvx2(source, destination, frames, static_cast<int16_t>(gainL),
                                static_cast<int16_t>(gainR));
    }
    // Also picks up what the AVX2 form left over, so on a vector path at most seven frames reach
    // the scalar loop.
    for (; path != SimdPath::Scalar && i + 8 <= frames; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i l = MulShift15(x, gl);
        const __m128i r = MulShift15(x, gr);
        auto* d = reinterpret_cast<__m128i*>(destination + 2 * i);
        // Interleaving the left and right products turns eight mono values into eight stereo
        // frames, the first four in this register and the last four in the next.
        _mm_storeu_si128(d, _mm_adds_epi16(_mm_loadu_si128(d), _mm_unpacklo_epi16(l, r)));
        _mm_storeu_si128(d + 1, _mm_adds_epi16(_mm_loadu_si128(d + 1), _mm_unpackhi_epi16(l, r)));
    }
    for (; i < frames; ++i) {
        destination[2 * i] = Saturate(destination[2 * i] + Scaled(source[i], gainL));
        destination[2 * i + 1] = Saturate(destination[2 * i + 1] + Scaled(source[i], gainR));
    }
}

void MixStereoAttenLeft(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain,
                        int32_t shift) {
    MixStereoAtten(source, destination, frames, gain, shift, 0);
}

void MixStereoAttenRight(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain,
                         int32_t shift) {
    MixStereoAtten(source, destination, frames, gain, shift, 1);
}

void MixStereoPan(const int16_t* source, int16_t* destination, int32_t values, int32_t pan,
                  int32_t shift) {
    const int32_t frames = values / 2;
    // Needed because the functions below process at least one frame even for a count of 0.
    if (frames <= 0) {
        return;
    }
    // A negative pan lowers the right channel and a positive one the left, while the other stays
    // at full level. Pan -16384 gives the right a gain of 16384, one half; pan 8192 gives the left
    // 24576, three quarters. Only the centred case counts clips.
    if (pan == 0) {
        MixStereoSaturate(source, destination, frames, shift);
    } else if (pan < 0) {
        MixStereoAttenRight(source, destination, frames, pan + 32768, shift);
    } else {
        MixStereoAttenLeft(source, destination, frames, 32768 - pan, shift);
    }
}

void ScaleSamplesInto16(const int16_t* source, int16_t* destination, int32_t values,
                        int32_t factor) {
    // The factor is in 1/65536, twice as fine as Q15: 32768 becomes 16384, one half. It may be at
    // most 65535, since the halved value has to fit a signed 16-bit gain.
    const int32_t g = static_cast<int16_t>(factor / 2);
    const SimdPath path = ActiveSimdPath();
    int32_t i = 0;
    if (path == SimdPath::Avx2) {
        i = ScaleSamplesIntoAvx2(source, destination, values, static_cast<int16_t>(g));
    } else if (path == SimdPath::Sse2) {
        const __m128i gains = _mm_set1_epi16(static_cast<int16_t>(g));
        for (; i + 8 <= values; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), MulShift15(x, gains));
        }
    }
    for (; i < values; ++i) {
        destination[i] = static_cast<int16_t>(Scaled(source[i], g));
    }
}

void ScaleSamples16(int16_t* buffer, int32_t values, int32_t factor) {
    // Working in place is fine because each value or group of eight is read before it is written
    // to the same position.
    ScaleSamplesInto16(buffer, buffer, values, factor);
}

void ScaleLeft16(int16_t* buffer, int32_t values, int32_t gain) {
    ScaleChannel16(buffer, values, gain, 0);
}

void ScaleRight16(int16_t* buffer, int32_t values, int32_t gain) {
    ScaleChannel16(buffer, values, gain, 1);
}

void InvertSamples16(int16_t* buffer, int32_t values) {
    const int32_t n = AtLeastOne(values);
    for (int32_t i = 0; i < n; ++i) {
        // -32768 has no positive counterpart in 16 bits and stays -32768.
        buffer[i] = static_cast<int16_t>(-buffer[i]);
    }
}

// Flips the left channel alone. The right one is not touched, nor is an odd last value.
void InvertChannel16(int16_t* buffer, int32_t values) {
    const int32_t frames = values / 2;
    for (int32_t i = 0; i < frames; ++i) {
        buffer[2 * i] = static_cast<int16_t>(-buffer[2 * i]);
    }
}

// The difference is unsigned, so the end level must not lie below the start. From gain 0 to 16383
// over 1024 values the step is 1048512, and value 512 gets gain 8191. The last value is one step
// short of the end gain, where a following block can carry on.
void RampVolumeUp16(int16_t* buffer, int32_t values, int32_t from, int32_t to, int32_t volume) {
    const uint32_t g0 = RampGain(from, volume);
    const uint32_t g1 = RampGain(to, volume);
    const uint32_t step = ((g1 - g0) * 65536u) / static_cast<uint32_t>(AtLeastOne(values));
    Ramp(buffer, values, g0, step, true);
}

void RampVolumeDown16(int16_t* buffer, int32_t values, int32_t from, int32_t to, int32_t volume) {
    const uint32_t g0 = RampGain(from, volume);
    const uint32_t g1 = RampGain(to, volume);
    // Taken the other way round than in RampVolumeUp16, so that it stays positive for a falling
    // level; Ramp then subtracts it.
    const uint32_t step = ((g0 - g1) * 65536u) / static_cast<uint32_t>(AtLeastOne(values));
    Ramp(buffer, values, g0, step, false);
}

void StereoToMono16(int16_t* buffer, int32_t values) {
    const int32_t frames = values / 2;
    for (int32_t i = 0; i < frames; ++i) {
        // Each side is halved before the sum, so the result fits 16 bits without clamping: twice
        // 32767 gives 32766. The price is the lowest bit, as 1 and 1 give 0.
        const auto m = static_cast<int16_t>((buffer[2 * i] >> 1) + (buffer[2 * i + 1] >> 1));
        buffer[2 * i] = m;
        buffer[2 * i + 1] = m;
    }
}

// The length is the byte size of one channel, so the destination needs twice that. 4096 bytes per
// channel make 2048 frames.
void InterleaveStereo16(const int16_t* left, const int16_t* right, int16_t* destination,
                        int32_t channelBytes) {
    const int32_t frames = channelBytes / 2;
    for (int32_t i = 0; i < frames; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

void SplitStereo16(const int16_t* source, int16_t* left, int16_t* right, int32_t channelBytes) {
    // Unlike InterleaveStereo16, this copies one frame even when the length is 0.
    const int32_t frames = AtLeastOne(channelBytes / 2);
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

namespace {

// What a track's value adds to an output channel, as TrackAdd describes it.
int32_t ChannelAdd(int32_t x, int32_t gain, int32_t shift) {
    // A negative gain means "not scaled" and applies the shift. Other gains have the shift worked
    // in already, so it must not be applied again: at shift 1, 1000 becomes 500 unscaled and 250
    // with a stored gain of 8192.
    return gain < 0 ? x >> shift : Scaled(x, gain);
}

int32_t MixedFrames(const PlayUnit* unit) {
    const bool stereoOut = unit->pu_Channels == 2;
    // The smaller of the frame count and what the block can hold. A stereo frame takes 4 bytes, so
    // 4096 bytes limit it to 1024 frames.
    return std::min(unit->pu_FramesPerBuffer, unit->pu_BufferBytes / (stereoOut ? 4 : 2));
}

} // namespace

void MixTracksToBlock(PlayUnit* unit, ProjektInfo* projekt, int32_t mixShift) {
    if (unit != nullptr) {
        MixTracksToBlockFrames(unit, projekt, mixShift, 0, MixedFrames(unit));
    }
}

// Mixes a part of the current block, so a block can be built in several calls over separate
// ranges. Each call clears its own range first, and a range given twice is therefore mixed anew,
// not doubled.
void MixTracksToBlockFrames(PlayUnit* unit, ProjektInfo* projekt, int32_t mixShift, int32_t from,
                            int32_t to) {
    if (unit == nullptr || projekt == nullptr || unit->pu_CurrentBuffer < 0 ||
        unit->pu_CurrentBuffer >= kMaxPlayBuffers) {
        return;
    }
    auto* out = reinterpret_cast<int16_t*>(unit->pu_OutBlocks[unit->pu_CurrentBuffer]);
    if (out == nullptr) {
        return;
    }
    const bool stereoOut = unit->pu_Channels == 2;
    from = std::max(from, 0);
    // The range is cut to the block at both ends before the output pointer moves, which keeps all
    // later writes inside the block.
    const int32_t n = std::min(to, MixedFrames(unit)) - from;
    if (n <= 0) {
        return;
    }
    out += static_cast<int64_t>(from) * (stereoOut ? 2 : 1);
    // The tracks are added onto the output, so it has to start at zero. With no active track the
    // range stays silent.
    std::fill(out, out + n * (stereoOut ? 2 : 1), int16_t{0});
    const bool balanceApplied = projekt->pi_Kind == KIND_ARRANGEMENT;
    // Limits the index for the unit's track arrays and also the number of records in adds, as each
    // index adds at most one.
    const int32_t end = std::min(unit->pu_EndTrack, kMaxPlayTracks);
    const SimdPath path = ActiveSimdPath();
    TrackAdd adds[kMaxPlayTracks];
    int32_t count = 0;
    for (auto [track, index] : Indexed(Tracks(projekt))) {
        if (index >= end) {
            break;
        }
        if (index < unit->pu_FirstTrack || !unit->pu_TrackActive[index]) {
            continue;
        }
        const int16_t* s = unit->pu_TrackBuffers[index];
        if (s == nullptr) {
            continue;
        }
        const bool stereoTrack = track->si_Channels == 2;
        s += static_cast<int64_t>(from) * (stereoTrack ? 2 : 1);
        // A track flagged as finished mix goes in at full level; the others are lowered by
        // mixShift to leave headroom for the sum.
        const int32_t shift = unit->pu_TrackFinishedMix[index] ? 0 : mixShift;
        TrackAdd& add = adds[count++];
        // Both gains start at -1, which stands for a plain shifted add. It stays that way for mono
        // output and for a centred pan.
        add = {s, n, stereoTrack ? 1 : 0, shift, {-1, -1}};
        if (!stereoOut) {
            continue;
        }
        const int32_t p = std::clamp(track->si_Pan, -32768, 32767);
        // A stereo track's balance was set where its objects were rendered.
        const int32_t pan = stereoTrack && balanceApplied ? 0 : p;
        // At either end the far channel is switched off. In between its gain falls in a straight
        // line, with the shift already included: pan -16384 at shift 1 gives the right channel
        // 16384 >> 1 = 8192.
        if (pan == 32767) {
            add.ta_Gain[0] = 0;
        } else if (pan == -32768) {
            add.ta_Gain[1] = 0;
        } else if (pan < 0) {
            add.ta_Gain[1] = (pan + 32768) >> shift;
        } else if (pan > 0) {
            add.ta_Gain[0] = (32767 - pan) >> shift;
        }
    }
    if (!stereoOut) {
        for (const TrackAdd& add : std::span(adds, static_cast<size_t>(count))) {
            const int16_t* s = add.ta_Source;
            const int32_t shift = add.ta_Shift;
            for (int32_t i = AddTrackMono(out, add, path); i < n; ++i) {
                const int32_t v =
                    add.ta_StereoTrack ? ((s[2 * i] >> 1) + (s[2 * i + 1] >> 1)) : int32_t{s[i]};
                out[i] = Saturate(out[i] + (v >> shift));
            }
        }
        return;
    }
    // All tracks at once where the processor has AVX2, the frames it leaves
    // track by track after.
    const int32_t together = path == SimdPath::Avx2 ? AddTracksStereoAvx2(out, adds, count) : 0;
    for (const TrackAdd& add : std::span(adds, static_cast<size_t>(count))) {
        const int16_t* s = add.ta_Source;
        // Lets one loop read both layouts. At frame 5 a mono track gives s[5] to both sides, a
        // stereo track s[10] and s[11].
        const int32_t stride = add.ta_StereoTrack ? 2 : 1;
        const int32_t right = add.ta_StereoTrack ? 1 : 0;
        // If the joint pass did some frames, they are complete for all tracks and each track goes
        // on from there. Otherwise each track runs its own vector form first, and this loop adds
        // the rest.
        for (int32_t i = together > 0 ? together : AddTrackStereo(out, add, path); i < n; ++i) {
            const int32_t l = s[i * stride];
            const int32_t r = s[i * stride + right];
            out[2 * i] = Saturate(out[2 * i] + ChannelAdd(l, add.ta_Gain[0], add.ta_Shift));
            out[2 * i + 1] = Saturate(out[2 * i + 1] + ChannelAdd(r, add.ta_Gain[1], add.ta_Shift));
        }
    }
}
