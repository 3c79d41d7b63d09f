/*
 * Drives the skin's buttons, sliders, knobs, level meters, blinking bars and texts with simulated
 * mouse input, window messages and a clock that moves only when a test advances it. A fixture that
 * owns a control has a Make, which places the window in the parent first and then runs the
 * control's setup on the default skin's bitmaps. Results are read back from the notices the parent
 * records, from the control's own getters and from painted pixels compared with the skin. A
 * control placed by MoveToSkinRect lies 3 pixels left of and above its skin coordinates, which
 * explains many of the numbers.
 */
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "studio/skin/level_meter.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_slider.h"
#include "studio/skin/skin_text.h"

namespace studio::testing {
namespace {

using namespace platform;

constexpr int kId = 1485;
// Right and bottom are exclusive, so the button is 32 pixels wide and 18 high.
const Rect kExit{758, 6, 790, 24}; // the default skin's MAINBUTTONS Exit

class SkinButtonTest : public ControlFixture {
protected:
    // Place gets an empty rectangle because MoveToSkinRect then gives the button its real
    // position. With downFace false the second face is null, and the button has to draw its
    // pressed look by itself.
    void Make(uint32_t style, bool downFace = true) {
        Place(button, kId, {}, SS_NOTIFY);
        button.MoveToSkinRect(kExit, false, false);
        button.Setup(kId, &Background("backgrnd1.bmp"),
                     downFace ? &Background("backgrnd2.bmp") : nullptr, "", style, nullptr, nullptr,
                     nullptr, kExit);
    }
    // The button as the parent shows it, against the skin at its rectangle.
    bool ShowsFaceOf(const char* background) {
        // Skin position (758, 6) appears at (755, 3) in the parent. Grabbing the parent and not
        // the button makes a wrongly placed button fail here too.
        const platform::Image shown =
            parent.grab().copy(kExit.left - 3, kExit.top - 3, kExit.width(), kExit.height());
        const platform::Image skin =
            Background(background)
                .Image()
                .copy(kExit.left, kExit.top, kExit.width(), kExit.height());
        // The skin's piece is brought to the grab's pixel format first, as the two pictures could
        // otherwise differ in format alone.
        return shown == skin.convertToFormat(shown.format());
    }
    // Both points are relative to the button; x 60 lies beyond its width of 32.
    const Point inside{10, 8}, outside{60, 8};
    CSkinButton button;
};

TEST_F(SkinButtonTest, IsPlacedAtItsSkinRectangleAndShowsItsFaces) {
    Make(0);
    EXPECT_EQ(button.windowRect(), (Rect{755, 3, 787, 21}));
    EXPECT_TRUE(ShowsFaceOf("backgrnd1.bmp"));
    Press(&button, inside);
    EXPECT_TRUE(ShowsFaceOf("backgrnd2.bmp"));
    Release(&button, inside);
    EXPECT_TRUE(ShowsFaceOf("backgrnd1.bmp"));
    // A release inside sends two notices, the release and then the click. The wparam packs id and
    // code, and the lparam carries the control's address.
    EXPECT_EQ(parent.Codes(), (std::vector<int>{SKN_PRESSED, SKN_RELEASED, SKN_CLICKED}));
    EXPECT_EQ(parent.notices[0].wparam, MakeCommandWParam(kId, SKN_PRESSED));
    EXPECT_EQ(parent.notices[0].lparam, reinterpret_cast<LParam>(&button));
}

// While the button is held its face follows the pointer, up outside and down again inside. Letting
// go outside sends neither release nor click, so a parent cannot count on an SKN_RELEASED for each
// SKN_PRESSED. The mouse capture must be given up all the same.
TEST_F(SkinButtonTest, DraggedOutAPushButtonSendsOnlyThePress) {
    Make(0);
    Press(&button, inside);
    Move(&button, outside);
    EXPECT_FALSE(button.IsFaceDown());
    Move(&button, inside);
    EXPECT_TRUE(button.IsFaceDown());
    Move(&button, outside);
    Release(&button, outside);
    EXPECT_EQ(parent.Codes(), std::vector<int>{SKN_PRESSED});
    EXPECT_EQ(Window::capture(), nullptr);
}

// Between the two clicks that check and uncheck the button lies a press that is abandoned outside;
// it must leave the check mark as it was.
TEST_F(SkinButtonTest, AToggleFlipsOnlyWhenReleasedInside) {
    Make(SKB_TOGGLE);
    Click(&button, inside);
    EXPECT_TRUE(button.IsChecked());
    EXPECT_TRUE(button.IsFaceDown());
    EXPECT_EQ(button.sendMessage(BM_GETCHECK), 1);
    Press(&button, inside);
    Move(&button, outside);
    EXPECT_TRUE(button.IsFaceDown()); // checked: stays down outside
    Release(&button, outside);
    EXPECT_TRUE(button.IsChecked());
    Click(&button, inside);
    EXPECT_FALSE(button.IsChecked());
    EXPECT_TRUE(ShowsFaceOf("backgrnd1.bmp"));
    EXPECT_EQ(button.GetToggleState(), 0);
}

// The repeats are notices with code 0 that come between the press and the release: six within 1000
// ms, and two within 330 ms.
TEST_F(SkinButtonTest, HeldForASecondItRepeatsSixTimes) {
    Make(SKB_AUTO_REPEAT);
    Press(&button, inside);
    clock.advance(1000);
    Pump();
    Release(&button, inside);
    EXPECT_EQ(parent.Codes(),
              (std::vector<int>{SKN_PRESSED, 0, 0, 0, 0, 0, 0, SKN_RELEASED, SKN_CLICKED}));
    // Losing the focus stops the repeats.
    parent.notices.clear();
    Press(&button, inside);
    clock.advance(330);
    // The button is still held here and no release is sent, so the focus message alone has to end
    // the repeats; the next 1000 ms add nothing to the first two.
    button.sendMessage(WM_KILLFOCUS);
    clock.advance(1000);
    Pump();
    EXPECT_EQ(parent.Codes(), (std::vector<int>{SKN_PRESSED, 0, 0}));
}

// GetToggleState answers -1 for a push button, which tells it apart from the 0 of an unchecked
// toggle.
TEST_F(SkinButtonTest, APushButtonIgnoresCheckMessages) {
    Make(0);
    EXPECT_EQ(button.sendMessage(BM_SETCHECK, 1), 0);
    EXPECT_EQ(button.sendMessage(BM_GETCHECK), 0);
    EXPECT_EQ(button.GetToggleState(), -1);
    EXPECT_FALSE(button.IsFaceDown());
    EXPECT_TRUE(ShowsFaceOf("backgrnd1.bmp"));
}

TEST_F(SkinButtonTest, WithoutADownFaceThePressedButtonIsSunken) {
    Make(0, false);
    Press(&button, inside);
    const platform::Image shown = parent.grab();
    // The sunken edge is grey at the top left and white at the bottom right. The button covers
    // columns 755 to 786 and rows 3 to 20, so (786, 20) is its last pixel.
    EXPECT_EQ(ColorRefFromPixel(shown.pixel(755, 3)), Rgb(128, 128, 128));
    EXPECT_EQ(ColorRefFromPixel(shown.pixel(786, 20)), Rgb(255, 255, 255));
    // Inside the edge the up face stays.
    EXPECT_EQ(shown.pixel(765, 10), Background("backgrnd1.bmp").Image().pixel(768, 13));
    Release(&button, inside);
}

// In a double click the second press is told as SKN_DOUBLE_CLICKED in place of SKN_PRESSED, while
// its release sends both usual codes again. A right click sends a single code.
TEST_F(SkinButtonTest, OtherClicksAndDropsReachTheParent) {
    Make(0);
    DoubleClick(&button, inside);
    Click(&button, inside, Button::Right);
    EXPECT_EQ(parent.Codes(),
              (std::vector<int>{SKN_PRESSED, SKN_RELEASED, SKN_CLICKED, SKN_DOUBLE_CLICKED,
                                SKN_RELEASED, SKN_CLICKED, SKN_RIGHT_CLICKED}));
    parent.notices.clear();
    // The query returns what the parent answers, here 7, whereas the drop itself returns 1. Both
    // reach the parent with the button's id as wparam and the lparam unchanged.
    parent.queryAnswer = 7;
    EXPECT_EQ(button.sendMessage(QueryDropMessage(), 0, 1234), 7);
    EXPECT_EQ(button.sendMessage(DoDropMessage(), 0, 1234), 1);
    EXPECT_EQ(parent.notices,
              (std::vector<Notice>{{WM_SKIN_QUERY_DROP, kId, 1234}, {WM_SKIN_DO_DROP, kId, 1234}}));
}

// Bits of the style choose the font size: 0x0010 with 0x0400 gives 14, and with 0x0040 it gives
// 10. Text set later by setText is returned by Caption but does not turn HasCaption true after a
// setup with an empty caption.
TEST_F(SkinButtonTest, FontBitsAndCaptions) {
    Make(0x0010 | 0x0400);
    EXPECT_EQ(button.FontSize(), 14);
    button.Setup(kId, nullptr, nullptr, "", 0x0010 | 0x0040, nullptr, nullptr, nullptr,
                 {0, 0, 1, 1});
    EXPECT_EQ(button.FontSize(), 10);
    EXPECT_FALSE(button.HasCaption());
    button.setText("Play");
    EXPECT_EQ(button.Caption(), "Play");
    EXPECT_FALSE(button.HasCaption());
}

class SkinSliderTest : public ControlFixture {
protected:
    // A slider of the given size at (100, 100) over the default skin's
    // backgrounds.
    void Make(bool horizontal, int w, int h, int maximum, int mark, int position, int tw, int th,
              int moreFlags = 0) {
        Place(slider, 1340, Rect::fromSize(100, 100, w, h), SS_NOTIFY);
        // The braces hold the maximum, the mark and the start position in this order. The mark is
        // the position a double click sends the thumb to.
        slider.SetupFromSkin(1340, {maximum, mark, position}, &parent, &Background("backgrnd1.bmp"),
                             &Background("backgrnd2.bmp"),
                             (horizontal ? SKS_HORIZONTAL : 0) | moreFlags,
                             {100, 100, 100 + w, 100 + h}, tw, th);
    }
    // The scroll notices as (position, code), and the private ones.
    std::vector<std::pair<int, int>> Scrolls() const {
        std::vector<std::pair<int, int>> s;
        // Both scroll messages are accepted, so one helper serves sliders of either direction.
        for (const Notice& n : parent.notices)
            if (n.msg == WM_HSCROLL || n.msg == WM_VSCROLL)
                s.push_back(
                    {static_cast<int>(HiWord(n.wparam)), static_cast<int>(LoWord(n.wparam))});
        return s;
    }
    int Privates(uint32_t msg) const {
        int n = 0;
        for (const Notice& x : parent.notices)
            n += x.msg == msg;
        return n;
    }
    CSkinSlider slider;
};

TEST_F(SkinSliderTest, AHorizontalSliderIsDraggedAndNotifiesWithItsCodes) {
    // The centre of the 12 pixel thumb travels 200 pixels for 200 positions, so one pixel is one
    // step: pressed at 6 and moved to 56, the slider stands at 50.
    Make(true, 212, 16, 200, -1, 0, 12, 16);
    // Track: half 6 .. end 206; the thumb starts at the left.
    EXPECT_EQ(slider.ThumbRect(), (Rect{0, 0, 12, 16}));
    Press(&slider, {6, 8});
    Move(&slider, {56, 8});
    EXPECT_EQ(slider.GetPos(), 50);
    Move(&slider, {400, 8});
    EXPECT_EQ(slider.GetPos(), 200);
    // A further move past the end changes no position but is told again, which is why the expected
    // list holds the far end twice.
    Move(&slider, {401, 8});
    Move(&slider, {-50, 8});
    EXPECT_EQ(slider.GetPos(), 0);
    Release(&slider, {-50, 8});
    EXPECT_EQ(Scrolls(), (std::vector<std::pair<int, int>>{{50, SKS_MOVED},
                                                           {200, SKS_BEYOND_FAR_END},
                                                           {200, SKS_BEYOND_FAR_END},
                                                           {0, SKS_BEYOND_NEAR_END},
                                                           {0, SKS_RELEASED}}));
    // Five scroll notices stand against four private ones, because the release sends no private
    // notice. A private notice follows its scroll notice, so the first one is at index 1.
    EXPECT_EQ(Privates(WM_SKIN_HSLIDER), 4);
    EXPECT_EQ(parent.notices[1], (Notice{WM_SKIN_HSLIDER, 1340, 50}));
}

TEST_F(SkinSliderTest, AVerticalSliderHasItsMaximumAtTheTop) {
    // The thumb's centre runs from 6 at the top to 106 at the bottom, and positions count upwards:
    // at y 56 it is 50 pixels below the top, which gives 100 - 50 = 50. The near end is the top
    // here and so goes with the maximum.
    Make(false, 16, 112, 100, -1, 100, 16, 12);
    EXPECT_EQ(slider.ThumbRect(), (Rect{0, 0, 16, 12}));
    Press(&slider, {8, 6});
    Move(&slider, {8, 56});
    EXPECT_EQ(slider.GetPos(), 50);
    Move(&slider, {8, -30});
    EXPECT_EQ(slider.GetPos(), 100);
    Release(&slider, {8, -30});
    EXPECT_EQ(Scrolls(), (std::vector<std::pair<int, int>>{
                             {50, SKS_MOVED}, {100, SKS_BEYOND_NEAR_END}, {100, SKS_RELEASED}}));
    EXPECT_EQ(Privates(WM_SKIN_VSLIDER), 2);
    // A click below the thumb pages down.
    parent.notices.clear();
    // The thumb covers rows 0 to 11, so this click misses it and takes off a page of 10. Paging
    // sends one moved notice and no release.
    Click(&slider, {8, 100});
    EXPECT_EQ(slider.GetPos(), 90);
    EXPECT_EQ(Scrolls(), (std::vector<std::pair<int, int>>{{90, SKS_MOVED}}));
}

TEST_F(SkinSliderTest, PagesByClicksAndJumpsToTheMarkByADoubleClick) {
    Make(true, 212, 16, 127, 64, 20, 12, 16);
    // Clicks are aimed from the thumb's current centre because each page moves it. The thumb
    // reaches 6 pixels to either side, so offsets of 40 and 20 miss it and 4 hits it.
    const int centre = slider.ThumbCentre();
    Click(&slider, {centre + 40, 8});
    EXPECT_EQ(slider.GetPos(), 30);
    Click(&slider, {slider.ThumbCentre() + 4, 8}); // on the thumb: a drag of nothing
    EXPECT_EQ(slider.GetPos(), 30);
    Click(&slider, {slider.ThumbCentre() - 20, 8});
    Click(&slider, {slider.ThumbCentre() + 20, 8});
    EXPECT_EQ(slider.GetPos(), 30);
    // The first double click goes to the mark at 64 and remembers 30; the second finds the thumb
    // at the mark and returns to 30.
    DoubleClick(&slider, {slider.ThumbCentre(), 8});
    EXPECT_EQ(slider.GetPos(), 64);
    DoubleClick(&slider, {slider.ThumbCentre(), 8});
    EXPECT_EQ(slider.GetPos(), 30);
    // Beyond the maximum is ignored; below the minimum only the page step
    // checks.
    slider.SetPosAndNotify(128);
    EXPECT_EQ(slider.GetPos(), 30);
    slider.SetPosAndNotify(-5);
    EXPECT_EQ(slider.GetPos(), -5);
}

// A song-position bar: a click beside the thumb takes the thumb to the
// pointer and is let go there (which seeks), at either end too; the press
// can go on as a drag.
TEST_F(SkinSliderTest, AClickJumpingSliderTakesTheThumbToTheClick) {
    Make(true, 212, 16, 200, 0, 20, 12, 16, SKS_CLICK_JUMPS);
    // The expected position is the pointer less the 6 pixels before the track: 106 gives 100 and
    // 56 gives 50. Presses at 210 and 1 lie outside the track and are cut to 200 and 0, yet are
    // told as SKS_MOVED and not with the codes of a drag beyond an end.
    const struct {
        int x;      // pressed at
        int dragTo; // moved to before the release, or -1
        std::vector<std::pair<int, int>> scrolls;
    } cases[] = {
        {106, -1, {{100, SKS_MOVED}, {100, SKS_RELEASED}}},
        {210, -1, {{200, SKS_MOVED}, {200, SKS_RELEASED}}},
        {1, -1, {{0, SKS_MOVED}, {0, SKS_RELEASED}}},
        {56, 156, {{50, SKS_MOVED}, {150, SKS_MOVED}, {150, SKS_RELEASED}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.x);
        // The thumb starts well away from the press, at 180 or 20, since a press on the thumb
        // itself would not test the jump. The notices are cleared only after SetPos, so the list
        // holds just what the mouse caused.
        slider.SetPos(k.x < 100 ? 180 : 20);
        parent.notices.clear();
        Press(&slider, {k.x, 8});
        if (k.dragTo >= 0)
            Move(&slider, {k.dragTo, 8});
        Release(&slider, {k.dragTo >= 0 ? k.dragTo : k.x, 8});
        EXPECT_EQ(Scrolls(), k.scrolls);
        EXPECT_EQ(slider.GetPos(), k.scrolls.back().first);
        EXPECT_FALSE(slider.IsDragging());
    }
}

// With no positions to spread over the track, the thumb's centre stands at the far end, 206, and
// not at 6. Dragging it cannot move the position away from 0.
TEST_F(SkinSliderTest, WithMaximumZeroTheThumbSitsAtTheTrackEnd) {
    Make(true, 212, 16, 0, 0, 0, 12, 16);
    EXPECT_EQ(slider.ThumbCentre(), 206);
    Press(&slider, {206, 8});
    Move(&slider, {100, 8});
    EXPECT_EQ(slider.GetPos(), 0);
    Release(&slider, {100, 8});
}

TEST_F(SkinSliderTest, TheThumbsComeFromTheSecondBackgroundSideBySide) {
    // Mark and position are both 0, so the slider begins at its mark. The thumb images are 12
    // pixels wide and start at x 100, 112 and 124 of the second background.
    Make(true, 212, 16, 200, 0, 0, 12, 16);
    const platform::Image& skin2 = Background("backgrnd2.bmp").Image();
    auto shown = [&] { return parent.grab().copy(100, 100, 12, 16); };
    // At the mark: the second image; elsewhere the first; blinking the third.
    EXPECT_EQ(shown(), platform::OpaqueCopy(skin2.copy(112, 100, 12, 16)));
    slider.SetPos(1);
    slider.SetPos(0);
    slider.SetTimerPeriod(200);
    slider.EnableTimer(true);
    // One timer period later the third image has replaced the second, although the position is the
    // mark again.
    clock.advance(200);
    EXPECT_TRUE(slider.Blinking());
    EXPECT_EQ(shown(), platform::OpaqueCopy(skin2.copy(124, 100, 12, 16)));
    slider.EnableTimer(false);
    EXPECT_FALSE(slider.Blinking());
}

class SkinKnobTest : public ControlFixture {
protected:
    // The argument def is the value a double click turns the knob to.
    void Make(int maximum, int def, int value) {
        Place(knob, 1268, Rect::fromSize(50, 50, 40, 40), SS_NOTIFY);
        knob.Setup(1268, maximum, def, &Background("backgrnd1.bmp"), value, &parent, 0,
                   {232, 132, 276, 176});
    }
    // Filtering by message and id leaves the sequence of values this knob has told its parent.
    std::vector<int> Values() const {
        std::vector<int> v;
        for (const Notice& n : parent.notices)
            if (n.msg == WM_SKIN_KNOB && n.wparam == 1268)
                v.push_back(static_cast<int>(n.lparam));
        return v;
    }
    CSkinKnob knob;
};

TEST_F(SkinKnobTest, DraggingUpAndRightTurnsItUp) {
    // Movement is relative, one step per pixel on both axes: the press makes 201, ten up 211 and
    // five left 206. The release tells no value.
    Make(400, 200, 200);
    Press(&knob, {30, 20}); // right half: one up
    Move(&knob, {30, 10});  // ten up
    Move(&knob, {25, 10});  // five left: down
    Release(&knob, {25, 10});
    EXPECT_EQ(Values(), (std::vector<int>{201, 211, 206}));
    EXPECT_EQ(Window::capture(), nullptr);
    Press(&knob, {30, 20});
    // From (30, 20) this is 31970 to the right and 32020 up, 63990 steps together, where a signed
    // 16-bit number ends at 32767. A sum that wrapped could turn the knob down; it has to end at
    // the maximum of 400.
    Move(&knob, {32000, -32000}); // a step beyond what 16 bits hold
    EXPECT_EQ(knob.GetValue(), 400);
    Release(&knob, {32000, -32000});
}

TEST_F(SkinKnobTest, ClicksStepWithinTheRange) {
    // Starting at 1, the first click on the left half reaches 0 and the second must stay there.
    // The 130 clicks below overrun the upper end of 127 in the same way.
    Make(127, 127, 1);
    Click(&knob, {5, 20});
    Click(&knob, {5, 20});
    EXPECT_EQ(knob.GetValue(), 0);
    // Tips are measured within the 40 by 40 knob, whose middle is (20, 20), and y grows downwards.
    const Point tip0 = knob.NeedleTip();
    EXPECT_LT(tip0.x, 20); // down-left at the minimum
    EXPECT_GT(tip0.y, 20);
    for (int i = 0; i < 130; ++i)
        Click(&knob, {35, 20});
    EXPECT_EQ(knob.GetValue(), 127);
    const Point tipMax = knob.NeedleTip();
    EXPECT_GT(tipMax.x, 20); // down-right at the maximum
    EXPECT_GT(tipMax.y, 20);
    Click(&knob, {35, 20}, Button::Right);
    EXPECT_EQ(Values().back(), 127);
}

// The wheel steps a knob by one per notch, up away from the user, within
// its range; each step is told as a turn is.
TEST_F(SkinKnobTest, TheWheelStepsItOnePerNotch) {
    // Starting at 397, the three notches of a single 360 land exactly on the limit. The -60, half
    // a notch, still takes a whole step down to 399, and the 60 before it is not set off against
    // it.
    Make(400, 200, 397);
    // Wheel deltas in turn and the value after each.
    const struct {
        int delta, expected;
    } turns[] = {{120, 398}, {-120, 397}, {360, 400}, {120, 400},
                 {60, 400},  {-60, 399},  {-240, 397}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.delta);
        const size_t told = Values().size();
        // The delta travels in the high word of the wparam. The cast to uint16_t keeps the sign
        // from spreading into higher bits: -120 becomes 0xFF88 and then 0xFF880000.
        const auto wheel = static_cast<WParam>(static_cast<uint16_t>(t.delta)) << 16;
        knob.sendMessage(WM_MOUSEWHEEL, wheel, 0);
        EXPECT_EQ(knob.GetValue(), t.expected);
        // One message gives exactly one notice: three notches are told once, and a turn against
        // the limit is told even though the value stays at 400.
        ASSERT_EQ(Values().size(), told + 1);
        EXPECT_EQ(Values().back(), t.expected);
    }
}

TEST_F(SkinKnobTest, ADoubleClickGoesToTheDefaultAndBack) {
    Make(400, 200, 150);
    DoubleClick(&knob, {20, 20});
    EXPECT_EQ(knob.GetValue(), 200);
    DoubleClick(&knob, {20, 20});
    // Back to the value before: the first click of each double click steps
    // the knob, but that step is not kept as the value to return to.
    EXPECT_EQ(knob.GetValue(), 150);
    // At the default the needle is grey, elsewhere in its colour.
    knob.SetNeedleColor(Rgb(255, 0, 0));
    // The default of 200 is the middle of the range, where the needle points straight up and
    // covers the pixel (20, 10) that is read below.
    DoubleClick(&knob, {20, 20});
    ASSERT_EQ(knob.GetValue(), 200);
    const platform::Image atDefault = knob.image();
    EXPECT_EQ(ColorRefFromPixel(atDefault.pixel(20, 10)), Rgb(160, 160, 160));
    // Two steps to 202 leave the default but hardly turn the needle, so the same pixel still lies
    // on it and shows its colour.
    Click(&knob, {35, 20});
    Click(&knob, {35, 20});
    const platform::Image moved = knob.image();
    EXPECT_EQ(ColorRefFromPixel(moved.pixel(20, 10)), Rgb(255, 0, 0));
}

// A level from 0 to 32767 is mapped to the index of a needle tip. Index 64 has its tip at x 58,
// half of the 116 pixels the meters below are wide. The map must not decrease anywhere, or the
// needle would go back while the level rises.
TEST(NeedleTable, MapsLevelsToTips) {
    const NeedleTable& t = BuildNeedleTable();
    EXPECT_EQ(t.levelMap[0], 0);
    EXPECT_EQ(t.levelMap[999], 41);
    EXPECT_EQ(t.levelMap[1000], 42);
    EXPECT_EQ(t.levelMap[32767], 126);
    EXPECT_EQ(t.tipX[0], 18);
    EXPECT_EQ(t.tipY[0], 37);
    EXPECT_EQ(t.tipX[64], 58);
    EXPECT_EQ(t.tipY[64], 18);
    for (int l = 1; l < 32768; ++l)
        ASSERT_GE(t.levelMap[l], t.levelMap[l - 1]) << l;
}

class LevelMeterTest : public ControlFixture {};

// The fall depends on the number of paints and not on time, so each image() call counts: 30000
// becomes 29700 and then 29403. The level last painted is read from the shared needle table, not
// from the meter.
TEST_F(LevelMeterTest, RisesAtOnceAndFallsBackByOnePercentAPaint) {
    CLevelMeter meter;
    Place(meter, 1858, Rect::fromSize(315, 37, 116, 80));
    meter.Setup(1858, 32768, &Background("backgrnd1.bmp"), 1, {318, 40, 434, 120});
    meter.SetLevel(30000);
    meter.image();
    EXPECT_EQ(SharedNeedleTable().lastLevel, 30000);
    meter.SetLevel(0);
    meter.image();
    EXPECT_EQ(SharedNeedleTable().lastLevel, 29700);
    // No new level is set here; invalidating the meter is what makes the next image() paint again
    // and take off another percent.
    meter.invalidate(false);
    meter.image();
    EXPECT_EQ(SharedNeedleTable().lastLevel, 29403);
    // The cut to 32767 comes before the check against the meter's own maximum. That is why 40000
    // is accepted with a maximum of 32768, while 1001 with a maximum of 1000 leaves the level at
    // 0.
    meter.SetLevel(40000); // cut to the largest level
    EXPECT_EQ(meter.Level(), 32767);
    CLevelMeter small;
    Place(small, 1859, Rect::fromSize(0, 0, 116, 80));
    small.Setup(1859, 1000, nullptr, 1, {0, 0, 116, 80});
    small.SetLevel(1001); // above its maximum: ignored
    EXPECT_EQ(small.Level(), 0);
}

class BlinkDisplayTest : public ControlFixture {
protected:
    void Make(int maximum, int steps, int flags) {
        Place(bar, 1857, Rect::fromSize(505, 523, 132, 10));
        bar.Setup(1857, maximum, steps, &Background("backgrnd1.bmp"), &Background("backgrnd2.bmp"),
                  flags, {508, 526, 640, 536});
    }
    CBlinkDisplay bar;
};

TEST_F(BlinkDisplayTest, LightsItsShareOfTheWidth) {
    // The level is the value cut down to whole units of maximum / steps: 32768 / 70 is 468, and
    // 1000 holds two of these, 936. With 50 steps for 10 the division gives 0, the unit becomes 1
    // and 7 stays 7. With 0 steps nothing is lit.
    struct Case {
        int maximum, steps, value, level;
    };
    // Step counts of 0 or above the maximum keep a unit of at least 1.
    const Case cases[] = {
        {100, 100, 57, 57}, {32768, 70, 1000, 936}, {10, 0, 7, 0}, {10, 50, 7, 7}};
    for (const Case& c : cases) {
        // The same bar serves all the cases, so its window is destroyed before Make places it
        // again.
        bar.destroy();
        Make(c.maximum, c.steps, BLINK_HORIZONTAL);
        bar.SetLevel(c.value);
        EXPECT_EQ(bar.Level(), c.level);
        EXPECT_EQ(bar.LitLength(), 132 * c.level / c.maximum);
    }
    // The lit part is the second background's, the rest the first's.
    bar.destroy();
    Make(100, 100, BLINK_HORIZONTAL);
    bar.SetLevel(57);
    // At 57 of 100 the lit part is 132 * 57 / 100 = 75 pixels, so column 5 is lit and column 80 is
    // not. The bar's skin rectangle starts at (508, 526), which puts its pixel (5, 5) at (513,
    // 531).
    const platform::Image shown = bar.image();
    EXPECT_EQ(shown.pixel(5, 5), Background("backgrnd2.bmp").Image().pixel(513, 531));
    EXPECT_EQ(shown.pixel(80, 5), Background("backgrnd1.bmp").Image().pixel(588, 531));
}

TEST_F(BlinkDisplayTest, FallsBackByTwoUnitsEveryFiftyMilliseconds) {
    Make(32768, 70, BLINK_HORIZONTAL | BLINK_FALL_BACK);
    bar.SetLevel(2000); // 4 units of 468
    EXPECT_EQ(bar.Level(), 1872);
    // A lower level does not pull the bar down at once. Each 50 ms take off 2 * 468 = 936, so 1872
    // reaches 0 on the second tick and stays there on the third.
    bar.SetLevel(0);
    EXPECT_EQ(bar.Level(), 1872);
    clock.advance(50);
    EXPECT_EQ(bar.Level(), 936);
    clock.advance(100);
    EXPECT_EQ(bar.Level(), 0);
    // A tick would take off more than the one lit unit of 468, so the level stops at 0. The bar
    // falls all the way even though 500 was the last level set.
    bar.SetLevel(500); // one unit
    clock.advance(50);
    EXPECT_EQ(bar.Level(), 0);
}

class SkinTextTest : public ControlFixture {};

TEST_F(SkinTextTest, TheFirstBackgroundThatAppliesIsDrawn) {
    // The parent paints a colour that no skin background has.
    struct Case {
        int flags;
        bool face;
        ColorRef corner;
    };
    const ColorRef parentColour = Rgb(192, 192, 192);
    const platform::Image& skin = Background("backgrnd1.bmp").Image();
    // The cases show the precedence: transparent wins over black, black over solid, and solid over
    // the skin's bitmap. With neither a flag nor a face the corner is light grey.
    const Case cases[] = {
        {SKT_BLACK | SKT_SOLID, true, Rgb(0, 0, 0)},
        {SKT_BLACK | SKT_SOLID | SKT_TRANSPARENT, true, parentColour},
        {SKT_SOLID, true, Rgb(128, 128, 128)},
        {0, true, ColorRefFromPixel(skin.pixel(20, 40))},
        {0, false, Rgb(192, 192, 192)},
    };
    for (const Case& c : cases) {
        CSkinText text;
        Place(text, 1794, {});
        text.MoveToSkinRect({20, 40, 120, 58}, false, false);
        text.Setup(1794, "03:45", 12, Rgb(255, 255, 0), c.flags,
                   c.face ? &Background("backgrnd1.bmp") : nullptr, {20, 40, 120, 58});
        EXPECT_EQ(ColorRefFromPixel(text.image().pixel(0, 0)), c.corner) << c.flags;
        EXPECT_EQ(text.windowRect(), (Rect{17, 37, 117, 55}));
    }
}

TEST_F(SkinTextTest, TextColourAndNumbers) {
    CSkinText text;
    Place(text, 1807, Rect::fromSize(10, 10, 60, 16));
    text.Setup(1807, "", 12, Rgb(1, 2, 3), SKT_WINDOW_TEXT, nullptr, {0, 0, 60, 16});
    // SetTextColor returns the colour it replaces, so the second call also proves that the first
    // took effect.
    EXPECT_EQ(text.SetTextColor(Rgb(4, 5, 6)), Rgb(1, 2, 3));
    EXPECT_EQ(text.SetTextColor(Rgb(7, 8, 9)), Rgb(4, 5, 6));
    text.SetNumber(-42);
    EXPECT_EQ(text.Text(), "-42");
    text.setText("12:34");
    EXPECT_EQ(text.Text(), "12:34");
}

} // namespace
} // namespace studio::testing

