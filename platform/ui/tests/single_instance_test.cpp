#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "platform/ui/windows/single_instance.h"
#include "platform/ui/windows/window.h"

#include "test_app.h"
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, ALaterStartFindsTheFirstAndAsksItToRaiseItself) {
    EnsureTestApp();
    const fs::path folder =
        fs::temp_directory_path() / ("single_instance_test_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRun = run ? run : "";
    unsetenv("XDG_RUNTIME_DIR");
    {
        SingleInstance first("TestClass", folder.string());
        ASSERT_TRUE(first.acquire());
        int raised = 0;
        ASSERT_TRUE(first.listen([&] { ++raised; }));
        EXPECT_EQ(fs::status(folder / "TestClass.socket").permissions() & fs::perms::others_all,
                  fs::perms::none);

        SingleInstance later("TestClass", folder.string());
        EXPECT_FALSE(later.acquire());
        // The later start waits for the first's answer, which the first
        // gives from its event loop.
        std::atomic<int> answered{-1};
        std::thread ask([&] { answered = later.askFirstToRaise() ? 1 : 0; });
        while (answered.load() < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ask.join();
        EXPECT_EQ(answered.load(), 1);
        EXPECT_EQ(raised, 1);

        // Another program's name is a different instance.
        SingleInstance other("OtherClass", folder.string());
        EXPECT_TRUE(other.acquire());
    }
    // With the first ended, the next start is the first again.
    SingleInstance next("TestClass", folder.string());
    EXPECT_TRUE(next.acquire());
    EXPECT_FALSE(next.askFirstToRaise());
    if (!savedRun.empty())
        setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
    fs::remove_all(folder);
}

int ConnectTo(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// True once the instance has closed its end of the client's connection.
bool ClosedByInstance(int fd) {
    char c;
    for (int i = 0; i < 1000; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
    return false;
}

// Clients that send nothing, or too much, never hold up the instance's
// event loop: a later start is answered meanwhile, and they are dropped.
TEST(SingleInstance, SilentAndFloodingClientsDoNotBlockTheInstance) {
    EnsureTestApp();
    const fs::path folder =
        fs::temp_directory_path() / ("single_instance_clients_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRun = run ? run : "";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ManualClock clock(1000);
    InstallUiClock(&clock);
    {
        const mode_t oldMask = ::umask(0);
        SingleInstance first("Clients", "/nonexistent");
        ASSERT_TRUE(first.acquire());
        int raised = 0;
        ASSERT_TRUE(first.listen([&] { ++raised; }));
        ::umask(oldMask);
        EXPECT_EQ(fs::status(folder / "Clients.socket").permissions() &
                      (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none);

        const int silent = ConnectTo(folder / "Clients.socket");
        SingleInstance later("Clients", "/nonexistent");
        std::atomic<int> answered{-1};
        std::thread ask([&] {
            answered = later.askFirstToRaise() ? 1 : 0;
            // Frees an instance that waits on the silent client, so that a
            // failure ends instead of hanging.
            ::shutdown(silent, SHUT_RDWR);
        });
        while (answered.load() < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ask.join();
        EXPECT_EQ(answered.load(), 1);
        EXPECT_EQ(raised, 1);
        ::close(silent);
        for (int i = 0; i < 1000 && first.waitingClients() > 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(first.waitingClients(), 0u);

        // A silent client is dropped when its time is up, not before.
        const int waiting = ConnectTo(folder / "Clients.socket");
        for (int i = 0; i < 1000 && first.waitingClients() == 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(first.waitingClients(), 1u);
        clock.advance(SingleInstance::kClientDeadlineMs - 1);
        EXPECT_EQ(first.dropLateClients(), 1u);
        clock.advance(1);
        EXPECT_EQ(first.dropLateClients(), 0u);
        EXPECT_TRUE(ClosedByInstance(waiting));
        ::close(waiting);

        // A request of endless bytes is cut off at the size limit.
        const int flood = ConnectTo(folder / "Clients.socket");
        const std::string junk(4096, 'r');
        ASSERT_EQ(::send(flood, junk.data(), junk.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(junk.size()));
        EXPECT_TRUE(ClosedByInstance(flood));
        ::close(flood);
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(first.waitingClients(), 0u);
    }
    InstallUiClock(nullptr);
    if (savedRun.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
    fs::remove_all(folder);
}

} // namespace
} // namespace platform
