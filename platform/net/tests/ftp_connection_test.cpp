#include "platform/net/ftp_connection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::net::FtpConnection;
using platform::net::FtpEntry;
using platform::net::FtpLogin;
using platform::net::FtpStatus;
using platform::net::IsSafeDownloadName;

namespace {

// The test server: the given root for user "maria", every command name
// appended to a log, and a listing of the root that also names "../x.wav",
// a file beside the root, as a hostile server would.
const char* kServer = R"(
import os, sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
from pyftpdlib.filesystems import AbstractedFS
root, portfile, logfile = sys.argv[1:4]
logging.basicConfig(level=logging.ERROR)
class Fs(AbstractedFS):
    def listdir(self, path):
        names = super().listdir(path)
        if os.path.realpath(path) == os.path.realpath(root):
            names.append("../x.wav")
        return names
class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(logfile, "a") as f:
            f.write(cmd + "\n")
        super().pre_process_command(line, cmd, arg)
auth = DummyAuthorizer()
auth.add_user("maria", "s3cret", root, perm="elr")
Handler.authorizer = auth
Handler.abstracted_fs = Fs
Handler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
)";

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

class FtpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/python3", X_OK) != 0 ||
            std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
            GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
        dir_ = fs::temp_directory_path() /
               ("net_ftp_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        root_ = dir_ / "root";
        fs::create_directories(root_ / "Sub");
        fs::create_directories(dir_ / "a" / "dl");
        download_ = dir_ / "a" / "dl";
        WriteAll(root_ / "b.wav", "RIFFb");
        WriteAll(root_ / "Sub" / "inner.wav", "inner");
        WriteAll(root_ / "info.jpg", "jpeg");
        WriteAll(dir_ / "x.wav", "outside");
        WriteAll(dir_ / "server.py", kServer);
        pid_ = fork();
        if (pid_ == 0) {
            const std::string script = (dir_ / "server.py").string();
            const std::string root = root_.string();
            const std::string port = (dir_ / "port").string();
            const std::string log = (dir_ / "log").string();
            execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), port.c_str(),
                  log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Readiness, not timing: the server names its port once it listens.
        for (int i = 0; i < 400 && !fs::exists(dir_ / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(fs::exists(dir_ / "port")) << "the test server did not start";
        login_ = {"127.0.0.1", "maria", "s3cret",
                  static_cast<uint16_t>(std::stoi(ReadAll(dir_ / "port"))), false};
    }
    void TearDown() override {
        StopServer();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    void StopServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int Count(const std::string& command) {
        std::istringstream log(ReadAll(dir_ / "log"));
        int n = 0;
        for (std::string line; std::getline(log, line);)
            n += line == command;
        return n;
    }
    std::vector<std::string> Names(FtpConnection& ftp) {
        std::vector<FtpEntry> entries;
        EXPECT_EQ(ftp.List(&entries), FtpStatus::Ok);
        std::vector<std::string> names;
        for (const FtpEntry& e : entries)
            names.push_back(e.name + (e.folder ? "/" : ":" + std::to_string(e.size)));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> DownloadFolder() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(download_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_, root_, download_;
    pid_t pid_ = -1;
    FtpLogin login_;
};

} // namespace

TEST(FtpNames, OnlyPlainBaseNamesAreSafe) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"take 1.wav", true}, {"a.b.wav", true},   {"", false},          {".", false},
        {"..", false},        {"../x.wav", false}, {"a/b.wav", false},   {"a\\b.wav", false},
        {"/etc", false},      {"C:x.wav", false},  {"a\x01.wav", false}, {"a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeDownloadName(c.name), c.safe) << c.name;
    EXPECT_FALSE(IsSafeDownloadName(std::string("a\0b", 3)));
}

TEST_F(FtpServerTest, ListsFoldersAndFilesAndWalksTheTree) {
    FtpConnection ftp;
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    // The hostile "../x.wav" is not listed.
    EXPECT_EQ(Names(ftp), (std::vector<std::string>{"Sub/", "b.wav:5", "info.jpg:4"}));
    EXPECT_EQ(ftp.ChangeFolder("Sub"), FtpStatus::Ok);
    EXPECT_EQ(ftp.CurrentFolder(), "/Sub");
    EXPECT_EQ(ftp.Url(), "ftp://127.0.0.1:" + std::to_string(login_.port) + "/Sub/");
    EXPECT_EQ(Names(ftp), (std::vector<std::string>{"inner.wav:5"}));
    EXPECT_EQ(ftp.ChangeFolder("missing"), FtpStatus::NotFound);
    EXPECT_EQ(ftp.CurrentFolder(), "/Sub");
    EXPECT_EQ(ftp.ChangeFolder(".."), FtpStatus::Ok);
    EXPECT_EQ(ftp.CurrentFolder(), "/");
    EXPECT_EQ(ftp.ChangeFolder("/Sub"), FtpStatus::Ok);
    EXPECT_EQ(ftp.CurrentFolder(), "/Sub");
}

TEST_F(FtpServerTest, RefusesAWrongPasswordAndStaysClosed) {
    FtpConnection ftp;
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
    auto cancel = [&](uint64_t, uint64_t all) {
        total = all;
        return false;
    };
    EXPECT_EQ(ftp.Download("long.wav", (download_ / "long.wav").string(), cancel),
              FtpStatus::Cancelled);
    EXPECT_EQ(total, 1u << 20);
    EXPECT_EQ(ReadAll(download_ / "long.wav"), "old take");
    EXPECT_EQ(DownloadFolder(), (std::vector<std::string>{"long.wav"}));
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
    auto cut = [&](uint64_t done, uint64_t) {
        if (done > 0)
            StopServer();
        return true;
    };
    const FtpStatus status = ftp.Download("big.wav", (download_ / "big.wav").string(), cut);
    EXPECT_NE(status, FtpStatus::Ok);
    EXPECT_EQ(ReadAll(download_ / "big.wav"), "old take");
    EXPECT_EQ(DownloadFolder(), (std::vector<std::string>{"big.wav"}));
    EXPECT_EQ(ftp.Reconnect(), FtpStatus::ConnectFailed);
}

TEST_F(FtpServerTest, KeepAliveAfterTenIdleMinutesAndQuitOnClose) {
    platform::ManualClock clock(1000);
    FtpConnection ftp(clock);
    ASSERT_EQ(ftp.Connect(login_), FtpStatus::Ok);
    const int before = Count("PWD");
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
