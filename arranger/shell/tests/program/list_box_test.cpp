/*
 * Checks the list boxes of the file panels: how their background is painted, which folder a
 * wave-only list shows, and what Enter and Space do. Folder tests run on real temporary
 * directories mapped to drive letters, so listings come from files the tests create. Opening an
 * entry refills the list and, for a wave-only list on panel 0, also rewrites the import directory
 * setting. The settings, drives and services are shared by the whole program, so what a test
 * changes there has to be put back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/shell/controls/my_list_box.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/drives/drives.h"
#include "platform/ui/drawing/canvas_extras.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;
using platform::ColorRefFromPixel;
using platform::Rgb;

class ListBackgroundTest : public ShellTest {
protected:
    // A one-field list of three entries, painted.
    platform::Image Paint(CMyListBox& list) {
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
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
    const platform::Image tile = platform::LoadPatternBitmap(IDB_FRAME_192);
    ASSERT_FALSE(tile.isNull());
    // The list is 120 wide, so a narrower tile has to repeat at least once across it.
    ASSERT_LT(tile.width(), 120);
    CMyListBox patterned(IDB_FRAME_192);
    EXPECT_TRUE(patterned.PatternBackground());
    // A colour set on a list with a bitmap must not take the bitmap's place.
    patterned.SetBackColour(Rgb(31, 82, 111));
    EXPECT_TRUE(patterned.PatternBackground());
    const platform::Image shot = Paint(patterned);
    // Below the entries and right of their text the tiles repeat from the
    // list's corner.
    const int y0 = shot.height() - 6;
    int differ = 0;
    for (int x = 0; x < shot.width(); ++x) {
        // The tiles start at the list's corner, so the remainder of each coordinate gives the tile
        // pixel expected there.
        const int tx = x % tile.width(), ty = y0 % tile.height();
        EXPECT_EQ(ColorRefFromPixel(shot.pixel(x, y0)), ColorRefFromPixel(tile.pixel(tx, ty))) << x;
        differ += ColorRefFromPixel(tile.pixel(tx, ty)) != Rgb(31, 82, 111);
    }
    // Were every tile pixel equal to the colour, a plain fill would pass the loop as well; at
    // least one has to differ.
    EXPECT_GT(differ, 0);

    // Without a bitmap the background is the solid colour, which the colour
    // replaces.
    CMyListBox solid(0);
    EXPECT_FALSE(solid.PatternBackground());
    const platform::Image white = Paint(solid);
    EXPECT_EQ(ColorRefFromPixel(white.pixel(60, white.height() - 6)), Rgb(255, 255, 255));
    solid.SetBackColour(Rgb(31, 82, 111));
    // The same window is painted a second time, so the new colour has to show without creating the
    // list again.
    const platform::Image blue = solid.grab();
    EXPECT_EQ(ColorRefFromPixel(blue.pixel(60, blue.height() - 6)), Rgb(31, 82, 111));
}

// The started program over temporary folders for drives C (fixed) and D
// (optical), with a list of its own on panel 0.
class OwnListTest : public StartedShellTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        // The process id keeps test processes that run side by side out of each other's folders;
        // what an earlier run left under the same name is removed first.
        root = fs::path(::testing::TempDir()) / ("own_list_" + std::to_string(getpid()));
        fs::remove_all(root);
        c = root / "c";
        d = root / "d";
        fs::create_directories(c);
        fs::create_directories(d);
        platform::Drives().setDrive('C', c.string());
        platform::Drives().setDrive('D', d.string(), platform::DriveType::CdRom);
        // All four settings start at the root of drive C. The loop sees only pointers, so the size
        // has to come from kSettingsPathChars, not from sizeof.
        for (char* s : {ImportDirectory1, AlternateImportDirectory, InstrumentDirectory1,
                        AlternateInstrumentDirectory})
            std::snprintf(s, kSettingsPathChars, "%s", Slash(c).c_str());
        ASSERT_TRUE(parent.create("owner", platform::WS_POPUP,
                                  platform::Rect::fromSize(0, 0, 300, 300), nullptr));
    }
    void TearDown() override {
        // The list is a child of parent and goes first.
        list.destroy();
        parent.destroy();
        for (char* s : {ImportDirectory1, AlternateImportDirectory, InstrumentDirectory1,
                        AlternateInstrumentDirectory})
            std::snprintf(s, kSettingsPathChars, "%s", Slash(c).c_str());
        platform::Drives().removeDrive('D');
        // With an error code remove_all reports a failure instead of throwing, so the rest of the
        // teardown still runs.
        std::error_code ec;
        fs::remove_all(root, ec);
        StartedShellTest::TearDown();
    }
    // The list is created first and then tied to panel 0, whose import directory it follows.
    void Make(uint32_t options) {
        ASSERT_TRUE(list.CreateWithOptions(&parent, platform::Rect::fromSize(0, 0, 200, 200), 400,
                                           options));
        list.SetPanelIndex(0);
    }
    // Folders are written with a separator at the end, so tests strip it before they compare a
    // setting with a path.
    static std::string Slash(const fs::path& p) { return p.string() + "/"; }
    static void Touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a list reads the folder.
        std::ofstream(p) << "x";
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (int i = 0; i < list.getCount(); ++i)
            out.push_back(list.getText(i));
        return out;
    }
    void Select(const std::string& text) {
        const int i = list.FindText(text);
        // A missing entry gives a negative index. The ASSERT leaves only this helper, and the
        // calling test goes on.
        ASSERT_GE(i, 0) << text;
        list.setCurSel(i);
    }
    fs::path root, c, d;
    platform::Window parent;
    CFilePanelList list;
};

TEST_F(OwnListTest, AWaveOnlyListFallsBackAndPanelZeroFollowsTheFolderThatWorked) {
    Touch(c / "waves" / "B.wav");
    Touch(c / "waves" / "a.WAV");
    Touch(c / "waves" / "x.mid");
    Touch(c / "alt" / "alt.wav");
    Touch(d / "disc.wav");
    Touch(c / "home.wav");
    Make(LB_WAVE_ONLY);
    const struct {
        fs::path folder;
        fs::path fallback;
        fs::path shown;
        std::vector<std::string> texts;
    } cases[] = {
        {c / "waves", c / "alt", c / "waves", {"[..]", "a.wav", "b.wav"}},
        // A folder gone from a disc: the disc's root.
        {d / "gone", c / "alt", d, {"[..]", "disc.wav"}},
        {c / "gone", c / "alt", c / "alt", {"[..]", "alt.wav"}},
        {c / "gone", c / "gone too", c, {"[..]", "[alt]", "[waves]", "home.wav"}},
    };
    // Both settings are written anew for each case, because ShowWaveFolder changes
    // ImportDirectory1 to the folder it ended up showing. In the last case both folders are
    // missing, so the list shows the root of C with its subfolders. Names appear in lower case,
    // and x.mid is left out.
    for (const auto& k : cases) {
        std::snprintf(ImportDirectory1, kSettingsPathChars, "%s", Slash(k.folder).c_str());
        std::snprintf(AlternateImportDirectory, kSettingsPathChars, "%s",
                      Slash(k.fallback).c_str());
        list.ShowWaveFolder();
        EXPECT_EQ(Texts(), k.texts) << k.folder;
        EXPECT_EQ(StripSeparators(ImportDirectory1), k.shown.string()) << k.folder;
    }
}

TEST_F(OwnListTest, OpeningAFolderOfAWaveOnlyListRefillsIt) {
    Touch(c / "waves" / "one.wav");
    Touch(c / "waves" / "deep" / "two.wav");
    Touch(c / "waves" / "deep" / "skip.mid");
    std::snprintf(ImportDirectory1, kSettingsPathChars, "%s", Slash(c / "waves").c_str());
    Make(LB_WAVE_ONLY);
    list.ShowWaveFolder();
    Select("[deep]");
    list.OpenSelection();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"[..]", "two.wav"}));
    // Opening a folder moves the setting along with the list; the way back up starts from there.
    EXPECT_EQ(StripSeparators(ImportDirectory1), (c / "waves" / "deep").string());
    Select("[..]");
    list.OpenSelection();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"[..]", "[deep]", "one.wav"}));
    // The panel's own file list followed.
    EXPECT_GE(g_pMainFrame->FileList(0)->FindText("one.wav"), 0);
}

// Services that count the play toggles the list asks for.
class ToggleCountingServices : public ShellServices {
public:
    int toggles = 0;
    void TogglePlayback(ProjektInfo*, bool) override { ++toggles; }
};

TEST_F(OwnListTest, EnterNavigatesAListOfItsOwnAndSpaceTogglesPlayback) {
    Touch(c / "sub" / "a.wav");
    Touch(c / "top.wav");
    // Listed below and then deleted, so that the list holds an entry whose folder no longer
    // exists.
    fs::create_directories(c / "gone");
    // The letter E exists but its folder does not, which makes it a drive that cannot be listed.
    platform::Drives().setDrive('E', (root / "e never made").string());
    CMyListBox own;
    ASSERT_TRUE(own.CreateWithOptions(&parent, platform::Rect::fromSize(0, 0, 200, 200), 401, 0));
    ToggleCountingServices counting;
    // counting is a local object, so the fixture's services have to be installed again before the
    // test ends.
    InstallServices(&counting);

    // Nothing listed yet: both keys are ignored.
    own.sendMessage(platform::WM_CHAR, ' ', 0);
    own.OpenOnEnter('\r');
    EXPECT_EQ(counting.toggles, 0);
    EXPECT_EQ(own.getCount(), 0);

    ASSERT_EQ(own.FillList(Slash(c), FA_FOLDERS | FA_ARCHIVE | FA_READONLY, "*.wav"), 1);
    // A folder gone since the listing is not entered.
    fs::remove(c / "gone");
    own.setCurSel(own.FindText("[gone]"));
    own.sendMessage(platform::WM_CHAR, '\r', 0);
    // Neither folder nor selection moves: the stale entry stays until the list is filled again.
    EXPECT_EQ(own.Folder(), Slash(c));
    EXPECT_EQ(own.getText(own.getCurSel()), "[gone]");
    const auto drive = [&](const fs::path& p) { return Slash(p); };
    const struct {
        const char* select;
        std::string folder;
        const char* selected;
        bool message;
    } steps[] = {
        {"[sub]", drive(c / "sub"), "[..]", false},
        {"[..]", drive(c), "[..]", false},
        // Above the root: the drives, this one selected.
        {"[..]", drive(c), "[-c-]", false},
        {"[-d-]", drive(d), "[-d-]", false},
        // A drive that cannot be listed: the message and drive C's drives.
        {"[-e-]", drive(c), "[-c-]", true},
    };
    // The steps build on each other: each selects an entry in the list the step before left
    // behind. The second [..] is sent at the root of C, where it brings up the drives and leaves
    // the folder as it was.
    for (const auto& k : steps) {
        const int at = own.FindText(k.select);
        ASSERT_GE(at, 0) << k.select;
        own.setCurSel(at);
        if (k.message)
            driver.expectMessageBox(platform::IDOK);
        // Taken before the key, so the check below proves that this step alone opened one message
        // box, or none.
        const size_t shown = driver.seen().size();
        own.sendMessage(platform::WM_CHAR, '\r', 0);
        EXPECT_EQ(own.Folder(), k.folder) << k.select;
        ASSERT_GE(own.getCurSel(), 0) << k.select;
        EXPECT_EQ(own.getText(own.getCurSel()), k.selected) << k.select;
        ASSERT_EQ(driver.seen().size(), shown + (k.message ? 1 : 0)) << k.select;
        if (k.message) {
            EXPECT_EQ(driver.seen().back().text, kFolderNotReadyText);
        }
    }
    // The drive list of the fall-back has no parent entry.
    EXPECT_NE(own.getText(0), "[..]");

    own.sendMessage(platform::WM_CHAR, ' ', 0);
    EXPECT_EQ(counting.toggles, 1);
    // Busy: Enter does nothing.
    own.setCurSel(own.FindText("[-d-]"));
    own.SetBusy(true);
    own.sendMessage(platform::WM_CHAR, '\r', 0);
    // The folder is still C from the failed step with drive E; without the busy state Enter would
    // have gone to D.
    EXPECT_EQ(own.Folder(), drive(c));
    own.SetBusy(false);

    // The panels' lists leave both keys to the frame.
    Make(0);
    list.FillList(Slash(c), FA_FOLDERS | FA_ARCHIVE | FA_READONLY, "*.wav");
    list.setCurSel(list.FindText("[sub]"));
    list.sendMessage(platform::WM_CHAR, ' ', 0);
    list.sendMessage(platform::WM_CHAR, '\r', 0);
    // Still 1 from the list before: Space on this one asked for no toggle, and the folder below
    // shows that Enter opened nothing.
    EXPECT_EQ(counting.toggles, 1);
    EXPECT_EQ(list.Folder(), drive(c));

    InstallServices(&services);
    platform::Drives().removeDrive('E');
}

} // namespace
