#pragma once

// The inner loops that move sample data between track samples or within one:
// copies of a span in either direction, silence, linear resampling, time
// stretching by splices, and crossfades. Positions and counts are values of
// the track sample (frames x channels, interleaved); samples of a width other
// than 8 or 16 bits are left untouched. Copies and silence repeat on the
// overview chain with positions and counts divided by the overview factor.

#include <cstdint>

struct SampleInfo;
struct VPointer;

// Frames of the splice threshold of the stretchers; the resample dialog sets
// it, StretchChannel16 resets it to 1000.
extern int32_t StretchSpliceFrames;

// The largest stretch factor processed.
inline constexpr double kMaxStretchFactor = 250.0;

// Ascending copy of count values from src at from to dst at to (moves to a
// lower position within one sample). Returns the last kernel's result.
int CopyChannelData(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                    uint32_t textId);
// The same from the last value down (moves to a higher position, opening a gap).
int CopyChannelDataBackward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to,
                            int32_t count, uint32_t textId);

int CopyChannelBytes(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                     uint32_t textId);
int CopyChannelShorts(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to, int32_t count,
                      uint32_t textId);
int CopyChannelBytesBackward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to,
                             int32_t count, uint32_t textId);
int CopyChannelShortsBackward(SampleInfo* src, SampleInfo* dst, int32_t from, int32_t to,
                              int32_t count, uint32_t textId);

// Writes 0 over [pos, pos + count); part of parts is the track's place in
// the progress display.
int SilenceChannel(SampleInfo* sample, int32_t pos, int32_t count, int32_t part, int32_t parts);

// dst already has its output length; factor = output length / input length.
int ResampleChannel16(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor);
int ResampleChannel8(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor);
int StretchChannel16(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor);
int StretchChannel8(SampleInfo* src, SampleInfo* dst, int32_t part, int32_t parts, double factor);

// out := a fading out into b, count values; all three walkers advance one
// value per step and stop on the last value written.
void CrossfadeStreams16(VPointer* a, VPointer* b, VPointer* out, int32_t count);
void CrossfadeStreams8(VPointer* a, VPointer* b, VPointer* out, int32_t count);

// dst's count values from pos fade from their own values into src's values
// from its start; dst's overview is recomputed over the span.
int CrossfadeIntoChannel(SampleInfo* src, SampleInfo* dst, int32_t pos, int32_t count);
int CrossfadeIntoChannel8(SampleInfo* src, SampleInfo* dst, int32_t pos, int32_t count);
int CrossfadeIntoChannel16(SampleInfo* src, SampleInfo* dst, int32_t pos, int32_t count);
