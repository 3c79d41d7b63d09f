/*
 * Decides which mouse cursor fits a point, without changing the project. The caller takes a
 * snapshot of the mouse state and passes it with the point to ChooseViewCursor. A running drag is
 * tested first, then the horizontal scroll bars, and last the objects of an arrangement, where
 * tools win over handles. The first match ends the search.
 */
#include "arranger/shell/view/view_cursor.h"

#include "arranger/model/edit/object_drag.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"

ViewCursorInputs CurrentViewCursorInputs(bool leftButtonDown) {
    ViewCursorInputs in;
    in.mouseMode = MouseMode;
    in.dragInProgress = MouseDragInProgress();
    in.scrollBarDrag = ScrollBarDragType();
    in.clipDragPending = ClipDragPending();
    in.leftButtonDown = leftButtonDown;
    return in;
}

namespace {

// Over a horizontal bar the thumb's ends resize the visible range.
int ScrollBarCursor(ProjektInfo* p, int bar, int32_t x, const ViewCursorInputs& in) {
    const ScrollBarRect& r = p->pi_HScrollBars[bar];
    SampleInfo* first = TrackAt(p, p->pi_FirstVisibleTrack);
    if (first == nullptr)
        return 0;
    // A temporary view spanning the whole project across the bar, so the usual sample-to-pixel
    // conversion yields the thumb's ends. A range of 250 to 500 in 1000 samples on a bar 200 wide
    // lies at about 50 to 100.
    ViewRect axis{};
    axis.vr_Left = r.left;
    axis.vr_Width = r.width;
    axis.vr_End = p->pi_Size;
    const int x0 = SampleToPixelX(&axis, first->si_Views[bar].vr_Start);
    const int x1 = SampleToPixelX(&axis, first->si_Views[bar].vr_End);
    // While a bar is dragged the arrow stays, wherever on the bar the pointer is.
    if (in.scrollBarDrag != 0)
        return kCursorSizeWE;
    // Each end is caught from 1 pixel outside to 3 inside: for a thumb from 50 to 100 that is 49
    // to 53 and 97 to 101. A thumb of 7 pixels or less has no such zones.
    if (x1 - x0 > 7 && ((x >= x0 - 1 && x <= x0 + 3) || (x >= x1 - 3 && x <= x1 + 1)))
        return kCursorSizeWE;
    return 0;
}

// The tool of a mouse mode shows over every object, before its handles.
int ToolCursor(uint32_t mouseMode) {
    // If several mode bits are set, the first one tested decides.
    if (mouseMode & kMouseErase)
        return 1012;
    if (mouseMode & kMouseSplit)
        return 1013;
    if (mouseMode & kMouseListen)
        return 1014;
    if (mouseMode & kMouseScrub)
        return 1015;
    if (mouseMode & kMouseRippleSelected)
        return 1016;
    if (mouseMode & kMouseRippleAll)
        return 1017;
    return 0;
}

int ObjectCursor(const PlayListEntry& e, const ViewRect& view, int32_t x, int32_t y,
                 const ViewCursorInputs& in) {
    if (const int tool = ToolCursor(in.mouseMode))
        return tool;
    auto on = [&](const EntryRect& r) { return InsideEntryHandle(e, r, view, x, y); };
    // Where handles overlap, the one tested first gives the cursor, so fade-out and volume come
    // before fade-in and the edges.
    if (on(e.ple_FadeOutRect) || on(e.ple_VolumeRect))
        return 1009;
    if (on(e.ple_FadeInRect))
        return 1007;
    if (on(e.ple_LeftEdgeRect))
        return 1010;
    if (on(e.ple_RightEdgeRect)) {
        const bool video = e.ple_Sample != nullptr && IsVideoKind(e.ple_Sample);
        // The right edge differs if a video is in stretch mode or if the entry carries either
        // flag; the flags count in every mouse mode.
        return ((in.mouseMode & kMouseVideoStretch) && video) ||
                       (e.ple_Flags & (PLE_TEMPO_HANDLE | PLE_SPECIAL_VIDEO))
                   ? 1018
                   : 1010;
    }
    return in.leftButtonDown ? 1011 : 1008;
}

} // namespace

int ChooseViewCursor(ProjektInfo* p, int32_t x, int32_t y, const ViewCursorInputs& in) {
    if (p == nullptr)
        return 0;
    if (in.dragInProgress)
        return kCursorSizeWE;
    const int bar = FindScrollBarAtPoint(p, x, y);
    // Answers from 3 up stand for the horizontal bars, 3 being the bar of view 0. The result is
    // final, so a point on the thumb's middle gives 0 and does not go on to the objects.
    if (bar >= 3 && bar < 3 + kMaxViews)
        return ScrollBarCursor(p, bar - 3, x, in);
    if (p->pi_Kind != KIND_ARRANGEMENT || !(in.mouseMode & kMouseObjectEdit) || in.clipDragPending)
        return 0;
    const int trackIndex = FindTrackAtPoint(p, x, y);
    SampleInfo* track = trackIndex >= 0 ? TrackAt(p, trackIndex) : nullptr;
    ViewRect* view = FindViewRectAtPoint(p, x, y);
    if (track == nullptr || view == nullptr)
        return 0;
    const int32_t pos = PixelXToSample(view, x);
    const int32_t value = PixelYToValue(view, y);
    for (PlayListEntry* e : Entries(track)) {
        // Both ends count as inside, so where two entries share a position the one earlier in the
        // track's list gives the cursor.
        if (pos < e->ple_Start || pos > e->ple_End || value > EntryTopValue(*e))
            continue;
        return ObjectCursor(*e, *view, x, y, in);
    }
    return 0;
}
