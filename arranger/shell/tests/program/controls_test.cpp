/*
 * Drives buttons, faders and text displays with raw window messages and checks their values, their
 * pictures and what they report to their owner. Each control is created as a child of an owner
 * window that records button commands and fader notices, and is then given its setup record.
 * Repeat timing runs on the fixture's clock, which the test advances by hand. Commands are counted
 * after the event queue has been processed, while fader notices are read straight after the
 * message that caused them.
 */
#include <vector>

#include "arranger/model/project/document/document_core.h"
#include "arranger/shell/controls/fader_ctrl.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/ui/windows/application.h"

using namespace platform;

namespace {

// An owner window that keeps the commands and fader notices it receives.
class Owner : public Window {
public:
    std::vector<WParam> commands;
    std::vector<std::pair<uint32_t, LParam>> faders;
    // Recording does not consume a message: everything still goes on to Window. For a fader notice
    // the kept lParam is the new value, for a command the kept wParam holds id and code.
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_COMMAND)
            commands.push_back(wp);
        if (msg == WM_FADER_HORIZONTAL || msg == WM_FADER_VERTICAL)
            faders.push_back({msg, lp});
        return Window::onMessage(msg, wp, lp);
    }
};

class ControlsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The owner has to exist before any control, because the helpers pass it as the parent in
        // create.
        ASSERT_TRUE(owner.create("owner", WS_OVERLAPPED, Rect::fromSize(0, 0, 400, 300), nullptr));
    }
    // Creates the window first and applies the setup second. The same id goes to both, and it is
    // the low word of the commands the owner receives.
    void Button(CRepeatButton& b, uint32_t style, int id = 700) {
        ASSERT_TRUE(b.create("t", WS_CHILD | WS_VISIBLE, {10, 10, 38, 36}, &owner, id));
        ButtonSetup s;
        s.id = id;
        s.upBitmap = "bitmaps\\cmd00u.bmp";
        s.downBitmap = "bitmaps\\cmd00s.bmp";
        s.style = style;
        b.Setup(s);
    }
    void Click(Window& w, uint32_t down, uint32_t up, Point at = {5, 5}) {
        w.sendMessage(down, MK_LBUTTON, LParamFromPoint(at));
        w.sendMessage(up, 0, LParamFromPoint(at));
    }
    Owner owner;
};

TEST_F(ControlsTest, AnAutoRepeatButtonHeldForOneSecondRepeatsEvery180Ms) {
    struct Case {
        uint32_t style;
        size_t expected;
    };
    // Five ticks in a second, plus the click at the release, or at the
    // press with command-on-press.
    for (Case c :
         {Case{RB_AUTO_REPEAT, 6}, Case{RB_AUTO_REPEAT | RB_COMMAND_ON_PRESS, 6}, Case{0, 1}}) {
        CRepeatButton b;
        Button(b, c.style);
        // One owner serves all three cases, so commands of the case before must not count in this
        // one.
        owner.commands.clear();
        b.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
        EXPECT_TRUE(b.shownDown());
        // At 180 ms the ticks fall at 180, 360, 540, 720 and 900; the next would come at 1080,
        // after the release. That makes five, and the click makes six.
        clock.advance(1000);
        b.sendMessage(WM_LBUTTONUP, 0, MakeLParam(5, 5));
        // The repeat timer carries the button's id and has to end with the release, or commands
        // would go on coming.
        EXPECT_FALSE(b.hasTimer(700));
        UiApplication::processEvents();
        EXPECT_EQ(owner.commands.size(), c.expected) << c.style;
        for (WParam wp : owner.commands)
            EXPECT_EQ(wp, 700u);
    }
}

