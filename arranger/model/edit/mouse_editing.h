#pragma once

// The mouse logic every window showing a project's tracks shares: what a
// press picks by priority (header and view buttons, scroll bars, cursors,
// the marked range, objects, empty space), moving cursors and the marked
// range with grid and border snapping, and dragging a physical project's
// marked span or a media file over an arrangement as a clip. The entry
// points are the view's (view_entry_points.h); the drag state is
// program-wide, so one drag runs at a time. GUI thread only.

#include <cstdint>

#include "arranger/model/edit/object_drag.h"

struct ProjektInfo;
struct ViewRect;

// The view in whose cursor strip the press hit a cursor (pi_CurrentCursor).
extern ViewRect* HitCursorView;
// 1 when the press extended the marked range with Shift.
extern int32_t ShiftExtended;
// 1 while the press selects ranges, 0 while it edits objects.
extern int32_t RangeMode;
extern int32_t PressInsideMarked;
extern int32_t PressPosition;
// 0 free, 1 only the positions follow the mouse, 3 only the value bound.
extern int32_t DragAxis;
// A physical project whose window got the press: moving over an
// arrangement drags its marked span as a clip.
extern ProjektInfo* PendingDropProjekt;
extern ProjektInfo* ClipDragTarget;
extern ViewRect* ClipDragView;
extern int32_t ClipDragTrack;
extern ClipOutline ClipDragOutline;
// 1 while the clip under the mouse does not fit the tracks under it.
extern int32_t NoDropShown;

// A media file of the file list dragged over an arrangement: the outline of
// the file (CurrentFileFormat) at the track under the point.
void DropPendingClip(ProjektInfo* projekt, int32_t x, int32_t y);
// The marked span of the physical project source dragged over target.
void DragClipOverArrangement(ProjektInfo* source, ProjektInfo* target, int32_t x, int32_t y);
// 1 when every track of source pairs with a target track of its stereo
// kind from trackIndex on; else the busy flag and NoDropShown are set, 0.
int CheckClipLayoutFits(ProjektInfo* source, ProjektInfo* target, int32_t trackIndex);
// Erases the outline and forgets the target.
void FinishPendingDrag(ProjektInfo* projekt);
