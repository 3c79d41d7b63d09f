// The editor's controls: their arithmetic as tables, and the image button
// and knob as windows (offscreen).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window.h"
#include "synth/controls/alpha_bitmap.h"
#include "synth/controls/control_math.h"
#include "synth/controls/image_button.h"
#include "synth/controls/knobs.h"
#include "synth/editor/ravlin_form.h"

namespace ravlin {
namespace {

using namespace platform;

TEST(KnobMath, ClampsAndAnglesAtTheEndsAndHalfway) {
    struct Case {
        double in;
        double clamped;
    } clamps[] = {{-5, 0}, {0, 0}, {42.5, 42.5}, {100, 100}, {250, 100}};
    // The table holds both limits themselves as well as values beyond them, so an off-by-one at
    // either end would show.
    for (const Case& c : clamps) {
        EXPECT_EQ(ClampKnobPosition(c.in, 0, 100), c.clamped) << c.in;
    }
    struct Angle {
        double position;
        double degrees;
    } angles[] = {{0, 40}, {100, 320}, {50, 180}, {-20, 40}, {130, 320}};
    for (const Angle& a : angles) {
        const KnobVector v = KnobAngle(a.position, 0, 100, 40, 320);
        // Knob degrees count clockwise from straight down while screen y grows downward, hence the
        // 90 added: position 50 is 40 + 280 / 2 = 180 degrees, and the sine of 270 is -1, which
        // points up.
        const double radians = (a.degrees + 90) * M_PI / 180;
        EXPECT_NEAR(v.cosine, std::cos(radians), 1e-12) << a.position;
        EXPECT_NEAR(v.sine, std::sin(radians), 1e-12) << a.position;
    }
    // Min points down-left, Max down-right, halfway straight up.
    EXPECT_LT(KnobAngle(0, 0, 100, 40, 320).cosine, 0);
    EXPECT_GT(KnobAngle(0, 0, 100, 40, 320).sine, 0);
    EXPECT_GT(KnobAngle(100, 0, 100, 40, 320).cosine, 0);
    EXPECT_NEAR(KnobAngle(50, 0, 100, 40, 320).sine, -1, 1e-12);
}

TEST(KnobMath, DragsMoveSevenHundredthsOfTheRangeAPixelAndClamp) {
    // Rightward and upward pixels both add 0.7 on a range of 100. So (50, -50) counts as 100
    // pixels and gives 70, while 10 pixels down from 50 gives 43. 90 + 70 is held at 100.
    struct Case {
        double from;
        int dx, dy;
        double to;
    } cases[] = {
        {0, 100, 0, 70},   {0, 50, -50, 70}, {50, 0, 10, 43},
        {90, 100, 0, 100}, {10, -100, 0, 0}, {20, 1, 0, 20.7},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DragKnobPosition(c.from, 0, 0, c.dx, c.dy, 0, 100), c.to, 1e-9)
            << c.dx << "," << c.dy;
    }
}

TEST(AlphaBitmap, FoldsReadsAndIgnoresWritesOutside) {
    Image picture = MakeImage(3, 2);
    for (int x = 0; x < 3; ++x) {
        picture.setPixel(x, 0, PixelFromColorRef(Rgb(10 * (x + 1), 0, 0)));
        picture.setPixel(x, 1, PixelFromColorRef(Rgb(0, 10 * (x + 1), 0)));
    }
    TQBitmap b;
    b.Load(picture);
    EXPECT_EQ(b.Stride() % 4, 0);
    // Three pixels of three bytes make 9, padded to 12 for the multiple of four.
    EXPECT_EQ(b.Stride(), 3 * 3 + 3);
    // One entry more than the picture has rows.
    EXPECT_EQ(b.RowOffsets().size(), 3u);
    // Outside reads take the magnitude of the coordinate modulo the size: -4 at width 3 reads
    // column 1, where a plain wraparound would read column 2.
    struct Read {
        int x, y, fx, fy;
    } reads[] = {{-1, 0, 1, 0}, {3, 0, 0, 0}, {-4, 0, 1, 0}, {0, -1, 0, 1}, {2, 3, 2, 1}};
    for (const Read& r : reads) {
        EXPECT_EQ(b.GetPixel(r.x, r.y), b.GetPixel(r.fx, r.fy)) << r.x << "," << r.y;
    }
    // The loop compares two reads of the same getter, so this pins one of them to a known colour.
    EXPECT_EQ(b.GetPixel(-1, 0), Rgb(20, 0, 0));
    // Writes do not fold as reads do. If they did, x = 5 would land on column 2 and mark the
    // bitmap dirty.
    b.SetPixel(5, 0, Rgb(1, 2, 3));
    b.SetPixel(-1, 1, Rgb(1, 2, 3));
    EXPECT_FALSE(b.Dirty());
    b.SetPixel(1, 1, Rgb(1, 2, 3));
    EXPECT_TRUE(b.Dirty());
    EXPECT_EQ(PixelAt(b.Bitmap(), 1, 1), Rgb(1, 2, 3));
}

TEST(AlphaBitmap, ARowTableCoversTallPictures) {
    TQBitmap tall(1, 5000);
    // An assertion that stops the test, since the accesses below rely on the table reaching row
    // 4999.
    ASSERT_EQ(tall.RowOffsets().size(), 5001u);
    tall.SetPixel(0, 4999, Rgb(9, 8, 7));
    EXPECT_EQ(tall.GetPixel(0, 4999), Rgb(9, 8, 7));
}

// A 6 x 5 mark keyed on black: a 4 x 3 block whose rim is half
// transparent and whose inside is opaque.
Image Mark() {
    Image mark = MakeImage(6, 5);
    for (int y = 1; y <= 3; ++y) {
        for (int x = 1; x <= 4; ++x) {
            // Each pixel gets its own red and green pair, so a shifted or mirrored draw cannot
            // pass by chance.
            mark.setPixel(x, y, PixelFromColorRef(Rgb(200 + x, 100 + y, 50)));
        }
    }
    return mark;
}

TEST(AlphaBitmap, TheMaskIsClearRimAndInside) {
    const talphabitmap sprite(Mark(), 0, 16, Rgb(0, 0, 0));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool covered = x >= 1 && x <= 4 && y >= 1 && y <= 3;
            const bool inside = x >= 2 && x <= 3 && y == 2;
            // A covered pixel with an uncovered neighbour counts as rim and gets 136. Only (2, 2)
            // and (3, 2) are surrounded and get 255.
            const int v = !covered ? 0 : inside ? 255 : 136;
            EXPECT_EQ(sprite.Mask().GetPixel(x, y), Rgb(v, v, v)) << x << "," << y;
        }
    }
}

