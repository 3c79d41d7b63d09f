#include "platform/audio/rtaudio_backend.h"
#include "platform/audio/wave_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace platform;
namespace fs = std::filesystem;

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

// A sound server with one null sink, private to the test: its socket, home
// and runtime folders live in a temporary folder; it is stopped by its pid.
class PrivateSoundServer {
public:
    bool start(const std::string& program, std::string& why) {
        char pattern[] = "/tmp/brivio_pulse_XXXXXX";
        if (!mkdtemp(pattern)) {
            why = "no temporary folder";
            return false;
        }
        dir_ = pattern;
        socket_ = (dir_ / "native").string();
        const std::string log = (dir_ / "server.log").string();
        const std::string native =
            "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
        std::vector<std::string> args = {program,
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--disallow-exit",
                                         "--use-pid-file=no",
                                         "--realtime=no",
                                         "--high-priority=no",
                                         "--log-target=file:" + log,
                                         "-L",
                                         native,
                                         "-L",
                                         "module-null-sink"};
        std::vector<std::string> env = {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + dir_.string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            why = "the server did not start";
            pid_ = 0;
            return false;
        }
        for (int i = 0; i < 200 && !fs::exists(socket_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fs::exists(socket_)) {
            why = "the server made no socket; see " + log;
            return false;
        }
        return true;
    }

    ~PrivateSoundServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    std::string server() const { return "unix:" + socket_; }

private:
    pid_t pid_ = 0;
    fs::path dir_;
    std::string socket_;
};

TEST(PulseIntegration, TwoSecondsOfASineReturnEveryBufferAtThePaceOfPlaying) {
    const std::string program = FindProgram("pulseaudio");
    if (program.empty()) {
        GTEST_SKIP() << "pulseaudio is not installed; the real-device test is skipped";
    }
    PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(program, why)) << why;
    setenv("PULSE_SERVER", server.server().c_str(), 1);

    std::string error;
    auto backend = CreateRtAudioBackend("pulse", error);
    ASSERT_NE(backend, nullptr) << error;

    constexpr uint32_t kRate = 44100;
    constexpr int kBuffers = 20;
    constexpr uint32_t kFrames = kRate / 10;
    int returned = 0;
    MessageQueue queue([&](const Message& m) {
        if (m.msg == kMsgWaveOutDone) {
            ++returned;
        }
    });
    WaveOut out(*backend);
    ASSERT_EQ(out.open(0, MakePcmFormat(kRate, 2, 16), &queue), kAudioOk);

    std::vector<int16_t> sine(size_t{kFrames} * kBuffers * 2);
    for (size_t i = 0; i < sine.size() / 2; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / kRate));
        sine[2 * i] = sine[2 * i + 1] = v;
    }
    std::deque<WaveBuffer> headers(kBuffers);
    out.pause();
    for (int i = 0; i < kBuffers; ++i) {
        headers[i].data =
            reinterpret_cast<uint8_t*>(sine.data() + static_cast<size_t>(i) * kFrames * 2);
        headers[i].bufferLength = kFrames * 4;
        ASSERT_EQ(out.prepare(&headers[i]), kAudioOk);
        ASSERT_EQ(out.write(&headers[i]), kAudioOk);
    }
    const auto start = std::chrono::steady_clock::now();
    out.restart();
    const auto limit = start + std::chrono::seconds(10);
    while (returned < kBuffers && std::chrono::steady_clock::now() < limit) {
        if (queue.waitForMessage(std::chrono::milliseconds(100))) {
            queue.pump();
        }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    EXPECT_EQ(returned, kBuffers) << "within ten seconds";
    // The server takes data at the pace of its sink, plus what it buffers
    // ahead; a device that returned buffers without playing would be far
    // quicker.
    EXPECT_GE(elapsed, 1500) << "faster than two seconds of audio can play";
    EXPECT_GE(out.position(), uint64_t{kFrames} * kBuffers);
    EXPECT_EQ(out.close(), kAudioOk);
    unsetenv("PULSE_SERVER");
}

} // namespace
