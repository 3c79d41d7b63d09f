#pragma once

// A program started as its own process for the tests of its start and end:
// a fresh settings, data and runtime folder, its own environment, and the
// clock of a generous bound.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::testing {

class ProgramProcess {
public:
    ProgramProcess(std::string program, std::string root)
        : program_(std::move(program)), root_(std::move(root)) {
        for (const char* sub : {"config", "data", "run"})
            std::filesystem::create_directories(root_ + "/" + sub);
        std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);
    }
    ~ProgramProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    std::string config(const std::string& rel) const { return root_ + "/config/" + rel; }
    std::string runtime(const std::string& rel) const { return root_ + "/run/" + rel; }

    // Starts the program with these arguments and extra NAME=VALUE words.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> words{"HOME=" + root_, "XDG_CONFIG_HOME=" + root_ + "/config",
                                       "XDG_DATA_HOME=" + root_ + "/data",
                                       "XDG_RUNTIME_DIR=" + root_ + "/run",
                                       "LC_MESSAGES=fr_FR.UTF-8"};
        if (const char* path = std::getenv("PATH"))
            words.push_back(std::string("PATH=") + path);
        words.insert(words.end(), env.begin(), env.end());
        pid_ = ::fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            std::vector<char*> argv{const_cast<char*>(program_.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& w : words)
                envp.push_back(w.data());
            envp.push_back(nullptr);
            const std::string log = root_ + "/output.log";
            if (FILE* f = std::fopen(log.c_str(), "a")) {
                ::dup2(fileno(f), 1);
                ::dup2(fileno(f), 2);
            }
            ::execve(program_.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        return true;
    }
    pid_t pid() const { return pid_; }
    void signal(int s) const { ::kill(pid_, s); }

    // Waits up to the bound for the condition; true when it came.
    static bool waitFor(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 20); ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    // The exit status once the process ended within the bound, else -1.
    int waitExit(double seconds) {
        int status = 0;
        const bool ended = waitFor(
            [&] {
                if (pid_ <= 0)
                    return true;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    return true;
                }
                return false;
            },
            seconds);
        if (!ended)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string output() const {
        std::ifstream in(root_ + "/output.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string program_;
    std::string root_;
    pid_t pid_ = -1;
};

// A display server of the test's own, on a number it chooses itself; empty
// display when the server is not installed.
class OwnDisplay {
public:
    OwnDisplay() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its number once it listens; a signal to the test
        // (a child's end) must not close the pipe before, or the server dies
        // on the write.
        std::string number;
        char c;
        ssize_t n;
        while ((n = ::read(fds[0], &c, 1)) != 0) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~OwnDisplay() { stop(); }
    const std::string& display() const { return display_; }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace platform::testing
