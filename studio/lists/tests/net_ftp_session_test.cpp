/*
 * Runs CNetFtpSession against a test server on this machine. The session takes over a connection
 * that is already logged in, lists its folder, fetches a file by full URL and then has to survive
 * a disconnect.
 */
#include "studio/lists/net_ftp_session.h"

#include "platform/net/testing/ftp_test_server.h"
#include "studio/lists/my_list_box.h"

using platform::net::FtpConnection;
using platform::net::FtpStatus;
using platform::net::testing::FtpServerTest;
using platform::net::testing::ReadAll;
using studio::CNetFtpSession;
using studio::FtpFindData;

namespace {

// Marks folders with a slash and sorts the names, so the server's order does not matter; capitals
// sort first, which puts Sub/ ahead of b.wav.
std::vector<std::string> Listing(CNetFtpSession& ftp) {
    std::vector<std::string> names;
    FtpFindData f;
    for (bool more = ftp.FindFirstFile("*.*", &f); more; more = ftp.FindNextFile(&f))
        names.push_back(f.name + (f.attributes & 0x10 ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(FtpServerTest, TheStudioSessionListsReconnectsAndDownloadsByUrl) {
    auto connection = std::make_unique<FtpConnection>();
    ASSERT_EQ(connection->Connect(login_), FtpStatus::Ok);
    CNetFtpSession ftp(std::move(connection));
    EXPECT_EQ(Listing(ftp), (std::vector<std::string>{"Sub/", "b.wav", "info.jpg"}));
    const std::string url = ftp.GetUrl();
    EXPECT_EQ(url, "ftp://127.0.0.1:" + std::to_string(login_.port) + "/");
    EXPECT_TRUE(ftp.DownloadFile(url + "Sub/inner.wav", (download_ / "inner.wav").string()));
    EXPECT_EQ(ReadAll(download_ / "inner.wav"), "inner");
    // The lists' fill disconnects and reconnects; the folder is kept.
    ftp.Disconnect();
    EXPECT_EQ(Count("QUIT"), 1);
    ASSERT_TRUE(ftp.Reconnect());
    // The download by URL left the session in Sub, and Reconnect returns there, so this is Sub's
    // listing and not the root's.
    EXPECT_EQ(Listing(ftp), (std::vector<std::string>{"inner.wav"}));
    // Both programs refuse the same names.
    EXPECT_FALSE(studio::IsSafeDownloadName("../x.wav"));
}
