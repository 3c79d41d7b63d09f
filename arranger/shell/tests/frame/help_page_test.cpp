/*
 * Checks that asking for help opens the installed page briv40-fr.html, and that a failure ends in
 * a message box naming the file concerned. The first test asks in four ways, through the main
 * frame and through a dialog, and compares the growing list of opened targets after each. The
 * second calls OpenHelpPage directly, first with an empty help folder and then with a missing
 * opener. The fixture's scripted driver answers the message boxes and records them for both tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "arranger/shell/dialogs/settings/settings_dlgs.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/help_page.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/profile/folders.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/shell_open.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;
using HelpPageTest = StartedShellTest;

std::string InstalledPage() {
    return (fs::path(platform::ProgramFolder()) / "help" / "briv40-fr.html").string();
}

TEST_F(HelpPageTest, TheHelpCommandsF1AndTheHelpButtonsOpenTheInstalledPage) {
    ASSERT_TRUE(fs::is_regular_file(InstalledPage()));
    ASSERT_TRUE(fs::is_regular_file(fs::path(platform::ProgramFolder()) / "help/briv40-en.html"));
    struct Case {
        const char* what;
        std::function<void()> ask;
    } cases[] = {
        {"Hilfethemen", [] { g_pMainFrame->sendMessage(platform::WM_COMMAND, ID_HELP_INDEX, 0); }},
        {"F1",
         [] { EXPECT_TRUE(g_pMainFrame->preTranslateMessage(platform::WM_KEYDOWN, 0x70, 1)); }},
        {"the mouse-mode window's help",
         [] { g_pMainFrame->sendMessage(platform::WM_COMMAND, 57669, 0); }},
        {"a dialog's Aide",
         [] {
             CAVOptionsDlg dlg(g_pMainFrame);
             // Modeless, so control returns here and the test can press the button itself.
             ASSERT_TRUE(dlg.createModeless());
             ASSERT_TRUE(dlg.getItem(ID_HELP)->isEnabled());
             dlg.sendMessage(platform::WM_COMMAND,
                             platform::MakeCommandWParam(ID_HELP, platform::BN_CLICKED),
                             reinterpret_cast<platform::LParam>(dlg.getItem(ID_HELP)));
             dlg.destroy();
         }},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.ask();
        // Keys reach the frame as posted commands.
        platform::UiApplication::processEvents();
        // The list grows over the whole test, so the expected length is the running count: 1 after
        // the first case, 4 after the last.
        const std::vector<std::string> opened = OpenedTargets(++n);
        ASSERT_EQ(opened.size(), n);
        EXPECT_EQ(opened.back(), InstalledPage());
    }
    // No way of asking may raise a message box when the page is there.
    EXPECT_TRUE(driver.seen().empty());
}

TEST_F(HelpPageTest, AMissingPageOrOpenerIsNamedInAMessage) {
    // The process id in the name keeps test processes running side by side out of one another's
    // folder.
    const fs::path empty = fs::path(::testing::TempDir()) / ("no_help_" + std::to_string(getpid()));
    fs::create_directories(empty);
    SetHelpFolder(empty.string());
    driver.expectMessageBox(platform::IDOK);
    EXPECT_FALSE(OpenHelpPage());
    // The empty setting brings the installed page back, so the second failure comes from the
    // opener alone and its message names InstalledPage().
    SetHelpFolder({});
    platform::SetShellOpenProgram((empty / "no-opener").string());
    driver.expectMessageBox(platform::IDOK);
    EXPECT_FALSE(OpenHelpPage());
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_NE(driver.seen()[0].text.find((empty / "briv40-fr.html").string()), std::string::npos)
        << driver.seen()[0].text;
    EXPECT_NE(driver.seen()[1].text.find(InstalledPage()), std::string::npos);
    EXPECT_TRUE(OpenedTargets(0).empty());
    fs::remove_all(empty);
}

} // namespace
