#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/cd/testing/cd_image.h"
#include "platform/core/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/core/modal_driver.h"
#include "platform/ui/resources.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tool_tips.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/setup_bank.h"
#include "studio/engine/studio_strings.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/deck_transport.h"
#include "studio/shell/main_skin_layout.h"
#include "studio/shell/main_window.h"
#include "studio/shell/master_eq_wnd.h"
#include "studio/shell/owner_draw_menu.h"
#include "studio/shell/studio_app.h"
#include "studio/skin/level_meter.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

enum class Holding { Nothing, SongOnDeck, CdInDrive };

struct State {
    const char* name;
    Holding holding;
};

void PrintTo(const State& s, std::ostream* os) {
    *os << s.name;
}

// The main window over a drive C: with a song and a CD-ROM drive G: holding
// a disc image of three tracks.
class MainWindowCommandsTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        // The window alone on the screen, where the pointer finds it.
        parent.showWindow(SW_HIDE);
        CopyDefaultSkin("Skins/Default");
        fs::create_directories(root / "c/songs");
        fs::create_directories(root / "disc");
        drives.setDrive('C', (root / "c").string());
        const platform::testing::CdImage image =
            platform::testing::MakeCdImage((root / "disc").string(), "disc", {1500, 1500, 1500});
        Drive g = MakeDrive('G', std::string(), DriveType::CdRom, "");
        g.device = image.cue;
        drives.setDrive(g);
        previous = InstallDriveTable(&drives);
        io = std::make_unique<CMediaIO>(false);
        SetMediaIO(io.get());
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + (root / "c/songs/a.wav").string() +
                               " synth 0.5 sine 440 >/dev/null 2>&1")
                                  .c_str()),
                  0);
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        gQuitRequested = 0;
        gThreadQuit = 0;
        left.NewSetup(0);
        right.NewSetup(1);
        gSetupBanks[0] = &left;
        gSetupBanks[1] = &right;
        InitSettings(settings);
        settings.wavePath = "C:/songs/";
    }
    void TearDown() override {
        dlg.reset();
        left.FreeAllSlots();
        right.FreeAllSlots();
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        gQuitRequested = 0;
        SetMediaIO(nullptr);
        io.reset();
        InstallDriveTable(previous);
        ControlFixture::TearDown();
    }
    void Open() {
        dlg = std::make_unique<CTolvarDlg>(settings, nullptr);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->showWindow(SW_SHOW);
    }
    template <class C> C* Control(int id) { return dlg->Skin().Control<C>(id); }
    // The main menu's items as they show under the Menu button: id and
    // whether enabled.
    std::vector<std::pair<int, bool>> MenuItems() {
        COwnerDrawMenu menu;
        EXPECT_TRUE(menu.LoadOwnerDrawMenu(IDR_MAIN_MENU, IDB_MENU));
        driver.expect({ModalKind::PopupMenu, 0, 0, {}, {}, {}});
        menu.track({0, 0}, dlg.get(), TPM_RETURNCMD);
        std::vector<std::pair<int, bool>> items;
        for (const auto& e : menu.entries())
            if (!e.separator())
                items.emplace_back(e.id, !e.disabled());
        return items;
    }
    // The tip that shows once the pointer rests on the window's centre.
    std::string TipAfterHovering(Window* w) {
        // A tip told to hide stays a moment.
        ShowToolTipAt(nullptr, "");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ShownToolTip().empty() && std::chrono::steady_clock::now() < deadline)
            UiApplication::processEvents();
        const Rect r = w->screenRect();
        MovePointer({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ShownToolTip().empty() && std::chrono::steady_clock::now() < deadline)
            UiApplication::processEvents();
        return ShownToolTip();
    }

    DriveTable drives;
    DriveTable* previous = nullptr;
    std::unique_ptr<CMediaIO> io;
    ResourceModule resources;
    StudioSettings settings;
    ScriptedModalDriver driver;
    CSetupBank left, right;
    std::unique_ptr<CTolvarDlg> dlg;
};

