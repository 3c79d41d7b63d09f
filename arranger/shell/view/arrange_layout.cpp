// The layout of an arrangement window (sections, track rows, header
// buttons, scroll bars, view buttons, video strip, selection pieces) and its
// skinned backdrop.

#include <algorithm>
#include <cmath>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/host/project_window.h"
#include "arranger/shell/host/skin.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_view.h"
#include "platform/ui/core/geometry/log_font.h"

using namespace platform;

namespace {
// A missing skin picture counts as size 0, so the layout arithmetic goes on without it.
int WidthOf(const CDIB* d) {
    return d ? d->Width() : 0;
}
int HeightOf(const CDIB* d) {
    return d ? d->Height() : 0;
}

// The size comes from the raised picture. State bits are only added, so those already set survive
// a new layout. The button keeps the picture pointers, not copies.
void SetButton(ViewButton& b, int x, int y, const char* raised, const char* pressed) {
    const CDIB* up = SkinNamed(raised);
    b.vb_Left = x;
    b.vb_Top = y;
    b.vb_Width = WidthOf(up);
    b.vb_Height = HeightOf(up);
    b.vb_State |= kButtonTransparent;
    b.vb_RaisedImage = up;
    b.vb_PressedImage = SkinNamed(pressed);
}

// A new, empty piece of w by h pixels.
std::unique_ptr<COffscreenDC> Piece(int w, int h) {
    return std::make_unique<COffscreenDC>(w, h);
}

// The solo, mute, owner, send and panel buttons of one visible track row of
// height h, left at x0; hidden where the row is too low or has none.
void LayTrackButtons(ProjektInfo* p, SampleInfo* track, bool trackButtons, int x0, int h) {
    ViewButton& solo = track->si_SoloButton;
    ViewButton& mute = track->si_PlayButton;
    ViewButton& owner = track->si_RequestButton;
    ViewButton& send = track->si_SendButton;
    ViewButton& panel = track->si_PanelButton;
    if (!trackButtons || h <= 19) {
        // A width of -1 marks the button as hidden.
        solo.vb_Width = -1;
        mute.vb_Width = -1;
        return;
    }
    const int y0 = track->si_Views[0].vr_Top - 1;
    SetButton(solo, x0, y0, "SoloUnSelectedGadget", "SoloSelectedGadget");
    SetButton(mute, x0 + solo.vb_Width, y0, "MuteUnSelectedGadget", "MuteSelectedGadget");
    // The second row hangs below the solo button, so solo must already have its position and size.
    SetButton(owner, x0, y0 + solo.vb_Height + 3, "OwnerUnSelectedGadget", "OwnerSelectedGadget");
    SetButton(send, x0 + owner.vb_Width, y0 + solo.vb_Height, "SendUnSelectedGadget",
              "SendSelectedGadget");
    // The main frame's online mode comes with the online tools.
    const bool big = p->pi_Online != 0 && gAppState && gAppState->as_PlayerNumber >= 0 && h > 40;
    const CDIB* back = SkinNamed(big ? "ControlBackground" : "ControlBackgroundSmall");
    panel.vb_Left = x0;
    panel.vb_Top = y0;
    panel.vb_RaisedImage = panel.vb_PressedImage = back;
    panel.vb_Width = WidthOf(back);
    panel.vb_Height = HeightOf(back);
    // With the small panel these two buttons keep their place but get no height.
    if (!big)
        owner.vb_Height = send.vb_Height = 0;
    // This comes last because the positions above were worked out from the raised pictures' sizes.
    solo.vb_Width = WidthOf(solo.vb_PressedImage);
    mute.vb_Width = WidthOf(mute.vb_PressedImage);
    solo.vb_Height = mute.vb_Height = h > 17 ? 16 : h + 1;
}

// The scroll bars and view buttons of every section.
void LaySectionControls(ProjektInfo* p, const Rect* sec, int views) {
    for (int j = 0; j < views; ++j) {
        const Rect& S = sec[j];
        ScrollBarRect& hb = p->pi_HScrollBars[j];
        ScrollBarRect& vb = p->pi_VScrollBars[j];
        // The margins leave room for the buttons at both ends. A section from 100 to 500 gets a
        // horizontal bar from 143 to 462; one from 20 to 320 gets a vertical bar from 96 to 275.
        hb = {S.left + 43, S.bottom + 10, S.right - S.left - 81, 22};
        vb = {S.right + 9, S.top + 76, 22, S.bottom - S.top - 121};
        ViewButton* b = p->pi_ViewButtons[j];
        // The page-right button is aligned to the right, so its picture's width is needed before
        // it can be placed.
        const CDIB* right = SkinNamed("ViewRight");
        SetButton(b[kButtonPageLeft], S.left + 12, S.bottom + 9, "ViewLeft", "ViewLeft_d");
        SetButton(b[kButtonPageRight], S.right - WidthOf(right) - 8, S.bottom + 9, "ViewRight",
                  "ViewRight_d");
        SetButton(b[kButtonPageUp], S.right + 8, S.top + 38, "ViewUp", "ViewUp_d");
        SetButton(b[kButtonPageDown], S.right + 8, S.bottom - HeightOf(SkinNamed("ViewUp")) - 7,
                  "ViewDown", "ViewDown_d");
        SetButton(b[kButtonZoomOut], S.right + 5, S.bottom + 7, "unmag-up", "unmag-dn");
        SetButton(b[kButtonZoomIn], S.right + 5, S.bottom + 17, "mag-up", "mag-dn");
        SetButton(b[kButtonZoomOutVertical], S.right + 6, S.top + 3, "unmag-up", "unmag-dn");
        SetButton(b[kButtonZoomInVertical], S.right + 6, S.top + 13, "mag-up", "mag-dn");
        // Sections whose views are under 5 pixels wide lose their scroll bars but keep their
        // buttons. The width is read from the first visible track, so the rows must have been laid
        // before.
        SampleInfo* first = TrackAt(p, p->pi_FirstVisibleTrack);
        if (first && first->si_Views[j].vr_Width < 5)
            hb.width = hb.height = vb.width = vb.height = 0;
    }
}

// The selection pieces of selected objects, as tall as the first visible row.
void MakeSelectionPieces(ProjektInfo* p, std::array<std::unique_ptr<COffscreenDC>, 3>& pieces) {
    SampleInfo* first = TrackAt(p, p->pi_FirstVisibleTrack);
    // At least one pixel, so that a missing track or a row without height still gives a usable
    // piece.
    const int R = first ? std::max(1, first->si_Views[0].vr_Height) : 1;
    pieces[0] = Piece(12, 8);
    pieces[1] = Piece(12, 8);
    pieces[2] = Piece(12, R);
    if (const CDIB* object = SkinNamed("object")) {
        const int ow = object->Width(), oh = object->Height();
        // Both handles come from the bottom 8 rows of the untinted object picture, one from each
        // end.
        pieces[0]->bitBlt(0, 0, 12, 8, object->Image(), 0, oh - 8);
        pieces[1]->bitBlt(0, 0, 12, 8, object->Image(), ow - 12, oh - 8);
    }
    // For a row of 96 red covers 30 rows from the top, and yellow covers 21 rows from row 21,
    // overlapping red's lower end. The drawing order green, red, yellow decides which colour
    // shows.
    const int red = static_cast<int>(std::ceil(0.3 * R));
    const int yellow = static_cast<int>(std::ceil(0.2 * R));
    auto stretch = [&](const char* name, int y, int height) {
        // A picture taller than needed is cropped at its foot, a shorter one stretched: 20 rows
        // are drawn out to fill 30.
        if (const CDIB* led = SkinNamed(name))
            pieces[2]->stretchBlt(0, y, 12, height, led->Image(), 0, 0, std::min(12, led->Width()),
                                  std::min(height, led->Height()));
    };
    stretch("GreenLED", 0, R + 1);
    stretch("RedLED", 0, red + 1);
    stretch("YellowLED", red - 8, yellow + 1);
}
} // namespace

