/*
 * Picks the vector path from a processor probe made once, unless gForced holds a forced one (-1
 * means none); a path numbered above the probed one is refused, so SimdPath must stay in ascending
 * order.
 */
#include "libs/equaliser/simd_path.h"

#include <atomic>

namespace {

std::atomic<int> gForced{-1};

} // namespace

SimdPath BestSimdPath() {
    static const SimdPath best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? SimdPath::Avx2 : SimdPath::Sse2;
    }();
    return best;
}

SimdPath ActiveSimdPath() {
    const int forced = gForced.load(std::memory_order_relaxed);
    return forced >= 0 ? static_cast<SimdPath>(forced) : BestSimdPath();
}

bool ForceSimdPath(SimdPath path) {
    if (static_cast<int>(path) > static_cast<int>(BestSimdPath())) {
        return false;
    }
    gForced.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}
