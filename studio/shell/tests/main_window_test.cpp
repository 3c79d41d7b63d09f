/*
 * Drives the studio's main window, video monitor and graphics window with window messages, keys
 * and timer ticks, then checks the controls, settings, setup banks and sound engine behind them.
 * MainWindowTest builds a window from a copied default skin for each test; VideoMonitorTest adds a
 * preset sequence and a left bank, and EngineConnectionTest rebuilds the window over an engine
 * that runs on a null audio backend. Dialogs and message boxes are answered from a queue the test
 * fills beforehand. The tests share process globals such as gSetupBanks, gSkinPath and
 * gQuitRequested, and put them back because the next test reads them too. The order is fixed:
 * resources, banks and engine stand before OnInitDialog, and the window goes before whatever it
 * points at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <typeinfo>

#include "platform/audio/audio_system.h"
#include "platform/audio/null_backend.h"
#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window_services.h"
#include "resources/studio/resource.h"
#include "studio/cd/toc/toc_text.h"
#include "studio/engine/effects/visual_preset_effects.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/shell/dialogs/owner_draw_menu.h"
#include "studio/shell/program_shell.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/tests/deck_rig.h"
#include "studio/shell/tests/test_engines.h"
#include "studio/shell/video/graphics_wnd.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/skin_folder.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

class MainWindowTest : public ControlFixture {
protected:
    // The skin files, the resources and the modal driver have to be in place before OnInitDialog,
    // which reads the first two and may ask through the third. The two quit flags are process
    // globals that closing tests leave set; gThreadQuit is cleared only here, not in TearDown.
    void SetUp() override {
        ControlFixture::SetUp();
        CopyDefaultSkin("Skins/Default");
        // The window is built from the program's template 1042.
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        // Without current resources OnInitDialog finds no template, returns false and requests the
        // quit, as WithoutItsTemplateTheWindowQuitsAtOnce checks.
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        gQuitRequested = 0;
        gThreadQuit = 0;
        InitSettings(settings);
        // The second argument is the holder of the engines. With nullptr the window runs without
        // sound; tests that need an engine destroy this window and build another over a
        // TestEngines.
        dlg = std::make_unique<CTolvarDlg>(settings, nullptr);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->showWindow(SW_SHOW);
    }
    // The window goes first, while the driver and the resources it may still use are installed.
    // The driver's failures are checked here, so a dialog that did not go as scripted fails the
    // test even when its body never looked.
    void TearDown() override {
        dlg.reset();
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        gQuitRequested = 0;
        ControlFixture::TearDown();
    }
    // Looks the control up through the window's skin, so it must not be called between dlg.reset()
    // and the building of the next window.
    template <class C> C* Control(int id) { return dlg->Skin().Control<C>(id); }
    ResourceModule resources;
    StudioSettings settings;
    ScriptedModalDriver driver;
    // Tests reset and rebuild it when a setting, bank or engine has to be there at OnInitDialog.
    // It refers to settings and writes back into them, so it is declared after them and would be
    // destroyed first.
    std::unique_ptr<CTolvarDlg> dlg;
};

// Compares the rectangle each placed control really has with the one written in the skin's text
// file, so an error in the skin reader cannot hide itself by being on both sides.
TEST_F(MainWindowTest, EveryControlStandsAtItsSkinRectangle) {
    // Surface.ini read on its own, not through the skin reader.
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(SkinFilePath("Surface.ini")));
    // Guards the loop below, which would pass without checking anything if the list of placed
    // controls were empty.
    ASSERT_GT(dlg->Skin().Placed().size(), 60u);
    // The window's client area starts inside its 3-pixel frame, no caption.
    EXPECT_EQ(dlg->nonClientMargins(), (Rect{3, 3, 3, 3}));
    for (const PlacedControl& p : dlg->Skin().Placed()) {
        const std::string v = ini.getString(p.section, p.key, "");
        Rect r;
        // All four numbers must be read. A key that is missing gives the empty string, for which
        // sscanf returns EOF, and the section and key are printed.
        ASSERT_EQ(std::sscanf(v.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom), 4)
            << p.section << "/" << p.key;
        const Rect w = p.window->windowRect();
        // Skin rectangles count from the window's outer corner, child windows from the client
        // corner 3 pixels further in. A control whose ini entry starts at 318,6 therefore has a
        // windowRect that starts at 315,3.
        EXPECT_EQ(w.offset(3, 3), r) << p.section << "/" << p.key;
    }
    EXPECT_EQ(dlg->windowRect().width(), 798);
    EXPECT_EQ(dlg->windowRect().height(), 568);
}

// Compares two sets of ids, those in the dialog template and those the skin placed. Equality works
// both ways: a template item the skin forgot and a placed control with no template item both fail.
// The child loop compares exact types, so a class derived from StaticControl passes while a bare
// StaticControl does not.
TEST_F(MainWindowTest, EveryTemplateItemBecomesItsSkinnedControl) {
    const DialogTemplate* t = resources.script().dialog(IDD_TOLVAR_DIALOG);
    ASSERT_NE(t, nullptr);
    std::set<int> items;
    for (const DialogControl& c : t->controls)
        items.insert(c.id);
    std::set<int> placed;
    for (const PlacedControl& p : dlg->Skin().Placed()) {
        if (p.key == "Position")
            continue; // the lists are made at run time
        placed.insert(p.window->id());
        // The lookup by id must return the skinned control itself. If the template's own item
        // still held the id, getItem would find that one and messages for the id would go astray.
        EXPECT_EQ(dlg->getItem(p.window->id()), p.window) << p.section << "/" << p.key;
    }
    // These three template items have no rectangle among the placed controls: the split list and
    // the two mode buttons, all checked below. They are added by hand so that the sets can be
    // equal.
    placed.insert({1015, 1752, 1753});
    EXPECT_EQ(items, placed);
    // The hidden mode buttons say list mode.
    auto* listMode = dynamic_cast<ButtonControl*>(dlg->getItem(1752));
    ASSERT_NE(listMode, nullptr);
    EXPECT_EQ(listMode->getCheck(), 1);
    EXPECT_EQ(dynamic_cast<ButtonControl*>(dlg->getItem(1753))->getCheck(), 0);
    EXPECT_FALSE(listMode->isVisible());
    // No plain template item is left beside the skinned controls.
    for (Window* child : dlg->children())
        EXPECT_NE(typeid(*child), typeid(StaticControl)) << child->id();
    // The split list sits hidden where it always does and takes the focus.
    Window* split = dlg->getItem(1015);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->windowRect(), Rect::fromSize(197, 272, 484, 117));
    EXPECT_FALSE(split->isVisible());
    EXPECT_EQ(dlg->text(), LoadResString(IDS_APP_TITLE));
}

// First checks that the pictures loaded with the window, then takes one file out of a second skin
// and loads that skin's bitmaps without a window.
TEST_F(MainWindowTest, TheEightBackgroundsLoadAndAMissingOneQuits) {
    const MainSkinLayout& skin = dlg->Skin();
    for (const CDIB* d : {&skin.up, &skin.down, &skin.eqUp, &skin.eqDown, &skin.miniUp,
                          &skin.miniDown, &skin.videoUp, &skin.videoDown})
        EXPECT_TRUE(d->HasPicture());
    EXPECT_EQ(skin.videoUp.Width(), 400);
    // The window goes before gSkinPath is turned to another skin, so only the MainSkinLayout below
    // works with the changed path.
    dlg.reset();

    // A skin without backgrnd1 takes the default skin's.
    const fs::path broken = CopyDefaultSkin("Skins/Broken");
    fs::remove(broken / "backgrnd1.bmp");
    gSkinPath = "Skins\\Broken\\";
    MainSkinLayout fallback;
    // The load still succeeds: the removed picture is replaced by one 798 wide, the width of the
    // default background, and no message box is recorded.
    EXPECT_EQ(fallback.LoadSkinBitmaps(), 1);
    EXPECT_EQ(fallback.up.Width(), 798);
    EXPECT_TRUE(shell.boxes.empty());
    // gSkinPath is a global that the next window reads in OnInitDialog, so it must not stay on the
    // broken skin.
    gSkinPath = kDefaultSkinPath;
}

// A copy of a default skin bitmap with its header changed (width at 18,
// height at 22, bits per pixel at 28) or cut after `keep` bytes.
void DamageBitmap(const fs::path& file, int at, int32_t value, size_t bytes, size_t keep = 0) {
    std::string data;
    {
        // The enclosing block closes the input before the same path is opened again and truncated
        // below. By then the whole file is held in data.
        std::ifstream in(file, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
    }
    // An offset of 0 means that nothing is patched. Otherwise the low bytes of value go in
    // little-endian order: -5 over 4 bytes at 18 writes FB FF FF FF, and 13 over 2 bytes at 28
    // writes 0D 00. The cast to unsigned makes shifting a negative value well defined. The file
    // must be at least at + bytes long, since the index is not checked.
    if (at > 0)
        for (size_t i = 0; i < bytes; ++i)
            data[static_cast<size_t>(at) + i] =
                static_cast<char>((uint32_t(value) >> (8 * i)) & 0xFF);
    // A keep of 0 leaves the length alone, so this function cannot make an empty file; the "empty"
    // case below truncates the file itself.
    if (keep)
        data.resize(keep);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the caller loads the skin.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
}

// Runs the window over one damaged skin after another. A damaged chosen skin must cost exactly one
// message and a change to the default skin, while a damaged default skin has nothing behind it and
// ends the program.
TEST_F(MainWindowTest, ADamagedSkinIsRefusedWithOneMessageAndTheDefaultSkinStandsIn) {
    dlg.reset();
    struct Case {
        const char* what;
        std::function<void(const fs::path& skin)> damage;
        int message;
        const char* named; // in the message: the file, or the file and key
    };
    // Returns a damage function that sets one key of Surface.ini. The three pointers are captured
    // by value and point at string literals, so they stay valid after this call.
    auto surface = [](const char* section, const char* key, const char* value) {
        return [=](const fs::path& skin) {
            platform::IniFile ini;
            // A failed ASSERT returns only from this lambda, not from the test, which then goes on
            // with a skin that was not damaged and fails on the missing message.
            ASSERT_TRUE(ini.load((skin / "Surface.ini").string()));
            ini.setString(section, key, value);
            ASSERT_TRUE(ini.save());
        };
    };
    // A file of the skin replaced by bytes without any structure.
    auto noise = [](const char* name, int bytes) {
        // The bytes come from a formula, so each run sees the same file: the first is 7 and the
        // second (104729 + 7) % 251 = 69. With 5000 bytes at most the product stays well inside an
        // int.
        return [=](const fs::path& skin) {
            std::ofstream out(skin / name, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < bytes; ++i)
                out.put(static_cast<char>((i * 104729 + 7) % 251));
        };
    };
    // Each case spoils one thing in a fresh copy, so its message can have only that cause. In the
    // huge rectangle 2000000000 still fits a 32-bit int and reads as a number; in the reversed one
    // the right edge 20 lies left of 80 and the bottom 140 above 170.
    const Case cases[] = {
        {"cut short", [](const fs::path& s) { DamageBitmap(s / "backgrnd1.bmp", 0, 0, 0, 1000); },
         IDS_SKIN_BITMAP_DAMAGED, "backgrnd1.bmp"},
        {"width -5", [](const fs::path& s) { DamageBitmap(s / "backgrnd2.bmp", 18, -5, 4); },
         IDS_SKIN_BITMAP_DAMAGED, "backgrnd2.bmp"},
        {"13 bits", [](const fs::path& s) { DamageBitmap(s / "eqbg1.bmp", 28, 13, 2); },
         IDS_SKIN_BITMAP_DAMAGED, "eqbg1.bmp"},
        {"100000 x 100000",
         [](const fs::path& s) {
             // Two calls on the same file: the second reads back what the first wrote, so both the
             // width and the height end up as 100000.
             DamageBitmap(s / "eqbg2.bmp", 18, 100000, 4);
             DamageBitmap(s / "eqbg2.bmp", 22, 100000, 4);
         },
         IDS_SKIN_BITMAP_DAMAGED, "eqbg2.bmp"},
        {"height 0", [](const fs::path& s) { DamageBitmap(s / "Minibg1.bmp", 22, 0, 4); },
         IDS_SKIN_BITMAP_DAMAGED, "Minibg1.bmp"},
        {"empty", [](const fs::path& s) { std::ofstream(s / "Minibg2.bmp", std::ios::trunc); },
         IDS_SKIN_BITMAP_DAMAGED, "Minibg2.bmp"},
        {"random bytes", noise("videobg2.bmp", 5000), IDS_SKIN_BITMAP_DAMAGED, "videobg2.bmp"},
        {"missing bitmap", [](const fs::path& s) { fs::remove(s / "videobg1.bmp"); },
         IDS_SKIN_BITMAP_DAMAGED, "videobg1.bmp"},
        {"huge rectangle", surface("MAINBUTTONS", "Menu", "318,6,2000000000,2000000000"),
         IDS_SKIN_BAD_LAYOUT, "[MAINBUTTONS] Menu"},
        {"reversed rectangle", surface("TRANSPORT_LEFT", "Play", "80,170,20,140"),
         IDS_SKIN_BAD_LAYOUT, "[TRANSPORT_LEFT] Play"},
        {"hidden exit", surface("MAINBUTTONS", "Exit", "0"), IDS_SKIN_BAD_LAYOUT,
         "[MAINBUTTONS] Exit"},
        {"random Surface.ini", noise("Surface.ini", 3000), IDS_SKIN_BAD_LAYOUT, "Surface.ini"},
    };
    for (const Case& c : cases) {
        // The folder is removed first because the damage of the case before would otherwise still
        // lie in it, for instance a file that the copy does not overwrite.
        fs::remove_all(DataFolder() / "Skins" / "Broken");
        c.damage(CopyDefaultSkin("Skins/Broken"));
        // Set again in each pass, because a refused skin puts gSkinPath back to the default, as
        // checked below.
        gSkinPath = "Skins\\Broken\\";
        shell.boxes.clear();
        shell.boxTexts.clear();
        gQuitRequested = 0;
        {
            // The window lives only in this block, so it is gone before the next pass deletes the
            // skin folder and clears the recorded boxes.
            CTolvarDlg window(settings, nullptr);
            ASSERT_TRUE(window.OnInitDialog()) << c.what;
            // Comparing the whole vector demands one message and no more. It is fatal because the
            // next lines read boxTexts[0].
            ASSERT_EQ(shell.boxes, std::vector<int>{c.message}) << c.what;
            EXPECT_NE(shell.boxTexts[0].find(c.named), std::string::npos)
                << c.what << ": " << shell.boxTexts[0];
            EXPECT_NE(shell.boxTexts[0].find(LoadResString(IDS_SKIN_USING_DEFAULT)),
                      std::string::npos);
            EXPECT_EQ(gSkinPath, kDefaultSkinPath) << c.what;
            EXPECT_EQ(window.Skin().up.Width(), 798) << c.what;
            // The Exit button must stand at its width from the default skin. This matters most for
            // the case that had hidden it, but it is checked after each kind of damage.
            auto* exit = window.Skin().Control<CSkinButton>(IDC_EXIT);
            ASSERT_NE(exit, nullptr);
            EXPECT_EQ(exit->windowRect().width(), 32) << c.what;
            EXPECT_EQ(gQuitRequested.load(), 0) << c.what;
        }
    }
    // The default skin itself damaged: its message, and the window quits.
    fs::remove_all(DataFolder() / "Skins" / "Broken");
    // gSkinPath is back on the default skin after the last case, so this cuts the very skin that
    // would otherwise stand in. The offset 0 patches nothing and 100 is the length that is kept.
    DamageBitmap(CopyDefaultSkin("Skins/Default") / "videobg2.bmp", 0, 0, 0, 100);
    shell.boxes.clear();
    gQuitRequested = 0;
    CTolvarDlg quits(settings, nullptr);
    // Here the window does not open at all: one message, a false return and a quit request, where
    // the cases above returned true with no quit request.
    EXPECT_FALSE(quits.OnInitDialog());
    EXPECT_EQ(shell.boxes, std::vector<int>{IDS_SKIN_BITMAP_DAMAGED});
    EXPECT_EQ(gQuitRequested.load(), 1);
}

// Button 1755 shows the video monitor at its place, black, 320 x 240 at
// (36, 19) inside, and hides it again; a video note plays its slot with or
// without the monitor.
TEST_F(MainWindowTest, TheVideoButtonShowsAndHidesTheMonitor) {
    CSetupBank bank;
    bank.NewSetup(0);
    gSetupBanks[0] = &bank;
    EXPECT_TRUE(Control<CSkinButton>(kVideoMonitorButton)->isEnabled());
    // Sends the notification a click on the skin button causes. The message is handled before
    // sendMessage returns; processEvents then runs what the window had queued, before the monitor
    // is looked at.
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(kVideoMonitorButton, SKN_CLICKED), 0);
    UiApplication::processEvents();
    CVideoMonitorWnd* monitor = dlg->VideoMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(monitor->screenRect().left, settings.videoMonLeft);
    EXPECT_EQ(monitor->screenRect().top, settings.videoMonTop);
    EXPECT_EQ(monitor->Video().windowRect(), Rect::fromSize(36, 19, 320, 240));
    EXPECT_EQ(monitor->Video().IsShowing(), 1);
    EXPECT_EQ(monitor->Video().DisplayMode(), 1);
    EXPECT_TRUE(Control<CSkinButton>(kVideoMonitorButton)->IsChecked());

    // The base keys of the slots play them.
    bank.GetSlot(5)->rootNote = 0x30;
    bank.GetSlot(7)->rootNote = 0x0A;
    // The high word of the first parameter is the slot, here 5. The second is a packed MIDI
    // message with the status in the low byte: 0x7F3090 is note on 0x90, key 0x30 and velocity
    // 0x7F. Key 0x30 is 48, the value lastNote must hold.
    dlg->sendMessage(WM_VIDEO_NOTE_ON, 5u << 16, 0x7F3090);
    EXPECT_TRUE(bank.GetSlot(5)->player.videoState & kVideoPlaying);
    EXPECT_EQ(bank.GetSlot(5)->player.lastNote, 48u);
    // The note off carries the same slot and key, 0x80 with key 0x30, and must clear the playing
    // bit that the note on had set.
    dlg->sendMessage(WM_VIDEO_NOTE_OFF, 5u << 16, 0x3080);
    EXPECT_FALSE(bank.GetSlot(5)->player.videoState & kVideoPlaying);

    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(kVideoMonitorButton, SKN_CLICKED), 0);
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_FALSE(Control<CSkinButton>(kVideoMonitorButton)->IsChecked());
    dlg->sendMessage(WM_VIDEO_NOTE_ON, 7u << 16, 0x7F0A90);
    EXPECT_TRUE(bank.GetSlot(7)->player.videoState & kVideoPlaying);
    // The monitor is hidden by now and the slot plays all the same. The key sent was 0x0A, which
    // is 10, but the slot records 24, whereas key 48 above was kept as it was.
    EXPECT_EQ(bank.GetSlot(7)->player.lastNote, 24u);
    // The bank is local and the window lives on until TearDown, so the global must let go of the
    // bank before the body returns.
    gSetupBanks[0] = nullptr;
}

// A video render fault's notice shows its text; the setup loader's request,
// a message of the same window, shows nothing.
TEST_F(MainWindowTest, AVideoNoticeShowsItsTextAndALoaderRequestNone) {
    // An Answer is queued before the message is sent, because the box opens and closes inside
    // sendMessage. The inspect function runs while the request is being answered and sees its
    // text.
    ScriptedModalDriver::Answer said;
    said.kind = ModalKind::MessageBox;
    said.inspect = [](ModalRequest& r) { EXPECT_EQ(r.text, LoadResString(IDS_VIS_UNAVAILABLE)); };
    driver.expect(said);
    dlg->sendMessage(WM_VIDEO_NOTICE, 0, IDS_VIS_UNAVAILABLE);
    // Nothing pending means that the box really came. Without this check a notice that showed
    // nothing would pass, since inspect would never have run.
    EXPECT_EQ(driver.pending(), 0u);
    dlg->sendMessage(WM_LOADER_REQUEST, 0, 0);
    // The count is still the one from the notice, so the loader request opened no box of its own.
    EXPECT_EQ(driver.seen().size(), 1u);
}

// The monitor from the skin: cut to its polygon, the picture "videobg1" in
// frame and client alike, its buttons and text where Surface.ini puts them,
// the template's pads and info button hidden.
class VideoMonitorTest : public MainWindowTest {
protected:
    // Effects left in the registry are deleted before the new sequence is made, so the preset keys
    // find this one. The bank is a member and so outlives the window, which TearDown destroys.
    void SetUp() override {
        MainWindowTest::SetUp();
        DeleteEffects();
        sequence = MakePresetSequence(nullptr);
        bank.NewSetup(0);
        gSetupBanks[0] = &bank;
    }
    // The order matters: the bank is taken out of the global, the window and its monitor are
    // destroyed, and only then the effects go that the monitor steps and shows.
    void TearDown() override {
        gSetupBanks[0] = nullptr;
        MainWindowTest::TearDown();
        DeleteEffects();
    }
    // Deletes what the registry lists and leaves the member sequence dangling, so sequence must
    // not be used after a call. TearDown calls it again, which relies on deleted effects having
    // left the registry.
    static void DeleteEffects() {
        for (CVideoEffect* e : GetRegisteredEffects())
            delete e;
    }
    // The button toggles, so this shows the monitor only when it is hidden or closed; called on a
    // visible one it would hide it. The returned object belongs to the main window.
    CVideoMonitorWnd* Show() {
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(kVideoMonitorButton, SKN_CLICKED), 0);
        UiApplication::processEvents();
        return dlg->VideoMonitor();
    }
    // Numeric + (scan 78) and - (74) as the keyboard gives them.
    void NumericKey(bool plus) {
        // The key is delivered to the window tree's focus, so the hidden split list takes the
        // focus first. The codes 0x6B and 0x6D are the virtual keys for numeric plus and minus,
        // and the added 8 turns a scan code into an X11 key code: 78 becomes 86.
        dlg->SplitList().setFocus();
        platform::SendKeyToWindow(dlg.get(), plus ? 0x6B : 0x6D, false, (plus ? 78 : 74) + 8);
    }
    // Gives the monitor the click notification directly, so the button's own state plays no part.
    // In this fixture the name hides the Click that takes a control and a point.
    void Click(CVideoMonitorWnd* monitor, int id) {
        monitor->sendMessage(WM_COMMAND, MakeCommandWParam(id, SKN_CLICKED), 0);
    }
    // Not owned through this pointer; DeleteEffects frees it by way of the registry.
    CPresetSequenceEffect* sequence = nullptr;
    CSetupBank bank;
};

// Checks the monitor's outline, its pixels and its controls in turn. The outline is compared as a
// whole with Shape() and then probed at three points, which would catch a Shape() that is itself
// empty or a plain rectangle.
TEST_F(VideoMonitorTest, IsCutToItsPolygonAndShowsTheSkinPictureWithoutASeam) {
    CVideoMonitorWnd* monitor = Show();
    ASSERT_NE(monitor, nullptr);
    const CDIB& bg = dlg->Skin().videoUp;
    ASSERT_EQ(bg.Width(), 400);
    EXPECT_EQ(monitor->windowRect().width(), bg.Width());
    EXPECT_EQ(monitor->windowRect().height(), bg.Height());
    EXPECT_EQ(monitor->windowRegion(), CVideoMonitorWnd::Shape());
    EXPECT_TRUE(monitor->regionContains({10, 300}) == false) << "left of the tab";
    EXPECT_TRUE(monitor->regionContains({30, 300}));
    EXPECT_FALSE(monitor->regionContains({390, 300}));
    // Both images are read at the same coordinates, counted from the window's outer corner. Point
    // 1,1 lies in the frame and 4,4 in the client, so a client that painted the picture from its
    // own corner would be 3 pixels off and fail.
    const Image shot = monitor->grab();
    const Image& picture = bg.Image();
    // Frame pixels, client pixels next to them and the strip between the
    // picture and the buttons.
    for (Point p : {Point{1, 1}, Point{2, 150}, Point{398, 40}, Point{200, 1}, Point{4, 4},
                    Point{10, 100}, Point{200, 270}, Point{380, 150}, Point{30, 306}})
        EXPECT_EQ(PixelAt(shot, p.x, p.y), PixelAt(picture, p.x, p.y)) << p.x << "," << p.y;
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(SkinFilePath("Surface.ini")));
    for (auto [key, id] : {std::pair{"Zoom", IDC_MONITOR_ZOOM}, std::pair{"Exit", IDC_MONITOR_EXIT},
                           std::pair{"PresetUp", IDC_MONITOR_PRESET_UP},
                           std::pair{"PresetDown", IDC_MONITOR_PRESET_DOWN},
                           std::pair{"PresetInfo", IDC_MONITOR_PRESET_INFO}}) {
        Rect r;
        const std::string v = ini.getString("VIDEOMONITOR", key, "");
        ASSERT_EQ(std::sscanf(v.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom), 4);
        Window* w = monitor->getItem(id);
        ASSERT_NE(w, nullptr) << key;
        EXPECT_TRUE(w->isVisible()) << key;
        // The same 3-pixel step between skin and client coordinates as in the main window.
        EXPECT_EQ(w->windowRect().offset(3, 3), r) << key;
    }
    EXPECT_NE(dynamic_cast<CSkinButton*>(monitor->getItem(IDC_MONITOR_PRESET_UP)), nullptr);
    // Passes when the item is absent as well as when it is there but hidden, since either way the
    // user does not see it.
    for (int id : {1334, 1335, 1336, 1337, 1809})
        EXPECT_FALSE(monitor->getItem(id) && monitor->getItem(id)->isVisible()) << id;
    EXPECT_EQ(monitor->PresetText().Text(), "Automatik");
}

// Steps through the sequence from both sides, the monitor's buttons and the keyboard, and reads
// the result from the monitor's text. One step up from "Automatik" is "Worsp", one step down leads
// back.
TEST_F(VideoMonitorTest, PresetButtonsAndTheNumericKeysStepAutomatik) {
    sequence->Step(1); // the first frame's entry
    CVideoMonitorWnd* monitor = Show();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->PresetText().Text(), "Automatik");
    Click(monitor, IDC_MONITOR_PRESET_UP);
    EXPECT_EQ(monitor->PresetText().Text(), "Worsp");
    Click(monitor, IDC_MONITOR_PRESET_DOWN);
    EXPECT_EQ(monitor->PresetText().Text(), "Automatik");
    // Numeric + through the monitor.
    NumericKey(true);
    EXPECT_EQ(monitor->PresetText().Text(), "Worsp");
    // Stepping to a named preset by hand ends the automatic mode.
    EXPECT_FALSE(sequence->IsAutomatic());
    // "zoom" does nothing.
    Click(monitor, IDC_MONITOR_ZOOM);
    EXPECT_EQ(monitor->PresetText().Text(), "Worsp");
    EXPECT_TRUE(monitor->isVisible());
    // Without a sequence the buttons change nothing.
    DeleteEffects();
    // The sequence is deleted now. The click must find that out and leave the text as it stands
    // rather than step through an old pointer.
    Click(monitor, IDC_MONITOR_PRESET_UP);
    EXPECT_EQ(monitor->PresetText().Text(), "Worsp");
}

// With no monitor ever shown there is no text to read, so the result is taken from the sequence.
// Plus leaves the automatic mode and minus returns to "Automatik".
TEST_F(VideoMonitorTest, NumericKeysWithoutTheMonitorStepTheSequenceDirectly) {
    sequence->Step(1);
    ASSERT_EQ(dlg->VideoMonitor(), nullptr);
    NumericKey(true);
    EXPECT_FALSE(sequence->IsAutomatic());
    EXPECT_EQ(sequence->GetDisplayText(), "Worsp");
    NumericKey(false);
    EXPECT_EQ(sequence->GetDisplayText(), "Automatik");
}

TEST_F(VideoMonitorTest, DraggedThenExitOrClosedItKeepsItsPlace) {
    CVideoMonitorWnd* monitor = Show();
    ASSERT_NE(monitor, nullptr);
    const Rect start = monitor->windowRect();
    // The press fixes the grip at 100,100 and the move to 130,120 shifts the window by 30,20. The
    // release at the same point must not move it a second time.
    monitor->sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(100, 100));
    monitor->sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(130, 120));
    monitor->sendMessage(WM_LBUTTONUP, 0, MakeLParam(130, 120));
    EXPECT_EQ(monitor->windowRect(), start.offset(30, 20));
    EXPECT_EQ(settings.videoMonLeft, start.left) << "stored only on exit";
    Click(monitor, IDC_MONITOR_EXIT);
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_FALSE(Control<CSkinButton>(kVideoMonitorButton)->IsChecked());
    // The place is written to the settings when Exit is clicked, so the drag of 30,20 appears only
    // now.
    EXPECT_EQ(settings.videoMonLeft, start.left + 30);
    EXPECT_EQ(settings.videoMonTop, start.top + 20);
    // Shown again where it was; WM_CLOSE destroys it and stores its place.
    monitor = Show();
    EXPECT_TRUE(Control<CSkinButton>(kVideoMonitorButton)->IsChecked());
    EXPECT_EQ(monitor->windowRect().left, start.left + 30);
    monitor->moveWindow(monitor->windowRect().offset(5, 6));
    // WM_CLOSE destroys the window but not the object, so the pointer can still be asked whether
    // the window exists. The move by 5,6 came on top of the drag: 30 + 5 = 35 to the right and 20
    // + 6 = 26 down.
    monitor->sendMessage(WM_CLOSE, 0, 0);
    EXPECT_FALSE(monitor->exists());
    EXPECT_FALSE(Control<CSkinButton>(kVideoMonitorButton)->IsChecked());
    EXPECT_EQ(settings.videoMonLeft, start.left + 35);
    EXPECT_EQ(settings.videoMonTop, start.top + 26);
    // After a close, Show has to create the window anew, at the place just stored.
    monitor = Show();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->exists());
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(monitor->windowRect().left, start.left + 35);
}

TEST_F(VideoMonitorTest, WithoutItsPictureItSaysSoAndStillOpens) {
    CDIB none;
    // A monitor of the test's own, with a picture that holds nothing. The window in dlg has its
    // pictures and could not show this case.
    CVideoMonitorWnd monitor(dlg.get());
    VideoMonitorLinks links;
    links.background = &none;
    links.left = &settings.videoMonLeft;
    links.top = &settings.videoMonTop;
    ScriptedModalDriver::Answer said;
    said.kind = ModalKind::MessageBox;
    said.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.text, "Impossible de dessiner Background-DIB !");
    };
    driver.expect(said);
    ProgramShell shell;
    // A ProgramShell replaces the shell in use, so the message reaches the modal driver, where the
    // Answer above waits for it. It is a local, so it is taken out again straight after Create.
    SetStudioShell(&shell);
    const bool made = monitor.Create(links);
    SetStudioShell(nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_TRUE(monitor.exists());
    // With no picture the window is not cut to the polygon and stays a rectangle, while the video
    // area keeps its usual place.
    EXPECT_FALSE(monitor.hasWindowRegion());
    EXPECT_EQ(monitor.Video().windowRect(), Rect::fromSize(36, 19, 320, 240));
}

TEST_F(MainWindowTest, CommandsWithoutAHandlerAreGreyAndQuitterEnds) {
    COwnerDrawMenu menu;
    ASSERT_TRUE(menu.LoadOwnerDrawMenu(IDR_MAIN_MENU, IDB_MENU));
    // The third field is the command the popup returns. Here 0 closes the menu without a choice,
    // further down ID_EXIT_STUDIO picks that item. The entries' states are read only after the
    // menu has been opened once over its owner window.
    driver.expect({ModalKind::PopupMenu, 0, 0, {}, {}, {}});
    menu.track({0, 0}, dlg.get(), TPM_RETURNCMD);
    std::vector<int> enabled, grey;
    for (const auto& e : menu.entries())
        if (!e.separator())
            (e.disabled() ? grey : enabled).push_back(e.id);
    // Vectors are compared, not sets, so the order of the menu's items counts as well. An item
    // added to the menu must be entered in one of the two lists.
    EXPECT_EQ(enabled,
              (std::vector<int>{ID_LOAD_PLAYLIST, ID_SAVE_PLAYLIST, ID_SAVE_SETUP, ID_RENDER_WAVE,
                                ID_WRITE_SONG_MP3, ID_TOC_VIEWER, ID_OPTIONS, ID_CDDB_LOOKUP,
                                ID_CDDB_CLEAR_CACHE, ID_CDDB_SUBMIT, ID_CDDB_USER_INFO,
                                ID_HELP_INDEX, ID_ABOUT, ID_EXIT_STUDIO}));
    // The AVI render waits for the video engine's output, the CD items for
    // a recorder, the sibling editor for its program.
    EXPECT_EQ(grey, (std::vector<int>{ID_RENDER_AVI, ID_CD_DISC_INFO, ID_CD_DRIVE_INFO,
                                      ID_SIBLING_EDITOR}));
    // The skin's buttons alike: Play, Skip, Master EQ and MakeMP3 work,
    // Quillet is not installed.
    EXPECT_TRUE(Control<CSkinButton>(1281)->isEnabled());
    EXPECT_TRUE(Control<CSkinButton>(IDC_MENU)->isEnabled());
    EXPECT_TRUE(Control<CSkinButton>(1270)->isEnabled());
    EXPECT_TRUE(Control<CSkinButton>(1796)->isEnabled());
    EXPECT_TRUE(Control<CSkinButton>(1375)->isEnabled());
    EXPECT_TRUE(Control<CSkinButton>(1802)->isEnabled());
    EXPECT_FALSE(Control<CSkinButton>(ID_SIBLING_EDITOR)->isEnabled());
    // "Quitter" under the Menu button asks and ends the program.
    driver.expect({ModalKind::PopupMenu, 0, ID_EXIT_STUDIO, {}, {}, {}});
    // The answers are used up in the order they were queued: first the popup that chooses the
    // item, then the question that this choice raises.
    driver.expectMessageBox(IDYES);
    auto* button = Control<CSkinButton>(IDC_MENU);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_MENU, SKN_CLICKED),
                     reinterpret_cast<LParam>(button));
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(gQuitRequested.load(), 1);
}

// The menu's TOC viewer item asks where the play list's print file goes,
// proposing the list's title made one name, and says what it wrote.
TEST_F(MainWindowTest, TheTocViewerItemAsksWhereAndSaysWhatItWrote) {
    CPlayList* list = dlg->Skin().PlayList();
    ASSERT_NE(list, nullptr);
    FileEntry song{};
    song.path = "/songs/one.wav";
    song.name = "one.wav";
    song.title = "One";
    // Play times are in milliseconds, so this song lasts three minutes. In the text at the end it
    // is indexed at 00:02:00, and the length 03:02:01 includes those two seconds.
    song.playTime = 180000;
    list->AddEntry(song, false);
    FileEntry info{};
    std::strcpy(info.artist, "AC/DC");
    std::strcpy(info.album, "Live");
    list->SetListInfo(info);
    const std::string chosen = platform::DataFolder("Tracvel") + "/printed";
    // The dialog returns a name without an extension and the file gets one in capitals, although
    // the proposal was written ".tcx". The difference counts where file names are case-sensitive.
    const std::string file = chosen + ".TCX";
    ScriptedModalDriver::Answer where;
    where.kind = ModalKind::FileDialog;
    where.result = chosen;
    where.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.caption, LoadResString(IDS_SAVE_TOC_TITLE));
        // The flag for an open dialog must be clear, which makes this a save dialog.
        EXPECT_EQ(r.style & kOpenFileDialog, 0u);
        EXPECT_NE(r.text.find("*.tcx"), std::string::npos);
        // The slash of "AC/DC" would act as a folder separator in a file name and becomes an
        // underscore. The title inside the file keeps the slash.
        EXPECT_EQ(r.name, "AC_DC  -  Live.tcx");
    };
    driver.expect(where);
    ScriptedModalDriver::Answer said;
    said.kind = ModalKind::MessageBox;
    said.inspect = [&file](ModalRequest& r) {
        // The box must name the file with the extension that was added, in quotes, not the name as
        // it was chosen.
        EXPECT_NE(r.text.find("\"" + file + "\""), std::string::npos) << r.text;
    };
    driver.expect(said);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(ID_TOC_VIEWER, 0), 0);
    EXPECT_EQ(driver.pending(), 0u);
    CTocText text(file, CTocText::Mode::Load);
    EXPECT_EQ(text.text(), "TABLE OF CONTENTS (TOC) FILE\r\n"
                           "Kelvor Ondral CD-R\r\n"
                           "TITLE \"AC/DC  -  Live\"\r\n"
                           "LENGTH 03:02:01\r\n"
                           "INDEX AT 00:02:00 \"One\"\r\n");
}

TEST_F(MainWindowTest, EmptyDecksHaltedShowNoTimeAndF12ShowsTheMonitorBeside) {
    CSetupBank left, right;
    left.NewSetup(0);
    right.NewSetup(1);
    gSetupBanks[0] = &left;
    gSetupBanks[1] = &right;
    for (int deck = 0; deck < 2; ++deck)
        dlg->sendMessage(WM_ENGINE_DECK_REQUEST, kDeckHalt, deck);
    UiApplication::processEvents();
    EXPECT_EQ(Control<CSkinText>(1795)->Text(), "00 : 00");
    EXPECT_EQ(Control<CSkinText>(1804)->Text(), "00 : 00");
    // Cleared here because the banks are locals; the key presses that follow run without any bank.
    gSetupBanks[0] = gSetupBanks[1] = nullptr;

    EXPECT_FALSE(dlg->Monitor().exists());
    // The keys reach the hidden split list by their X11 key codes (scan
    // code + 8): X (45) is a piano key, F12 (88) the monitor's.
    dlg->SplitList().setFocus();
    std::vector<std::pair<int, uint32_t>> received;
    // Takes the messages instead of the banks. The function refers to a local vector while the
    // window lives on into TearDown, so nothing may send a note after the body has ended.
    dlg->midiIn = [&](int source, uint32_t m) { received.push_back({source, m}); };
    platform::SendKeyToWindow(dlg.get(), 'X', false, 45 + 8);
    EXPECT_FALSE(dlg->Monitor().exists()) << "X is a piano key";
    // One key press gives a pair from source 1. 0x643490 is note on 0x90, key 0x34 (52) and
    // velocity 0x64, which is the default keyboard velocity of 100; 0x3480 is the note off for the
    // same key.
    EXPECT_EQ(received, (std::vector<std::pair<int, uint32_t>>{{1, 0x643490}, {1, 0x3480}}));
    platform::SendKeyToWindow(dlg.get(), VK_F12, false, 88 + 8);
    ASSERT_TRUE(dlg->Monitor().isVisible());
    // The monitor may overlap the main window only if the two do not fit next to each other, that
    // is if 798 plus the monitor's width exceeds the work area's width.
    EXPECT_TRUE(dlg->Monitor().windowRect().intersect(dlg->windowRect()).empty() ||
                dlg->windowRect().width() + dlg->Monitor().windowRect().width() >
                    WorkArea().width());
    platform::SendKeyToWindow(dlg.get(), VK_F12, false, 88 + 8);
    EXPECT_FALSE(dlg->Monitor().isVisible());
    // Tab makes the other deck current, and back.
    platform::SendKeyToWindow(dlg.get(), VK_TAB, false, 15 + 8);
    EXPECT_EQ(dlg->Decks()->CurrentDeck(), 1);
    platform::SendKeyToWindow(dlg.get(), VK_TAB, false, 15 + 8);
    EXPECT_EQ(dlg->Decks()->CurrentDeck(), 0);
}

// "Grafikfenster offen" opens the graphics window at start; 57673 closes
// it, which stores its placement; one open at the quit opens again next time.
TEST_F(MainWindowTest, TheGraphicsWindowOpensAtStartAndStoresItsPlacement) {
    // The window reads the placement settings when it starts, so they are changed with no window
    // alive and a new one is built.
    dlg.reset();
    settings.grafikOpen = 1;
    settings.grafikMaximized = 0;
    // Four zeros stand for a window that was never placed. It then opens over the width of the
    // work area.
    settings.grafikLeft = settings.grafikRight = settings.grafikTop = settings.grafikBottom = 0;
    dlg = std::make_unique<CTolvarDlg>(settings, nullptr);
    ASSERT_TRUE(dlg->OnInitDialog());
    UiApplication::processEvents();
    ASSERT_TRUE(dlg->GraphicsOpen());
    ASSERT_TRUE(dlg->Graphics()->exists());
    EXPECT_EQ(settings.grafikRight - settings.grafikLeft, WorkArea().width())
        << "an unplaced window takes the desktop";
    dlg->Graphics()->moveWindow(Rect::fromSize(40, 50, 300, 200));
    // The command toggles: here it closes the open window, and sent again below it opens it at the
    // stored place. The stored edges follow from the size: top 50 plus height 200 gives bottom
    // 250.
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(57673, 0), 0);
    EXPECT_FALSE(dlg->GraphicsOpen());
    EXPECT_FALSE(dlg->Graphics()->exists());
    EXPECT_EQ(settings.grafikOpen, 0);
    EXPECT_EQ(settings.grafikLeft, 40);
    EXPECT_EQ(settings.grafikBottom, 250);
    EXPECT_EQ(settings.grafikMaximized, 0);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(57673, 0), 0);
    ASSERT_TRUE(dlg->GraphicsOpen());
    EXPECT_EQ(dlg->Graphics()->screenRect(), Rect::fromSize(40, 50, 300, 200));
    // Closes the window as the command does, but leaves grafikOpen at 1, where the command had set
    // it to 0.
    dlg->PrepareQuit();
    EXPECT_EQ(settings.grafikOpen, 1) << "it opens again at the next start";
    EXPECT_FALSE(dlg->GraphicsOpen());
    EXPECT_TRUE(driver.seen().empty());
}

TEST_F(MainWindowTest, TheFirstPassPressesPlayLeftWhenTheSettingSaysSo) {
    dlg.reset();
    // Two short silent WAVE songs, since a song that cannot be opened leaves
    // its deck empty and the list halted.
    const std::string folder = platform::DataFolder("Tracvel");
    for (const char* name : {"/one.wav", "/two.wav"}) {
        std::ofstream wave(folder + name, std::ios::binary);
        // 4410 frames are a tenth of a second at 44100 Hz. With two 16-bit channels a frame takes
        // 4 bytes, so the data chunk is 17640 bytes long and the RIFF size written below is 36
        // more, 17676.
        const uint32_t frames = 4410, data = frames * 4;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                wave.put(static_cast<char>(v >> (8 * i)));
        };
        auto u16 = [&](uint16_t v) {
            wave.put(static_cast<char>(v));
            wave.put(static_cast<char>(v >> 8));
        };
        wave << "RIFF";
        u32(36 + data);
        // Chunk names have four characters, so the space after fmt belongs to the name. The fields
        // that follow are the chunk's length of 16, PCM as 1, two channels, the rate, the bytes
        // per second, 4 bytes per frame and 16 bits per sample.
        wave << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        wave << "data";
        u32(data);
        // The string is built with an explicit length, so all its zero bytes are written rather
        // than ending the output at the first.
        wave << std::string(data, '\0');
    }
    std::ofstream(folder + "/StartUp.mpl")
        << "[LIST]\nSong0=" << folder << "/one.wav\nSong1=" << folder << "/two.wav\n";
    // The columns are first pass, setting and expected play. Only 1 and 1 start the list; a later
    // pass or a switched-off setting leaves it halted.
    for (const auto& [pass, setting, plays] :
         {std::tuple{1, 1, true}, std::tuple{0, 1, false}, std::tuple{1, 0, false}}) {
        settings.startUpSong = setting;
        gFirstPass = pass;
        RecordingShell shell;
        // Declared before the window and therefore destroyed after it, so the rig and its shell
        // are there for as long as the window's decks are.
        DeckRig rig(folder + "/out.wav", shell);
        CTolvarDlg window(settings, nullptr);
        ASSERT_TRUE(window.OnInitDialog());
        EXPECT_EQ(window.Decks()->ListPlayActive(), plays) << pass << setting;
    }
    // The last row already leaves the flag at 1; setting it here keeps the later tests independent
    // of the order of the table.
    gFirstPass = 1;
}

TEST_F(MainWindowTest, WithoutItsTemplateTheWindowQuitsAtOnce) {
    dlg.reset();
    // This undoes what SetUp installed, after the fixture's window has gone. OnInitDialog must
    // then fail without leaving a half-made window behind.
    SetCurrentResources(nullptr);
    gQuitRequested = 0;
    CTolvarDlg bare(settings, nullptr);
    EXPECT_FALSE(bare.OnInitDialog());
    EXPECT_FALSE(bare.exists());
    EXPECT_EQ(gQuitRequested.load(), 1) << "the passes end";
}

TEST_F(MainWindowTest, StartsWithExpandCheckedAndThePitchTexts) {
    for (const auto& [id, checked] : std::map<int, int>{
             {IDC_EXPAND, 1}, {1755, 0}, {1790, 0}, {1791, 0}, {1375, 0}, {1281, 0}, {1302, 0}})
        EXPECT_EQ(Control<CSkinButton>(id)->GetToggleState(), checked) << id;
    EXPECT_EQ(Control<CSkinText>(IDC_PITCH_TEXT_LEFT)->Text(), "Pitch: 0.0 %");
    EXPECT_EQ(Control<CSkinText>(IDC_PITCH_TEXT_RIGHT)->Text(), "Pitch: 0.0 %");
    Rect colour;
    // The skin stores colours in the same four-number form as rectangles, so a colour is read as a
    // Rect and then converted by SkinRectColor.
    ReadSkinRect("DISPLAYS_RIGHT", "SongInfoColor", &colour);
    EXPECT_EQ(dlg->Skin().SongInfoColour(1), SkinRectColor(colour));
    EXPECT_NE(dlg->Skin().SongInfoColour(1), dlg->Skin().SongInfoColour(0));
    EXPECT_EQ(settings.keybVelocity, 100);
    EXPECT_EQ(dlg->windowRegion(), FullWindowShape());
    // Without a start-up list the play list stands empty in its skin colours.
    Rect listColour;
    ReadSkinRect("PLAYLIST", "ListColor", &listColour);
    auto* list = Control<CMyListBox>(1810);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(Control<CSkinText>(1807)->Text(), "00 : 00");
    EXPECT_EQ(Control<CSkinText>(1809)->Text(), "My  -  Album");
    // Asks for the colours the list box would be painted with, the way a list asks its parent
    // before drawing. The background brush must be the skin's list colour.
    const CtlColor asked = QueryCtlColor(list, CTLCOLOR_LISTBOX);
    EXPECT_TRUE(asked.brushSet);
    EXPECT_EQ(asked.brush, SkinRectColor(listColour));
}

// Writes a start-up list with gaps: only the third song has an artist and a title, so the first
// two are shown by their CDDB_NAME. The times are milliseconds cut to whole seconds, 125900 giving
// 02:05. The total is 61000 + 125900 + 1500000 = 1686900 ms, shown as 28 : 06.
TEST_F(MainWindowTest, ShowsTheStartUpListAndItsInformation) {
    std::ofstream(platform::DataFolder("Tracvel") + "/StartUp.mpl")
        << "[LISTINFO]\nArtist=Night\nAlbum=Drive\n"
           "[LIST]\nSong0=C:/one.wav\nSong1=C:/two.wav\nSong2=C:/three.mp3\n"
           "[CDDB_NAME]\nSong0=one\nSong1=two\nSong2=three\n"
           "[TIME]\nSong0=61000\nSong1=125900\nSong2=1500000\n"
           "[ARTIST]\nSong2=Band\n[SONGTITEL]\nSong2=Third\n";
    dlg->LoadStartUpList();
    auto* list = Control<CMyListBox>(1810);
    ASSERT_EQ(list->getCount(), 3);
    EXPECT_EQ(list->getText(1), "two\t02:05");
    EXPECT_EQ(list->getText(2), "Band - Third\t25:00");
    EXPECT_EQ(list->GetDeckEntry(0), 0);
    EXPECT_EQ(Control<CSkinText>(1807)->Text(), "28 : 06");
    EXPECT_EQ(Control<CSkinText>(1809)->Text(), "Night  -  Drive");
    EXPECT_EQ(Control<CBlinkDisplay>(IDC_CD_TIME_LEVEL)->Level(), 35);
    // Both deck markers point at entry 0, the top row; the list fits, so
    // its scroller has no range.
    dlg->ScrollListToDecks(false);
    dlg->UpdatePlayListScroller();
    for (int id : {1342, 1343}) {
        EXPECT_GT(Control<CSkinSlider>(id)->GetMax(), 0);
        // The scale runs upward: a marker on the top row stands at the slider's maximum, not at 0.
        EXPECT_EQ(Control<CSkinSlider>(id)->GetPos(), Control<CSkinSlider>(id)->GetMax());
    }
    EXPECT_EQ(Control<CSkinSlider>(1869)->GetMax(), 0);

    // LoopList and Shuffle set the play list's flags.
    for (int id : {1790, 1791}) {
        // The check is set before the notification is sent, because the flag the play list gets is
        // to match the button's new state.
        Control<CSkinButton>(id)->SetCheck(1);
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, SKN_CLICKED), 0);
    }
    EXPECT_TRUE(dlg->Skin().PlayList()->repeat);
    EXPECT_TRUE(dlg->Skin().PlayList()->shuffle);

    // The list title opens the list description; its genre goes to every song.
    ScriptedModalDriver::Answer a;
    a.templateId = 1553;
    a.endCode = IDOK;
    // Keyed by control id and filled in before the dialog ends with OK. No artist is given, so
    // "Night" stays while the album changes to "Later", and genre 17 must reach all three songs.
    a.values = {{1861, "Later"}, {1870, "17"}, {1877, "1"}};
    driver.expect(a);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1809, 0), 0);
    EXPECT_EQ(Control<CSkinText>(1809)->Text(), "Night  -  Later");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dlg->Skin().PlayList()->PeekEntry(i)->genre, 17);
}

TEST_F(MainWindowTest, TheDecksAnswerFromTheBanksAndTheEnginesHaltStopsThem) {
    CSetupBank left, right;
    left.NewSetup(0);
    right.NewSetup(1);
    gSetupBanks[0] = &left;
    gSetupBanks[1] = &right;
    // Set on the bank directly. The play list must report it without having been told, which shows
    // that it asks the banks.
    right.SetPlayState(1);
    CPlayList* list = dlg->Skin().PlayList();
    EXPECT_EQ(list->deckPlayState(0), 0);
    EXPECT_EQ(list->deckPlayState(1), 1);
    // The button is pressed in first, since otherwise its released state after the halt would
    // prove nothing.
    Control<CSkinButton>(1302)->SetCheck(1);
    dlg->sendMessage(WM_ENGINE_DECK_REQUEST, kDeckHalt, 1);
    EXPECT_EQ(right.GetPlayState(), 0u);
    EXPECT_EQ(Control<CSkinButton>(1302)->GetToggleState(), 0) << "Play released";
    // Play on a deck that holds nothing leaves its button released.
    left.SetPlayState(0);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1281, SKN_CLICKED), 0);
    EXPECT_EQ(left.GetPlayState(), 0u);
    EXPECT_EQ(Control<CSkinButton>(1281)->GetToggleState(), 0);
    gSetupBanks[0] = gSetupBanks[1] = nullptr;
}

TEST_F(MainWindowTest, ADoubleClickOnTheRightDecksEntryStopsItAndTheDecksShowWhatTheyHold) {
    std::ofstream(platform::DataFolder("Tracvel") + "/StartUp.mpl")
        << "[LIST]\nSong0=C:/one.wav\nSong1=C:/two.wav\n";
    dlg->LoadStartUpList();
    ResourceModule resources;
    ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
    // A second module hides the fixture's of the same name and becomes the current one. It dies
    // with this body, so the pointer is cleared at the end.
    SetCurrentResources(&resources);
    CSetupBank left, right;
    left.NewSetup(0);
    right.NewSetup(1);
    gSetupBanks[0] = &left;
    gSetupBanks[1] = &right;
    CPlayList* list = dlg->Skin().PlayList();
    // Ties entry 1 to deck 1. The bank's setup path is given the same song below, so the list and
    // the bank agree on what the deck holds.
    list->SetDeckEntry(1, 1);
    std::snprintf(right.GetData()->setupPath, sizeof right.GetData()->setupPath, "C:/two.wav");
    right.SetPlayState(1);
    auto* box = Control<CMyListBox>(1810);
    const Rect row = box->getItemRect(1);
    // A point 2 pixels inside the row and halfway down, which stays on the entry if the row height
    // changes.
    const LParam at = LParamFromPoint({row.left + 2, (row.top + row.bottom) / 2});
    // A double click arrives as a press, a release and then the double-click message, so the box
    // is given the same order.
    box->sendMessage(WM_LBUTTONDOWN, 0, at);
    box->sendMessage(WM_LBUTTONUP, 0, at);
    box->sendMessage(WM_LBUTTONDBLCLK, 0, at);
    EXPECT_EQ(right.GetPlayState(), 0u) << "the right deck's entry stops it";

    // A load shows the notice in red; the song-info notice the bank's name in
    // the deck's colour.
    auto* info = Control<CSkinText>(IDC_SONG_INFO_RIGHT);
    FileEntry song{};
    song.path = "C:/none.xyz";
    // The call reports success although the path names no real song, because it only starts the
    // load. The notice must be on the display as soon as it returns.
    ASSERT_TRUE(dlg->Decks()->LoadEntryToDeck(song, 1, false));
    EXPECT_EQ(info->Text(), "Le prochain Setup est en cours de chargement !");
    // SetTextColor returns the colour it replaces, so the present colour is read by setting one.
    // Setting red here leaves the display as it was; the call with 0 further down does change it
    // after the read.
    EXPECT_EQ(info->SetTextColor(Rgb(255, 0, 0)), Rgb(255, 0, 0));
    std::snprintf(right.GetData()->setupName, sizeof right.GetData()->setupName, "Second");
    dlg->sendMessage(WM_SETUP_LOADED, 0, 1);
    EXPECT_EQ(info->Text(), "Second");
    EXPECT_EQ(info->SetTextColor(0), dlg->Skin().SongInfoColour(1));
    SetCurrentResources(nullptr);
    gSetupBanks[0] = gSetupBanks[1] = nullptr;
}

TEST_F(MainWindowTest, TheBanksOfAPassStartAsEmptySetupsOfTheirDecks) {
    dlg.reset();
    CSetupBank left, right;
    gSetupBanks[0] = &left;
    gSetupBanks[1] = &right;
    // Built after the banks are registered, because it is OnInitDialog that turns them into empty
    // setups. No NewSetup is called on them here, unlike in the tests around.
    dlg = std::make_unique<CTolvarDlg>(settings, nullptr);
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_EQ(left.GetData()->bankNumber, 0u);
    EXPECT_EQ(right.GetData()->bankNumber, 1u);
    // Names count from 1 and bank numbers from 0, so bank 1 is called "Setup2".
    EXPECT_STREQ(right.GetData()->setupName, "Setup2");
    EXPECT_NE(right.GetData()->notePool, nullptr) << "the dispatcher has its notes";
    // The window is destroyed while the banks still exist, then the globals are cleared, then the
    // two locals go.
    dlg.reset();
    gSetupBanks[0] = gSetupBanks[1] = nullptr;
}

// The pitch knob runs from 0 to 400 with 200 in the middle and a tenth of a percent for each step:
// (0 - 200) / 10 gives -20.0 and (400 - 200) / 10 gives 20.0.
TEST_F(MainWindowTest, KnobsSetThePitchTextsAndTheCrossfaderIsController16) {
    struct Case {
        int value;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "Pitch: -20.0 %"}, Case{200, "Pitch: 0.0 %"}, Case{400, "Pitch: 20.0 %"}}) {
        dlg->sendMessage(WM_SKIN_KNOB, IDC_PITCH_LEFT, c.value);
        EXPECT_EQ(Control<CSkinText>(IDC_PITCH_TEXT_LEFT)->Text(), c.text);
    }
    std::vector<std::pair<int, uint32_t>> received;
    dlg->midiIn = [&](int source, uint32_t m) { received.push_back({source, m}); };
    dlg->sendMessage(WM_SKIN_KNOB, IDC_CROSSFADER, 90);
    ASSERT_EQ(received.size(), 1u);
    // A controller message from source 0: status 0xB0 for channel 0, controller 16 in the second
    // byte and the knob's value in the third. With 90 this is 0x5A10B0.
    EXPECT_EQ(received[0], (std::pair<int, uint32_t>{0, 0xB0u | (16u << 8) | (90u << 16)}));
}

TEST_F(MainWindowTest, EscNeverClosesAndTheQuitQuestionDecides) {
    for (int i = 0; i < 3; ++i) {
        platform::SendKeyToWindow(dlg.get(), platform::VK_ESCAPE);
    }
    EXPECT_EQ(gQuitRequested.load(), 0);
    EXPECT_TRUE(dlg->exists());
    // Exit and Close ask; No keeps the window.
    driver.expectMessageBox(IDNO);
    // One No for the click on Exit and one for WM_CLOSE. Both must ask, and the two requests
    // recorded below show that Esc had asked nothing before.
    driver.expectMessageBox(IDNO);
    Click(Control<CSkinButton>(IDC_EXIT), {5, 5});
    dlg->sendMessage(WM_CLOSE);
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[0].text, LoadResString(IDS_QUIT_QUESTION));
    EXPECT_EQ(driver.seen()[0].caption, LoadResString(IDS_WARNING_CAPTION));
    EXPECT_EQ(driver.seen()[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(gQuitRequested.load(), 0);
    // Yes ends the pass and the passes.
    driver.expectMessageBox(IDYES);
    dlg->sendMessage(WM_CLOSE);
    EXPECT_EQ(gQuitRequested.load(), 1);
    // Yes sets both flags. No left gQuitRequested at 0, as checked above.
    EXPECT_EQ(gThreadQuit.load(), 1);
}

// An end signal ends the window as Yes to the quit question does, without
// asking.
TEST_F(MainWindowTest, AnEndSignalEndsWithoutTheQuitQuestion) {
    // EndOnSignal has no parameter and finds the window through this global, which the test sets
    // and clears itself, since the fixture's window is not registered there.
    gMainDlg = dlg.get();
    EndOnSignal();
    gMainDlg = nullptr;
    EXPECT_TRUE(driver.seen().empty());
    EXPECT_EQ(gQuitRequested.load(), 1);
    EXPECT_EQ(gThreadQuit.load(), 1);
}

TEST_F(MainWindowTest, ALaterStartRestoresAndShowsTheMinimisedWindow) {
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_MINIMIZE, SKN_CLICKED), 0);
    ASSERT_TRUE(dlg->isIconic());
    RaiseMainWindow(dlg.get());
    EXPECT_FALSE(dlg->isIconic());
    EXPECT_TRUE(dlg->isVisible());
    // Must return without doing anything, for a later start that finds no main window.
    RaiseMainWindow(nullptr);
}

TEST_F(MainWindowTest, ExpandCutsTheWindowToTheBandAndBack) {
    // The notch at the bottom left is outside the window: clicks there
    // reach no window of the studio.
    const Rect s = dlg->screenRect();
    EXPECT_FALSE(dlg->regionContains({10, 560}));
    // Looks up whichever window lies at a screen point and climbs to its top level, so a hit on a
    // child control counts as the main window and a miss as nullptr.
    auto studioWindowAt = [](Point p) {
        Window* w = WindowFromPoint(p);
        return w ? w->topLevel() : nullptr;
    };
    EXPECT_NE(studioWindowAt({s.left + 10, s.top + 560}), dlg.get());
    EXPECT_EQ(studioWindowAt({s.left + 400, s.top + 300}), dlg.get());
    Click(Control<CSkinButton>(IDC_EXPAND), {5, 5});
    // Mode 2 is the reduced shape, and the second click gives mode 3, the full one. In the reduced
    // shape the point at y 300 is outside and the one at y 330 inside.
    EXPECT_EQ(dlg->ExpandMode(), 2);
    EXPECT_EQ(dlg->windowRegion(), ReducedWindowShape());
    EXPECT_FALSE(dlg->regionContains({400, 300}));
    EXPECT_TRUE(dlg->regionContains({400, 330}));
    Click(Control<CSkinButton>(IDC_EXPAND), {5, 5});
    EXPECT_EQ(dlg->ExpandMode(), 3);
    EXPECT_TRUE(dlg->regionContains({400, 300}));
}

TEST_F(MainWindowTest, InTheBackgroundAndSilentTheOutputIsReleasedWithinASecond) {
    platform::ManualClock audioClock;
    // Runs on its own manual clock, apart from the fixture's clock that drives the window's
    // timers. It is declared before the engines so that the engine, which holds a device of this
    // backend, is destroyed first.
    platform::NullAudioBackend system(audioClock, false);
    TestEngines engines;
    engines.engine = std::make_unique<CSoundEngine>(44100, audioClock);
    CSoundEngine* engine = engines.Engine();
    engine->SetDeviceFactory(SystemOf(system));
    ASSERT_TRUE(engine->OpenDevice());
    // The buffer size is known only once the device is open, so the mix buffers are allocated
    // after OpenDevice.
    ASSERT_TRUE(engine->AllocMixBuffers(engine->GetOutputChannel(0)->bufferSize));
    dlg.reset();
    dlg = std::make_unique<CTolvarDlg>(settings, &engines);
    ASSERT_TRUE(dlg->OnInitDialog());
    bool foreground = true;
    // Replaces the question to the desktop. It refers to a local, which is one reason why the
    // window is destroyed at the end of the body.
    dlg->isForeground = [&] { return foreground; };
    clock.advance(1000);
    EXPECT_FALSE(engine->IsOutputReleased());
    foreground = false;
    // The same second passed before with the window in front and released nothing, so it is the
    // loss of the foreground that counts here.
    clock.advance(1000);
    EXPECT_TRUE(engine->IsOutputReleased());
    // The main volume knob reaches the output channel.
    dlg->sendMessage(WM_SKIN_KNOB, IDC_MAIN_VOLUME, 64);
    // The knob's value is scaled by 512 for the channel: 64 << 9 is 32768.
    EXPECT_EQ(engine->GetOutputChannel(0)->masterVolume.load(), 64 << 9);
    dlg.reset();
}

// The engine the window makes for itself mixes in the DSMemMode's format,
// and the decks' slots convert their samples to it.
TEST_F(MainWindowTest, TheEngineItMakesTakesTheOutputModeOfDSMemMode) {
    const char* before = std::getenv(platform::kStudioAudioEnv);
    // The text is copied because the setenv below may overwrite the storage that getenv points to.
    // Afterwards the old pointer only serves to tell whether the variable was set at all.
    const std::string kept = before ? before : "";
    setenv(platform::kStudioAudioEnv, "null", 1);
    struct Case {
        int32_t mode;
        uint32_t rate;
    };
    for (const Case& c : {Case{1, 44100}, Case{2, 22050}, Case{4, 22050}}) {
        // The holder is empty, so the window has to make the engine itself and leave it here,
        // where the test can read its format.
        TestEngines engines;
        CSetupBank bank;
        gSetupBanks[0] = &bank;
        settings.dsMemMode = c.mode;
        dlg.reset();
        dlg = std::make_unique<CTolvarDlg>(settings, &engines);
        ASSERT_TRUE(dlg->OnInitDialog()) << c.mode;
        EXPECT_EQ(bank.GetSlot(0)->outputMode, static_cast<uint32_t>(c.mode));
        // Cleared before the assertions that could leave the test early, so that the global does
        // not keep pointing at this pass's bank.
        gSetupBanks[0] = nullptr;
        ASSERT_NE(engines.engine, nullptr);
        EXPECT_EQ(engines.engine->GetOutputMode(), static_cast<uint32_t>(c.mode));
        const platform::WaveFormat* f = engines.engine->GetOutputChannel(0)->format;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->samplesPerSec, c.rate) << c.mode;
        // The window goes before the engine holder and the bank of this pass, both of which end
        // with the loop body.
        dlg.reset();
    }
    // A global that outlives the test, so it is put back to 1 whatever mode came last.
    gSlotSettings.mixFormat = 1;
    if (before)
        setenv(platform::kStudioAudioEnv, kept.c_str(), 1);
    else
        unsetenv(platform::kStudioAudioEnv);
}

// The main window between the GUI and a running engine with its two banks:
// what reaches the engine from the window and what it answers.
class EngineConnectionTest : public MainWindowTest {
protected:
    // The base first makes a window without an engine. That window is replaced only after the
    // device, the mix buffers, both banks and the main engine are in place, because OnInitDialog
    // looks at them.
    void SetUp() override {
        MainWindowTest::SetUp();
        engines.engine = std::make_unique<CSoundEngine>(44100, audioClock);
        engine = engines.Engine();
        engine->SetDeviceFactory(SystemOf(system));
        ASSERT_TRUE(engine->OpenDevice());
        ASSERT_TRUE(engine->AllocMixBuffers(engine->GetOutputChannel(0)->bufferSize));
        for (uint32_t b = 0; b < 2; ++b) {
            banks[b].NewSetup(b);
            // Makes the lists of held notes empty but valid, so that the tests can walk them from
            // their head.
            banks[b].ResetNoteLists();
            gSetupBanks[b] = &banks[b];
        }
        SetMainEngine(engine);
        dlg.reset();
        dlg = std::make_unique<CTolvarDlg>(settings, &engines);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->isForeground = [this] { return foreground; };
    }
    // Undone from the outside in: the window, the main engine pointer, then the engine. The
    // samples are freed only after that, when no voice can still read them. The pointers are set
    // to null so that nothing frees them a second time, and the Esc state is global and must not
    // stay held.
    void TearDown() override {
        dlg.reset();
        SetMainEngine(nullptr);
        engines.engine.reset();
        engine = nullptr;
        for (CSetupBank& bank : banks)
            for (SetupSlot& s : bank.GetData()->slots) {
                std::free(s.wave.sampleData);
                s.wave.sampleData = nullptr;
            }
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        platform::SetAsyncKeyState(VK_ESCAPE, false);
        gEscapeHeld = 0;
        MainWindowTest::TearDown();
    }
    // A one-shot sample on a slot of a bank, at its root note.
    SetupSlot* Sample(uint32_t bank, int n) {
        SetupSlot* s = banks[bank].GetSlot(n);
        // Allocated with malloc because TearDown releases it with free. 40000 bytes are 20000
        // samples, or 10000 stereo frames, a little under a quarter of a second. The constant 1000
        // is not silence, which the render test relies on.
        auto* data = static_cast<int16_t*>(std::malloc(40000));
        std::fill(data, data + 20000, int16_t(1000));
        s->wave.sampleData = reinterpret_cast<uint8_t*>(data);
        s->wave.sampleBytes = 40000;
        // The slot keeps a pointer to the fixture's member, so the format must live as long as the
        // banks play.
        s->wave.format = &format;
        s->wave.sampleRate = 44100;
        s->wave.playFlags = kPlayNoTempo;
        s->kind = kSlotSample;
        s->active = 1;
        s->triggerMode = kTriggerOneShot;
        return s;
    }

    // These members are destroyed from the last to the first, so the engines go before the backend
    // and the backend before its clock.
    platform::ManualClock audioClock;
    platform::NullAudioBackend system{audioClock, false};
    platform::WaveFormat format = platform::MakePcmFormat(44100, 2, 16);
    TestEngines engines;
    // A plain alias of the engine that engines owns; TearDown sets it to null once that engine is
    // destroyed.
    CSoundEngine* engine = nullptr;
    CSetupBank banks[2];
    bool foreground = true;
};

TEST_F(EngineConnectionTest, MidiReachesTheDecksBankAndAHaltSilencesIt) {
    SetupSlot* s = Sample(1, 4);
    // The status 0x90 sits in the low byte, the key in the next and the velocity of 100 in the
    // third. The key is the slot's root note, the one that triggers it.
    const uint32_t note = 0x90u | (s->rootNote << 8) | (100u << 16);
    dlg->sendMessage(MM_MIM_DATA, 1000, static_cast<LParam>(note));
    EXPECT_EQ(engine->CountActiveVoices(), 0) << "deck 0's bank has no such sample";
    dlg->sendMessage(MM_MIM_DATA, 1001, static_cast<LParam>(note));
    ASSERT_EQ(engine->CountActiveVoices(), 1);
    EXPECT_GE(s->wave.voice, 0);
    // The engine's request to halt the other deck leaves this one playing.
    dlg->sendMessage(WM_ENGINE_DECK_REQUEST, kDeckHalt, 0);
    // A request that names deck 0 must not touch the voice of deck 1. Only the second request,
    // with 1 as the deck, ends it.
    EXPECT_EQ(engine->CountActiveVoices(), 1);
    dlg->sendMessage(WM_ENGINE_DECK_REQUEST, kDeckHalt, 1);
    EXPECT_EQ(engine->CountActiveVoices(), 0);
}

// Source 1 is the current deck's keyboard: with the right deck current a
// latching one-shot pad of the right bank takes the keyboard velocity, a
// key let go within TriggerTime leaves it latched and the next press lets
// it go.
TEST_F(EngineConnectionTest, ALatchingPadOfTheCurrentDeckLatchesAndReleases) {
    // Presses are now timed by the manual clock, so the lengths of 50 and 1000 ms below are exact.
    SetTimerClock(&audioClock);
    SetupSlot* pad = Sample(1, 2);
    pad->wave.playFlags |= kPlayLatching;
    // The left bank gets a pad in the same slot. It could be triggered too, so its untouched flags
    // show that the routing kept the note away from it.
    SetupSlot* leftPad = Sample(0, 2);
    const uint32_t key = pad->rootNote;
    // The velocity of 33 is chosen to differ from the keyboard velocity, so it can be told which
    // of the two arrived.
    const LParam on = static_cast<LParam>(0x90u | (key << 8) | (33u << 16));
    const LParam off = static_cast<LParam>(0x80u | (key << 8));
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1719, 0), 0);
    ASSERT_EQ(dlg->Decks()->CurrentDeck(), 1);

    dlg->sendMessage(MM_MIM_DATA, 1, on);
    EXPECT_TRUE(pad->wave.stateFlags & kStateOneShotStarted);
    EXPECT_EQ(leftPad->wave.stateFlags, 0u) << "the left bank hears nothing";
    const ListNode* first = banks[1].GetData()->heldNotes.head;
    // The head of an empty list has no successor, so a non-null succ means that the first node is
    // a real note. The cast below depends on this and on HeldNote starting with its list node.
    ASSERT_NE(first->succ, nullptr);
    EXPECT_EQ(reinterpret_cast<const HeldNote*>(first)->inVelocity, settings.keybVelocity);
    audioClock.advance(50);
    dlg->sendMessage(MM_MIM_DATA, 1, off);
    EXPECT_TRUE(pad->wave.stateFlags & kStateOneShotStarted) << "a short press latches";
    ASSERT_EQ(engine->CountActiveVoices(), 1);
    audioClock.advance(1000);
    dlg->sendMessage(MM_MIM_DATA, 1, on);
    EXPECT_FALSE(pad->wave.stateFlags & kStateOneShotStarted) << "the next press lets it go";
    SetTimerClock(nullptr);
}

// Every source of the window's MIDI input reaches its bank as the routing
// table says, with the right deck current: the keyboard's sources take the
// keyboard velocity, and all but 1000, 1001 and 2000 pass the trigger
// modes, so a second press of a latching one-shot pad lets it go while a
// direct one starts it again. The current deck follows Tab, 1718 and 1719.
TEST_F(EngineConnectionTest, EachMidiSourceReachesItsBankThroughItsRoute) {
    SetTimerClock(&audioClock);
    SetupSlot* pads[2] = {Sample(0, 2), Sample(1, 2)};
    for (SetupSlot* pad : pads)
        pad->wave.playFlags |= kPlayLatching;
    const uint32_t key = pads[0]->rootNote;
    const LParam on = static_cast<LParam>(0x90u | (key << 8) | (33u << 16));
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1719, 0), 0);
    ASSERT_EQ(dlg->Decks()->CurrentDeck(), 1);
    // The columns are the source, the bank it must reach while deck 1 is current, whether the
    // velocity is replaced by the keyboard's and whether the trigger modes apply. Sources 10 and
    // 1000 go to bank 0 although the right deck is current.
    const struct {
        uintptr_t source;
        int bank;
        bool keyboard, filtered;
    } cases[] = {
        {0, 1, false, true},     {1, 1, true, true},      {10, 0, true, true},
        {11, 1, true, true},     {1000, 0, false, false}, {1001, 1, false, false},
        {2000, 1, false, false}, {7, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Both banks are stopped, emptied and their pads' flags cleared, so that a latch left by
        // the source before cannot pass for this one's work.
        for (int b = 0; b < 2; ++b) {
            banks[b].Stop();
            banks[b].ResetNoteLists();
            pads[b]->wave.stateFlags = 0;
            ASSERT_EQ(banks[b].GetData()->heldNotes.head->succ, nullptr);
        }
        dlg->sendMessage(MM_MIM_DATA, c.source, on);
        SetupSlot* pad = pads[c.bank];
        EXPECT_TRUE(pad->wave.stateFlags & kStateOneShotStarted);
        EXPECT_EQ(pads[c.bank ^ 1]->wave.stateFlags, 0u) << "the other bank hears nothing";
        const ListNode* held = banks[c.bank].GetData()->heldNotes.head;
        ASSERT_NE(held->succ, nullptr);
        EXPECT_EQ(reinterpret_cast<const HeldNote*>(held)->inVelocity,
                  c.keyboard ? settings.keybVelocity : 33);
        audioClock.advance(1000);
        dlg->sendMessage(MM_MIM_DATA, c.source, on);
        // With the trigger modes the second press clears the started bit, without them the pad is
        // started again and the bit stays. Both outcomes are covered by one comparison with the
        // table.
        EXPECT_EQ((pad->wave.stateFlags & kStateOneShotStarted) == 0, c.filtered);
    }
    for (CSetupBank& bank : banks)
        bank.Stop();
    // Tab on its release, then the two commands.
    const LParam tabUp = static_cast<LParam>((15u << 16) | 0xC0000001u);
    dlg->SplitList().sendMessage(WM_KEYUP, VK_TAB, tabUp);
    EXPECT_EQ(dlg->Decks()->CurrentDeck(), 0);
    dlg->SplitList().sendMessage(WM_KEYUP, VK_TAB, tabUp);
    EXPECT_EQ(dlg->Decks()->CurrentDeck(), 1);
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1718, 0), 0);
    EXPECT_EQ(dlg->Decks()->CurrentDeck(), 0);
    dlg->sendMessage(MM_MIM_DATA, 2000, on);
    EXPECT_TRUE(pads[0]->wave.stateFlags & kStateOneShotStarted) << "2000 follows the deck";
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1719, 0), 0);
    EXPECT_EQ(dlg->Decks()->CurrentDeck(), 1);
    // The timer clock is a global pointer to a member of this fixture, so it is dropped before the
    // fixture goes.
    SetTimerClock(nullptr);
}

// A pedal held on the old deck's channels is let go by the first pedal
// release after a deck change, on all 16 channels, whichever way the deck
// changed.
TEST_F(EngineConnectionTest, ADeckChangeThenAPedalReleaseClearsEveryChannel) {
    const struct {
        const char* how;
        std::function<void()> change;
    } cases[] = {
        {"activated", [&] { dlg->Decks()->ActivateDeck(0, false); }},
        {"switched", [&] { dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1718, 0), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(1719, 0), 0);
        // The command just sent is itself a deck change and may set the flag, so it is cleared to
        // make sure that only the change under test sets it.
        gSustainResetPending = 0;
        for (uint32_t channel : {3u, 9u})
            dlg->sendMessage(MM_MIM_DATA, 2000,
                             static_cast<LParam>(0xB0u | channel | (64u << 8) | (127u << 16)));
        uint8_t* pedals = banks[1].GetData()->channelState;
        ASSERT_EQ(pedals[3], 127);
        // Without a deck change a release touches its own channel only.
        dlg->sendMessage(MM_MIM_DATA, 1001, static_cast<LParam>(0xB0u | (64u << 8)));
        ASSERT_EQ(pedals[9], 127);
        c.change();
        EXPECT_EQ(gSustainResetPending.load(), 1u);
        // The same message as before the change. Now it clears all 16 entries, those of channels 3
        // and 9 included, and uses up the flag so that the next release is an ordinary one.
        dlg->sendMessage(MM_MIM_DATA, 1001, static_cast<LParam>(0xB0u | (64u << 8)));
        EXPECT_EQ(std::count(pedals, pedals + 16, 0), 16);
        EXPECT_EQ(gSustainResetPending.load(), 0u);
    }
}

// The quit question lets go of the held video pads before it asks; Yes
// then halts both decks.
TEST_F(EngineConnectionTest, TheQuitQuestionReleasesHeldPadsAndYesHaltsTheDecks) {
    for (CSetupBank& bank : banks) {
        // The held pad is set up straight in the slot's fields, without playing a note, since only
        // its release is tested.
        bank.GetSlot(7)->player.holdFlags = 1;
        bank.GetSlot(7)->player.lastNote = 60;
    }
    banks[0].SetPlayState(1);
    driver.expectMessageBox(IDNO);
    dlg->sendMessage(WM_CLOSE);
    for (CSetupBank& bank : banks) {
        EXPECT_EQ(bank.GetSlot(7)->player.holdFlags, 0u);
        EXPECT_EQ(bank.GetSlot(7)->player.lastNote, 0u);
    }
    // The pads have been let go before the answer is known, but the play state must survive a No.
    EXPECT_EQ(banks[0].GetPlayState(), 1u) << "No changes nothing";
    driver.expectMessageBox(IDYES);
    dlg->sendMessage(WM_CLOSE);
    EXPECT_EQ(banks[0].GetPlayState(), 0u);
}

TEST_F(EngineConnectionTest, EscReachesTheEngineOnlyWhileTheStudioHasTheFocus) {
    platform::SetAsyncKeyState(VK_ESCAPE, true);
    // The key state is polled by a window timer, so time has to pass before the engine's flag
    // follows the key or the focus.
    clock.advance(50);
    EXPECT_EQ(gEscapeHeld.load(), 1u);
    foreground = false;
    clock.advance(50);
    EXPECT_EQ(gEscapeHeld.load(), 0u);
    foreground = true;
    clock.advance(50);
    EXPECT_EQ(gEscapeHeld.load(), 1u);
    platform::SetAsyncKeyState(VK_ESCAPE, false);
    // The release clears the flag through the message alone; no timer tick is needed this time.
    dlg->sendMessage(WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_EQ(gEscapeHeld.load(), 0u);
}

// The video engine's AVI output as the render sees it: what it was asked.
struct RecordingAviOutput : AviRenderOutput {
    bool Open(const std::string& path, uint32_t, uint32_t, std::string* name) override {
        opened = path;
        *name = path;
        return true;
    }
    double FrameRate() const override { return 25.0; }
    // Only calls with completes set are counted, so a frame that arrives in several pieces still
    // counts once.
    bool WriteFrame(const uint8_t*, uint32_t, double, bool completes) override {
        frames += completes ? 1 : 0;
        return true;
    }
    bool Close() override { return true; }
    std::string opened;
    int frames = 0;
};

// The menu's setup commands work on the current deck: the WAVE render
// plays the left deck's sequence to its end and lets the deck go (whatever
// the deck did before and with the output released), Esc in
// the studio stops it short, a deck without a song says so, the setup is
// saved with its sequence under the name chosen, and the AVI render is
// offered only with the video engine's output.
TEST_F(EngineConnectionTest, TheMenusSetupCommandsSaveAndRenderTheCurrentDeck) {
    Sample(0, 0);
    SetupSequence& q = banks[0].GetData()->sequence;
    const uint32_t key = banks[0].GetSlot(0)->rootNote;
    q.events[0] = {};
    // Two events make the song: the pad's key goes down at tick 0 with velocity 0x7F and comes up
    // at tick 1536. eventCount is set last and makes exactly these two valid.
    q.events[0].message = 0x7F0090u | (key << 8);
    q.events[1] = {};
    q.events[1].tick = 1536;
    q.events[1].message = 0x80u | (key << 8);
    q.eventCount = 2;
    // Queues the answer for one save dialog and checks its caption, direction and file pattern.
    // The path is given without an extension, which the command has to add.
    const auto answer = [this](const std::string& path, const char* caption, const char* pattern) {
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::FileDialog;
        a.result = (root / path).string();
        a.inspect = [caption, pattern](ModalRequest& r) {
            EXPECT_EQ(r.caption, caption);
            EXPECT_EQ(r.style & kOpenFileDialog, 0u);
            EXPECT_NE(r.text.find(pattern), std::string::npos);
        };
        driver.expect(a);
    };
    const auto command = [this](int id) {
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, 0), 0);
    };
    const auto frames = [this](const std::string& name) {
        // A WAVE file starts with a 44-byte header here, and a frame of two 16-bit channels takes
        // 4 bytes.
        return static_cast<long>(fs::file_size(root / name) - 44) / 4;
    };
    // The tick duration is in microseconds, so the length in ticks times the duration times 1e-6
    // gives seconds, and 44100 frames go into each.
    const long wanted =
        static_cast<long>(q.lengthTicks * banks[0].GetTickDuration() * 1e-6 * 44100);
    // The tolerance for the length: one output buffer in frames, because the render may end
    // anywhere within a block.
    const long block = static_cast<long>(engine->GetOutputChannel(0)->bufferSize / 4);

    // The deck has played its setup to the end. Enter waits behind the
    // command: the render's pumping reaches it, and the keyboard does not
    // stop the deck the render plays.
    q.positionTick = q.lengthTicks;
    banks[0].SetPlayState(4);
    // The studio was in the background long enough to let the output go.
    engine->ReleaseOutput();
    answer("song", "Ecrire le setup dans un fichier Wave", "*.wav");
    // Posted, not sent, so both messages lie in the queue until the render pumps it. 0x1C0001 is
    // scan code 28, Enter, with a repeat count of 1.
    dlg->SplitList().postMessage(WM_KEYDOWN, VK_RETURN, 0x1C0001);
    dlg->postMessage(WM_COMMAND, MakeCommandWParam(1282, 0), 0);
    command(ID_RENDER_WAVE);
    ASSERT_TRUE(fs::exists(root / "song.wav"));
    EXPECT_NEAR(frames("song.wav"), wanted, block) << "the render ends with the song";
    std::ifstream song(root / "song.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(song)), {});
    // The search starts behind the header. One byte that is not zero is enough to show that the
    // sample was mixed in and the file is not silence.
    EXPECT_NE(bytes.find_first_not_of('\0', 44), std::string::npos) << "the pad sounds";
    EXPECT_EQ(engine->IsRenderBusy(), 0u);
    EXPECT_EQ(banks[0].GetPlayState(), 0u);
    EXPECT_FALSE(Control<CSkinButton>(1281)->IsChecked()) << "the deck is let go";
    EXPECT_EQ(settings.outputPath, root.string());

    // Held down before the render starts, so the render is cancelled early. The function then
    // returns false but leaves behind what it had written.
    platform::SetAsyncKeyState(VK_ESCAPE, true);
    answer("short", "Ecrire le setup dans un fichier Wave", "*.wav");
    EXPECT_FALSE(dlg->OnRenderWave());
    platform::SetAsyncKeyState(VK_ESCAPE, false);
    EXPECT_LT(frames("short.wav"), wanted) << "Esc leaves a shorter file";
    EXPECT_EQ(gRenderCancelled.load(), 1u);

    answer("kept", "Enregistrer le setup", "*.tvs");
    command(ID_SAVE_SETUP);
    EXPECT_TRUE(fs::exists(root / "kept.tvs"));
    EXPECT_TRUE(fs::exists(root / "kept.mid")) << "the sequence beside it";
    EXPECT_STREQ(banks[0].GetData()->setupName, "kept.tvs");
    CSetupBank back;
    back.NewSetup(1);
    ASSERT_TRUE(back.LoadSetup((root / "kept.tvs").c_str()));
    EXPECT_EQ(back.GetSequence()->eventCount, 2u);
    // This bank is a local and not among those whose samples TearDown frees, so it releases what
    // LoadSetup gave it.
    back.FreeAllSlots();

    // The right deck holds no song.
    command(1719);
    driver.expectMessageBox(IDOK);
    command(ID_RENDER_WAVE);
    EXPECT_EQ(driver.seen().back().text, LoadResString(IDS_NO_SONG_TO_WRITE));
    // Back to the left deck, since the AVI render below works on the current deck and needs the
    // one with the song.
    command(1718);

    EXPECT_FALSE(dlg->RenderCommandEnabled(ID_RENDER_AVI));
    RecordingAviOutput avi;
    SetAviRenderOutput(&avi);
    EXPECT_TRUE(dlg->RenderCommandEnabled(ID_RENDER_AVI));
    answer("clip", "Ecrire le setup dans un fichier AVI", "*.avi");
    command(ID_RENDER_AVI);
    // The output is a local object and must not stay registered after the test.
    SetAviRenderOutput(nullptr);
    EXPECT_EQ(avi.opened, (root / "clip.avi").string());
    // The song's length in seconds is wanted / 44100, and 25 frames belong to each second. One
    // frame either way is allowed for the rounding.
    EXPECT_NEAR(avi.frames, wanted * 25 / 44100, 1);
    EXPECT_EQ(driver.pending(), 0u);
}

// The setup's save dialog starts in the setup folder of the settings (or
// the nearest folder of it that is there) and proposes the setup's whole
// name, less only the setup extension.
TEST_F(EngineConnectionTest, TheSetupSaveDialogOpensInTheSetupFolderWithTheWholeName) {
    fs::create_directories(root / "sets");
    const std::string sets = (root / "sets").string();
    // A row gives the held name, the setup folder in the settings, the folder the dialog must open
    // in and the name it must propose. "Live.TVS" loses its extension in spite of the capitals,
    // "take.two.tvs" loses only the last part, and an empty name becomes "Setup1". The path
    // gone/deeper does not exist, so its nearest existing parent is used.
    const struct {
        const char* held;
        std::string setupPath;
        std::string folder;
        const char* name;
    } cases[] = {
        {"Four Four", sets, sets, "Four Four"},
        {"Live.TVS", sets + "/gone/deeper", sets, "Live"},
        {"take.two.tvs", sets + "/", sets + "/", "take.two"},
        {"", sets, sets, "Setup1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        std::snprintf(banks[0].GetData()->setupName, sizeof banks[0].GetData()->setupName, "%s",
                      c.held);
        settings.setupPath = c.setupPath;
        ScriptedModalDriver::Answer cancel;
        cancel.kind = ModalKind::FileDialog;
        // Cancelled, so nothing is written and the dialog's folder and name can be read from the
        // request that was recorded.
        cancel.endCode = IDCANCEL;
        driver.expect(cancel);
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(ID_SAVE_SETUP, 0), 0);
        ASSERT_FALSE(driver.seen().empty());
        EXPECT_EQ(driver.seen().back().folder, c.folder);
        EXPECT_EQ(driver.seen().back().name, c.name);
    }
}

TEST_F(EngineConnectionTest, TheGuiTimerGrowsARecordingWhileItRuns) {
    SetupSlot* slot = banks[0].GetSlot(5);
    // Marks the slot as recording without any input device. The window's timer alone must then
    // enlarge the sample within 50 ms.
    slot->recording = 1;
    clock.advance(50);
    const uint32_t grown = slot->wave.sampleBytes;
    EXPECT_GT(grown, 0u);
    slot->recording = 0;
    clock.advance(50);
    EXPECT_EQ(slot->wave.sampleBytes, grown) << "nothing grows while nothing records";
    // This sample was allocated by the studio, not by the fixture's malloc, so it is returned
    // through the matching function with its size and kind. The pointer is then cleared, because
    // TearDown would otherwise free it again.
    MyFreeGlobalPtr(slot->wave.sampleData, static_cast<int32_t>(slot->wave.sampleBytes),
                    kMemSample);
    slot->wave.sampleData = nullptr;
}

TEST_F(EngineConnectionTest, TheEngineTimerTicksOverTheMainEngine) {
    ASSERT_TRUE(StartEngineTimer(engine));
    EXPECT_TRUE(EngineTimerRunning());
    EXPECT_EQ(GetMainEngine(), engine);
    EXPECT_EQ(gTimerRunning.load(), 1u);
    // Stopped inside the test, because the engine the timer works on is destroyed in TearDown.
    StopEngineTimer();
    EXPECT_FALSE(EngineTimerRunning());
    EXPECT_EQ(gTimerRunning.load(), 0u) << "a late tick does nothing";
}

} // namespace
} // namespace studio::testing
