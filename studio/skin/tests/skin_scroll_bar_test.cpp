#include <gtest/gtest.h>

#include "control_fixture.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/skin/skin_scroll_bar.h"

namespace studio::testing {
namespace {

using namespace platform;

// A horizontal bar 200 pixels long at x 10 over 2000 ticks: 10 ticks a
// pixel.
class SkinScrollBarTest : public ControlFixture {
protected:
    static constexpr int kTop = 50, kOrigin = 10;
    void SetUp() override {
        ControlFixture::SetUp();
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        bar = std::make_unique<CSkinScrollBar>(
            &parent, Rect{kOrigin, kTop, kOrigin + 200, kTop + 12}, CSkinScrollBar::kHorizontal,
            IDB_ZOOM_TRACK, IDB_ZOOM_THUMB);
    }
    void TearDown() override {
        bar.reset();
        SetCurrentResources(nullptr);
        ControlFixture::TearDown();
    }
    // Shows ticks [start, end) and checks the thumb that shows them.
    void Show(int32_t start, int32_t end) {
        range = {start, end};
        bar->Sync();
    }
    int Down(int x) { return bar->OnLButtonDown(0, x, kTop + 5); }
    int Move(int x) { return bar->OnMouseMove(0, x, kTop + 5); }
    int Up(int x) { return bar->OnLButtonUp(0, x, kTop + 5); }

