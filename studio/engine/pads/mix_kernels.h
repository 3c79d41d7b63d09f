#pragma once

#include "studio/engine/setups/engine_records.h"

#include <cstdint>

// The engine's sample arithmetic on 16-bit signed PCM, interleaved in pairs.
// Counts are 16-bit values unless frames are named. Volumes and pans are
// 15-bit fixed point (32,768 = 1.0; the mixers take 32,767 as unity), fade
// gains 16-bit (65,536 = 1.0) with 32.32 steps, resampling steps 16.16. Every
// kernel runs on the engine's timer thread, works on caller buffers and never
// allocates.
namespace studio {

// Adds the source pairs to the destination: each value is shifted right by
// `shift`, scaled by its side's gain and saturated. Pan -32,768 silences the
// right side, +32,768 the left.
void MixStereoPan(const int16_t* source, int16_t* destination, int values, int32_t volume,
                  int32_t pan, int shift);

// As MixStereoPan with the volume moving from `startVolume` toward
// `targetVolume` by an integer step per frame; returns the target (0 when
// nothing was mixed).
int32_t MixStereoPanRamp(const int16_t* source, int16_t* destination, int values,
                         int32_t targetVolume, int32_t startVolume, int32_t pan, int shift);

// The release fade of a releasing voice: values are scaled by the voice's
// falling release gain; once it reaches 0 the rest is silence and the voice
// is ended.
void ApplyReleaseFade(int16_t* buffer, int values, EngineVoice* voice);

// In place, the gain falls from `startGain` toward `endGain` (16-bit gains).
void FadeDown(int16_t* buffer, int values, int32_t startGain, int32_t endGain);

// A falling ramp stores the faded source into the destination; a rising or
// flat one adds it with saturation.
void CrossfadeAdd(const int16_t* source, int16_t* destination, int values, int32_t startGain,
                  int32_t endGain);

// Linear resamplers with a 16.16 step: the stereo kernel makes values / 2
// frames, the mono kernel one value per step.
void InterpolateStereo(Interpolator* state, int values, uint32_t step);
void InterpolateMono(Interpolator* state, int values, uint32_t step);

void StretchInit(StretchState* state, int32_t spanLength, int16_t* readPosition, int16_t* spanStart,
                 double ratio);
void StretchPlan(StretchState* state);

enum StretchMode { kStretchAdvance = 0, kStretchSilence = 1, kStretchCopy = 2 };
void StretchRun(StretchState* state, int16_t* output, int values, int mode);

// Sets a two-pole resonator's coefficients; the delayed outputs stay.
void InitResonatorCoeffs(Resonator* resonator, double sampleRate, double centreFrequency,
                         double bandwidth);

// Sweeps the resonator's centre from cutoff c0 to c1 (0..16,384 = 100 Hz to
// 10 kHz) over the buffer in chunks of 100 values. `channels` 2 keeps a
// history per side of each pair; 1 runs every value through one history (the
// mono output mode).
void ResonatorSweep(Resonator* resonator, int16_t* buffer, int values, int32_t c0, int32_t c1,
                    int bandwidthDivisor, double sampleRate, int channels = 2);
void ResonatorRun(Resonator* resonator, int16_t* buffer, int values, int channels = 2);
void ClearResonator(Resonator* resonator);

// Largest magnitude of the values, at most 32,767; 0 for no values.
int32_t GetPeakLevel(const int16_t* buffer, int values);

// value := (value x factor) >> 16, clipped to 16 bits.
void ScaleWithClip(int16_t* buffer, int values, int32_t factor);

} // namespace studio
