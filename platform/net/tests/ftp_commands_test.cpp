/*
 * Drives the client's folder, upload, rename, size and delete calls against a live local server
 * and checks both ends: the status the client returns, and what the server's disk and command log
 * then hold. The fixture gives each test its own server over fresh files, so command counts start
 * from zero. A command the server turns down is still logged, which tells it apart from one the
 * client held back. The last two tests cover a file longer than its reported size and calls made
 * while another one runs.
 */
#include "platform/net/testing/ftp_test_server.h"

#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using platform::net::FtpConnection;
using platform::net::FtpStatus;
using platform::net::testing::FtpServerTest;
using platform::net::testing::ReadAll;
using platform::net::testing::WriteAll;

TEST_F(FtpServerTest, MakesEntersAndRemovesFolders) {
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    EXPECT_EQ(ftp.MakeFolder("room"), FtpStatus::Ok);
    EXPECT_TRUE(fs::is_directory(root_ / "room"));
    EXPECT_EQ(ftp.MakeFolder("room"), FtpStatus::Refused);
    ASSERT_EQ(ftp.ChangeFolder("room"), FtpStatus::Ok);
    EXPECT_EQ(ftp.MakeFolder("inner"), FtpStatus::Ok);
    EXPECT_TRUE(fs::is_directory(root_ / "room" / "inner"));
    EXPECT_EQ(ftp.RemoveFolder("inner"), FtpStatus::Ok);
    ASSERT_EQ(ftp.ChangeFolder(".."), FtpStatus::Ok);
    EXPECT_EQ(ftp.RemoveFolder("room"), FtpStatus::Ok);
    EXPECT_FALSE(fs::exists(root_ / "room"));
    // Three, because the second MKD for "room" did reach the server and was turned down there.
    EXPECT_EQ(Count("MKD"), 3);
    EXPECT_EQ(Count("RMD"), 2);
    // A name that would reach elsewhere, or end the command line, is never sent.
    for (const char* name : {"../up", "a/b", "x\r\nDELE b.wav", ""})
        EXPECT_EQ(ftp.MakeFolder(name), FtpStatus::UnsafeName) << name;
    EXPECT_EQ(Count("MKD"), 3);
    // Sent raw, the name with the line break would arrive as "MKD x" followed by "DELE b.wav".
    EXPECT_EQ(Count("DELE"), 0);
}

TEST_F(FtpServerTest, UploadsRenamesSizesAndDeletes) {
    const std::string data(200000, 'u');
    WriteAll(dir_ / "up.bin", data);
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    uint64_t last = 0, total = 0;
    int calls = 0;
    auto progress = [&](uint64_t done, uint64_t all) {
        EXPECT_GE(done, last);
        last = done;
        total = all;
        ++calls;
        return true;
    };
    ASSERT_EQ(ftp.Upload((dir_ / "up.bin").string(), "up.tmp", progress), FtpStatus::Ok);
    EXPECT_EQ(ReadAll(root_ / "up.tmp"), data);
    EXPECT_EQ(total, data.size());
    EXPECT_EQ(last, data.size());
    EXPECT_GT(calls, 1);
    uint64_t size = 0;
    EXPECT_EQ(ftp.Size("up.tmp", &size), FtpStatus::Ok);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(ftp.Rename("up.tmp", "up.bin"), FtpStatus::Ok);
    EXPECT_FALSE(fs::exists(root_ / "up.tmp"));
    // The server script answers 550 to a new name containing "refused", but only at RNTO, so this
    // attempt still adds one to both counts below.
    EXPECT_EQ(ftp.Rename("up.bin", "refused.bin"), FtpStatus::Refused);
    EXPECT_TRUE(fs::exists(root_ / "up.bin"));
    EXPECT_EQ(ftp.Delete("up.bin"), FtpStatus::Ok);
    EXPECT_FALSE(fs::exists(root_ / "up.bin"));
    EXPECT_EQ(ftp.Delete("up.bin"), FtpStatus::Refused);
    EXPECT_EQ(ftp.Size("up.bin", &size), FtpStatus::NotFound);
    EXPECT_EQ(Count("STOR"), 1);
    EXPECT_EQ(Count("RNFR"), 2);
    EXPECT_EQ(Count("RNTO"), 2);
    EXPECT_EQ(Count("DELE"), 2);
}

