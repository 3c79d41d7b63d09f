/*
 * Carries out the zoom, scroll and paging commands of a project's views, the view buttons and the
 * scroll bars. A command computes the new span in 64 bits and writes it to the first track's view;
 * SyncViewToAllTracks then copies it to the other tracks and RedrawChangedViews paints what
 * differs. In an arrangement the vertical commands change which track rows are visible, elsewhere
 * they change the value range. A scroll bar drag lives in four globals: PressScrollBar starts it,
 * DragScrollBar follows the mouse and EndScrollBarDrag clears it. Many commands use the active
 * view unchecked, so the project needs a track and a valid pi_ActiveView.
 */
#include "arranger/model/project/view/view_zoom.h"

#include <algorithm>
#include <cmath>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "resources/arranger/resource.h"

// The dragged bar in the numbering of FindScrollBarAtPoint, -1 when there is none.
int32_t ScrollDragBar = -1;
// Nonzero while a thumb follows the mouse.
int32_t ScrollDragging = 0;
// 0 moves the whole thumb, 1 drags its left edge, 2 its right edge.
int32_t ScrollDragKind = 0;
// The mouse coordinate handled last, y for a vertical bar and x for a horizontal one;
// DragScrollBar works from the difference to it.
int32_t ScrollDragLast = 0;

