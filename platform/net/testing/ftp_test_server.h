#pragma once

// A local FTP server for tests: pyftpdlib on 127.0.0.1, port 0, serving a
// temporary root, started by the test and stopped by its pid. Tests skip
// with a message where /usr/bin/python3 or pyftpdlib is missing.

#include "platform/core/testing/script_server.h"
#include "platform/net/ftp_connection.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::net::testing {

namespace fs = std::filesystem;

// The test server: the given root for user "maria" (who may write there),
// every command name appended to a log, a rename to a name holding
// "refused" refused, a file whose name starts with "longer" listed at half
// its size, and a listing of the root that also names "../x.wav",
// a file beside the root, as a hostile server would. A folder named
// "endless" lists without end (for two minutes at most), one named
// "trickle" one byte each half second (up to one entry), one named
// "hostile" lists names with separators, a control character, an empty
// name, a garbage line, "longer.wav" at 500 bytes and "fine.wav"; each session has
// its own thread, so a slow listing holds up no other.
inline const char* kFtpTestServer = R"(
import os, sys, time, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib import handlers
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer
from pyftpdlib.filesystems import AbstractedFS
root, portfile, logfile = sys.argv[1:4]
logging.basicConfig(level=logging.ERROR)
handlers.BufferedIteratorProducer.loops = 1
def endless():
    end = time.monotonic() + 120
    n = 0
    while time.monotonic() < end:
        n += 1
        yield b"".join(b"type=file;size=1; take%09d.wav\r\n" % (n * 100 + k) for k in range(100))
def trickle():
    for c in b"type=file;size=1; slow.wav\r\n":
        time.sleep(0.5)
        yield bytes([c])
def shrunk(path, st):
    if not os.path.basename(path).startswith("longer"):
        return st
    return os.stat_result((st.st_mode, st.st_ino, st.st_dev, st.st_nlink, st.st_uid,
                           st.st_gid, st.st_size // 2, st.st_atime, st.st_mtime, st.st_ctime))
class Fs(AbstractedFS):
    def stat(self, path):
        return shrunk(path, super().stat(path))
    def lstat(self, path):
        return shrunk(path, super().lstat(path))
    def listdir(self, path):
        names = super().listdir(path)
        if os.path.realpath(path) == os.path.realpath(root):
            names.append("../x.wav")
        return names
    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        name = os.path.basename(os.path.normpath(basedir))
        if name == "endless":
            return endless()
        if name == "trickle":
            return trickle()
        if name == "hostile":
            return iter([b"type=file;size=5; ../x.itr\r\n", b"type=file;size=5; a/b.wav\r\n",
                         b"type=file;size=5; x\x01.wav\r\n", b"type=file;size=5; \r\n",
                         b"a garbage line\r\n", b"type=file;size=500; longer.wav\r\n",
                         b"type=file;size=4; fine.wav\r\n"])
        return super().format_mlsx(basedir, listing, perms, facts, ignore_err)
class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(logfile, "a") as f:
            f.write(cmd + "\n")
        super().pre_process_command(line, cmd, arg)
    def ftp_RNTO(self, path):
        if "refused" in os.path.basename(path):
            self.respond("550 Rename refused.")
            return
        return super().ftp_RNTO(path)
auth = DummyAuthorizer()
auth.add_user("maria", "s3cret", root, perm="elradfmw")
Handler.authorizer = auth
Handler.abstracted_fs = Fs
Handler.auth_failed_timeout = 0
server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
)";

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

// The server over a folder of its own: root/ holds "b.wav", "info.jpg" and
// "Sub/inner.wav"; a/dl/ is a download folder two levels below, so that a
// name escaping it would land in a/ where nothing else is.
class FtpTestServer {
public:
    ~FtpTestServer() { Stop(); }
    // Whether this machine can run the server at all.
    static bool Available() {
        return access("/usr/bin/python3", X_OK) == 0 &&
               std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") == 0;
    }
    // True once the server listens.
    bool Start(const std::string& tag) {
        dir_ = fs::temp_directory_path() / ("net_ftp_" + std::to_string(getpid()) + "_" + tag);
        fs::remove_all(dir_);
        root_ = dir_ / "root";
        fs::create_directories(root_ / "Sub");
        download_ = dir_ / "a" / "dl";
        fs::create_directories(download_);
        WriteAll(root_ / "b.wav", "RIFFb");
        WriteAll(root_ / "Sub" / "inner.wav", "inner");
        WriteAll(root_ / "info.jpg", "jpeg");
        WriteAll(dir_ / "x.wav", "outside");
        const std::string port = process_.Start(dir_, kFtpTestServer, root_);
        if (port.empty())
            return false;
        login_ = {"127.0.0.1", "maria", "s3cret", static_cast<uint16_t>(std::stoi(port)), false};
        return true;
    }
    void Stop() { process_.Stop(); }
    // SIGSTOP and SIGCONT: a server that stops answering and comes back.
    void Freeze(bool frozen) {
        if (process_.Pid() > 0)
            kill(process_.Pid(), frozen ? SIGSTOP : SIGCONT);
    }
    void Remove() {
        Stop();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    // How often the server was sent a command.
    int Count(const std::string& command) const {
        std::istringstream log(ReadAll(dir_ / "log"));
        int n = 0;
        for (std::string line; std::getline(log, line);)
            n += line == command;
        return n;
    }
    std::vector<std::string> DownloadFolder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(download_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_, root_, download_;
    FtpLogin login_;

private:
    platform::testing::ScriptServer process_;
};

class FtpServerTest : public ::testing::Test, protected FtpTestServer {
protected:
    void SetUp() override {
        if (!Available())
            GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
        ASSERT_TRUE(Start(platform::testing::TestFileName())) << "the test server did not start";
    }
    void TearDown() override { Remove(); }
    void StopServer() { Stop(); }
    std::vector<std::string> Names(FtpConnection& ftp) {
        std::vector<FtpEntry> entries;
        EXPECT_EQ(ftp.List(&entries), FtpStatus::Ok);
        std::vector<std::string> names;
        for (const FtpEntry& e : entries)
            names.push_back(e.name + (e.folder ? "/" : ":" + std::to_string(e.size)));
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace platform::net::testing