TEST(AlphaBitmap, EveryDrawnPixelIsTheBlendOfSpriteAndBackground) {
    talphabitmap sprite(Mark(), 0, 16, Rgb(0, 0, 0));
    Image target = MakeImage(20, 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            // The largest values, 11 * 19 = 209 and 17 * 11 = 187, still fit a colour byte, so the
            // gradient never wraps.
            target.setPixel(x, y, PixelFromColorRef(Rgb(11 * x, 17 * y, 90)));
        }
    }
    // Drawing overwrites the target, so the expected blend needs the background as it was.
    const Image before = target.copy();
    Canvas dc(&target);
    sprite.Draw(dc, 7, 4);
    const Image mark = Mark();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            const ColorRef back = PixelAt(before, x, y);
            ColorRef want = back;
            const int mx = x - 7, my = y - 4;
            if (mx >= 0 && mx < 6 && my >= 0 && my < 5) {
                const bool covered = mx >= 1 && mx <= 4 && my >= 1 && my <= 3;
                const bool inside = mx >= 2 && mx <= 3 && my == 2;
                const int v = !covered ? 0 : inside ? 255 : 136;
                const ColorRef s = PixelAt(mark, mx, my);
                // Opaque is 255 but the divisor is 256, so even the inside keeps a trace of the
                // background: at (9, 6) red 202 over 99 gives (202 * 255 + 99) / 256 = 201.
                auto mix = [&](int sc, int bc) { return (sc * v + bc * (256 - v)) / 256; };
                want = Rgb(mix(RedOf(s), RedOf(back)), mix(GreenOf(s), GreenOf(back)),
                           mix(BlueOf(s), BlueOf(back)));
            }
            EXPECT_EQ(PixelAt(target, x, y), want) << x << "," << y;
        }
    }
}

