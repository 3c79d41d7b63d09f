// Storing one 8,192-frame stereo record buffer into an HD record project
// (the data and its overview written to their files) against a plain
// write() of the same bytes to a file of the same folder.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/record/record_engine.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/recording_services.h"

namespace {

constexpr int32_t kFrames = 8192;
// Two channels of two bytes each make 4 bytes a frame, so a buffer is 32,768 bytes.
constexpr int32_t kBytes = kFrames * 4;
// Buffers written before the files start again from their beginning, so a
// run does not fill the disk.
constexpr int kRewind = 2048;

std::filesystem::path Folder() {
    // The static makes the folder once per process; later calls only return its path, even if the
    // folder has been removed.
    static const std::filesystem::path folder = [] {
        std::filesystem::path f = std::filesystem::temp_directory_path() /
                                  ("brivio-record-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

std::vector<int16_t> Signal() {
    std::vector<int16_t> v(kFrames * 2);
    for (size_t i = 0; i < v.size(); ++i) {
        // A repeatable ramp from -15000 to 15000 in steps of 97: value 309 is 14973, and value 310
        // wraps round to -14931.
        v[i] = static_cast<int16_t>((static_cast<int32_t>(i) * 97) % 30001 - 15000);
    }
    return v;
}

void BM_StoreRecordedBlockHdStereo(benchmark::State& state) {
    RecordingServices services;
    InitDefaults();
    OptionFlags = 0;
    std::snprintf(HDDirectory, sizeof HDDirectory, "%s", Folder().c_str());
    std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "BENCH.HDP");
    // Starts zeroed. The format and buffer sizes must be filled in before PrepareTakeTarget, which
    // is handed the unit to set up the take.
    RecordUnit u{};
    u.ru_Bits = 16;
    u.ru_BytesPerValue = 2;
    u.ru_Tracks = 1;
    u.ru_Rate = 44100;
    u.ru_Flags = MEM_DISK | SI_STEREO;
    u.ru_BufferBytes = kBytes;
    u.ru_OverviewBytes = kBytes / 128;
    // The unit holds a bare pointer into this vector, so the vector must live, and keep its size,
    // until the loop is done. It has 256 bytes for the overview and 1,000 to spare.
    std::vector<uint8_t> overview(static_cast<size_t>(u.ru_OverviewBytes) + 1000);
    u.ru_OverviewLeft = overview.data();
    if (!PrepareTakeTarget(&u, nullptr)) {
        state.SkipWithError("no record project");
        return;
    }
    std::vector<int16_t> data = Signal();
    RecordInstance instance{};
    // Every iteration stores this same buffer, so making the signal costs no measured time.
    instance.wi_Data = reinterpret_cast<uint8_t*>(data.data());
    instance.wi_RecordUnit = &u;
    int written = 0;
    for (auto _ : state) {
        if (!StoreRecordedBlock(&u, &instance)) {
            state.SkipWithError("the write failed");
            break;
        }
        benchmark::DoNotOptimize(u.ru_LevelLeft);
        // After 2,048 buffers, 64 MiB of sample data, the clock stops for the rewind.
        if (++written == kRewind) {
            state.PauseTiming();
            written = 0;
            // The write position and both files go back together, so they keep agreeing. The files
            // return to their data offsets rather than to 0, which leaves what stands before the
            // data untouched.
            u.ru_WritePosition = 0;
            SeekMmioFile(u.ru_SampleFile1, u.ru_Track1->si_Extension->sx_DataOffset, 1);
            SeekMmioFile(u.ru_OverviewFile1, u.ru_Overview1->si_Extension->sx_DataOffset, 1);
            state.ResumeTiming();
        }
    }
    // Counts the sample data only, not the overview, so the rate compares directly with the plain
    // write.
    state.SetBytesProcessed(state.iterations() * kBytes);
    DeleteProjekt(u.ru_PPI);
    FreeAppState();
}
BENCHMARK(BM_StoreRecordedBlockHdStereo)->Unit(benchmark::kMicrosecond);

void BM_PlainWriteOfTheBuffer(benchmark::State& state) {
    // Needed although Folder() creates the folder: the library may call this function several
    // times, and each full run ends by removing it.
    std::filesystem::create_directories(Folder());
    const std::string path = (Folder() / "plain.raw").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<int16_t> data = Signal();
    int written = 0;
    for (auto _ : state) {
        // A short write counts as a failure too, since each iteration is credited with all kBytes.
        if (::write(fd, data.data(), kBytes) != kBytes) {
            state.SkipWithError("the write failed");
            break;
        }
        // Rewinds after the same 64 MiB as the record benchmark, here to 0 because the file holds
        // nothing but data.
        if (++written == kRewind) {
            state.PauseTiming();
            written = 0;
            ::lseek(fd, 0, SEEK_SET);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    ::close(fd);
    // Removes the whole folder, with anything the record benchmark left there, so this benchmark
    // is registered last.
    std::filesystem::remove_all(Folder());
}
BENCHMARK(BM_PlainWriteOfTheBuffer)->Unit(benchmark::kMicrosecond);

} // namespace
