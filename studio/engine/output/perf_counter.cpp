/*
 * Measures the time between Start and Stop and turns it into lifetime totals, batch statistics and
 * a call rate. A counter enters a mutex-guarded list when constructed and leaves it when
 * destroyed. Start takes the time and keeps the wall-time rate; Stop adds the duration to the
 * totals and calls EndBatch once a batch is full. Published results are relaxed atomics for
 * readers on other threads, while the batch and rate accumulators are plain fields that belong to
 * the measuring thread.
 */
#include "studio/engine/output/perf_counter.h"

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

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::function<int64_t()>& ClockOverride() {
    static std::function<int64_t()> clock;
    return clock;
}

int64_t NowNs() {
    const auto& c = ClockOverride();
    return c ? c() : SteadyNs();
}

constexpr int64_t kSecondNs = 1000000000;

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

// The override is replaced and read without a lock, so set it while no counter is being started or
// stopped.
void SetPerfCounterClock(std::function<int64_t()> nowNs) {
    ClockOverride() = std::move(nowNs);
}

// A second Start without a Stop overwrites the start time: the abandoned call enters the rate but
// not the totals.
void CPerfCounter::Start() {
    used_.store(true, std::memory_order_relaxed);
    thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    const int64_t now = NowNs();
    startNs_.store(now, std::memory_order_relaxed);
    running_.store(true, std::memory_order_relaxed);
    if (!rateMode_)
        return;
    const int64_t elapsed = now - rateSinceNs_;
    if (elapsed > kSecondNs) {
        // The present start closes the window and is counted in it. With 49 earlier calls and 1.25
        // s elapsed, calls is 50: interpolated 50 / 1.25 = 40 per second, otherwise 50.
        const double calls = rateCalls_ + 1.0;
        callsPerSecond_.store(
            static_cast<float>(interpolate_ ? calls * double(kSecondNs) / double(elapsed) : calls),
            std::memory_order_relaxed);
        rateSinceNs_ = now;
        rateCalls_ = 0;
    } else {
        ++rateCalls_;
    }
}

void CPerfCounter::EndBatch() {
    const float average = runSum_ / static_cast<float>(batchCalls_);
    lastMin_.store(runMin_, std::memory_order_relaxed);
    lastAverage_.store(average, std::memory_order_relaxed);
    lastMax_.store(runMax_, std::memory_order_relaxed);
    // Without rate mode the rate follows from the average: 4 ms gives 250 calls per second. A zero
    // average keeps the former rate.
    if (!rateMode_ && average > 0)
        callsPerSecond_.store(1000.0f / average, std::memory_order_relaxed);
    batchReady_.store(true, std::memory_order_relaxed);
    runSum_ = 0;
    runMin_ = 1e32f;
    runMax_ = -1.0f;
    batchCalls_ = 0;
}

void CPerfCounter::Stop() {
    // The exchange lets one Stop through per Start, so an unmatched Stop adds no sample.
    if (!running_.exchange(false, std::memory_order_relaxed))
        return;
    const double ms = (NowNs() - startNs_.load(std::memory_order_relaxed)) / 1e6;
    const uint32_t n = count_.load(std::memory_order_relaxed);
    // The first sample replaces the initial 0, which would otherwise remain the minimum for good.
    minMs_.store(n == 0 ? ms : std::min(GetMinMs(), ms), std::memory_order_relaxed);
    maxMs_.store(n == 0 ? ms : std::max(GetMaxMs(), ms), std::memory_order_relaxed);
    sumMs_.store(GetSumMs() + ms, std::memory_order_relaxed);
    count_.store(n + 1, std::memory_order_relaxed);
    const float d = static_cast<float>(ms);
    runMin_ = std::min(runMin_, d);
    runMax_ = std::max(runMax_, d);
    runSum_ += d;
    if (++batchCalls_ >= std::max(callsPerPeriod_, 1))
        EndBatch();
}

std::vector<CPerfCounter*> GetPerfCounters() {
    CounterList& list = Counters();
    std::lock_guard<std::mutex> lock(list.mutex);
    return list.counters;
}

// The video engine's counters; the sound engine's and the file threads' stand
// beside the code they time.
CPerfCounter gDecompressCounter("Decompress", 25, "VideoEngine");
CPerfCounter gVideoCaptureCounter("VideoCapture", 25, "VideoEngine");
CPerfCounter gStretchCopyCounter("StretchCopy", 25, "VideoEngine");
CPerfCounter gSingleFxCounter("SingleFX", 25, "VideoEngine");
CPerfCounter gMixFxCounter("MixFX", 25, "VideoEngine");
CPerfCounter gPaintCounter("Paint", 25, "VideoEngine");
CPerfCounter gBlitCounter("Blit", 25, "VideoEngine");
CPerfCounter gRenderVisualCounter("RenderVisual", 25, "VideoEngine");
CPerfCounter gVisCalcAudCounter("Vis Calc Aud", 25, "VideoEngine");

} // namespace studio
