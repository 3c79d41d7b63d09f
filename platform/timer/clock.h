#pragma once

// Monotonic millisecond clocks. Code that times something reads a Clock it was
// given, so tests drive time by hand with ManualClock.

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back. Safe from any
    // thread.
    virtual int64_t nowMs() const = 0;
};

// The system's monotonic clock, counted from the first use in the process.
class SteadyClock : public Clock {
public:
    int64_t nowMs() const override;
};

// The process-wide steady clock.
Clock& SystemClock();

// Time that moves only when a test says so. nowMs may be read from any
// thread; set and advance are the test's.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t nowMs() const override { return now_.load(std::memory_order_acquire); }
    void set(int64_t ms) { now_.store(ms, std::memory_order_release); }

    // Moves time on by ms. With a step handler, time stops at every due time
    // that nextDue names on the way and the handler runs there, then once at
    // the end, so that timers fire in order and as often as they would have.
    void advance(int64_t ms);
    void setStepHandler(std::function<void(uint64_t now)> step) { step_ = std::move(step); }
    void setNextDue(std::function<uint64_t()> nextDue) { nextDue_ = std::move(nextDue); }

private:
    std::atomic<int64_t> now_;
    std::function<void(uint64_t)> step_;
    std::function<uint64_t()> nextDue_;
};

} // namespace platform
