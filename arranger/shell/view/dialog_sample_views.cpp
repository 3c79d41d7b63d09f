/*
 * Lays out and draws a project's tracks as rows inside dialogs. Each entry point finds its area,
 * splits the height by the track count, writes the place of each row into the track's view records
 * and then draws the row section by section. Because the records persist after drawing, the mouse
 * handler at the end can pass plain points to the range-view logic. The scroll bar records belong
 * to the project and not to a track, so they are shared by all rows.
 */
#include "arranger/shell/view/dialog_sample_views.h"

#include <algorithm>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/arrange_ruler.h"
#include "arranger/shell/view/arrange_tracks.h"
#include "platform/ui/windows/window.h"

using namespace platform;

namespace {

// Indexed by the step within a repeat, so every repeat starts again at the first colour.
constexpr uint32_t kGaterColours[16] = {
    0x0000C0, 0x0000FF, 0x0040FF, 0x0080FF, 0x00C0FF, 0x00C0C0, 0x00C080, 0x40C000,
    0xC0C000, 0xFFA000, 0xFF8000, 0xFF4000, 0xFF0000, 0xC00000, 0xC00080, 0xC000C0,
};

bool IsTrackOf(const ProjektInfo* p, const SampleInfo* track) {
    return IndexOf(Tracks(p), track) >= 0;
}

// The loops below index the views with this count, so a project with a count of 0 still gets one
// view and a larger count stops at kMaxViews.
int ViewCount(const ProjektInfo* p) {
    return std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
}

// The waveform of a sample project's own track.
void DrawOwnSample(Canvas& dc, ProjektInfo* p, SampleInfo* track, const ViewRect& view) {
    // Other kinds of project keep only the background, frame and ruler.
    if (p->pi_Kind == KIND_PHYSICAL)
        DrawObjectContents(dc, p, track, view, WaveformColour(), 1);
}

// A view's scroll bars: the position bar below it, the track scroller
// emptied so that it is not drawn.
void PlaceBars(ProjektInfo* p, int viewIndex, const ScrollBarRect& position) {
    p->pi_HScrollBars[viewIndex] = position;
    p->pi_VScrollBars[viewIndex] = {};
}

void PlaceView(ViewRect& v, int left, int top, int width, int height) {
    v.vr_Left = left;
    v.vr_Top = top;
    v.vr_Width = width;
    v.vr_Height = height;
}

// The place of a dialog item in the dialog's client area; false without it.
bool ItemRect(Window* dialog, int id, Rect* out) {
    Window* item = dialog ? dialog->item(id) : nullptr;
    if (item == nullptr)
        return false;
    const Rect r = item->windowRect();
    // The item's rectangle is relative to its own parent. For a nested item the corner goes
    // through screen coordinates into the dialog's client area, while the size is kept.
    if (item->parent() == dialog) {
        *out = r;
    } else {
        const Point tl = dialog->screenToClient(item->parent()->clientToScreen({r.left, r.top}));
        *out = Rect::fromSize(tl.x, tl.y, r.width(), r.height());
    }
    return true;
}

bool Drawable(Window* dialog) {
    return dialog != nullptr && dialog->exists();
}

} // namespace

void DrawRecordSection(Canvas& dc, ProjektInfo* p, SampleInfo* track, ViewRect& view,
                       int firstRow) {
    if (p == nullptr || track == nullptr)
        return;
    DrawSectionBackground(dc, p, track, view, SectionBackgroundColour());
    DrawOwnSample(dc, p, track, view);
    DrawSectionFrame(dc, p, track, view);
    DrawRuler(dc, p, view, 1, firstRow, 0);
    // Comes after the drawing, so the remembered range is the one now on screen.
    RememberDrawnRange(&view);
}

void DrawBpmSection(Canvas& dc, ProjektInfo* p, SampleInfo* track, ViewRect& view, int firstRow) {
    if (p == nullptr || track == nullptr)
        return;
    DrawSectionBackground(dc, p, track, view, kBpmViewBackground);
    DrawOwnSample(dc, p, track, view);
    DrawRuler(dc, p, view, 1, firstRow, 0);
    DrawSectionFrame(dc, p, track, view);
    RememberDrawnRange(&view);
}

