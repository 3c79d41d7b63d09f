#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The millisecond clock that window timers run on. The program uses the
// steady clock; tests install a manual clock and advance it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t nowMs() const = 0;
};

class SteadyClock : public Clock {
public:
    uint64_t nowMs() const override;
};

// Window timers as data: each timer belongs to an owner (a window) and has
// an id; re-setting an id replaces it. Due timers fire in order of their due
// time (then of their setting); a timer fires at most once per `fire` call
// for each period that passed, as a message queue would coalesce them.
class TimerQueue {
public:
    using Fire = std::function<void(const void* owner, uintptr_t id)>;

    void set(const void* owner, uintptr_t id, uint32_t periodMs, uint64_t nowMs);
    bool kill(const void* owner, uintptr_t id);
    void killAll(const void* owner);
    bool has(const void* owner, uintptr_t id) const;

    // Fires every timer due at nowMs, oldest due first; each fired timer is
    // rescheduled one period after its due time (or after now when it fell
    // behind). Returns the number of timers fired.
    int fireDue(uint64_t nowMs, const Fire& fire);
    // The earliest due time, or UINT64_MAX when no timer is set.
    uint64_t nextDue() const;
    bool empty() const { return timers_.empty(); }

private:
    struct Timer {
        const void* owner;
        uintptr_t id;
        uint32_t period;
        uint64_t due;
        uint64_t serial;
    };
    std::vector<Timer> timers_;
    uint64_t serial_ = 0;
};

// A clock that moves only when told. advance(ms) steps through every due
// time on the way, so timers fire in order and as often as they would have.
class ManualClock : public Clock {
public:
    uint64_t nowMs() const override { return now_; }
    void set(uint64_t ms) { now_ = ms; }

    // Hooks called at each step of advance, so a timer owner can fire its
    // timers at the exact time they fall due.
    void setStepHandler(std::function<void(uint64_t now)> step) { step_ = std::move(step); }
    void setNextDue(std::function<uint64_t()> nextDue) { nextDue_ = std::move(nextDue); }
    void advance(uint64_t ms);

private:
    uint64_t now_ = 0;
    std::function<void(uint64_t)> step_;
    std::function<uint64_t()> nextDue_;
};

} // namespace platform
