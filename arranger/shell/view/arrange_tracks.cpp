/*
 * Draws the tracks of a project by rendering each view into an off-screen surface, copying that to
 * the window and laying the frame, ruler labels, cursor marks and marked range over the copy. The
 * surfaces live in one map keyed by the address of the view, which full drawing, painting and
 * range changes share. A full drawing renders anew, a paint renders only where the surface no
 * longer fits the view, and a range change only copies. Because the range never enters a surface,
 * copying the surface again is enough to remove it.
 */
#include "arranger/shell/view/arrange_tracks.h"

#include <algorithm>
#include <map>
#include <memory>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/header_buttons.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_ruler.h"
#include "arranger/shell/view/arrange_view.h"
#include "arranger/shell/view/dialog_sample_views.h"
#include "arranger/shell/view/formatting.h"
#include "arranger/shell/view/waveform.h"

using namespace platform;

namespace {
// Keeps the global surface count in step with its own size: bytes is what this surface last
// reported, taken off again on replacement and on destruction. An entry that was never filled
// reports 0.
struct Surface {
    const void* owner = nullptr;
    std::unique_ptr<COffscreenDC> dc;
    int64_t bytes = 0;
    ~Surface() { CountTrackSurface(-bytes); }
    void Replace(int w, int h) {
        CountTrackSurface(-bytes);
        // A surface of the same size starts again as a new one would (black,
        // the canvas's first pen, brush, font and modes), without a new
        // allocation.
        if (dc && dc->Image().width() == std::max(1, w) && dc->Image().height() == std::max(1, h)) {
            dc->Image().fill(0xFF000000u);
            // The cast limits the assignment to the Canvas part, so the image stays in place and
            // the fresh canvas draws into it.
            static_cast<platform::Canvas&>(*dc) = platform::Canvas(&dc->Image());
        } else {
            dc = std::make_unique<COffscreenDC>(w, h);
        }
        // Widened to 64 bits before multiplying, so a large surface can't overflow. At a depth of
        // 32, 800 by 100 pixels count as 320000 bytes.
        bytes = int64_t{w} * h * ScreenColourDepth / 8;
        CountTrackSurface(bytes);
    }
};
// One surface per track view, replaced by every full drawing.
std::map<const ViewRect*, Surface> g_surfaces;

// Linear search by pointer; -1 when the track isn't in the project, which DrawSectionBackground
// takes as nothing to paint.
int IndexOf(ProjektInfo* p, SampleInfo* track) {
    for (auto [n, i] : Indexed(Tracks(p)))
        if (n == track)
            return i;
    return -1;
}

// A stored count of 0 still gives one view, and a count too large is cut to kMaxViews, so loops
// over it only produce view indexes that DrawTrackSection accepts.
int ViewCount(const ProjektInfo* p) {
    return std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
}

// The marked range of a view: a sample project's inverted (drawn once per
// drawing of it), an arrangement's shaded between its two marks, so the
// objects under it keep their colours. An arrangement's range is drawn
// anew with the view whenever it changes, never inverted back.
void ShowMarkedRange(Canvas& dc, ProjektInfo* p, const ViewRect& v) {
    if (p->pi_Kind != KIND_ARRANGEMENT) {
        XorSelectionSpan(&dc, p, v, p->pi_MarkedRange);
        return;
    }
    const MarkedRange& r = p->pi_MarkedRange;
    // A negative start means there is no range, and equal marks enclose nothing.
    if (r.mr_Start < 0 || r.mr_Start == r.mr_End || v.vr_Width <= 0 || v.vr_Height <= 0)
        return;
    // The marks may be stored in either order: a start of 9000 with an end of 4000 shades 4000 to
    // 9000.
    const int x0 = SampleToPixelX(&v, std::min(r.mr_Start, r.mr_End));
    const int x1 = SampleToPixelX(&v, std::max(r.mr_Start, r.mr_End));
    ShadeArrangementSpan(dc, p, {x0, v.vr_Top, x1, v.vr_Top + v.vr_Height});
}
} // namespace

