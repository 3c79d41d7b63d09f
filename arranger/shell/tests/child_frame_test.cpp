/*
 * Plays mouse input on the caption buttons of an arrangement's child window and checks the window
 * state that follows, the menu bar's window buttons, the painted caption and the closing of a
 * project. Press, MoveTo and Release form one gesture, with the place of each step worked out by
 * Slot from the frame's present rectangle. The menu bar tests use the global MenuBar and
 * g_pMainFrame and put them back after clearing them.
 */
#include "arrange_fixture.h"

#include "arranger/model/core/app_state.h"
#include "arranger/shell/frame/client_back.h"
#include "arranger/shell/frame/menu_bar.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "arranger/shell/view/arrange_draw.h"
#include "platform/ui/core/messages.h"

namespace {

using namespace platform;

class ChildFrameTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        frame = FrameOf(song);
        ASSERT_NE(frame, nullptr);
        frame->updateWindow();
    }
    // The screen point in the middle of caption slot 0 (close), 1
    // (maximise) or 2 (minimise).
    Point Slot(int slot) const {
        const Rect s = frame->screenRect();
        const int fw = frame->FrameWidth();
        const int bw = SkinNamed("CloseDnOther")->Width();
        // The close button sits against the frame border, and the other two follow leftwards after
        // a gap of 2 pixels. With a right edge of 400, a border of 4 and buttons 16 wide, the left
        // edges are 380, 362 and 346, and the returned points lie 8 pixels further right.
        const int left = slot == 0 ? s.right - fw - bw : s.right - (slot + 1) * bw - fw - 2;
        return {left + bw / 2, s.top + fw + 3};
    }
    void Press(int slot) {
        // A non-client press carries screen coordinates, while the moves and the release below
        // arrive as client messages and need the point converted.
        frame->sendMessage(WM_NCLBUTTONDOWN, HTCAPTION, LParamFromPoint(Slot(slot)));
    }
    void MoveTo(Point screen) {
        frame->sendMessage(WM_MOUSEMOVE, MK_LBUTTON,
                           LParamFromPoint(frame->screenToClient(screen)));
    }
    void Release(Point screen) {
        // Settle follows the release so that window changes still waiting in the event queue are
        // done before a test looks at the frame.
        frame->sendMessage(WM_LBUTTONUP, 0, LParamFromPoint(frame->screenToClient(screen)));
        Settle();
    }

    ProjektInfo* song = nullptr;
    CQavMDIChildWnd* frame = nullptr;
};

TEST_F(ChildFrameTest, PressingCloseSlidingToMinimiseAndReleasingMinimises) {
    Press(0);
    // PressedButton counts from 1, one more than the slot number, and 0 means that no button is
    // held.
    EXPECT_EQ(frame->PressedButton(), 1);
    MoveTo(Slot(1));
    EXPECT_EQ(frame->PressedButton(), 2);
    MoveTo(Slot(2));
    EXPECT_EQ(frame->PressedButton(), 3);
    Release(Slot(2));
    EXPECT_TRUE(frame->isIconic());
    // The gesture began on the close button, so this shows that the button under the release
    // decides, not the one first pressed.
    EXPECT_TRUE(frame->exists());
}

TEST_F(ChildFrameTest, LeavingTheRowCancelsThePress) {
    Press(0);
    Point away = Slot(0);
    // 40 pixels down is below the row of buttons. The press is dropped there, and the later
    // release must neither close, minimise nor maximise.
    away.y += 40;
    MoveTo(away);
    EXPECT_EQ(frame->PressedButton(), 0);
    Release(away);
    EXPECT_TRUE(frame->exists());
    EXPECT_FALSE(frame->isIconic());
    EXPECT_FALSE(frame->isZoomed());
}

TEST_F(ChildFrameTest, CaptionDoubleClicksMaximiseAndRestoreAMinimisedOne) {
    frame->sendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_TRUE(frame->isZoomed());
    // Slot is worked out anew on each call, so this press lands on the button of the maximised
    // window and not where it stood before.
    Press(2);
    Release(Slot(2));
    ASSERT_TRUE(frame->isIconic());
    frame->sendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_FALSE(frame->isIconic());
}

TEST_F(ChildFrameTest, TheMinimumSizeAndTheMenuBarsWindowButtons) {
    MinMaxInfo mmi;
    frame->sendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&mmi));
    EXPECT_EQ(mmi.minTrackSize, (Point{360, 270}));
    ASSERT_NE(MenuBar, nullptr);
    // Buttons 5, 6 and 7 of the menu bar are the window buttons. The first one stands for the
    // group here.
    CRepeatButton* windowButton = MenuBar->Button(5);
    ASSERT_NE(windowButton, nullptr);
    Press(1);
    Release(Slot(1));
    ASSERT_TRUE(frame->isZoomed());
    CaptionPaintInfo info;
    platform::Image caption = MakeImage(400, 20);
    Canvas dc(&caption);
    info = {400, 20, &dc};
    // The visibility is checked after a caption paint in both states, because painting the caption
    // is the step after which the menu bar's buttons must match the frame.
    frame->sendMessage(WM_CAPTION_PAINT, 1, reinterpret_cast<LParam>(&info));
    EXPECT_TRUE(windowButton->isVisible());
    Press(1);
    Release(Slot(1));
    ASSERT_FALSE(frame->isZoomed());
    frame->sendMessage(WM_CAPTION_PAINT, 1, reinterpret_cast<LParam>(&info));
    EXPECT_FALSE(windowButton->isVisible());
}