namespace {
// The sections of the views and the video strip inside the client area;
// gives the area left for them.
Rect LaySections(ProjektInfo* p, const Rect& client, bool rotated, bool trackButtons, Rect* sec) {
    const CDIB* arrangerRight = SkinNamed("arrangerright");
    // A rotated view swaps the axes: a client of 800 by 600 becomes an area 582 wide and 800 high,
    // 18 having gone from the left.
    Rect area = rotated ? Rect{client.top + 18, client.left, client.bottom, client.right} : client;
    area.left += 3;
    area.top += 10;
    area.right -= 4;
    area.bottom -= 3;
    // The strip appears only if more than 100 pixels of height remain beside it.
    const bool strip = p->pi_Kind == KIND_ARRANGEMENT && (p->pi_VideoFlags & kVideoStripShown) &&
                       area.bottom - area.top > VideoStripHeight + 100;
    int32_t* vs = p->pi_VideoStrip;
    if (strip) {
        vs[0] = area.left;
        vs[1] = area.top;
        vs[2] = area.right - WidthOf(arrangerRight) + 8;
        vs[3] = area.top + VideoStripHeight;
        area.top += VideoStripHeight + 5;
    } else {
        // An all-zero rectangle means no strip is shown.
        vs[0] = vs[1] = vs[2] = vs[3] = 0;
    }
    // The middle is taken after the strip has used up its height, so the sections share only what
    // is left. An area from 0 to 400 splits into 10 to 200 and 212 to 400.
    const int mid = area.top + (area.bottom - area.top) / 2;
    const int half = area.left + (area.right - area.left) / 2;
    switch (p->pi_ViewCount) {
    case 2:
        sec[0] = {area.left, area.top + 10, area.right, mid};
        sec[1] = {area.left, mid + 12, area.right, area.bottom};
        break;
    case 3:
        sec[0] = {area.left, area.top + 10, area.right, mid};
        sec[1] = {area.left, mid + 12, half, area.bottom};
        sec[2] = {half + 3, mid + 12, area.right, area.bottom};
        break;
    // Any count other than 2 or 3 is laid out as a single section.
    default:
        sec[0] = {area.left, area.top + 10, area.right - 12, area.bottom - 10};
        break;
    }
    // Only the first section makes room for the track buttons. This has to precede the strip's
    // move, which follows the section's left edge.
    if (trackButtons)
        sec[0].left += 90;
    if (strip) {
        // A tall strip keeps its width as it moves with the section.
        const int width = vs[2] - vs[0];
        vs[0] = sec[0].left - 2;
        if (VideoStripHeight >= 200)
            vs[2] = vs[0] + width;
    }
    return area;
}

// Halved tells the caller that the visible range was changed and nothing laid, so the layout must
// run again.
enum class Rows { None, Laid, Halved };

// The visible track rows in the first section: halved instead while they
// would be too low.
Rows LayTrackRows(ProjektInfo* p, const Rect& client, const Rect& area, bool trackButtons,
                  Rect* sec) {
    const CDIB* edgeLeftTop = SkinNamed("EdgeLeftTop");
    const CDIB* edgeRightBottom = SkinNamed("EdgeRightBottom");
    const int n = p->pi_VisibleTrackEnd - p->pi_FirstVisibleTrack;
    if (n <= 0)
        return Rows::None;
    const int r = p->pi_CursorStripRaised ? 15 : 0;
    // The cursor strip lies above the ruler band: the first row moves
    // down until the strip's top is inside the window.
    const int cursors = p->pi_Kind == KIND_ARRANGEMENT ? 15 + (r ? RulerHeight : 2) + 12 : 0;
    // Extra space above the rows, needed only where the top edge picture is lower than the cursor
    // strip: unraised, the strip takes 15 + 2 + 12 = 29, so a 20-pixel picture adds 9.
    const int room = std::max(0, cursors - HeightOf(edgeLeftTop));
    // Replaces the rectangle LaySections gave the first section, which until now served to place
    // the video strip. The other sections keep theirs.
    sec[0] = {WidthOf(edgeLeftTop), HeightOf(edgeLeftTop) - r + room,
              client.width() - WidthOf(edgeRightBottom),
              client.height() - HeightOf(edgeRightBottom)};
    const int H = client.height() - HeightOf(edgeRightBottom) - HeightOf(edgeLeftTop) - room;
    const int h = std::max(1, H / n);
    // Rows below the minimum height show fewer tracks instead. With 300 pixels, 16 tracks give 18
    // each and are halved to 8 at 37, which is enough at low zoom; above zoom 1 the limit of 39
    // halves them again to 4. The range restarts at the first track.
    if (p->pi_VisibleTrackEnd > 4 && h < (p->pi_TrackZoom > 1 ? 39 : 20)) {
        p->pi_FirstVisibleTrack = 0;
        p->pi_VisibleTrackEnd /= 2;
        // From here on the range is at most 4, which fails the test above, so the halving comes to
        // an end.
        if (p->pi_VisibleTrackEnd <= 4)
            p->pi_VisibleTrackEnd = std::min<int32_t>(p->pi_TrackCount, 4);
        return Rows::Halved;
    }
    const int views = std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews);
    for (int k = 0; k < n; ++k) {
        SampleInfo* track = TrackAt(p, p->pi_FirstVisibleTrack + k);
        if (track == nullptr)
            break;
        // The last row takes the rounding remainder: 100 pixels for 3 rows give 33, 33 and 34.
        const int rowHeight = k == n - 1 ? H - (n - 1) * h : h;
        for (int j = 0; j < views; ++j) {
            ViewRect& v = track->si_Views[j];
            v.vr_Left = sec[j].left;
            v.vr_Width = sec[j].right - sec[j].left;
            // In the first section this offset cancels the one subtracted from its top, which
            // leaves the raised strip's 15 pixels free above the rows.
            v.vr_Top = sec[j].top + k * h + r;
            v.vr_Height = rowHeight;
        }
        // Must follow the loop above, because the buttons take their y from the track's first
        // view.
        LayTrackButtons(p, track, trackButtons, area.left + 14, h);
    }
    return Rows::Laid;
}
} // namespace

