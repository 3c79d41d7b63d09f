// FastCopy and FastFill against the C library at the block sizes the studio
// uses, with the streaming path enabled as the setting Intel_PIII does.

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "studio/engine/program/fast_memory.h"

namespace {

struct Buffers {
    explicit Buffers(std::size_t n) : source(n), target(n) {
        // The added 1 makes the first byte 1 and not 0. As 31 is odd, any 256 bytes in a row hold
        // each value once.
        for (std::size_t i = 0; i < n; ++i)
            source[i] = static_cast<uint8_t>(i * 31 + 1);
    }
    std::vector<uint8_t> source, target;
};

// Samples one byte in 4,093, 17 of them in a 64 KB block. The odd stride lands on changing pattern
// values, so a block left untouched shows up.
void Check(const Buffers& b, bool zero) {
    for (std::size_t i = 0; i < b.target.size(); i += 4093)
        if (b.target[i] != (zero ? 0 : b.source[i]))
            throw std::runtime_error("the routine did not do its work");
}

template <bool Ours> void BM_Copy(benchmark::State& state) {
    SetSseOptimisation(true);
    Buffers b(static_cast<std::size_t>(state.range(0)));
    auto run = [&] {
        if (Ours)
            FastCopy(b.target.data(), b.source.data(), b.target.size());
        else
            std::memcpy(b.target.data(), b.source.data(), b.target.size());
    };
    // Run and checked once before timing, which also brings the pages of both buffers into memory.
    run();
    Check(b, false);
    for (auto _ : state) {
        run();
        // Makes the compiler treat the target as read, so that the copy cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <bool Ours> void BM_Fill(benchmark::State& state) {
    SetSseOptimisation(true);
    Buffers b(static_cast<std::size_t>(state.range(0)));
    // Starts from non-zero contents. A new vector is already zero, and the check would then pass
    // for a fill that did nothing.
    b.target = b.source;
    auto run = [&] {
        if (Ours)
            FastFill(b.target.data(), b.target.size());
        else
            std::memset(b.target.data(), 0, b.target.size());
    };
    run();
    Check(b, true);
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

#define SIZES Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Arg(8 << 20)
BENCHMARK(BM_Copy<true>)->Name("FastCopy")->SIZES;
BENCHMARK(BM_Copy<false>)->Name("memcpy")->SIZES;
BENCHMARK(BM_Fill<true>)->Name("FastFill")->SIZES;
BENCHMARK(BM_Fill<false>)->Name("memset")->SIZES;

} // namespace
