#pragma once

// The destructive edits of a physical project's sample data: distortion,
// normalising, volume steps, surround, inversion, reversal, halving and
// doubling the rate, echo, reverb and a resonant filter, the snaps of the
// marked range to zero crossings and the mixes of one track into another.
// Each driver takes the undo clip, runs the kernel of the track's width
// (8 or 16 bits) over every track, counts the change and refreshes what
// shows the project. Every result is clamped to the track's value range.

#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

void DistortSample(ProjektInfo* projekt, int32_t strength);
void NormalizeSample(ProjektInfo* projekt);
// shift 1, 2: x2, x4; -1, -2: /2, /4.
void ScaleVolume(ProjektInfo* projekt, int32_t shift);
void SurroundSample(ProjektInfo* projekt);
void InvertSample(ProjektInfo* projekt);
void ReverseSample(ProjektInfo* projekt);
void HalveSampleRate(ProjektInfo* projekt);
void DoubleSampleRate(ProjektInfo* projekt);
void EchoSample(ProjektInfo* projekt, int32_t divisor, int32_t percent);
// 0 short, 1 medium, 2 long; 16-bit tracks only.
void ReverbSample(ProjektInfo* projekt, int32_t preset);
// 0 low, 1 mid, 2 high.
void FilterSample(ProjektInfo* projekt, int32_t preset);
// 0 end right, 1 start right, 2 end left, 3 start left.
void SnapRangeToZeroCrossing(ProjektInfo* projekt, int32_t type);
// Positions in values; see the snap.
int32_t NextZeroCrossing(SampleInfo* track, int32_t position);
int32_t PrevZeroCrossing(SampleInfo* track, int32_t position);

// target := (source + target) >> 1 over the values and the overview levels.
void MixAverageTrack(SampleInfo* source, SampleInfo* target, int32_t position, int32_t length);
// target[targetPosition + i] += source[sourcePosition + i], clamped, over the
// values and the overview levels.
void MixTrackInto(SampleInfo* source, SampleInfo* target, int32_t sourcePosition,
                  int32_t targetPosition, int32_t length);

// The five taps of the reverb for a rate, channel count and preset.
struct ReverbTaps {
    int32_t delay[5];
    int32_t gain[5];
};
ReverbTaps ComputeReverbTaps(int32_t rate, int32_t channels, int32_t preset);