// Recomputes the whole layout from the client size and the project's view state; it draws only
// into the selection pieces. Without tracks it returns early and leaves the previous layout in
// place.
void CQav4View::RenderBackdrop() {
    ProjektInfo* p = Projekt();
    if (p == nullptr || p->pi_TrackCount <= 0 || Tracks(p).empty())
        return;
    const uint32_t style = ViewStyleWord(p);
    const bool rotated = (style & 0x80) != 0;
    const bool trackButtons = p->pi_Kind == KIND_ARRANGEMENT && (style & 0x40);
    const Rect client = clientRect();
    Rect* sec = m_Sections.data();
    Rows rows = Rows::Halved;
    // Each pass starts from fresh sections, since LayTrackRows overwrites the first one. The loop
    // ends because every halving shrinks the visible range.
    while (rows == Rows::Halved) {
        const Rect area = LaySections(p, client, rotated, trackButtons, sec);
        rows = LayTrackRows(p, client, area, trackButtons, sec);
    }
    if (rows == Rows::None)
        return;
    // The controls read the view widths and the selection pieces the row height, so both wait
    // until the rows are laid. The clamp keeps the index within the per-view arrays.
    LaySectionControls(p, sec, std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews));
    MakeSelectionPieces(p, m_SelectionPieces);
}

