/*
 * Checks where the arrangement window puts its rows, sections, buttons and scroll bars for given
 * client sizes. A test writes the project's fields, such as track count, section count and visible
 * rows, then sizes the window or renders the backdrop, and reads the rectangles that the layout
 * stored in the tracks and the project. The layout also writes the visible row range back, so a
 * test sets that range again before a case that depends on it. Expected numbers rest on the sizes
 * of the skin's edge pictures.
 */
#include "arranger/shell/tests/arrange_fixture.h"

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/shell/view/arrange_draw.h"

namespace {

using platform::Rect;

// One row of the layout table: the inputs copied into the project and the style word, then the
// results. `end` is one past the last visible row, and `section` counts from 0 although the
// table's remarks count from 1.
struct LayoutCase {
    const char* what;
    int tracks;
    int w, h;
    int sections;
    uint32_t style; // view style word 0
    int first, end; // visible rows before the layout
    uint32_t videoFlags;
    // Expected: visible rows, first view of track 0 in section `section`.
    int expectFirst, expectEnd;
    int section;
    Rect view; // left, top, width, height as a Rect of (l, t, l + w, t + h)
    int ruler = 0;
};

class LayoutTest : public ArrangeWindowTest {};

SampleInfo* Track(ProjektInfo* p, int i) {
    return TrackAt(p, i);
}

TEST_F(LayoutTest, SectionsRowsAndHalvingFromClientSizesAndTheSkin) {
    // The skin's edges: EdgeLeftTop 110 x 40, EdgeRightBottom 48 x 44.
    ASSERT_EQ(SkinNamed("EdgeLeftTop")->Width(), 110);
    ASSERT_EQ(SkinNamed("EdgeLeftTop")->Height(), 40);
    ASSERT_EQ(SkinNamed("EdgeRightBottom")->Width(), 48);
    ASSERT_EQ(SkinNamed("EdgeRightBottom")->Height(), 44);
    // For 600 x 400 the inner area runs from 110 to 600 - 48 = 552 and from 40 to 400 - 44 = 356,
    // so three rows get 316 / 3 = 105 pixels. With the ruler the rows start at 49 and get (356 -
    // 49) / 3 = 102.
    const LayoutCase cases[] = {
        // Section 1 is the inner area: rows of (400 - 84) / 3.
        {"one section", 3, 600, 400, 1, 0x53, 0, 3, 0, 0, 3, 0, {110, 40, 552, 145}},
        // Sections 2 and 3 keep their phase-1 rectangles.
        {"two sections", 3, 600, 400, 2, 0x53, 0, 3, 0, 0, 3, 1, {3, 215, 596, 320}},
        {"three: second half", 3, 600, 400, 3, 0x53, 0, 3, 0, 0, 3, 1, {3, 215, 299, 320}},
        {"three: third half", 3, 600, 400, 3, 0x53, 0, 3, 0, 0, 3, 2, {302, 215, 596, 320}},
        {"12 rows halve to 6", 12, 600, 300, 1, 0x53, 0, 12, 0, 0, 6, 0, {110, 40, 552, 76}},
        {"then to 4, first reset", 12, 600, 150, 1, 0x53, 2, 12, 0, 0, 4, 0, {110, 40, 552, 56}},
        {"rotated: axes exchanged",
         3,
         600,
         400,
         2,
         0x53 | 0x80,
         0,
         3,
         0,
         0,
         3,
         1,
         {21, 315, 396, 420}},
        // With a strip, phase 1 moves down by its height and 5.
        {"strip too low", 3, 600, 163, 2, 0x53, 0, 3, 0x20, 0, 3, 1, {3, 97, 596, 123}},
        {"strip fits", 3, 600, 164, 2, 0x53, 0, 3, 0x20, 0, 3, 1, {3, 125, 596, 151}},
        // The cursor strip above the ruler needs 49 pixels over the first row.
        {"ruler", 3, 600, 400, 1, 0x53, 0, 3, 0, 0, 3, 0, {110, 49, 552, 151}, 1},
    };
    ProjektInfo* p = OpenArrangement(12);
    const uint32_t saved = ObjectDisplayOptions[0];
    for (const LayoutCase& c : cases) {
        p->pi_TrackCount = c.tracks;
        p->pi_ViewCount = c.sections;
        p->pi_FirstVisibleTrack = c.first;
        p->pi_VisibleTrackEnd = c.end;
        p->pi_VideoFlags = c.videoFlags;
        p->pi_CursorStripRaised = c.ruler;
        ObjectDisplayOptions[0] = c.style;
        SizeView(p, c.w, c.h);
        // Several cases share a client size and differ only in project fields; rendering the
        // backdrop lays the rows out from the current fields without a change of size.
        ViewOf(p)->RenderBackdrop();
        EXPECT_EQ(p->pi_FirstVisibleTrack, c.expectFirst) << c.what;
        EXPECT_EQ(p->pi_VisibleTrackEnd, c.expectEnd) << c.what;
        const ViewRect& v = Track(p, c.expectFirst)->si_Views[c.section];
        EXPECT_EQ(Rect::fromSize(v.vr_Left, v.vr_Top, v.vr_Width, v.vr_Height), c.view) << c.what;
        if (c.videoFlags) {
            // Elements 1 and 3 are the strip's top and bottom. The expected result hangs on the
            // case's name, so renaming "strip fits" breaks this check.
            const bool strip = p->pi_VideoStrip[3] - p->pi_VideoStrip[1] == VideoStripHeight;
            EXPECT_EQ(strip, std::string(c.what) == "strip fits") << c.what;
        }
    }
    ObjectDisplayOptions[0] = saved;
    p->pi_TrackCount = 12;
    p->pi_CursorStripRaised = 0;
}

TEST_F(LayoutTest, TheLastRowTakesTheRestAndButtonsNeedRowsOfTwenty) {
    ProjektInfo* p = OpenArrangement(4);
    SizeView(p, 600, 400);
    // 316 pixels over 3 rows: 105, 105 and the rest 106.
    p->pi_VisibleTrackEnd = 3;
    ViewOf(p)->RenderBackdrop();
    // The division's remainder goes to the last row: 105 + 105 + 106 = 316, which leaves no gap
    // above the lower edge.
    EXPECT_EQ(Track(p, 2)->si_Views[0].vr_Height, 106);
    EXPECT_EQ(Track(p, 2)->si_Views[0].vr_Top, 40 + 210);
    const struct {
        int clientHeight;
        bool buttons;
    } rows[] = {{84 + 4 * 19, false}, {84 + 4 * 20, true}};
    for (const auto& r : rows) {
        // The layout may have lowered the visible end, so each pass asks for four rows again.
        // Heights 160 and 164 then give rows of 19 and 20 pixels; a button left out has width 0.
        p->pi_VisibleTrackEnd = 4;
        SizeView(p, 600, r.clientHeight);
        SampleInfo* t = Track(p, 0);
        EXPECT_EQ(t->si_SoloButton.vb_Width > 0, r.buttons) << r.clientHeight;
        EXPECT_EQ(t->si_PlayButton.vb_Width > 0, r.buttons) << r.clientHeight;
        if (r.buttons) {
            EXPECT_EQ(t->si_SoloButton.vb_Left, 3 + 14);
            EXPECT_EQ(t->si_SoloButton.vb_Top, t->si_Views[0].vr_Top - 1);
            EXPECT_EQ(t->si_PlayButton.vb_Left, 3 + 14 + t->si_SoloButton.vb_Width);
            EXPECT_EQ(t->si_SoloButton.vb_Height, 16);
            EXPECT_EQ(t->si_SendButton.vb_Height, 0) << "small panel: no Owner or Send";
        }
    }
}

TEST_F(LayoutTest, ScrollBarsAndViewButtonsFollowTheirSections) {
    ProjektInfo* p = OpenArrangement(3);
    SizeView(p, 600, 400);
    // Section 1 = (110, 40, 552, 356).
    const ScrollBarRect& h = p->pi_HScrollBars[0];
    const ScrollBarRect& v = p->pi_VScrollBars[0];
    // Rect serves here only to compare four numbers at once: they are left, top, width and height,
    // not edges. The horizontal bar starts 10 pixels below the view's bottom at 356, the vertical
    // one 9 to the right of 552.
    EXPECT_EQ((Rect{h.left, h.top, h.width, h.height}), (Rect{153, 366, 361, 22}));
    EXPECT_EQ((Rect{v.left, v.top, v.width, v.height}), (Rect{561, 116, 22, 195}));
    const ViewButton& zoomIn = p->pi_ViewButtons[0][kButtonZoomIn];
    EXPECT_EQ(zoomIn.vb_Left, 557);
    EXPECT_EQ(zoomIn.vb_Top, 373);
    EXPECT_EQ(zoomIn.vb_RaisedImage, SkinNamed("mag-up"));
    EXPECT_EQ(zoomIn.vb_PressedImage, SkinNamed("mag-dn"));
    EXPECT_TRUE(zoomIn.vb_State & kButtonTransparent);
    EXPECT_EQ(p->pi_ViewButtons[0][kButtonPageLeft].vb_Left, 122);
    // Views under 5 pixels wide get empty bars.
    SizeView(p, 110 + 48 + 4, 400);
    EXPECT_EQ(p->pi_HScrollBars[0].width, 0);
    EXPECT_EQ(p->pi_VScrollBars[0].height, 0);
}

TEST_F(LayoutTest, AProjectWithoutTracksKeepsItsGeometry) {
    ProjektInfo* p = OpenArrangement(3);
    SizeView(p, 600, 400);
    // This has to be a copy: a reference would follow the layout and compare the geometry with
    // itself.
    const ViewRect before = Track(p, 0)->si_Views[0];
    p->pi_TrackCount = 0;
    SizeView(p, 500, 300);
    EXPECT_EQ(Track(p, 0)->si_Views[0].vr_Width, before.vr_Width);
    EXPECT_EQ(Track(p, 0)->si_Views[0].vr_Height, before.vr_Height);
    p->pi_TrackCount = 3;
}

TEST_F(LayoutTest, TheBackdropShowsTheSkinEdgesAndTheSelectionPiecesAreMade) {
    ProjektInfo* p = OpenArrangement(3);
    SizeView(p, 600, 400);
    CQav4View* view = ViewOf(p);
    platform::Image image = platform::MakeImage(600, 400);
    platform::Canvas dc(&image);
    EXPECT_EQ(view->OnEraseBkgnd(dc), 1);
    const platform::Image& edge = SkinNamed("EdgeRightBottom")->Image();
    // The picture is 48 x 44, so its last pixel (47, 43) belongs in the client area's last corner.
    EXPECT_EQ(image.pixel(599, 399), edge.pixel(47, 43));
    EXPECT_EQ(image.pixel(0, 0), SkinNamed("EdgeLeftTop")->Image().pixel(0, 0));
    ASSERT_NE(view->m_SelectionPieces[2], nullptr);
    // The piece is as high as a row, 316 / 3 = 105.
    EXPECT_EQ(view->m_SelectionPieces[2]->Image().height(), 105);
    EXPECT_EQ(view->m_SelectionPieces[0]->Image().width(), 12);
}

} // namespace
