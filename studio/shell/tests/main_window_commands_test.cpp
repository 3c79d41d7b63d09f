/*
 * Drives the studio's main window the way a user does, with clicks, pointer moves and window
 * messages, and checks what its buttons, menus, tips, sliders and position do in reply. The
 * fixture builds a small world under a temporary root: mapped drives, a sound file, loaded
 * resources, two setup banks and a scripted driver that answers popup menus. These are installed
 * as process-wide pointers, so SetUp puts them in place before a window exists and TearDown takes
 * the window down first, then the rest. A test may adjust the settings and then calls Open, which
 * creates and shows the window. Popup menus have to be announced to the driver before the action
 * that opens them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/cd/testing/cd_image.h"
#include "platform/core/codepage.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/shell_open.h"
#include "platform/ui/windows/synthetic_input.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/dialogs/master_eq_wnd.h"
#include "studio/shell/dialogs/owner_draw_menu.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/shell/window/main_skin_layout.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/level_meter.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/skin_slider.h"
#include "studio/skin/skin_text.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// What is loaded when the coverage test walks the commands; whether an item is enabled can depend
// on it, so each state gets a run of its own.
enum class Holding { Nothing, SongOnDeck, CdInDrive };

struct State {
    const char* name;
    Holding holding;
};

// GoogleTest finds this by argument-dependent lookup and prints the state's name in failure
// messages instead of the raw bytes of the struct.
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
        // From here on "C:/songs/a.wav" names the file root/c/songs/a.wav, so tests can write
        // drive paths while the files stay in the temporary root.
        drives.setDrive('C', (root / "c").string());
        const platform::testing::CdImage image =
            platform::testing::MakeCdImage((root / "disc").string(), "disc", {1500, 1500, 1500});
        Drive g = MakeDrive('G', std::string(), DriveType::CdRom, "");
        g.device = image.cue;
        drives.setDrive(g);
        // The table that was installed before is kept so that TearDown can put it back for later
        // tests in the same process.
        previous = InstallDriveTable(&drives);
        io = std::make_unique<CMediaIO>(false);
        SetMediaIO(io.get());
        // Needs the sox program on the path. It writes half a second of a stereo 440 Hz tone. If
        // it fails, the ASSERT ends SetUp and GoogleTest skips the test body but still runs
        // TearDown.
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + (root / "c/songs/a.wav").string() +
                               " synth 0.5 sine 440 >/dev/null 2>&1")
                                  .c_str()),
                  0);
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        // Both are globals that outlive a test, so they are cleared here in case an earlier test
        // in the process left them set.
        gQuitRequested = 0;
        gThreadQuit = 0;
        left.NewSetup(0);
        right.NewSetup(1);
        // The globals point at banks owned by the fixture. TearDown has to null them, or they
        // would dangle once the fixture is destroyed.
        gSetupBanks[0] = &left;
        gSetupBanks[1] = &right;
        InitSettings(settings);
        settings.wavePath = "C:/songs/";
    }
    void TearDown() override {
        // The window goes first, while the banks, resources, media reader and drive table it was
        // opened over are still in place.
        dlg.reset();
        left.FreeAllSlots();
        right.FreeAllSlots();
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        // The driver collects its failures during the test and they are only looked at here, so a
        // test fails at its end even when its own checks passed.
        EXPECT_TRUE(driver.failures().empty());
        gQuitRequested = 0;
        SetMediaIO(nullptr);
        io.reset();
        InstallDriveTable(previous);
        ControlFixture::TearDown();
    }
    // Kept out of SetUp so that a test can change the settings first; the CD state, for instance,
    // needs its wavePath in place before the file list is filled.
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
        // The answer is queued before track, because the popup is a modal request that the driver
        // has to answer for the call to return.
        driver.expect({ModalKind::PopupMenu, 0, 0, {}, {}, {}});
        menu.track({0, 0}, dlg.get(), TPM_RETURNCMD);
        std::vector<std::pair<int, bool>> items;
        // The states are read after track, with the main window given as the menu's owner.
        // Separators carry no command and are left out.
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
        // The middle of the screen rectangle: a window from 10 to 30 across is pointed at in 20.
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
    // Shared with the window, which is built on it and writes its position back here when
    // destroyed, so it has to outlive dlg.
    StudioSettings settings;
    ScriptedModalDriver driver;
    CSetupBank left, right;
    // Declared last and so destroyed first if TearDown has not already reset it; the members
    // above, which the window uses, are still alive then.
    std::unique_ptr<CTolvarDlg> dlg;
};

class CommandCoverageTest : public MainWindowCommandsTest,
                            public ::testing::WithParamInterface<State> {};

// Every skin button and menu item is enabled exactly when the window has a
// handler that acts on it.
TEST_P(CommandCoverageTest, NoEnabledItemWithoutAHandler) {
    // Set before Open, since the file list is checked right after it and must already show the
    // disc.
    if (GetParam().holding == Holding::CdInDrive)
        settings.wavePath = "G:/";
    Open();
    switch (GetParam().holding) {
    case Holding::Nothing:
        break;
    case Holding::SongOnDeck: {
        FileEntry song{};
        song.path = "C:/songs/a.wav";
        // Loads onto deck 0. The check after it makes sure the deck really holds the song, as
        // otherwise this state would silently repeat the one with nothing loaded.
        ASSERT_TRUE(dlg->Decks()->LoadEntryToDeck(song, 0, false));
        ASSERT_TRUE(ProgramDeckBanks().Holds(0, song));
        break;
    }
    case Holding::CdInDrive:
        ASSERT_EQ(Control<CMyListBox>(IDC_WAVE_LIST)->getCount(), 4) << "[..] and three tracks";
        break;
    }
    std::vector<std::pair<int, bool>> items = MenuItems();
    // Guards against a menu that loads empty or nearly so, with which the checks below would pass
    // without testing much.
    ASSERT_GT(items.size(), 15u);
    // Buttons join the menu items in one list, so both kinds go through the same check. A command
    // that has a button and a menu item under one id is simply checked twice.
    for (const PlacedControl& p : dlg->Skin().Placed())
        if (auto* b = dynamic_cast<CSkinButton*>(p.window))
            items.emplace_back(b->id(), b->isEnabled());
    // Offending ids are gathered and compared as text at the end, so a single failure lists them
    // together, for example " 1281 1302", instead of stopping at the first.
    std::ostringstream idle, grey;
    int enabled = 0;
    for (const auto& [id, on] : items) {
        // The two tests below cover both directions: enabled without a handler, and a handler that
        // is greyed. Only agreement in both leaves the two strings empty.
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

// The lambda makes the state's name the suffix of the test's name, as in
// NoEnabledItemWithoutAHandler/SongOnDeck. GoogleTest wants these names unique and made of
// letters, digits and underscores.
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
    // A missing item is reported as a failure of its own. Returning false alone would look like a
    // grey item and satisfy the case that expects one.
    const auto enabledInMenu = [&](int id) {
        for (const auto& [item, on] : menu)
            if (item == id)
                return on;
        ADD_FAILURE() << id << " is not in the menu";
        return false;
    };
    // Button and item ids are listed separately because they can differ for one command: button
    // 1796 and ID_LOAD_PLAYLIST belong together, while ID_ABOUT serves as both.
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
        // Only buttons, knobs and sliders are asked; lists and displays are worked differently and
        // are checked for having no tip further down.
        if (!dynamic_cast<CSkinButton*>(w) && !dynamic_cast<CSkinKnob*>(w) &&
            !dynamic_cast<CSkinSlider*>(w))
            continue;
        ++asked;
        EXPECT_NE(RequestToolTip(w), "") << p.section << "/" << p.key << " " << w->id();
    }
    // Makes sure the casts matched a good number of controls; a loop that skipped them all would
    // otherwise pass.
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
    // The point is relative to the button and lies just inside its top-left corner.
    Click(button, {3, 3});
    ASSERT_NE(dlg->MasterEq(), nullptr);
    EXPECT_EQ(dlg->MasterEq()->text(), "Master EQ");
    EXPECT_TRUE(dlg->MasterEq()->isVisible());
    EXPECT_EQ(dlg->MasterEq()->FullRect().left, dlg->windowRect().left);
    EXPECT_TRUE(button->IsChecked());
    Click(button, {3, 3});
    // Closing destroys the equaliser and does not merely hide it: the accessor goes back to null,
    // and the next click creates a new window.
    EXPECT_EQ(dlg->MasterEq(), nullptr);
    EXPECT_FALSE(button->IsChecked());

    Click(button, {3, 3});
    ASSERT_NE(dlg->MasterEq(), nullptr);
    // Runs the fixture's clock kRollSteps + 1 periods ahead, one more than the number of steps, so
    // the opening roll is over before CLOSE is clicked.
    for (int i = 0; i <= CMasterEqWnd::kRollSteps; ++i)
        clock.advance(CMasterEqWnd::kRollPeriodMs);
    Click(&dlg->MasterEq()->Button(IDC_EQ_CLOSE), {3, 3});
    // The close is carried through by the event loop, so the equaliser is looked for only after
    // pumping.
    Pump();
    EXPECT_EQ(dlg->MasterEq(), nullptr);
    EXPECT_FALSE(button->IsChecked());
}

// A menu text becomes a tip without its mnemonic marks and accelerator.
TEST_F(MainWindowCommandsTest, AMenuTextLosesItsMnemonicAndAccelerator) {
    const fs::path rc = root / "tips.rc";
    // The doubled backslash leaves \t in the script, where the tab separates the text from its
    // accelerator. A single & marks the mnemonic and is dropped, while && stands for one literal
    // &, so "Rock && &Roll" becomes "Rock & Roll".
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
    // The expected texts are UTF-8 in this source but tips are in code page 1252: the ê of "Arrêt"
    // is two bytes here and the single byte EA in the tip.
    for (const auto& c : kCases)
        EXPECT_EQ(CTolvarDlg::ControlToolTip(c.id), platform::Cp1252FromUtf8(c.tip)) << c.id;
    // The module is local to this test, so the current resources must point away from it before it
    // is destroyed.
    SetCurrentResources(&resources);
}

// The Link button opens its menu of web pages at the button's bottom-right
// corner, wherever the window stands; its pages have no handler yet and
// show grey.
TEST_F(MainWindowCommandsTest, TheLinkMenuOpensAtTheLinkButtonWhereverTheWindowStands) {
    Open();
    auto* link = Control<CSkinButton>(IDC_LINK);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->isEnabled());
    const Rect size = dlg->windowRect();
    // The first place has to be the origin: the button's corner measured there is the base from
    // which the corners at the other two places are worked out.
    const Point kPlaces[] = {{0, 0}, {200, 150}, {37, 411}};
    Point corner{};
    for (const Point& place : kPlaces) {
        dlg->moveWindow(place.x, place.y, size.width(), size.height());
        // Lets the move take effect before the window and button rectangles are read.
        UiApplication::processEvents();
        ASSERT_EQ(Point(dlg->windowRect().left, dlg->windowRect().top), place);
        const Rect r = link->screenRect();
        if (place.x == 0)
            corner = {r.right, r.bottom};
        driver.expect({ModalKind::PopupMenu, 0, 0, {}, {}, {}});
        // Comparing the count before and after the click proves that this click opened exactly one
        // menu, rather than finding one left from an earlier place.
        const size_t before = driver.seen().size();
        Click(link, {3, 3});
        ASSERT_EQ(driver.seen().size(), before + 1) << place.x << "," << place.y;
        const ModalRequest& shown = driver.seen().back();
        EXPECT_EQ(shown.kind, ModalKind::PopupMenu);
        EXPECT_EQ(Point(shown.screenX, shown.screenY), Point(r.right, r.bottom))
            << place.x << "," << place.y;
        // With the window at (200, 150) the corner must be the one measured at the origin plus
        // exactly 200 and 150. This checks the button's own screen rectangle, on which the check
        // above relies.
        EXPECT_EQ(Point(r.right, r.bottom), Point(corner.x + place.x, corner.y + place.y))
            << "the button moves with the window";
    }

    COwnerDrawMenu menu;
    ASSERT_EQ(menu.LoadOwnerDrawMenu(IDR_LINK_MENU, IDB_MENU), 1);
    driver.expect({ModalKind::PopupMenu, 0, 0, {}, {}, {}});
    menu.track({0, 0}, dlg.get(), TPM_RETURNCMD);
    std::vector<int> ids;
    // Separators are not skipped here, unlike in MenuItems, so the comparison of ids also fixes
    // the menu's exact content and order.
    for (const auto& e : menu.entries()) {
        ids.push_back(e.id);
        EXPECT_EQ(e.disabled(), !dlg->Commands().hasHandler(e.id)) << e.id;
    }
    EXPECT_EQ(ids, (std::vector<int>{ID_MAKER_WEB_PAGE, ID_CDDB_WEB_PAGE, ID_CODEC_WEB_PAGE}));
}

// Help opens the studio's help page at its main window's topic through the
// desktop's opener, from the button and the menu; without the page both
// are grey.
TEST_F(MainWindowCommandsTest, HelpOpensTheHelpPageAtItsTopicOrShowsGreyWithoutIt) {
    // The page the build installs holds the topic.
    std::ifstream installed(CTolvarDlg::StudioHelpPage());
    std::stringstream text;
    text << installed.rdbuf();
    EXPECT_NE(text.str().find("id=\"topic-1804D\""), std::string::npos)
        << CTolvarDlg::StudioHelpPage();

    // The space and the é are there to be escaped in the address: the space becomes %20 and the é,
    // bytes C3 A9 in UTF-8, becomes %C3%A9.
    const fs::path folder = root / "aide é";
    fs::create_directories(folder);
    const fs::path page = folder / "index.html";
    std::ofstream(page) << "<html></html>";
    const fs::path recorder = root / "opener";
    const fs::path opened = root / "opened.txt";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" << opened.string() << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);
    SetShellOpenProgram(recorder.string());
    Open();
    dlg->helpPage = page.string();
    // The page was changed after the window opened, so the buttons have to be told to look at
    // their state again.
    dlg->UpdateCommandButtons();
    auto* help = Control<CSkinButton>(IDC_HELP);
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isEnabled());
    Click(help, {3, 3});
    // The same message a choice from the menu sends, so the file should end up with two equal
    // lines, one from the click and one from here.
    dlg->sendMessage(WM_COMMAND, ID_HELP_INDEX, 0);
    const std::string address =
        "file://" + (root / "aide%20%C3%A9/index.html").string() + "#topic-1804D";
    std::string lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The opener runs as a process of its own and may finish later than the calls that start it.
    // The file is read afresh until it holds two lines or twenty seconds have passed.
    while (std::count(lines.begin(), lines.end(), '\n') < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(opened);
        std::stringstream all;
        all << in.rdbuf();
        lines = all.str();
    }
    EXPECT_EQ(lines, address + "\n" + address + "\n");
    bool inMenu = false;
    for (const auto& [id, on] : MenuItems())
        if (id == ID_HELP_INDEX)
            inMenu = on;
    EXPECT_TRUE(inMenu);

    dlg->helpPage = (root / "missing.html").string();
    dlg->UpdateCommandButtons();
    EXPECT_FALSE(help->isEnabled());
    // inMenu is still true from the walk above, so an item that had vanished from the menu would
    // fail the check below just as an enabled one would.
    for (const auto& [id, on] : MenuItems())
        if (id == ID_HELP_INDEX)
            inMenu = on;
    EXPECT_FALSE(inMenu);
    // The opener is set for the whole process; clearing it keeps later tests from starting this
    // script.
    SetShellOpenProgram({});
}

// The window is dragged by its body: it follows the pointer while the
// button is down, stays when it is up, and the settings keep where it
// ended; its X11 class is the one a second start looks for.
TEST_F(MainWindowCommandsTest, TheBodyDragsTheWindowAndTheSettingsKeepItsPlace) {
    Open();
    EXPECT_EQ(dlg->className(), "MyNewClass");
    const Rect size = dlg->windowRect();
    dlg->moveWindow(100, 80, size.width(), size.height());
    dlg->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    // Mouse positions are relative to the window. The pointer went down at (10, 10), so (40, 25)
    // is a shift of (30, 15) and takes the window from (100, 80) to (130, 95).
    dlg->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(40, 25));
    EXPECT_EQ(Point(dlg->windowRect().left, dlg->windowRect().top), Point(130, 95));
    // Measured from the window's new place but still against the grab point (10, 10): (5, 12) is a
    // shift of (-5, 2), giving (125, 97).
    dlg->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(5, 12));
    EXPECT_EQ(Point(dlg->windowRect().left, dlg->windowRect().top), Point(125, 97));
    EXPECT_EQ(dlg->windowRect().width(), size.width());
    dlg->sendMessage(WM_LBUTTONUP, 0, MakeLParam(5, 12));
    EXPECT_EQ(Window::capture(), nullptr);
    dlg->sendMessage(WM_MOUSEMOVE, 0, MakeLParam(60, 60));
    EXPECT_EQ(Point(dlg->windowRect().left, dlg->windowRect().top), Point(125, 97))
        << "no drag without the button";
    // Destroying the window is what writes its place to the settings, so they are compared only
    // afterwards.
    dlg->destroy();
    EXPECT_EQ(Point(settings.masterDlgLeft, settings.masterDlgTop), Point(125, 97));
}

// Giving back the screen lets the next WM_SIZE of at least 640 x 480 place
// the window once at its saved position; a 0 coordinate centres it.
TEST_F(MainWindowCommandsTest, TheWindowPlacesItselfOnceAfterTheScreenIsGivenBack) {
    const struct {
        const char* name;
        bool flag;
        int cx, cy;
        Point saved;
        bool placed, centred;
    } cases[] = {
        {"no screen given back", false, 640, 480, {100, 80}, false, false},
        {"at its place", true, 640, 480, {100, 80}, true, false},
        {"larger screen", true, 1024, 768, {120, 90}, true, false},
        {"left 0 centres", true, 640, 480, {0, 80}, true, true},
        {"top 0 centres", true, 640, 480, {100, 0}, true, true},
        {"too narrow", true, 639, 480, {100, 80}, false, false},
        {"too low", true, 640, 479, {100, 80}, false, false},
    };
    Open();
    const Rect size = dlg->windowRect();
    const Rect area = WorkArea();
    const Point centre(area.left + (area.width() - size.width()) / 2,
                       area.top + (area.height() - size.height()) / 2);
    // Differs in both coordinates from the centre and from each saved place in the table, so a
    // window that was placed can't be mistaken for one that stayed.
    const Point elsewhere(centre.x == 37 ? 41 : 37, centre.y == 23 ? 29 : 23);
    auto at = [this] { return Point(dlg->windowRect().left, dlg->windowRect().top); };
    // Cases that leave the flag set come last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dlg->moveWindow(elsewhere.x, elsewhere.y, size.width(), size.height());
        settings.masterDlgLeft = c.saved.x;
        settings.masterDlgTop = c.saved.y;
        if (c.flag)
            dlg->SetReplaceFlag();
        dlg->sendMessage(WM_SIZE, 0, MakeLParam(c.cx, c.cy));
        // Three outcomes: a case that is not placed stays elsewhere, one with a 0 coordinate goes
        // to the centre even if the other coordinate is set, and the rest go to the saved place.
        const Point expected = !c.placed ? elsewhere : c.centred ? centre : c.saved;
        EXPECT_EQ(at(), expected);
        EXPECT_EQ(dlg->windowRect().width(), size.width());
        // The flag is used up only by a placement. A WM_SIZE that is too small, such as 639 x 480,
        // leaves it set for a later one.
        EXPECT_EQ(dlg->ReplaceFlag(), c.flag && !c.placed);
        if (!c.placed)
            continue;
        // Once only: the next display change finds the flag cleared.
        dlg->moveWindow(elsewhere.x, elsewhere.y, size.width(), size.height());
        settings.masterDlgLeft = c.saved.x;
        settings.masterDlgTop = c.saved.y;
        dlg->sendMessage(WM_SIZE, 0, MakeLParam(c.cx, c.cy));
        EXPECT_EQ(at(), elsewhere);
    }
}

// The position sliders seek their playing deck when let go (4) or pushed
// past an end (6, 7); moves and every other code leave the song where it is.
// A seek shows in the deck's time, which the test marks beforehand.
TEST_F(MainWindowCommandsTest, PositionSlidersSeekOnlyWhenLetGoOrPushedPastAnEnd) {
    Open();
    left.SetPlayState(1);
    right.SetPlayState(1);
    // Each position slider is paired with the time display of its own deck.
    const struct { int slider, timeText; } decks[] = {{1340, 1795}, {1341, 1804}};
    for (const auto& d : decks)
        for (int code = 0; code <= 15; ++code) {
            SCOPED_TRACE(::testing::Message() << "slider " << d.slider << " code " << code);
            auto* slider = Control<CSkinSlider>(d.slider);
            auto* time = Control<CSkinText>(d.timeText);
            ASSERT_NE(slider, nullptr);
            ASSERT_NE(time, nullptr);
            // Marked again on every pass, since a seek overwrites the mark and would otherwise
            // count for the codes after it.
            time->SetText("marked");
            // The low word carries the code, the high word the thumb position, and lParam the
            // slider that sends it.
            dlg->sendMessage(WM_HSCROLL, (WParam(100) << 16) | WParam(code),
                             reinterpret_cast<LParam>(slider));
            const bool seeks = code == 4 || code == 6 || code == 7;
            EXPECT_EQ(time->Text() != "marked", seeks);
        }
    // Another slider's release seeks no deck.
    auto* marker = Control<CSkinSlider>(1342);
    ASSERT_NE(marker, nullptr);
    Control<CSkinText>(1795)->SetText("marked");
    dlg->sendMessage(WM_HSCROLL, (WParam(100) << 16) | 4, reinterpret_cast<LParam>(marker));
    EXPECT_EQ(Control<CSkinText>(1795)->Text(), "marked");
}

// With the mouse: a click beside the thumb takes it there and a drag held
// inside the track moves it, but only the release seeks.
TEST_F(MainWindowCommandsTest, ADragHeldInsideThePositionTrackSeeksNothingUntilTheRelease) {
    Open();
    left.SetPlayState(1);
    auto* slider = Control<CSkinSlider>(1340);
    auto* time = Control<CSkinText>(1795);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(time, nullptr);
    const Rect track = slider->clientRect();
    const int y = track.height() / 2;
    // Marked before the press, so a seek made by the click itself would be noticed as well as one
    // made by the moves.
    time->SetText("marked");
    const int before = slider->GetPos();
    slider->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(track.width() / 2, y));
    EXPECT_NE(slider->GetPos(), before) << "the click jumps the thumb";
    for (int x : {track.width() / 2 + 5, track.width() * 3 / 4, track.width() * 2 / 3})
        slider->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(x, y));
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(time->Text(), "marked") << "no seek while held inside the track";
    // Let go where the last move ended, so the release itself adds no further movement.
    slider->sendMessage(WM_LBUTTONUP, 0, MakeLParam(track.width() * 2 / 3, y));
    EXPECT_NE(time->Text(), "marked") << "the release seeks";
}

// BM_SETCHECK is posted only when the button's state differs.
TEST_F(MainWindowCommandsTest, SetButtonCheckPostsOnlyOnAChange) {
    // Sits in front of the button's window procedure and counts the check messages that arrive. It
    // passes them on, so the button still changes state.
    class CheckLog : public Hook {
    public:
        int posts = 0;
        LResult windowProc(uint32_t msg, WParam wp, LParam lp) override {
            if (msg == BM_SETCHECK)
                ++posts;
            return defaultProc();
        }
    };
    Open();
    auto* play = Control<CSkinButton>(1281);
    ASSERT_NE(play, nullptr);
    // Gives the steps a known start and is done before the hook is attached, so it does not add to
    // the count.
    play->SetCheck(0);
    CheckLog log;
    ASSERT_TRUE(log.hookWindow(play));
    // posts is a running total, not a count per step: it goes 0, 1, 1, 2, 2, rising only where the
    // state changes.
    const struct {
        int state, posts;
        bool checked;
    } steps[] = {{0, 0, false}, {1, 1, true}, {1, 1, true}, {0, 2, false}, {0, 2, false}};
    for (const auto& s : steps) {
        dlg->SetButtonCheck(1281, s.state);
        // Posted messages wait in the queue, so the count and the button's state are right only
        // after the events have been processed.
        UiApplication::processEvents();
        EXPECT_EQ(log.posts, s.posts) << "state " << s.state;
        EXPECT_EQ(play->IsChecked(), s.checked);
    }
    // The log is destroyed at the end of this test, before the window is, so it must be detached
    // from the button first.
    log.hookWindow(nullptr);
}

} // namespace
} // namespace studio::testing
