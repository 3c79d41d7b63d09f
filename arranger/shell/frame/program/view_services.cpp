// The services of the data model that the project windows carry out.

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/frame/program/shell_services.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_ruler.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "arranger/shell/view/arrange_view.h"
#include "arranger/shell/view/formatting.h"
#include "arranger/video/video_preview.h"
#include "platform/ui/drawing/cursor.h"

// The leading :: selects the free function. Without it the call would find this method again and
// recurse without end; the same holds for the other forwards to functions of the same name.
void ShellServices::UpdateProjectInfoText(ProjektInfo* projekt) {
    ::UpdateProjectInfoText(projekt);
}

void ShellServices::RedrawArrangement(ProjektInfo* projekt) {
    ::RedrawArrangement(projekt);
}

void ShellServices::RedrawTrack(ProjektInfo* projekt, int32_t track) {
    ::RedrawTrack(projekt, track);
}

// The cursor of the view the mouse works in: the one that holds the
// capture, else the current project's.
void ShellServices::ShowMouseCursor(int32_t id) {
    // Gives null both when no window holds the capture and when the holder is not an arrangement
    // view, so either case falls back to the current project.
    auto* view = dynamic_cast<CQav4View*>(platform::Window::capture());
    if (view == nullptr && CurrentProjekt != nullptr)
        view = static_cast<CQav4View*>(CurrentProjekt->pi_View);
    // The view is still null here when there is no capture and no current project, or that project
    // has no view.
    ShowViewCursor(view, id);
}

void ShellServices::XorPlayCursor(ProjektInfo* projekt, int32_t track, int32_t view,
                                  int32_t position) {
    XorPlayPosition(projekt, track, view, position);
}

// Does nothing for a missing project, a track that is not found or a view outside 0 to kMaxViews -
// 1. The range test must precede the call, because view indexes si_Views directly.
void ShellServices::XorSelectionSpan(ProjektInfo* projekt, int32_t track, int32_t view,
                                     const MarkedRange& range) {
    SampleInfo* t = projekt ? TrackAt(projekt, track) : nullptr;
    if (t != nullptr && view >= 0 && view < kMaxViews)
        ::XorSelectionSpan(nullptr, projekt, t->si_Views[view], range);
}

void ShellServices::XorLassoRect(ProjektInfo* projekt, int32_t x0, int32_t y0, int32_t x1,
                                 int32_t y1) {
    ::XorLassoRect(nullptr, projekt, x0, y0, x1, y1);
}

// The drawing function takes a playlist entry, so the three numbers are packed into a temporary
// one that belongs to no track.
void ShellServices::XorEntrySpan(ProjektInfo* projekt, int32_t track, int32_t view, int32_t start,
                                 int32_t end, int32_t volume) {
    SampleInfo* t = projekt ? TrackAt(projekt, track) : nullptr;
    if (t == nullptr || view < 0 || view >= kMaxViews)
        return;
    // A volume of 0xFFFF lies on the top of the value range.
    PlayListEntry span{};
    // The remaining fields stay zero from the initialisation, and the entry lives only until this
    // method returns.
    span.ple_Start = start;
    span.ple_End = end;
    span.ple_Volume = volume;
    ::XorEntrySpan(nullptr, projekt, t, t->si_Views[view], span);
}

void ShellServices::XorRowRange(ProjektInfo* projekt, int32_t a, int32_t b) {
    ::XorRowRange(nullptr, projekt, a, b);
}

void ShellServices::DrawObjectEditInfo(ProjektInfo* projekt, const PlayListEntry* entry,
                                       int32_t kind, int32_t final) {
    ::DrawObjectEditInfo(projekt, entry, kind, final);
}

void ShellServices::DrawVideoPreviewEntry(ProjektInfo*, const PlayListEntry* entry,
                                          int32_t position) {
    // The video code reads the entry; its signature predates const.
    ::DrawVideoPreviewEntry(const_cast<PlayListEntry*>(entry), position);
}

void ShellServices::RedrawPendingTrack(ProjektInfo* projekt) {
    ::RedrawPendingTrack(projekt);
}

// Only the display is brought up to date here; the range itself has been changed by the caller.
void ShellServices::MarkedRangeChanged(ProjektInfo* projekt) {
    RedrawMarkedRange(projekt);
}

void ShellServices::DrawTrackSection(ProjektInfo* projekt, int32_t track, int32_t view,
                                     int32_t withFrame, int32_t flag) {
    ::DrawTrackSection(projekt, track, view, withFrame, flag);
}

void ShellServices::RedrawSectionScrollBar(ProjektInfo* projekt, int32_t track, int32_t view,
                                           int32_t vertical) {
    SampleInfo* t = projekt ? TrackAt(projekt, track) : nullptr;
    auto dc = ProjectWindowDC(projekt);
    // The same limits as for the selection span, and in addition a drawing surface is needed:
    // without one for the project's window nothing is drawn.
    if (t == nullptr || !dc || view < 0 || view >= kMaxViews)
        return;
    // Both scroll bar arrays are indexed by the view alone, not by the track. A nonzero vertical
    // picks the vertical bar and is also passed on, so the bar and its direction agree.
    DrawSectionScrollBar(*dc, projekt, t->si_Views[view],
                         vertical ? projekt->pi_VScrollBars[view] : projekt->pi_HScrollBars[view],
                         vertical);
}

void ShellServices::RedrawViewButton(ProjektInfo* projekt, const ViewButton* button) {
    // A null button is ignored here because the drawing function takes a reference and cannot be
    // given one.
    if (button)
        RedrawViewButtonOnWindow(projekt, *button);
}

void ShellServices::RedrawProjectWindow(ProjektInfo* projekt) {
    ::RedrawProjectWindow(projekt);
}

void ShellServices::RenderBackdrop(ProjektInfo* projekt) {
    // Skips a missing project as well as a project whose view is null.
    if (auto* view = projekt ? static_cast<CQav4View*>(projekt->pi_View) : nullptr)
        view->RenderBackdrop();
}

uint32_t ShellServices::ViewModeFlags(int32_t viewMode) {
    // Only the lowest bit counts, which keeps the index at 0 or 1 for every mode value: mode 2
    // reads entry 0 and mode 3 reads entry 1.
    return ObjectDisplayOptions[viewMode & 1];
}

void ShellServices::DrawCursorMarks(ProjektInfo* projekt) {
    ::DrawCursorMarks(projekt);
}

void ShellServices::FreeObjectBitmap(void* bitmap) {
    ::FreeObjectBitmap(bitmap);
}

void ShellServices::UpdatePendingEntryBitmaps(ProjektInfo* projekt) {
    ::UpdatePendingEntryBitmaps(projekt);
}

// The two unnamed arguments are part of the interface but have no effect on what is drawn.
void ShellServices::DrawVideoPreviewFrame(ProjektInfo* projekt, int32_t flag, int32_t, int32_t) {
    ::DrawVideoPreviewFrame(projekt, flag);
}

void ShellServices::ShowWaitCursor(bool on) {
    // The platform:: prefix is needed, since the bare name would call this method again.
    platform::ShowWaitCursor(on);
}
