#pragma once

// The operations on a project's named ranges and cursors and on its marked
// range: storing them from keys, the start and end markers "S" and "E",
// moving the marked range from commands and the cursor-strip hit test.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct MarkedRange;
struct ViewRect;

// 1 from a press inside a view until the release; the keyboard moves of the
// marked range are ignored meanwhile.
extern int32_t RangeDragActive;

// The only way a range or cursor leaves its project: unlinks it, counts its
// list down, clears pi_CurrentRange and pi_CurrentCursor where they point at
// it and returns the record to the pool.
void DeleteRangeOrCursor(ProjektInfo* projekt, PlayListEntry* entry);
// Frees every range and cursor of the project the same way.
void DeleteAllRangesAndCursors(ProjektInfo* projekt);
// A cursor of the project deleted as above.
void DeleteCursorEntry(ProjektInfo* projekt, PlayListEntry* cursor);
// Deletes the cursors at positions in [from, to] (both included) whose name
// contains text (any name when text is null), then redraws the cursor marks.
void DeleteCursorsInRange(ProjektInfo* projekt, int32_t from, int32_t to, const char* text);

// When a range of that name exists, rewrites name (at least 30 bytes) as its
// letters only, a blank and the first number from 2 to 99 that is unused.
void MakeUniqueRangeName(ProjektInfo* projekt, char* name);
// Whether a range of the project has the name (any case).
bool RangeNameExists(ProjektInfo* projekt, const char* name);
// A range of the project deleted as above.
void DeleteRangeEntry(ProjektInfo* projekt, PlayListEntry* range);
// Shows the range's span in the views when it begins before or ends after
// what the current track view shows.
void ShowEntryInView(ProjektInfo* projekt, const PlayListEntry* range);

// Stores the marked span (not a single position) as range "F<n>" for n up to
// 10, else under the name the range-name dialog gives; an existing range of
// the name takes the span. Returns the stored range's name, null when
// nothing was stored.
const char* StoreRangeKey(ProjektInfo* projekt, int32_t n);
// Stores the marked start (or the play position) as cursor "<n>" for n up to
// 10, else under the cursor-name dialog's name; the cursor becomes
// pi_CurrentCursor. Returns it, or null.
PlayListEntry* StoreCursorKey(ProjektInfo* projekt, int32_t n, int32_t atPlayPosition);
// The range dialog (template 131) and the range list dialog (112), modal.
void RunRangeDialog131(ProjektInfo* projekt);
void RunRangeDialog112(ProjektInfo* projekt);

// New cursors "S" and "E" at the marked span's ends.
void MarkersFromMarkedRange(ProjektInfo* projekt);
// With the grid on: "S" and "E" around bar n (MarkBar) or from bar n to the
// end (MarkFromBar), and the marked range with them. A missing marker leaves
// its bound unchanged.
void MarkBar(ProjektInfo* projekt, int32_t n);
void MarkFromBar(ProjektInfo* projekt, int32_t n);
// The marked range becomes [S, E]; when "S" lies behind "E" the two swap
// names. Nothing without both.
void MarkedRangeFromCursors(ProjektInfo* projekt);
// Moves "S" and "E" (those present), sets the marked span and selects the
// objects in it.
void SetSelectionMarkers(ProjektInfo* projekt, int32_t start, int32_t end);
// In an arrangement's range strip: the range, or the gap between ranges,
// under x becomes the selection. 1 when something was selected.
int SelectRangeAtPoint(ProjektInfo* projekt, int32_t x, int32_t y);

// Stores next into current (all six words); when either is a single
// position, first inverts both in every visible view.
void SetMarkedRange(ProjektInfo* projekt, MarkedRange* current, const MarkedRange* next);
// The marked range with only start and end replaced (projects with a
// length).
void SetMarkedRangeBounds(ProjektInfo* projekt, int32_t start, int32_t end);
// Moves a cursor to a position by the program: flag 0x200 goes, the list is
// sorted again.
void MoveCursor(ProjektInfo* projekt, PlayListEntry* cursor, int32_t position);
// Inverts the range in every visible view of every visible track.
void DrawInAllTrackViews(ProjektInfo* projekt, const MarkedRange* range);

// What MoveMarkedRangeLeft and MoveMarkedRangeRight change.
inline constexpr int kMoveBoth = 0;
inline constexpr int kMoveStart = 1;
inline constexpr int kMoveEnd = 2;
inline constexpr int kMoveCollapse = 3;
inline constexpr int kMoveToLimit = 4;
inline constexpr int kMoveByLength = 5;
inline constexpr int kMoveToPoint = 6;
inline constexpr int kMoveWhole = 7; // right only: [0, pi_Size]
// Moves the marked range by step (negative for the left moves) as the kind
// says, clamped to [0, pi_Size]; nothing while a mouse drag runs, but
// pi_PreviousMarkedRange takes the marked range in every case.
void MoveMarkedRangeLeft(ProjektInfo* projekt, int kind, int32_t step);
void MoveMarkedRangeRight(ProjektInfo* projekt, int kind, int32_t step);

// The cursor under a point of the first visible track's cursor strips. A hit
// becomes pi_CurrentCursor and, unless Shift (keyFlags 0x4) or a marker,
// the marked range; its view is returned. Without a hit "S" (moveStart) or
// "E" moves to the snapped position of x, with linked[0] and linked[1]
// (either may be null, or linked itself) following the marked range; the
// moved "S" answers null.
ViewRect* FindCursorAtPoint(ProjektInfo* projekt, int32_t x, int32_t y, uint32_t keyFlags,
                            int moveStart, PlayListEntry** linked);

// With the grid on (modes 2 to 4): the grid point nearest pos when less than
// 10 pixels away in the view, else the nearest object border when that is,
// else pos.
int32_t SnapToGrid(ProjektInfo* projekt, const ViewRect* view, int32_t pos);
// The grid point nearest pos (exactly half way rounds down).
int32_t GridPoint(const ProjektInfo* projekt, int32_t pos);
// Where a file let go at pos lands: the grid point nearest pos while the
// arrangement's grid is on (snapping in modes 2 to 4 with a grid step),
// else pos itself.
int32_t DropLandingPosition(const ProjektInfo* projekt, int32_t pos);