void DrawGaterSection(Canvas& dc, ProjektInfo* p, SampleInfo* track, ViewRect& view, int firstRow,
                      int repeats) {
    if (p == nullptr || track == nullptr)
        return;
    DrawGaterBackground(dc, p, track, view, repeats);
    DrawOwnSample(dc, p, track, view);
    DrawSectionFrame(dc, p, track, view);
    DrawRuler(dc, p, view, 1, firstRow, 0);
    RememberDrawnRange(&view);
}

void DrawGaterBackground(Canvas& dc, ProjektInfo* p, SampleInfo* track, const ViewRect& v,
                         int repeats) {
    // A track that is not in the project's own list gets no steps, nor does a view without width.
    if (p == nullptr || track == nullptr || !IsTrackOf(p, track) || v.vr_Width <= 0)
        return;
    const int n = std::max(repeats, 1);
    const int w = v.vr_Width;
    const int cell = w / (16 * n);
    // Pixels left after equal cells. With a width of 203 and 2 repeats, a cell is 203 / 32 = 6 and
    // 11 pixels remain.
    const int leftover = w - 16 * n * cell;
    const int top = v.vr_Top, bottom = v.vr_Top + v.vr_Height + 3;
    const int right = v.vr_Left + w + 1;
    int x = v.vr_Left;
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < 16; ++i) {
            int width = cell;
            // The leftover is shared among the repeats, the earlier ones taking the odd pixels. Of
            // 11 pixels over 2 repeats the first gets 6 and the second 5, so their last steps are
            // 12 and 11 wide and the total is 203 again.
            if (i == 15)
                width += leftover / n + (r < leftover % n ? 1 : 0);
            // The widened rectangle's last column goes with the last step.
            const int end = (r == n - 1 && i == 15) ? right : x + width;
            // In a view narrower than 16 pixels per repeat the cell is 0, so steps without width
            // are skipped and only the last step of each repeat shows.
            if (end > x)
                FillRectColor(dc, p, x, top, end, bottom, kGaterColours[i]);
            x += width;
        }
}

// The rows run from the left edge of r371 to the right edge of r1, and r371.top limits their
// height.
void DrawWaveInDialogInDC(Canvas& dc, ProjektInfo* p, const Rect& r1, const Rect& r371) {
    const int left = r371.left;
    const int width = r1.right - r371.left;
    if (p == nullptr || p->pi_TrackCount <= 0) {
        // Two empty frames where a stereo take would show.
        static ProjektInfo blank = [] {
            // The frame drawing takes a project, so a static empty one stands in when there is
            // none. A project that merely has no tracks is used itself.
            ProjektInfo b{};
            b.pi_Kind = KIND_PHYSICAL;
            return b;
        }();
        const int h = (r371.top - 78) / 2;
        ViewRect v;
        for (int y : {35, 35 + h + 5}) {
            PlaceView(v, left, y, width, h);
            DrawSectionFrame(dc, p ? p : &blank, nullptr, v);
        }
        return;
    }
    // With r371.top at 278 and two tracks, each row is 100 high and the rows start at 35 and 140.
    const int h = (r371.top - 78) / p->pi_TrackCount;
    if (h <= 0 || width <= 0)
        return;
    for (auto [track, row] : Indexed(Tracks(p))) {
        const int y = row * (h + 5) + 35;
        for (int i = 0; i < ViewCount(p); ++i) {
            ViewRect& v = track->si_Views[i];
            PlaceView(v, left, y, width, h);
            // The bar record is per view, so each row overwrites the one before. After the loop
            // the bar lies 10 pixels below the last row, where DrawSectionScrollBars finds it.
            PlaceBars(p, i,
                      {v.vr_Left + 1, v.vr_Top + v.vr_Height + 10, std::max(width - 4, 10), 10});
            DrawRecordSection(dc, p, track, v, row == 0);
        }
    }
    // Marks and bars follow the rows, whose backgrounds would otherwise cover them.
    DrawCursorMarksInDC(dc, p);
    DrawSectionScrollBars(dc, p);
}

void DrawWaveInDialog(ProjektInfo* p, Window* dialog) {
    Rect r1, r371;
    // Both items are needed for the geometry; if either is missing, nothing is drawn.
    if (!Drawable(dialog) || !ItemRect(dialog, kRecordViewRightItem, &r1) ||
        !ItemRect(dialog, kRecordViewBottomItem, &r371))
        return;
    WindowDC dc(dialog, true);
    DrawWaveInDialogInDC(dc, p, r1, r371);
}

