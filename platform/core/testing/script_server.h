#pragma once

// A python3 test server started in its own process: the script is called
// with its root folder, the file it writes its port to once it listens, and
// its log. Readiness is that port file, never a timed wait.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace platform::testing {

class ScriptServer {
public:
    ~ScriptServer() { Stop(); }
    // Writes script into folder as server.py and runs it over root; the
    // port's text once it listens, empty when it does not.
    std::string Start(const std::filesystem::path& folder, const std::string& script,
                      const std::filesystem::path& root) {
        namespace fs = std::filesystem;
        std::ofstream(folder / "server.py", std::ios::binary) << script;
        const fs::path port = folder / "port";
        pid_ = fork();
        if (pid_ == 0) {
            const std::string file = (folder / "server.py").string();
            const std::string rootText = root.string();
            const std::string portText = port.string();
            const std::string log = (folder / "log").string();
            execl("/usr/bin/python3", "python3", file.c_str(), rootText.c_str(), portText.c_str(),
                  log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 400 && !fs::exists(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream in(port, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The server's process, for a test that stops and resumes it.
    pid_t Pid() const { return pid_; }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

} // namespace platform::testing
