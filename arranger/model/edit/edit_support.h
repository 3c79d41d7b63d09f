#pragma once

// Small services the range and sample edits share with the document and the
// effects: writing a physical project's header, the project rate, moving
// objects from one project to another and the channel-layout check.

#include <cstdint>

struct ProjektInfo;

// Writes an HD project's file (pi_Changes then 0); a RAM project is left as
// it is. 0 for no project, an arrangement or a failed write. The edits that
// call it after their change may go on when it fails: the writer has shown
// the failure and the project stays changed, so closing it asks to save.
int FlushPhysicalProject(ProjektInfo* projekt);

// The project's rate, 1 for no project.
int32_t GetSampleRate(const ProjektInfo* projekt);
// The project's rate and that of its tracks.
void SetSampleRate(ProjektInfo* projekt, int32_t rate);

// Every object of every open project that uses a track of from uses the
// track of the same index of to, offset frames further on. 0 after a report
// when to lacks a track.
int ReplaceObjectEverywhere(ProjektInfo* from, ProjektInfo* to, int32_t offset);

// The tracks of both projects in pairs (the shorter list starting again):
// 0 after message 1982 when a pair differs in being stereo, else 1.
int CheckSameChannelLayout(ProjektInfo* projekt, ProjektInfo* other);