// The colour passed in counts only for projects that aren't arrangements. An arrangement picks its
// own by row parity and, when online, by whether the track belongs to another player.
void DrawSectionBackground(Canvas& dc, ProjektInfo* p, SampleInfo* track, const ViewRect& v,
                           uint32_t colour) {
    const int index = IndexOf(p, track);
    if (index < 0)
        return;
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        // An owner or player number of 0 is unknown and never makes a track foreign. Track index 3
        // with the player's own number therefore gets 0x6F521F, and with a different nonzero owner
        // 0x7F7F7F.
        const int32_t own = gAppState ? gAppState->as_PlayerNumber : 0;
        const bool other =
            p->pi_Online != 0 && track->si_Owner != 0 && own != 0 && track->si_Owner != own;
        const bool odd = index & 1;
        colour = other ? (odd ? 0x7F7F7F : 0xC8C8C8) : (odd ? 0x6F521F : 0xB59A78);
    }
    const ScopedPen pen(dc, {PS_NULL, 1, 0});
    const ScopedBrush brush(dc, {false, colour});
    // The extra pixels carry the fill past the view towards the frame's right and bottom lines. On
    // a view's own surface they fall outside the image.
    RotRectangle(dc, {v.vr_Left, v.vr_Top, v.vr_Left + v.vr_Width + 1, v.vr_Top + v.vr_Height + 3},
                 p);
}

// Frames only views of projects that aren't arrangements. The lines run just outside the view's
// rectangle, so copying a surface into the view leaves them alone.
void DrawSectionFrame(Canvas& dc, ProjektInfo* p, SampleInfo*, const ViewRect& v) {
    if (p->pi_Kind == KIND_ARRANGEMENT || v.vr_Width <= 0 || v.vr_Height <= 0)
        return;
    const int l = v.vr_Left, t = v.vr_Top, r = v.vr_Left + v.vr_Width, b = v.vr_Top + v.vr_Height;
    const ScopedPen pen(dc, {PS_SOLID, 1, 0xFFFFFF});
    RotMoveTo(dc, r, t - 1, p);
    RotLineTo(dc, r, b + 2, p);
    RotLineTo(dc, l - 1, b + 2, p);
    // The pen changes in mid-path: the current point stays at the lower left corner, and the black
    // left and top edges continue from there.
    dc.selectPen({PS_SOLID, 1, 0x000000});
    RotLineTo(dc, l - 1, t - 1, p);
    RotLineTo(dc, r, t - 1, p);
}

namespace {
// Renders one view of a track into its surface; null when it has no area.
COffscreenDC* RenderTrackSurface(ProjektInfo* p, SampleInfo* track, int32_t viewIndex,
                                 int32_t flags) {
    // The index is used unchecked; both callers test it against kMaxViews first.
    ViewRect& view = track->si_Views[viewIndex];
    if (view.vr_Width <= 0 || view.vr_Height <= 0)
        return nullptr;
    // A copy moved to the origin lets the same drawing functions work in surface coordinates,
    // while the sample span and size stay those of the real view.
    ViewRect local = view;
    local.vr_Left = 0;
    local.vr_Top = 0;
    Surface& s = g_surfaces[&view];
    // Recorded so that ForgetTrackSurfaces can find the surfaces of one window's view.
    s.owner = p->pi_View;
    s.Replace(view.vr_Width, view.vr_Height);
    DrawSectionBackground(*s.dc, p, track, local, SectionBackgroundColour());
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        DrawSectionObjects(*s.dc, p, track, local, flags);
        view.vr_DrawCache = nullptr;
    } else {
        // A sample project shows its own sample.
        DrawObjectContents(*s.dc, p, track, local, WaveformColour(), 1);
    }
    // The surface starts at the view's top: the ruler's labels and short
    // ticks above it would fall outside, so only its lines are drawn here.
    if (RulerShown(p))
        DrawRuler(*s.dc, p, local, 1, 0, flags);
    // Takes the real view, not the local copy, which is gone on return. DrawTrackSectionCached
    // later compares the drawn span and the pending flag to decide whether this surface can be
    // shown again.
    RememberDrawnRange(&view);
    track->si_PendingRedraw = 0;
    return s.dc.get();
}

