#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

#include "platform/profile/ini_file.h"
#include "platform/ui/tests/program_process.h"

namespace {

using platform::testing::OwnDisplay;
using platform::testing::ProgramProcess;

std::string Root(const std::string& name) {
    return ::testing::TempDir() + "briv40_process_" + name + "_" + std::to_string(getpid());
}

std::string Marker(const ProgramProcess& p) {
    platform::IniFile ini;
    (void)ini.load(p.config("Brivio/Briv40.ini"));
    return ini.get("Special", "NormalAbort").value_or("");
}

// The real program started without a project stands in its new-project
// dialog, a modal window; each end signal ends it the clean way.
TEST(Briv40Process, EndSignalsEndItCleanlyWithItsStartDialogUp) {
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(s);
        ProgramProcess p(BRIVIO_BINARY_DIR "/bin/Briv40", Root(std::to_string(s)));
        ASSERT_TRUE(p.start({}, {"QT_QPA_PLATFORM=offscreen", "BRIVIO_AUDIO=null"}));
        // The running start has set its marker; the dialog follows it.
        ASSERT_TRUE(ProgramProcess::waitFor([&] { return Marker(p) == "0"; }, 60)) << p.output();
        ::sleep(1);
        p.signal(s);
        EXPECT_EQ(p.waitExit(30), 0) << p.output();
        EXPECT_EQ(Marker(p), "1");
    }
}

// A lost display ends the program as an end signal does.
TEST(Briv40Process, ALostDisplayEndsItCleanly) {
    OwnDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "no display server to lose";
    ProgramProcess p(BRIVIO_BINARY_DIR "/bin/Briv40", Root("display"));
    ASSERT_TRUE(
        p.start({"-e"}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb", "BRIVIO_AUDIO=null"}));
    ASSERT_TRUE(ProgramProcess::waitFor([&] { return Marker(p) == "0"; }, 60)) << p.output();
    ::sleep(1);
    x.stop();
    EXPECT_EQ(p.waitExit(30), 0) << p.output();
    EXPECT_EQ(Marker(p), "1");
}

} // namespace
