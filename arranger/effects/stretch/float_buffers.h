#pragma once

// Track pages to and from float buffers: one mono track, two mono tracks
// forming a pair, or one track of two interleaved channels become one
// buffer of frames (two floats, or one when a single channel is read), and
// back; both can also convert a plain 16-bit or float buffer. Positions and
// indices are frames. Both stop when the continue flag is cleared.

#include <cstdint>

struct SampleInfo;

// The program's continue flag: long operations run while it is nonzero.
extern int32_t g_ContinueFlag;

struct FloatTransfer {
    float* buffer = nullptr;
    SampleInfo* trackA = nullptr;
    SampleInfo* trackB = nullptr;
    int32_t limit = 0;       // frames of the track; positions at or beyond are not touched
    int32_t windowEnd = 0;   // write: positions at or beyond are not written
    int32_t windowStart = 0; // write: positions before are not written
    void* plain = nullptr;   // see the functions
    int32_t plainMode = 0;
    int32_t plainIsFloat = 0;
    int32_t first = 0;
    int32_t end = 0;
    int32_t position = 0; // track position of loop index 0, may be negative
    int32_t skipThreshold = 0;
    int32_t oneChannel = 0;
    int32_t scale = 0;
    float gainDb = 0.0f;
};

// Read: with a plain buffer in page mode, positions before 0 are left as
// they are instead of zero filled; in plain mode the plain buffer is the
// source.
void ReadSamplesAsFloat(const FloatTransfer& t);
// Write: a plain buffer takes clipped 16-bit values instead of the pages; in
// plain mode it receives floats or 16-bit values.
void WriteFloatAsSamples(const FloatTransfer& t);
