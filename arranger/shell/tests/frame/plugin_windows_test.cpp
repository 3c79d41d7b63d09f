/*
 * Drives the plug-in windows of an arrangement's mixer: choosing from the MasterFX menu builds the
 * master chain and opens a property window, whose page buttons, presets and closing are then
 * checked against the plug-in node behind it. The fixture opens an arrangement and its mixer
 * window, and the tests answer the menu through the scripted driver. The chain hangs on the
 * arrangement's mixer block, and each node keeps its window, page and saved placement. The list of
 * plug-ins comes from LV2_PATH, which has to be set before the plug-in host starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "arranger/audio/mixer/mixer_window_state.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/effects/plugins/plugin_host.h"
#include "arranger/effects/plugins/plugin_menu.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/shell/dialogs/objects/filter_properties_dlg.h"
#include "arranger/shell/dialogs/playback/mixer_dlg.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/fx/class_id.h"
#include "platform/ui/controls/controls.h"

namespace {

using namespace platform;

// The host lists the tests' bundle beside the installed plug-ins, whichever
// test of the program starts it first.
const bool kPath = [] {
    // Runs while the program's globals are initialised, before main and so before a test can start
    // the host. The last argument replaces a path already set in the environment.
    setenv("LV2_PATH", BRIVIO_BINARY_DIR "/platform/fx/lv2:/usr/lib/lv2", 1);
    return true;
}();

// Turns a plug-in URI into its menu item, 1000 plus its number in the host's list, so number 2
// gives 1002. Numbers below 2 give 0, which the tests take as not installed.
int32_t ItemOf(const char* uri) {
    const int32_t n = ThePlugInHost().ListedNumber(platform::fx::ClassIdOfUri(uri));
    return n >= 2 ? 1000 + n : 0;
}

class PlugInWindowsTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // Closing any earlier test's arrangement set it for the program's life.
        g_PlugInChainsCleared = false;
        song = OpenArrangement(2);
        CurrentProjekt = song;
        ::ToggleMixerWindow();
        ASSERT_NE(MixerWindow, nullptr);
        // The mixer must show this arrangement's block, or the menu would set the chain of another
        // project.
        ASSERT_EQ(CurrentMixerBlock, &song->pi_Mixer);
    }
    void TearDown() override {
        // The call toggles, so without this check a mixer that is already closed would be opened
        // again.
        if (MixerWindow != nullptr)
            ::ToggleMixerWindow();
        // The chains are cleared after the mixer window is gone and while song is still open,
        // since the base teardown comes last. The flag is then reset for the tests that follow.
        ClearPlugInChains(song);
        g_PlugInChainsCleared = false;
        ArrangeWindowTest::TearDown();
    }

    // MasterFX clicked, the menu answered with the item.
    // notice: removing a plug-in runs the timed notice after the menu.
    void ChooseFromMasterFx(int32_t item, bool notice = false) {
        // The answer is queued first because the menu runs inside the sendMessage call below.
        driver.expect({ModalKind::PopupMenu, 0, item, {}, {}, {}});
        if (notice)
            driver.expectDialog(IDD_TIMED_NOTICE, IDCANCEL);
        MixerWindow->sendMessage(WM_COMMAND, MakeCommandWParam(kMixerMasterFx, BN_CLICKED), 1);
        EXPECT_EQ(driver.pending(), 0u);
    }
    // Reads the block afresh on each call, so it gives null again once the chain has been removed.
    PlugInChain* Master() const { return static_cast<PlugInChain*>(song->pi_Mixer.mb_MasterChain); }
    static void Press(CFilterPropertiesDlg* dlg, int id) {
        // Sends what a real click sends: the button's id with BN_CLICKED and the button itself as
        // the last parameter.
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, BN_CLICKED),
                         reinterpret_cast<LParam>(dlg->getItem(id)));
    }
    static bool Enabled(CFilterPropertiesDlg* dlg, int id) { return dlg->getItem(id)->isEnabled(); }
    static bool Shows(CFilterPropertiesDlg* dlg, const std::string& text) {
        // Looks for a direct child with exactly this text that still exists, which tells which
        // page is showing.
        for (Window* w : dlg->children())
            if (w->exists() && w->text() == text)
                return true;
        return false;
    }

    ProjektInfo* song = nullptr;
};

TEST_F(PlugInWindowsTest, MasterFxSetsThePlugInWhoseWindowStepsThroughItsPagesAndPresets) {
    const int32_t gain = ItemOf("urn:brivio:test:gain");
    // Stops here if the tests' own bundle was not found, since ItemOf would then give 0.
    ASSERT_GE(gain, 1002);
    ChooseFromMasterFx(gain);
    ASSERT_NE(Master(), nullptr);
    EXPECT_TRUE(ReadFlagWord(song->pi_Mixer.mb_Flags) & MB_MASTER_CHAIN);
    ASSERT_EQ(Master()->plugIns.size(), 1u);
    PlugInNode* node = Master()->plugIns[0].get();
    auto* dlg = static_cast<CFilterPropertiesDlg*>(node->propertiesWindow);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(node->pageCount, 3);
    EXPECT_EQ(dlg->text(), "Test Gain \xe9");
    EXPECT_FALSE(Enabled(dlg, IDC_FILTER_BACK));
    EXPECT_TRUE(Enabled(dlg, IDC_FILTER_NEXT));
    Press(dlg, IDC_FILTER_NEXT);
    Press(dlg, IDC_FILTER_NEXT);
    // Pages count from 1, so two steps from page 1 reach page 3, the last, where Next is disabled.
    // Two steps back reach page 1, where Back is disabled.
    EXPECT_EQ(node->pageIndex, 3);
    EXPECT_TRUE(Shows(dlg, "Switches")) << "the third group's label";
    EXPECT_FALSE(Shows(dlg, "Level"));
    EXPECT_TRUE(Enabled(dlg, IDC_FILTER_BACK));
    EXPECT_FALSE(Enabled(dlg, IDC_FILTER_NEXT));
    Press(dlg, IDC_FILTER_BACK);
    Press(dlg, IDC_FILTER_BACK);
    EXPECT_EQ(node->pageIndex, 1);
    EXPECT_FALSE(Enabled(dlg, IDC_FILTER_BACK));

    auto* presets = dynamic_cast<ComboBoxControl*>(dlg->getItem(IDC_FILTER_PRESETS));
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->getCount(), 2);
    EXPECT_EQ(presets->getLBText(0), "Half");
    // Setting the selection from code does not stand for a user's choice, so the message for the
    // closed list is sent by hand to apply the preset.
    presets->setCurSel(1);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_FILTER_PRESETS, CBN_CLOSEUP),
                     reinterpret_cast<LParam>(presets));
    EXPECT_NEAR(node->Instance().Control(0), -20.0f, 1e-4);

    // The checked plug-in again keeps its chain and raises the one window.
    ChooseFromMasterFx(gain);
    ASSERT_EQ(Master()->plugIns.size(), 1u);
    // The same node and the same window show that nothing was rebuilt, and the control value below
    // shows that the chosen preset survived.
    EXPECT_EQ(Master()->plugIns[0].get(), node);
    EXPECT_EQ(node->propertiesWindow, dlg);
    EXPECT_NEAR(node->Instance().Control(0), -20.0f, 1e-4);

    dlg->sendMessage(WM_CLOSE, 0, 0);
    // The node outlives its window: it drops the pointer and keeps the placement, so a later
    // window has one to start from.
    EXPECT_EQ(node->propertiesWindow, nullptr);
    EXPECT_EQ(node->pageIndex, 1);
    ASSERT_TRUE(node->savedPlacement.has_value());
    EXPECT_NE(PlacementShowState(*node->savedPlacement), 0);

    // Choosing no effect removes the whole chain and its flag, not just the plug-in; the second
    // argument queues the answer to the notice this raises.
    ChooseFromMasterFx(kNoEffectItem, true);
    EXPECT_EQ(Master(), nullptr);
    EXPECT_FALSE(ReadFlagWord(song->pi_Mixer.mb_Flags) & MB_MASTER_CHAIN);
}

TEST_F(PlugInWindowsTest, OnePageDisablesBothButtonsAndNoControlsShowNoWindow) {
    const int32_t amp = ItemOf("http://lv2plug.in/plugins/eg-amp");
    if (amp == 0)
        GTEST_SKIP() << "lv2-examples is not installed";
    ChooseFromMasterFx(amp);
    ASSERT_NE(Master(), nullptr);
    PlugInNode* node = Master()->plugIns[0].get();
    auto* dlg = static_cast<CFilterPropertiesDlg*>(node->propertiesWindow);
    ASSERT_NE(dlg, nullptr);
    // A single page is the first and the last at once, so neither button has anywhere to go.
    EXPECT_FALSE(Enabled(dlg, IDC_FILTER_BACK));
    EXPECT_FALSE(Enabled(dlg, IDC_FILTER_NEXT));

    // A node that runs no plug-in has no page.
    auto bare = std::make_unique<PlugInNode>();
    bare->filter =
        std::make_unique<platform::fx::InstanceNode>(platform::fx::PlugInInstance::Create(
            *ThePlugInHost().Catalog(), "http://lv2plug.in/plugins/eg-amp", 44100, 64));
    // The chain takes ownership here. The new node is linked after node 0 and is therefore number
    // 1 in the calls below.
    LinkPlugInNode(Master(), 0, std::move(bare));
    driver.expectMessageBox(IDOK);
    // The message box is the report to the user, and the call itself returns 0 without leaving a
    // window on the node.
    EXPECT_EQ(ShowFilterProperties(Master(), 1), 0);
    ASSERT_FALSE(driver.seen().empty());
    EXPECT_EQ(driver.seen().back().text, "No special property page available!");
    EXPECT_EQ(Master()->plugIns[1]->propertiesWindow, nullptr);
    // The chain holds two nodes, so number 5 does not exist. That gives kFail, a different result
    // from the 0 of a node without pages, and no message answer is queued for it.
    EXPECT_EQ(ShowFilterProperties(Master(), 5), platform::fx::kFail);
}

} // namespace
