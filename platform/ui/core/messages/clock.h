#pragma once

#include "platform/timer/clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Window timers run on a platform::Clock (platform/timer/clock.h): the program
// uses the steady clock; tests install a ManualClock and advance it.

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

} // namespace platform
