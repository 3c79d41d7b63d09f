#pragma once

// The least of the track drawing that a project window needs to show
// itself: view backgrounds and frames, one off-screen surface per track and
// view copied in one step, the track buttons, the scroll bars and the marked
// range. Objects, ruler and cursor marks come with the object drawing.

#include <cstdint>

#include "platform/ui/drawing/canvas.h"
#include "resources/arranger/resource.h"

struct ProjektInfo;
struct SampleInfo;
struct ViewRect;
class CQav4View;

// The paint of the view: every visible row and view (cached when it still
// matches), the track buttons, the scroll bars, the title.
int PaintArrangement(ProjektInfo* projekt, platform::Canvas& dc);
// Every visible row and view drawn again on the window.
void RedrawArrangement(ProjektInfo* projekt);
int DrawTrackSection(ProjektInfo* projekt, int32_t track, int32_t view, int32_t firstRow,
                     int32_t flags);
void DrawTrackSectionCached(platform::Canvas& dc, ProjektInfo* projekt, int32_t track, int32_t view,
                            int32_t firstRow);
void RedrawTrack(ProjektInfo* projekt, int32_t track);
// A track whose redraw waits for the release of the button: the release
// draws it and its linked partner in every view, once.
void RememberPendingTrack(ProjektInfo* projekt, int32_t track);
void RedrawPendingTrack(ProjektInfo* projekt);
// An arrangement's views shown again from their surfaces with the marked
// range as it is now (a view without a fitting surface is drawn anew).
void RedrawMarkedRange(ProjektInfo* projekt);
void DrawSectionBackground(platform::Canvas& dc, ProjektInfo* projekt, SampleInfo* track,
                           const ViewRect& view, uint32_t colour);
void DrawSectionFrame(platform::Canvas& dc, ProjektInfo* projekt, SampleInfo* track,
                      const ViewRect& view);
// Non-null while the BPM detector's dialog is open (its code sets it).
extern void* BpmDetectorDialog;
// Every visible row and view of a dialog's sample project whose value range
// or span differs from what was drawn last is drawn again, as the BPM
// detector draws it while its dialog is open, else as the recording dialog
// does; 1 when the last view examined had changed.
int RedrawMovedSections(platform::Canvas& dc, ProjektInfo* projekt);
void MarkAllEntryBitmapsStale(ProjektInfo* projekt);
// View 0 the whole project, views 1 and 2 centred on the marked range's
// start and end at one sample per pixel; returns the flag.
int SetThreeViewZoom(ProjektInfo* projekt, int noRedraw);
// Drops the drawing surfaces of a view's tracks.
void ForgetTrackSurfaces(CQav4View* view);
// The play line at a position in one view of one track (inverting).
void XorPlayPosition(ProjektInfo* projekt, int32_t track, int32_t view, int32_t position);

// The view commands carried out by the data model's view functions, in
// ranges of ids; RunModelViewCommand is false for ids that are none of them.
struct ViewCommandRange {
    int first, last;
};
inline constexpr ViewCommandRange kModelViewCommands[] = {
    {ID_STORE_RANGE_FIRST, ID_MARK_BAR_LAST},
    {ID_STORE_CURSOR_FIRST, ID_MARK_FROM_BAR_LAST},
    {ID_RANGE_TO_START, ID_RANGE_BACK},
    {ID_RANGE_DIALOG_131, ID_RANGE_DIALOG_112},
};
bool RunModelViewCommand(ProjektInfo* projekt, int id);
bool RunsModelViewCommand(int id);
