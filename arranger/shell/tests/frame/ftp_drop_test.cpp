#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "arranger/shell/tests/wave_fixture.h"
#include "platform/net/testing/ftp_test_server.h"

using platform::net::testing::FtpTestServer;
using platform::net::testing::ReadAll;

namespace {

class FtpDropTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        if (!FtpTestServer::Available())
            GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
        ASSERT_TRUE(server.Start("drop"));
        WaveSpec wave;
        wave.dataBytes = 44100 * 4;
        WriteSpecWave((server.root_ / "b.wav").string(), wave);
        std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s/",
                      server.download_.string().c_str());
        ASSERT_EQ(OpenFtpConnection(server.login_), 1);
        CFilePanelList::SetPanelFtpMode(0, true);
        SetPanelFolderText(PanelFileFolder(0), FtpLinkConnection()->Url());
        g_pMainFrame->FillFileList(0, 1);
    }
    void TearDown() override {
        CloseFtpConnection();
        server.Remove();
        ArrangeWindowTest::TearDown();
    }
    FtpTestServer server;
};

} // namespace

TEST_F(FtpDropTest, AServerFileDroppedOnATrackIsItsLocalCopyAndThePanelStaysOnTheServer) {
    ProjektInfo* song = OpenArrangement(4);
    CFilePanelList& files = *g_pMainFrame->FileList(0);
    const std::string url = FtpLinkConnection()->Url();
    files.setCurSel(files.FindText("b.wav"));
    ASSERT_GE(files.getCurSel(), 0);
    const platform::Point screen = ViewOf(song)->clientToScreen({120, 40});
    files.OnDrop(files.screenToClient(screen));
    // A stereo file: an object a channel.
    EXPECT_EQ(CountArrangementObjects(song), 2);
    EXPECT_EQ(ReadAll(server.download_ / "b.wav"), ReadAll(server.root_ / "b.wav"));
    // Loading the copy named the download folder; the panel keeps the
    // server's, so a refill lists the server again.
    EXPECT_EQ(std::string(PanelFileFolder(0)), url);
    g_pMainFrame->FillFileList(0, 1);
    EXPECT_EQ(files.getText(1), "[Sub]");
}
