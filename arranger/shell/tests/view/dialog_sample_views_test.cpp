/*
 * Checks the drawing functions behind the recording, BPM and gater dialogs by running them on an
 * off-screen canvas and reading the outcome back. A test builds a silent project with Take(),
 * passes in rectangles such as a dialog's items would have, and then looks at pixels, at the view
 * rectangles and at the scroll bars that the drawing stored in the project. The expected positions
 * are worked out by hand from those rectangles, so a changed margin, gap or row height in the
 * drawing code has to be followed here.
 */
#include "arranger/shell/tests/arrange_fixture.h"

#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/dialog_sample_views.h"

namespace {

using namespace platform;

constexpr uint32_t kGater0 = 0x0000C0, kGater14 = 0xC00080, kGater15 = 0xC000C0;

// Right and bottom edges are outside, so a rectangle of 640 x 480 from the origin covers the whole
// canvas without reading past it.
int CountColour(COffscreenDC& dc, const Rect& r, uint32_t colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += dc.getPixel(x, y) == colour;
    return n;
}

// Sample projects of silence, as the recording, BPM and gater dialogs show
// them, drawn on a 640 x 480 canvas.
class DialogViewTest : public ArrangeWindowTest {
protected:
    ProjektInfo* Take(int tracks) {
        NewProjektParams r = PhysicalRecord("Take", MEM_RAM, 44100, tracks, HDDirectory);
        ProjektInfo* p = NewDocumentFromRecord(&r);
        EXPECT_NE(p, nullptr);
        Settle();
        // Every view gets the whole length and the full 16-bit amplitude range, so the tests start
        // from one known state whatever the new document set up.
        for (int i = 0; i < p->pi_TrackCount; ++i)
            for (ViewRect& v : TrackAt(p, i)->si_Views) {
                v.vr_Start = 0;
                v.vr_End = 44100;
                v.vr_TopValue = 32767;
                v.vr_BottomValue = -32768;
            }
        return p;
    }
    // The test framework builds a new fixture for each test, so no test sees pixels drawn by
    // another.
    COffscreenDC dc{640, 480};
};

// A repeat has 16 steps of equal whole width, and the pixels left by the division widen step 15.
// For 170 pixels and 3 repeats, 170 / 48 gives 3 per step with 26 left. The first repeat is 48 + 9
// = 57 wide, so its step 15 runs from 45 to 56 and the second repeat starts at 57.
TEST_F(DialogViewTest, GaterStepsSpreadTheLeftoverOverTheLastStepOfEachRepeat) {
    ProjektInfo* p = Take(1);
    SampleInfo* track = TrackAt(p, 0);
    const struct {
        int width, repeats;
        // x of the first and last pixel of step 15 in the first repeat, and
        // where the second repeat starts (-1 none).
        int last15First, last15End, second;
    } cases[] = {
        {160, 1, 150, 160, -1}, // even: 10 each, the widened column with the last
        {165, 1, 150, 165, -1}, // 5 over, all to step 15
        {170, 3, 45, 56, 57},   // 3 each, 26 over: 9, 9 and 8 more
    };
    for (const auto& c : cases) {
        // Without clearing, colours left by the previous case could satisfy the checks, and the
        // checks for untouched pixels need a black ground.
        dc.fillRect({0, 0, 640, 480}, 0);
        // A copy, so the changed geometry stays out of the track's own view.
        ViewRect v = track->si_Views[0];
        v.vr_Left = 0;
        v.vr_Top = 10;
        v.vr_Width = c.width;
        v.vr_Height = 20;
        DrawGaterBackground(dc, p, track, v, c.repeats);
        EXPECT_EQ(dc.getPixel(0, 10), kGater0) << c.width;
        EXPECT_EQ(dc.getPixel(c.last15First - 1, 15), kGater14) << c.width;
        EXPECT_EQ(dc.getPixel(c.last15First, 15), kGater15) << c.width;
        EXPECT_EQ(dc.getPixel(c.last15End, 15), kGater15) << c.width;
        if (c.second > 0) {
            EXPECT_EQ(dc.getPixel(c.second, 15), kGater0) << c.width;
            // The first two repeats are both 57 wide, so the third starts at 114. It takes the
            // remaining 56 pixels and ends at 170.
            EXPECT_EQ(dc.getPixel(c.second + c.second, 15), kGater0) << "third repeat";
        }
        // One column and three rows more than the view.
        EXPECT_EQ(dc.getPixel(c.width, 32), kGater15) << c.width;
        EXPECT_EQ(dc.getPixel(c.width + 1, 15), 0u) << c.width;
        EXPECT_EQ(dc.getPixel(5, 33), 0u) << c.width;
    }
    // Not a track of the project: nothing.
    dc.fillRect({0, 0, 640, 480}, 0);
    // Its address is in no track list of the project, which is what the drawing has to notice.
    SampleInfo stranger{};
    ViewRect v = track->si_Views[0];
    v.vr_Width = 100;
    v.vr_Height = 20;
    DrawGaterBackground(dc, p, &stranger, v, 1);
    EXPECT_EQ(CountColour(dc, {0, 0, 640, 480}, kGater0), 0);
}

TEST_F(DialogViewTest, TheRecordingDialogStacksItsRowsBetweenItsItems) {
    ProjektInfo* p = Take(2);
    const Rect r1 = Rect::fromSize(560, 300, 60, 20), r371 = Rect::fromSize(40, 278, 100, 20);
    DrawWaveInDialogInDC(dc, p, r1, r371);
    // The rows share the height above the bottom item less 78, here 200 / 2 = 100 each. They run
    // from the left of the bottom item, 40, to the right edge of the right item, 560 + 60 = 620.
    // With a gap of 5 the tops are 35 and 140.
    const int h = (278 - 78) / 2, width = 620 - 40;
    for (int row = 0; row < 2; ++row) {
        const ViewRect& v = TrackAt(p, row)->si_Views[0];
        const int y = row * (h + 5) + 35;
        EXPECT_EQ(v.vr_Left, 40);
        EXPECT_EQ(v.vr_Top, y);
        EXPECT_EQ(v.vr_Width, width);
        EXPECT_EQ(v.vr_Height, h);
        // The frame: black left and top, white right.
        EXPECT_EQ(dc.getPixel(39, y + h / 2), 0x000000u) << row;
        EXPECT_EQ(dc.getPixel(40 + width, y + h / 2), 0xFFFFFFu) << row;
        // More than half of the row has to be background, which leaves room for the wave line and
        // other marks without fixing their pixels.
        EXPECT_GT(CountColour(dc, Rect::fromSize(40, y, width, h), SectionBackgroundColour()),
                  width * h / 2)
            << row;
    }
    const ScrollBarRect& bar = p->pi_HScrollBars[0];
    EXPECT_EQ(bar.left, 41);
    EXPECT_EQ(bar.top, (h + 5) + 35 + h + 10) << "below the last row drawn";
    EXPECT_EQ(bar.width, width - 4);
    EXPECT_EQ(bar.height, 10);
    EXPECT_EQ(p->pi_VScrollBars[0].width, 0) << "the track scroller emptied";

    // Without a project: two empty frames in the same places.
    COffscreenDC none(640, 480);
    DrawWaveInDialogInDC(none, nullptr, r1, r371);
    for (int y : {35, 35 + h + 5}) {
        EXPECT_EQ(none.getPixel(39, y + h / 2), 0x000000u) << y;
        EXPECT_EQ(none.getPixel(40 + width, y + h / 2), 0xFFFFFFu) << y;
        EXPECT_EQ(none.getPixel(40 + width / 2, y + h / 2), 0x000000u) << "nothing inside";
    }
}

TEST_F(DialogViewTest, TheRecordingDialogFindsItsItemsInTheWindow) {
    ProjektInfo* p = Take(1);
    Window dialog, right, bottom;
    ASSERT_TRUE(dialog.create("Record", WS_OVERLAPPED, Rect::fromSize(0, 0, 640, 480), nullptr));
    ASSERT_TRUE(right.create("OK", WS_CHILD, Rect::fromSize(560, 300, 60, 20), &dialog));
    ASSERT_TRUE(bottom.create("", WS_CHILD, Rect::fromSize(40, 278, 100, 20), &dialog));
    right.setId(kRecordViewRightItem);
    bottom.setId(kRecordViewBottomItem);
    DrawWaveInDialog(p, &dialog);
    const ViewRect& v = TrackAt(p, 0)->si_Views[0];
    EXPECT_EQ(v.vr_Left, 40);
    EXPECT_EQ(v.vr_Top, 35);
    EXPECT_EQ(v.vr_Width, 580);
    // One track takes the whole 278 - 78 = 200, where two tracks would get 100 each.
    EXPECT_EQ(v.vr_Height, 200);
    // Without its items the dialog draws nothing and moves no view.
    right.setId(0);
    // 7 is a mark that the layout would overwrite with 35. The reference v names this same view,
    // so it shows whether the second call touched it.
    TrackAt(p, 0)->si_Views[0].vr_Top = 7;
    DrawWaveInDialog(p, &dialog);
    EXPECT_EQ(v.vr_Top, 7);
}

TEST_F(DialogViewTest, TheBpmDetectorDrawsOffScreenAndLeavesTheViewsWhereTheWindowShowsThem) {
    ProjektInfo* p = Take(2);
    const Rect r = Rect::fromSize(30, 60, 400, 200);
    dc.fillRect({0, 0, 640, 480}, 0);
    DrawWaveInDialogBufferedInDC(dc, p, r);
    const int g = 200 / 2;
    for (int row = 0; row < 2; ++row) {
        const ViewRect& v = TrackAt(p, row)->si_Views[p->pi_ViewCount - 1];
        EXPECT_EQ(v.vr_Left, 30);
        EXPECT_EQ(v.vr_Top, 60 + row * (g + 5));
        EXPECT_EQ(v.vr_Width, 400);
        // The second view is stored at 60 + 105 = 165, while its picture appears from 60 + 104 =
        // 164. The test therefore keeps the stored rectangle and the shown pixels apart.
        EXPECT_EQ(v.vr_Height, g);
        // Row i of the picture lies at i x (g + 4) + 15, copied 15 higher.
        const Rect shown = Rect::fromSize(30, 60 + row * (g + 4), 400, g);
        EXPECT_GT(CountColour(dc, shown, kBpmViewBackground), 400 * g / 2) << row;
    }
    EXPECT_EQ(p->pi_HScrollBars[0].top, 260 + 10);
    // Nothing lands left of or above the picture's place.
    EXPECT_EQ(CountColour(dc, {0, 0, 30, 480}, kBpmViewBackground), 0);
    // The limit is 60 - 15 = 45, so the 15 rows directly above the picture are left out of this
    // check.
    EXPECT_EQ(CountColour(dc, {0, 0, 640, 45}, kBpmViewBackground), 0);
}

TEST_F(DialogViewTest, TheGaterViewShowsItsSpanOverTheSteps) {
    ProjektInfo* p = Take(2);
    const Rect a = Rect::fromSize(20, 100, 320, 105);
    dc.fillRect({0, 0, 640, 480}, 0);
    DrawGaterViewInDC(dc, p, 1000, 90000, a, 2);
    // Whole-number division: 105 / 2 gives rows of 52, with tops at 100 and 157.
    const int b = 105 / 2;
    for (int row = 0; row < 2; ++row) {
        const ViewRect& v = TrackAt(p, row)->si_Views[0];
        EXPECT_EQ(v.vr_Top, 100 + row * (b + 5));
        EXPECT_EQ(v.vr_Height, b);
        EXPECT_EQ(v.vr_Start, 1000);
        EXPECT_EQ(v.vr_End, 44100) << "cut at the project's end";
        EXPECT_EQ(dc.getPixel(21, v.vr_Top + 2), kGater0) << row;
        // The second repeat starts half way.
        EXPECT_EQ(dc.getPixel(20 + 160 + 1, v.vr_Top + 2), kGater0) << row;
    }
    EXPECT_EQ(p->pi_HScrollBars[0].height, 0);
    // A project without tracks draws nothing.
    COffscreenDC empty(640, 480);
    // The pointer is null, so the call has no project at all to take tracks from.
    ProjektInfo* none = nullptr;
    DrawGaterViewInDC(empty, none, 0, 100, a, 1);
    EXPECT_EQ(CountColour(empty, {0, 0, 640, 480}, kGater0), 0);
}

} // namespace
