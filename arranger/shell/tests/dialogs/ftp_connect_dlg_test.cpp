#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/online/ftp_connect_dlg.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "libs/ftp_dialog/testing/ftp_dialog_input.h"
#include "platform/core/testing/test_name.h"
#include "platform/net/testing/ftp_test_server.h"
#include "platform/profile/protected_text.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/shell_ids.h"

using ftp_testing::Press;
using ftp_testing::TypeSite;
using ftp_testing::UrlItems;
using platform::net::testing::FtpTestServer;

namespace {

// The started program and a local server; no site remembered yet.
class FtpConnectDlgTest : public StartedShellTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        if (!FtpTestServer::Available())
            GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
        ASSERT_TRUE(server.Start(platform::testing::TestFileName()));
        for (auto& site : FtpSites)
            site[0] = 0;
        address = "127.0.0.1:" + std::to_string(server.login_.port);
    }
    void TearDown() override {
        CloseFtpConnection();
        server.Remove();
        StartedShellTest::TearDown();
    }
    FtpTestServer server;
    std::string address;
};

} // namespace

TEST_F(FtpConnectDlgTest, ATypedServerConnectsAndIsRememberedWithItsPasswordProtected) {
    {
        CFtpConnectDlg dlg(nullptr);
        ASSERT_TRUE(dlg.createModeless());
        // The exchange site comes first, with its account from the settings.
        ASSERT_EQ(UrlItems(dlg).size(), 1u);
        EXPECT_EQ(UrlItems(dlg)[0], "ftp://localhost/");
        EXPECT_EQ(dlg.getItemText(IDC_FTP_USER), "anonymous");
        EXPECT_EQ(dlg.getItemText(IDC_FTP_PASSWORD), "Tqx42-Vbn");
        // Without "ftp://": the dialog puts it in front.
        TypeSite(dlg, address + "/Sub", "maria", "s3cret");
        Press(dlg, IDC_FTP_CONNECT);
        ASSERT_TRUE(dlg.ended());
        EXPECT_EQ(dlg.endCode(), platform::IDOK);
        EXPECT_EQ(UrlItems(dlg),
                  (std::vector<std::string>{"ftp://localhost/", "ftp://" + address + "/Sub"}));
    }
    ASSERT_NE(FtpLinkConnection(), nullptr);
    EXPECT_EQ(FtpLinkConnection()->CurrentFolder(), "/Sub");
    const std::string slot = FtpSites[0];
    EXPECT_EQ(slot.rfind("ftp://" + address + "/Sub maria ", 0), 0u) << slot;
    EXPECT_EQ(slot.find("s3cret"), std::string::npos);
    EXPECT_EQ(FtpSites[1][0], 0);
    CloseFtpConnection();

    // The next time: typing the address without "ftp://" and with a final
    // '/' means the remembered site and fills its account.
    CFtpConnectDlg again(nullptr);
    ASSERT_TRUE(again.createModeless());
    ASSERT_EQ(UrlItems(again).size(), 2u);
    again.setItemText(IDC_FTP_URL_LIST, address + "/Sub/");
    Press(again, IDC_FTP_CONNECT);
    ASSERT_TRUE(again.ended());
    EXPECT_EQ(again.endCode(), platform::IDOK);
    EXPECT_EQ(again.user, "maria");
    EXPECT_EQ(again.password, "s3cret");
    EXPECT_EQ(UrlItems(again).size(), 2u) << "no second copy";
    ASSERT_NE(FtpLinkConnection(), nullptr);
}

