#pragma once

// Copies of a track's objects and envelope points, as undo copies and track
// copies take them.

#include <cstdint>

struct SampleInfo;
struct ProjektInfo;
struct PlayListEntry;

// Copies every object of from overlapping [first, last] to the end of to,
// each locking its source; 0 when the pool is exhausted. The copies are made
// aside and linked under the engine lock, so the caller must not hold it.
int CopyTrackEntries(SampleInfo* from, SampleInfo* to, int32_t first, int32_t last);
// Copies every envelope point of from to the end of to.
int CopyEnvelopePoints(SampleInfo* from, SampleInfo* to);
// The objects of to become copies of those of from overlapping [first, last]
// and its envelope points copies of from's, in one step under the engine
// lock; the old records are freed after it. 0, with to as it was, when the
// pool is exhausted.
int ReplaceTrackEntries(SampleInfo* from, SampleInfo* to, int32_t first, int32_t last);
// Whole-record copies of the ranges and cursors of from that lie inside
// [0, size] into to, in list order; 0 when the pool is exhausted.
int CopyMarkerRecords(ProjektInfo* from, ProjektInfo* to, int32_t size);

// The audible end and the fades in effect of each object of a track, after
// the next object cuts it off. The renderer runs it on the tracks it plays;
// anyone else holds the engine lock for it while the track may play.
void UpdateEntryAudibleRanges(ProjektInfo* projekt, SampleInfo* track);
// The largest audible end over every track, 0 without objects; takes the
// engine lock.
int32_t GetArrangementEnd(ProjektInfo* projekt);
// The first object (tracks in order, then objects in track order) that
// sounds at position, start and audible end included, and whose source
// carries a variation index; null when none does or p is no arrangement.
// Brings the audible ends up to date under the engine lock.
PlayListEntry* FindHarmonyEntryAt(ProjektInfo* projekt, int32_t position);
// The variation (0 to 6) of the loop at position: the found object's index,
// limited to that range, or current when no object carries one.
int32_t GetVariationAt(ProjektInfo* projekt, int32_t loop, int32_t position, int32_t current);
// The eight loop variations from start, each loop `bars` bars long at the
// arrangement's tempo (bars outside 1 to 8 count as 1). A tempo of 0 or less
// has no loop length: nothing is read and false is answered.
bool ReadLoopVariations(ProjektInfo* projekt, int32_t start, int32_t bars, int32_t variations[8]);
