#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace studio {

// A named timing counter of the program. Counters are static objects: each
// adds itself to the program's list when made and leaves it when destroyed.
// Start and Stop run on the thread that does the measured work; any thread
// may read the statistics.
class CPerfCounter {
public:
    CPerfCounter(const char* name, int32_t callsPerPeriod, const char* group);
    virtual ~CPerfCounter();
    CPerfCounter(const CPerfCounter&) = delete;
    CPerfCounter& operator=(const CPerfCounter&) = delete;

    // Begins a timed call and records the calling thread.
    void Start();
    // Ends the call started last; nothing when no call runs.
    void Stop();

    const std::string& GetName() const { return name_; }
    const std::string& GetGroup() const { return group_; }
    int32_t GetCallsPerPeriod() const { return callsPerPeriod_; }
    std::thread::id GetThread() const { return thread_.load(std::memory_order_relaxed); }
    // Timed calls so far, and their shortest, longest and summed time in ms.
    uint32_t GetCount() const { return count_.load(std::memory_order_relaxed); }
    double GetMinMs() const { return minMs_.load(std::memory_order_relaxed); }
    double GetMaxMs() const { return maxMs_.load(std::memory_order_relaxed); }
    double GetSumMs() const { return sumMs_.load(std::memory_order_relaxed); }

private:
    std::string name_;
    std::string group_;
    int32_t callsPerPeriod_;
    std::atomic<std::thread::id> thread_{};
    std::atomic<bool> running_{false};
    std::atomic<int64_t> startNs_{0};
    std::atomic<uint32_t> count_{0};
    std::atomic<double> minMs_{0.0};
    std::atomic<double> maxMs_{0.0};
    std::atomic<double> sumMs_{0.0};
};

// The program's counters in the order they were made.
std::vector<CPerfCounter*> GetPerfCounters();

} // namespace studio
