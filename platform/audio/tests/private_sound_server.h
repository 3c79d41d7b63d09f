#pragma once

// Test support for the real sound system: a private PulseAudio server with
// one null sink, and programs run beside it (parecord). Every process is
// started with a death signal, so none outlives the test, and every wait is
// bounded.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::testing {

// The program's path on PATH, or empty.
inline std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// A child process with its own environment and output file; it gets SIGKILL
// when the test's thread that started it ends, and stop() ends it by its pid.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(SIGTERM); }

    bool start(std::vector<std::string> args, std::vector<std::string> env,
               const std::string& output) {
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::close(fd);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid_ > 0;
    }

    bool running() {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            return false;
        }
        return true;
    }

    // Sends the signal and waits up to the grace time, then kills.
    void stop(int signal, std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        const auto limit = std::chrono::steady_clock::now() + grace;
        int status = 0;
        while (std::chrono::steady_clock::now() < limit) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// Waits up to the time for the condition, checking every 20 ms.
template <class Condition> bool WaitFor(std::chrono::milliseconds limit, Condition done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A sound server with one null sink ("null", its monitor "null.monitor"),
// private to the test: its socket, home, runtime and configuration folders
// live in a temporary folder; it reads no system or user configuration and
// ends by itself when left idle. Clients find it through environment() (and
// the process environment after useInThisProcess()).
class PrivateSoundServer {
public:
    // False with the reason when the server cannot be had; as root the
    // server warns and runs. Its folder is made below the parent, which
    // should be short: the socket's path has room for about 100 bytes.
    bool start(const std::string& program, std::string& why,
               const std::filesystem::path& parent = "/tmp") {
        std::string pattern = (parent / "brivio_pulse_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            why = "no temporary folder";
            return false;
        }
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "runtime");
        std::filesystem::create_directories(dir_ / "config");
        socket_ = (dir_ / "native").string();
        log_ = (dir_ / "server.log").string();
        clientConfig_ = (dir_ / "client.conf").string();
        std::ofstream(clientConfig_) << "autospawn = no\n";
        std::vector<std::string> args = {program,
                                         "-n",
                                         "--daemonize=no",
                                         "--system=no",
                                         "--exit-idle-time=30",
                                         "--use-pid-file=no",
                                         "--realtime=no",
                                         "--high-priority=no",
                                         "--disable-shm=yes",
                                         "--log-target=stderr",
                                         "-L",
                                         "module-native-protocol-unix socket=" + socket_ +
                                             " auth-anonymous=1",
                                         "-L",
                                         "module-null-sink sink_name=null rate=44100 channels=2"};
        std::vector<std::string> env = environment();
        env.push_back("HOME=" + dir_.string());
        env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        env.push_back("PATH=/usr/bin:/bin");
        if (!server_.start(args, env, log_)) {
            why = "the server did not start";
            return false;
        }
        if (!WaitFor(std::chrono::seconds(10),
                     [&] { return std::filesystem::exists(socket_) || !server_.running(); }) ||
            !std::filesystem::exists(socket_)) {
            why = "the server made no socket: " + logText();
            return false;
        }
        return true;
    }

    ~PrivateSoundServer() {
        server_.stop(SIGTERM);
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    std::string server() const { return "unix:" + socket_; }
    const std::filesystem::path& folder() const { return dir_; }

    // What a client process needs to reach this server and no other.
    std::vector<std::string> environment() const {
        return {"PULSE_SERVER=" + server(), "PULSE_RUNTIME_PATH=" + (dir_ / "runtime").string(),
                "PULSE_STATE_PATH=" + (dir_ / "runtime").string(),
                "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                "PULSE_CLIENTCONFIG=" + clientConfig_};
    }
    void useInThisProcess() const {
        for (const std::string& e : environment()) {
            if (e.rfind("XDG_", 0) == 0)
                continue;
            const size_t eq = e.find('=');
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
    }
    static void leaveThisProcess() {
        for (const char* name :
             {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_CLIENTCONFIG"})
            ::unsetenv(name);
    }

    std::string logText() const {
        std::ifstream in(log_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

private:
    ChildProcess server_;
    std::filesystem::path dir_;
    std::string socket_, log_, clientConfig_;
};

} // namespace platform::testing
