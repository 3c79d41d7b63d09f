/*
 * Exercises the online link: starting a chat program with the link's data in its environment, the
 * loop-wrap report, the sync time factor and the link's log window. Commands go through the main
 * frame's routing, as a menu choice would, and the results are read from the application state,
 * the link functions and the menu item's check mark. The chat program is a shell script written by
 * the fixture, which hands its environment back through a file. The player number is shared state
 * that outlives a test, so the fixture resets it on both sides.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "arranger/model/core/app_state.h"
#include "arranger/shell/dialogs/online/link_dlgs.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "arranger/tools/cm_link.h"
#include "arranger/tools/online_mode.h"
#include "resources/arranger/shell_ids.h"

namespace fs = std::filesystem;

[[nodiscard]] bool WriteProfileString(const char* section, const char* key, const char* value);

namespace {

class OnlineLinkTest : public ArrangeWindowTest {
protected:
    // The base set-up comes first because the chat folder is placed beside the profile file it
    // provides. A player number of -1 stands for no online mode, which the tests take as their
    // starting point.
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        dir = fs::path(ProfileFile()).parent_path() / "chat";
        fs::create_directories(dir);
        gAppState->as_PlayerNumber = -1;
    }
    // The mode is switched off before the base class takes the windows down, so that neither the
    // teardown nor a later test finds a player still set.
    void TearDown() override {
        gAppState->as_PlayerNumber = -1;
        ArrangeWindowTest::TearDown();
    }
    static bool Send(int id) { return g_pMainFrame->routeCommand(id); }
    static platform::CmdUI Update(int id) {
        platform::CmdUI ui(id);
        g_pMainFrame->routeUpdateCommandUI(ui);
        return ui;
    }
    // A chat program that writes down its environment.
    std::string FakeChat() {
        const fs::path script = dir / "chat.sh";
        // The script writes env.tmp and then renames it to env. A rename within one folder is
        // atomic, so once env exists it is complete and ChatEnvironment cannot read half a file.
        std::ofstream(script) << "#!/bin/sh\nenv > \"" << (dir / "env.tmp").string() << "\"\nmv \""
                              << (dir / "env.tmp").string() << "\" \"" << (dir / "env").string()
                              << "\"\n";
        // The script needs the execute bit to be started as a program.
        chmod(script.c_str(), 0700);
        return script.string();
    }
    std::string ChatEnvironment() {
        // The script runs in its own process, so its file is polled for: 500 rounds of 10 ms,
        // about five seconds at the longest. If the file does not appear, the stream fails to open
        // and the result is an empty string, which the caller's searches then report.
        for (int i = 0; i < 500 && !fs::exists(dir / "env"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(dir / "env");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

} // namespace

TEST_F(OnlineLinkTest, AsPlayerTwoStartsTheChatProgramWithTheLinksTokenAndFolder) {
    ProjektInfo* song = OpenArrangement(4);
    ASSERT_TRUE(WriteProfileString("Internet", "ChatProgram", FakeChat().c_str()));
    EXPECT_EQ(Update(ID_INTERNET_MODE).checked(), 0);
    EXPECT_TRUE(Send(ID_ONLINE_PLAYER2));
    const std::string env = ChatEnvironment();
    // Checked first, because with an empty token the next search would look for a bare line ending
    // right after the equals sign.
    ASSERT_FALSE(CmToken().empty());
    // The closing newline makes the search match the whole value and not just the beginning of a
    // longer one.
    EXPECT_NE(env.find("BRIVIO_LINK_TOKEN=" + CmToken() + "\n"), std::string::npos);
    EXPECT_NE(env.find("BRIVIO_LINK_DIR=" + CmTransport().Folder() + "\n"), std::string::npos);
    EXPECT_NE(env.find("BRIVIO_LINK_NAME=" + CmTransport().Name() + "\n"), std::string::npos);
    // The token is the chat program's alone: the program's own environment
    // does not keep it for what it starts later.
    EXPECT_EQ(getenv("BRIVIO_LINK_TOKEN"), nullptr);
    // The player number counts from 0 here while the user name reads Player 2.
    EXPECT_EQ(gAppState->as_PlayerNumber, 0);
    EXPECT_EQ(OnlineUserName(), "Player 2");
    EXPECT_EQ(song->pi_Online, 1);
    EXPECT_EQ(Update(ID_INTERNET_MODE).checked(), 1);
}

TEST_F(OnlineLinkTest, AChatProgramThatCannotStartLeavesTheModeOff) {
    OpenArrangement(4);
    ASSERT_TRUE(WriteProfileString("Internet", "ChatProgram", (dir / "missing").c_str()));
    driver.expectMessageBox(platform::IDOK);
    // The command counts as handled even though the start fails; the failure shows in the message
    // box and in the player number, which stays at -1.
    EXPECT_TRUE(Send(ID_INTERNET_MODE));
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(gAppState->as_PlayerNumber, -1);
}

TEST_F(OnlineLinkTest, TheMixersReportSetsTheLoopWrapFromItsThread) {
    std::thread mixer([] { CurrentServices().SetLinkEnded(false); });
    // The join orders the other thread's write before the read below, so the check cannot run too
    // early.
    mixer.join();
    EXPECT_TRUE(LinkLoopWrapped());
    CurrentServices().SetLinkEnded(true);
    EXPECT_FALSE(LinkLoopWrapped());
}

TEST_F(OnlineLinkTest, TheSyncOptionsTakeTheTimeFactorAndZeroIsOne) {
    struct Case {
        const char* typed;
        double factor;
    } cases[] = {{"2.5", 2.5}, {"0", 1.0}, {"abc", 1.0}};
    for (const Case& c : cases) {
        // Starting from 3.0, a value no case expects, shows that the dialog really wrote the
        // factor. Both 0 and text that is no number end as 1.0.
        SetCmTimeFactor(3.0);
        driver.expectDialog(IDD_SYNC_OPTIONS, platform::IDOK, {{IDC_SYNC_TIME_FACTOR, c.typed}});
        EXPECT_TRUE(Send(ID_SYNC_OPTIONS));
        EXPECT_EQ(driver.pending(), 0u) << c.typed;
        EXPECT_DOUBLE_EQ(CmTimeFactor(), c.factor) << c.typed;
    }
}

TEST_F(OnlineLinkTest, TheNewestLogWindowGetsTheLinesAndAClosedOneNone) {
    AppendCmLog("before");
    EXPECT_TRUE(Send(ID_LINK_LOG));
    CCmDebugDlg* first = CmDebugWindow();
    ASSERT_NE(first, nullptr);
    // The first line was logged before the window existed and this one while it is open; the text
    // must hold both.
    AppendCmLog(">>>>>>>\tSENT_FILE\t(a.ITR)");
    const std::string text = first->getItem(IDC_LINK_LOG_TEXT)->text();
    // One line each, in order (the edit shows each break as one).
    const size_t before = text.find("before");
    const size_t sent = text.find(">>>>>>>\tSENT_FILE\t(a.ITR)");
    ASSERT_NE(before, std::string::npos) << text;
    ASSERT_NE(sent, std::string::npos) << text;
    EXPECT_LT(before, sent);
    // Skips the six letters of "before" and looks for a line break between the two entries, so
    // they cannot have run together on one line.
    EXPECT_NE(text.substr(before + 6, sent - before - 6).find('\n'), std::string::npos);
    first->onCancel();
    EXPECT_EQ(CmDebugWindow(), nullptr);
    // With no window left to write to, this call must simply return.
    AppendCmLog("dropped");
}
