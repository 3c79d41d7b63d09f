// A 16-bit page walker over a 64 MB disk sample, reading every value and then
// writing every value, against a plain memcpy of the same 64 MB.

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/lists.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/recording_services.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kBytes = 64 << 20;
constexpr int32_t kValues = kBytes / 2;

class DiskSample {
public:
    DiskSample() {
        InitDefaults();
        path_ = (std::filesystem::temp_directory_path() /
                 ("bench_pages_" + std::to_string(::getpid()) + ".raw"))
                    .string();
        sample_ = SampleInfo{};
        for (ListHead* list : {&sample_.si_Blocks, &sample_.si_VPointers, &sample_.si_Entries,
                               &sample_.si_MoveList, &sample_.si_Markers, &sample_.si_PlayEntries})
            NewList(list);
        ok_ = FileSampleInfo(&sample_, kValues, 16, path_.c_str(), MEM_DISK) == 1;
    }
    ~DiskSample() {
        FreeAllPagesForSI(&sample_);
        FreeSampleMem(&sample_);
        std::filesystem::remove(path_);
        FreeAppState();
    }
    bool ok() const { return ok_; }
    SampleInfo* get() { return &sample_; }

private:
    RecordingServices services_;
    std::string path_;
    SampleInfo sample_;
    bool ok_ = false;
};

void BM_PageWalkerReadThenWrite16(benchmark::State& state) {
    DiskSample disk;
    if (!disk.ok()) {
        state.SkipWithError("no disk sample");
        return;
    }
    for (auto _ : state) {
        VPointer* in = CreateShortPointer(disk.get(), 0, VP_READ, "BENCH", __LINE__);
        int64_t sum = 0;
        for (int32_t i = 0; i < kValues; ++i) {
            sum += CurrentShort(in);
            StepOn(in);
        }
        FreeVPointer(in, "BENCH", __LINE__);
        benchmark::DoNotOptimize(sum);

        VPointer* out = CreateShortPointer(disk.get(), 0, VP_WRITE, "BENCH", __LINE__);
        for (int32_t i = 0; i < kValues; ++i) {
            SetCurrentShort(out, static_cast<int16_t>(i));
            StepOn(out);
        }
        FreeVPointer(out, "BENCH", __LINE__);
        WriteAllPagesForSI(disk.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
BENCHMARK(BM_PageWalkerReadThenWrite16)->Unit(benchmark::kMillisecond);

void BM_Memcpy64MB(benchmark::State& state) {
    std::vector<char> from(kBytes, 1), to(kBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy64MB)->Unit(benchmark::kMillisecond);

} // namespace