TEST_F(ChildFrameTest, TheMenuBarFollowsTheFrameWithItsWindowButtons) {
    ASSERT_NE(MenuBar, nullptr);
    // The cases alternate between restored and maximised, so each step also switches the buttons.
    // The third one uses the smallest size the main window allows.
    const struct {
        Rect frame;
        bool maximised;
    } cases[] = {
        {Rect::fromSize(0, 0, 800, 600), false},
        {Rect::fromSize(37, 25, 1024, 700), true},
        {Rect::fromSize(5, 9, CMainFrame::kMinTrackWidth, CMainFrame::kMinTrackHeight), false},
        {Rect::fromSize(60, 40, 700, 500), true}};
    for (const auto& c : cases) {
        if (c.maximised) {
            g_pMainFrame->MdiClient().maximize(frame);
            MenuBar->ShowWindowButtons();
        } else {
            g_pMainFrame->MdiClient().restore(frame);
            MenuBar->HideWindowButtons();
        }
        g_pMainFrame->moveWindow(c.frame);
        Settle();
        const Rect R = g_pMainFrame->screenRect();
        const int b = g_pMainFrame->FrameBorder(), t = g_pMainFrame->TitleHeight();
        EXPECT_EQ(MenuBar->screenRect(), Rect::fromSize(R.left + b, R.top + b + t,
                                                        R.width() - 2 * b, CMenuBarDlg::kHeight))
            << c.frame.width();
        const int cw = MenuBar->clientRect().width();
        // In a bar 800 wide the buttons start at 746, 761 and 778. Each is 15 wide, so the first
        // two touch and the third stands 2 pixels apart. The status field then ends at 800 - 54 -
        // 22 = 724.
        const int x[3] = {cw - 54, cw - 39, cw - 22};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(MenuBar->Button(5 + i)->windowRect(), Rect::fromSize(x[i], 1, 15, 15))
                << c.frame.width() << " button " << i;
            EXPECT_EQ(MenuBar->Button(5 + i)->isVisible(), c.maximised) << c.frame.width();
        }
        // The status field ends before the window buttons.
        EXPECT_EQ(MenuBar->StatusRect().right, cw - 54 - 22);
        EXPECT_EQ(PositionMenuBar(), 1);
    }
    // The two globals are cleared one at a time to show that PositionMenuBar returns 0 when either
    // is missing. Both are put back, as the fixture's TearDown still runs after this.
    CMenuBarDlg* bar = MenuBar;
    MenuBar = nullptr;
    EXPECT_EQ(PositionMenuBar(), 0) << "no bar";
    MenuBar = bar;
    CMainFrame* main = g_pMainFrame;
    g_pMainFrame = nullptr;
    EXPECT_EQ(PositionMenuBar(), 0) << "no frame";
    g_pMainFrame = main;
}

TEST_F(ChildFrameTest, TheCaptionShowsTheTitleInTheActiveColour) {
    platform::Image caption = MakeImage(400, 20);
    Canvas dc(&caption);
    CaptionPaintInfo info{400, 20, &dc};
    frame->sendMessage(WM_CAPTION_PAINT, 1, reinterpret_cast<LParam>(&info));
    // Counts the pixels of the exact title colour in the left part of the caption. One is enough,
    // because how many there are depends on the font.
    int active = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 5; x < 100; ++x)
            active += ColorRefFromPixel(caption.pixel(x, y)) == Rgb(228, 228, 228);
    EXPECT_GT(active, 0) << "the title in the active colour";
    // The close button at the caption's right end.
    const platform::Image& close = SkinNamed("CloseUpOther")->Image();
    // The button's image ends flush with the caption's right edge, so for an image 16 wide its
    // pixel (2, 2) is found at x = 386.
    EXPECT_EQ(caption.pixel(400 - close.width() + 2, 2), close.pixel(2, 2));
}

TEST_F(ChildFrameTest, AProjectTheModelClosesIsGoneWhenTheCallReturns) {
    CloseProjekt(song);
    // No events are processed between the close and these checks, so a removal that was merely
    // posted would fail here. The old pointer is compared as an address and not followed.
    for (ProjektInfo* p : Arrangements())
        EXPECT_NE(p, song);
    EXPECT_TRUE(g_pMainFrame->MdiClient().mdiChildren().empty()) << "its window left the area";
    Settle();
}

} // namespace
