#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>
#include <vector>

#include "platform/ui/windows/end_signals.h"
#include "test_app.h"

namespace platform {
namespace {

// Both signals arrive on the loop's thread, in order, after the handler has
// returned; with the call removed a signal ends the program again.
TEST(EndSignals, TermAndHangUpReachTheLoopAsCalls) {
    EnsureTestApp();
    std::vector<int> seen;
    OnEndSignal([&](int s) { seen.push_back(s); });
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    EXPECT_TRUE(seen.empty()) << "nothing runs inside the signal handler";
    for (int i = 0; i < 100 && seen.size() < 2; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGHUP}));
    OnEndSignal({});
    struct sigaction now = {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

} // namespace
} // namespace platform
