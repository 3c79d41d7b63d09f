#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "arranger/shell/tests/wave_fixture.h"
#include "platform/core/testing/test_name.h"
#include "platform/drives/drives.h"
#include "platform/net/testing/ftp_test_server.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "resources/arranger/resource.h"

namespace fs = std::filesystem;
using platform::net::testing::FtpTestServer;
using platform::net::testing::ReadAll;
using platform::net::testing::WriteAll;

namespace {

std::vector<std::string> Texts(const CMyListBox& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.getCount(); ++i)
        out.push_back(list.getText(i));
    return out;
}

// The started program, its download folder the server's a/dl/, its clock
// the test's, and panel 0 showing the server's root.
class FtpPanelTest : public StartedShellTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        if (!FtpTestServer::Available())
            GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
        ASSERT_TRUE(server.Start(platform::testing::TestFileName()));
        WaveSpec wave;
        wave.dataBytes = 4410 * 4;
        WriteSpecWave((server.root_ / "b.wav").string(), wave);
        std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s/",
                      server.download_.string().c_str());
        frame = g_pMainFrame;
        ASSERT_EQ(OpenFtpConnection(server.login_, clock), 1);
        CFilePanelList::SetPanelFtpMode(0, true);
        SetPanelFolderText(PanelFileFolder(0), FtpLinkConnection()->Url());
        frame->FillFileList(0, 1);
    }
    void TearDown() override {
        CloseFtpConnection();
        server.Remove();
        StartedShellTest::TearDown();
    }
    CFilePanelList& Files() { return *frame->FileList(0); }

    FtpTestServer server;
    CMainFrame* frame = nullptr;
};

} // namespace

TEST_F(FtpPanelTest, ListsTheServerFolderAndShowsItsPictureUnderAFlatName) {
    // "info.jpg" is not listed, nor the hostile "../x.wav".
    EXPECT_EQ(Texts(Files()), (std::vector<std::string>{"[..]\t", "[Sub]", "b.wav\t "}));
    const fs::path picture = server.download_ / "127d0d0d1sinfo.jpg";
    EXPECT_EQ(ReadAll(picture), "jpeg");
    EXPECT_EQ(std::string(SelectedFilePath), picture.string());
    EXPECT_FALSE(fs::exists(server.dir_ / "a" / "x.wav"));

    Files().setCurSel(Files().FindText("[Sub]"));
    Files().OpenSelection();
    EXPECT_EQ(Texts(Files()), (std::vector<std::string>{"[..]\t", "inner.wav\t "}));
    EXPECT_EQ(FtpPathOfUrl(Files().Folder()), "/Sub/");
    Files().setCurSel(0);
    Files().OpenSelection();
    EXPECT_EQ(FtpPathOfUrl(Files().Folder()), "/");
}

TEST_F(FtpPanelTest, AClickFetchesTheFileIntoTheDownloadFolderAsALocalEntry) {
    Files().setCurSel(2);
    Files().PreviewSelection();
    const fs::path local = server.download_ / "b.wav";
    EXPECT_EQ(ReadAll(local), ReadAll(server.root_ / "b.wav"));
    EXPECT_EQ(std::string(SelectedFilePath), local.string());
    EXPECT_EQ(std::string(BrowserFile), local.string());
    EXPECT_EQ(Files().getText(2), "b.wav\t 2");
    EXPECT_EQ(Files().getCurSel(), 2);
}

