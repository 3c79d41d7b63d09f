#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "arrange_fixture.h"
#include "arranger/model/core/app_state.h"
#include "arranger/tools/cm_link.h"
#include "arranger/tools/online_mode.h"
#include "resources/arranger/shell_ids.h"

namespace fs = std::filesystem;

[[nodiscard]] bool WriteProfileString(const char* section, const char* key, const char* value);

namespace {

class OnlineLinkTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        dir = fs::path(ProfileFile()).parent_path() / "chat";
        fs::create_directories(dir);
        gAppState->as_PlayerNumber = -1;
    }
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
        std::ofstream(script) << "#!/bin/sh\nenv > \"" << (dir / "env.tmp").string() << "\"\nmv \""
                              << (dir / "env.tmp").string() << "\" \"" << (dir / "env").string()
                              << "\"\n";
        chmod(script.c_str(), 0700);
        return script.string();
    }
    std::string ChatEnvironment() {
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
    ASSERT_FALSE(CmToken().empty());
    EXPECT_NE(env.find("BRIVIO_LINK_TOKEN=" + CmToken() + "\n"), std::string::npos);
    EXPECT_NE(env.find("BRIVIO_LINK_DIR=" + CmTransport().Folder() + "\n"), std::string::npos);
    EXPECT_NE(env.find("BRIVIO_LINK_NAME=" + CmTransport().Name() + "\n"), std::string::npos);
    // The token is the chat program's alone: the program's own environment
    // does not keep it for what it starts later.
    EXPECT_EQ(getenv("BRIVIO_LINK_TOKEN"), nullptr);
    EXPECT_EQ(gAppState->as_PlayerNumber, 0);
    EXPECT_EQ(OnlineUserName(), "Player 2");
    EXPECT_EQ(song->pi_Online, 1);
    EXPECT_EQ(Update(ID_INTERNET_MODE).checked(), 1);
}

TEST_F(OnlineLinkTest, AChatProgramThatCannotStartLeavesTheModeOff) {
    OpenArrangement(4);
    ASSERT_TRUE(WriteProfileString("Internet", "ChatProgram", (dir / "missing").c_str()));
    driver.expectMessageBox(platform::IDOK);
    EXPECT_TRUE(Send(ID_INTERNET_MODE));
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(gAppState->as_PlayerNumber, -1);
}

TEST_F(OnlineLinkTest, TheMixersReportSetsTheLoopWrapFromItsThread) {
    std::thread mixer([] { CurrentServices().SetLinkEnded(false); });
    mixer.join();
    EXPECT_TRUE(LinkLoopWrapped());
    CurrentServices().SetLinkEnded(true);
    EXPECT_FALSE(LinkLoopWrapped());
}
