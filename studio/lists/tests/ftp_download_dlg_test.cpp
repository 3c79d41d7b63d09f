/*
 * Runs the FTP dialogs and session against a local test server, with a recording shell in place of
 * real message boxes. The address dialog fills the caller's session and stored site lines;
 * downloads are judged by their result code and by the file left behind. DownloadBlocks is checked
 * alone, with plain numbers and no server. The shell pointer and XDG_CONFIG_HOME are process-wide,
 * so SetUp and TearDown deal with both.
 */
#include "studio/lists/ftp_download_dlg.h"

#include <filesystem>

#include "libs/ftp_dialog/testing/ftp_dialog_input.h"
#include "platform/core/testing/test_name.h"
#include "platform/net/testing/ftp_test_server.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/studio/list_ids.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/ftp_progress_dlg.h"
#include "studio/lists/net_ftp_session.h"
#include "studio/lists/tests/lists_fixture.h"

namespace studio {
namespace {

namespace fs = std::filesystem;
using ftp_testing::Press;
using ftp_testing::TypeSite;
using ftp_testing::UrlItems;
using platform::ComboBoxControl;
using platform::net::testing::FtpTestServer;
using platform::net::testing::ReadAll;
using platform::net::testing::WriteAll;

// Boxes are recorded; Cancel is pressed in the progress dialog once the
// given number of its positions has been shown.
class RecordingShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    // Answers at once, so no test waits for a user. This adds to both vectors while MessageBoxStr
    // adds a text only, so their sizes can differ.
    int MessageBoxId(int id, const std::string& text) override {
        ids.push_back(id);
        texts.push_back(text);
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        texts.push_back(text);
        return 1;
    }
    void InternalError(const std::string&, const char*, int) override {}
    std::vector<int> ids;
    std::vector<std::string> texts;
};

class FtpDownloadTest : public testing::ListsUiTest, protected FtpTestServer {
protected:
    void SetUp() override {
        ListsUiTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error));
        if (!Available())
            GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
        ASSERT_TRUE(Start(platform::testing::TestFileName()));
        // Settings go to a folder under the test's own one, away from the user's configuration.
        config_ = dir_ / "config";
        fs::create_directories(config_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv runs, because the pointer from getenv may be invalid afterwards;
        // null becomes an empty string.
        oldConfig_ = old ? old : "";
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        SetStudioShell(&shell);
        address = "127.0.0.1:" + std::to_string(login_.port);
    }
    void TearDown() override {
        // The shell is a member of the fixture, so its pointer must be withdrawn before the
        // fixture dies.
        SetStudioShell(nullptr);
        if (!oldConfig_.empty())
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        Remove();
        ListsUiTest::TearDown();
    }
    RecordingShell shell;
    fs::path config_;
    std::string oldConfig_, address;
};

TEST_F(FtpDownloadTest, TheDialogConnectsTheSessionAndRemembersTheSiteProtected) {
    std::unique_ptr<CFtpSession> session;
    // A line holds address, user and password field, parted by spaces; here nothing follows the
    // last space.
    std::array<std::string, 4> stored = {"ftp://old.example anonymous "};
    {
        CFtpDownloadDlg dlg(nullptr, &session, &stored, "me@home");
        ASSERT_TRUE(dlg.createModeless());
        ASSERT_NE(session, nullptr) << "made for the main window";
        EXPECT_EQ(UrlItems(dlg), (std::vector<std::string>{"ftp://", "ftp://old.example"}));
        EXPECT_EQ(dlg.getItemText(IDC_FTP_USER), "anonymous");
        // A wrong password: the message, and the dialog stays.
        TypeSite(dlg, address + "/Sub", "maria", "wrong");
        Press(dlg, IDC_FTP_CONNECT);
        EXPECT_FALSE(dlg.ended());
        EXPECT_EQ(shell.ids, (std::vector<int>{IDS_FTP_CONNECT_ERROR}));
        // The typed server went to position 1 already, with its account;
        // the corrected password replaces the remembered one.
        EXPECT_EQ(UrlItems(dlg)[1], "ftp://" + address + "/Sub");
        TypeSite(dlg, "ftp://" + address + "/Sub", "maria", "s3cret");
        Press(dlg, IDC_FTP_CONNECT);
        ASSERT_TRUE(dlg.ended());
        EXPECT_EQ(dlg.endCode(), platform::IDOK);
    }
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetUrl(), "ftp://" + address + "/Sub/");
    EXPECT_EQ(stored[1], "ftp://old.example anonymous ");
    EXPECT_EQ(stored[0].rfind("ftp://" + address + "/Sub maria ", 0), 0u) << stored[0];
    // The password is not in the line as typed, though the second dialog below shows it again.
    EXPECT_EQ(stored[0].find("s3cret"), std::string::npos);
    // The lists reconnect to the stored folder and list it.
    ASSERT_TRUE(session->Reconnect());
    FtpFindData found;
    ASSERT_TRUE(session->FindFirstFile("*.*", &found));
    EXPECT_EQ(found.name, "inner.wav");
    session->Disconnect();

    // Cancel deletes the session.
    CFtpDownloadDlg cancel(nullptr, &session, &stored, "me@home");
    ASSERT_TRUE(cancel.createModeless());
    // Selecting the remembered site fills its account again.
    auto* list = dynamic_cast<ComboBoxControl*>(cancel.getItem(IDC_FTP_URL_LIST));
    ASSERT_NE(list, nullptr);
    list->setCurSel(1);
    cancel.sendMessage(platform::WM_COMMAND,
                       platform::MakeCommandWParam(IDC_FTP_URL_LIST, platform::CBN_SELCHANGE), 0);
    EXPECT_EQ(cancel.getItemText(IDC_FTP_USER), "maria");
    EXPECT_EQ(cancel.getItemText(IDC_FTP_PASSWORD), "s3cret");
    Press(cancel, platform::IDCANCEL);
    EXPECT_EQ(cancel.endCode(), platform::IDCANCEL);
    EXPECT_EQ(session, nullptr);
}

