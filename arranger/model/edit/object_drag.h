#pragma once

// What the mouse does to the objects of an arrangement: the hit test, the
// lasso, dragging the selected objects in time and across tracks (also into
// another arrangement), trimming their edges, dragging their fade and volume
// handles, snapping, ripple, scrubbing, listening, erasing and splitting by
// click, and the redraw marks of the tracks a drag touched. The entry points
// OpenObjectAtPoint and the mouse mode word are the view's
// (view_entry_points.h). Everything runs on the GUI thread; the object
// fields and lists a drag changes change under the engine lock.

#include <cstdint>

#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/selected_audio.h"

struct ProjektInfo;
struct SampleInfo;
struct ViewRect;

// MouseMode bits of the object editing.
inline constexpr uint32_t kMouseObjectEdit = 0x2;
inline constexpr uint32_t kMouseRippleSelected = 0x200;
inline constexpr uint32_t kMouseRippleAll = 0x400;
inline constexpr uint32_t kMouseRipple = kMouseRippleSelected | kMouseRippleAll;
inline constexpr uint32_t kMouseSplit = 0x800;
inline constexpr uint32_t kMouseErase = 0x1000;
inline constexpr uint32_t kMouseListen = 0x2000;
inline constexpr uint32_t kMouseVideoStretch = 0x4000;
inline constexpr uint32_t kMouseScrub = 0x8000;

// keyFlags of the mouse messages.
inline constexpr uint32_t kKeyRightButton = 0x2;
inline constexpr uint32_t kKeyShift = 0x4;
inline constexpr uint32_t kKeyCtrl = 0x8;

// OptionFlags bits that keep lock-marked objects out of a drag.
inline constexpr uint32_t kOptionLockMove = 0x8000;
inline constexpr uint32_t kOptionLockVolume = 0x10000;
inline constexpr uint32_t kOptionLockFades = 0x20000;
inline constexpr uint32_t kOptionLockEdges = 0x40000;

// si_TrackFlags: the track shows the objects' volumes.
inline constexpr uint32_t TF_SHOW_VOLUMES = 0x2000;

// The text of a refused stereo/mono placement.
inline constexpr uint32_t kStereoMismatchMessage = 2003;
// Tracks whose index the redraw tables may hold.
inline constexpr int kRedrawTrackLimit = 32;

enum class ObjectDragMode { Move, LeftEdge, RightEdge, FadeIn, FadeOut, Volume };

struct LassoState {
    int32_t startX = 0, startY = 0, currentX = 0, currentY = 0;
    int32_t startPosition = 0, currentPosition = 0;
    int32_t startTrack = 0, currentTrack = 0;
};

// One per program; a press starts at most one of scrubbing, a drag and a
// lasso.
struct ObjectDragState {
    ObjectDragMode mode = ObjectDragMode::Move;
    int32_t dragging = 0;
    int32_t scrubbing = 0;
    int32_t lasso = 0; // 2 while a lasso is drawn
    int32_t moved = 0;
    int32_t stereoMismatch = 0;
    PlayListEntry* draggedEntry = nullptr;
    ProjektInfo* startProject = nullptr;
    ProjektInfo* currentProject = nullptr;
    int32_t pressTrack = -1; // -1 none
    // The position the pointer drags (start, end or a fade's end).
    int32_t anchor = 0;
    int32_t lastPosition = 0;
    int32_t pressLength = 0;
    float pressStretch = 0;
    ViewRect* volumeView = nullptr;
    int32_t firstSelectedTrack = -1; // -1 none
    int32_t lastSelectedTrack = -1;
    LassoState lassoRect{};
    int32_t rippleStart = 0;
    int32_t ripplePointer = 0;
};

extern ObjectDragState ObjectDrag;
// Target tracks of a drag step; TrackRedrawMarks holds the source tracks.
extern uint8_t TrackRedrawMarksTarget[kRedrawMarkTracks];

// The object under a point: entries of the track under it from the last to
// the first, start < p < end and the top at or above the point's value. The
// top is the object's volume line, or on a press 32767 unless the track
// shows volumes. The track index and view go to the optional outputs.
PlayListEntry* HitTestObject(ProjektInfo* projekt, int32_t x, int32_t y, bool press,
                             int32_t* trackIndex = nullptr, ViewRect** view = nullptr);

// Whether a point of the view lies on one of the entry's handle rectangles
// (object-local, its right and bottom edge included); a rectangle of -1
// is a handle not drawn.
bool InsideEntryHandle(const PlayListEntry& entry, const EntryRect& handle, const ViewRect& view,
                       int32_t x, int32_t y);
// The top of the entry's box as a value: its volume line.
int32_t EntryTopValue(const PlayListEntry& entry);

void ObjectMouseDown(void* dc, ProjektInfo* projekt, int32_t x, int32_t y, uint32_t keyFlags);
void ObjectMouseMove(ProjektInfo* projekt, int32_t x, int32_t y);
void ObjectMouseUp(void* dc, ProjektInfo* projekt, uint32_t keyFlags);

// One drag step of the selected objects of source onto target, delta
// samples and trackOffset tracks; reference is the dragged entry as it was
// before the step.
void ApplyEntryDrag(ProjektInfo* source, ProjektInfo* target, int32_t delta, int32_t trackOffset,
                    const PlayListEntry* reference);
// 1 when every selected object of source would land on a track of target of
// its own stereo kind; else the busy flag is set and 0.
int CheckStereoMatch(ProjektInfo* source, ProjektInfo* target, int32_t trackOffset);

void BeginRippleSelection(ProjektInfo* projekt, PlayListEntry* entry, int32_t position);
void EndRippleSelection(ProjektInfo* projekt);
// With the crossfade mode on, a selected object dropped into the end of an
// unselected one becomes a crossfade object.
void MarkDropCrossfades(ProjektInfo* projekt);

// The small services of the object code.
PlayListEntry* FindPlayableEntry(ProjektInfo* arrangement);
void SelectRangeEntry(ProjektInfo* projekt, PlayListEntry* entry);
void RedrawTrackPair(ProjektInfo* projekt, int32_t a, int32_t b);
void RedrawMarkedTracks(ProjektInfo* projekt, uint32_t drawFlags);
void ClearTrackRedrawMarks();
void MarkSelectedTracks(ProjektInfo* projekt);
void UpdateSelectionTrackRange(ProjektInfo* projekt);
void XorLassoRect(ProjektInfo* projekt);

// The outline of a clip dragged over an arrangement: the clip's span, its
// target span, the volume word (0xFFFF: full height) and its track count.
struct ClipOutline {
    int32_t start, end;
    int32_t targetStart, targetEnd;
    int32_t volume;
    int32_t tracks;
};
void XorClipOutline(ProjektInfo* projekt, const ClipOutline& outline, int32_t firstTrack,
                    int32_t count);
void ShowDragInfo(ProjektInfo* projekt, PlayListEntry* entry, int32_t final);
