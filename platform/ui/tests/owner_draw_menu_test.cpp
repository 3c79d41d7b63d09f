#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/menus/owner_draw_menu.h"
#include "test_app.h"

using namespace platform;

namespace {

// The shared part alone: texts are measured by the normal font only.
class PlainMenu : public OwnerDrawMenu {
public:
    using OwnerDrawMenu::ForEachPass;
    using OwnerDrawMenu::NormalFont;
    using OwnerDrawMenu::SelectedFont;
    int remeasured = 0;

protected:
    void MeasureAppended(const std::string& text) override { Widen(TextSize(NormalFont(), text)); }
    void Remeasure() override { ++remeasured; }
};

// A row redrawn when the highlight moves onto it or off it is drawn once,
// in the look it now has; a whole redraw starts from the normal look.
TEST(OwnerDrawMenu, EachDrawingActionDrawsTheRowInTheLookItNowHas) {
    using Pass = std::pair<bool, bool>; // selected, whole
    const struct {
        uint32_t action, state;
        std::vector<Pass> passes;
    } cases[] = {
        {ODA_DRAWENTIRE, 0, {{false, true}}},
        {ODA_DRAWENTIRE, ODS_SELECTED, {{false, true}, {true, false}}},
        {ODA_SELECT, ODS_SELECTED, {{true, false}}},
        {ODA_SELECT, 0, {{false, false}}},
        {ODA_FOCUS, ODS_SELECTED, {}},
    };
    for (const auto& c : cases) {
        DrawItemInfo di;
        di.action = c.action;
        di.state = c.state;
        std::vector<Pass> passes;
        PlainMenu::ForEachPass(
            di, [&](bool selected, bool whole) { passes.emplace_back(selected, whole); });
        EXPECT_EQ(passes, c.passes) << "action " << c.action << ", state " << c.state;
    }
}

// The fonts follow every change of the description or the heights, also
// after they were used once.
TEST(OwnerDrawMenu, FontsFollowTheDescriptionAndTheHeights) {
    EnsureTestApp();
    PlainMenu menu;
    EXPECT_EQ(menu.NormalFont().description().faceName, "Arial");
    EXPECT_EQ(menu.SelectedFont().description().height, -11);
    menu.SetFontHeights(13, 15);
    EXPECT_EQ(menu.NormalFont().description().height, -13);
    EXPECT_EQ(menu.SelectedFont().description().height, -15);
    LogFont other = OwnerDrawMenu::DefaultFont();
    other.faceName = "MS Sans Serif";
    other.height = -30;
    menu.SetFont(other);
    EXPECT_EQ(menu.NormalFont().description().faceName, "MS Sans Serif");
    EXPECT_EQ(menu.NormalFont().description().height, -13);
    EXPECT_EQ(menu.SelectedFont().description().height, -15);
    EXPECT_EQ(menu.remeasured, 2);

    menu.AppendItem(7, "Seven");
    menu.AppendItem(9, {});
    ASSERT_EQ(menu.count(), 2);
    EXPECT_EQ(menu.entries()[0].flags, MF_OWNERDRAW);
    EXPECT_EQ(menu.entries()[1].flags, MF_SEPARATOR | MF_OWNERDRAW);
    EXPECT_EQ(menu.entries()[1].id, 0);
    MeasureItemInfo item{7, 0, MF_OWNERDRAW, 0, 0},
        separator{0, 0, MF_SEPARATOR | MF_OWNERDRAW, 0, 0};
    menu.measureItem(item);
    menu.measureItem(separator);
    EXPECT_GT(item.width, 5);
    EXPECT_EQ(item.height, menu.ItemHeight());
    EXPECT_EQ(separator.width, item.width);
    EXPECT_EQ(separator.height, 10);
}

} // namespace
