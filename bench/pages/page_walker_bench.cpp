// A 16-bit page walker over a 64 MB disk sample, reading every value and then
// writing every value, through spans and one value at a time, against a
// plain memcpy of the same 64 MB; and positioned reads of the sample's file
// against mapping it, block by block.

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/recording_services.h"
#include "libs/lists/lists.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t kBytes = 64 << 20;
constexpr int32_t kValues = kBytes / 2;

// The sum of n 16-bit values, n at most one block's (the 32-bit sum cannot
// overflow).
int64_t SumValues(const uint8_t* p, int32_t n) {
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) {
        int16_t v;
        std::memcpy(&v, p + 2 * k, sizeof v);
        sum += v;
    }
    return sum;
}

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
    const std::string& path() const { return path_; }
    int64_t dataOffset() const { return sample_.si_Extension->sx_DataOffset; }

private:
    RecordingServices services_;
    std::string path_;
    SampleInfo sample_;
    bool ok_ = false;
};

// The sum of all values and whether every value is its index, as the write
// pass leaves them, or else the reason; checked before timing.
std::string CheckContents(SampleInfo* sample) {
    VPointer* in = CreateShortPointer(sample, 0, VP_READ, "BENCH", __LINE__);
    if (in == nullptr) {
        return "no walker";
    }
    std::string why;
    for (int32_t i = 0; i < kValues && why.empty(); ++i) {
        if (CurrentShort(in) != static_cast<int16_t>(i)) {
            why = "value " + std::to_string(i) + " is " + std::to_string(CurrentShort(in));
        }
        StepOn(in);
    }
    FreeVPointer(in, "BENCH", __LINE__);
    return why;
}

int64_t ExpectedSum() {
    int64_t sum = 0;
    for (int32_t i = 0; i < kValues; ++i) {
        sum += static_cast<int16_t>(i);
    }
    return sum;
}

// Reading every value, then overwriting every value with its index, through
// spans; the write pass marks the blocks it overwrites whole, so they are not
// read first.
int64_t ReadThenWriteSpans(SampleInfo* sample) {
    VPointer* in = CreateShortPointer(sample, 0, VP_READ, "BENCH", __LINE__);
    int64_t sum = 0;
    for (int32_t done = 0; done < kValues;) {
        const int32_t n = std::min(SpanCount(in), kValues - done);
        sum += SumValues(SpanData(in), n);
        SpanOn(in, n);
        done += n;
    }
    FreeVPointer(in, "BENCH", __LINE__);

    MarkBlocksChanged(sample, 0, kValues);
    VPointer* out = CreateShortPointer(sample, 0, VP_WRITE, "BENCH", __LINE__);
    for (int32_t done = 0; done < kValues;) {
        const int32_t n = std::min(SpanCount(out), kValues - done);
        uint8_t* p = SpanData(out);
        for (int32_t k = 0; k < n; ++k) {
            const auto v = static_cast<int16_t>(done + k);
            std::memcpy(p + 2 * k, &v, sizeof v);
        }
        WriteSpanOn(out, n);
        done += n;
    }
    FreeVPointer(out, "BENCH", __LINE__);
    if (WriteAllPagesForSI(sample) != 1)
        throw std::runtime_error("the pages could not be written");
    return sum;
}

// The same passes one value at a time with StepOn.
int64_t ReadThenWriteSteps(SampleInfo* sample) {
    VPointer* in = CreateShortPointer(sample, 0, VP_READ, "BENCH", __LINE__);
    int64_t sum = 0;
    for (int32_t i = 0; i < kValues; ++i) {
        sum += CurrentShort(in);
        StepOn(in);
    }
    FreeVPointer(in, "BENCH", __LINE__);
    VPointer* out = CreateShortPointer(sample, 0, VP_WRITE, "BENCH", __LINE__);
    for (int32_t i = 0; i < kValues; ++i) {
        SetCurrentShort(out, static_cast<int16_t>(i));
        StepOn(out);
    }
    FreeVPointer(out, "BENCH", __LINE__);
    if (WriteAllPagesForSI(sample) != 1)
        throw std::runtime_error("the pages could not be written");
    return sum;
}

