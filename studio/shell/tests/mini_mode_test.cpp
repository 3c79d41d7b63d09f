/*
 * Runs the main window together with its mini-mode window and checks how the two trade places,
 * commands, levels and keys. Open builds the main window, which makes the mini window hidden;
 * Small then sends the command that hides the one and shows the other, and closing the mini window
 * swaps them back. The decks are two setup banks reached through the global gSetupBanks, so they
 * must be installed before the window is built and taken out after it is gone. MessageLog, hooked
 * onto a window, records what arrives there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/profile/ini_file.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/shell/dialogs/mini_mode_wnd.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/skin_folder.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// The main window's command that enters mini mode.
constexpr int kSmall = 32865;

// The messages of some kinds that reach a window, in order.
class MessageLog : public Hook {
public:
    explicit MessageLog(std::vector<uint32_t> kinds) : kinds_(std::move(kinds)) {}
    std::vector<std::tuple<uint32_t, WParam, LParam>> seen;
    // Records first and then passes the message on, so the hooked window behaves as it would
    // without the log.
    LResult windowProc(uint32_t msg, WParam wp, LParam lp) override {
        for (uint32_t k : kinds_)
            if (k == msg)
                seen.emplace_back(msg, wp, lp);
        return defaultProc();
    }

private:
    std::vector<uint32_t> kinds_;
};

// The main window with its mini-mode window over the default skin, the
// decks' banks installed.
class MiniModeTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        CopyDefaultSkin("Skins/Default");
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        // Resources, modal driver and banks all have to be in place before Open, which builds the
        // dialog from them.
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        // The quit flags are globals, so a value left by an earlier test would still be there.
        gQuitRequested = 0;
        gThreadQuit = 0;
        left.NewSetup(0);
        right.NewSetup(1);
        gSetupBanks[0] = &left;
        gSetupBanks[1] = &right;
        InitSettings(settings);
    }
    void TearDown() override {
        // The window goes first, while the banks it can reach through gSetupBanks still exist. The
        // global pointers are cleared afterwards because the banks are members of this fixture and
        // die with it.
        dlg.reset();
        left.FreeAllSlots();
        right.FreeAllSlots();
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        gQuitRequested = 0;
        ControlFixture::TearDown();
    }
    // The window runs without engines here. Mini() dereferences the pointer checked at the end, so
    // every test calls Open before using it.
    void Open() {
        dlg = std::make_unique<CTolvarDlg>(settings, nullptr);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->showWindow(SW_SHOW);
        ASSERT_NE(dlg->MiniMode(), nullptr);
    }
    void Small() { dlg->sendMessage(WM_COMMAND, MakeCommandWParam(kSmall, 0), 0); }
    CMiniModeWnd& Mini() { return *dlg->MiniMode(); }
    // Gives null both for an unknown id and for a control of another class, so one check covers
    // the two.
    template <class C> C* MiniItem(int id) { return dynamic_cast<C*>(Mini().item(id)); }

    ResourceModule resources;
    StudioSettings settings;
    ScriptedModalDriver driver;
    CSetupBank left, right;
    // Declared last, so that it is destroyed before the settings and banks it works with.
    std::unique_ptr<CTolvarDlg> dlg;
};

TEST_F(MiniModeTest, SmallSwapsTheWindowsAndCloseOrClosingBringsTheMainWindowBack) {
    Open();
    EXPECT_FALSE(Mini().isVisible()) << "made hidden with the main window";
    EXPECT_EQ(Mini().text(), "Minimode");
    // The second pass also shows that mini mode can be entered again after it was left.
    for (const uint32_t way : {uint32_t(WM_COMMAND), uint32_t(WM_CLOSE)}) {
        SCOPED_TRACE(way);
        Small();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_TRUE(Mini().isVisible());
        EXPECT_TRUE(dlg->InMiniMode());
        if (way == WM_COMMAND)
            Mini().sendMessage(WM_COMMAND, MakeCommandWParam(1590, 0), 0);
        else
            Mini().sendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(Mini().isVisible());
        EXPECT_FALSE(dlg->InMiniMode());
        EXPECT_TRUE(Mini().exists()) << "it lives as long as the main window";
    }
}

// The play buttons show the decks as they are when the window shows, not
// only from the next change.
TEST_F(MiniModeTest, ShowingItWhileADeckPlaysShowsThatDecksPlayPressed) {
    const struct {
        const char* name;
        uint32_t left, right;
    } cases[] = {{"left plays", 1, 0}, {"right plays", 0, 1}, {"both halted", 0, 0}};
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both buttons are released by hand before each case. Otherwise a button left pressed by
        // the case before could pass for one that the show itself had pressed.
        for (int id : {1591, 1592})
            if (auto* play = MiniItem<CSkinButton>(id))
                play->SetCheck(0);
        // The state is set while the mini window is hidden, so the show has to fetch it.
        left.SetPlayState(c.left);
        right.SetPlayState(c.right);
        Small();
        // Lets queued messages run before the buttons are read.
        UiApplication::processEvents();
        ASSERT_NE(MiniItem<CSkinButton>(1591), nullptr);
        ASSERT_NE(MiniItem<CSkinButton>(1592), nullptr);
        EXPECT_EQ(MiniItem<CSkinButton>(1591)->IsChecked(), c.left == 1);
        EXPECT_EQ(MiniItem<CSkinButton>(1592)->IsChecked(), c.right == 1);
        // Back to the main window, so that the next Small is again a real show.
        Mini().sendMessage(WM_CLOSE, 0, 0);
    }
}

TEST_F(MiniModeTest, ItsButtonsSendTheMainWindowsCommands) {
    Open();
    Small();
    MessageLog commands({WM_COMMAND});
    commands.hookWindow(dlg.get());
    // Pairs of mini button and main window command. The deck buttons are translated, for example
    // 1591 to 1281, while the two skip buttons keep their own number.
    const std::pair<int, int> cases[] = {{1591, 1281}, {1592, 1302}, {1593, 1282},
                                         {1594, 1303}, {1270, 1270}, {1271, 1271}};
    for (const auto& [button, command] : cases) {
        commands.seen.clear();
        // The button is passed as the sender, yet the main window is expected to get 0 in its
        // place, like a command without a control.
        Mini().sendMessage(WM_COMMAND, MakeCommandWParam(button, 0),
                           reinterpret_cast<LParam>(Mini().item(button)));
        ASSERT_EQ(commands.seen.size(), 1u) << button;
        EXPECT_EQ(commands.seen[0],
                  std::make_tuple(uint32_t(WM_COMMAND), MakeCommandWParam(command, 0), LParam(0)))
            << button;
    }
    // The log is a local of this test while the main window lives until TearDown, so it is
    // unhooked here.
    commands.hookWindow(nullptr);
    EXPECT_FALSE(dlg->isVisible()) << "a deck command leaves mini mode on";
}

TEST_F(MiniModeTest, ItStandsBelowTheMainWindowOrAboveTheScreenBottom) {
    Open();
    const Rect area = WorkArea();
    const int w = dlg->Skin().miniUp.Width(), h = dlg->Skin().miniUp.Height();
    // Near the top the window goes under the main window; near the bottom
    // it is lifted to the screen's bottom edge.
    dlg->moveWindow(Rect::fromSize(area.left + 20, area.bottom - h - 700, 798, 568));
    // Read back after the move, because this is the rectangle the mini window is placed by.
    Rect main = dlg->screenRect();
    Small();
    EXPECT_EQ(Mini().screenRect(), Rect::fromSize(main.left, main.bottom, w, h));
    EXPECT_EQ(Mini().FullRect(), Mini().screenRect());
    // The MINIMODE rectangles hold the controls, inside the one-pixel border.
    IniFile ini;
    ASSERT_TRUE(ini.load(SkinFilePath("Surface.ini")));
    for (const auto& [key, id] : std::vector<std::pair<const char*, int>>{{"CLOSE", 1590},
                                                                          {"PlayLeft", 1591},
                                                                          {"PlayRight", 1592},
                                                                          {"StopLeft", 1593},
                                                                          {"StopRight", 1594},
                                                                          {"SkipBack", 1270},
                                                                          {"SkipFor", 1271},
                                                                          {"LeftTime", 1795},
                                                                          {"RightTime", 1804},
                                                                          {"MainPeak", 1858}}) {
        Rect r;
        const std::string v = ini.getString("MINIMODE", key, "");
        // All four numbers must parse; with fewer, part of the rectangle would be compared without
        // having been read.
        ASSERT_EQ(std::sscanf(v.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom), 4)
            << key;
        ASSERT_NE(Mini().item(id), nullptr) << key;
        // A key of 5,5,25,25 in the skin file becomes 4,4,24,24 in the window, because of the
        // border.
        EXPECT_EQ(Mini().item(id)->windowRect(), r.offset(-1, -1)) << key;
    }
    Mini().sendMessage(WM_CLOSE, 0, 0);

    // The first show laid it out; later ones leave it where it stands.
    dlg->moveWindow(Rect::fromSize(area.left + 40, area.bottom - 600, 798, 568));
    Small();
    EXPECT_EQ(Mini().screenRect(), Rect::fromSize(main.left, main.bottom, w, h));
    Mini().sendMessage(WM_CLOSE, 0, 0);

    // A new main window brings a new mini window whose layout has not yet been done. This time the
    // main window ends 32 above the bottom (600 - 568), and the mini window is lifted to end at
    // the edge.
    dlg.reset();
    Open();
    dlg->moveWindow(Rect::fromSize(area.left + 40, area.bottom - 600, 798, 568));
    main = dlg->screenRect();
    Small();
    EXPECT_EQ(Mini().screenRect(), Rect::fromSize(main.left, area.bottom - h, w, h));
}

TEST_F(MiniModeTest, TheMainPeakShowsInBothWindows) {
    Open();
    Small();
    dlg->SetMainPeak(20000);
    // The mini window's bar counts in 70 steps.
    EXPECT_NEAR(MiniItem<CBlinkDisplay>(IDC_MAIN_PEAK)->Level(), 20000, 32768 / 70);
    EXPECT_EQ(dlg->Skin().Control<CLevelMeter>(IDC_MAIN_PEAK)->Level(), 20000);
}

// A key held over any of the studio's windows plays the sampler once: one
// key-down at the main window's keyboard list however long it repeats, and
// one key-up.
TEST_F(MiniModeTest, AKeyHeldOverASliderAListTheMonitorOrTheMiniWindowReachesTheKeyboardOnce) {
    Open();
    // The monitor is opened before mini mode starts, so that the table below has its windows to
    // send to.
    dlg->ShowVideoMonitor(true);
    ASSERT_NE(dlg->VideoMonitor(), nullptr);
    Small();
    // Some of these windows are hidden in mini mode, but a sent message still reaches them.
    const struct {
        const char* name;
        Window* window;
    } cases[] = {{"position slider", dlg->Skin().Control<CSkinSlider>(1340)},
                 {"file list", dlg->Skin().List(IDC_WAVE_LIST)},
                 {"video monitor", dlg->VideoMonitor()},
                 {"monitor picture", &dlg->VideoMonitor()->Video()},
                 {"mini window", &Mini()}};
    // Control 1015 is the split list, where the keys from the windows above must end up.
    Window* keyboard = dlg->item(1015);
    ASSERT_EQ(keyboard, &dlg->SplitList());
    MessageLog keys({WM_KEYDOWN, WM_KEYUP});
    keys.hookWindow(keyboard);
    const WParam key = 'Q';
    // The last two flags say that the key was already down and that it is being let go. A repeat
    // differs from the first press in the former alone, and that is what tells them apart.
    const LParam press = KeyMessageLParam(0x10, false, false, false);
    const LParam repeat = KeyMessageLParam(0x10, false, true, false);
    const LParam release = KeyMessageLParam(0x10, false, true, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
        keys.seen.clear();
        // The mini window is sent the release alone, so one message is expected from it and two
        // from the others.
        if (c.window != &Mini()) {
            c.window->sendMessage(WM_KEYDOWN, key, press);
            c.window->sendMessage(WM_KEYDOWN, key, repeat);
            c.window->sendMessage(WM_KEYDOWN, key, repeat);
        }
        c.window->sendMessage(WM_KEYUP, key, release);
        std::vector<std::tuple<uint32_t, WParam, LParam>> expected;
        if (c.window != &Mini())
            expected.emplace_back(WM_KEYDOWN, key, press);
        expected.emplace_back(WM_KEYUP, key, release);
        // The whole list is compared, so a repeat that got through would fail as an extra entry,
        // and so would a wrong order.
        EXPECT_EQ(keys.seen, expected);
    }
    keys.hookWindow(nullptr);
}

// A skin without its MINIMODE keys still gives a working window: every
// control at (0, 0, 10, 10) and one log line for each key, read once.
TEST_F(MiniModeTest, ASkinWithoutItsMiniModeKeysStillOpensItWithSmallRectangles) {
    // The fixture's copy of the skin is rewritten before Open, since the windows read it from
    // there.
    const fs::path surface = DataFolder() / "Skins/Default/Surface.ini";
    {
        std::ifstream in(surface);
        std::ostringstream kept;
        bool skipping = false;
        for (std::string line; std::getline(in, line);) {
            // A section header decides for itself and for the lines up to the next header, so the
            // [MINIMODE] line goes together with its keys.
            if (!line.empty() && line[0] == '[')
                skipping = line.rfind("[MINIMODE]", 0) == 0;
            if (!skipping)
                kept << line << '\n';
        }
        // What is to be kept is in memory by now, so the file can be closed and then cut and
        // rewritten.
        in.close();
        std::ofstream(surface, std::ios::trunc) << kept.str();
    }
    Open();
    Small();
    // A second show, to prove that it does not read the keys again: that would log each of them
    // twice.
    Mini().sendMessage(WM_CLOSE, 0, 0);
    Small();
    EXPECT_TRUE(Mini().isVisible());
    // Twelve keys for the ten controls below, as the two time displays have a colour key each.
    const char* keys[] = {"CLOSE",     "PlayLeft",       "PlayRight", "StopLeft",
                          "StopRight", "SkipBack",       "SkipFor",   "LeftTimeColor",
                          "LeftTime",  "RightTimeColor", "RightTime", "MainPeak"};
    for (int id : {1590, 1591, 1592, 1593, 1594, 1270, 1271, 1795, 1804, 1858}) {
        ASSERT_NE(Mini().item(id), nullptr) << id;
        EXPECT_EQ(Mini().item(id)->windowRect(), (Rect{-1, -1, 9, 9})) << id;
    }
    std::ifstream log(StudioLogPath());
    std::vector<std::string> lines;
    bool inSection = false;
    // Read line by line and not through IniFile, so that a key logged twice is counted twice.
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line[0] == '[')
            inSection = line.rfind("[MINIMODE]", 0) == 0;
        else if (inSection && !line.empty())
            lines.push_back(line);
    }
    std::vector<std::string> expected;
    for (const char* k : keys)
        expected.push_back(std::string(k) + "=failed");
    // The order of the log lines does not matter, only which there are and how often.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // Its buttons still act.
    Mini().sendMessage(WM_COMMAND, MakeCommandWParam(1590, 0), 0);
    EXPECT_TRUE(dlg->isVisible());
}

} // namespace
} // namespace studio::testing
