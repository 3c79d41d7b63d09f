#pragma once

// Copies of a track's objects and envelope points, as undo copies and track
// copies take them.

#include <cstdint>

struct SampleInfo;
struct ProjektInfo;

// Copies every object of from overlapping [first, last] to the end of to,
// each locking its source; 0 when the pool is exhausted.
int CopyTrackEntries(SampleInfo* from, SampleInfo* to, int32_t first, int32_t last);
// Copies every envelope point of from to the end of to.
int CopyEnvelopePoints(SampleInfo* from, SampleInfo* to);
// Whole-record copies of the ranges and cursors of from that lie inside
// [0, size] into to, in list order; 0 when the pool is exhausted.
int CopyMarkerRecords(ProjektInfo* from, ProjektInfo* to, int32_t size);

// The audible end and the fades in effect of each object of a track, after
// the next object cuts it off.
void UpdateEntryAudibleRanges(ProjektInfo* projekt, SampleInfo* track);
// The largest audible end over every track, 0 without objects.
int32_t GetArrangementEnd(ProjektInfo* projekt);
