// The resampler and the time stretcher over a 10-minute 16-bit stereo disk
// sample at factors 0.5, 1.2 and 2.0, in frames per second of input. The
// sample holds the data of the WAVE file BRIVIO_KERNEL_INPUT names (the
// script beside this file times sox on the same file), else two sines.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/edit/sample_kernels.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/recording_services.h"
#include "bench/edit/kernel_input.h"
#include "libs/lists/lists.h"

namespace {

// Times the resampling and stretching kernels on long disk samples. Run does the work for both: it
// creates an input and an output sample, fills the input, runs the kernel once and checks the
// result, then repeats the kernel in the timed loop. The loop also writes out the output's pages,
// so the figure covers disk output as well as arithmetic. The same two samples serve each pass,
// which overwrites the output of the one before.
constexpr int32_t kFrames = kKernelFrames;

class DiskSample {
public:
    DiskSample(const std::string& name, int32_t frames)
        : path_(KernelFolder() + "/bench_kernels_" + std::to_string(::getpid()) + "_" + name +
                ".raw") {
        sample_ = SampleInfo{};
        // The list heads are set up before FileSampleInfo receives the sample.
        for (ListHead* list : {&sample_.si_Blocks, &sample_.si_VPointers, &sample_.si_Entries,
                               &sample_.si_MoveList, &sample_.si_Markers, &sample_.si_PlayEntries})
            NewList(list);
        // The length is counted in 16-bit values over both channels, hence frames * 2. A failure
        // is kept in ok_, which Run tests before using the sample.
        ok_ = FileSampleInfo(&sample_, frames * 2, 16, path_.c_str(), MEM_DISK) == 1;
        sample_.si_Channels = 2;
    }
    ~DiskSample() {
        // The pages go first, then the sample's memory, and the backing file last, when nothing
        // here uses it any more.
        FreeAllPagesForSI(&sample_);
        FreeSampleMem(&sample_);
        std::filesystem::remove(path_);
    }
    bool ok() const { return ok_; }
    SampleInfo* get() { return &sample_; }

private:
    std::string path_;
    SampleInfo sample_;
    bool ok_ = false;
};

// The services member is built before the constructor's body runs and destroyed after the
// destructor's body, so it exists during both InitDefaults and FreeAppState.
struct Program {
    Program() { InitDefaults(); }
    ~Program() { FreeAppState(); }
    RecordingServices services;
};

using Kernel = int (*)(SampleInfo*, SampleInfo*, int32_t, int32_t, double);

// The output's first frame and some sound in its middle, checked once
// before timing (the length is checked by the caller).
std::string CheckOutput(SampleInfo* in, SampleInfo* out) {
    int16_t first[2] = {}, want[2] = {};
    ReadPosition(in, want, 4, 0);
    ReadPosition(out, first, 4, 0);
    if (first[0] != want[0] || first[1] != want[1])
        return "the first frame is not the input's";
    std::vector<int16_t> middle(4000);
    // si_Length counts two-byte values, so the same number taken as a byte offset lies halfway
    // through the data; / 4 * 4 rounds it down to a whole stereo frame. At factor 0.5 that is byte
    // 26,460,000 of 52,920,000.
    ReadPosition(out, middle.data(), 8000, out->si_Length / 4 * 4);
    for (int16_t v : middle)
        if (v != 0)
            return "";
    return "the output is silent in its middle";
}

void Run(benchmark::State& state, Kernel kernel, double factor) {
    // Declared before the samples, so it is destroyed after them and the program state outlives
    // their cleanup.
    Program program;
    DiskSample in("in", kFrames);
    const int32_t outFrames = static_cast<int32_t>(kFrames * factor);
    DiskSample out("out", outFrames);
    if (!in.ok() || !out.ok()) {
        state.SkipWithError("no disk samples");
        return;
    }
    const std::vector<int16_t> values = KernelInputValues();
    // The size is passed in bytes: 52,920,000 values make 105,840,000 bytes, which fits an
    // int32_t.
    if (WritePosition(in.get(), values.data(), static_cast<int32_t>(values.size() * 2), 0) != 1) {
        state.SkipWithError("the input could not be written");
        return;
    }
    if (kernel(in.get(), out.get(), 0, 1, factor) != 1) {
        state.SkipWithError("the kernel failed");
        return;
    }
    if (WriteAllPagesForSI(out.get()) != 1) {
        state.SkipWithError("the output could not be written");
        return;
    }
    if (out.get()->si_Length != outFrames * 2) {
        state.SkipWithError("wrong output length");
        return;
    }
    const std::string fault = CheckOutput(in.get(), out.get());
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel(in.get(), out.get(), 0, 1, factor));
        benchmark::DoNotOptimize(WriteAllPagesForSI(out.get()));
    }
    // Counts input frames whatever the factor, so rates at different factors refer to the same
    // amount of source sound.
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Resample16(benchmark::State& state) {
    // Benchmark arguments are integers, so factors are given in tenths: 12 becomes 1.2.
    Run(state, ResampleChannel16, state.range(0) / 10.0);
}
void BM_Stretch16(benchmark::State& state) {
    Run(state, StretchChannel16, state.range(0) / 10.0);
}

BENCHMARK(BM_Resample16)->Arg(5)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stretch16)
    ->Arg(5)
    ->Arg(12)
    ->Arg(15)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
