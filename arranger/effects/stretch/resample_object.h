#pragma once

// Resampled copies of a sample project: the copy opens as a new document,
// the source is only read and no effect list records it.

#include <cstdint>
#include <string>

struct ProjektInfo;

// The resample dialog's program-wide choices: the factor (0.0 before the
// first OK) and the mode. The segment length is the stretchers' splice
// threshold, StretchSpliceFrames.
extern double ResampleFactor;
extern int ResampleMode;

// The four modes.
inline constexpr int kResampleSameSound = 0;   // new rate, the sound unchanged
inline constexpr int kResamplePitchTempo = 1;  // pitch and tempo together
inline constexpr int kResamplePitchShift = 2;  // pitch only, a second copy
inline constexpr int kResampleTempoChange = 3; // tempo only, same rate

// The name a copy of `name` in folder takes: the name itself while no
// project file or open project has it, else the first free name with 1, 2
// ... appended. Disk copies only; a copy in memory keeps its name.
std::string FreeCopyName(const char* folder, const char* name);

// Makes a new document whose project is source resampled by factor in mode;
// string 1820 when no document can be made. Returns the new project (the
// first copy in the pitch mode), null on failure.
ProjektInfo* ResampleObject(ProjektInfo* source, double factor, const char* name, int mode);
