/*
 * Tests the client from login to close against a live local server: names, listings and their
 * limits, downloads, cancelling, reconnecting and the keep-alive. The fixture supplies the login,
 * the served root and a download folder, and tests add files to these before the call that needs
 * them. Failed downloads are judged by the disk as well as the status: the old local file must be
 * unchanged and no temporary left beside it. Where idle time matters, a hand-set clock replaces
 * the system's, so ten minutes pass without waiting.
 */
#include "platform/net/testing/ftp_test_server.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using platform::net::FtpConnection;
using platform::net::FtpEntry;
using platform::net::FtpStatus;
using platform::net::IsSafeDownloadName;
using platform::net::testing::FtpServerTest;
using platform::net::testing::ReadAll;
using platform::net::testing::WriteAll;

TEST(FtpNames, OnlyPlainBaseNamesAreSafe) {
    // Dots inside a name and a colon are plain characters of a Linux name;
    // only a whole "..", a separator or a control character leaves the folder
    // or makes no name.
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"take 1.wav", true},  {"a.b.wav", true},
        {"dotdot..wav", true}, {"..hidden", true},
        {"end..", true},       {"...", true},
        {"C:x.wav", true},     {"caf\xc3\xa9.wav", true},
        {"", false},           {".", false},
        {"..", false},         {"../x.wav", false},
        {"x/..", false},       {"a/b.wav", false},
        {"a\\b.wav", false},   {"..\\x.wav", false},
        {"/etc", false},       {"a\x01.wav", false},
        {"a\tb.wav", false},   {"a\x1f", false},
        {"a\x7f", false},      {"line\nbreak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeDownloadName(c.name), c.safe) << c.name;
    // The length is given because a plain literal would end at the NUL and test just "a", which is
    // a safe name.
    EXPECT_FALSE(IsSafeDownloadName(std::string("a\0b", 3)));
}

TEST_F(FtpServerTest, ListsFoldersAndFilesAndWalksTheTree) {
    // A control character makes no local name either.
    WriteAll(root_ / "bad\x01.wav", "x");
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    // The hostile "../x.wav" is not listed, nor the control character's.
    EXPECT_EQ(Names(ftp), (std::vector<std::string>{"Sub/", "b.wav:5", "info.jpg:4"}));
    EXPECT_EQ(ftp.ChangeFolder("Sub"), FtpStatus::Ok);
    EXPECT_EQ(ftp.CurrentFolder(), "/Sub");
    EXPECT_EQ(ftp.Url(), "ftp://127.0.0.1:" + std::to_string(login_.port) + "/Sub/");
    EXPECT_EQ(Names(ftp), (std::vector<std::string>{"inner.wav:5"}));
    // A failed change must leave the folder alone, which the next line checks; the ".." after it
    // would otherwise start from the wrong place.
    EXPECT_EQ(ftp.ChangeFolder("missing"), FtpStatus::NotFound);
    EXPECT_EQ(ftp.CurrentFolder(), "/Sub");
    EXPECT_EQ(ftp.ChangeFolder(".."), FtpStatus::Ok);
    EXPECT_EQ(ftp.CurrentFolder(), "/");
    EXPECT_EQ(ftp.ChangeFolder("/Sub"), FtpStatus::Ok);
    EXPECT_EQ(ftp.CurrentFolder(), "/Sub");
    // Closed, the address of the kept login is still known.
    ftp.Close();
    EXPECT_EQ(ftp.Url(), "ftp://127.0.0.1:" + std::to_string(login_.port) + "/Sub/");
}

// Checks for a second conversion as well as a missing one: the two bytes C3 A9, taken as
// Windows-1252 and encoded again, would become the four bytes C3 83 C2 A9 and match neither the
// disk nor the expected list.
TEST_F(FtpServerTest, NamesPassAsUtf8OnceInBothDirections) {
    const std::string cafe = "caf\xc3\xa9.wav";
    WriteAll(root_ / cafe, "cafe!");
    WriteAll(root_ / "dotdot..wav", "dots");
    // The literal is split because "b" and "e" are hex digits: unsplit, the escape \x9c would
    // swallow them and no longer fit in a char.
    fs::create_directories(root_ / "\xc3\x9c"
                                   "ber");
    WriteAll(root_ /
                 "\xc3\x9c"
                 "ber" /
                 "gr\xc3\xbc\xc3\x9f.wav",
             "gruss");
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    EXPECT_TRUE(ftp.Utf8Names());
    // The folder with the non-ASCII first letter comes last, since std::string compares bytes as
    // unsigned and C3 is above the ASCII letters.
    EXPECT_EQ(Names(ftp), (std::vector<std::string>{"Sub/", "b.wav:5", cafe + ":5", "dotdot..wav:4",
                                                    "info.jpg:4",
                                                    "\xc3\x9c"
                                                    "ber/"}));
    ASSERT_EQ(ftp.Download(cafe, (download_ / cafe).string()), FtpStatus::Ok);
    EXPECT_EQ(ReadAll(download_ / cafe), "cafe!");
    ASSERT_EQ(ftp.Download("dotdot..wav", (download_ / "dotdot..wav").string()), FtpStatus::Ok);
    EXPECT_EQ(DownloadFolder(), (std::vector<std::string>{cafe, "dotdot..wav"}));
    ASSERT_EQ(ftp.ChangeFolder("\xc3\x9c"
                               "ber"),
              FtpStatus::Ok);
    EXPECT_EQ(Names(ftp), (std::vector<std::string>{"gr\xc3\xbc\xc3\x9f.wav:5"}));
}