namespace {

constexpr uint32_t kTooLong = IDS_PROJECT_TOO_LONG;
// View mode flag that makes ViewExtent count the first track's entries instead of using the
// project length.
constexpr uint32_t kExtentIsEntryCount = 0x100;
// In pixels, so the thumb of a very short view can still be grabbed.
constexpr int32_t kMinThumb = 10;
// In positions: the dragged edge stays at least this far from where the opposite edge was.
constexpr int32_t kMinEdgeDrag = 8;

// The master copy of the active view. Changes made through it reach the other tracks when they are
// synced.
ViewRect* Active(ProjektInfo* p) {
    return FirstTrackView(p, p->pi_ActiveView);
}

int32_t To32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Finishes a change written to the active view. The sync has to come first, because the redraw
// compares each visible track's own copy.
void Changed(ProjektInfo* p) {
    SyncViewToAllTracks(p, p->pi_ActiveView);
    RedrawChangedViews(p, 1);
}

// Stores the span without checking it against the project, so bounds are the caller's task, and
// view must be valid. Beyond 32 bits the values saturate.
void SetSpanOf(ProjektInfo* p, int view, int64_t start, int64_t end) {
    ViewRect* v = FirstTrackView(p, view);
    v->vr_Start = To32(start);
    v->vr_End = To32(end);
    SyncViewToAllTracks(p, view);
    RedrawChangedViews(p, 1);
}

void SetSpan(ProjektInfo* p, int64_t start, int64_t end) {
    SetSpanOf(p, p->pi_ActiveView, start, end);
}

// Moves [start, end) by d within [lo, hi], keeping its length.
void MoveWithin(int64_t& start, int64_t& end, int64_t d, int64_t lo, int64_t hi) {
    // For example [20, 60) moved by 70 within [0, 100] would be [90, 130) and is pushed back to
    // [60, 100). The upper bound is applied last, so a span longer than the limits ends at hi and
    // starts below lo.
    const int64_t len = end - start;
    start += d;
    end += d;
    if (start < lo) {
        start = lo;
        end = lo + len;
    }
    if (end > hi) {
        end = hi;
        start = hi - len;
    }
}

// Picking rows explicitly clears pi_FitRows. The whole window is redrawn, since other rows may now
// be on screen and RedrawChangedViews compares just positions and values.
void SetRows(ProjektInfo* p, int64_t first, int64_t end) {
    p->pi_FirstVisibleTrack = To32(first);
    p->pi_VisibleTrackEnd = To32(end);
    p->pi_FitRows = 0;
    CurrentServices().RedrawProjectWindow(p);
}

void SetValues(ProjektInfo* p, int64_t top, int64_t bottom) {
    ViewRect* v = Active(p);
    v->vr_TopValue = To32(top);
    v->vr_BottomValue = To32(bottom);
    Changed(p);
}

// Moves the value range by d between the first track's bounds.
void MoveValues(ProjektInfo* p, int64_t d) {
    SampleInfo* t = FirstTrack(p);
    ViewRect* v = Active(p);
    int64_t bottom = v->vr_BottomValue;
    int64_t top = v->vr_TopValue;
    // The bottom value takes the role of the start because it is the lower number.
    MoveWithin(bottom, top, d, t->si_MinValue, t->si_MaxValue);
    SetValues(p, top, bottom);
}

// Moves the view by d: left stops at 0; right stops at the end of a
// physical project and lengthens an arrangement.
void MoveView(ProjektInfo* p, int64_t d) {
    ViewRect* v = Active(p);
    const int64_t w = int64_t{v->vr_End} - v->vr_Start;
    int64_t start = v->vr_Start + d;
    int64_t end = v->vr_End + d;
    // The move is cut at 0 but the width is kept, so the view never shrinks at the left end.
    if (start < 0) {
        SetSpan(p, 0, w);
        return;
    }
    if (end > p->pi_Size) {
        // At the end of a project that is not an arrangement, the view stops with its right edge
        // on the last position.
        if (!IsArrangement(p)) {
            SetSpan(p, p->pi_Size - w, p->pi_Size);
            return;
        }
        // Checked before anything changes, so a refused move leaves view and length as they were.
        if (end > kMaxProjectLength) {
            MessageBoxId(kTooLong, kBoxOk);
            return;
        }
        // With size 1000 and the view [800, 1000], a move by 200 lengthens the arrangement to 1200
        // and shows [1000, 1200].
        SetArrangementLength(p, end);
    }
    SetSpan(p, start, end);
}

// The offset is signed and counted from the middle of the view, so the callers negate a distance
// that leads to the left.
void CenterOn(ProjektInfo* p, int64_t offset) {
    ViewRect* v = Active(p);
    const int64_t m = v->vr_Start + (int64_t{v->vr_End} - v->vr_Start) / 2;
    CenterViewAt(p, p->pi_ActiveView, To32(m + offset));
}

int64_t Mid(const ViewRect* v) {
    return v->vr_Start + (int64_t{v->vr_End} - v->vr_Start) / 2;
}

// The scale a scroll bar maps onto: values top to bottom over its height,
// positions [0, extent] over its width.
ViewRect VerticalScale(const ScrollBarRect& bar, int32_t top, int32_t bottom) {
    // The bar is described as a view, which lets ValueToPixelY and PixelYToValue convert for
    // scroll bars too. Only the fields those conversions need are filled in.
    ViewRect s;
    s.vr_Left = bar.left;
    s.vr_Top = bar.top;
    s.vr_Width = bar.width;
    s.vr_Height = bar.height;
    s.vr_TopValue = top;
    s.vr_BottomValue = bottom;
    return s;
}

ViewRect HorizontalScale(const ScrollBarRect& bar, int32_t extent) {
    ViewRect s;
    s.vr_Left = bar.left;
    s.vr_Top = bar.top;
    s.vr_Width = bar.width;
    s.vr_Height = bar.height;
    // Starting at 0 makes a pixel on the bar translate directly into a project position.
    s.vr_Start = 0;
    s.vr_End = extent;
    return s;
}

struct Thumb {
    int64_t left;
    int64_t width;     // at least 10
    int64_t bareWidth; // the view's share of the bar
};

Thumb HorizontalThumb(const ScrollBarRect& bar, const ViewRect* v, int32_t extent) {
    Thumb t{bar.left, 0, 0};
    const int64_t w = int64_t{v->vr_End} - v->vr_Start;
    // Without an extent the share stays 0, and the result is a thumb of minimum width at the left
    // end.
    if (extent > 0) {
        t.bareWidth = static_cast<int64_t>(static_cast<double>(w) * bar.width / extent);
    }
    // The travel is shortened by what the minimum width adds, so a widened thumb still ends at the
    // bar's end. For a bar of 200 pixels from 0, extent 10000 and the view [9800, 10000], the
    // share is 4, the travel 194 and the left edge 190, and 10 more pixels reach 200.
    const int64_t reduced = bar.width - std::max<int64_t>(0, kMinThumb - t.bareWidth);
    if (v->vr_Start > extent) {
        t.left = bar.left + reduced;
    } else if (v->vr_Start > 0 && extent > 0) {
        t.left = static_cast<int64_t>(static_cast<double>(v->vr_Start) * reduced / extent +
                                      bar.left + 0.5);
    }
    t.width = std::max<int64_t>(kMinThumb, t.bareWidth);
    return t;
}

int32_t RowCount(ProjektInfo* p) {
    return p->pi_TrackCount;
}

} // namespace

// The length that the horizontal scroll bar and the zoom to everything refer to. It is 0 when
// entries are counted and there is no track.
int32_t ViewExtent(ProjektInfo* p) {
    if ((CurrentServices().ViewModeFlags(p->pi_ViewMode) & kExtentIsEntryCount) != 0) {
        SampleInfo* t = FirstTrack(p);
        return t != nullptr ? t->si_EntryCount : 0;
    }
    return p->pi_Size;
}

