// The grab of a 10-minute two-track disc image into one HD project (both
// channel files and their overviews), against cd-read writing the same
// sectors to one file. Before anything is timed, one grab's channel files
// and cd-read's output are compared with the image.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/shell/frame/media/cd_drop.h"
#include "platform/cd/cd_drive.h"
#include "platform/cd/testing/cd_image.h"
#include "platform/ui/windows/application.h"

namespace {

namespace fs = std::filesystem;

// Two tracks of five minutes.
constexpr int32_t kTrackSectors = 22500;

// Times the grab of both tracks of a generated disc image and, for comparison, an outside command
// that extracts the same sectors. Both benchmarks use one image, made on first use in a temporary
// folder whose name holds the process id. The grab writes into the folder's hd subfolder, which
// RemoveGrab empties before each grab so that each starts from the same state. Each benchmark
// compares one full result with the image's bytes before its timed loop starts.
struct Disc {
    fs::path folder;
    platform::testing::CdImage image;
};

// A function-local static runs the lambda once, so later callers get the same folder and image
// without the cost of making them again.
const Disc& TheDisc() {
    static const Disc disc = [] {
        Disc d;
        d.folder = fs::temp_directory_path() / ("brivio-cd-bench-" + std::to_string(::getpid()));
        fs::create_directories(d.folder / "hd");
        d.image = platform::testing::MakeCdImage(d.folder.string(), "disc",
                                                 {kTrackSectors, kTrackSectors});
        return d;
    }();
    return disc;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The grab's project, closed, and its files.
void RemoveGrab() {
    char name[] = "CDTracks1.HDP";
    NewProjektParams r{};
    r.np_Name = name;
    r.np_Folder = HDDirectory;
    r.np_Kind = KIND_PHYSICAL;
    r.np_Flags = MEM_DISK;
    r.np_TrackCount = 2;
    // The record describes the project a grab leaves open. It is looked up and deleted first, and
    // its files are removed from the folder after that.
    if (ProjektInfo* p = FindOpenProjekt(&r))
        DeleteProjekt(p);
    for (const auto& e : fs::directory_iterator(TheDisc().folder / "hd"))
        fs::remove(e.path());
    // With the counter back at 1 the next grab is named CDTracks1 again, the name that the record
    // above and the file checks below rely on.
    CdGrabCounter = 1;
}

// One channel of the whole image, as the grab writes it.
bool ChannelMatches(const fs::path& file, int channel) {
    const std::vector<uint8_t> got = ReadAll(file);
    const std::vector<uint8_t>& all = TheDisc().image.bytes;
    // A stereo frame takes four bytes, two for each channel, so this is the number of 16-bit
    // values in one channel.
    const size_t values = all.size() / 4;
    if (got.size() < values * 2)
        return false;
    // Compares the end of the file, so anything stored ahead of the samples is skipped. For
    // channel 1 and i = 1, bytes 2 and 3 of the data must equal bytes 6 and 7 of the image.
    const uint8_t* data = got.data() + got.size() - values * 2;
    for (size_t i = 0; i < values; ++i)
        if (data[2 * i] != all[4 * i + 2 * channel] ||
            data[2 * i + 1] != all[4 * i + 2 * channel + 1])
            return false;
    return true;
}

void BM_GrabTwoTracks(benchmark::State& state) {
    const Disc& disc = TheDisc();
    RecordingServices services;
    InitDefaults();
    platform::EnsureUiApplication();
    std::snprintf(HDDirectory, sizeof HDDirectory, "%s", (disc.folder / "hd").c_str());
    CurrentProjekt = nullptr;
    std::unique_ptr<platform::CdDrive> cd = platform::CdDrive::Open(disc.image.cue);
    // Two tracks of 22500 sectors at 2352 bytes give 105,840,000 bytes, of which each channel file
    // holds half.
    const int64_t bytes = int64_t{2} * kTrackSectors * 2352;
    RemoveGrab();
    GrabCdTracks(*cd, {1, 2}, bytes);
    if (!ChannelMatches(disc.folder / "hd" / "CDTracks1.S0\xC2\xB0", 0) ||
        !ChannelMatches(disc.folder / "hd" / "CDTracks1.S1\xC2\xB0", 1)) {
        state.SkipWithError("the grabbed channel files differ from the image");
        return;
    }
    for (auto _ : state) {
        // Clearing away the previous grab is kept off the clock, so only the grab itself is
        // measured.
        state.PauseTiming();
        RemoveGrab();
        state.ResumeTiming();
        GrabCdTracks(*cd, {1, 2}, bytes);
        state.PauseTiming();
        std::error_code ec;
        if (fs::file_size(disc.folder / "hd" / "CDTracks1.S1\xC2\xB0", ec) < size_t(bytes) / 2)
            state.SkipWithError("a grab wrote no channel file");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    RemoveGrab();
    FreeAppState();
}
BENCHMARK(BM_GrabTwoTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CdRead(benchmark::State& state) {
    const Disc& disc = TheDisc();
    const fs::path out = disc.folder / "cd-read.raw";
    const std::string command = "cd-read --no-header -c '" + disc.image.cue +
                                "' -m audio -s 0 -n " + std::to_string(2 * kTrackSectors) +
                                " -o '" + out.string() + "' >/dev/null 2>&1";
    // The output is read back only if the command succeeded. It must match the whole image, not
    // just its length.
    if (std::system(command.c_str()) != 0 || ReadAll(out) != disc.image.bytes) {
        state.SkipWithError("cd-read gave other bytes than the image");
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cd-read failed");
    state.SetBytesProcessed(state.iterations() * int64_t{2} * kTrackSectors * 2352);
    fs::remove(out);
}
// The work happens in a child process, whose CPU time is not counted as this process's, so
// wall-clock time is used. It includes starting the shell and the command.
BENCHMARK(BM_CdRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