TEST_F(FtpPanelTest, ALocalFileIsReplacedOnlyByACompleteCopyAndReusedOnlyAtTheRemoteSize) {
    const fs::path local = server.download_ / "b.wav";
    const std::string remote = ReadAll(server.root_ / "b.wav");
    // A stale copy of another size is replaced.
    WriteAll(local, "stale");
    EXPECT_EQ(DownloadFtpFile("b.wav", local.string()), kFtpDone);
    EXPECT_EQ(ReadAll(local), remote);
    // A copy of the remote size is taken as it is, without a transfer.
    const int fetched = server.Count("RETR");
    WriteAll(local, std::string(remote.size(), 'k'));
    EXPECT_EQ(DownloadFtpFile("b.wav", local.string()), kFtpDone);
    EXPECT_EQ(server.Count("RETR"), fetched);
    // A missing remote file leaves the local one whole.
    WriteAll(server.download_ / "gone.wav", "mine");
    EXPECT_EQ(DownloadFtpFile("gone.wav", (server.download_ / "gone.wav").string()), kFtpFailed);
    EXPECT_EQ(ReadAll(server.download_ / "gone.wav"), "mine");
    // A listed name that leaves the folder is never written.
    EXPECT_EQ(DownloadFtpFile("../x.wav", (server.download_ / "../x.wav").string()), kFtpFailed);
    EXPECT_FALSE(fs::exists(server.dir_ / "a" / "x.wav"));
    EXPECT_EQ(server.DownloadFolder(),
              (std::vector<std::string>{"127d0d0d1sinfo.jpg", "b.wav", "gone.wav"}));
}

TEST_F(FtpPanelTest, TheFrameTimerKeepsTheConnectionAliveAndLeavingFtpModeClosesIt) {
    const int asked = server.Count("PWD");
    clock.advance(600000);
    frame->sendMessage(platform::WM_TIMER, CMainFrame::kTimerId, 0);
    EXPECT_EQ(server.Count("PWD"), asked);
    clock.advance(1);
    frame->sendMessage(platform::WM_TIMER, CMainFrame::kTimerId, 0);
    EXPECT_EQ(server.Count("PWD"), asked + 1);

    // The notice follows the closed connection.
    driver.expectDialog(IDD_DISCONNECT, platform::IDOK);
    CFilePanelList::SetPanelFtpMode(0, false);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(FtpLinkConnection(), nullptr);
    EXPECT_EQ(server.Count("QUIT"), 1);
    EXPECT_FALSE(Files().FtpMode());
}