void CenterViewAt(ProjektInfo* p, int view, int32_t pos) {
    ViewRect* v = FirstTrackView(p, view);
    if (v == nullptr) {
        return;
    }
    const int64_t w = int64_t{v->vr_End} - v->vr_Start;
    const int64_t size = p->pi_Size;
    // The width is kept and the centre gives way at the ends. For size 1000 and width 400,
    // position 500 shows [300, 700], 900 shows [600, 1000] and 100 shows [0, 400].
    if (pos + w / 2 > size) {
        SetSpanOf(p, view, size - w, size);
    } else if (pos - w / 2 < 0) {
        SetSpanOf(p, view, 0, w);
    } else {
        SetSpanOf(p, view, pos - w / 2, pos + w / 2);
    }
}

void ShowRangeInView(ProjektInfo* p, int32_t a, int32_t b) {
    // An empty range has no width to zoom to, so the view keeps its own and centres on the point.
    if (a == b) {
        CenterViewAt(p, p->pi_ActiveView, a);
        return;
    }
    SetSpan(p, a, b);
}

void ShowMarkedRange(ProjektInfo* p, int redraw) {
    const MarkedRange& m = p->pi_MarkedRange;
    // This path redraws at once, whatever redraw says.
    if (m.mr_Start == m.mr_End) {
        CenterViewAt(p, p->pi_ActiveView, m.mr_Start);
        return;
    }
    ViewRect* v = Active(p);
    v->vr_Start = m.mr_Start;
    v->vr_End = m.mr_End;
    // Without redraw just the first track's view has changed, and both the sync and the redraw are
    // left to the caller.
    if (redraw != 0) {
        Changed(p);
    }
}

void ZoomInView(ProjektInfo* p) {
    ViewRect* v = Active(p);
    const int64_t start = v->vr_Start;
    const int64_t end = v->vr_End;
    const int64_t w = end - start;
    // Stops the halving while a quarter of the width is still at least one position.
    if (w < 8) {
        return;
    }
    const int64_t q = w / 4;
    const int64_t s = p->pi_MarkedRange.mr_Start;
    const int64_t e = p->pi_MarkedRange.mr_End;
    int64_t a;
    int64_t b;
    // The new span is half as wide, and the marked range decides where it lies. A bare position
    // inside the view becomes the centre; otherwise the view closes in on its own middle.
    if (s == e) {
        if (start < s && s < end) {
            a = s - q;
            b = s + q;
        } else {
            a = start + q;
            b = end - q;
        }
    } else if (start < e && e < end && s < start) {
        a = e - q;
        b = e + q;
    } else if (start < s && s < end) {
        a = s - q;
        b = s + q;
    } else {
        // Neither case applies, for example when both ends are out of view, so the new view begins
        // at the start of the marked range.
        a = s;
        b = s + w / 2;
    }
    // Pushes the halved view back inside the project. The view [0, 800] with the mark at 100 would
    // become [-100, 300] and is shown as [0, 400].
    if (a < 0) {
        a = 0;
        b = w / 2;
    } else if (b > p->pi_Size) {
        a = p->pi_Size - w / 2;
        b = p->pi_Size;
    }
    SetSpan(p, a, b);
}

void ZoomOutView(ProjektInfo* p) {
    ViewRect* v = Active(p);
    const int64_t w = int64_t{v->vr_End} - v->vr_Start;
    // Refuses before the view or the length has changed.
    if (w / 2 + v->vr_End > kMaxProjectLength) {
        MessageBoxId(kTooLong, kBoxOk);
        return;
    }
    int64_t a = v->vr_Start - w / 2;
    int64_t b = v->vr_End + w / 2;
    // What is missing on the left is added on the right, so the width still doubles: [50, 250]
    // becomes [-50, 350] and then [0, 400].
    if (a < 0) {
        b -= a;
        a = 0;
    }
    if (b > p->pi_Size) {
        // Only an arrangement may grow to fit the wider view; other projects cut it at their end.
        // If the length is refused, the view stays as it was.
        if (!IsArrangement(p)) {
            b = p->pi_Size;
        } else if (SetArrangementLength(p, b) == 0) {
            return;
        }
    }
    SetSpan(p, a, b);
}

void ZoomToWholeLength(ProjektInfo* p, int redraw) {
    ViewRect* v = Active(p);
    v->vr_Start = 0;
    // ViewExtent is used instead of pi_Size, so a view mode that counts entries shows all entries.
    v->vr_End = ViewExtent(p);
    SyncViewToAllTracks(p, p->pi_ActiveView);
    // Without redraw the views still differ from their drawn copies, so a later RedrawChangedViews
    // picks the change up.
    if (redraw != 0) {
        RedrawChangedViews(p, 1);
    }
}

