#pragma once

// Zoom and scroll of a project's views: the position range of the active
// view, the value range of a physical project or the visible track rows of
// an arrangement, the eight view buttons of each view and the scroll bars.
// Each change is made in the first track's view and copied to every track;
// an arrangement grows when the view passes its end, a physical project
// never does.

#include <cstdint>

struct ProjektInfo;

// The largest length a project may get (a longer one is refused with a message).
inline constexpr int64_t kMaxProjectLength = int64_t{1} << 30;

// The view buttons' kinds, one record of each per view.
inline constexpr int kButtonZoomInVertical = 0;
inline constexpr int kButtonZoomOutVertical = 1;
inline constexpr int kButtonZoomIn = 2;
inline constexpr int kButtonZoomOut = 3;
inline constexpr int kButtonPageLeft = 4;
inline constexpr int kButtonPageRight = 5;
inline constexpr int kButtonPageUp = 6;
inline constexpr int kButtonPageDown = 7;

// The scroll-bar drag, program-wide: the bar (0 to 2 vertical, 3 to 5
// horizontal, -1 none), whether the thumb follows the mouse, the kind (0
// move, 1 left edge, 2 right edge) and the last mouse coordinate along it.
extern int32_t ScrollDragBar;
extern int32_t ScrollDragging;
extern int32_t ScrollDragKind;
extern int32_t ScrollDragLast;

// The horizontal extent: pi_Size, or the first track's entry count in a
// view mode with bit 0x100.
int32_t ViewExtent(ProjektInfo* projekt);

// Horizontal.
void CenterViewAt(ProjektInfo* projekt, int view, int32_t pos);
void ShowRangeInView(ProjektInfo* projekt, int32_t a, int32_t b);
void ShowMarkedRange(ProjektInfo* projekt, int redraw);
void ZoomInView(ProjektInfo* projekt);
void ZoomOutView(ProjektInfo* projekt);
void ZoomToWholeLength(ProjektInfo* projekt, int redraw);
void ZoomToOneSamplePerPixel(ProjektInfo* projekt);
void ZoomViewToWidth(ProjektInfo* projekt, int view, int32_t frames);
void ZoomViewToSeconds(ProjektInfo* projekt, double seconds);
void ScrollViewLeft(ProjektInfo* projekt);
void ScrollViewRight(ProjektInfo* projekt);
void PageViewLeft(ProjektInfo* projekt);
void PageViewRight(ProjektInfo* projekt);
void ScrollViewToStart(ProjektInfo* projekt);
void ScrollViewToEnd(ProjektInfo* projekt);
void CenterOnPreviousObjectBorder(ProjektInfo* projekt);
void CenterOnNextObjectBorder(ProjektInfo* projekt);
void CenterOnPreviousCursor(ProjektInfo* projekt);
void CenterOnNextCursor(ProjektInfo* projekt);
// 1 when the project took the length; refused with a message beyond 2^30.
int SetArrangementLength(ProjektInfo* projekt, int64_t length);

// Vertical: the value range of a physical project, the visible rows of an
// arrangement.
void ZoomInVertical(ProjektInfo* projekt);
void ZoomOutVertical(ProjektInfo* projekt);
void ZoomToFullHeight(ProjektInfo* projekt, int redraw);
// The whole length and every track of an arrangement shown, the start and
// end markers following its length, every track redrawn.
void ResetToWholeArrangement(ProjektInfo* arrangement);
void PageUp(ProjektInfo* projekt);
void PageDown(ProjektInfo* projekt);
// Physical projects only.
void ScrollValuesUp(ProjektInfo* projekt);
void ScrollValuesDown(ProjektInfo* projekt);
void ScrollValuesToTop(ProjektInfo* projekt);
void ScrollValuesToBottom(ProjektInfo* projekt);
void ShowMarkedValues(ProjektInfo* projekt);
void ZoomValuesOnePerPixel(ProjektInfo* projekt);

// The first view button under the point makes its view current and runs its
// action; 1 when one was hit.
int HandleViewButtons(ProjektInfo* projekt, int32_t x, int32_t y);

// A press on a scroll bar: pages, or starts a drag of the thumb. 1 when a
// bar was hit.
int PressScrollBar(ProjektInfo* projekt, int32_t x, int32_t y);
// Where a point lies along scroll bar `bar` (as FindScrollBarAtPoint counts
// them) against its thumb, slack pixels either side counting as on it: -1
// above or left of it, 0 on it, 1 below or right of it.
int ScrollBarThumbSide(ProjektInfo* projekt, int32_t bar, int32_t x, int32_t y, int32_t slack);
// The view's share in pixels of horizontal scroll bar `bar` (3 and on), which
// the thumb shows at least 10 wide; the ends of a share of 8 or more resize
// the view.
int64_t HorizontalThumbShare(ProjektInfo* projekt, int32_t bar);
// A mouse move while the thumb follows the mouse.
void DragScrollBar(ProjektInfo* projekt, int32_t x, int32_t y);
void EndScrollBarDrag(ProjektInfo* projekt);
