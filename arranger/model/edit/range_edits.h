#pragma once

// The time-line edits of a project's marked range and of the clipboards
// "Clip" (physical projects) and "VirtClip" (arrangements): delete, cut,
// copy, extract, silence, insert, paste, mix and crossfade, with the
// bookkeeping they share (source positions of the objects using an edited
// sample, the one-level undo clip, the disk-space check). A physical
// project's track data change; an arrangement's objects move. Positions are
// frames; the edits return 1 when they changed the project.

#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct NewProjektParams;

// 1 when an object of an open arrangement uses the sample over a source span
// overlapping (a, b).
int SampleSpanInUse(SampleInfo* sample, int32_t a, int32_t b);
// The same over the tracks with users of a physical project.
int ProjektSpanInUse(ProjektInfo* projekt, int32_t a, int32_t b);
// removed: [a, b) was deleted, source bounds >= b move by a - b; else b - a
// frames were inserted at a, source bounds >= a move on by b - a. Every
// arrangement with a moved object loses its undo copies.
void ShiftSourcePositions(SampleInfo* sample, int32_t a, int32_t b, int removed);
void ShiftSourcePositionsOfProjekt(ProjektInfo* projekt, int32_t a, int32_t b, int removed);

// The undo clip "Undo" as a copy of a physical project when the undo
// switches allow it for the storage of its first track; null otherwise.
ProjektInfo* MakeUndoClip(ProjektInfo* projekt);
// Resizes every track to frames; 0 when a resize failed.
int SetProjectLength(ProjektInfo* projekt, int32_t frames);
// The bytes of the project's sound: frames x bytes per value x channels.
int64_t GetProjectSizeBytes(ProjektInfo* projekt);
// 1 to go on: enough free space on the drive of the record's folder for a
// project of its size with projekt's ranges and cursors, or the user went
// on anyway.
int CheckDiskSpaceForProject(ProjektInfo* projekt, const NewProjektParams& params);

int DeleteMarkedRange(ProjektInfo* projekt, uint32_t textId);
int InsertSilence(ProjektInfo* projekt);
int SilenceMarkedRange(ProjektInfo* projekt);
// Keeps only the marked span; returns 0 like the command always did.
int ExtractMarkedRange(ProjektInfo* projekt);
int CopyMarkedRange(ProjektInfo* projekt);
int CutMarkedRange(ProjektInfo* projekt);
int CopySelectedEntries(ProjektInfo* projekt);
int CutSelectedEntries(ProjektInfo* projekt);
// The arrangement clipboard holds the objects of the last object cut or copy
// (not a span of an arrangement).
bool ClipHoldsSelectedObjects();
int InsertClipboard(ProjektInfo* projekt, int32_t count);
int InsertOtherProject(ProjektInfo* projekt, ProjektInfo* other);
int PasteClipEntriesAtMarker(ProjektInfo* projekt);
int PasteClipboardOver(ProjektInfo* projekt);
int MixClipboardIn(ProjektInfo* projekt);
int CrossfadeClipboardBefore(ProjektInfo* projekt);

void RemoveUnusedMaterialAll();
int RemoveUnusedMaterial(ProjektInfo* projekt);
int HalveArrangementRate(ProjektInfo* projekt);
[[nodiscard]] int SaveProjectCopyAs(ProjektInfo* projekt, const char* path);
