// The inverting feedback of the mouse logic and the sections' scroll bars.

#include <algorithm>
#include <cstdint>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_view.h"

using namespace platform;

namespace {
// The canvas given, else one on the project's window for the call; NOT mix
// while it lives, the previous mode restored after.
class XorScope {
public:
    // May end up without a canvas, when none is given and the project has no window; callers must
    // test dc() before drawing. Scopes can be nested on one canvas: the inner one saves R2_NOT as
    // the previous mode and so leaves the outer one still inverting.
    XorScope(Canvas* dc, const ProjektInfo* p) : dc_(dc) {
        if (dc_ == nullptr) {
            own_ = ProjectWindowDC(p);
            dc_ = own_.get();
        }
        if (dc_)
            old_ = dc_->setRop2(R2_NOT);
    }
    // The mode is reset in the destructor's body, which runs before own_ is destroyed, so a
    // borrowed window canvas is still alive at this point.
    ~XorScope() {
        if (dc_)
            dc_->setRop2(old_);
    }
    Canvas* dc() const { return dc_; }

private:
    Canvas* dc_;
    std::unique_ptr<WindowDC> own_;
    int old_ = R2_COPYPEN;
};

// The limits keep loops over si_Views and the scroll bar arrays within kMaxViews entries. A count
// of 0 still gives one view.
int ViewCount(const ProjektInfo* p) {
    return std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
}

// Both ends count as inside.
bool Inside(const ViewRect& v, int32_t pos) {
    return pos >= v.vr_Start && pos <= v.vr_End;
}

void Line(Canvas& dc, const ProjektInfo* p, int x0, int y0, int x1, int y1) {
    RotMoveTo(dc, x0, y0, p);
    RotLineTo(dc, x1, y1, p);
}

// A closed polygon: every corner once, so inverting leaves no corner twice.
void ClosedOutline(Canvas& dc, const ProjektInfo* p, const Point* pts, int n) {
    RotMoveTo(dc, pts[0].x, pts[0].y, p);
    // The index wraps at n, so the last line returns to the first corner: for n = 3 the targets
    // are corners 1, 2 and 0.
    for (int i = 1; i <= n; ++i)
        RotLineTo(dc, pts[i % n].x, pts[i % n].y, p);
}

// The height of a slope from (xa, ya) to (xb, yb) at x.
int SlopeAt(int xa, int ya, int xb, int yb, int x) {
    // A slope without width would divide by zero; the height of its second point is taken, which
    // for an entry without a fade is the level itself.
    if (xb == xa)
        return yb;
    // The product is formed in 64 bits because slope ends may lie far outside the view. From (0,
    // 100) to (50, 0) at x = 20 the result is 100 - 100 * 20 / 50 = 60.
    return static_cast<int>(ya + static_cast<int64_t>(yb - ya) * (x - xa) / (xb - xa));
}
} // namespace

void XorSelectionSpan(Canvas* dc, ProjektInfo* p, const ViewRect& v, const MarkedRange& r) {
    // An arrangement shows its marked range with its views (shaded, drawn
    // anew when it changes): here it has no visible effect.
    if (p == nullptr || p->pi_Kind == KIND_ARRANGEMENT || r.mr_Start < 0 || v.vr_Width < 3 ||
        v.vr_Height < 3)
        return;
    XorScope scope(dc, p);
    if (!scope.dc())
        return;
    // An empty range is a position: it shows as one line over the view's height, and not at all
    // when it lies outside the view.
    if (r.mr_Start == r.mr_End) {
        if (!Inside(v, r.mr_Start))
            return;
        const int x = SampleToPixelX(&v, r.mr_Start);
        Line(*scope.dc(), p, x, v.vr_Top, x, v.vr_Top + v.vr_Height);
        return;
    }
    // A range may have been marked backwards, with its end before its start, so the ends are put
    // in order before they are mapped.
    const int x0 = SampleToPixelX(&v, std::min(r.mr_Start, r.mr_End));
    const int x1 = SampleToPixelX(&v, std::max(r.mr_Start, r.mr_End));
    int y0 = ValueToPixelY(&v, r.mr_TopValue);
    int y1 = ValueToPixelY(&v, r.mr_BottomValue);
    if (y0 > y1)
        std::swap(y0, y1);
    // When both values fall on the same pixel row the band would have no height, so the range
    // takes the whole height of the view.
    if (y0 == y1) {
        y0 = v.vr_Top;
        y1 = v.vr_Top + v.vr_Height;
    }
    RotInvertRect(*scope.dc(), {x0, y0, x1, y1}, p);
}