class CommandCoverageTest : public MainWindowCommandsTest,
                            public ::testing::WithParamInterface<State> {};

// Every skin button and menu item is enabled exactly when the window has a
// handler that acts on it.
TEST_P(CommandCoverageTest, NoEnabledItemWithoutAHandler) {
    if (GetParam().holding == Holding::CdInDrive)
        settings.wavePath = "G:/";
    Open();
    switch (GetParam().holding) {
    case Holding::Nothing:
        break;
    case Holding::SongOnDeck: {
        FileEntry song{};
        std::snprintf(song.path, sizeof song.path, "C:/songs/a.wav");
        ASSERT_TRUE(dlg->Decks()->LoadEntryToDeck(song, 0, false));
        ASSERT_TRUE(ProgramDeckBanks().Holds(0, song));
        break;
    }
    case Holding::CdInDrive:
        ASSERT_EQ(Control<CMyListBox>(IDC_WAVE_LIST)->getCount(), 4) << "[..] and three tracks";
        break;
    }
    std::vector<std::pair<int, bool>> items = MenuItems();
    ASSERT_GT(items.size(), 15u);
    for (const PlacedControl& p : dlg->Skin().Placed())
        if (auto* b = dynamic_cast<CSkinButton*>(p.window))
            items.emplace_back(b->id(), b->isEnabled());
    std::ostringstream idle, grey;
    int enabled = 0;
    for (const auto& [id, on] : items) {
        const bool acts = dlg->Commands().hasHandler(id);
        enabled += on ? 1 : 0;
        if (on && !acts)
            idle << ' ' << id;
        if (!on && acts)
            grey << ' ' << id;
    }
    EXPECT_EQ(idle.str(), "") << "enabled with nothing to carry them out";
    EXPECT_EQ(grey.str(), "") << "grey though they act";
    EXPECT_GT(enabled, 25) << "the walk reached the handlers at all";
}

INSTANTIATE_TEST_SUITE_P(States, CommandCoverageTest,
                         ::testing::Values(State{"NothingLoaded", Holding::Nothing},
                                           State{"SongOnDeck", Holding::SongOnDeck},
                                           State{"CdInDrive", Holding::CdInDrive}),
                         [](const auto& info) { return std::string(info.param.name); });

// A button and the menu item of the same command reach one handler; a
// command without a handler is grey in both.
TEST_F(MainWindowCommandsTest, ButtonsAndMenuItemsOfOneCommandShareItsState) {
    Open();
    const std::vector<std::pair<int, bool>> menu = MenuItems();
    const auto enabledInMenu = [&](int id) {
        for (const auto& [item, on] : menu)
            if (item == id)
                return on;
        ADD_FAILURE() << id << " is not in the menu";
        return false;
    };
    const struct {
        int button, item;
        bool enabled;
    } kCases[] = {
        {ID_EXIT_STUDIO, ID_EXIT_STUDIO, true},
        {ID_ABOUT, ID_ABOUT, true},
        {1796, ID_LOAD_PLAYLIST, true},
        {1797, ID_SAVE_PLAYLIST, true},
        {ID_SIBLING_EDITOR, ID_SIBLING_EDITOR, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Control<CSkinButton>(c.button)->isEnabled(), c.enabled) << c.button;
        EXPECT_EQ(enabledInMenu(c.item), c.enabled) << c.item;
    }
}

