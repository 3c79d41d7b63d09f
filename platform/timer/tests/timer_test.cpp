/*
 * Checks the threaded timer, the manual timer and the manual clock. The threaded tests wait on a
 * callback count instead of sleeping for a guessed time, so a slow machine delays them without
 * failing them. Counters captured by the callbacks are checked after stop has joined the thread,
 * or after the wait for the tick in question.
 */
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using platform::ManualTimer;
using platform::PeriodicTimer;

// Lets the test thread wait for a number of callbacks without timing them.
struct TickCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0;

    void tick() {
        std::lock_guard lock(mutex);
        ++ticks;
        changed.notify_all();
    }
    // Waits for at least n, since more ticks may arrive before this thread wakes.
    void waitFor(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ticks >= n; });
    }
};

TEST(PeriodicTimer, CallbacksNeverOverlapAndStopWaitsForTheRunningOne) {
    PeriodicTimer timer;
    TickCounter counter;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // Each callback outlasts the 1 ms period, so ticks fall due while it runs.
    ASSERT_TRUE(timer.start(1, [&] {
        // fetch_add returns the count before the addition, so anything but 0 means another
        // callback is still inside.
        if (inside.fetch_add(1) != 0) {
            ++overlaps;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        // The count drops at the very end of the work, so a stop that returned too early would
        // leave 1 for the check below.
        inside.fetch_sub(1);
        counter.tick();
    }));
    EXPECT_FALSE(timer.start(1, [] {})) << "a running timer does not start twice";
    counter.waitFor(10);
    timer.stop();
    EXPECT_EQ(inside.load(), 0) << "stop returned while a callback ran";
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(timer.isRunning());
}

TEST(PeriodicTimer, StopFromInsideTheCallbackTakesEffectAfterItAndTheTimerRestarts) {
    PeriodicTimer timer;
    TickCounter counter;
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
    ASSERT_TRUE(timer.start(1, [&] {
        if (stopped) {
            ++afterStop;
        }
        // Ticks are added at the end of the callback, so 2 here means the third call. That call
        // still counts itself after asking for the stop, which lets waitFor(3) through and fixes
        // the final count at 3.
        if (counter.ticks == 2) {
            timer.stop();
            stopped = true;
        }
        counter.tick();
    }));
    counter.waitFor(3);
    // A second start joins the finished thread; its callbacks then run again.
    TickCounter again;
    while (!timer.start(1, [&] { again.tick(); })) {
        std::this_thread::yield();
    }
    again.waitFor(2);
    timer.stop();
    EXPECT_EQ(afterStop.load(), 0);
    EXPECT_EQ(counter.ticks, 3);
}

TEST(PeriodicTimer, ATimerDestroyedFromItsOwnCallbackLetsItsThreadEnd) {
    auto counter = std::make_shared<TickCounter>();
    auto* timer = new PeriodicTimer;
    // The lambda holds its own share of the counter, so counting still works after the timer
    // object is gone.
    ASSERT_TRUE(timer->start(1, [timer, counter] {
        if (counter->ticks == 0) {
            delete timer;
        }
        counter->tick();
    }));
    counter->waitFor(1);
    EXPECT_EQ(counter->ticks, 1);
}

TEST(ManualTimer, FiresOnlyWhileRunningAndStopsAfterTheCallbackThatAsked) {
    ManualTimer timer;
    int calls = 0;
    EXPECT_FALSE(timer.start(0, [] {})) << "period below the caps";
    EXPECT_FALSE(timer.fire());
    ASSERT_TRUE(timer.start(2, [&] {
        ++calls;
        if (calls == 2) {
            timer.stop();
            EXPECT_TRUE(timer.isRunning()) << "still inside the callback";
        }
    }));
    EXPECT_EQ(timer.periodMs(), 2u);
    EXPECT_TRUE(timer.fire());
    // The second call asks for the stop. It is carried out once the callback has returned, so this
    // fire still reports true and the next one false.
    EXPECT_TRUE(timer.fire());
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.fire());
    EXPECT_EQ(calls, 2);
}

TEST(ManualClock, MovesOnlyWhenAdvanced) {
    platform::ManualClock clock(100);
    EXPECT_EQ(clock.nowMs(), 100);
    clock.advance(25);
    EXPECT_EQ(clock.nowMs(), 125);
    const int64_t a = platform::SystemClock().nowMs();
    // Two readings may fall in the same millisecond, so equal values pass.
    EXPECT_GE(platform::SystemClock().nowMs(), a);
}

} // namespace
