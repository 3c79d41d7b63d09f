/*
 * Checks an owner-drawn menu loaded from the studio's resource script, by its item rectangles, its
 * texts and the pixels of a rendered picture. The fixture sets up the UI application, the fonts
 * and the current resources before the menu is made, then gives it two pairs of colours and two
 * font heights. Both tests ask for the layout and the picture separately and use the rectangles to
 * find the pixels to compare.
 */
#include <gtest/gtest.h>

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/dialogs/owner_draw_menu.h"

namespace studio {
namespace {

using namespace platform;

class OwnerDrawMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureUiApplication();
        RegisterProgramFonts();
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        owned = std::make_unique<COwnerDrawMenu>();
        ASSERT_EQ(menu().LoadOwnerDrawMenu(IDR_MAIN_MENU, IDB_MENU), 1);
        menu().SetBackColors(Rgb(0, 48, 0), Rgb(255, 180, 0));
        menu().SetTextColors(Rgb(222, 214, 0), Rgb(0, 0, 0));
        menu().SetFontHeights(11, 12);
    }
    // The current resources are a bare pointer to a member of the fixture, so it is cleared here,
    // while that member still exists.
    void TearDown() override { SetCurrentResources(nullptr); }
    ResourceModule resources;
    // Made once the application exists: the menu makes its fonts at once.
    std::unique_ptr<COwnerDrawMenu> owned;
    COwnerDrawMenu& menu() { return *owned; }
};

TEST_F(OwnerDrawMenuTest, SeparatorsShowTheMenuBitmapInATenPixelBand) {
    ASSERT_GT(menu().count(), 10);
    int separator = -1;
    for (int i = 0; i < menu().count() && separator < 0; ++i)
        if (menu().entries()[i].separator())
            separator = i;
    ASSERT_GE(separator, 0);
    EXPECT_EQ(menu().entries()[separator].flags, MF_SEPARATOR | MF_OWNERDRAW);
    const std::vector<Rect> items = menu().layout();
    EXPECT_EQ(items[separator].height(), 10);
    EXPECT_EQ(items[0].height(), menu().ItemHeight());
    const platform::Image img = menu().render();
    CDIB band;
    ASSERT_EQ(band.LoadResource(IDB_MENU), 1);
    // The band's rows 4 and 5 (light and dark) land on the same rows.
    const Rect r = items[separator];
    // The middle of the separator is compared with column 60 of the bitmap. Row 1 must show the
    // normal back colour instead.
    const int x = r.left + r.width() / 2;
    EXPECT_EQ(img.pixel(x, r.top + 4), band.Image().pixel(60, 4));
    EXPECT_EQ(img.pixel(x, r.top + 5), band.Image().pixel(60, 5));
    EXPECT_EQ(ColorRefFromPixel(img.pixel(x, r.top + 1)), Rgb(0, 48, 0));
}

TEST_F(OwnerDrawMenuTest, TheWidthComesFromTheSelectedFontAndCheckedItemsAreMarked) {
    LogFont lf;
    // Height -12 matches the second value given to SetFontHeights, so the expected width follows
    // the selected font and not the 11 of the other. The five blanks measured below are the prefix
    // of an unchecked label.
    lf.height = -12;
    lf.weight = 400;
    lf.pitchAndFamily = 0x22;
    lf.faceName = "Arial";
    Font selected(lf);
    platform::Image scratch = MakeImage(1, 1);
    Canvas dc(&scratch);
    dc.selectFont(&selected);
    EXPECT_EQ(menu().ItemWidth(), dc.textExtent("     " + menu().LongestText()).cx);
    EXPECT_EQ(COwnerDrawMenu::DisplayLabel("Options...", true), "  > Options...");
    EXPECT_EQ(COwnerDrawMenu::DisplayLabel("Options...", false), "     Options...");
    // A highlighted item is drawn in the selected colours.
    const std::vector<Rect> items = menu().layout();
    const platform::Image img = menu().render(0);
    // render(0) highlights item 0 alone, so item 1 keeps the normal back colour at the same spot
    // near its right edge.
    EXPECT_EQ(ColorRefFromPixel(img.pixel(items[0].right - 2, items[0].top + 1)), Rgb(255, 180, 0));
    EXPECT_EQ(ColorRefFromPixel(img.pixel(items[1].right - 2, items[1].top + 1)), Rgb(0, 48, 0));
}

} // namespace
} // namespace studio
