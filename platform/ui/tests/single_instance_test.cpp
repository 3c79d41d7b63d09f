#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "platform/ui/single_instance.h"
#include "test_app.h"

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

} // namespace
} // namespace platform