void XorPlayCursor(Canvas* dc, ProjektInfo* p, const ViewRect& v, const MarkedRange& r) {
    if (p == nullptr || r.mr_Start < 0 || v.vr_Width <= 2 || v.vr_Height <= 2)
        return;
    // Only an empty range counts as a cursor. The test comes before XorScope, so no window canvas
    // is opened for a call that draws nothing.
    if (r.mr_Start != r.mr_End || !Inside(v, r.mr_Start))
        return;
    XorScope scope(dc, p);
    if (!scope.dc())
        return;
    const int x = SampleToPixelX(&v, r.mr_Start);
    Line(*scope.dc(), p, x, v.vr_Top, x, v.vr_Top + v.vr_Height);
}

namespace {
// Calls draw with the canvas and each view of the first visible row.
template <class Draw> void OverFirstRowViews(Canvas* dc, ProjektInfo* p, Draw draw) {
    // The first visible row stands for all rows in finding the views. One scope spans the whole
    // loop, so with no canvas given the window's canvas is opened once and shared by all views.
    SampleInfo* first = p ? TrackAt(p, p->pi_FirstVisibleTrack) : nullptr;
    if (first == nullptr)
        return;
    XorScope scope(dc, p);
    if (!scope.dc())
        return;
    for (int j = 0; j < ViewCount(p); ++j)
        draw(*scope.dc(), first->si_Views[j], j);
}
} // namespace

void XorRangeSpan(Canvas* dc, ProjektInfo* p, int32_t a, int32_t b) {
    OverFirstRowViews(dc, p, [&](Canvas& c, const ViewRect& head, int j) {
        for (int row = p->pi_FirstVisibleTrack; row < p->pi_VisibleTrackEnd; ++row) {
            SampleInfo* t = TrackAt(p, row);
            if (t == nullptr)
                break;
            const ViewRect& v = t->si_Views[j];
            // Visibility is judged by the first row's view, while x and the height come from each
            // row's own view. When a equals b the two inversions of a line cancel out and nothing
            // shows.
            for (int32_t pos : {a, b}) {
                if (!Inside(head, pos))
                    continue;
                const int x = SampleToPixelX(&v, pos);
                Line(c, p, x, v.vr_Top, x, v.vr_Top + v.vr_Height + 1);
            }
        }
    });
}

void XorMarkerArrow(Canvas* dc, ProjektInfo* p, int x, int y) {
    if (p == nullptr)
        return;
    XorScope scope(dc, p);
    if (!scope.dc())
        return;
    // The tip sits 14 pixels above y in an arrangement and 1 above it elsewhere, with the base 9
    // pixels higher. For an arrangement and y = 100 the tip is at 86 and the base at 77, from x -
    // 3 to x + 3.
    const int tip = p->pi_Kind == KIND_ARRANGEMENT ? y - 14 : y - 1;
    const Point pts[3] = {{x, tip}, {x - 3, tip - 9}, {x + 3, tip - 9}};
    ClosedOutline(*scope.dc(), p, pts, 3);
}

void XorRowRange(Canvas* dc, ProjektInfo* p, int32_t a, int32_t b) {
    OverFirstRowViews(dc, p, [&](Canvas& c, const ViewRect& v, int) {
        // y is measured up from the view's top, and XorMarkerArrow then takes off its own
        // distance. With vr_Top at 200, a raised strip and a ruler of 22, y is 178 and an
        // arrangement's arrow tip is at 164.
        const int y = v.vr_Top - (p->pi_CursorStripRaised ? RulerHeight : 2);
        for (int32_t pos : {b, a})
            if (Inside(v, pos))
                XorMarkerArrow(&c, p, SampleToPixelX(&v, pos), y);
    });
}

