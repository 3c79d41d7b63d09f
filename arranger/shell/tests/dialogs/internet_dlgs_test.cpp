/*
 * Runs the internet settings dialog and the disconnect notice on scripted answers and checks what
 * they leave in the global settings. The tests set CodecFlags, InternetDirectory or OptionFlags2
 * first, let a queued answer read and fill the dialog, and then look at the globals again. Two
 * tests also save the profile, spoil the globals and load it back, which shows that the choices
 * outlast a restart. Since these globals are shared by the whole process, each case sets the ones
 * it depends on before it opens a dialog.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/shell/dialogs/online/internet_dlgs.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;
using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalKind;
using platform::ModalRequest;

// Offers two existing folders, one as the current internet folder and one to change to, and
// removes the profile file after each test.
class InternetDialogsTest : public StartedShellTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        root = fs::path(::testing::TempDir()) / ("internet_dlgs_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "net");
        fs::create_directories(root / "other");
        // Both folder names end in a slash, and the tests compare them as whole strings, so the
        // slash has to survive the dialog and the profile.
        netFolder = (root / "net").string() + "/";
        otherFolder = (root / "other").string() + "/";
        std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s", netFolder.c_str());
    }
    void TearDown() override {
        // What the test saved is not the next test's start-up.
        std::remove(ProfileFile().c_str());
        fs::remove_all(root);
        StartedShellTest::TearDown();
    }
    fs::path root;
    std::string netFolder, otherFolder;
};

} // namespace

TEST_F(InternetDialogsTest, TheCodecIsShownFromItsFlagsAndOkStoresExactlyOne) {
    // One row is one run of the dialog: the flags before it, the two buttons as they should first
    // appear, what is answered, and the flags afterwards.
    struct Case {
        int flags;
        std::string wmaShown, mpegShown;
        std::map<int, std::string> answer;
        int endCode;
        int stored;
        bool folderChanged;
    };
    const std::map<int, std::string> toWma = {{IDC_INTERNET_USE_WMA, "1"},
                                              {IDC_INTERNET_USE_MPEG, "0"}};
    const std::map<int, std::string> toMpeg = {{IDC_INTERNET_USE_WMA, "0"},
                                               {IDC_INTERNET_USE_MPEG, "1"}};
    // Bit 0x1 is the MPEG choice and bit 0x2 the WMA choice. With both or neither set, WMA is
    // shown, and OK then stores 0x2 alone, so 0x3 and 0x0 are both cleaned up. In the fourth row
    // 0x11 turns into 0x12: the low bit changes over while 0x10 is kept.
    const Case cases[] = {
        {0x3, "1", "0", {}, IDOK, 0x2, false},
        {0x1, "0", "1", {}, IDOK, 0x1, false},
        {0x0, "1", "0", {}, IDOK, 0x2, false},
        // The bits beside the codec's stay as they were.
        {0x11, "0", "1", toWma, IDOK, 0x12, true},
        {0x2, "1", "0", toMpeg, IDOK, 0x1, true},
        {0x2, "1", "0", toMpeg, IDCANCEL, 0x2, true},
    };
    for (const Case& c : cases) {
        CodecFlags = c.flags;
        // Put back for each row, because an earlier row may have stored the other folder.
        std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s", netFolder.c_str());
        std::string wma, mpeg, folder;
        std::map<int, std::string> answer = c.answer;
        if (c.folderChanged)
            answer[IDC_INTERNET_FOLDER] = otherFolder;
        driver.expect(
            {ModalKind::Dialog, IDD_INTERNET_SETTINGS, c.endCode, {}, {}, [&](ModalRequest& r) {
                 // The shown values are read before the answers are set; the other way round the
                 // test would see its own input.
                 wma = r.value(IDC_INTERNET_USE_WMA);
                 mpeg = r.value(IDC_INTERNET_USE_MPEG);
                 folder = r.value(IDC_INTERNET_FOLDER);
                 for (const auto& [id, v] : answer)
                     r.setValue(id, v);
             }});
        RunInternetSettingsDlg();
        EXPECT_EQ(wma, c.wmaShown) << c.flags;
        EXPECT_EQ(mpeg, c.mpegShown) << c.flags;
        EXPECT_EQ(folder, netFolder);
        EXPECT_EQ(CodecFlags, c.stored) << c.flags;
        // A new folder is taken over on OK only. The last row changes folder and codec and then
        // cancels, so both must keep their old values.
        const bool taken = c.folderChanged && c.endCode == IDOK;
        EXPECT_EQ(std::string(InternetDirectory), taken ? otherFolder : netFolder) << c.flags;
    }
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(InternetDialogsTest, TheMenuCommandRunsTheSettingsAndTheyAreSavedWithTheProfile) {
    // Starts from MPEG, so the 0x2 found afterwards can only come from the dialog.
    CodecFlags = 0x1;
    driver.expect({ModalKind::Dialog, IDD_INTERNET_SETTINGS, IDOK, {}, {}, [&](ModalRequest& r) {
                       r.setValue(IDC_INTERNET_FOLDER, otherFolder);
                       r.setValue(IDC_INTERNET_USE_WMA, "1");
                       r.setValue(IDC_INTERNET_USE_MPEG, "0");
                   }});
    g_pMainFrame->sendMessage(platform::WM_COMMAND, ID_INTERNET_SETTINGS, 0);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(CodecFlags, 0x2);

    SaveSettings("Font", g_LogFont, g_LogFont, false);
    // Both globals are spoiled between saving and loading. Without this the checks would pass even
    // if the profile held nothing.
    CodecFlags = 0x1;
    InternetDirectory[0] = 0;
    LoadSettings("Font", g_LogFont);
    EXPECT_EQ(CodecFlags, 0x2);
    EXPECT_EQ(std::string(InternetDirectory), otherFolder);
}

TEST_F(InternetDialogsTest, TheDisconnectNoticeStopsForGoodOnceTurnedOffEitherWay) {
    struct Case {
        int endCode;
        std::string check;
        bool shownAgain;
    };
    // The check box counts however the notice is closed: a ticked box turns it off on Cancel as
    // well as on OK.
    for (const Case& c : {Case{IDOK, "0", true}, Case{IDCANCEL, "0", true}, Case{IDOK, "1", false},
                          Case{IDCANCEL, "1", false}}) {
        // The case before may have turned the notice off, and then it would not open here.
        OptionFlags2 &= ~kNoDisconnectNotice;
        driver.expectDialog(IDD_DISCONNECT, c.endCode, {{IDC_DISCONNECT_DONT_SHOW, c.check}});
        ShowDisconnectNotice();
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_EQ((OptionFlags2 & kNoDisconnectNotice) == 0, c.shownAgain) << c.check;

        // Kept with the profile: after a reload the notice is still off.
        SaveSettings("Font", g_LogFont, g_LogFont, false);
        // Cleared after saving, so that only the loaded profile can set the bit again.
        OptionFlags2 &= ~kNoDisconnectNotice;
        LoadSettings("Font", g_LogFont);
        // An answer is queued only where the notice should come up, and nothing left pending then
        // proves that it did. Where it should stay away, the count after the loop would reveal an
        // extra dialog.
        if (c.shownAgain)
            driver.expectDialog(IDD_DISCONNECT, IDOK);
        ShowDisconnectNotice();
        EXPECT_EQ(driver.pending(), 0u) << c.check;
    }
    // Four first showings and two repeats, one for each case with the box left unticked.
    EXPECT_EQ(driver.seen().size(), 6u);
}
