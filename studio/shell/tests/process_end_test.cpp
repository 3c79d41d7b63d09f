/*
 * Starts the built program as a real process and checks how it ends: by SIGTERM, by SIGINT and by
 * losing its display. The socket in the runtime directory shows that an instance is up, so the
 * tests wait for it before they act. A clean end means exit code 0, the socket gone and the
 * settings file written.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/ui/tests/program_process.h"

namespace {

using platform::testing::OwnDisplay;
using platform::testing::ProgramProcess;

// The process id and the name give each start its own root directory, so that settings and sockets
// of other runs are not found.
std::string Root(const std::string& name) {
    return ::testing::TempDir() + "tracvel_process_" + name + "_" + std::to_string(getpid());
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

const std::vector<std::string> kOffscreen{"QT_QPA_PLATFORM=offscreen", "TRACVEL_AUDIO=null"};

// A second start shows its notice, a modal box, and an end signal ends it;
// the first instance keeps its socket. An end signal then ends the first
// with its settings written and its socket removed.
TEST(TracvelProcess, EndSignalsEndBothInstancesWithTheSecondsNoticeUp) {
    for (int s : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(s);
        const std::string root = Root(std::to_string(s));
        ProgramProcess first(BRIVIO_BINARY_DIR "/bin/Tracvel", root);
        ASSERT_TRUE(first.start({}, kOffscreen));
        const std::string socket = first.runtime("MyNewClass.socket");
        ASSERT_TRUE(ProgramProcess::waitFor([&] { return Exists(socket); }, 60)) << first.output();
        ::sleep(1);
        // The same root as the first, so this start meets the running instance's socket.
        ProgramProcess second(BRIVIO_BINARY_DIR "/bin/Tracvel", root);
        ASSERT_TRUE(second.start({}, kOffscreen));
        ::sleep(2);
        second.signal(s);
        EXPECT_EQ(second.waitExit(30), 0);
        EXPECT_TRUE(Exists(socket));
        // Removed while the program runs, so a file found after the exit must have been written on
        // the way out.
        std::filesystem::remove(first.config("Tracvel/Tracvel.ini"));
        first.signal(s);
        EXPECT_EQ(first.waitExit(30), 0) << first.output();
        EXPECT_FALSE(Exists(socket));
        EXPECT_TRUE(Exists(first.config("Tracvel/Tracvel.ini")));
    }
}

TEST(TracvelProcess, ALostDisplayWritesTheSettingsAndRemovesTheSocket) {
    OwnDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "no display server to lose";
    ProgramProcess p(BRIVIO_BINARY_DIR "/bin/Tracvel", Root("display"));
    ASSERT_TRUE(
        p.start({}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb", "TRACVEL_AUDIO=null"}));
    const std::string socket = p.runtime("MyNewClass.socket");
    ASSERT_TRUE(ProgramProcess::waitFor([&] { return Exists(socket); }, 60)) << p.output();
    ::sleep(1);
    std::filesystem::remove(p.config("Tracvel/Tracvel.ini"));
    // No signal is sent here: losing the display server is the sole cause of the exit.
    x.stop();
    EXPECT_EQ(p.waitExit(30), 0) << p.output();
    EXPECT_FALSE(Exists(socket));
    EXPECT_TRUE(Exists(p.config("Tracvel/Tracvel.ini")));
}

} // namespace