// A surface copied to the canvas with the view's frame and marked range.
void ShowSurface(Canvas& dc, ProjektInfo* p, SampleInfo* track, const ViewRect& view,
                 COffscreenDC& surface, int32_t firstRow, int32_t flags) {
    // The copy comes first because it overwrites everything in the view, including the previous
    // range shading; all that follows lies on top of it.
    dc.bitBlt(view.vr_Left, view.vr_Top, view.vr_Width, view.vr_Height, surface.Image(), 0, 0);
    DrawSectionFrame(dc, p, track, view);
    // 0x80 leaves out the full-height lines, since the surface already contains them. This pass
    // adds the parts that lie above the view.
    if (RulerShown(p))
        DrawRuler(dc, p, view, 1, firstRow, flags | 0x80);
    if (firstRow && flags == 0)
        DrawCursorMarksInDC(dc, p);
    ShowMarkedRange(dc, p, view);
}
} // namespace

// Renders anew regardless of what is cached, and draws to the project's own window. Returns 0 for
// a missing track or window or a bad view index, but 1 for a view without area, where nothing is
// drawn.
int DrawTrackSection(ProjektInfo* p, int32_t trackIndex, int32_t viewIndex, int32_t firstRow,
                     int32_t flags) {
    SampleInfo* track = p ? TrackAt(p, trackIndex) : nullptr;
    auto window = ProjectWindowDC(p);
    if (track == nullptr || !window || viewIndex < 0 || viewIndex >= kMaxViews)
        return 0;
    // Ruler labels and cursor marks belong to the first visible row alone,
    // whatever the caller passes.
    firstRow = firstRow && trackIndex == p->pi_FirstVisibleTrack;
    if (COffscreenDC* surface = RenderTrackSurface(p, track, viewIndex, flags))
        ShowSurface(*window, p, track, track->si_Views[viewIndex], *surface, firstRow, flags);
    return 1;
}

// Like DrawTrackSection, but draws to the given canvas and reuses a fitting surface. firstRow is
// taken as passed, so the caller must set it for the first visible row only.
void DrawTrackSectionCached(Canvas& dc, ProjektInfo* p, int32_t trackIndex, int32_t viewIndex,
                            int32_t firstRow) {
    SampleInfo* track = TrackAt(p, trackIndex);
    if (track == nullptr || viewIndex < 0 || viewIndex >= kMaxViews)
        return;
    ViewRect& view = track->si_Views[viewIndex];
    auto it = g_surfaces.find(&view);
    COffscreenDC* surface = it != g_surfaces.end() ? it->second.dc.get() : nullptr;
    // Only size, sample span and the pending flag are compared. A change that alters none of the
    // first two must set si_PendingRedraw, or the old picture is shown again.
    const bool matches = surface && surface->Image().width() == view.vr_Width &&
                         surface->Image().height() == view.vr_Height &&
                         view.vr_Start == view.vr_DrawnStart && view.vr_End == view.vr_DrawnEnd &&
                         track->si_PendingRedraw == 0;
    if (!matches)
        surface = RenderTrackSurface(p, track, viewIndex, 0);
    if (surface)
        ShowSurface(dc, p, track, view, *surface, firstRow, 0);
}

void RedrawMarkedRange(ProjektInfo* p) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT || p->pi_TrackCount <= 0)
        return;
    auto window = ProjectWindowDC(p);
    if (!window)
        return;
    for (int row = p->pi_FirstVisibleTrack; row < p->pi_VisibleTrackEnd; ++row) {
        SampleInfo* track = TrackAt(p, row);
        if (track == nullptr)
            break;
        for (int j = 0; j < ViewCount(p); ++j) {
            const ViewRect& view = track->si_Views[j];
            auto it = g_surfaces.find(&view);
            COffscreenDC* surface = it != g_surfaces.end() ? it->second.dc.get() : nullptr;
            // Size alone decides here, because the copy needs nothing else; the span isn't
            // compared.
            if (surface == nullptr || surface->Image().width() != view.vr_Width ||
                surface->Image().height() != view.vr_Height) {
                // This draws the view on the window complete with its range, so the steps below
                // are skipped for it.
                DrawTrackSection(p, row, j, row == p->pi_FirstVisibleTrack, 0);
                continue;
            }
            // Only the view itself: the ruler and cursor strips above it
            // keep what the mouse feedback drew there.
            window->bitBlt(view.vr_Left, view.vr_Top, view.vr_Width, view.vr_Height,
                           surface->Image(), 0, 0);
            DrawSectionFrame(*window, p, track, view);
            ShowMarkedRange(*window, p, view);
        }
    }
}

