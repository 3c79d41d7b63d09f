/*
 * Drives the equaliser window as a child of a recording parent and compares what it shows with the
 * bands of a real sound engine that has no device. Open creates the window hidden and shows it,
 * which starts a roll-out run by the fixture's clock; RollOut advances that clock to the end, and
 * the tests that use the controls call it first. Slider moves, presets and the reset are then
 * checked at both ends, slider position and engine gain. Bands count from 1 at the window and in
 * SetEqBand, but from 0 in GetEqBand and in the engine's own array.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/profile/profile.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/dialogs/master_eq_wnd.h"
#include "studio/shell/dialogs/owner_draw_menu.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// The equaliser owned by the recording parent as by the main window, over
// an engine without a device.
class MasterEqTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        CopyDefaultSkin("Skins/Default");
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        engine = std::make_unique<CSoundEngine>(44100, audioClock);
    }
    void TearDown() override {
        // The window was given a bare pointer to the engine, so it has to go before the engine
        // does.
        eq.reset();
        engine.reset();
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        ControlFixture::TearDown();
    }
    // The parent as a main window of 400 x 200 at (left, top); the
    // equaliser made hidden, then shown.
    void Open(int left = 20, int top = 30) {
        // The parent is placed first because the equaliser takes its own place from the parent's
        // rectangle when it is shown.
        parent.moveWindow(left, top, 400, 200, false);
        eq = std::make_unique<CMasterEqWnd>(engine.get(), &Background("eqbg1.bmp"),
                                            &Background("eqbg2.bmp"));
        // The 300 x 100 asked for here does not last: once rolled out, the window has the size of
        // the background bitmap.
        ASSERT_TRUE(eq->Create("Master EQ", 0, 0, 300, 100, &parent, SW_HIDE));
        eq->showWindow(SW_SHOW);
    }
    // The bound allows one tick more than kRollSteps, since the roll ends on the tick after its
    // last step. It also stops the loop when a roll fails to end, which the assertion then
    // reports.
    void RollOut() {
        for (int i = 0; i <= CMasterEqWnd::kRollSteps && eq->Rolling(); ++i)
            clock.advance(CMasterEqWnd::kRollPeriodMs);
        ASSERT_FALSE(eq->Rolling());
    }
    std::vector<int> Positions() {
        std::vector<int> p;
        for (int b = 1; b <= kEqBandCount; ++b)
            p.push_back(eq->Band(b).GetPos());
        return p;
    }
    static std::vector<int> Row(int command) {
        // Preset commands are numbered in a row, so the distance from the first one is the table
        // row.
        const auto& row = EqPresetTable[command - ID_EQ_PRESET_FIRST];
        return {row.begin(), row.end()};
    }
    float Gain(int band) const { return engine->GetOutputChannel(0)->eqBands[band - 1].gain; }

    // Declared before the engine that keeps time by it, so it is destroyed later.
    ManualClock audioClock;
    ResourceModule resources;
    ScriptedModalDriver driver;
    std::unique_ptr<CSoundEngine> engine;
    std::unique_ptr<CMasterEqWnd> eq;
};

TEST_F(MasterEqTest, RollsOutBelowTheMainWindowInSixStepsOfTenMilliseconds) {
    Open(20, 30);
    const CDIB& back = Background("eqbg1.bmp");
    ASSERT_EQ(back.Height(), 192);
    // The parent's top of 30 plus its height of 200 gives 230; the roll starts there with a height
    // of one pixel.
    EXPECT_EQ(eq->windowRect(), Rect::fromSize(20, 230, back.Width(), 1));
    EXPECT_TRUE(eq->Rolling());
    EXPECT_FALSE(eq->Band(1).isVisible()) << "the controls wait for the roll's end";
    // trunc(192 x sqrt(step) / sqrt(6)) for the steps 1 to 6.
    const int heights[] = {78, 110, 135, 156, 175, 192};
    // The square root makes the first step the largest, 78 pixels, and the last one 17. The sixth
    // step already has the full height, yet the roll counts as running until one more tick, which
    // also shows the controls.
    for (int step = 1; step <= 6; ++step) {
        clock.advance(9);
        clock.advance(1);
        EXPECT_EQ(eq->windowRect(), Rect::fromSize(20, 230, back.Width(), heights[step - 1]))
            << "step " << step;
        EXPECT_TRUE(eq->Rolling());
    }
    clock.advance(10);
    EXPECT_FALSE(eq->Rolling());
    EXPECT_EQ(eq->windowRect(), Rect::fromSize(20, 230, back.Width(), 192));
    EXPECT_EQ(eq->FullRect(), eq->windowRect());
    for (int b = 1; b <= kEqBandCount; ++b)
        EXPECT_TRUE(eq->Band(b).isVisible()) << b;
    for (int id : {IDC_EQ_PRESET, IDC_EQ_RESET, IDC_EQ_CLOSE})
        EXPECT_TRUE(eq->Button(id).isVisible()) << id;
    // The skin's places, inside the one-pixel border.
    EXPECT_EQ(eq->Band(6).windowRect(), Rect(143, 29, 163, 149));
    EXPECT_EQ(eq->Button(IDC_EQ_CLOSE).windowRect(), Rect(209, 161, 269, 181));
    EXPECT_EQ(eq->Band(6).id(), 1350);
    EXPECT_EQ(eq->Band(6).GetMax(), 127);
}

TEST_F(MasterEqTest, NearTheScreenBottomItOpensAboveTheBottomOverTheMainWindow) {
    const Rect screen = WorkArea();
    // The main window ends 50 pixels above the screen's bottom (250 - 200), too little for the 192
    // of the bitmap, so the equaliser is set against the bottom edge instead. FullRect gives that
    // final place while the roll is still under way.
    Open(10, screen.bottom - 250);
    const int h = Background("eqbg1.bmp").Height();
    EXPECT_EQ(eq->FullRect().bottom, screen.bottom);
    EXPECT_EQ(eq->FullRect().top, screen.bottom - h);
    RollOut();
    EXPECT_EQ(eq->windowRect().bottom, screen.bottom);
    EXPECT_LT(eq->windowRect().top, parent.windowRect().bottom) << "over the main window";
}

TEST_F(MasterEqTest, SlidersStartFromTheEngineAndSetItsBands) {
    // The 3 here and the 2 in GetEqBand below name the same band.
    engine->SetEqBand(0, 3, 100);
    Open();
    RollOut();
    EXPECT_EQ(eq->Band(3).GetPos(), engine->GetEqBand(0, 2));
    EXPECT_EQ(eq->Band(1).GetPos(), engine->GetEqBand(0, 0));
    // A slider at the top and one at the bottom.
    eq->Band(6).SetPosAndNotify(127);
    eq->Band(10).SetPosAndNotify(0);
    // The factor is 50 / 127, so position 127 gives (50 - 25) x 0.5 = 12.5 and position 0 gives
    // -12.5.
    EXPECT_FLOAT_EQ(Gain(6), 12.5f);
    EXPECT_FLOAT_EQ(Gain(10), -12.5f);
    EXPECT_FLOAT_EQ(Gain(3), (100 * 0.39370078740157477f - 25) * 0.5f) << "others unmoved";
}

TEST_F(MasterEqTest, PresetsSetTheSlidersAndTheEngineToTheirRow) {
    Open();
    RollOut();
    // Each preset overwrites the one before it, so no reset is needed between the passes.
    for (int command = ID_EQ_PRESET_FIRST; command <= ID_EQ_PRESET_LAST; ++command) {
        eq->sendMessage(WM_COMMAND, command, 0);
        EXPECT_EQ(Positions(), Row(command)) << command;
        for (int b = 1; b <= kEqBandCount; ++b)
            EXPECT_FLOAT_EQ(Gain(b), (Row(command)[b - 1] * 0.39370078740157477f - 25) * 0.5f)
                << command << " band " << b;
    }
    // The preset without a menu item cuts every band fully.
    eq->sendMessage(WM_COMMAND, ID_EQ_PRESET_CUT, 0);
    for (int b = 0; b < kEqBandCount; ++b) {
        EXPECT_EQ(engine->GetEqBand(0, b), 0) << b;
        EXPECT_FLOAT_EQ(Gain(b + 1), -12.5f) << b;
    }
}

TEST_F(MasterEqTest, ResetFlattensEveryBand) {
    Open();
    RollOut();
    // Moves the sliders away from the middle first, so that the reset has something to undo.
    eq->sendMessage(WM_COMMAND, ID_EQ_PRESET_PHONE, 0);
    CSkinButton& reset = eq->Button(IDC_EQ_RESET);
    Click(&reset, {5, 5});
    // The range 0 to 127 has no whole middle. Position 64 gives (25.197 - 25) x 0.5, about 0.098,
    // which is why the gain below is near zero but not equal to it.
    EXPECT_EQ(Positions(), std::vector<int>(kEqBandCount, 64));
    for (int b = 1; b <= kEqBandCount; ++b)
        EXPECT_NEAR(Gain(b), 0.098, 0.001) << b;
}

TEST_F(MasterEqTest, ThePresetButtonOffersTheNamedPresetsBesideIt) {
    Open();
    RollOut();
    // The answer must be queued before the click, because the menu takes it from the driver when
    // it opens.
    driver.expect({ModalKind::PopupMenu, 0, ID_EQ_PRESET_PHONE, {}, {}, {}});
    CSkinButton& preset = eq->Button(IDC_EQ_PRESET);
    Click(&preset, {5, 5});
    Pump();
    EXPECT_EQ(Positions(), Row(ID_EQ_PRESET_PHONE));
    EXPECT_EQ(Gain(5), (100 * 0.39370078740157477f - 25) * 0.5f);

    // The menu's items: the nine named presets, all offered.
    COwnerDrawMenu menu;
    ASSERT_EQ(menu.LoadOwnerDrawMenu(IDR_EQ_PRESET_MENU, IDB_MENU), 1);
    // An answer of 0 picks no item; the menu is tracked here just to look at its entries.
    driver.expect({ModalKind::PopupMenu, 0, 0, {}, {}, {}});
    menu.track({0, 0}, eq.get(), TPM_RETURNCMD);
    std::vector<int> ids;
    for (const auto& e : menu.entries()) {
        ids.push_back(e.id);
        EXPECT_FALSE(e.disabled()) << e.id;
    }
    EXPECT_EQ(ids,
              (std::vector<int>{34000, 34001, 34002, 34003, 34004, 34005, 34006, 34007, 34008}));
}

TEST_F(MasterEqTest, CloseAsksTheMainWindowToCloseIt) {
    Open();
    RollOut();
    // Drops what creating and rolling out sent to the parent, so that a match can come only from
    // the click.
    parent.notices.clear();
    CSkinButton& close = eq->Button(IDC_EQ_CLOSE);
    Click(&close, {5, 5});
    Pump();
    bool asked = false;
    for (const Notice& n : parent.notices)
        asked = asked || (n.msg == WM_COMMAND && n.wparam == IDC_MASTER_EQ);
    EXPECT_TRUE(asked);
}

TEST_F(MasterEqTest, ASkinWithoutItsKeysStillOpensWithSmallControlsAndLogsEachKey) {
    WriteSurface("[FADER]\nMainVolume=0,0,20,20\n");
    Open();
    RollOut();
    // A missing key gives the rectangle (0, 0, 10, 10), which the one-pixel border shifts by -1 on
    // both axes.
    EXPECT_EQ(eq->Band(1).windowRect(), Rect(-1, -1, 9, 9));
    EXPECT_EQ(eq->Button(IDC_EQ_RESET).windowRect(), Rect(-1, -1, 9, 9));
    const std::string log = StudioLogPath();
    // The log is read as a profile: the section is the skin's, and each key that could not be read
    // has the value "failed".
    for (const char* key : {"EQThumb", "EQ1", "EQ10", "PRESET", "RESET", "CLOSE"})
        EXPECT_EQ(ProfileReadString(log, "MASTEREQ", key, ""), "failed") << key;
    EXPECT_TRUE(eq->isVisible());
}

} // namespace
} // namespace studio::testing
