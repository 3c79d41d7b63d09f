#pragma once

// The inner loops of the audio engine on interleaved signed 16-bit values:
// stereo adds with pan and headroom shift, fixed-point scaling, gain ramps,
// phase inversion, stereo and mono conversions and the final sum of the
// track buffers into an output block.
//
// Callers: the mixer and the real-time effects, on the mixing thread (the
// GUI thread in wave-out mode, the output timer thread in ring mode). No
// kernel allocates, locks or calls out. Counts are 16-bit values unless a
// name says frames or bytes; "at least one" kernels process one element even
// for a count of 0, so callers never pass 0 there.

#include <atomic>
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;

// frames = values / 2; pan 0 adds saturating, pan < 0 scales the right
// channel by pan + 32768, pan > 0 the left by 32768 - pan.
void MixStereoPan(const int16_t* source, int16_t* destination, int32_t values, int32_t pan,
                  int32_t shift);
// d += s >> shift per channel, saturating and counting clips; at least one.
void MixStereoSaturate(const int16_t* source, int16_t* destination, int32_t frames, int32_t shift);
// d += (s * gain) >> 15 into both channels of `frames` stereo frames from
// mono values, a gain of 0 to 32767 each; saturating.
void AddMonoToStereo16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gainL,
                       int32_t gainR);
// Left scaled by gain (Q15), right plain; saturating. At least one frame.
void MixStereoAttenLeft(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain,
                        int32_t shift);
void MixStereoAttenRight(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain,
                         int32_t shift);

// v = (v * (factor / 2)) >> 15; 65535 is unity minus one step.
void ScaleSamples16(int16_t* buffer, int32_t values, int32_t factor);
// The same from source into destination (the same block, or apart).
void ScaleSamplesInto16(const int16_t* source, int16_t* destination, int32_t values,
                        int32_t factor);
void ScaleLeft16(int16_t* buffer, int32_t values, int32_t gain);
void ScaleRight16(int16_t* buffer, int32_t values, int32_t gain);
// Negates every value (-32768 stays); at least one.
void InvertSamples16(int16_t* buffer, int32_t values);
// Negates the left value of values / 2 frames.
void InvertChannel16(int16_t* buffer, int32_t values);

// Gain ramps from level from to level to (0..16383) at volume 0..65535, one
// gain step per value; at least one value.
void RampVolumeUp16(int16_t* buffer, int32_t values, int32_t from, int32_t to, int32_t volume);
void RampVolumeDown16(int16_t* buffer, int32_t values, int32_t from, int32_t to, int32_t volume);

// Both values of each frame become (left >> 1) + (right >> 1).
void StereoToMono16(int16_t* buffer, int32_t values);
void InterleaveStereo16(const int16_t* left, const int16_t* right, int16_t* destination,
                        int32_t channelBytes);
// At least one frame.
void SplitStereo16(const int16_t* source, int16_t* left, int16_t* right, int32_t channelBytes);

// Sums the active track buffers of the unit's played tracks into its current
// output block with each track's pan, saturating.
void MixTracksToBlock(PlayUnit* unit, ProjektInfo* projekt, int32_t shift);
// The same for the frames [from, to) of the block alone: the mix of a frame
// does not depend on the other frames, so that parts of one block may be
// mixed on different threads.
void MixTracksToBlockFrames(PlayUnit* unit, ProjektInfo* projekt, int32_t shift, int32_t from,
                            int32_t to);