TEST_F(FtpServerTest, AnUploadWithNothingToSendOrCancelledLeavesNoFile) {
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    WriteAll(dir_ / "empty.bin", "");
    EXPECT_EQ(ftp.Upload((dir_ / "empty.bin").string(), "e.tmp"), FtpStatus::LocalFailed);
    EXPECT_EQ(ftp.Upload((dir_ / "missing.bin").string(), "m.tmp"), FtpStatus::LocalFailed);
    EXPECT_EQ(Count("STOR"), 0);
    WriteAll(dir_ / "big.bin", std::string(8 << 20, 'b'));
    // Goes on while nothing is sent and stops at the first reported bytes, so the cancel falls
    // inside the transfer and not before it.
    EXPECT_EQ(ftp.Upload((dir_ / "big.bin").string(), "big.tmp",
                         [](uint64_t done, uint64_t) { return done == 0; }),
              FtpStatus::Cancelled);
    EXPECT_EQ(ftp.Upload((dir_ / "big.bin").string(), "../big.tmp"), FtpStatus::UnsafeName);
}

TEST_F(FtpServerTest, ADownloadLongerThanListedFailsAndLeavesNoFile) {
    // The server halves the size it reports for names starting with "longer": it announces 50000
    // bytes here and then sends 100000.
    WriteAll(root_ / "longer.wav", std::string(100000, 'l'));
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    EXPECT_EQ(ftp.Download("longer.wav", (download_ / "longer.wav").string()),
              FtpStatus::TransferFailed);
    EXPECT_TRUE(DownloadFolder().empty());
    // The connection goes on serving.
    EXPECT_EQ(ftp.Reconnect(), FtpStatus::Ok);
    EXPECT_EQ(ftp.Download("b.wav", (download_ / "b.wav").string()), FtpStatus::Ok);
}

TEST_F(FtpServerTest, ACallWhileAnotherRunsIsBusyAndTheKeepAliveWaits) {
    platform::ManualClock clock(1000);
    FtpConnection ftp(clock);
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    fs::create_directories(root_ / "trickle");
    ASSERT_EQ(ftp.ChangeFolder("trickle"), FtpStatus::Ok);
    std::atomic<bool> started = false;
    std::thread slow([&] {
        std::vector<platform::net::FtpEntry> entries;
        started = true;
        ftp.List(&entries);
    });
    // The flag is set before List is entered, so Busy is needed too; otherwise the List below
    // could get in first and run itself.
    while (!started || !ftp.Busy())
        std::this_thread::yield();
    std::vector<platform::net::FtpEntry> entries;
    EXPECT_EQ(ftp.List(&entries), FtpStatus::Busy);
    uint64_t size = 0;
    EXPECT_EQ(ftp.Size("b.wav", &size), FtpStatus::Busy);
    EXPECT_EQ(ftp.MakeFolder("x"), FtpStatus::Busy);
    // 600001 ms idle is one past the limit, so the running call alone holds the keep-alive back.
    clock.set(1000 + 600001);
    EXPECT_FALSE(ftp.KeepAliveDue());
    EXPECT_FALSE(ftp.KeepAlive());
    ftp.Cancel();
    // Joined before ClearCancel, or the slow listing might miss the cancel and run on.
    slow.join();
    ftp.ClearCancel();
    EXPECT_FALSE(ftp.Busy());
    clock.set(1000 + 1200003);
    EXPECT_TRUE(ftp.KeepAliveDue());
}