template <int64_t (*Pass)(SampleInfo*)> void BM_Walker(benchmark::State& state) {
    DiskSample disk;
    if (!disk.ok()) {
        state.SkipWithError("no disk sample");
        return;
    }
    // Two passes before timing: the second must read back what the first
    // wrote, and both must leave every value at its index on disk.
    Pass(disk.get());
    if (Pass(disk.get()) != ExpectedSum()) {
        state.SkipWithError("the read pass does not see the values written");
        return;
    }
    FreeAllPagesForSI(disk.get());
    if (const std::string why = CheckContents(disk.get()); !why.empty()) {
        state.SkipWithError(("after writing: " + why).c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pass(disk.get()));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
void BM_PageWalkerReadThenWrite16(benchmark::State& state) {
    BM_Walker<ReadThenWriteSpans>(state);
}
BENCHMARK(BM_PageWalkerReadThenWrite16)->Unit(benchmark::kMillisecond);
void BM_PageWalkerReadThenWrite16Steps(benchmark::State& state) {
    BM_Walker<ReadThenWriteSteps>(state);
}
BENCHMARK(BM_PageWalkerReadThenWrite16Steps)->Unit(benchmark::kMillisecond);

// Times one pass over the sample's file (holding every value at its index)
// through a descriptor of its own; the pass returns the values' sum, which
// must be right twice before timing.
template <class Pass> void TimeFilePass(benchmark::State& state, int flags, Pass pass) {
    DiskSample disk;
    if (!disk.ok()) {
        state.SkipWithError("no disk sample");
        return;
    }
    ReadThenWriteSpans(disk.get());
    const int fd = ::open(disk.path().c_str(), flags);
    if (fd < 0 || pass(fd, disk.dataOffset()) != ExpectedSum() ||
        pass(fd, disk.dataOffset()) != ExpectedSum()) {
        state.SkipWithError("the file does not give the values");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(pass(fd, disk.dataOffset()));
        }
        state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// The sum of the file's values read with positioned reads of a block into
// one page.
int64_t ReadBlocks(int fd, int64_t offset, std::vector<uint8_t>& page) {
    int64_t sum = 0;
    for (int64_t at = 0; at < kBytes; at += kBlockSize) {
        if (::pread(fd, page.data(), kBlockSize, offset + at) != kBlockSize) {
            return -1;
        }
        sum += SumValues(page.data(), kBlockSize / 2);
    }
    return sum;
}

// The two ways of bringing a disk sample's bytes into memory, on the same
// 64 MB file in the page cache: positioned reads of 32 KB into one page, and
// a read-only mapping of the file in 32 KB windows. Each sums the values.
void BM_ReadBlocksPositioned(benchmark::State& state) {
    std::vector<uint8_t> page(kBlockSize);
    TimeFilePass(state, O_RDONLY,
                 [&](int fd, int64_t offset) { return ReadBlocks(fd, offset, page); });
}
BENCHMARK(BM_ReadBlocksPositioned)->Unit(benchmark::kMillisecond);

void BM_ReadBlocksMapped(benchmark::State& state) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    TimeFilePass(state, O_RDONLY, [&](int fd, int64_t offset) {
        int64_t sum = 0;
        for (int64_t at = 0; at < kBytes; at += kBlockSize) {
            // A window starts at a page border of the file.
            const int64_t start = offset + at;
            const int64_t base = start / pageSize * pageSize;
            const size_t length = static_cast<size_t>(start - base + kBlockSize);
            void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, base);
            if (map == MAP_FAILED) {
                return int64_t{-1};
            }
            sum += SumValues(static_cast<const uint8_t*>(map) + (start - base), kBlockSize / 2);
            ::munmap(map, length);
        }
        return sum;
    });
}
BENCHMARK(BM_ReadBlocksMapped)->Unit(benchmark::kMillisecond);

// The file traffic of the walker benchmark alone: every block read with a
// positioned read and written back with a positioned write, no walker.
void BM_FileReadThenWrite64MB(benchmark::State& state) {
    std::vector<uint8_t> page(kBlockSize);
    TimeFilePass(state, O_RDWR, [&](int fd, int64_t offset) {
        const int64_t sum = ReadBlocks(fd, offset, page);
        for (int64_t at = 0; at < kBytes; at += kBlockSize) {
            const auto first = static_cast<int32_t>(at / 2);
            uint8_t* const p = page.data();
            for (int32_t k = 0; k < kBlockSize / 2; ++k) {
                const auto v = static_cast<int16_t>(first + k);
                std::memcpy(p + 2 * k, &v, sizeof v);
            }
            if (::pwrite(fd, page.data(), kBlockSize, offset + at) != kBlockSize) {
                return int64_t{-1};
            }
        }
        return sum;
    });
}
BENCHMARK(BM_FileReadThenWrite64MB)->Unit(benchmark::kMillisecond);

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
