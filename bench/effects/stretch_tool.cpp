// effects_stretch IN.wav OUT.wav FACTOR: time-stretches a 16-bit stereo
// WAVE file by FACTOR through the stretch engine (a RAM object of the
// file's data into a target of trunc(length x factor + 1) frames) and
// writes the result; prints the engine's time in seconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arranger/effects/effect_application.h"
#include "arranger/effects/stretch_engine.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/testing/wave_data.h"

namespace {

void Put32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void Put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool WriteWave(const char* path, const std::vector<int16_t>& v) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    const uint32_t bytes = static_cast<uint32_t>(v.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 2);
    Put32(f, 44100);
    Put32(f, 44100 * 4);
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, bytes);
    for (int16_t s : v)
        Put16(f, static_cast<uint16_t>(s));
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: effects_stretch IN.wav OUT.wav FACTOR\n");
        return 2;
    }
    RecordingServices services;
    InstallServices(&services);
    if (InitDefaults() != 1)
        return 1;
    const std::vector<int16_t> in = ReadWaveData(argv[1]);
    const int32_t frames = static_cast<int32_t>(in.size() / 2);
    NewProjektParams r = PhysicalRecord("in.wav", MEM_RAM | SI_STEREO, frames, 1, "/tmp");
    ProjektInfo* source = CreateProjekt(&r);
    if (source == nullptr || frames == 0)
        return 1;
    VPointer* w = CreateShortPointer(TrackAt(source, 0), 0, VP_WRITE, "BENCH", __LINE__);
    for (int16_t s : in)
        WriteSampleValue(w, s);
    DeleteVPointer(w, "BENCH", __LINE__);
    EffectRequest q;
    q.command = kEffectTimeStretch;
    q.parameter = static_cast<float>(std::atof(argv[3]));
    ProjektInfo* target = CreateEffectTargetObject(source, &q);
    if (target == nullptr)
        return 1;
    const auto t0 = std::chrono::steady_clock::now();
    RunStretchEffect(source, target, &q);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<int16_t> out(static_cast<size_t>(target->pi_Size) * 2);
    VPointer* rd = CreateShortPointer(TrackAt(target, 0), 0, VP_READ, "BENCH", __LINE__);
    for (int16_t& s : out)
        s = static_cast<int16_t>(ReadSampleValue(rd));
    DeleteVPointer(rd, "BENCH", __LINE__);
    if (!WriteWave(argv[2], out))
        return 1;
    std::printf("%.3f planner %d\n", seconds, LastStretchReport().planner);
    DeleteProjekt(target);
    DeleteProjekt(source);
    FreeAppState();
    InstallServices(nullptr);
    return 0;
}