void ZoomToOneSamplePerPixel(ProjektInfo* p) {
    ViewRect* v = Active(p);
    // Near the end fewer positions than pixels may remain; the view then stops at pi_Size and
    // shows a finer scale.
    SetSpan(p, v->vr_Start, std::min<int64_t>(int64_t{v->vr_Start} + v->vr_Width, p->pi_Size));
}

void ZoomViewToWidth(ProjektInfo* p, int view, int32_t n) {
    ViewRect* v = FirstTrackView(p, view);
    if (v == nullptr || n <= 0) {
        return;
    }
    // A width beyond the project lengthens an arrangement. If that is refused, or the project is
    // of another kind, everything there is gets shown.
    if (n > p->pi_Size) {
        if (IsArrangement(p) && SetArrangementLength(p, n) == 1) {
            SetSpanOf(p, view, 0, n);
        } else {
            SetSpanOf(p, view, 0, p->pi_Size);
        }
        return;
    }
    const int64_t s = p->pi_MarkedRange.mr_Start;
    // The marked start is the centre if it is strictly inside the view, otherwise the view's
    // middle.
    const int64_t centre = v->vr_Start < s && s < v->vr_End ? s : Mid(v);
    int64_t a = centre - n / 2;
    int64_t b = a + n;
    // A move by 0 just pushes the span back inside: for size 1000 and n = 400 around 900, [700,
    // 1100] becomes [600, 1000].
    MoveWithin(a, b, 0, 0, p->pi_Size);
    SetSpanOf(p, view, a, b);
}

void ZoomViewToSeconds(ProjektInfo* p, double seconds) {
    // Fractions of a sample are dropped: half a second at a rate of 44100 is 22050. Zero or
    // negative seconds change nothing, as ZoomViewToWidth ignores such widths.
    ZoomViewToWidth(p, p->pi_ActiveView,
                    To32(static_cast<int64_t>(std::trunc(p->pi_Rate * seconds))));
}

void ScrollViewLeft(ProjektInfo* p) {
    ViewRect* v = Active(p);
    MoveView(p, -((int64_t{v->vr_End} - v->vr_Start) / 2));
}

// Half a width per step. In an arrangement this can run past the end, because MoveView then
// lengthens it.
void ScrollViewRight(ProjektInfo* p) {
    ViewRect* v = Active(p);
    MoveView(p, (int64_t{v->vr_End} - v->vr_Start) / 2);
}

void PageViewLeft(ProjektInfo* p) {
    ViewRect* v = Active(p);
    MoveView(p, -(int64_t{v->vr_End} - v->vr_Start));
}

void PageViewRight(ProjektInfo* p) {
    ViewRect* v = Active(p);
    MoveView(p, int64_t{v->vr_End} - v->vr_Start);
}

void ScrollViewToStart(ProjektInfo* p) {
    ViewRect* v = Active(p);
    SetSpan(p, 0, int64_t{v->vr_End} - v->vr_Start);
}

// Goes to the current end and, unlike MoveView, never lengthens an arrangement.
void ScrollViewToEnd(ProjektInfo* p) {
    ViewRect* v = Active(p);
    SetSpan(p, p->pi_Size - (int64_t{v->vr_End} - v->vr_Start), p->pi_Size);
}

void CenterOnPreviousObjectBorder(ProjektInfo* p) {
    // The search starts from the middle of the view, so repeated calls step from border to border
    // as long as CenterViewAt is not stopped by an end of the project.
    CenterOn(p, -int64_t{DistanceToPreviousObjectBorder(p, To32(Mid(Active(p))))});
}

void CenterOnNextObjectBorder(ProjektInfo* p) {
    CenterOn(p, DistanceToNextObjectBorder(p, To32(Mid(Active(p)))));
}

void CenterOnPreviousCursor(ProjektInfo* p) {
    CenterOn(p, -int64_t{DistanceToPreviousCursor(p, To32(Mid(Active(p))))});
}

void CenterOnNextCursor(ProjektInfo* p) {
    CenterOn(p, DistanceToNextCursor(p, To32(Mid(Active(p)))));
}