    ResourceModule resources;
    ScrollRange range{0, 500};
    std::unique_ptr<CSkinScrollBar> bar;
};

TEST_F(SkinScrollBarTest, TheThumbShowsTheLinkedRange) {
    bar->Link(&range, 2000, 0);
    EXPECT_EQ(bar->ThumbPosition(), kOrigin);
    EXPECT_EQ(bar->ThumbLength(), 50);
    Show(600, 1100);
    EXPECT_EQ(bar->ThumbPosition(), kOrigin + 60);
    EXPECT_EQ(bar->ThumbLength(), 50);
    // Less than ten pixels' worth is widened to exactly ten pixels' worth.
    Show(600, 640);
    EXPECT_EQ(bar->ThumbLength(), 10);
    EXPECT_EQ(range.end, 700);
    // Past the end the start is pulled back; longer than the range is cut.
    Show(1900, 2400);
    EXPECT_EQ(range.start, 1500);
    EXPECT_EQ(bar->ThumbPosition(), kOrigin + 150);
    Show(-50, 5000);
    EXPECT_EQ(range.start, 0);
    EXPECT_EQ(range.end, 2000);
    EXPECT_EQ(bar->ThumbLength(), 200);
    // A smaller range keeps the visible part inside it.
    Show(1000, 1500);
    bar->SetRange(0, 1200);
    EXPECT_EQ(range.start, 700);
    EXPECT_EQ(range.end, 1200);
    bar->ShowAll();
    EXPECT_EQ(range.start, 0);
    EXPECT_EQ(range.end, 1200);
    EXPECT_EQ(bar->ThumbLength(), 200);
}

// A range that does not start at 0 is drawn from its minimum: its first
// tick is the track's first pixel.
TEST_F(SkinScrollBarTest, ARangeFromItsMinimumStartsAtTheOrigin) {
    range = {1000, 1500};
    bar->Link(&range, 2000, 1000);
    EXPECT_EQ(bar->ThumbPosition(), kOrigin);
    Show(1600, 2100);
    EXPECT_EQ(bar->ThumbPosition(), kOrigin + 60);
    EXPECT_EQ(Down(kOrigin + 150), 1); // page forward
    EXPECT_EQ(range.start, 2100);
    EXPECT_EQ(range.end, 2600);
}

TEST_F(SkinScrollBarTest, ClicksPageAndDragsScrollAndZoom) {
    bar->Link(&range, 2000, 0);
    const struct {
        const char* name;
        int start, end; // the visible ticks before
        int down, move; // x of the press and of the move (-1: none)
        int thumb, length;
    } cases[] = {
        {"page back to the origin", 300, 800, kOrigin + 5, -1, kOrigin, 50},
        {"page forward, not beyond the end", 1400, 1900, kOrigin + 195, -1, kOrigin + 150, 50},
        {"thumb drag", 300, 800, kOrigin + 50, kOrigin + 70, kOrigin + 50, 50},
        {"thumb drag stops at the end", 300, 800, kOrigin + 50, kOrigin + 400, kOrigin + 150, 50},
        {"first edge 5 left: 5 wider each side", 300, 800, kOrigin + 30, kOrigin + 25, kOrigin + 25,
         60},
        {"second edge 5 right", 300, 800, kOrigin + 80, kOrigin + 85, kOrigin + 25, 60},
        {"first edge not shorter than 10", 300, 800, kOrigin + 30, kOrigin + 90, kOrigin + 50, 10},
        {"second edge not shorter than 10", 300, 800, kOrigin + 79, kOrigin + 20, kOrigin + 50, 10},
        {"first edge stops at the origin", 100, 600, kOrigin + 10, kOrigin - 5, kOrigin, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.start, c.end);
        ASSERT_EQ(Down(c.down), 1);
        if (c.move >= 0) {
            EXPECT_NE(bar->DragState(), CSkinScrollBar::kNone);
            EXPECT_EQ(Window::capture(), &parent);
            EXPECT_EQ(Move(c.move), 1);
            EXPECT_EQ(Up(c.move), 1);
            EXPECT_EQ(Window::capture(), nullptr);
        } else {
            EXPECT_EQ(bar->DragState(), CSkinScrollBar::kNone);
            EXPECT_EQ(Up(c.down), 0);
        }
        EXPECT_EQ(bar->ThumbPosition(), c.thumb);
        EXPECT_EQ(bar->ThumbLength(), c.length);
        EXPECT_EQ(range.start, (c.thumb - kOrigin) * 10);
        EXPECT_EQ(range.end, range.start + c.length * 10);
    }
    // Outside the bar the owner handles the press; over it, past the track's
    // end, the bar takes it and does nothing.
    Show(300, 800);
    EXPECT_EQ(bar->OnLButtonDown(0, kOrigin + 50, kTop - 3), 0);
    EXPECT_EQ(bar->OnMouseMove(0, kOrigin + 50, kTop - 3), 0);
    EXPECT_EQ(Move(kOrigin + 30), 1);
    EXPECT_EQ(WindowCursorShape(&parent), CursorShape::SizeWE);
    EXPECT_EQ(Move(kOrigin + 50), 1);
    EXPECT_EQ(WindowCursorShape(&parent), CursorShape::Arrow);
}

TEST_F(SkinScrollBarTest, ADoubleClickOnTheThumbsMiddleShowsTheWholeRange) {
    bar->Link(&range, 2000, 0);
    Show(300, 800);
    EXPECT_EQ(bar->OnLButtonDblClk(0, kOrigin + 50, kTop + 5), 1) << "not armed: nothing";
    EXPECT_EQ(range.end, 800);
    Down(kOrigin + 50);
    Up(kOrigin + 50);
    EXPECT_EQ(bar->OnLButtonDblClk(0, kOrigin + 50, kTop + 5), 1);
    EXPECT_EQ(range.start, 0);
    EXPECT_EQ(range.end, 2000);

    // On an edge it is a press: an edge drag starts.
    Show(300, 800);
    Down(kOrigin + 50);
    Up(kOrigin + 50);
    EXPECT_EQ(bar->OnLButtonDblClk(0, kOrigin + 80, kTop + 5), 1);
    EXPECT_EQ(bar->DragState(), CSkinScrollBar::kSecondEdge);
    EXPECT_EQ(range.end, 800);
    Up(kOrigin + 80);
}

// The track and thumb pictures are tiled over their rectangles; without
// pictures they are plain colours.
TEST_F(SkinScrollBarTest, PaintTilesTheSkinPictures) {
    bar->Link(&range, 2000, 0);
    Show(600, 1100); // thumb at x 70..120
    const auto paint = [&](CSkinScrollBar& b) {
        Image image = MakeImage(260, 80);
        Canvas dc(&image);
        dc.fillRect({0, 0, 260, 80}, 0);
        b.Paint(&dc, {0, 0, 260, 80});
        return image;
    };
    const Image drawn = paint(*bar);
    auto at = [](const Image& i, int x, int y) { return ColorRefFromPixel(i.pixel(x, y)); };
    // Inside the edges: the track picture's band at rows 5..6, repeating
    // every 16 pixels, and the thumb's stripe at its columns 3..4.
    EXPECT_EQ(at(drawn, kOrigin + 20, kTop + 5), Rgb(70, 55, 120));
    EXPECT_EQ(at(drawn, kOrigin + 36, kTop + 5), Rgb(70, 55, 120));
    EXPECT_EQ(at(drawn, kOrigin + 20, kTop + 3), Rgb(40, 30, 70));
    EXPECT_EQ(at(drawn, kOrigin + 190, kTop + 3), Rgb(40, 30, 70)) << "a cut tile at the end";
    EXPECT_EQ(at(drawn, kOrigin + 60 + 3, kTop + 5), Rgb(250, 225, 120));
    EXPECT_EQ(at(drawn, kOrigin + 60 + 8 + 3, kTop + 5), Rgb(250, 225, 120));
    EXPECT_EQ(at(drawn, kOrigin + 60 + 6, kTop + 5), Rgb(200, 170, 60));
    EXPECT_EQ(at(drawn, 5, kTop + 5), 0u) << "nothing outside the bar";

    CSkinScrollBar plain(&parent, {kOrigin, kTop, kOrigin + 200, kTop + 12},
                         CSkinScrollBar::kHorizontal, 9998, 9999);
    ScrollRange other{600, 1100};
    plain.Link(&other, 2000, 0);
    const Image flat = paint(plain);
    EXPECT_EQ(at(flat, kOrigin + 20, kTop + 5), Rgb(148, 70, 253));
    EXPECT_EQ(at(flat, kOrigin + 66, kTop + 5), Rgb(245, 217, 54));
}

} // namespace
} // namespace studio::testing
