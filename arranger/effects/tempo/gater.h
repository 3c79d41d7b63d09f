#pragma once

// The gater: the span an entry plays cut into N equal steps, each played
// with a level (or through a resonator) of its fader and, optionally, in
// another order inside every group of 16 steps.

#include <cstdint>

#include "arranger/model/samples/sample_info.h"

struct ProjektInfo;
struct PlayListEntry;
struct PlayUnit;

inline constexpr int kGaterFaders = 16;
inline constexpr int kGaterMaxSteps = 128;
inline constexpr int kGaterMaxChannels = 8;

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

// One resonator per channel of interleaved values; the states run on across
// steps, only the coefficients change.
struct GaterResonators {
    FilterState state[kGaterMaxChannels] = {};

    void Tune(double rate, double centre, double bandwidth, int32_t channels);
    double Step(int32_t channel, double x);
};

// One render of a pattern over a span of interleaved 16-bit values,
// counted from the span's first value: the offline render walks it once,
// the preview block by block. Holds no allocation.
class GaterRun {
public:
    GaterRun() : GaterRun(GaterPattern{}, 0, 1, 44100.0) {}
    GaterRun(const GaterPattern& p, int32_t frames, int32_t channels, double rate);

    int32_t Values() const { return total_; }
    int32_t Channels() const { return channels_; }
    // The output step that holds a value, and where that step ends.
    int32_t StepAt(int32_t value) const;
    int32_t StepEnd(int32_t step) const { return outStart_[step + 1]; }
    // The source value that an output value plays.
    int32_t SourceOf(int32_t value) const;
    // Renders output values from `from`, at most count and never past the
    // step that holds `from`; x holds their source values from
    // SourceOf(from) on. Returns how many were written.
    int32_t Render(int32_t from, int32_t count, const int16_t* x, int16_t* y);

private:
    GaterPattern pattern_;
    int32_t steps_;
    int32_t channels_;
    int32_t total_;
    double rate_;
    GaterSteps table_;
    int32_t outStart_[kGaterMaxSteps + 1] = {};
    GaterResonators filter_;
    int32_t tuned_ = -1;
};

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

// The preview's source: while the dialog is open it swaps its pattern and
// its entry's span (frames, end excluded) in; without one the preview
// plays the whole object with the program's pattern.
void SetGaterPreviewSource(const GaterPattern& p, int32_t spanStart, int32_t spanEnd);
void ClearGaterPreviewSource();

// Renders the object's frames from `position` into out (interleaved as the
// object is) as the offline render would write them, 0 outside the span;
// volume values shifted right by outputShift, filter values halved that
// often (at most three times). Takes the source swapped in last unless the
// dialog holds it at that moment: the caller never waits.
void RenderGaterPreview(ProjektInfo* object, int32_t position, int16_t* out, int32_t frames,
                        int32_t outputShift);

// The play unit's next block of the preview: the ring's one block, or the
// wave-out buffers in the order they are sent; the unit's position moves on
// by the block. Nothing when the unit has no object.
void FillGaterPreviewBlock(PlayUnit* unit);