int PaintArrangement(ProjektInfo* p, Canvas& dc) {
    if (p == nullptr || p->pi_TrackCount <= 0)
        return 0;
    const Rect clip = dc.clipBox();
    for (int j = 0; j < ViewCount(p); ++j) {
        for (int row = p->pi_FirstVisibleTrack; row < p->pi_VisibleTrackEnd; ++row) {
            SampleInfo* track = TrackAt(p, row);
            if (track == nullptr)
                break;
            const ViewRect& v = track->si_Views[j];
            Rect r = Rect::fromSize(v.vr_Left, v.vr_Top, v.vr_Width, v.vr_Height);
            // A rotated project swaps the axes on screen, and the clip box is in screen
            // coordinates: {100, 20, 400, 70} becomes {20, 100, 70, 400}.
            if (IsRotated(p))
                r = {r.top, r.left, r.bottom, r.right};
            const bool first = row == p->pi_FirstVisibleTrack;
            // The first row is drawn even outside the clip, since its ruler and cursor strip lie
            // above the rectangle tested here.
            if (first || r.intersects(clip))
                DrawTrackSectionCached(dc, p, row, j, first);
            // The buttons belong to the row, not to a view, so they are drawn once. They take the
            // row counted from the first visible one: row 7 with 5 at the top passes 2.
            if (j == 0)
                DrawTrackButtons(dc, p, track, row - p->pi_FirstVisibleTrack);
        }
    }
    DrawSectionScrollBars(dc, p);
    UpdateProjectInfoText(p);
    return 1;
}

void RedrawArrangement(ProjektInfo* p) {
    if (p == nullptr || p->pi_TrackCount <= 0)
        return;
    // Done before any drawing, so that the surfaces rendered below don't show entries about to be
    // removed.
    if (p->pi_Kind == KIND_ARRANGEMENT)
        RemoveEmptyEntries(p);
    for (int row = p->pi_FirstVisibleTrack; row < p->pi_VisibleTrackEnd; ++row)
        for (int j = 0; j < ViewCount(p); ++j)
            DrawTrackSection(p, row, j, row == p->pi_FirstVisibleTrack, 0);
    if (auto dc = ProjectWindowDC(p)) {
        for (int row = p->pi_FirstVisibleTrack; row < p->pi_VisibleTrackEnd; ++row)
            if (SampleInfo* track = TrackAt(p, row))
                DrawTrackButtons(*dc, p, track, row - p->pi_FirstVisibleTrack);
        DrawSectionScrollBars(*dc, p);
    }
    UpdateProjectInfoText(p);
}

void* BpmDetectorDialog = nullptr;

int RedrawMovedSections(Canvas& dc, ProjektInfo* p) {
    if (p == nullptr)
        return 0;
    int changed = 0;
    for (int row = p->pi_FirstVisibleTrack; row < p->pi_VisibleTrackEnd; ++row) {
        SampleInfo* track = TrackAt(p, row);
        if (track == nullptr)
            break;
        for (int j = 0; j < ViewCount(p); ++j) {
            ViewRect& v = track->si_Views[j];
            // Unlike in DrawTrackSectionCached, the value range counts too, so a purely vertical
            // zoom also brings a redraw.
            changed = v.vr_TopValue != v.vr_DrawnTopValue ||
                      v.vr_BottomValue != v.vr_DrawnBottomValue || v.vr_Start != v.vr_DrawnStart ||
                      v.vr_End != v.vr_DrawnEnd;
            if (!changed)
                continue;
            const int first = row == p->pi_FirstVisibleTrack;
            if (BpmDetectorDialog)
                DrawBpmSection(dc, p, track, v, first);
            else
                DrawRecordSection(dc, p, track, v, first);
        }
    }
    return changed;
}