TEST(AlphaBitmap, ToleranceDecidesWhatCounts) {
    // The channel differences are summed and must exceed three times the tolerance. At 16 the
    // limit is 48, so (16, 16, 16) and (48, 0, 0) do not count but a sum of 49 does.
    struct Case {
        ColorRef pixel;
        int tolerance;
        bool covers;
    } cases[] = {
        {Rgb(0, 0, 0), 16, false},  {Rgb(16, 16, 16), 16, false}, {Rgb(16, 16, 17), 16, true},
        {Rgb(48, 0, 0), 16, false}, {Rgb(49, 0, 0), 16, true},    {Rgb(1, 0, 0), 0, true},
        {Rgb(0, 0, 0), 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskCovers(c.pixel, Rgb(0, 0, 0), c.tolerance), c.covers)
            << std::hex << c.pixel << " " << c.tolerance;
    }
}

class ControlWindows : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureUiApplication();
        // The host starts hidden; the knob test relies on that to see changes go unreported.
        ASSERT_TRUE(host.create("host", WS_POPUP, Rect::fromSize(0, 0, 200, 200), nullptr));
    }
    Window host;
};

Image Strip(int images, int w, int h) {
    Image strip = MakeImage(images * w, h);
    for (int i = 0; i < images; ++i) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Picture i is a flat red of 40 * (i + 1), so the four pictures of a strip run
                // from 40 to 160 and stay distinguishable.
                strip.setPixel(i * w + x, y, PixelFromColorRef(Rgb(40 * (i + 1), 0, 0)));
            }
        }
    }
    return strip;
}

TEST_F(ControlWindows, ImageButtonIndexesFollowTheMouseAndTheEnabledState) {
    TImageButton b;
    b.StandardIndex = 0;
    b.MouseOverIndex = 1;
    b.MouseDownIndex = 2;
    b.DisabledIndex = 3;
    b.SetImages(MakeImageList(Strip(4, 10, 6), 10));
    ASSERT_TRUE(b.Create(&host, Rect::fromSize(5, 5, 30, 30)));
    EXPECT_EQ(b.windowRect().width(), 10); // the list's image size
    EXPECT_EQ(b.ImageIndex(), 0);
    int left = 0;
    b.OnMouseLeave = [&] { ++left; };
    // Steps run in order on one button, each starting from the state the last one left. x = 30
    // lies outside the 10-pixel width and counts as leaving; the right button shows the pressed
    // picture too.
    struct Step {
        uint32_t msg;
        WParam keys;
        Point at;
        int index;
    } steps[] = {
        {WM_MOUSEMOVE, 0, {3, 3}, 1},
        {WM_LBUTTONDOWN, MK_LBUTTON, {3, 3}, 2},
        {WM_LBUTTONUP, 0, {3, 3}, 1},
        {WM_MOUSEMOVE, 0, {30, 3}, 0},
        {WM_RBUTTONDOWN, MK_RBUTTON, {3, 3}, 2},
    };
    for (const Step& s : steps) {
        b.sendMessage(s.msg, s.keys, LParamFromPoint(s.at));
        EXPECT_EQ(b.ImageIndex(), s.index) << std::hex << s.msg;
    }
    EXPECT_EQ(left, 1);
    b.SetEnabled(false);
    // While disabled, the button shows its disabled picture whatever index is asked for.
    for (int asked : {0, 1, 2, -1}) {
        b.SetImageIndex(asked);
        EXPECT_EQ(b.ImageIndex(), 3) << asked;
    }
    b.SetEnabled(true);
    EXPECT_EQ(b.ImageIndex(), 0);
    b.SetImageIndex(7); // past the list: a cleared picture
    EXPECT_EQ(b.ImageIndex(), 7);
}

