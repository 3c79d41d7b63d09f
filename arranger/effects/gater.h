#pragma once

// The gater: the span an entry plays cut into N equal steps, each played
// with a level (or through a resonator) of its fader and, optionally, in
// another order inside every group of 16 steps.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

inline constexpr int kGaterFaders = 16;
inline constexpr int kGaterMaxSteps = 128;

// Program-wide, never saved: a second use of the dialog starts from the
// last values.
struct GaterPattern {
    bool volumeMode = false;
    bool filterMode = false; // neither: the dialog was never opened
    uint16_t steps = 16;
    uint16_t level[kGaterFaders] = {};
    uint16_t gain[kGaterFaders] = {};
    uint16_t centre[kGaterFaders] = {};
    uint16_t bandwidth[kGaterFaders] = {};
    uint16_t order[kGaterFaders] = {};
};

struct GaterSteps {
    double valuesPerStep = 0.0;
    int32_t start[kGaterMaxSteps] = {};
    int32_t end[kGaterMaxSteps] = {}; // last value of the step
};

GaterPattern& CurrentGaterPattern();

// Volume mode, 16 steps, all levels 100, order 0 to 15.
void SetGaterDefaults(GaterPattern& p);
void SetGaterVolumeMode(GaterPattern& p);
void SetGaterFilterMode(GaterPattern& p);
// One fader's level with its gain (or centre, bandwidth and gain).
void SetGaterLevel(GaterPattern& p, int fader, int level);
// The step count in use: 0 counts as 1, never above 128.
int32_t GaterStepCount(const GaterPattern& p);

// The step tables over a span of frames from its first frame, in values of
// `channels` interleaved channels so that no step splits a frame.
void BuildGaterSteps(const GaterPattern& p, int32_t spanStart, int32_t spanFrames, int32_t channels,
                     GaterSteps& steps);

// Renders a span of 16-bit interleaved values (source and target hold the
// span only and do not overlap); writes exactly `frames` × `channels`.
void RenderGaterSteps16(const GaterPattern& p, const int16_t* source, int16_t* target,
                        int32_t frames, int32_t channels, double rate);
// 8-bit values in place, without reordering.
void RenderGaterSteps8(const GaterPattern& p, int8_t* values, int32_t frames, int32_t channels,
                       double rate);

// Renders the pattern into target over the span that entry plays; target
// is a copy of the entry's object, the entry still on the source.
void RunGaterEffect(ProjektInfo* target, PlayListEntry* entry);