// Listings that never end: one too long, one too slow. Each ends with its
// own error within the limits, keeping nothing of what came.
TEST_F(FtpServerTest, AListingEndsAtItsSizeOrTimeLimit) {
    // Each case leaves the other limits too wide to interfere. An endless line is 37 bytes, so
    // 1000 lines come to about 37000 bytes, far below 1 GiB, while 256 KiB is full after some 7000
    // lines. The trickled entry has 28 bytes at half a second each, about 14 seconds against a
    // limit of 2.
    const struct {
        const char* folder;
        platform::net::FtpLimits limits;
        FtpStatus status;
    } cases[] = {
        {"endless", {1000, 1u << 30, 60}, FtpStatus::TooLarge},
        {"endless", {1u << 30, 256u << 10, 60}, FtpStatus::TooLarge},
        {"trickle", {1000, 1u << 20, 2}, FtpStatus::TimedOut},
    };
    fs::create_directories(root_ / "endless");
    fs::create_directories(root_ / "trickle");
    for (const auto& c : cases) {
        FtpConnection ftp;
        // Set before Connect, so in the last case the login and folder change must also fit into
        // the 2 seconds.
        ftp.SetLimits(c.limits);
        ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
        ASSERT_EQ(ftp.ChangeFolder(c.folder), FtpStatus::Ok);
        // Starts with three stale entries, so that the empty check below proves List cleared them
        // and did not just add nothing.
        std::vector<FtpEntry> entries(3);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ftp.List(&entries), c.status) << c.folder;
        // Below the 60 seconds allowed per call in the endless cases, so a listing stopped by time
        // instead of size would fail here too.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40)) << c.folder;
        EXPECT_TRUE(entries.empty()) << c.folder;
        // The connection stays usable for the next folder.
        EXPECT_EQ(ftp.ChangeFolder("/Sub"), FtpStatus::Ok) << c.folder;
        EXPECT_EQ(Names(ftp), (std::vector<std::string>{"inner.wav:5"})) << c.folder;
    }
}

TEST_F(FtpServerTest, CancelFromAnotherThreadEndsASlowListingAndLaterCalls) {
    fs::create_directories(root_ / "trickle");
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    ASSERT_EQ(ftp.ChangeFolder("trickle"), FtpStatus::Ok);
    std::thread canceller([&] {
        // Gives List time to start; the trickled listing takes about 14 seconds, so the cancel
        // lands while it is running.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ftp.Cancel();
    });
    std::vector<FtpEntry> entries;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ftp.List(&entries), FtpStatus::Cancelled);
    // The whole listing would take over ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    canceller.join();
    // The cancel stays set after the call it ended, so even a quick command fails until
    // ClearCancel.
    EXPECT_EQ(ftp.ChangeFolder("/"), FtpStatus::Cancelled);
    ftp.ClearCancel();
    EXPECT_EQ(ftp.ChangeFolder("/Sub"), FtpStatus::Ok);
    EXPECT_EQ(Names(ftp), (std::vector<std::string>{"inner.wav:5"}));
}

TEST_F(FtpServerTest, RefusesAWrongPasswordAndStaysClosed) {
    FtpConnection ftp;
    // Changes the fixture's own login, which is harmless to other tests because each one gets a
    // new fixture object.
    login_.password = "wrong";
    EXPECT_EQ(ftp.Connect(login_), FtpStatus::ConnectFailed);
    EXPECT_FALSE(ftp.IsOpen());
    std::vector<FtpEntry> entries;
    EXPECT_EQ(ftp.List(&entries), FtpStatus::NotConnected);
}

