/*
 * Wraps the C heap and keeps a running byte total per memory type. An allocation checks the size,
 * lets the simulated failure step in, takes the block and only then books its size; freeing
 * subtracts it again. Blocks carry no header, so the totals hold only when the caller passes the
 * same size and type both times. Counters and countdown are relaxed atomics: no update is lost,
 * but a sum taken while other threads allocate is no snapshot.
 */
#include "arranger/model/core/memory.h"

#include "arranger/model/core/error_report.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int32_t> gMemCounters[kMemTypeCount];

// Successful allocations left before the simulated failure; -1 when disarmed.
std::atomic<int32_t> gFailAfter{-1};

bool IsZeroFilledType(int32_t memType) {
    switch (memType) {
    case MemAppState:
    case MemPageEntry:
    case MemProjekt:
    case MemSample:
    case MemSIExtension:
    case MemVPointer:
    case MemMidiData:
    // The blocks of RAM samples and of their overviews start silent: a new
    // project, or an overview no load has computed yet, never holds noise.
    case MemRamBlock:
        return true;
    default:
        return false;
    }
}

bool SimulatedFailure() {
    // Armed with 2, two calls pass (2 to 1, 1 to 0); the third finds 0, fails and leaves -1, which
    // disarms it.
    if (gFailAfter.load(std::memory_order_relaxed) < 0) [[likely]] {
        return false;
    }
    return gFailAfter.fetch_sub(1, std::memory_order_relaxed) == 0;
}

} // namespace

void* MyGlobalAllocMemPtr(int32_t size, int32_t memType) {
    if (size < 0) {
        InternalError("Negative memory allocation!", "PRIM", __LINE__);
        return nullptr;
    }
    // A zero-byte request still gets a distinct block, which the caller frees.
    const size_t bytes = std::max<size_t>(static_cast<size_t>(size), 1);
    void* memory = nullptr;
    if (!SimulatedFailure()) {
        memory = IsZeroFilledType(memType) ? std::calloc(bytes, 1) : std::malloc(bytes);
    }
    if (memory == nullptr) {
        MessageBoxStr("No global memory in MyGlobalAllocMemPtr");
        return nullptr;
    }
    // Checked after the allocation, so a bad type still yields a block; the release likewise frees
    // first and skips the counter.
    if (memType < 0 || memType >= kMemTypeCount) {
        InternalError("Bad MemType", "PRIM", __LINE__);
        return memory;
    }
    // Books the requested size, not the rounded one: a zero-byte block adds 0.
    gMemCounters[memType].fetch_add(size, std::memory_order_relaxed);
    return memory;
}

void MyGlobalFreeMemPtr(void* memory, int32_t size, int32_t memType) {
    if (size < 0) {
        InternalError("Negative memory allocation!", "PRIM", __LINE__);
        return;
    }
    if (memory == nullptr) {
        InternalError("Negative memory deallocation!", "PRIM", __LINE__);
        return;
    }
    std::free(memory);
    if (memType < 0 || memType >= kMemTypeCount) {
        InternalError("Bad MemType", "PRIM", __LINE__);
        return;
    }
    gMemCounters[memType].fetch_sub(size, std::memory_order_relaxed);
}

int32_t GetMemTypeCounter(int32_t memType) {
    if (memType < 0 || memType >= kMemTypeCount) {
        return 0;
    }
    return gMemCounters[memType].load(std::memory_order_relaxed);
}

int64_t GetMemCounterSum() {
    // 64 bits wide, since 24 counters of 32 bits can together exceed an int32_t.
    int64_t sum = 0;
    for (const auto& counter : gMemCounters) {
        sum += counter.load(std::memory_order_relaxed);
    }
    return sum;
}

void FailAllocationAfter(int32_t successes) {
    gFailAfter.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}
