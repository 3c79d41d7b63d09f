// A master block through a chain holding the tests' gain, fed as playback
// feeds it, against the plug-in run straight on the same block with the
// same 16-bit conversion, and the library's own lv2bench at the same block
// length; and the heap calls made per block.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/effects/plugins/plugin_host.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "platform/fx/class_id.h"
#include "platform/fx/instance_node.h"

namespace {

// Measures one plug-in by three routes: inside a chain, by direct calls on an instance, and
// through an outside command. The first two fill the same sine block, process it once in place and
// check it before the loop, then restore the input after each pass. gAllocations is raised by the
// replaced operator new at the file's end; the chain benchmark reads it on both sides of its loop,
// so that allocations made during setup stay out of the figure.
std::atomic<long> gAllocations{0};

constexpr const char* kGain = "urn:brivio:test:gain";

// Built on the first call and kept until the program ends, so the host and the direct instances
// share one catalog.
const platform::fx::PlugInCatalog& Catalog() {
    static platform::fx::PlugInCatalog catalog(FX_TEST_LV2_DIR);
    return catalog;
}

// Called at the head of every chain run; the flag lets only the first call start the host. The
// profile is static so that it outlives this call.
void StartHost() {
    static bool started = false;
    if (started)
        return;
    started = true;
    static DefaultPlugInHostProfile profile;
    StartPlugInHostOn(ThePlugInHost(), profile, Catalog(), "/tmp");
}

// Left and right alternate and are successive points of one sine. The peak of 20000 fits in 16
// bits.
std::vector<int16_t> Block(int32_t frames) {
    std::vector<int16_t> b(size_t(frames) * 2);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<int16_t>(std::lround(20000 * std::sin(double(i) * 0.01)));
    return b;
}

// The gain of -6.0206 dB halves every sample; its output is checked
// before a run is timed.
bool Halved(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
    // Doubling the output doubles its rounding error, so a difference of 2 lets the output be one
    // step off: an input of 1001 passes with 500 or 501, but 499 gives 998, which is 3 away.
    for (size_t i = 0; i < in.size(); ++i)
        if (std::abs(2 * int(out[i]) - int(in[i])) > 2)
            return false;
    return in.size() == out.size();
}

void BM_FeedMasterPlugInGraph(benchmark::State& state) {
    StartHost();
    const auto frames = static_cast<int32_t>(state.range(0));
    // Set before the chain is made, so that the length in force is this run's and not the one the
    // previous run left.
    Playback().CurrentBufferFrames = frames;
    ProjektInfo project{};
    project.pi_Kind = 2;
    project.pi_Rate = 44100;
    PlugInChain* chain = nullptr;
    CreatePlugInChain(&chain, &project, 1, 2);
    const int32_t number = ThePlugInHost().ListedNumber(platform::fx::ClassIdOfUri(kGain));
    // Listed numbers run two ahead of the index passed on, so number 2 becomes index 0; a smaller
    // number is turned away before the subtraction.
    if (number < 2 || InsertPlugInFilter(chain, -1, number - 2) != 0) {
        state.SkipWithError("the tests' gain is not listed");
        return;
    }
    chain->plugIns[0]->Instance().SetControl(0, -6.0206f);
    RunPlugInGraph(chain);
    const auto in = Block(frames);
    auto block = in;
    // The size is in bytes, four to a stereo frame: 256 frames are 1024 bytes.
    FeedMasterPlugInGraph(block.data(), frames * 4, chain);
    if (!Halved(in, block)) {
        state.SkipWithError("the chain's output is not the input halved");
        return;
    }
    block = in;
    const long before = gAllocations.load();
    for (auto _ : state) {
        FeedMasterPlugInGraph(block.data(), frames * 4, chain);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        // Without this the block would be halved again on each pass. Assigning a vector of equal
        // size reuses the storage, so the copy adds nothing to the heap count.
        block = in;
    }
    state.counters["allocations_per_block"] =
        double(gAllocations.load() - before) / double(state.iterations());
    StopPlugInGraph(chain);
    DeleteChain(&chain, 0);
}

void BM_DirectRun(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    auto instance = platform::fx::PlugInInstance::Create(Catalog(), kGain, 44100, frames);
    if (!instance) {
        state.SkipWithError("the tests' gain is not listed");
        return;
    }
    instance->SetControl(0, -6.0206f);
    const auto in = Block(frames);
    auto block = in;
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    // Stays valid through the loop, since assigning the equally long input to block does not move
    // its storage.
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    const auto run = [&] {
        platform::fx::SamplesToFloat(bytes, left.data(), right.data(), frames);
        instance->Run(left.data(), right.data(), frames);
        platform::fx::FloatToSamples(left.data(), right.data(), bytes, frames);
    };
    run();
    if (!Halved(in, block)) {
        state.SkipWithError("the plug-in's output is not the input halved");
        return;
    }
    block = in;
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        block = in;
    }
}

BENCHMARK(BM_FeedMasterPlugInGraph)->Arg(256)->Arg(8192);
BENCHMARK(BM_DirectRun)->Arg(256)->Arg(8192);

// lv2bench runs the plug-in on float blocks without a conversion; its
// seconds for the whole run become the time of one block.
void BM_Lv2bench(benchmark::State& state) {
    const long frames = state.range(0);
    constexpr long kBlocks = 2000;
    const std::string cmd = std::string("LV2_PATH=") + FX_TEST_LV2_DIR + " lv2bench -b " +
                            std::to_string(frames) + " -n " + std::to_string(frames * kBlocks) +
                            " " + kGain + " 2>/dev/null";
    for (auto _ : state) {
        // Stays -1 both when the command cannot be started and when it prints no number, so one
        // test catches either.
        double seconds = -1;
        if (FILE* out = popen(cmd.c_str(), "r")) {
            if (std::fscanf(out, "%lf", &seconds) != 1)
                seconds = -1;
            pclose(out);
        }
        if (seconds < 0) {
            state.SkipWithError("lv2bench did not run the tests' gain");
            return;
        }
        // One iteration is one whole lv2bench run: 0.4 s for 2000 blocks is recorded as 0.0002 s.
        state.SetIterationTime(seconds / kBlocks);
    }
}

BENCHMARK(BM_Lv2bench)->Arg(256)->Arg(8192)->UseManualTime()->Iterations(3);

} // namespace

// Counts the program's heap calls; the sizes and the rest are the C heap's.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