// Returns 1 when the length was stored and 0 when it was refused. A refusal shows the message and
// changes nothing, so callers must test the result before they show a span beyond the old end.
int SetArrangementLength(ProjektInfo* p, int64_t n) {
    if (n > kMaxProjectLength || n < 0) {
        MessageBoxId(kTooLong, kBoxOk);
        return 0;
    }
    {
        // Held for the store alone; redrawing and the undo step run after it is released.
        EngineEditLock lock;
        p->pi_Size = static_cast<int32_t>(n);
    }
    Services& services = CurrentServices();
    // A new length changes the thumb even where the view's range stays the same.
    // RedrawChangedViews would not notice that, so the horizontal bars are redrawn here.
    for (int view = 0; view < std::min(p->pi_ViewCount, kMaxViews); ++view) {
        services.RedrawSectionScrollBar(p, p->pi_FirstVisibleTrack, view, 0);
    }
    SyncViewToAllTracks(p, p->pi_ActiveView);
    CreateUndoProjekt(p);
    services.UpdateProjectInfoText(p);
    return 1;
}

void ZoomInVertical(ProjektInfo* p) {
    if (IsArrangement(p)) {
        const int32_t r = p->pi_VisibleTrackEnd - p->pi_FirstVisibleTrack;
        // The first row stays and rows go from the end: 8 rows become 4, then 2, and 2 stay 2.
        const int32_t by = r > 4 ? 4 : r > 2 ? 2 : 0;
        SetRows(p, p->pi_FirstVisibleTrack, p->pi_VisibleTrackEnd - by);
        return;
    }
    ViewRect* v = Active(p);
    const int64_t h = int64_t{v->vr_TopValue} - v->vr_BottomValue;
    // Takes a quarter of the height off each side: 100 to -100 becomes 50 to -50.
    SetValues(p, v->vr_TopValue - h / 4, v->vr_BottomValue + h / 4);
}

void ZoomOutVertical(ProjektInfo* p) {
    if (IsArrangement(p)) {
        const int32_t r = p->pi_VisibleTrackEnd - p->pi_FirstVisibleTrack;
        // Reverses the steps of ZoomInVertical: 2 rows become 4, then 8.
        int64_t end = int64_t{p->pi_VisibleTrackEnd} + (r == 2 ? 2 : 4);
        int64_t first = p->pi_FirstVisibleTrack;
        // Rows that would lie behind the last track are added in front. With 10 tracks and rows 6
        // to 10 visible, the end would be 14, so the rows become 2 to 10.
        if (end > RowCount(p)) {
            first = std::max<int64_t>(0, first - (end - RowCount(p)));
            end = RowCount(p);
        }
        SetRows(p, first, end);
        return;
    }
    SampleInfo* t = FirstTrack(p);
    ViewRect* v = Active(p);
    const int64_t h = int64_t{v->vr_TopValue} - v->vr_BottomValue;
    // Each bound stops at its own limit, so near one limit the range grows mainly on the other
    // side.
    SetValues(p, std::min<int64_t>(v->vr_TopValue + h / 2, t->si_MaxValue),
              std::max<int64_t>(v->vr_BottomValue - h / 2, t->si_MinValue));
}

void ZoomToFullHeight(ProjektInfo* p, int redraw) {
    if (IsArrangement(p)) {
        // Set directly, since SetRows redraws the window every time and would ignore redraw.
        p->pi_FirstVisibleTrack = 0;
        p->pi_VisibleTrackEnd = RowCount(p);
        p->pi_FitRows = 0;
        CurrentServices().RenderBackdrop(p);
        if (redraw != 0) {
            CurrentServices().RedrawProjectWindow(p);
        }
        return;
    }
    SampleInfo* t = FirstTrack(p);
    ViewRect* v = Active(p);
    v->vr_TopValue = t->si_MaxValue;
    v->vr_BottomValue = t->si_MinValue;
    SyncViewToAllTracks(p, p->pi_ActiveView);
    if (redraw != 0) {
        RedrawChangedViews(p, 1);
    }
}

void PageUp(ProjektInfo* p) {
    if (IsArrangement(p)) {
        const int32_t first = p->pi_FirstVisibleTrack;
        const int32_t r = p->pi_VisibleTrackEnd - first;
        // Near the top the page is pushed back to a full one: with 4 rows, 6 to 10 goes to 2 to 6,
        // and 2 to 6 goes to 0 to 4.
        if (first < r) {
            SetRows(p, 0, r);
        } else {
            SetRows(p, first - r, first);
        }
        return;
    }
    ViewRect* v = Active(p);
    MoveValues(p, int64_t{v->vr_TopValue} - v->vr_BottomValue);
}

