#pragma once

// The operations on an arrangement's objects: copies, splits, deletes and
// span moves of a track's entries, the walk that applies one operation to
// every entry of a track and the commands built on it, group ids, the
// arrangement's bounds and the distances to object borders and cursors.
// Every change of an entry list is made aside, linked or unlinked under the
// engine lock and freed after it; callers must not hold the lock.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

inline constexpr int kRedrawMarkTracks = 64;
// Tracks whose objects an operation changed, one byte per track.
extern uint8_t TrackRedrawMarks[kRedrawMarkTracks];
// The project whose split-at-marker command is running, else null.
extern ProjektInfo* SplitCrossfadeProjekt;
// 1: the colour command sets the foreground colour, 0 the background.
extern int32_t ColourTarget;
extern int32_t GroupIdCounter;

// A copy of src over dst with a new id. For a synthesizer object, mode bit 0
// gives the copy of the object's first track an instance of its own (other
// tracks none, to be relinked), else the copy shares src's instance. 1, or 0
// when an own instance could not be opened.
[[nodiscard]] int CopyPlayListEntry(PlayListEntry* dst, const PlayListEntry* src, int mode);
// A selected copy of e right behind it (e deselected); null when the pool is
// exhausted.
PlayListEntry* DuplicateEntry(SampleInfo* track, PlayListEntry* e);
// A copy of e behind prev in dstTrack (null: first), clipped to
// [first, last] and moved so that first is 0; returns it or null.
PlayListEntry* CopyEntryClipped(SampleInfo* srcTrack, SampleInfo* dstTrack, PlayListEntry* e,
                                PlayListEntry* prev, int32_t first, int32_t last, int mode);
// A copy of e behind prev, moved by shift.
PlayListEntry* CopyEntryShifted(SampleInfo* srcTrack, SampleInfo* dstTrack, PlayListEntry* e,
                                PlayListEntry* prev, int32_t shift);
int CopyTrackEntriesClipped(SampleInfo* srcTrack, SampleInfo* dstTrack, int32_t first, int32_t last,
                            int mode);
int CopySelectedEntriesClipped(SampleInfo* srcTrack, SampleInfo* dstTrack, int32_t first,
                               int32_t last);
// Every entry of srcTrack moved by shift behind the last entry of dstTrack
// that starts below limit.
int CopyTrackEntriesShifted(SampleInfo* srcTrack, SampleInfo* dstTrack, int32_t shift,
                            int32_t limit);
PlayListEntry* CopyEntryShiftedSorted(SampleInfo* srcTrack, SampleInfo* dstTrack, PlayListEntry* e,
                                      int32_t shift, int32_t limit);
int PasteTrackEntries(SampleInfo* srcTrack, SampleInfo* dstTrack, int32_t shift, int32_t limit);

// Splits e at pos (start < pos < end); the right part is a new entry. 1, or
// 0 when no record is free.
int SplitPlayListEntry(SampleInfo* track, PlayListEntry* e, int32_t pos);
int SplitEntriesAt(SampleInfo* track, int32_t pos);
int SplitSelectedEntriesAt(ProjektInfo* projekt, int32_t pos);
void DeletePlayListEntry(SampleInfo* track, PlayListEntry* e);
void RemoveTrackSpan(SampleInfo* track, int32_t a, int32_t b);
void CutTrackRange(SampleInfo* track, int32_t a, int32_t b);
void KeepTrackSpan(SampleInfo* track, int32_t a, int32_t b);
void MoveTrackSpanTo(SampleInfo* srcTrack, SampleInfo* dstTrack, int32_t a, int32_t b);
void MoveSelectedEntriesTo(SampleInfo* srcTrack, SampleInfo* dstTrack, int32_t shift);
void OpenTrackGap(SampleInfo* track, int32_t a, int32_t b);

// The walk's operations.
enum EntryWalkOp : int {
    kWalkDeleteSelected = 1,
    kWalkSelect = 2,
    kWalkDeselect = 3,
    kWalkInvert = 4,
    kWalkSetLockMark = 5,
    kWalkClearLockMark = 6,
    kWalkSplit = 7,
    kWalkSnapOffset = 8,
    kWalkDeleteUnselected = 9,
    kWalkDuplicate = 10,
    kWalkGroup = 11,
    kWalkUngroup = 12,
    kWalkSelectGroup = 13,
    kWalkBackground = 14,
    kWalkName = 15,
    kWalkForeground = 18,
};
// Applies op to every entry of the track (see the operations); 1 only for
// op 3 when an entry it touched had been selected. text is the name of
// op 15.
int WalkTrackEntries(SampleInfo* track, int32_t from, int32_t to, int op, int32_t trackIndex,
                     const char* text = nullptr);

// Commands on an arrangement (locked tracks skipped), with their change
// count, undo copy and redraw.
void DeleteSelectedEntries(ProjektInfo* projekt, int selected);
void SetEntryFlag4(ProjektInfo* projekt);
void ClearEntryFlag4(ProjektInfo* projekt);
void DuplicateSelectedEntries(ProjektInfo* projekt);
int MarkEntriesForRedraw(ProjektInfo* projekt, int32_t from, int32_t to);
void SelectEntriesInMarkedRange(ProjektInfo* projekt);
void InvertEntrySelection(ProjektInfo* projekt);
void SplitSelectedAtMarker(ProjektInfo* projekt);
void SetEntryColour(ProjektInfo* projekt, uint32_t colour);
void GroupSelectedEntries(ProjektInfo* projekt);
void UngroupSelectedEntries(ProjektInfo* projekt);
void SelectGroup(ProjektInfo* projekt, int32_t id);
void SetSnapOffsetAtMarker(ProjektInfo* projekt);
void RenameSelectedEntries(ProjektInfo* projekt, const char* name);

// From GroupIdCounter up, the first id no open arrangement uses; 0 past
// 59999.
int32_t NextFreeGroupId();
// Group ids of projekt that other open arrangements use get fresh ones.
void RenumberClipGroupIds(ProjektInfo* projekt);
// The copies (flag 0x10) form groups of their own; the flag is cleared.
void RenumberCopiedGroupIds(ProjektInfo* projekt);

int32_t GetArrangementStart(ProjektInfo* projekt);
// Widens [lo, hi] over the selected entries; the number of them.
int32_t GetSelectionBounds(SampleInfo* track, int32_t& lo, int32_t& hi);
// The signed offset from pos to the nearest object border (0, starts, ends,
// snap points of entries without a skipMask flag).
int32_t NearestBorderOffset(ProjektInfo* projekt, int32_t pos, uint32_t skipMask);
int32_t DistanceToNextObjectBorder(ProjektInfo* projekt, int32_t pos);
int32_t DistanceToPreviousObjectBorder(ProjektInfo* projekt, int32_t pos);
int32_t DistanceToPreviousCursor(ProjektInfo* projekt, int32_t pos);
int32_t DistanceToNextCursor(ProjektInfo* projekt, int32_t pos);

void ReportNewProjectFailed();
void ReportNoClipboard();
void ReportClipboardEmpty();

// The stereo partner of a synthesizer entry: same source project, other
// track, same source span, group ids and start; null when none.
PlayListEntry* FindSynthStereoPartner(ProjektInfo* arrangement, PlayListEntry* entry);
// The source project's marked range becomes the entry's source span (folded
// into its loop) and the source project the active physical project.
void SelectSourceRange(ProjektInfo* sourceProjekt, PlayListEntry* entry);