TEST_F(FtpConnectDlgTest, RefusedAddressesAndLoginsLeaveNoConnection) {
    CFtpConnectDlg dlg(nullptr);
    ASSERT_TRUE(dlg.createModeless());
    driver.expectMessageBox(platform::IDOK); // 605: not an address
    TypeSite(dlg, "ftp://ho st/", "maria", "s3cret");
    Press(dlg, IDC_FTP_CONNECT);
    EXPECT_FALSE(dlg.ended()) << "the dialog stays for another try";
    driver.expectMessageBox(platform::IDOK); // 605: not an FTP address
    TypeSite(dlg, "http://" + address + "/", "maria", "s3cret");
    Press(dlg, IDC_FTP_CONNECT);
    EXPECT_FALSE(dlg.ended());
    ASSERT_EQ(driver.seen().size(), 2u);
    EXPECT_NE(driver.seen()[0].text.find("FTP"), std::string::npos);

    driver.expectMessageBox(platform::IDOK); // 606: the login is refused
    TypeSite(dlg, address, "maria", "wrong");
    Press(dlg, IDC_FTP_CONNECT);
    ASSERT_TRUE(dlg.ended());
    EXPECT_EQ(dlg.endCode(), platform::IDCANCEL);
    EXPECT_EQ(FtpLinkConnection(), nullptr);
    EXPECT_EQ(FtpSites[0][0], 0) << "a failed site is not remembered";
}

// Command 33486 runs the dialog for the second panel; an older settings
// file's site with its password in clear text connects and is then stored
// protected.
TEST_F(FtpConnectDlgTest, TheConnectCommandShowsTheServerInTheSecondPanel) {
    std::snprintf(FtpSites[0], sizeof FtpSites[0], "ftp://%s/Sub maria s3cret", address.c_str());
    ASSERT_NE(g_pMainFrame->FolderList(1), nullptr);
    platform::CmdUI ui(ID_FTP_CONNECT);
    ASSERT_TRUE(g_pMainFrame->routeUpdateCommandUI(ui));
    EXPECT_TRUE(ui.enabled());
    driver.expectDialog(IDD_FTP_CONNECT, IDC_FTP_CONNECT, {{IDC_FTP_URL_LIST, "1"}});
    ASSERT_TRUE(g_pMainFrame->routeCommand(ID_FTP_CONNECT));
    EXPECT_EQ(driver.pending(), 0u);
    ASSERT_NE(FtpLinkConnection(), nullptr);
    CFilePanelList* files = g_pMainFrame->FileList(1);
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->FtpMode());
    bool listed = false;
    for (int i = 0; i < files->getCount(); ++i)
        listed |= files->getText(i).rfind("inner.wav", 0) == 0;
    EXPECT_TRUE(listed);
    EXPECT_EQ(std::string(FtpSites[0]).find("s3cret"), std::string::npos);
    EXPECT_EQ(std::string(FtpSites[0]).rfind("ftp://" + address + "/Sub maria ", 0), 0u);
}

// A connection still open when the dialog starts ends both at once.
TEST_F(FtpConnectDlgTest, AnOpenConnectionEndsTheDialogAndIsClosed) {
    ASSERT_EQ(OpenFtpConnection(server.login_), 1);
    CFtpConnectDlg dlg(nullptr);
    ASSERT_TRUE(dlg.createModeless());
    EXPECT_TRUE(dlg.ended());
    EXPECT_EQ(dlg.endCode(), platform::IDCANCEL);
    EXPECT_EQ(FtpLinkConnection(), nullptr);
}

// The exchange site's account comes from the settings; its password may be
// kept there protected.
TEST_F(FtpConnectDlgTest, TheExchangeSitesAccountIsASetting) {
    ASSERT_TRUE(WriteProfileString("FtpSites", "DefaultSite", ("ftp://" + address).c_str()));
    ASSERT_TRUE(WriteProfileString("FtpSites", "DefaultUser", "maria"));
    ASSERT_TRUE(WriteProfileString("FtpSites", "DefaultPassword",
                                   platform::ProtectText("s3cret", FtpKeyFolder()).c_str()));
    CFtpConnectDlg dlg(nullptr);
    ASSERT_TRUE(dlg.createModeless());
    EXPECT_EQ(UrlItems(dlg), (std::vector<std::string>{"ftp://" + address}));
    EXPECT_EQ(dlg.getItemText(IDC_FTP_PASSWORD), "s3cret");
    Press(dlg, IDC_FTP_CONNECT);
    EXPECT_EQ(dlg.endCode(), platform::IDOK);
    ASSERT_NE(FtpLinkConnection(), nullptr);
    // Choosing the exchange site keeps the user's sites as they were.
    EXPECT_EQ(FtpSites[0][0], 0);
}
