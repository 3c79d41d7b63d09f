// effects_tempo IN.wav: the tempo of a 16-bit WAVE file's first channel by
// the BPM detector's procedure (the start marker stepped to the first
// onset, the end marker four onsets on, the refinement over the following
// loops); prints the tempo and the procedure's time in seconds.

#include <chrono>
#include <cstdio>
#include <vector>

#include "arranger/effects/tempo/bpm_detection.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/testing/wave_data.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: effects_tempo IN.wav CHANNELS\n");
        return 2;
    }
    RecordingServices services;
    InstallServices(&services);
    if (InitDefaults() != 1)
        return 1;
    const int channels = argv[2][0] == '2' ? 2 : 1;
    const std::vector<int16_t> in = ReadWaveData(argv[1]);
    const int32_t frames = static_cast<int32_t>(in.size() / channels);
    NewProjektParams r = PhysicalRecord("in.wav", MEM_RAM, frames, 1, "/tmp");
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr || frames == 0)
        return 1;
    VPointer* w = CreateShortPointer(TrackAt(p, 0), 0, VP_WRITE, "BENCH", __LINE__);
    for (int32_t f = 0; f < frames; ++f)
        WriteSampleValue(w, in[static_cast<size_t>(f) * channels]);
    DeleteVPointer(w, "BENCH", __LINE__);
    std::FILE* f = std::fopen(argv[1], "rb");
    uint32_t rate = 44100;
    if (f != nullptr) {
        std::fseek(f, 24, SEEK_SET);
        if (std::fread(&rate, 4, 1, f) != 1)
            rate = 44100;
        std::fclose(f);
    }
    const BeatSource s{TrackAt(p, 0), frames, static_cast<int32_t>(rate)};
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t start = FindNextBeat(s, 0).block;
    int32_t end = start;
    for (int i = 0; i < 4; ++i)
        end = FindNextBeat(s, end + 100).block;
    const double tempo = RefineBeatTempo(s, start, end, 4);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %.4f\n", tempo, seconds);
    DeleteProjekt(p);
    FreeAppState();
    InstallServices(nullptr);
    return 0;
}
