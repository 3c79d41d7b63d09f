#pragma once

// The mixer's worker threads: one per core (std::thread::hardware_concurrency,
// capped by the MixThreads setting), started before a play or a render. A
// block's per-track jobs are handed over through atomics only: the calling
// thread claims jobs itself and spins until the last claimed one is done, so
// it never waits on a lock, allocates or calls the system, and a worker that
// is asleep delays nothing. Each job writes only what belongs to it, so the
// result does not depend on which thread ran which job.

#include <cstdint>

// Runs job(context, index, worker) once for each index in [0, count). The
// calling thread is worker 0; workers 1 to MixPoolThreads() - 1 are the
// pool's. When the pool is not started, or has no free place because a few
// batches are under way, the calling thread runs every job itself.
// The first `pinned` jobs run on the same thread batch after batch, for
// jobs that carry a large state from one batch to the next: job 0 on the
// caller, job k on worker k, or on the caller when that worker is busy.
using MixJob = void (*)(void* context, int32_t index, int32_t worker);
void RunMixJobs(int32_t count, MixJob job, void* context, int32_t pinned = 0);

// The same jobs handed to the workers while the caller goes on with work of
// its own: StartMixJobs returns at once (having run every job itself when
// the pool has no free place for them), FinishMixJobs runs the jobs no
// worker has claimed and returns when every one is done. The thread that
// started a batch finishes it, and the context lives until then. A few
// batches, of one caller or of several, are under way at a time.
struct MixBatch {
    int32_t mb_Slot; // -1: every job is done
    int32_t mb_Count;
    int32_t mb_Pinned;
    uint32_t mb_Kept; // the pinned jobs the caller runs
};
MixBatch StartMixJobs(int32_t count, MixJob job, void* context, int32_t pinned = 0);
void FinishMixJobs(MixBatch& batch);

// Starts the workers (not on the mixing thread: it allocates) and gives
// each of them two scratch blocks of at least scratchBytes. A running pool
// of another size is restarted; a running pool with smaller scratch blocks
// gets larger ones.
// Also marks a play or a render as running: until IdleMixPool, workers
// without a job nap (the mixing thread hands over without waking anyone);
// after it they sleep until the next start.
void StartMixPool(int32_t scratchBytes);
void IdleMixPool();
void StopMixPool();
// The workers asleep until the next start.
int32_t MixPoolSleepingWorkers();
// The threads RunMixJobs shares jobs among, the calling one included: 1
// while no pool runs.
int32_t MixPoolThreads();
// The threads a pool started now would have: MixThreads when positive, else
// one per core, at most kMaxMixThreads.
int32_t WantedMixThreads();
inline constexpr int32_t kMaxMixThreads = 64;
// The most threads the mixer renders tracks on, the calling one included;
// 0 or less: one per core. The arranger reads it from its settings.
extern int32_t MixThreads;
// A worker's two scratch blocks of MixPoolScratchBytes() each (worker > 0).
int16_t* MixPoolScratch(int32_t worker, int32_t block);
int32_t MixPoolScratchBytes();