void PageDown(ProjektInfo* p) {
    if (IsArrangement(p)) {
        const int32_t end = p->pi_VisibleTrackEnd;
        const int32_t r = end - p->pi_FirstVisibleTrack;
        // The next page begins where this one ends, and the last one is aligned to the final track
        // so the number of rows stays the same.
        if (int64_t{end} + r > RowCount(p)) {
            SetRows(p, RowCount(p) - r, RowCount(p));
        } else {
            SetRows(p, end, int64_t{end} + r);
        }
        return;
    }
    ViewRect* v = Active(p);
    MoveValues(p, -(int64_t{v->vr_TopValue} - v->vr_BottomValue));
}

void ScrollValuesUp(ProjektInfo* p) {
    // An arrangement scrolls by rows and not by values, so this does nothing there.
    if (!IsArrangement(p)) {
        ViewRect* v = Active(p);
        MoveValues(p, (int64_t{v->vr_TopValue} - v->vr_BottomValue) / 2);
    }
}

void ScrollValuesDown(ProjektInfo* p) {
    if (!IsArrangement(p)) {
        ViewRect* v = Active(p);
        MoveValues(p, -(int64_t{v->vr_TopValue} - v->vr_BottomValue) / 2);
    }
}

void ScrollValuesToTop(ProjektInfo* p) {
    if (!IsArrangement(p)) {
        // kMaxProjectLength serves as a large shift here; MoveWithin cuts it back at the first
        // track's maximum.
        MoveValues(p, kMaxProjectLength);
    }
}

void ScrollValuesToBottom(ProjektInfo* p) {
    if (!IsArrangement(p)) {
        MoveValues(p, -kMaxProjectLength);
    }
}

void ShowMarkedValues(ProjektInfo* p) {
    const MarkedRange& m = p->pi_MarkedRange;
    // Equal marked values would leave the view without a height, for which ValueToPixelY can give
    // no position.
    if (!IsArrangement(p) && m.mr_BottomValue != m.mr_TopValue) {
        SetValues(p, m.mr_TopValue, m.mr_BottomValue);
    }
}

void ZoomValuesOnePerPixel(ProjektInfo* p) {
    if (!IsArrangement(p)) {
        ViewRect* v = Active(p);
        // The bottom value stays and the top follows from the height in pixels, up to the track's
        // maximum.
        SetValues(p,
                  std::min<int64_t>(int64_t{v->vr_BottomValue} + v->vr_Height,
                                    FirstTrack(p)->si_MaxValue),
                  v->vr_BottomValue);
    }
}

int HandleViewButtons(ProjektInfo* p, int32_t x, int32_t y) {
    using Action = void (*)(ProjektInfo*);
    // Indexed by the button's place in pi_ViewButtons, so the order must match the kButton
    // numbers.
    static constexpr Action kActions[kViewButtonsPerView] = {
        ZoomInVertical, ZoomOutVertical, ZoomInView, ZoomOutView,
        PageViewLeft,   PageViewRight,   PageUp,     PageDown};
    Services& services = CurrentServices();
    for (int view = 0; view < std::min(p->pi_ViewCount, kMaxViews); ++view) {
        for (int kind = 0; kind < kViewButtonsPerView; ++kind) {
            ViewButton* b = &p->pi_ViewButtons[view][kind];
            if (HitTestViewButton(b, x, y) == 0) {
                continue;
            }
            // The actions work on pi_ActiveView, so the button's view has to become active before
            // one is called.
            p->pi_ActiveView = view;
            MarkActiveView(p);
            b->vb_State |= 1;
            services.RedrawViewButton(p, b);
            kActions[kind](p);
            // Just the kinds from kButtonZoomIn to kButtonPageRight are released here; the others
            // return with the pressed bit still set.
            if (kind >= kButtonZoomIn && kind <= kButtonPageRight) {
                b->vb_State &= ~1u;
                services.RedrawViewButton(p, b);
            }
            return 1;
        }
    }
    return 0;
}

