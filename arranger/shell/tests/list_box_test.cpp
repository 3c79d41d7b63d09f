#include <gtest/gtest.h>

#include "arranger/shell/controls/my_list_box.h"
#include "platform/ui/canvas_extras.h"
#include "resources/arranger/resource.h"
#include "shell_fixture.h"

namespace {

using platform::ColorRefFromPixel;
using platform::Rgb;

class ListBackgroundTest : public ShellTest {
protected:
    // A one-field list of three entries, painted.
    QImage Paint(CMyListBox& list) {
        EXPECT_TRUE(
            list.CreateWithOptions(&parent, platform::Rect::fromSize(0, 0, 120, 90), 390, 0));
        for (const char* t : {"a.wav", "b.wav", "c.wav"})
            list.addString(t);
        return list.grab();
    }
    platform::Window parent;
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(parent.create("lists", platform::WS_POPUP,
                                  platform::Rect::fromSize(0, 0, 200, 200), nullptr));
    }
};

TEST_F(ListBackgroundTest, ABitmapTilesTheBackgroundAndKeepsItWhenTheColourChanges) {
    const QImage tile = platform::LoadPatternBitmap(IDB_FRAME_192);
    ASSERT_FALSE(tile.isNull());
    ASSERT_LT(tile.width(), 120);
    CMyListBox patterned(IDB_FRAME_192);
    EXPECT_TRUE(patterned.PatternBackground());
    patterned.SetBackColour(Rgb(31, 82, 111));
    EXPECT_TRUE(patterned.PatternBackground());
    const QImage shot = Paint(patterned);
    // Below the entries and right of their text the tiles repeat from the
    // list's corner.
    const int y0 = shot.height() - 6;
    int differ = 0;
    for (int x = 0; x < shot.width(); ++x) {
        const int tx = x % tile.width(), ty = y0 % tile.height();
        EXPECT_EQ(ColorRefFromPixel(shot.pixel(x, y0)), ColorRefFromPixel(tile.pixel(tx, ty))) << x;
        differ += ColorRefFromPixel(tile.pixel(tx, ty)) != Rgb(31, 82, 111);
    }
    EXPECT_GT(differ, 0);

    // Without a bitmap the background is the solid colour, which the colour
    // replaces.
    CMyListBox solid(0);
    EXPECT_FALSE(solid.PatternBackground());
    const QImage white = Paint(solid);
    EXPECT_EQ(ColorRefFromPixel(white.pixel(60, white.height() - 6)), Rgb(255, 255, 255));
    solid.SetBackColour(Rgb(31, 82, 111));
    const QImage blue = solid.grab();
    EXPECT_EQ(ColorRefFromPixel(blue.pixel(60, blue.height() - 6)), Rgb(31, 82, 111));
}

} // namespace
