#include "libs/mix_pool/mix_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

int32_t MixThreads;

namespace {

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// The ticket packs the batch's generation, the next unclaimed index and the
// job count into one word, so that a claim is one compare-and-swap and a
// worker can never claim a job of a batch other than the one it read.
constexpr int kGenerationShift = 32;
constexpr int kNextShift = 16;
constexpr uint64_t kField = 0xffff;
constexpr int32_t kMaxJobs = 0xffff;

// A worker yields this long after its last job. Then, while a play or a
// render runs, it naps, each nap twice the last from kFirstNap up to
// kLongestNap: the mixing thread hands over without a notify (a system call
// while anyone waits), so napping workers are what it finds. With no play or
// render running a worker sleeps on the wake word until the next start.
constexpr auto kSpinTime = std::chrono::milliseconds(2);
constexpr auto kFirstNap = std::chrono::microseconds(50);
constexpr auto kLongestNap = std::chrono::microseconds(1000);

// A batch of jobs handed over: a caller owns a slot from its start to the
// end of its last job, so that a play, a render's sum and the two blocks
// it renders ahead can each have one under way at the same time.
struct Slot {
    std::atomic<uint64_t> ticket{0};
    std::atomic<int32_t> done{0};
    std::atomic<MixJob> job{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<bool> owned{false};
};

constexpr int kSlots = 4;

// A worker's pinned job, (slot << 16 | index) + 1, or 0.
struct alignas(64) Mailbox {
    std::atomic<uint32_t> job{0};
};

struct Pool {
    Slot slots[kSlots];
    Mailbox mail[kMaxMixThreads];
    // Held while the workers are started or stopped, with every slot.
    std::atomic<bool> busy{false};
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> wake{0};
    std::atomic<int32_t> threads{1};
    // Whether a play or a render runs (from StartMixPool to IdleMixPool).
    std::atomic<bool> running{false};
    std::atomic<int32_t> sleeping{0};
    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<int16_t[]>> scratch;
    std::atomic<int32_t> scratchBytes{0};

