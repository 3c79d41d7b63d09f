/*
 * Measures calls on the steady clock and keeps their statistics in each counter's own atomics, so
 * timing takes no lock; the mutex guards only the shared list of counters.
 */
#include "studio/engine/perf_counter.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace studio {

namespace {

// Made on first use, so it exists before the first static counter and
// outlives the last one.
struct CounterList {
    std::mutex mutex;
    std::vector<CPerfCounter*> counters;
};

CounterList& Counters() {
    static CounterList list;
    return list;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CPerfCounter::CPerfCounter(const char* name, int32_t callsPerPeriod, const char* group)
    : name_(name), group_(group), callsPerPeriod_(callsPerPeriod) {
    CounterList& list = Counters();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.counters.push_back(this);
}

CPerfCounter::~CPerfCounter() {
    CounterList& list = Counters();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.counters.erase(std::remove(list.counters.begin(), list.counters.end(), this),
                        list.counters.end());
}

// A second Start before Stop overwrites the start time, so only the later span counts.
void CPerfCounter::Start() {
    thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    startNs_.store(NowNs(), std::memory_order_relaxed);
    running_.store(true, std::memory_order_relaxed);
}

void CPerfCounter::Stop() {
    if (!running_.exchange(false, std::memory_order_relaxed))
        return;
    const double ms = (NowNs() - startNs_.load(std::memory_order_relaxed)) / 1e6;
    const uint32_t n = count_.load(std::memory_order_relaxed);
    // The first call replaces the initial 0.0, which would otherwise remain the minimum. Calls of
    // 5 ms, then 3 ms, give min 3, max 5 and sum 8.
    minMs_.store(n == 0 ? ms : std::min(GetMinMs(), ms), std::memory_order_relaxed);
    maxMs_.store(n == 0 ? ms : std::max(GetMaxMs(), ms), std::memory_order_relaxed);
    sumMs_.store(GetSumMs() + ms, std::memory_order_relaxed);
    count_.store(n + 1, std::memory_order_relaxed);
}

// Returns a copy of the pointers. The lock ends with the call, so a counter must still exist when
// its pointer is used.
std::vector<CPerfCounter*> GetPerfCounters() {
    CounterList& list = Counters();
    std::lock_guard<std::mutex> lock(list.mutex);
    return list.counters;
}

} // namespace studio