void DrawWaveInDialogBufferedInDC(Canvas& dc, ProjektInfo* p, const Rect& r) {
    if (p == nullptr || p->pi_TrackCount <= 0)
        return;
    const int w = r.width(), H = r.height();
    const int g = H / p->pi_TrackCount;
    if (w <= 0 || g <= 0)
        return;
    COffscreenDC buffer(w + 1, H + (p->pi_TrackCount == 2 ? 21 : 18));
    for (auto [track, row] : Indexed(Tracks(p))) {
        for (int i = 0; i < ViewCount(p); ++i) {
            ViewRect& v = track->si_Views[i];
            // During the drawing the view is placed in the picture's own coordinates, which start
            // at 0 and keep 15 pixels free above the first row.
            PlaceView(v, 0, row * (g + 4) + 15, w, g);
            // The bars are drawn on the window after the copy, so unlike the view they are placed
            // in window coordinates.
            PlaceBars(p, i, {r.left + 1, r.bottom + 10, std::max(w - 4, 10), 10});
            DrawBpmSection(buffer, p, track, v, row == 0);
        }
        // The mouse logic finds the row where the window shows it.
        PlaceView(track->si_Views[ViewCount(p) - 1], r.left, r.top + row * (g + 5), w, g);
    }
    // Copying to 15 pixels above the area makes up for the free strip in the picture, so the first
    // row lands exactly on r.top.
    dc.bitBlt(r.left, r.top - 15, buffer.Image().width(), buffer.Image().height(), buffer.Image(),
              0, 0);
    // These go straight to the window and must follow the copy, which would overwrite them.
    DrawCursorMarksInDC(dc, p);
    DrawSectionScrollBars(dc, p);
}

void DrawWaveInDialogBuffered(ProjektInfo* p, Window* dialog) {
    Rect r;
    if (!Drawable(dialog) || !ItemRect(dialog, kBpmViewItem, &r))
        return;
    WindowDC dc(dialog, true);
    DrawWaveInDialogBufferedInDC(dc, p, r);
}

void DrawGaterViewInDC(Canvas& dc, ProjektInfo* p, int32_t first, int32_t last, const Rect& a,
                       int repeats) {
    if (p == nullptr || p->pi_TrackCount <= 0)
        return;
    const int b = a.height() / p->pi_TrackCount;
    if (b <= 0 || a.width() <= 0)
        return;
    for (auto [track, row] : Indexed(Tracks(p))) {
        for (int i = 0; i < ViewCount(p); ++i) {
            ViewRect& v = track->si_Views[i];
            PlaceView(v, a.left, a.top + row * (b + 5), a.width(), b);
            // This view sets its visible range itself; the recording and BPM rows show whatever
            // range their view records already hold.
            v.vr_Start = first;
            v.vr_End = std::min(p->pi_Size, last);
            // The bar gets no height, and no scroll bars are drawn after the loop.
            PlaceBars(p, i, {v.vr_Left + 1, v.vr_Top + v.vr_Height + 10, v.vr_Width - 4, 0});
            DrawGaterSection(dc, p, track, v, row == 0, repeats);
        }
    }
}

void DrawGaterView(ProjektInfo* p, int32_t first, int32_t last, Window* dialog, const Rect& area,
                   int repeats) {
    if (!Drawable(dialog))
        return;
    WindowDC dc(dialog, true);
    DrawGaterViewInDC(dc, p, first, last, area, repeats);
}

// The dialog is used without a null check, so the caller must pass a live one.
void RangeViewMouseInDialog(Window* dialog, ProjektInfo* p, uint32_t msg, uint32_t keys, Point at) {
    WindowDC dc(dialog, true);
    if (msg == WM_LBUTTONDOWN) {
        // With the capture, moves outside the dialog still arrive here until the button is
        // released.
        dialog->setCapture();
        RangeViewOnLButtonDown(&dc, p, at.x, at.y, keys, nullptr);
    } else if (msg == WM_MOUSEMOVE) {
        RangeViewOnMouseMove(&dc, p, at.x, at.y, keys & MK_SHIFT, nullptr);
    } else {
        // Any message other than a press or a move ends up here as the release, so callers must
        // pass only these three.
        dialog->releaseCapture();
        RangeViewOnLButtonUp(&dc, p, keys, nullptr);
    }
}
