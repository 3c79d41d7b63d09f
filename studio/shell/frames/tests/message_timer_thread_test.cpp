#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "studio/shell/frames/message_timer_thread.h"

namespace studio {
namespace {

TEST(FrameClock, CountsWholeFramesAndCarriesTheRest) {
    FrameClock clock(0);
    EXPECT_EQ(clock.Advance(55), 1);
    EXPECT_EQ(clock.Remainder(), 15);
    EXPECT_EQ(clock.Advance(90), 1);
    EXPECT_EQ(clock.Remainder(), 10);
    EXPECT_EQ(clock.Advance(90), 0);
}

TEST(MessageTimerThread, GoesSlowAndBackAndIsJoined) {
    MessageTimerThread thread(platform::SystemClock());
    thread.Start(60);
    auto waitFor = [](const std::function<bool()>& done) {
        // Real time on a busy machine: a generous bound only.
        for (int i = 0; i < 500 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    EXPECT_TRUE(waitFor([&] { return thread.Frames() > 0; }));
    thread.Post(MessageTimerThread::kSlowMode);
    EXPECT_TRUE(waitFor([&] { return thread.SlowMode(); }));
    EXPECT_TRUE(waitFor([&] { return !thread.SlowMode(); }));
    thread.Quit();
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(gThreadQuit.load(), 1);
    gThreadQuit = 0;
}

// Windows that open tell the running thread to slow down; with no thread
// running nothing is posted.
TEST(MessageTimerThread, TakesPostsOnlyWhileItRuns) {
    const auto wait = std::chrono::milliseconds(5);
    EXPECT_FALSE(PostToMessageTimerThread(MessageTimerThread::kSlowMode, wait));
    MessageTimerThread thread(platform::SystemClock());
    thread.Start(60000);
    EXPECT_TRUE(PostToMessageTimerThread(MessageTimerThread::kSlowMode, wait));
    for (int i = 0; i < 500 && !thread.SlowMode(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(thread.SlowMode());
    thread.Quit();
    EXPECT_FALSE(PostToMessageTimerThread(MessageTimerThread::kSlowMode, wait));
    gThreadQuit = 0;
}

} // namespace
} // namespace studio

namespace studio {
namespace {

// The thread makes what it owns on itself and ends it before it is joined.
TEST(MessageTimerThread, RunsItsStartAndLeaveHooksOnItself) {
    MessageTimerThread thread(platform::SystemClock());
    std::thread::id started, left;
    thread.SetThreadHooks([&] { started = std::this_thread::get_id(); },
                          [&] { left = std::this_thread::get_id(); });
    thread.Start(60);
    thread.Quit();
    gThreadQuit = 0;
    EXPECT_NE(started, std::thread::id());
    EXPECT_NE(started, std::this_thread::get_id());
    EXPECT_EQ(left, started);
}

} // namespace
} // namespace studio
