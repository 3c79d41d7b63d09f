/*
 * Keeps window timers in an unsorted vector, found by owner and id; callers pass in the time, so
 * no clock is read here. Every set stamps a fresh serial, which orders timers with equal due times
 * and lets fireDue tell a re-set timer from the one it collected. Nothing is locked, so calls must
 * not overlap across threads.
 */
#include "platform/ui/core/messages/clock.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace platform {

void TimerQueue::set(const void* owner, uintptr_t id, uint32_t periodMs, uint64_t nowMs) {
    // A zero period would leave the timer due again at the very time it fired.
    if (periodMs == 0)
        periodMs = 1;
    for (Timer& t : timers_) {
        if (t.owner == owner && t.id == id) {
            t.period = periodMs;
            t.due = nowMs + periodMs;
            t.serial = ++serial_;
            return;
        }
    }
    timers_.push_back({owner, id, periodMs, nowMs + periodMs, ++serial_});
}

bool TimerQueue::kill(const void* owner, uintptr_t id) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.owner == owner && t.id == id; });
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

void TimerQueue::killAll(const void* owner) {
    std::erase_if(timers_, [&](const Timer& t) { return t.owner == owner; });
}

bool TimerQueue::has(const void* owner, uintptr_t id) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.owner == owner && t.id == id; });
}

int TimerQueue::fireDue(uint64_t nowMs, const Fire& fire) {
    // Collect first: handlers may set or kill timers while they run.
    std::vector<Timer> due;
    for (const Timer& t : timers_) {
        if (t.due <= nowMs)
            due.push_back(t);
    }
    std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.serial < b.serial;
    });
    int fired = 0;
    for (const Timer& d : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) {
            return t.owner == d.owner && t.id == d.id && t.serial == d.serial;
        });
        if (it == timers_.end())
            continue; // killed or re-set by an earlier handler
        uint64_t next = it->due + it->period;
        // With period 10 and due 100, firing at 105 gives 110; firing at 135 gives 145, dropping
        // the missed periods.
        it->due = next > nowMs ? next : nowMs + it->period;
        ++fired;
        // Runs last, since the handler may change the vector and leave the iterator dangling.
        fire(d.owner, d.id);
    }
    return fired;
}

uint64_t TimerQueue::nextDue() const {
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (const Timer& t : timers_)
        best = std::min(best, t.due);
    return best;
}

} // namespace platform
