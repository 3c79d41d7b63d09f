/*
 * Hands out heap blocks and keeps a running byte total per memory type. Allocation adds the
 * requested size and freeing subtracts it. The block itself does not record size or type, so the
 * totals balance only when both calls name the same pair. The counters are relaxed atomics: each
 * one is exact, but they order no other memory between threads.
 */
#include "studio/engine/program/studio_memory.h"

#include "studio/engine/program/studio_shell.h"

#include <atomic>
#include <cstdlib>

namespace studio {

namespace {

// Counters are touched from the GUI thread and the loader threads.
std::atomic<int32_t> gMemoryCounters[kStudioMemoryTypes];

constexpr char kSourceName[] = "Tolvar";

std::atomic<int32_t> gFailAfter{-1};

// fetch_sub returns the old value. Armed with 2, three calls see 2, 1 and 0; the third is refused
// and leaves -1, which disarms the seam.
bool RefuseThisAllocation() {
    if (gFailAfter.load(std::memory_order_relaxed) < 0) [[likely]]
        return false;
    return gFailAfter.fetch_sub(1, std::memory_order_relaxed) == 0;
}

bool ValidType(int32_t memType) {
    return memType >= 0 && memType < kStudioMemoryTypes;
}

} // namespace

void* MyAllocGlobalPtr(int32_t size, int32_t memType) {
    if (size < 0) {
        InternalError("Negative memory allocation!", kSourceName, 1869);
        return nullptr;
    }
    // A block of size 0 is still a valid block.
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    void* p = RefuseThisAllocation()          ? nullptr
              : memType >= 0 && memType <= 14 ? std::calloc(1, bytes)
                                              : std::malloc(bytes);
    if (p == nullptr) {
        MessageBoxStr("No global memory in MyAllocGlobalPtr");
        return nullptr;
    }
    // The requested size is counted, so a block of size 0 adds nothing although one byte was taken
    // for it.
    if (ValidType(memType))
        gMemoryCounters[memType].fetch_add(size, std::memory_order_relaxed);
    else
        InternalError("Bad MemType", kSourceName, 1892);
    return p;
}

void MyFreeGlobalPtr(void* pointer, int32_t size, int32_t memType) {
    if (size < 0) {
        InternalError("Negative memory allocation!", kSourceName, 1922);
        return;
    }
    if (pointer != nullptr)
        std::free(pointer);
    else
        InternalError("Negative memory deallocation!", kSourceName, 1941);
    if (ValidType(memType))
        gMemoryCounters[memType].fetch_sub(size, std::memory_order_relaxed);
    else
        InternalError("Bad MemType", kSourceName, 1945);
}

void FailStudioAllocationAfter(int32_t successes) {
    gFailAfter.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}

int32_t GetMemoryCounter(int32_t memType) {
    return ValidType(memType) ? gMemoryCounters[memType].load(std::memory_order_relaxed) : 0;
}

} // namespace studio