TEST_F(ControlWindows, KnobDragsAndReportsOnlyWhileItsWindowShows) {
    TSimpleKnob knob;
    ASSERT_TRUE(knob.Create(&host, Rect::fromSize(0, 0, 64, 64)));
    int changes = 0;
    knob.OnChange = [&] { ++changes; };
    // The position is clamped and stored even while hidden; only the report is held back.
    knob.SetPosition(150);
    EXPECT_EQ(knob.Position(), 100);
    EXPECT_EQ(changes, 0);
    host.showWindow(SW_SHOW);
    knob.SetPosition(-3);
    EXPECT_EQ(knob.Position(), 0);
    EXPECT_EQ(changes, 1);

    // The first move with the button held only anchors the drag. The second is 50 right and 50 up,
    // 100 pixels in all, which adds 70.
    knob.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint({10, 40}));
    knob.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint({60, -10}));
    EXPECT_NEAR(knob.ExactPosition(), 70, 1e-9);
    // Another button state ends the drag; the next drag starts where the
    // mouse is then.
    knob.sendMessage(WM_MOUSEMOVE, 0, LParamFromPoint({0, 0}));
    EXPECT_FALSE(knob.Dragging());
    knob.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint({0, 0}));
    EXPECT_NEAR(knob.ExactPosition(), 70, 1e-9);
    // Shift along with the button is not a plain left drag, so these 50 pixels must not add their
    // 35.
    knob.sendMessage(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, LParamFromPoint({50, 0}));
    EXPECT_NEAR(knob.ExactPosition(), 70, 1e-9);
}

TEST_F(ControlWindows, KnobPaintsItsMarkAtTheAngle) {
    TSimpleKnob knob;
    knob.MinDeg = 40;
    knob.MaxDeg = 320;
    ASSERT_TRUE(knob.Create(&host, Rect::fromSize(0, 0, 64, 64)));
    Image back = MakeImage(64, 64);
    back.fill(PixelFromColorRef(Rgb(30, 30, 30)));
    knob.SetBackground(back);
    Image mark = MakeImage(8, 8);
    for (int y = 2; y < 6; ++y) {
        for (int x = 2; x < 6; ++x) {
            mark.setPixel(x, y, PixelFromColorRef(Rgb(250, 250, 250)));
        }
    }
    knob.SetMark(mark);
    knob.Loading = true;
    knob.SetPosition(50); // straight up: (28, 28 - 18)
    // Centred, the 8-pixel mark starts at (64 - 8) / 2 = 28; the inset of 10 leaves a radius of
    // 18.
    const MarkOrigin at = KnobMarkOrigin(64, 64, 8, 8, 10, 10, knob.Angle(50));
    EXPECT_EQ(at.x, 28);
    EXPECT_EQ(at.y, 10);
    const Image& drawn = knob.Render();
    // An opaque mark pixel blends to (250 * 255 + 30) / 256 = 249, not the full 250.
    EXPECT_EQ(PixelAt(drawn, at.x + 3, at.y + 3), Rgb(249, 249, 249));
    // The mark's own corner is black and so transparent; the background must show through it.
    EXPECT_EQ(PixelAt(drawn, at.x, at.y), Rgb(30, 30, 30));
    EXPECT_EQ(PixelAt(drawn, 28, 50), Rgb(30, 30, 30));
}

TEST_F(ControlWindows, EveryItemOfTheLogoMenuIsEnabledWhenItShows) {
    auto form = TFormRavlinSynth::Make(&host, nullptr, "missing-pictures");
    ASSERT_NE(form, nullptr);
    for (int id : {kCmdRandom, kCmdClear, kCmdLoadPattern, kCmdSavePattern, kCmdAbout}) {
        CmdUI ui(id);
        // Disabled first, so that finding it enabled afterwards proves the form's handler ran.
        ui.enable(false);
        EXPECT_TRUE(form->routeUpdateCommandUI(ui)) << id;
        EXPECT_TRUE(ui.enabled()) << id;
    }
    // Pictures that are missing are grey ones of their size.
    EXPECT_EQ(form->Skin().background.width(), 726);
    EXPECT_EQ(form->Skin().background.height(), 311);
    EXPECT_EQ(PixelAt(form->Skin().led[0], 3, 3), Rgb(128, 128, 128));
}

} // namespace
} // namespace ravlin