    ~Pool() {
        stop.store(true);
        wake.fetch_add(1);
        wake.notify_all();
        for (std::thread& t : workers) {
            t.join();
        }
    }
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

void RunJob(Slot& slot, int32_t index, int32_t worker) {
    slot.job.load(std::memory_order_relaxed)(slot.context.load(std::memory_order_relaxed), index,
                                             worker);
    slot.done.fetch_add(1, std::memory_order_release);
}

uint32_t MailOf(int32_t slot, int32_t index) {
    return (static_cast<uint32_t>(slot) << 16 | static_cast<uint32_t>(index)) + 1;
}

// Hands a job of the slot to a worker's box; false when the box is full.
bool Post(Pool& pool, int32_t slot, int32_t index, int32_t worker) {
    uint32_t empty = 0;
    return pool.mail[worker].job.compare_exchange_strong(
        empty, MailOf(slot, index), std::memory_order_release, std::memory_order_relaxed);
}

// Runs the job pinned to the worker, if one waits. Returns whether one ran.
bool RunMail(Pool& pool, int32_t worker) {
    Mailbox& box = pool.mail[worker];
    if (box.job.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    const uint32_t v = box.job.exchange(0, std::memory_order_acquire);
    if (v == 0) {
        return false;
    }
    RunJob(pool.slots[(v - 1) >> 16], static_cast<int32_t>((v - 1) & 0xffff), worker);
    return true;
}

// Claims and runs jobs of the batch the slot's ticket names until none is
// left, and between them the worker's pinned job. Returns whether a job ran.
bool RunClaimed(Pool& pool, Slot& slot, int32_t worker) {
    bool ran = false;
    uint64_t t = slot.ticket.load(std::memory_order_acquire);
    for (;;) {
        const auto next = static_cast<int32_t>((t >> kNextShift) & kField);
        const auto count = static_cast<int32_t>(t & kField);
        if (next >= count) {
            return ran;
        }
        if (!slot.ticket.compare_exchange_weak(t, t + (uint64_t{1} << kNextShift),
                                               std::memory_order_acquire,
                                               std::memory_order_acquire)) {
            continue;
        }
        // The batch cannot end while this claimed job is not done, so its
        // job and context stay those published with the ticket.
        RunJob(slot, next, worker);
        ran = true;
        if (worker > 0) {
            RunMail(pool, worker);
        }
        t = slot.ticket.load(std::memory_order_acquire);
    }
}

// The worker's pinned job, then jobs of every slot, the oldest slots first.
bool RunAnyClaimed(Pool& pool, int32_t worker) {
    bool ran = RunMail(pool, worker);
    for (Slot& slot : pool.slots) {
        ran = RunClaimed(pool, slot, worker) || ran;
    }
    return ran;
}

void WorkerLoop(Pool& pool, int32_t worker) {
    using Clock = std::chrono::steady_clock;
    auto lastWork = Clock::now();
    auto nap = kFirstNap;
    while (!pool.stop.load(std::memory_order_acquire)) {
        if (RunAnyClaimed(pool, worker)) {
            lastWork = Clock::now();
            nap = kFirstNap;
            continue;
        }
        const uint32_t seen = pool.wake.load(std::memory_order_acquire);
        if (Clock::now() - lastWork < kSpinTime) {
            // Yielding, not spinning: on a loaded machine the core goes to a
            // thread that holds a claimed job.
            std::this_thread::yield();
        } else if (pool.running.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(nap);
            nap = std::min<std::chrono::microseconds>(2 * nap, kLongestNap);
        } else {
            pool.sleeping.fetch_add(1, std::memory_order_relaxed);
            // A start or a stop after `seen` was read changes the word, so
            // the wait returns at once.
            if (!pool.stop.load(std::memory_order_acquire) &&
                !pool.running.load(std::memory_order_acquire)) {
                pool.wake.wait(seen, std::memory_order_acquire);
            }
            pool.sleeping.fetch_sub(1, std::memory_order_relaxed);
            lastWork = Clock::now();
            nap = kFirstNap;
        }
    }
}

// Takes the pool and every slot from the callers: a batch started now
// runs on its caller alone.
void Acquire(Pool& pool) {
    while (pool.busy.exchange(true, std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    for (Slot& slot : pool.slots) {
        while (slot.owned.exchange(true, std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
}

void Release(Pool& pool) {
    for (Slot& slot : pool.slots) {
        slot.owned.store(false, std::memory_order_release);
    }
    pool.busy.store(false, std::memory_order_release);
}

void Wake(Pool& pool) {
    pool.wake.fetch_add(1, std::memory_order_release);
    pool.wake.notify_all();
}

void StopLocked(Pool& pool) {
    pool.stop.store(true, std::memory_order_release);
    Wake(pool);
    for (std::thread& t : pool.workers) {
        t.join();
    }
    pool.workers.clear();
    pool.stop.store(false, std::memory_order_release);
    pool.threads.store(1, std::memory_order_release);
}

} // namespace

int32_t WantedMixThreads() {
    const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(MixThreads > 0 ? MixThreads : cores, 1, kMaxMixThreads);
}

void StartMixPool(int32_t scratchBytes) {
    Pool& pool = ThePool();
    const int32_t wanted = WantedMixThreads();
    Acquire(pool);
    if (pool.threads.load() != wanted || scratchBytes > pool.scratchBytes) {
        StopLocked(pool);
        const int32_t bytes = std::max(pool.scratchBytes.load(), (scratchBytes + 63) / 64 * 64);
        pool.scratch.clear();
        for (int32_t i = 0; i < 2 * wanted; ++i) {
            pool.scratch.push_back(
                std::make_unique<int16_t[]>(static_cast<size_t>(std::max(bytes, 2)) / 2));
        }
        pool.scratchBytes.store(bytes, std::memory_order_release);
        for (int32_t w = 1; w < wanted; ++w) {
            pool.workers.emplace_back(WorkerLoop, std::ref(pool), w);
        }
        pool.threads.store(wanted, std::memory_order_release);
    }
    pool.running.store(true, std::memory_order_release);
    Wake(pool);
    Release(pool);
}

void IdleMixPool() {
    ThePool().running.store(false, std::memory_order_release);
}

int32_t MixPoolSleepingWorkers() {
    return ThePool().sleeping.load(std::memory_order_relaxed);
}

void StopMixPool() {
    Pool& pool = ThePool();
    Acquire(pool);
    StopLocked(pool);
    Release(pool);
}

int32_t MixPoolThreads() {
    return ThePool().threads.load(std::memory_order_acquire);
}

int16_t* MixPoolScratch(int32_t worker, int32_t block) {
    Pool& pool = ThePool();
    const auto at = static_cast<size_t>(2 * worker + block);
    return at < pool.scratch.size() ? pool.scratch[at].get() : nullptr;
}

int32_t MixPoolScratchBytes() {
    return ThePool().scratchBytes.load(std::memory_order_acquire);
}

MixBatch StartMixJobs(int32_t count, MixJob job, void* context, int32_t pinned) {
    Pool& pool = ThePool();
    Slot* slot = nullptr;
    const int32_t threads = pool.threads.load(std::memory_order_acquire);
    if (count > 1 && count <= kMaxJobs && threads > 1) {
        for (Slot& s : pool.slots) {
            if (!s.owned.load(std::memory_order_relaxed) &&
                !s.owned.exchange(true, std::memory_order_acquire)) {
                slot = &s;
                break;
            }
        }
    }
    if (slot == nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            job(context, i, 0);
        }
        return {-1, count, 0, 0};
    }
    pinned = std::clamp(pinned, 0, std::min({count, threads, 32}));
    slot->job.store(job, std::memory_order_relaxed);
    slot->context.store(context, std::memory_order_relaxed);
    slot->done.store(0, std::memory_order_relaxed);
    const uint64_t generation =
        (slot->ticket.load(std::memory_order_relaxed) >> kGenerationShift) + 1;
    const auto at = static_cast<int32_t>(slot - pool.slots);
    // The pinned jobs are not claimed through the ticket.
    slot->ticket.store((generation << kGenerationShift) |
                           (static_cast<uint64_t>(pinned) << kNextShift) |
                           static_cast<uint64_t>(count),
                       std::memory_order_release);
    // A worker whose box is full (another batch's job) leaves its pinned
    // job to the caller.
    uint32_t kept = pinned > 0 ? 1u : 0u;
    for (int32_t k = 1; k < pinned; ++k) {
        if (!Post(pool, at, k, k)) {
            kept |= 1u << k;
        }
    }
    return {at, count, pinned, kept};
}

void FinishMixJobs(MixBatch& batch) {
    if (batch.mb_Slot < 0) {
        return;
    }
    Pool& pool = ThePool();
    Slot& slot = pool.slots[batch.mb_Slot];
    for (int32_t k = 0; k < batch.mb_Pinned; ++k) {
        if (batch.mb_Kept & (1u << k)) {
            RunJob(slot, k, 0);
        }
    }
    RunClaimed(pool, slot, 0);
    const int32_t threads = pool.threads.load(std::memory_order_relaxed);
    while (slot.done.load(std::memory_order_acquire) < batch.mb_Count) {
        // A job handed to a worker that has not taken it yet (it is busy or
        // not given the core) runs here.
        for (int32_t k = 1; k < threads; ++k) {
            uint32_t v = pool.mail[k].job.load(std::memory_order_relaxed);
            if (v != 0 && static_cast<int32_t>((v - 1) >> 16) == batch.mb_Slot &&
                pool.mail[k].job.compare_exchange_strong(v, 0, std::memory_order_acquire,
                                                         std::memory_order_relaxed)) {
                RunJob(slot, static_cast<int32_t>((v - 1) & 0xffff), 0);
            }
        }
        Relax();
    }
    slot.owned.store(false, std::memory_order_release);
    batch.mb_Slot = -1;
}

void RunMixJobs(int32_t count, MixJob job, void* context, int32_t pinned) {
    MixBatch batch = StartMixJobs(count, job, context, pinned);
    FinishMixJobs(batch);
}