int CQav4View::OnEraseBkgnd(Canvas& dc) {
    const Rect c = clientRect();
    const int W = c.width(), H = c.height();
    const CDIB* elt = SkinNamed("EdgeLeftTop");
    const int eltW = WidthOf(elt), eltH = HeightOf(elt);
    auto put = [&](const char* name, int x, int y) {
        if (const CDIB* d = SkinNamed(name))
            d->Draw(dc, x, y);
    };
    // Hands the picture's own size to the callback, so pieces on the right and bottom can be
    // aligned to their far edges.
    auto sized = [&](const char* name, auto place) {
        if (const CDIB* d = SkinNamed(name)) {
            Point at = place(d->Width(), d->Height());
            d->Draw(dc, at.x, at.y);
        }
    };
    put("EdgeLeftTop", 0, 0);
    put("arrangertop", eltW, 0);
    put("arrangerleft", 0, eltH);
    sized("arrangerbottom", [&](int, int h) { return Point{eltW, H - h}; });
    sized("arrangerright", [&](int w, int) { return Point{W - w, eltH}; });
    // These three corners follow the sides so that they cover the sides' ends.
    sized("EdgeRightTop", [&](int w, int) { return Point{W - w, 0}; });
    sized("EdgeRightBottom", [&](int w, int h) { return Point{W - w, H - h}; });
    sized("EdgeLeftBottom", [&](int, int h) { return Point{0, H - h}; });

    // The border strips around the view on the child frame.
    Window* frame = parent();
    auto* host = dynamic_cast<ProjectWindowHost*>(frame);
    // Without a live project window as parent there is no border to paint, and the client part is
    // already done.
    if (host == nullptr || !frame->exists())
        return 1;
    // This context covers the entire frame window, so the coordinates below start at its outer
    // corner and must add the frame width and caption height.
    WindowDC fdc(frame);
    const int FW = host->FrameWidth();
    const int CAP = Metrics().cyCaption ? Metrics().cyCaption : 18;
    const CDIB* l = SkinNamed("ArrangerBorderL");
    const CDIB* r = SkinNamed("ArrangerBorderR");
    const CDIB* b = SkinNamed("ArrangerBorderB");
    // The side borders leave out 4 columns of their pictures, the first 4 on the left and the last
    // 4 on the right, and are stretched to the view's height.
    if (l)
        DrawDibTopDown(l, fdc, FW, FW + CAP + 2, l->Width() - 4, H, 4, 0, l->Width() - 4,
                       l->Height());
    if (r)
        DrawDibTopDown(r, fdc, FW + W + 2, FW + CAP + 2, r->Width() - 4, H, 0, 0, r->Width() - 4,
                       r->Height());
    // One picture serves two places: its rows from 4 down form the bottom border, and its top 3
    // rows the thin line under the caption.
    if (b) {
        DrawDibTopDown(b, fdc, FW, FW + CAP + H + 2, W + 4, b->Height() - 4, 0, 4, b->Width(),
                       b->Height() - 4);
        DrawDibTopDown(b, fdc, FW, FW + CAP - 1, W + 4, 3, 0, 0, b->Width(), 3);
    }
    // A nonzero result tells the window system that the background has been erased.
    return 1;
}