TEST_F(ControlsTest, ToggleButtonsFlipOnlyOnAReleaseInside) {
    CRepeatButton b;
    Button(b, RB_TOGGLE);
    Click(b, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_EQ(b.GetCheck(), 1);
    EXPECT_TRUE(b.shownDown());
    b.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    b.sendMessage(WM_LBUTTONUP, 0, MakeLParam(200, 5)); // released outside
    EXPECT_EQ(b.GetCheck(), 1);
    b.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    // The check is 1 here. If this message took effect, the release would flip 0 to 1; the 0
    // expected below shows that it was dropped and the release flipped 1 to 0.
    b.sendMessage(BM_SETCHECK, 0, 0); // ignored while held
    b.sendMessage(WM_LBUTTONUP, 0, MakeLParam(5, 5));
    EXPECT_EQ(b.GetCheck(), 0);
    UiApplication::processEvents();
    // Three presses but two commands: the release outside sent none.
    EXPECT_EQ(owner.commands.size(), 2u);

    CRepeatButton plain;
    Button(plain, RB_NO_PRESS_LOOK, 701);
    plain.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    EXPECT_FALSE(plain.shownDown());
    // A button without RB_TOGGLE has no check state and answers -1, not 0.
    EXPECT_EQ(plain.GetCheck(), -1);
}

TEST_F(ControlsTest, DoubleAndRightClicksCarryTheirCodes) {
    CRepeatButton b;
    Button(b, 0);
    owner.commands.clear();
    Click(b, WM_LBUTTONDOWN, WM_LBUTTONUP);
    Click(b, WM_LBUTTONDBLCLK, WM_LBUTTONUP);
    Click(b, WM_RBUTTONDOWN, WM_RBUTTONUP);
    UiApplication::processEvents();
    // The low word is the id 700 and the high word the code: 5 for the double click, 2 for the
    // right click. Three clicks give four commands, as the double click brings a plain one as
    // well.
    EXPECT_EQ(owner.commands, (std::vector<WParam>{700, 700 + 0x50000, 700, 700 + 0x20000}));
}

TEST_F(ControlsTest, PressedButtonsShowTheirDownPicture) {
    CRepeatButton b;
    Button(b, 0);
    Image up = b.grab();
    b.Press();
    Image down = b.grab();
    EXPECT_NE(up, down);
    b.Release();
    EXPECT_EQ(b.grab(), up);
    // Disabled without a disabled picture: the up picture in grey.
    b.enableWindow(false);
    Image grey = b.grab();
    ColorRef p = PixelAt(grey, 10, 10);
    // Equal red, green and blue mean the pixel has no colour left.
    EXPECT_EQ(RedOf(p), GreenOf(p));
    EXPECT_EQ(GreenOf(p), BlueOf(p));
}

TEST_F(ControlsTest, SpaceTogglesPlaybackOncePerPress) {
    CRepeatButton b;
    Button(b, 0);
    ProjektInfo* saved = CurrentProjekt;
    // The address is that of an Owner, so no project field may be read through it. The saved
    // pointer goes back before the result is checked.
    CurrentProjekt = reinterpret_cast<ProjektInfo*>(&owner);
    b.sendMessage(WM_KEYDOWN, VK_SPACE, 1);
    // The flag in lParam says the key was already down, which is how a held key is told from a
    // second press.
    b.sendMessage(WM_KEYDOWN, VK_SPACE, 1 | kKeyPreviousState); // held: a repeat
    CurrentProjekt = saved;
    EXPECT_EQ(neighbours.count("TogglePlayback"), 1);
}

class FaderTest : public ControlsTest {
protected:
    // The style picks the pictures too, so that thumb and track lie the same way as the fader
    // moves. Notices go to the recording owner.
    void Fader(CFaderCtrl& f, Rect r, int16_t max, int16_t def, int16_t value, uint32_t style) {
        ASSERT_TRUE(f.create("", WS_CHILD | WS_VISIBLE, r, &owner, 800));
        FaderSetup s;
        s.id = 800;
        s.maximum = max;
        s.defaultValue = def;
        s.initialValue = value;
        s.owner = &owner;
        s.thumbBitmap =
            (style & FD_HORIZONTAL) ? "Bitmaps\\KXFader_Thumb.bmp" : "Bitmaps\\KXFader_ThumbV.bmp";
        s.trackBitmap = (style & FD_HORIZONTAL) ? "Bitmaps\\KXFadeBK_150_18.bmp"
                                                : "Bitmaps\\KXFadeBK_18_150.bmp";
        s.style = style;
        f.Setup(s);
    }
};

TEST_F(FaderTest, ThumbPositionsFollowTheValue) {
    struct Case {
        bool horizontal;
        int16_t max, value;
        int position, thumbTop, thumbLeft;
    };
    // Horizontal 150 x 18, thumb 30 x 18: positions 15 to 135. Vertical
    // 18 x 150, thumb 10 x 20: positions 10 (maximum) to 140 (zero).
    const Case cases[] = {
        {true, 100, 0, 15, 0, 0},    {true, 100, 100, 135, 0, 120}, {true, 100, 50, 75, 0, 60},
        {true, 0, 0, 15, 0, 0}, // no range: lowest
        {false, 127, 127, 10, 0, 4}, {false, 127, 0, 140, 130, 4},  {false, 0, 0, 10, 0, 4},
    };
    // Horizontal travel is 135 - 15 = 120, so 50 of 100 gives 15 + 60 = 75, and the thumb starts
    // half its width earlier, at 60. Vertical travel is 130 and runs downwards from the maximum:
    // value 0 sits at 140 with its top at 130, and a thumb 10 wide is centred in 18 at left 4.
    // With a maximum of 0 the horizontal thumb rests at 15, the vertical one at 10.
    for (const Case& c : cases) {
        CFaderCtrl f;
        Fader(f, c.horizontal ? Rect{0, 0, 150, 18} : Rect{0, 0, 18, 150}, c.max, 0, c.value,
              c.horizontal ? FD_HORIZONTAL : 0);
        f.ComputeGeometry();
        EXPECT_EQ(f.ThumbPosition(), c.position) << c.horizontal << " " << c.max << " " << c.value;
        EXPECT_EQ(f.ThumbRect().top, c.thumbTop);
        EXPECT_EQ(f.ThumbRect().left, c.thumbLeft);
        f.grab(); // paints without dividing by zero
    }
}

TEST_F(FaderTest, PageStepsDragsAndDoubleClicks) {
    CFaderCtrl f;
    Fader(f, {0, 0, 18, 150}, 127, 64, 100, 0);
    f.ComputeGeometry();
    // A press below the thumb lowers the value by the page step.
    f.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(9, 145));
    f.sendMessage(WM_LBUTTONUP, 0, MakeLParam(9, 145));
    // The page step is 2 here: 100 becomes 98, with a single notice for press and release
    // together.
    EXPECT_EQ(f.GetPos(), 98);
    ASSERT_EQ(owner.faders.size(), 1u);
    EXPECT_EQ(owner.faders[0], (std::pair<uint32_t, LParam>{WM_FADER_VERTICAL, 98}));

    // Dragging notifies on every move, also without a change.
    owner.faders.clear();
    // The value has changed since the last call, so the geometry is worked out again before the
    // thumb is aimed at.
    f.ComputeGeometry();
    Point thumb{9, f.ThumbPosition()};
    f.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, LParamFromPoint(thumb));
    // 13 pixels are a tenth of the 130 of travel, so about 13 of the 127 steps are lost.
    f.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(9, thumb.y + 13));
    f.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(9, thumb.y + 13));
    f.sendMessage(WM_LBUTTONUP, 0, MakeLParam(9, thumb.y + 13));
    // Only the two moves count; the press on the thumb and the release add no notice.
    EXPECT_EQ(owner.faders.size(), 2u);
    int dragged = f.GetPos();
    EXPECT_LT(dragged, 98);

    // A double click on the thumb jumps to the default, a second back.
    std::vector<std::pair<int, int>> reports;
    // The callback writes into the local vector, so it has to be taken out again before the test
    // returns.
    SetMixerFaderReport([&](int32_t, int16_t v, int32_t prev, int) {
        reports.push_back({v, prev});
    });
    CFaderCtrl mixer;
    Fader(mixer, {30, 0, 48, 150}, 127, 64, 100, FD_REPORT_TO_MIXER);
    mixer.ComputeGeometry();
    Point t{9, mixer.ThumbPosition()};
    mixer.sendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, LParamFromPoint(t));
    EXPECT_EQ(mixer.GetPos(), 64);
    mixer.ComputeGeometry();
    t = {9, mixer.ThumbPosition()};
    mixer.sendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON | MK_SHIFT, LParamFromPoint(t));
    EXPECT_EQ(mixer.GetPos(), 100);
    SetMixerFaderReport(nullptr);
    // The third argument of the report is -1 for the jump to the default and -2 for the jump back.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{64, -1}, {100, -2}}));
}

