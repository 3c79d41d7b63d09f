#pragma once

// Fitting a sample loaded for an arrangement to it: stretched from the
// tempo of its private chunk to the arrangement's, and shifted from its key
// to the key of the object under the last drop position. The result is a
// new object whose effect list replays what made it.

#include <cstdint>

struct ProjektInfo;

// Option bits of OptionFlags: set when the options turn the matching off.
inline constexpr uint32_t OPT_NO_TEMPO_FIT = 0x800000;
inline constexpr uint32_t OPT_NO_KEY_FIT = 0x1000000;

// The project loaded for arrangement, or a new project made from it; a
// project returned as loaded has had its file written.
ProjektInfo* FitSampleToArrangement(ProjektInfo* projekt, ProjektInfo* arrangement,
                                    float arrangementTempo);
// Enters {command, parameter} in the first free slot of the effect list;
// a full list takes nothing.
void AppendObjectEffect(ProjektInfo* projekt, int32_t command, float parameter);

// A new project of the sample at rate, made by the resampler (command
// 33133), which sounds at the source's pitch and length; null when no
// target can be made.
ProjektInfo* ResampleToRate(ProjektInfo* source, int32_t rate);