int PressScrollBar(ProjektInfo* p, int32_t x, int32_t y) {
    // Cleared first, so a press that misses the bars or only pages leaves no drag running.
    ScrollDragging = 0;
    const int32_t bar = FindScrollBarAtPoint(p, x, y);
    if (bar < 0) {
        return 0;
    }
    // Undoes the numbering of FindScrollBarAtPoint, where horizontal bars follow the vertical
    // ones.
    const int view = bar % kMaxViews;
    p->pi_ActiveView = view;
    MarkActiveView(p);
    ScrollDragBar = bar;
    ViewRect* v = Active(p);
    if (bar < kMaxViews) {
        ViewRect scale;
        int32_t thumbTop;
        int32_t thumbBottom;
        if (IsArrangement(p)) {
            // Rows count downward while values grow upward, so a row enters the scale as RowCount
            // - row. With 10 tracks on a bar of 100 pixels, rows 2 to 6 become the values 8 and 4
            // and the thumb spans pixels 20 to 60.
            scale = VerticalScale(p->pi_VScrollBars[view], RowCount(p), 0);
            thumbTop = ValueToPixelY(&scale, RowCount(p) - p->pi_FirstVisibleTrack);
            thumbBottom = ValueToPixelY(&scale, RowCount(p) - p->pi_VisibleTrackEnd);
        } else {
            SampleInfo* t = FirstTrack(p);
            scale = VerticalScale(p->pi_VScrollBars[view], t->si_MaxValue, t->si_MinValue);
            thumbTop = ValueToPixelY(&scale, v->vr_TopValue);
            thumbBottom = ValueToPixelY(&scale, v->vr_BottomValue);
        }
        // A press beside the thumb pages once and starts no drag.
        if (y < thumbTop) {
            PageUp(p);
        } else if (y > thumbBottom) {
            PageDown(p);
        } else {
            ScrollDragLast = y;
            ScrollDragging = 1;
        }
        return 1;
    }
    const ScrollBarRect& rect = p->pi_HScrollBars[view];
    // Measured before any paging, so the tests below compare x with the thumb as the user saw it.
    const Thumb t = HorizontalThumb(rect, v, ViewExtent(p));
    const int64_t right = t.left + t.width;
    bool pagedRight = false;
    if (x < t.left - 1) {
        PageViewLeft(p);
    } else if (x > right + 1) {
        PageViewRight(p);
        pagedRight = true;
    }
    ScrollDragKind = 0;
    // The edges can be grabbed only while the view's share of the bar is more than 7 pixels; below
    // that the two grab zones would crowd the thumb. Each zone reaches one pixel outside and two
    // inside.
    if (t.bareWidth > 7) {
        if (t.left - 1 <= x && x <= t.left + 2) {
            ScrollDragKind = 1;
        } else if (right - 2 <= x && (x <= right || (x <= right + 1 && !pagedRight))) {
            ScrollDragKind = 2;
        }
    }
    // Paging starts 2 pixels outside the thumb, but the drag is dropped only from 3 pixels on. A
    // press exactly 2 pixels outside therefore pages and also starts a drag.
    if (x < t.left - 2 || x > right + 2) {
        return 1;
    }
    ScrollDragLast = x;
    ScrollDragging = 1;
    return 1;
}

// Answers -1 before the thumb, 1 behind it and 0 on it, with slack widening the thumb on both
// sides. An unknown bar or a missing track also gives 0. The thumb is worked out as in
// PressScrollBar, so both must change together.
int ScrollBarThumbSide(ProjektInfo* p, int32_t bar, int32_t x, int32_t y, int32_t slack) {
    const int view = bar % kMaxViews;
    ViewRect* v = FirstTrackView(p, view);
    if (bar < 0 || bar >= 2 * kMaxViews || v == nullptr) {
        return 0;
    }
    if (bar < kMaxViews) {
        int64_t top = 0;
        int64_t bottom = 0;
        if (IsArrangement(p)) {
            const ViewRect scale = VerticalScale(p->pi_VScrollBars[view], RowCount(p), 0);
            top = ValueToPixelY(&scale, RowCount(p) - p->pi_FirstVisibleTrack);
            bottom = ValueToPixelY(&scale, RowCount(p) - p->pi_VisibleTrackEnd);
        } else {
            SampleInfo* t = FirstTrack(p);
            const ViewRect scale =
                VerticalScale(p->pi_VScrollBars[view], t->si_MaxValue, t->si_MinValue);
            top = ValueToPixelY(&scale, v->vr_TopValue);
            bottom = ValueToPixelY(&scale, v->vr_BottomValue);
        }
        return y < top - slack ? -1 : y > bottom + slack ? 1 : 0;
    }
    const Thumb t = HorizontalThumb(p->pi_HScrollBars[view], v, ViewExtent(p));
    return x < t.left - slack ? -1 : x > t.left + t.width + slack ? 1 : 0;
}

// The share before the minimum width is applied, the same figure PressScrollBar tests before it
// lets an edge be grabbed. Vertical bars and bars without a view give 0.
int64_t HorizontalThumbShare(ProjektInfo* p, int32_t bar) {
    ViewRect* v =
        bar >= kMaxViews && bar < 2 * kMaxViews ? FirstTrackView(p, bar % kMaxViews) : nullptr;
    if (v == nullptr)
        return 0;
    return HorizontalThumb(p->pi_HScrollBars[bar % kMaxViews], v, ViewExtent(p)).bareWidth;
}

