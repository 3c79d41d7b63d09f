#pragma once

// Per-track view geometry, the marked range and the view buttons of a
// project, and the range and cursor entries kept in its lists.

#include <cstdint>

#include "arranger/model/samples/track_view.h"

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// The selection of a project; start may exceed end while the mouse drags.
struct MarkedRange {
    int32_t mr_Start = 0;
    int32_t mr_End = 0;
    int32_t mr_TopValue = 0;
    int32_t mr_BottomValue = 0;
    int32_t mr_Reserved[2] = {};
};

// A scroll bar's area in window client pixels.
struct ScrollBarRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

inline constexpr int kViewButtonsPerView = 8;

// Flag of a cursor that follows the arrangement length; cleared whenever the
// program moves the cursor.
inline constexpr uint32_t kCursorFollowsLength = 0x200;

// Conversions on one view. Products are taken in 64 bits or doubles, so
// positions hours long map as exactly as short ones; a view of no width or
// height maps lengths and pixels to 0.
// vr_Left at or before vr_Start, vr_Left + vr_Width behind vr_End, else the
// nearest pixel.
int32_t SampleToPixelX(const ViewRect* view, int32_t pos);
// vr_Start + trunc(span x (x - vr_Left) / vr_Width), not clamped; 0 without
// width.
int32_t PixelXToSample(const ViewRect* view, int32_t x);
int32_t LengthToPixels(const ViewRect* view, int32_t length);
// 0 without a value span; clamped to the view's top and bottom pixel.
int32_t ValueToPixelY(const ViewRect* view, int32_t value);
// Not clamped; 0 without height.
int32_t PixelYToValue(const ViewRect* view, int32_t y);

// A button's rectangle holds the point (edges inside): 1, else 0.
int HitTestViewButton(const ViewButton* button, int32_t x, int32_t y);
// Flips the pressed bit and redraws the button.
void ToggleViewButton(ProjektInfo* projekt, ViewButton* button);

// Hit tests over the visible track rows and the project's views, edges
// inside. The view or track under the point, null or -1 when none.
ViewRect* FindViewRectAtPoint(ProjektInfo* projekt, int32_t x, int32_t y);
int32_t FindTrackAtPoint(ProjektInfo* projekt, int32_t x, int32_t y);
// The view index of the vertical bar under the point, 3 + the index of the
// horizontal one, -1 when none.
int32_t FindScrollBarAtPoint(ProjektInfo* projekt, int32_t x, int32_t y);
// Hit-test hooks that never hit.
int32_t NoHitTest(ProjektInfo* projekt, int32_t x, int32_t y);
int32_t TrackRowHitTest(ProjektInfo* projekt, int32_t x, int32_t y);

ViewRect* FirstTrackView(ProjektInfo* projekt, int view);

// Marked range [0, 0] at half the first track's value range; every view of
// every track shows [0, pi_Size] with the track's full value range.
void ResetViewRanges(ProjektInfo* projekt);
// vr_Active 1 in the view pi_ActiveView of every track, 0 in the others.
void MarkActiveView(ProjektInfo* projekt);
// Copies the value and position range of the first track's view into the same
// view of every other track.
void SyncViewToAllTracks(ProjektInfo* projekt, int view);
// In every track, the value and position range of view from go to view to.
void CopyViewRange(ProjektInfo* projekt, int from, int to);
// The current value and position range become the drawn copies.
void RememberDrawnRange(ViewRect* view);
// Redraws the sections of the visible tracks whose range changed since they
// were drawn, and with withScrollBars the first visible track's scroll bars
// whose range changed.
void RedrawChangedViews(ProjektInfo* projekt, int withScrollBars);

// What an edit did to a project's length, for AdjustViewsAndMarkers.
inline constexpr int kSpanRemoved = 1;  // [a, b) removed
inline constexpr int kSpanInserted = 2; // b - a inserted at a
inline constexpr int kSpanKept = 3;     // only [a, b) kept
inline constexpr int kLengthHalved = 4;
inline constexpr int kLengthDoubled = 5;
inline constexpr int kLengthScaled = 6; // by factor

// Moves every view of every track, every range and every cursor as the edit
// moved the material under them (pi_Size is already the new length), keeps
// the range and cursor lists sorted and rebuilds the project's info text.
void AdjustViewsAndMarkers(ProjektInfo* projekt, int32_t oldLength, int32_t a, int32_t b, int kind,
                           double factor = 1.0);

struct RangeParams {
    int32_t start;
    int32_t end;
    int32_t bottomValue;
    int32_t topValue;
    const char* name;
};

struct CursorParams {
    int32_t position;
    const char* name;
};

// A new range (kind 1 or 2 only) sorted into pi_Ranges, made pi_CurrentRange.
PlayListEntry* NewRangeEntry(ProjektInfo* projekt, const RangeParams& params);
// A new cursor sorted into pi_Cursors, made pi_CurrentCursor.
PlayListEntry* NewCursorEntry(ProjektInfo* projekt, const CursorParams& params);
// Sorted insertion in front of entries at the same position; the record is
// unlinked.
void InsertCursorEntry(ProjektInfo* projekt, PlayListEntry* cursor);
void InsertRangeEntry(ProjektInfo* projekt, PlayListEntry* range);
// First entry of exactly that name, null when none or projekt is null.
PlayListEntry* FindRangeEntry(ProjektInfo* projekt, const char* name);
PlayListEntry* FindCursorEntry(ProjektInfo* projekt, const char* name);
// Ranges of src inside [a, b] (never "All") and cursors of src inside [a, b]
// become entries of dst moved by -a. 0 when the pool is exhausted.
[[nodiscard]] int CopyRangeEntries(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t b);
[[nodiscard]] int CopyCursorEntries(ProjektInfo* src, ProjektInfo* dst, int32_t a, int32_t b);
// Every range of src except "All" becomes a range of dst moved by shift,
// under a name made unique in dst; 0 when the pool is exhausted.
int PasteRangeEntries(ProjektInfo* src, ProjektInfo* dst, int32_t shift);