TEST_F(FtpServerTest, DownloadsIntoTheFolderAndNeverOutsideIt) {
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    EXPECT_EQ(ftp.Download("b.wav", (download_ / "b.wav").string()), FtpStatus::Ok);
    EXPECT_EQ(ReadAll(download_ / "b.wav"), "RIFFb");
    // With the permissions of any new file of the user.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(fs::status(download_ / "b.wav").permissions(), static_cast<fs::perms>(0666 & ~mask));
    // Without the name check this would land in a/, one level above the download folder, which is
    // where the next line looks.
    EXPECT_EQ(ftp.Download("../x.wav", (download_ / "../x.wav").string()), FtpStatus::UnsafeName);
    EXPECT_FALSE(fs::exists(dir_ / "a" / "x.wav"));
    // A missing remote file leaves the local one alone.
    WriteAll(download_ / "gone.wav", "mine");
    EXPECT_EQ(ftp.Download("gone.wav", (download_ / "gone.wav").string()), FtpStatus::NotFound);
    EXPECT_EQ(ReadAll(download_ / "gone.wav"), "mine");
    EXPECT_EQ(DownloadFolder(), (std::vector<std::string>{"b.wav", "gone.wav"}));
}

TEST_F(FtpServerTest, ACancelledDownloadKeepsTheLocalFileAndReconnectResumes) {
    WriteAll(root_ / "Sub" / "long.wav", std::string(1 << 20, 'x'));
    WriteAll(download_ / "long.wav", "old take");
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    ASSERT_EQ(ftp.ChangeFolder("Sub"), FtpStatus::Ok);
    uint64_t total = 0;
    // Refuses at the first progress call, but keeps the total to show that the size was already
    // known by then.
    auto cancel = [&](uint64_t, uint64_t all) {
        total = all;
        return false;
    };
    EXPECT_EQ(ftp.Download("long.wav", (download_ / "long.wav").string(), cancel),
              FtpStatus::Cancelled);
    EXPECT_EQ(total, 1u << 20);
    EXPECT_EQ(ReadAll(download_ / "long.wav"), "old take");
    EXPECT_EQ(DownloadFolder(), (std::vector<std::string>{"long.wav"}));
    // The new session logs in at the root, so the client has to enter /Sub again by itself for the
    // second download to find the file.
    ASSERT_EQ(ftp.Reconnect(), FtpStatus::Ok);
    EXPECT_EQ(ftp.CurrentFolder(), "/Sub");
    EXPECT_EQ(ftp.Download("long.wav", (download_ / "long.wav").string()), FtpStatus::Ok);
    EXPECT_EQ(fs::file_size(download_ / "long.wav"), 1u << 20);
}

TEST_F(FtpServerTest, ATransferCutByTheServerLeavesTheLocalFileByteForByte) {
    // Larger than what the loopback buffers hold once the server is gone.
    WriteAll(root_ / "big.wav", std::string(48 << 20, 'y'));
    WriteAll(download_ / "big.wav", "old take");
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    // Stops the server once data has begun to arrive, and returns true so that the failure comes
    // from the broken transfer and not from a cancel.
    auto cut = [&](uint64_t done, uint64_t) {
        if (done > 0)
            StopServer();
        return true;
    };
    const FtpStatus status = ftp.Download("big.wav", (download_ / "big.wav").string(), cut);
    // Any failure will do, since how the break shows up depends on the moment the server dies.
    EXPECT_NE(status, FtpStatus::Ok);
    EXPECT_EQ(ReadAll(download_ / "big.wav"), "old take");
    EXPECT_EQ(DownloadFolder(), (std::vector<std::string>{"big.wav"}));
    EXPECT_EQ(ftp.Reconnect(), FtpStatus::ConnectFailed);
}

TEST_F(FtpServerTest, KeepAliveAfterTenIdleMinutesAndQuitOnClose) {
    platform::ManualClock clock(1000);
    FtpConnection ftp(clock);
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    // Counted from here because the login may already have sent a PWD of its own.
    const int before = Count("PWD");
    // Exactly 600000 ms after the connect is not yet due, as the idle time must exceed the limit;
    // one millisecond more is enough.
    clock.set(1000 + 600000);
    EXPECT_FALSE(ftp.KeepAlive());
    clock.set(1000 + 600001);
    EXPECT_TRUE(ftp.KeepAlive());
    EXPECT_EQ(Count("PWD"), before + 1);
    EXPECT_FALSE(ftp.KeepAlive()); // stamped again
    EXPECT_EQ(Count("QUIT"), 0);
    ftp.Close();
    EXPECT_FALSE(ftp.IsOpen());
    EXPECT_EQ(Count("QUIT"), 1);
}
