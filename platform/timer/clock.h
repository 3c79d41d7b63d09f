#pragma once

// Monotonic millisecond clocks. Code that times something reads a Clock it was
// given, so tests drive time by hand with ManualClock.

#include <atomic>
#include <cstdint>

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

// Time that moves only when a test says so. Thread-safe.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t nowMs() const override { return now_.load(std::memory_order_acquire); }
    void advance(int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
    void set(int64_t ms) { now_.store(ms, std::memory_order_release); }

private:
    std::atomic<int64_t> now_;
};

} // namespace platform
