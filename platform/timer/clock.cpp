/*
 * Supplies process time from the steady clock, and hand-driven time that halts at due timers. Both
 * count in milliseconds.
 */
#include "platform/timer/clock.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace platform {

int64_t SteadyClock::nowMs() const {
    // Set once, on the first call, which therefore returns about 0.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

void ManualClock::advance(int64_t ms) {
    const int64_t end = nowMs() + ms;
    if (step_) {
        for (;;) {
            // Without a due-time source nothing is due, so the handler runs just once, at end.
            const uint64_t next = nextDue_ ? nextDue_() : std::numeric_limits<uint64_t>::max();
            if (next > static_cast<uint64_t>(end)) {
                break;
            }
            set(std::max(nowMs(), static_cast<int64_t>(next)));
            // The handler has to move the next due time on, since the loop ends when that passes
            // end. From 100, advance(25) with a timer due at 110 steps at 110, then at 125.
            step_(static_cast<uint64_t>(nowMs()));
        }
    }
    set(end);
    if (step_) {
        step_(static_cast<uint64_t>(end));
    }
}

} // namespace platform