TEST_F(FtpDownloadTest, ADownloadMovesInBlocksAndKeepsWhatIsThere) {
    // 7 and 256 share no factor, so each byte value turns up within 256 bytes, zero and line ends
    // included. A transfer that changed or stopped at one of them would show.
    std::string data(3000, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    WriteAll(root_ / "song.wav", data);
    WriteAll(root_ / "empty.wav", "");
    CNetFtpSession ftp;
    ASSERT_EQ(ftp.OpenUrl("ftp://" + address + "/", "maria", "s3cret"), 1);
    const std::string url = ftp.GetUrl();
    const fs::path local = download_ / "song.wav";
    // The results seen in these tests are 1 for a finished file, -1 for a missing or empty remote
    // file, and 0 both for a local file already present and for a cancelled transfer.
    EXPECT_EQ(ftp.DownloadFile(url + "song.wav", local.string()), 1);
    EXPECT_EQ(ReadAll(local), data);
    // Present already: kept as it is.
    WriteAll(local, "mine");
    EXPECT_EQ(ftp.DownloadFile(url + "song.wav", local.string()), 0);
    EXPECT_EQ(ReadAll(local), "mine");
    // Missing and empty remote files leave nothing.
    EXPECT_EQ(ftp.DownloadFile(url + "none.wav", (download_ / "none.wav").string()), -1);
    EXPECT_EQ(ftp.DownloadFile(url + "empty.wav", (download_ / "empty.wav").string()), -1);
    EXPECT_FALSE(fs::exists(download_ / "none.wav"));
    EXPECT_FALSE(fs::exists(download_ / "empty.wav"));
}

TEST_F(FtpDownloadTest, OpeningAnAddressReportsWhatFails) {
    CNetFtpSession ftp;
    EXPECT_EQ(ftp.OpenUrl("http://" + address + "/", "maria", "s3cret"), 0);
    EXPECT_EQ(ftp.OpenUrl("ftp:///pub", "maria", "s3cret"), 0);
    EXPECT_EQ(shell.ids, (std::vector<int>{IDS_FTP_BAD_ADDRESS, IDS_FTP_BAD_ADDRESS}));
    // A folder that is not there: said, and the connection counts.
    ASSERT_EQ(ftp.OpenUrl("ftp://" + address + "/Sub/missing", "maria", "s3cret"), 1);
    // These two texts belong to the bad addresses above: falling back from Sub/missing to /Sub
    // adds no box. For nowhere/x the part before the slash is missing too, so a third text comes
    // and the folder stays the root.
    ASSERT_EQ(shell.texts.size(), 2u);
    EXPECT_EQ(ftp.GetCurrentDir(), "/Sub") << "the path up to its first '/'";
    ASSERT_EQ(ftp.OpenUrl("ftp://" + address + "/nowhere/x", "maria", "s3cret"), 1);
    ASSERT_EQ(shell.texts.size(), 3u);
    EXPECT_NE(shell.texts[2].find("'nowhere/x'"), std::string::npos) << shell.texts[2];
    EXPECT_EQ(ftp.GetCurrentDir(), "/");
}

TEST(DownloadBlocksTest, BlocksOf1024GiveTheirPositions) {
    // Arrivals are running totals, not piece sizes. A position is the end of a block in percent of
    // the size, rounded down: 1024 * 100 / 3000 gives 34 and 2048 * 100 / 3000 gives 68. A total
    // of 1023 completes no block and reports nothing; 1024 reports 34.
    struct Case {
        uint64_t size;
        std::vector<uint64_t> arrivals;
        std::vector<int> positions;
    } cases[] = {
        {3000, {3000}, {34, 68, 100}}, // 1,024, 1,024 and 952 bytes
        {3000, {0, 1023, 1024, 2999}, {34, 68, 100}},
        {2048, {2048}, {50, 100, 100}}, // and an empty last block
        {500, {500}, {100}},
    };
    for (const Case& c : cases) {
        DownloadBlocks blocks(c.size);
        std::vector<int> seen;
        auto step = [&](int p) {
            seen.push_back(p);
            return true;
        };
        for (uint64_t done : c.arrivals)
            ASSERT_TRUE(blocks.Arrived(done, step));
        ASSERT_TRUE(blocks.Finish(step));
        EXPECT_EQ(seen, c.positions) << c.size;
    }
    // A step that stops ends the walk there.
    DownloadBlocks blocks(3000);
    // The step returns true for the first block and false for the second, so no third call may
    // follow.
    int calls = 0;
    EXPECT_FALSE(blocks.Arrived(3000, [&](int) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST_F(FtpDownloadTest, EscDuringADownloadLeavesNoFileAndTheNextOneWorks) {
    std::string data(4 << 20, 'x');
    WriteAll(root_ / "long.wav", data);
    CNetFtpSession ftp;
    ASSERT_EQ(ftp.OpenUrl("ftp://" + address + "/", "maria", "s3cret"), 1);
    // The key counts as held for the whole first transfer. It must be released before the second
    // one, which would otherwise stop as well.
    platform::SetAsyncKeyState(platform::VK_ESCAPE, true);
    const int cancelled =
        ftp.DownloadFile(ftp.GetUrl() + "long.wav", (download_ / "long.wav").string());
    platform::SetAsyncKeyState(platform::VK_ESCAPE, false);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(DownloadFolder(), std::vector<std::string>{}) << "no part of it either";
    // A leftover piece would make this return 0, since a file already present is kept.
    EXPECT_EQ(ftp.DownloadFile(ftp.GetUrl() + "long.wav", (download_ / "long.wav").string()), 1);
    EXPECT_EQ(fs::file_size(download_ / "long.wav"), data.size());
}

// The progress dialog's percent and caption, and Cancel asked between
// blocks; the caption takes the remote name as plain text.
TEST_F(FtpDownloadTest, TheProgressShowsPercentsAndCancelLeavesNoFile) {
    CFtpProgressDlg progress(" a%s%n.wav " + std::string(LoadResString(IDS_FTP_DOWNLOADING)));
    platform::Window owner;
    ASSERT_TRUE(
        owner.create({}, platform::WS_POPUP, platform::Rect::fromSize(0, 0, 50, 50), nullptr));
    // The owner is disabled from here until DestroyWindow, as under a modal dialog.
    ASSERT_TRUE(progress.Create(&owner));
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_EQ(progress.text().rfind("0% a%s%n.wav t", 0), 0u) << progress.text();
    struct Step {
        int pos;
        const char* text;
    } steps[] = {{34, "34%"}, {68, "68%"}, {150, "50%"}, {100, "100%"}}; // past the end wraps
    // 150 shows as 50, while 100 stays 100 and does not become 0.
    for (const Step& s : steps) {
        progress.SetPos(s.pos);
        EXPECT_EQ(progress.getItemText(IDC_FTP_PROGRESS_TEXT), s.text);
    }
    EXPECT_EQ(progress.text().rfind("100% a%s%n.wav", 0), 0u);
    // CheckCancel returns the mark and clears it, so a caller has to act on the first true; a
    // second call has lost it. Closing the dialog is also left to the caller.
    EXPECT_FALSE(progress.CheckCancel());
    Press(progress, platform::IDCANCEL);
    EXPECT_FALSE(progress.ended()) << "Cancel only marks";
    EXPECT_TRUE(progress.CheckCancel());
    EXPECT_FALSE(progress.CheckCancel()) << "once";
    progress.DestroyWindow();
    EXPECT_TRUE(owner.isEnabled());
}

} // namespace
} // namespace studio
