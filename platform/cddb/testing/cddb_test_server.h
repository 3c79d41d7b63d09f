#pragma once

// A local CD-title server for tests: Python's http.server on 127.0.0.1,
// port 0, answering the query and read commands from files of a folder,
// started by the test and stopped by its pid. Tests skip with a message
// where /usr/bin/python3 is missing.

#include <gtest/gtest.h>

#include "platform/core/testing/script_server.h"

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

namespace platform::cddb::testing {

namespace fs = std::filesystem;

// Answers come from root/query_<id> and root/read_<category>_<id>; a file
// that starts with "SLEEP\n" is sent after a pause longer than any test's
// time limit. Every command is appended to the log. A submission (POST) is
// kept in root/submitted and answered from root/submit_answer when there
// is one.
inline const char* kCddbTestServer = R"(
import os, sys, time, urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer
root, portfile, logfile = sys.argv[1:4]
def answer_for(words):
    if len(words) >= 3 and words[:2] == ["cddb", "query"]:
        name, missing = "query_" + words[2], "202 No match for disc ID %s.\r\n" % words[2]
    elif len(words) == 4 and words[:2] == ["cddb", "read"]:
        name = "read_%s_%s" % (words[2], words[3])
        missing = "401 %s %s No such CD entry in database.\r\n" % (words[2], words[3])
    else:
        return b"500 Unrecognized command.\r\n"
    path = os.path.join(root, os.path.basename(name))
    if not os.path.exists(path):
        return missing.encode()
    with open(path, "rb") as f:
        return f.read()
class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        cmd = query.get("cmd", [""])[0]
        with open(logfile, "a") as f:
            f.write(cmd + "\n")
        if "hello" not in query or query.get("proto") != ["6"]:
            body = b"409 No handshake.\r\n"
        else:
            body = answer_for(cmd.split())
        if body.startswith(b"SLEEP\n"):
            time.sleep(30)
            body = body[6:]
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=UTF-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(logfile, "a") as f:
            f.write("submit %s %s %s\n" % (self.headers.get("Category"),
                                           self.headers.get("Discid"),
                                           self.headers.get("User-Email")))
        with open(os.path.join(root, "submitted"), "wb") as f:
            f.write(data)
        path = os.path.join(root, "submit_answer")
        body = b"200 OK, submission has been received.\r\n"
        if os.path.exists(path):
            with open(path, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = HTTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
)";

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CddbTestServer {
public:
    ~CddbTestServer() { Remove(); }
    static bool Available() { return access("/usr/bin/python3", X_OK) == 0; }
    // True once the server listens; its files go to root().
    bool Start(const std::string& tag) {
        dir_ = fs::temp_directory_path() / ("cddb_" + std::to_string(getpid()) + "_" + tag);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "root");
        const std::string port = process_.Start(dir_, kCddbTestServer, dir_ / "root");
        if (port.empty())
            return false;
        url_ = "http://127.0.0.1:" + port + "/~cddb/cddb.cgi";
        return true;
    }
    void Stop() { process_.Stop(); }
    void Remove() {
        Stop();
        if (!dir_.empty())
            fs::remove_all(dir_);
        dir_.clear();
    }
    void Answer(const std::string& file, const std::string& body) const {
        std::ofstream(dir_ / "root" / file, std::ios::binary) << body;
    }
    // How many commands reached the server.
    int Requests() const {
        std::istringstream log(ReadFile(dir_ / "log"));
        int n = 0;
        for (std::string line; std::getline(log, line);)
            ++n;
        return n;
    }
    const std::string& url() const { return url_; }
    fs::path dir() const { return dir_; }

private:
    fs::path dir_;
    std::string url_;
    platform::testing::ScriptServer process_;
};

} // namespace platform::cddb::testing