TEST_F(FaderTest, SetPosClampsAndSetPosNotifyIgnoresTooLargeValues) {
    CFaderCtrl f;
    Fader(f, {0, 0, 150, 18}, 100, 0, 10, FD_HORIZONTAL);
    f.SetPos(500);
    EXPECT_EQ(f.GetPos(), 100);
    f.SetPosNotify(101, 1);
    EXPECT_EQ(f.GetPos(), 100);
    // The value was already 100, so GetPos alone could not tell clamping from ignoring. The empty
    // list does, and it shows that SetPos sends no notice either.
    EXPECT_TRUE(owner.faders.empty());
    f.SetPosNotify(40, 1);
    EXPECT_EQ(owner.faders.size(), 1u);
    f.OffsetPos(-100);
    // 40 - 100 would be -60; the offset stops at the lower end.
    EXPECT_EQ(f.GetPos(), 0);
}

TEST_F(ControlsTest, TextDisplaysTakeTheOwnersBackgroundWhenTransparent) {
    CTextDisplay t;
    ASSERT_TRUE(t.create("Item", WS_CHILD | WS_VISIBLE, {50, 50, 150, 70}, &owner, 900));
    TextSetup s;
    s.text = "";
    s.style = TD_TEXT_FROM_ITEM | TD_TRANSPARENT;
    t.Setup(s);
    // With TD_TEXT_FROM_ITEM the window's own text is shown, not the empty one of the setup.
    EXPECT_EQ(t.GetText(), "Item");
    Image img = t.grab();
    // The owner erases in light grey; a corner of the text field shows it.
    EXPECT_EQ(PixelAt(img, 0, 0), Rgb(192, 192, 192));
    t.sendMessage(WM_SETTEXT, 0, reinterpret_cast<LParam>("Neu"));
    EXPECT_EQ(t.GetText(), "Neu");
}

} // namespace
