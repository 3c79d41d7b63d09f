#pragma once

// Periodic timers: a callback every period on a thread of its own, as the
// output refill and the engine tick need, and a manual timer that tests fire.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// Shortest and longest period the timers accept, in ms.
struct TimerCaps {
    uint32_t minPeriodMs = 1;
    uint32_t maxPeriodMs = 1000000;
};
TimerCaps GetTimerCaps();

class Timer {
public:
    using Callback = std::function<void()>;
    virtual ~Timer() = default;

    // Starts calling callback every periodMs. False when the period is out of
    // the caps or the timer already runs. Call from any thread but the
    // timer's own callback.
    [[nodiscard]] virtual bool start(uint32_t periodMs, Callback callback) = 0;

    // Stops the timer. From another thread it returns once the running
    // callback (if any) has returned, and no callback starts afterwards. From
    // inside the callback it only asks: the timer stops when the callback
    // returns, and the call never waits for itself.
    virtual void stop() = 0;

    virtual bool isRunning() const = 0;
};

// Calls back on its own thread at the highest priority the system grants (a
// refused priority is no error). A callback never overlaps the next: a tick
// whose callback overran is skipped, not queued, so late ticks do not pile up.
// The timer may be destroyed from inside its own callback: the thread then
// ends by itself once the callback returns.
class PeriodicTimer : public Timer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer() override;
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    [[nodiscard]] bool start(uint32_t periodMs, Callback callback) override;
    void stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

private:
    // What the timer thread uses, shared with it so that it outlives the
    // timer object when that is destroyed from inside the callback.
    struct State {
        Callback callback;
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> stopRequested{false};
        std::atomic<std::thread::id> thread{};
    };
    static void Run(const std::shared_ptr<State>& state, uint32_t periodMs);
    bool onTimerThread() const;

    std::shared_ptr<State> state_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

// A timer whose ticks the test gives with fire(). start and stop behave as for
// PeriodicTimer, on the test's thread.
class ManualTimer : public Timer {
public:
    [[nodiscard]] bool start(uint32_t periodMs, Callback callback) override;
    void stop() override;
    bool isRunning() const override { return running_; }

    uint32_t periodMs() const { return periodMs_; }

    // Runs the callback once when the timer runs; returns whether it ran.
    bool fire();

private:
    Callback callback_;
    uint32_t periodMs_ = 0;
    bool running_ = false;
    bool inCallback_ = false;
    bool stopAfterCallback_ = false;
};

} // namespace platform
