// Resampled copies of a 10-minute 16-bit stereo disk project, the same sound
// at half the rate (mode 0, x0.5) and the tempo change x1.5 (mode 3), in
// frames per second of input: the copy adds the new document, overviews and
// views to the bare kernels of bench_kernels. The project holds the data of
// the WAVE file BRIVIO_KERNEL_INPUT names, else two sines.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/effects/stretch/resample_object.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "bench/edit/kernel_input.h"
#include "platform/ui/core/documents/document_template.h"

namespace {

// Times whole resampled copies of a project, from the call on the source to the finished new
// project. Program sets up the defaults, a disk folder of its own and a document template without
// a real window, and takes them down again at the end of each Run. Run writes the source through a
// sample pointer, checks one copy for length and sound, then makes further copies of the same
// source in the timed loop.
constexpr int32_t kFrames = kKernelFrames;

struct Program {
    Program() : folder(KernelFolder() + "/bench_resample_" + std::to_string(::getpid())) {
        InitDefaults();
        std::filesystem::create_directories(folder);
        // HDDirectory must be set before Run, which passes it to the source's record as the folder
        // for its files.
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder.c_str());
        SetDocumentTemplate(&docTemplate);
    }
    ~Program() {
        // Documents are closed while the template is still installed and the program state still
        // exists; the folder is removed last, after its files have been let go. This also covers
        // documents left open when Run returns early.
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        FreeAppState();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    RecordingServices services;
    // Declared before docTemplate, which is given its address: members are built in this order and
    // destroyed in reverse, so the factory outlives the template.
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
};

// Some sound in the middle of the copy's first track; empty when there is.
std::string CheckCopy(ProjektInfo* copy, int32_t frames) {
    if (copy == nullptr)
        return "no copy was made";
    if (copy->pi_Size != frames)
        return "the copy has the wrong length";
    // pi_Size counts frames, while the pointer steps through single values of both channels, so
    // this position is the middle. A copy of 13,230,000 frames holds 26,460,000 values, and
    // reading starts at value 13,230,000.
    VPointer* r = CreateSamplePointer(FirstTrack(copy), copy->pi_Size, VP_READ, "BENCH", __LINE__);
    if (r == nullptr)
        return "the copy cannot be read";
    bool sound = false;
    // Stops at the first value that is not zero, so only a run of 4000 silent values fails the
    // check.
    for (int i = 0; i < 4000 && !sound; ++i)
        sound = ReadSampleValue(r) != 0.0f;
    FreeVPointer(r, "BENCH", __LINE__);
    return sound ? "" : "the copy is silent in its middle";
}

void Run(benchmark::State& state, int mode, double factor) {
    Program program;
    NewProjektParams r = PhysicalRecord("SOURCE", MEM_DISK | SI_STEREO, kFrames, 1, HDDirectory);
    ProjektInfo* source = NewDocumentFromRecord(&r);
    if (source == nullptr) {
        state.SkipWithError("no source project");
        return;
    }
    const std::vector<int16_t> values = KernelInputValues();
    VPointer* w = CreateSamplePointer(FirstTrack(source), 0, VP_WRITE, "BENCH", __LINE__);
    if (w == nullptr) {
        state.SkipWithError("the source cannot be written");
        return;
    }
    for (int16_t v : values)
        WriteSampleValue(w, v);
    // The write pointer is released before ResampleObject reads the source.
    FreeVPointer(w, "BENCH", __LINE__);
    // The expected length in frames: 26,460,000 becomes 13,230,000 at 0.5 and 39,690,000 at 1.5.
    const int32_t frames = static_cast<int32_t>(std::trunc(kFrames * factor));
    ProjektInfo* first = ResampleObject(source, factor, "RESAMPLE", mode);
    const std::string fault = CheckCopy(first, frames);
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    // The checked copy is closed before timing starts, so the loop begins with only the source
    // open.
    CloseProjekt(first);
    for (auto _ : state) {
        ProjektInfo* copy = ResampleObject(source, factor, "RESAMPLE", mode);
        benchmark::DoNotOptimize(copy);
        // Closing is left out of the time but done in each pass, so that long copies do not pile
        // up in memory and on disk.
        state.PauseTiming();
        CloseProjekt(copy);
        state.ResumeTiming();
    }
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ResampleObjectSameSound(benchmark::State& state) {
    Run(state, kResampleSameSound, 0.5);
}
void BM_ResampleObjectTempo(benchmark::State& state) {
    Run(state, kResampleTempoChange, 1.5);
}

BENCHMARK(BM_ResampleObjectSameSound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResampleObjectTempo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
