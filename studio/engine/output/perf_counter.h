#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

    // The last complete batch of callsPerPeriod calls: shortest, average and
    // longest duration in ms, and the calls per second; the monitor reads
    // them from any thread.
    bool BatchReady() const { return batchReady_.load(std::memory_order_relaxed); }
    float LastMinMs() const { return lastMin_.load(std::memory_order_relaxed); }
    float LastAverageMs() const { return lastAverage_.load(std::memory_order_relaxed); }
    float LastMaxMs() const { return lastMax_.load(std::memory_order_relaxed); }
    float CallsPerSecond() const { return callsPerSecond_.load(std::memory_order_relaxed); }
    // Calls per second measured over wall time (else 1000 / average), and
    // scaled to exactly one second.
    bool RateMode() const { return rateMode_; }
    bool Interpolated() const { return interpolate_; }
    void SetRateMode(bool rate, bool interpolate) {
        rateMode_ = rate;
        interpolate_ = interpolate;
    }
    // Set by every start; the monitor and the dump clear it.
    bool Used() const { return used_.load(std::memory_order_relaxed); }
    void ClearUsed() { used_.store(false, std::memory_order_relaxed); }

private:
    void EndBatch();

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

    std::atomic<bool> used_{false};
    std::atomic<bool> batchReady_{false};
    bool rateMode_ = true;
    bool interpolate_ = true;
    std::atomic<float> lastMin_{0}, lastAverage_{0}, lastMax_{0}, callsPerSecond_{0};
    int32_t batchCalls_ = 0;
    float runMin_ = 1e32f, runMax_ = -1.0f, runSum_ = 0;
    uint32_t rateCalls_ = 0;
    int64_t rateSinceNs_ = 0;
};

// The time source of the counters in nanoseconds: the steady clock, or a
// test's. Null gives the steady clock back.
void SetPerfCounterClock(std::function<int64_t()> nowNs);

// The program's counters in the order they were made.
std::vector<CPerfCounter*> GetPerfCounters();

extern CPerfCounter gDecompressCounter;
extern CPerfCounter gVideoCaptureCounter;
extern CPerfCounter gStretchCopyCounter;
extern CPerfCounter gSingleFxCounter;
extern CPerfCounter gMixFxCounter;
extern CPerfCounter gPaintCounter;
extern CPerfCounter gBlitCounter;
extern CPerfCounter gRenderVisualCounter;
extern CPerfCounter gVisCalcAudCounter;

} // namespace studio