namespace studio::testing {
namespace {

using namespace platform;

// A 24-bit face of the skin's key colour with a grey disc in its middle.
CDIB KeyedFace(int size) {
    CDIB face;
    EXPECT_EQ(face.Create(size, size, 3), 1);
    std::vector<uint8_t>& bits = face.EditBits();
    // Rows of a DIB are padded to a multiple of 4 bytes; 40 pixels take 120 bytes, which needs no
    // padding.
    const int stride = (size * 3 + 3) / 4 * 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2;
            // For size 40 the limit is 1600 / 9 = 177, a radius of about 13, so the corners keep
            // the key colour. As the disc is centred, the order of the rows hardly matters.
            const bool disc = dx * dx + dy * dy < size * size / 9;
            uint8_t* p = bits.data() + static_cast<size_t>(y) * stride + x * 3;
            p[0] = disc ? 128 : 255; // blue, green, red
            p[1] = disc ? 128 : 0;
            p[2] = disc ? 128 : 255;
        }
    face.EndEdit();
    return face;
}

TEST_F(SkinKnobTest, TheSkinsKeyColourShowsTheWindowBehindTheKnob) {
    // Setup is given the address of this face, so it is declared outside the loop and outlives
    // both knobs.
    const CDIB face = KeyedFace(40);
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        CSkinKnob k;
        Place(k, 1269, Rect::fromSize(50, 50, 40, 40), SS_NOTIFY);
        k.Setup(1269, 100, 50, &face, 50, &parent, flags, {0, 0, 40, 40});
        {
            // The inner block ends the drawing context before the knob is painted again.
            WindowDC dc(&parent);
            dc.fillRect({0, 0, 200, 200}, Rgb(10, 200, 30));
        }
        // The parent turned green only after the knob was set up, so the knob has to be painted
        // anew to take up that colour.
        k.invalidate();
        k.updateWindow();
        const Image shown = k.image();
        int magenta = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                magenta += PixelAt(shown, x, y) == kMagentaKey;
        EXPECT_EQ(magenta, 0);
        EXPECT_EQ(PixelAt(shown, 1, 1), Rgb(10, 200, 30)) << "the window behind, in a corner";
        // The pixel is 6 left of and 8 below the middle; 36 + 64 = 100 is under the disc's limit
        // of 177. It also keeps clear of the needle, which points up at 50 of 100.
        EXPECT_EQ(PixelAt(shown, 14, 28), Rgb(128, 128, 128)) << "the face's own disc";
        k.destroy();
    }
}

} // namespace
} // namespace studio::testing
