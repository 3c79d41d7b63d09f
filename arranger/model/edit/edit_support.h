#pragma once

// Small services the range and sample edits share with the document and the
// effects: writing a physical project's header, the project rate, moving
// objects from one project to another and the channel-layout check.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// Writes an HD project's file (pi_Changes then 0); a RAM project is left as
// it is. 0 for no project, an arrangement or a failed write. The edits that
// call it after their change may go on when it fails: the writer has shown
// the failure and the project stays changed, so closing it asks to save.
int FlushPhysicalProject(ProjektInfo* projekt);

// The project's rate, 1 for no project.
int32_t GetSampleRate(const ProjektInfo* projekt);
// The project's rate and that of its tracks.
void SetSampleRate(ProjektInfo* projekt, int32_t rate);

// Moves one object to a track of another project (under the engine lock):
// its source and loop spans grow by offset and are then scaled by factor,
// as is its length on the arrangement from its unchanged start.
void MoveEntryToTrack(PlayListEntry* entry, ProjektInfo* to, SampleInfo* track, int32_t offset,
                      double factor);

// Every object of every open arrangement that uses a track of from uses the
// track of the same index of to, its source and loop spans offset frames
// further on; an arrangement with a moved object counts a change. Nothing
// happens while no track of from has users. 0 after the report "Trouble
// while Changing Objects" when to lacks a track or from has none.
int ReplaceObjectEverywhere(ProjektInfo* from, ProjektInfo* to, int32_t offset);

// Each track of projekt against the track of the same index of other (from
// other's first track again when it has fewer): 0 after message 1982 when a
// pair differs in being stereo, else 1.
int CheckSameChannelLayout(ProjektInfo* projekt, ProjektInfo* other);