void DragScrollBar(ProjektInfo* p, int32_t x, int32_t y) {
    if (ScrollDragging == 0 || ScrollDragBar < 0) {
        return;
    }
    const int view = ScrollDragBar % kMaxViews;
    ViewRect* v = FirstTrackView(p, view);
    if (v == nullptr) {
        return;
    }
    if (ScrollDragBar < kMaxViews) {
        // Movement across the bar's direction is ignored.
        if (y == ScrollDragLast) {
            return;
        }
        if (IsArrangement(p)) {
            const ViewRect scale = VerticalScale(p->pi_VScrollBars[view], RowCount(p), 0);
            // Moving down lowers the value on this flipped scale, so the old value minus the new
            // one is the number of rows to go down: on 10 rows over 100 pixels, 20 to 40 is 8 - 6
            // = 2 rows.
            const int64_t rows =
                int64_t{PixelYToValue(&scale, ScrollDragLast)} - PixelYToValue(&scale, y);
            int64_t first = p->pi_FirstVisibleTrack;
            int64_t end = p->pi_VisibleTrackEnd;
            MoveWithin(first, end, rows, 0, RowCount(p));
            SetRows(p, first, end);
        } else {
            SampleInfo* t = FirstTrack(p);
            const ViewRect scale =
                VerticalScale(p->pi_VScrollBars[view], t->si_MaxValue, t->si_MinValue);
            // The operands are swapped compared with the rows, because moving up must raise the
            // values.
            const int64_t d =
                int64_t{PixelYToValue(&scale, y)} - PixelYToValue(&scale, ScrollDragLast);
            int64_t bottom = v->vr_BottomValue;
            int64_t top = v->vr_TopValue;
            MoveWithin(bottom, top, d, t->si_MinValue, t->si_MaxValue);
            v->vr_TopValue = To32(top);
            v->vr_BottomValue = To32(bottom);
        }
        // Each step is the difference of two converted positions, so rounding does not add up over
        // many small moves.
        ScrollDragLast = y;
        SyncViewToAllTracks(p, view);
        RedrawChangedViews(p, 1);
        return;
    }
    if (x == ScrollDragLast) {
        return;
    }
    const ViewRect scale = HorizontalScale(p->pi_HScrollBars[view], ViewExtent(p));
    const int64_t size = p->pi_Size;
    int64_t start = v->vr_Start;
    int64_t end = v->vr_End;
    // An edge drag zooms around this middle: the opposite edge is mirrored so the middle stays
    // put.
    const int64_t m = Mid(v);
    const int64_t at = PixelXToSample(&scale, x);
    switch (ScrollDragKind) {
    case 1:
        // Ignored once the mouse reaches the middle. For [100, 300] the middle is 200, and the
        // left edge at 150 puts the right one at 250.
        if (at < m) {
            start = std::min(at, end - kMinEdgeDrag);
            end = std::min(2 * m - start, size);
        }
        break;
    case 2:
        if (at > m) {
            end = std::max(at, start + kMinEdgeDrag);
            start = std::max<int64_t>(2 * m - end, 0);
        } else if (x < ScrollDragLast) {
            start = std::max<int64_t>(0, std::min(at, end - kMinEdgeDrag));
        }
        break;
    default:
        MoveWithin(start, end, at - PixelXToSample(&scale, ScrollDragLast), 0, size);
        break;
    }
    // PixelXToSample does not clamp, so a mouse beyond the bar can put an edge outside the
    // project; it is cut back here.
    v->vr_Start = To32(std::max<int64_t>(start, 0));
    v->vr_End = To32(std::min(end, size));
    ScrollDragLast = x;
    SyncViewToAllTracks(p, view);
    RedrawChangedViews(p, 1);
}

// Back to the idle state, in which DragScrollBar ignores mouse moves until the next press on a
// thumb.
void EndScrollBarDrag(ProjektInfo*) {
    ScrollDragKind = 0;
    ScrollDragLast = 0;
    ScrollDragging = 0;
    ScrollDragBar = -1;
}

void ResetToWholeArrangement(ProjektInfo* a) {
    // Both zooms run without redraw, since the whole window is redrawn once at the end.
    ZoomToWholeLength(a, 0);
    ZoomToFullHeight(a, 0);
    // The two cursors get the flag before the length is updated, so they already count as
    // following it then. A missing one is skipped.
    for (const char* name : {"S", "E"})
        if (PlayListEntry* c = FindCursorEntry(a, name))
            c->ple_Flags |= PLE_FOLLOWS_LENGTH;
    UpdateArrangementLength(a, 1);
    for (SampleInfo* track : Tracks(a))
        track->si_PendingRedraw |= 0x1;
    CurrentServices().RedrawProjectWindow(a);
}