void XorLassoRect(Canvas* dc, ProjektInfo* p, int x0, int y0, int x1, int y1) {
    if (p == nullptr)
        return;
    XorScope scope(dc, p);
    if (!scope.dc())
        return;
    // Under R2_NOT the pen's colour has no influence on the result; the pen is selected for its
    // width and solid style. The corners may come in any order.
    const ScopedPen pen(*scope.dc(), {PS_SOLID, 1, 0x000000});
    const Point pts[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    ClosedOutline(*scope.dc(), p, pts, 4);
}

void XorEntryEnvelope(Canvas* dc, ProjektInfo* p, SampleInfo* track, const ViewRect& v,
                      const PlayListEntry& e) {
    if (p == nullptr || track == nullptr)
        return;
    XorScope scope(dc, p);
    if (!scope.dc())
        return;
    // Without this track flag the entry's fade lengths are ignored, and both sides of the outline
    // stand upright.
    const bool fades = (track->si_TrackFlags & 0x1000) != 0;
    const int32_t fadeIn = fades ? e.ple_FadeInLen : 0;
    const int32_t fadeOut = fades ? e.ple_FadeOutLen : 0;
    // The stored volume is shifted down by 32768 to fit the view's value range: 0 becomes -32768,
    // the bottom, and 65535 becomes 32767, the top. Without the flag the top is used whatever the
    // volume.
    const int level = (track->si_TrackFlags & 0x2000) ? ValueToPixelY(&v, e.ple_Volume - 32768)
                                                      : ValueToPixelY(&v, 32767);
    const int bottom = ValueToPixelY(&v, -32768) + 1;
    const int xs = SampleToPixelX(&v, e.ple_Start);
    const int xe = SampleToPixelX(&v, e.ple_End);
    // The slopes' true ends, where positions past the view map beyond it.
    const int64_t span = std::max<int64_t>(1, static_cast<int64_t>(v.vr_End) - v.vr_Start);
    // Not limited to the view, so a slope keeps its true steepness when an end is out of sight. In
    // a view at 100, 200 wide, showing 1000 to 2000, position 500 maps to 100 - 500 * 200 / 1000 =
    // 0.
    auto rawX = [&](int32_t pos) {
        return static_cast<int>(v.vr_Left +
                                (static_cast<int64_t>(pos) - v.vr_Start) * v.vr_Width / span);
    };
    const int left = v.vr_Left, right = v.vr_Left + v.vr_Width;
    // A slope that crosses a view edge runs along the edge up to its height
    // there.
    auto clampPoint = [&](int xa, int ya, int xb, int yb) {
        if (xb < left)
            return Point{left, SlopeAt(xa, ya, xb, yb, left)};
        if (xb > right)
            return Point{right, SlopeAt(xa, ya, xb, yb, right)};
        return Point{xb, yb};
    };
    const int rs = rawX(e.ple_Start), re = rawX(e.ple_End);
    const int rin = rawX(e.ple_Start + fadeIn), rout = rawX(e.ple_End - fadeOut);
    const Point outTop = clampPoint(re, bottom, rout, level);
    const Point inTop = clampPoint(rs, bottom, rin, level);
    // Six is the most the steps below can add: two bottom corners, two slope tops and one extra
    // point for each side that is cut off.
    Point pts[6];
    int n = 0;
    // The points must follow the outline's course: along the bottom to the right, up the right
    // side, back along the top and down the left side. ClosedOutline joins them in this order and
    // then returns to the first.
    pts[n++] = {xs, bottom};
    pts[n++] = {xe, bottom};
    if (xe != outTop.x || re > right)
        pts[n++] = {xe, re > right ? SlopeAt(re, bottom, rout, level, right) : bottom};
    pts[n++] = outTop;
    pts[n++] = inTop;
    // An entry that begins left of the view gets a point on the view's edge at the height where
    // the fade-in crosses it, so the outline closes down that edge.
    if (rs < left)
        pts[n++] = {xs, SlopeAt(rs, bottom, rin, level, left)};
    ClosedOutline(*scope.dc(), p, pts, n);
}

void XorEntrySpan(Canvas* dc, ProjektInfo* p, SampleInfo* track, const ViewRect& v,
                  const PlayListEntry& e) {
    if (p == nullptr || track == nullptr)
        return;
    XorScope scope(dc, p);
    if (!scope.dc())
        return;
    const int level = (track->si_TrackFlags & 0x2000) ? ValueToPixelY(&v, e.ple_Volume - 32768)
                                                      : ValueToPixelY(&v, 32767);
    const int bottom = ValueToPixelY(&v, -32768);
    // Inverts the full block up to the level, without regard to fades. The + 1 takes in the column
    // of the entry's end, so an entry whose ends share a column still shows one pixel wide.
    RotInvertRect(*scope.dc(),
                  {SampleToPixelX(&v, e.ple_Start), std::min(level, bottom),
                   SampleToPixelX(&v, e.ple_End) + 1, std::max(level, bottom)},
                  p);
}

void DrawSectionScrollBar(Canvas& dc, const ProjektInfo* p, const ViewRect& view,
                          const ScrollBarRect& bar, int vertical) {
    if (p == nullptr || bar.width <= 2 || bar.height <= 2)
        return;
    const bool arrangement = p->pi_Kind == KIND_ARRANGEMENT;
    // Only the horizontal bar of a non-arrangement is drawn with lines; vertical bars use the skin
    // pictures in every kind of project.
    if (!vertical && !arrangement) {
        // A sample project's bar: a sunken frame with a raised thumb.
        const ColorRef face = dc.getPixel(1, 1);
        FillRectColor(dc, p, bar.left - 2, bar.top - 2, bar.left + bar.width + 4,
                      bar.top + bar.height + 3, face);
        {
            const ScopedPen light(dc, {PS_SOLID, 1, 0xFFFFFF});
            RotMoveTo(dc, bar.left + bar.width + 3, bar.top - 2, p);
            RotLineTo(dc, bar.left + bar.width + 3, bar.top + bar.height + 2, p);
            RotLineTo(dc, bar.left - 2, bar.top + bar.height + 2, p);
            // The black lines start where the last white one stopped, so no RotMoveTo stands
            // between them; changing the order of the lines would break the frame.
            dc.selectPen({PS_SOLID, 1, 0x000000});
            RotLineTo(dc, bar.left - 2, bar.top - 2, p);
            RotLineTo(dc, bar.left + bar.width + 3, bar.top - 2, p);
        }
        // An empty project keeps the frame but gets no thumb, and the division by pi_Size below is
        // never reached.
        if (p->pi_Size == 0)
            return;
        // A makeshift view that spreads the whole project over the bar, so that SampleToPixelX can
        // do the scaling.
        ViewRect axis{};
        axis.vr_Left = bar.left;
        axis.vr_Width = bar.width;
        axis.vr_Start = 0;
        axis.vr_End = p->pi_Size;
        const int m =
            std::max(10, SampleToPixelX(&axis, view.vr_End) - SampleToPixelX(&axis, view.vr_Start));
        const int64_t usable = bar.width - std::max(0, 10 - m);
        // Adding half the divisor rounds to the nearest pixel, in 64 bits because the product can
        // pass 32. With usable 200, size 1000 and start 333 it is (133200 + 1000) / 2000 = 67,
        // where plain division would give 66.
        const int64_t left =
            bar.left + (static_cast<int64_t>(view.vr_Start) * usable * 2 + p->pi_Size) /
                           (2 * static_cast<int64_t>(p->pi_Size));
        // Zeroed, so it has neither images nor a label, and DrawViewButton takes its path with a
        // plain raised face.
        ViewButton thumb{};
        thumb.vb_Left = static_cast<int32_t>(left);
        thumb.vb_Top = bar.top;
        thumb.vb_Width = m;
        thumb.vb_Height = bar.height;
        thumb.vb_RaisedColor = face;
        DrawViewButton(dc, p, thumb);
        return;
    }
    const CDIB* back = SkinNamed(vertical ? "vslider_un" : "slider_un");
    const CDIB* thumbImage = SkinNamed(vertical ? "vslider_se" : "slider_se");
    if (back == nullptr || thumbImage == nullptr)
        return;
    // The bar is put together off screen with its corner at 0, 0 and reaches the canvas in a
    // single copy at the end.
    COffscreenDC mem(std::max(bar.width, back->Width()), std::max(bar.height, back->Height()));
    const platform::Image& bg = back->Image();
    const platform::Image& th = thumbImage->Image();
    // The bottom part of a picture as large as needed.
    auto bottomPart = [&](const platform::Image& img, int x, int y, int w, int h) {
        // A picture 100 high asked for 30 rows gives its rows from 70 on; asked for 150 it gives
        // all 100, stretched.
        mem.stretchBlt(x, y, w, h, img, 0, std::max(0, img.height() - h), std::min(w, img.width()),
                       std::min(h, img.height()));
    };
    ViewRect axis{};
    if (vertical) {
        axis.vr_Top = 0;
        axis.vr_Height = bar.height;
        // The value axis runs downwards from the track count to 0, so track positions are
        // subtracted from the count. With 10 tracks, 2 to 6 visible and a bar 100 high, the values
        // 8 and 4 lie at about 20 and 60.
        axis.vr_TopValue = p->pi_TrackCount;
        axis.vr_BottomValue = 0;
        bottomPart(bg, 0, 0, bar.width, bar.height);
        // The picture's own top rows go over the part just drawn, which came from its bottom, so
        // that the upper end keeps its shape. The thumb gets the same with up to 8 rows.
        mem.stretchBlt(0, 0, bar.width, 10, bg, 0, 0, bg.width(), std::min(10, bg.height()));
        const int y0 = ValueToPixelY(&axis, p->pi_TrackCount - p->pi_FirstVisibleTrack);
        const int y1 = ValueToPixelY(&axis, p->pi_TrackCount - p->pi_VisibleTrackEnd);
        const int h = std::max(1, y1 - y0);
        bottomPart(th, 0, y0, bar.width, h);
        mem.stretchBlt(0, y0, bar.width, std::min(8, h), th, 0, 0, th.width(),
                       std::min(8, th.height()));
    } else {
        axis.vr_Left = 0;
        axis.vr_Width = bar.width;
        axis.vr_Start = 0;
        // A project of size 0 gets a stand-by length, as the axis would otherwise have no extent
        // to map positions on.
        axis.vr_End = p->pi_Size ? p->pi_Size : 16000;
        bottomPart(bg, 0, 0, bar.width, bar.height);
        const int cols = std::min(8, bg.width());
        mem.stretchBlt(bar.width - cols, 0, cols, bar.height, bg, bg.width() - cols, 0, cols,
                       bg.height());
        const int x0 = SampleToPixelX(&axis, view.vr_Start);
        const int x1 = SampleToPixelX(&axis, view.vr_End);
        const int w = std::max(1, x1 - x0);
        bottomPart(th, x0, 0, w, bar.height);
        // The width of the end piece is also limited by w, or on a narrow thumb it would stick out
        // to the left: for w = 3 only 3 columns are copied.
        const int tc = std::min({8, th.width(), w});
        mem.stretchBlt(x0 + w - tc, 0, tc, bar.height, th, th.width() - tc, 0, tc, th.height());
    }
    dc.bitBlt(bar.left, bar.top, bar.width, bar.height, mem.Image(), 0, 0);
}

void DrawSectionScrollBars(Canvas& dc, ProjektInfo* p) {
    if (p == nullptr)
        return;
    SampleInfo* first = TrackAt(p, p->pi_FirstVisibleTrack);
    if (first == nullptr)
        return;
    // The views of the first visible row supply the ranges for the bars. An arrangement's view
    // buttons are painted after the bars of their view and so lie on top where they meet.
    for (int i = 0; i < ViewCount(p); ++i) {
        DrawSectionScrollBar(dc, p, first->si_Views[i], p->pi_HScrollBars[i], 0);
        DrawSectionScrollBar(dc, p, first->si_Views[i], p->pi_VScrollBars[i], 1);
        if (p->pi_Kind == KIND_ARRANGEMENT)
            for (const ViewButton& b : p->pi_ViewButtons[i])
                PaintViewButton(dc, p, b);
    }
}