// Each control of the skin that the user works has a tip: its command's
// menu text, else the text of its id.
TEST_F(MainWindowCommandsTest, EveryControlOfTheSkinHasATip) {
    Open();
    int asked = 0;
    for (const PlacedControl& p : dlg->Skin().Placed()) {
        Window* w = p.window;
        if (!dynamic_cast<CSkinButton*>(w) && !dynamic_cast<CSkinKnob*>(w) &&
            !dynamic_cast<CSkinSlider*>(w))
            continue;
        ++asked;
        EXPECT_NE(RequestToolTip(w), "") << p.section << "/" << p.key << " " << w->id();
    }
    EXPECT_GT(asked, 40);
    const struct {
        int id;
        const char* tip;
    } kTips[] = {
        {1281, "Lecture du deck gauche"}, {1302, "Lecture du deck droit"},
        {ID_EXIT_STUDIO, "Quitter"},      {ID_ABOUT, "A propos de Tracvel..."},
        {ID_SIBLING_EDITOR, "Quillet"},   {IDC_MAIN_VOLUME, "Volume principal"},
    };
    for (const auto& t : kTips)
        EXPECT_EQ(RequestToolTip(dlg->Skin().Control<Window>(t.id)), t.tip) << t.id;
    // The lists and the displays have none.
    EXPECT_EQ(RequestToolTip(Control<Window>(IDC_WAVE_LIST)), "");
    EXPECT_EQ(RequestToolTip(Control<Window>(IDC_MAIN_PEAK)), "");
}

TEST_F(MainWindowCommandsTest, APointerRestingOnPlayShowsItsTip) {
    Open();
    EXPECT_EQ(TipAfterHovering(Control<Window>(1281)), "Lecture du deck gauche");
    EXPECT_EQ(TipAfterHovering(Control<Window>(IDC_EXIT)), "Quitter");
}

// The Master EQ button opens the equaliser below the window and closes it
// again, as its CLOSE button does; the button shows which.
TEST_F(MainWindowCommandsTest, MasterEqButtonOpensAndClosesTheEqualiser) {
    Open();
    auto* button = Control<CSkinButton>(IDC_MASTER_EQ);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    Click(button, {3, 3});
    ASSERT_NE(dlg->MasterEq(), nullptr);
    EXPECT_EQ(dlg->MasterEq()->text(), "Master EQ");
    EXPECT_TRUE(dlg->MasterEq()->isVisible());
    EXPECT_EQ(dlg->MasterEq()->FullRect().left, dlg->windowRect().left);
    EXPECT_TRUE(button->IsChecked());
    Click(button, {3, 3});
    EXPECT_EQ(dlg->MasterEq(), nullptr);
    EXPECT_FALSE(button->IsChecked());

    Click(button, {3, 3});
    ASSERT_NE(dlg->MasterEq(), nullptr);
    for (int i = 0; i <= CMasterEqWnd::kRollSteps; ++i)
        clock.advance(CMasterEqWnd::kRollPeriodMs);
    Click(&dlg->MasterEq()->Button(IDC_EQ_CLOSE), {3, 3});
    Pump();
    EXPECT_EQ(dlg->MasterEq(), nullptr);
    EXPECT_FALSE(button->IsChecked());
}

// A menu text becomes a tip without its mnemonic marks and accelerator.
TEST_F(MainWindowCommandsTest, AMenuTextLosesItsMnemonicAndAccelerator) {
    const fs::path rc = root / "tips.rc";
    std::ofstream(rc) << "663 MENU\nBEGIN\n    POPUP \"Menu\"\n    BEGIN\n"
                         "        MENUITEM \"&Quitter\\tAlt+F4\", 1485\n"
                         "        MENUITEM \"Rock && &Roll\", 1281\n"
                         "        MENUITEM \"&&\", 1302\n"
                         "    END\nEND\n";
    ResourceModule module;
    ASSERT_TRUE(module.load(rc.string()));
    SetCurrentResources(&module);
    const struct {
        int id;
        const char* tip;
    } kCases[] = {{1485, "Quitter"},
                  {1281, "Rock & Roll"},
                  {1302, "&"},
                  // Not in the menu: the string of the id.
                  {1303, "Arrêt du deck droit"}};
    for (const auto& c : kCases)
        EXPECT_EQ(CTolvarDlg::ControlToolTip(c.id), platform::Cp1252FromUtf8(c.tip)) << c.id;
    SetCurrentResources(&resources);
}

} // namespace
} // namespace studio::testing