// A click on the FTP button (which closes the connection) or Esc while the
// server lists a folder slowly: the window keeps handling its events, and
// either ends the listing at once, the list as it was.
TEST_F(FtpPanelTest, TheWindowAnswersWhileAFolderIsListedAndCancelEndsIt) {
    fs::create_directories(server.root_ / "trickle");
    const struct {
        const char* what;
        void (*end)();
        bool stillOpen;
    } cases[] = {
        {"cancel", CancelFtpCall, true},
        {"close", CloseFtpConnection, false},
    };
    for (const auto& c : cases) {
        if (!FtpLinkConnection()) {
            ASSERT_EQ(OpenFtpConnection(server.login_, clock), 1);
        }
        const std::vector<std::string> before = Texts(Files());
        bool answered = false;
        platform::PostToGuiThread([&] {
            answered = FtpCallRunning();
            frame->sendMessage(platform::WM_TIMER, CMainFrame::kTimerId, 0);
            c.end();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Files().FillList(FtpLinkConnection()->Url() + "trickle/", FA_FOLDERS, "*.*"), 0);
        // The whole listing would take over ten seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.what;
        EXPECT_TRUE(answered) << c.what;
        EXPECT_FALSE(FtpCallRunning()) << c.what;
        EXPECT_EQ(FtpLinkConnection() != nullptr, c.stillOpen) << c.what;
        EXPECT_EQ(Texts(Files()), before) << c.what;
    }
    // A new connection lists as before.
    ASSERT_EQ(OpenFtpConnection(server.login_, clock), 1);
    EXPECT_EQ(Files().FillList(FtpLinkConnection()->Url(), FA_FOLDERS, "*.*"), 1);
    EXPECT_EQ(Texts(Files()),
              (std::vector<std::string>{"[..]\t", "[Sub]", "[trickle]", "b.wav\t "}));
}

TEST_F(FtpPanelTest, AnEndlessFolderEndsWithAMessageAndTheListAsItWas) {
    fs::create_directories(server.root_ / "endless");
    ASSERT_TRUE(WriteProfileInt("Ftp", "ListLines", 2000));
    ASSERT_EQ(OpenFtpConnection(server.login_, clock), 1);
    const std::vector<std::string> before = Texts(Files());
    platform::ScriptedModalDriver::Answer box;
    box.kind = platform::ModalKind::MessageBox;
    box.inspect = [](platform::ModalRequest& r) {
        EXPECT_NE(r.text.find("est trop grand"), std::string::npos) << r.text;
    };
    driver.expect(box);
    EXPECT_EQ(Files().FillList(FtpLinkConnection()->Url() + "endless/", FA_FOLDERS, "*.*"), 0);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(Texts(Files()), before);
}

// Names on the server are UTF-8: the list shows them in the program's code
// page and the file lands under the same name; a name with two dots is a
// name like any other.
TEST_F(FtpPanelTest, UnicodeAndDottedNamesAreListedAndFetchedUnderTheirOwnName) {
    const std::string cafe = "caf\xc3\xa9.wav";
    WaveSpec wave;
    wave.dataBytes = 4410 * 4;
    WriteSpecWave((server.root_ / cafe).string(), wave);
    WriteSpecWave((server.root_ / "dotdot..wav").string(), wave);
    frame->FillFileList(0, 1);
    const std::vector<std::string> texts = Texts(Files());
    EXPECT_EQ(texts, (std::vector<std::string>{"[..]\t", "[Sub]", "b.wav\t ", "caf\xe9.wav\t ",
                                               "dotdot..wav\t "}));
    for (const std::string& name : {std::string("caf\xe9.wav"), std::string("dotdot..wav")}) {
        Files().setCurSel(Files().FindText(name));
        Files().PreviewSelection();
    }
    EXPECT_TRUE(ReadAll(server.download_ / cafe) == ReadAll(server.root_ / cafe));
    EXPECT_TRUE(ReadAll(server.download_ / "dotdot..wav") == ReadAll(server.root_ / "dotdot..wav"));
    EXPECT_EQ(server.DownloadFolder(),
              (std::vector<std::string>{"127d0d0d1sinfo.jpg", cafe, "dotdot..wav"}));
}

// Another file of the same name in the download folder is replaced only
// when the user says so.
TEST_F(FtpPanelTest, AClickOverAnotherLocalFileAsksBeforeReplacingIt) {
    const fs::path local = server.download_ / "b.wav";
    const std::string remote = ReadAll(server.root_ / "b.wav");
    const struct {
        int button; // 1 replace, 2 cancel
        bool replaced;
    } cases[] = {{2, false}, {1, true}};
    for (const auto& c : cases) {
        WriteAll(local, "my own take");
        driver.expectDialog(104, c.button);
        Files().setCurSel(Files().FindText("b.wav"));
        Files().PreviewSelection();
        EXPECT_EQ(driver.pending(), 0u) << c.button;
        EXPECT_TRUE(ReadAll(local) == (c.replaced ? remote : "my own take")) << c.button;
    }
}

TEST(FtpFolderPicture, NamesAreFlat) {
    EXPECT_EQ(FolderPictureName("ftp.example.org", "/pub/loops/info.jpg"),
              "ftpdexampledorgspubsloopssinfo.jpg");
    EXPECT_EQ(FolderPictureName("host", "/info.jpg"), "hostsinfo.jpg");
    EXPECT_EQ(FtpPathOfUrl("ftp://h:21/a/b"), "/a/b/");
    EXPECT_EQ(FtpPathOfUrl("ftp://h:21"), "/");
}

// Opening a room takes the frame's one connection: the panel that showed
// the server goes back to the local drives before the room connects.
TEST_F(FtpPanelTest, OpeningARoomReturnsTheFtpPanelToTheDrives) {
    gAppState->as_PlayerNumber = 0;
    driver.expectDialog(IDD_DISCONNECT, platform::IDOK);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.login_.port) + "/Sub";
    EXPECT_EQ(ConnectRoom(url.c_str(), server.login_.user.c_str(), server.login_.password.c_str()),
              1);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_FALSE(Files().FtpMode());
    EXPECT_FALSE(frame->FolderList(0)->FtpMode());
    EXPECT_STREQ(PanelFileFolder(0), "C:\\");
    const auto shown = Texts(Files());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "[-c-]"), shown.end());
    EXPECT_NE(FtpLinkConnection(), nullptr);
    gAppState->as_PlayerNumber = -1;
}