// Passes 0 for firstRow, so ruler labels and cursor marks aren't drawn again even when the track
// is the first visible one.
void RedrawTrack(ProjektInfo* p, int32_t track) {
    if (p == nullptr)
        return;
    for (int j = 0; j < ViewCount(p); ++j)
        DrawTrackSection(p, track, j, 0, 0);
}

namespace {
// A single slot: remembering another track replaces the one still waiting.
struct PendingTrack {
    ProjektInfo* projekt = nullptr;
    int32_t track = -1;
    bool pending = false;
} Pending;
} // namespace

void RememberPendingTrack(ProjektInfo* p, int32_t track) {
    // A null project empties the slot.
    Pending = {p, track, p != nullptr};
}

void RedrawPendingTrack(ProjektInfo* p) {
    // A call for a different project leaves the waiting track in place for its own project's call.
    if (!Pending.pending || p == nullptr || p != Pending.projekt)
        return;
    RedrawTrack(p, Pending.track);
    // A negative partner means the track isn't linked.
    const int32_t partner = LinkedPartner(p, Pending.track);
    if (partner >= 0)
        RedrawTrack(p, partner);
    Pending.pending = false;
}

void MarkAllEntryBitmapsStale(ProjektInfo* p) {
    // The renderer reads the flags.
    EngineEditLock lock;
    // Only sets the flag and draws nothing; the lock is held until the loop has ended.
    for (auto [track, e] : Objects(p))
        e->ple_Flags |= PLE_REDRAW_SECTION;
}

// Writes views 0 to 2 of each track whatever the project's view count is, and leaves the drawing
// to RedrawChangedViews unless noRedraw is set.
int SetThreeViewZoom(ProjektInfo* p, int noRedraw) {
    for (SampleInfo* track : Tracks(p)) {
        ViewRect* v = track->si_Views;
        v[0].vr_Start = 0;
        v[0].vr_End = p->pi_Size;
        for (int j = 1; j <= 2; ++j) {
            v[j].vr_TopValue = v[0].vr_TopValue;
            v[j].vr_BottomValue = v[0].vr_BottomValue;
            const int32_t centre = j == 1 ? p->pi_MarkedRange.mr_Start : p->pi_MarkedRange.mr_End;
            // The odd pixel goes to the right half, so the span equals the width: width 801 around
            // 10000 gives 9600 to 10401. At the project's ends the span is cut instead of shifted:
            // width 800 around 100 gives 0 to 500.
            const int32_t half = v[j].vr_Width / 2;
            v[j].vr_Start = std::max<int32_t>(0, centre - half);
            v[j].vr_End = std::min<int32_t>(p->pi_Size, centre + (v[j].vr_Width - half));
        }
    }
    if (!noRedraw)
        RedrawChangedViews(p, 1);
    return noRedraw;
}

// The only place where surfaces leave the map, and erasing one also takes its bytes off the count.
// The keys are addresses inside the tracks, so an entry stays until this runs, even if its track
// is gone.
void ForgetTrackSurfaces(CQav4View* view) {
    for (auto it = g_surfaces.begin(); it != g_surfaces.end();)
        it = it->second.owner == view ? g_surfaces.erase(it) : std::next(it);
}

void XorPlayPosition(ProjektInfo* p, int32_t trackIndex, int32_t viewIndex, int32_t position) {
    SampleInfo* track = p ? TrackAt(p, trackIndex) : nullptr;
    if (track == nullptr || viewIndex < 0 || viewIndex >= kMaxViews)
        return;
    // The play line is passed as a range whose start and end coincide. Since it inverts, a second
    // call with the same position and an unchanged view takes the line away.
    MarkedRange at{};
    at.mr_Start = at.mr_End = position;
    XorPlayCursor(nullptr, p, track->si_Views[viewIndex], at);
}
