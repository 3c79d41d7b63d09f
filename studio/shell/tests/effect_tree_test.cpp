/*
 * Tests CEffectTreeCtrl on a small hand-built tree by sending it mouse and key messages, and then
 * inside CVideoEffectsDlg, where the ticks edit a CEffectSet. The state image carries the tick: 0
 * is no box, 1 an empty box, 2 a ticked one. A group is bold while an effect in it is ticked, and
 * a toggle reaches the parent as WM_EFFECT_TOGGLED with the item and its new state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/video/effect_tree.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// Packs a point as mouse messages carry it, y in the high 16 bits and x in the low ones: {12, 30}
// gives 0x001E000C. The mask keeps a negative x from running into y.
LParam At(Point p) {
    return static_cast<LParam>((uint32_t(p.y) << 16) | uint32_t(p.x & 0xFFFF));
}

// A tree of two groups: "A" with a box-less item and two effects, "B" with
// one effect.
class EffectTreeTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        ASSERT_TRUE(tree.create("", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                Rect::fromSize(10, 10, 300, 200), &parent, 1820));
        groupA = tree.insertItem("A");
        plain = tree.insertItem("plain", groupA);
        first = tree.insertItem("first", groupA);
        second = tree.insertItem("second", groupA);
        groupB = tree.insertItem("B");
        third = tree.insertItem("third", groupB);
        // The item "plain" is left out on purpose: its state image stays 0, which is what makes it
        // box-less.
        for (TreeItem i : {groupA, first, second, groupB, third})
            tree.setItemState(i, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
        tree.setItemState(second, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
        // Comes after the images are set, because the bold marks follow from them: group A starts
        // bold through "second", group B does not.
        tree.UpdateAllGroupMarks();
    }
    // Sends press and release straight to the tree, then runs the event queue so that posted work
    // is done before the test looks at the result.
    void Click(Point p) {
        tree.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(p));
        tree.sendMessage(WM_LBUTTONUP, 0, At(p));
        UiApplication::processEvents();
    }
    void Space() {
        tree.sendMessage(WM_KEYDOWN, VK_SPACE, 0);
        UiApplication::processEvents();
    }
    Point BoxOf(TreeItem i) const {
        const Rect box = tree.getStateImageRect(i);
        return {box.left + box.width() / 2, box.top + box.height() / 2};
    }
    // A point 8 pixels to the right of the box at the same height, which falls on the text instead
    // of the tick.
    Point LabelOf(TreeItem i) const {
        const Rect box = tree.getStateImageRect(i);
        return {box.right + 8, box.top + box.height() / 2};
    }
    // The image index sits in bits 12 to 15 of the item state, so 0x2000 shifted down by 12 gives
    // 2.
    uint32_t Image(TreeItem i) const { return tree.getItemState(i, TVIS_STATEIMAGEMASK) >> 12; }
    bool Bold(TreeItem i) const { return tree.getItemState(i, TVIS_BOLD) != 0; }
    // Keeps just the toggle notices, so other messages logged by the parent do not disturb the
    // comparisons.
    std::vector<Notice> Toggles() const {
        std::vector<Notice> t;
        for (const Notice& n : parent.notices)
            if (n.msg == WM_EFFECT_TOGGLED)
                t.push_back(n);
        return t;
    }

    CEffectTreeCtrl tree;
    TreeItem groupA = 0, plain = 0, first = 0, second = 0, groupB = 0, third = 0;
};

TEST_F(EffectTreeTest, AClickOnAnEffectsBoxTicksItBoldsItsGroupAndTellsTheParent) {
    EXPECT_FALSE(Bold(groupB));
    uint32_t flags = 0;
    // Makes sure the computed point really hits the state icon; otherwise a failing click could
    // not be told from a badly aimed one.
    EXPECT_EQ(tree.hitTest(BoxOf(third), &flags), third);
    EXPECT_EQ(flags, TVHT_ONITEMSTATEICON);
    Click(BoxOf(third));
    EXPECT_EQ(Image(third), 2u);
    EXPECT_TRUE(Bold(groupB));
    EXPECT_EQ(Toggles(), (std::vector<Notice>{{WM_EFFECT_TOGGLED, third, 1}}));
}

TEST_F(EffectTreeTest, ClicksOnLabelsGroupsAndBoxlessItemsToggleNothing) {
    for (Point p : {LabelOf(first), BoxOf(groupA), LabelOf(groupA), BoxOf(plain)})
        Click(p);
    EXPECT_EQ(Image(first), 1u);
    EXPECT_EQ(Image(groupA), 1u);
    EXPECT_EQ(Image(plain), 0u);
    EXPECT_TRUE(Toggles().empty());
}

TEST_F(EffectTreeTest, SpaceOnTheLastTickedEffectUnticksItAndUnboldsTheGroup) {
    ASSERT_TRUE(Bold(groupA));
    // The space key acts on the selected item, so the selection has to come first.
    tree.selectItem(second);
    Space();
    EXPECT_EQ(Image(second), 1u);
    EXPECT_FALSE(Bold(groupA));
    EXPECT_EQ(Toggles(), (std::vector<Notice>{{WM_EFFECT_TOGGLED, second, 0}}));
    // Space on a group or on a box-less item does nothing.
    for (TreeItem i : {groupA, plain}) {
        tree.selectItem(i);
        Space();
    }
    // Still the one notice from "second": neither the group nor the box-less item added another.
    EXPECT_EQ(Toggles().size(), 1u);
    EXPECT_EQ(Image(plain), 0u);
}

class VideoEffectsDlgTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        CreateVisualEffects();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, with the base fixture last.
        DestroyVisualEffects();
        SetCurrentResources(nullptr);
        ControlFixture::TearDown();
    }
    ResourceModule resources;
};

TEST_F(VideoEffectsDlgTest, TheDialogListsTheGroupsAndEditsTheSetByTheTicks) {
    // Effect 16 is "Invertieren", the one found ticked below. Ticking "Kontur 3x3" and unticking
    // it leaves effect 34 alone in the set.
    CEffectSet set{16};
    CVideoEffectsDlg dlg(&set, &parent);
    ASSERT_TRUE(dlg.createModeless());
    CEffectTreeCtrl& tree = dlg.Tree();
    TreeItem contour = 0, k3 = 0, invert = 0, colour = 0;
    // Walks the two levels of the tree and notes the group along with the effect, so a found
    // effect also means a valid group; 0 stands for not found.
    for (TreeItem g = tree.getRootItem(); g; g = tree.getNextSiblingItem(g))
        for (TreeItem e = tree.getChildItem(g); e; e = tree.getNextSiblingItem(e)) {
            if (tree.getItemText(e) == "Kontur 3x3")
                k3 = e, contour = g;
            if (tree.getItemText(e) == "Invertieren")
                invert = e, colour = g;
        }
    ASSERT_NE(k3, 0u);
    ASSERT_NE(invert, 0u);
    EXPECT_EQ(tree.getItemText(contour), "Kontureffekte");
    EXPECT_EQ(tree.getItemState(invert, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_NE(tree.getItemState(colour, TVIS_BOLD), 0u);
    EXPECT_EQ(tree.getItemState(contour, TVIS_BOLD), 0u);
    tree.ToggleCheck(k3);
    tree.ToggleCheck(invert);
    UiApplication::processEvents();
    EXPECT_TRUE(dlg.Working().Equals(CEffectSet{34}));
    // Until here the ticks are read from the dialog's working set; onOK carries them over to the
    // caller's set.
    dlg.onOK();
    EXPECT_TRUE(set.Equals(CEffectSet{34}));
}

} // namespace
} // namespace studio::testing
