#include "platform/timer/clock.h"

#include <chrono>

namespace platform {

int64_t SteadyClock::nowMs() const {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

} // namespace platform
