// effects_stretch IN.wav OUT.wav FACTOR: time-stretches a 16-bit stereo
// WAVE file by FACTOR through the stretch engine (a RAM object of the
// file's data into a target of trunc(length x factor + 1) frames) and
// writes the result; prints the engine's time in seconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/stretch/stretch_engine.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/testing/wave_data.h"

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The header and the values in one buffer, written at once.
bool WriteWave(const char* path, const std::vector<int16_t>& v) {
    const uint32_t bytes = static_cast<uint32_t>(v.size() * 2);
    std::vector<uint8_t> file(44 + size_t{bytes});
    uint8_t* h = file.data();
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, 2);
    Put32(h + 24, 44100);
    Put32(h + 28, 44100 * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, bytes);
    for (size_t i = 0; i < v.size(); ++i)
        Put16(h + 44 + 2 * i, static_cast<uint16_t>(v[i]));
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written;
}

// The values into or out of a 16-bit track, a span of the walker at a time.
void CopyValues(SampleInfo* t, int16_t* values, size_t count, bool into) {
    VPointer* w = CreateShortPointer(t, 0, into ? VP_WRITE : VP_READ, "BENCH", __LINE__);
    for (size_t done = 0; done < count;) {
        const auto n = static_cast<int32_t>(std::min<size_t>(SpanCount(w), count - done));
        if (n <= 0)
            break;
        if (into) {
            std::memcpy(SpanData(w), values + done, size_t(n) * 2);
            WriteSpanOn(w, n);
        } else {
            std::memcpy(values + done, SpanData(w), size_t(n) * 2);
            SpanOn(w, n);
        }
        done += size_t(n);
    }
    DeleteVPointer(w, "BENCH", __LINE__);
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
    std::vector<int16_t> in = ReadWaveData(argv[1]);
    const int32_t frames = static_cast<int32_t>(in.size() / 2);
    // The projects live in memory; their folder is the output's.
    const std::string folder = std::filesystem::absolute(argv[2]).parent_path().string();
    NewProjektParams r = PhysicalRecord("in.wav", MEM_RAM | SI_STEREO, frames, 1, folder.c_str());
    ProjektInfo* source = CreateProjekt(&r);
    if (source == nullptr || frames == 0)
        return 1;
    CopyValues(TrackAt(source, 0), in.data(), in.size(), true);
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
    CopyValues(TrackAt(target, 0), out.data(), out.size(), false);
    if (!WriteWave(argv[2], out))
        return 1;
    std::printf("%.3f planner %d\n", seconds, LastStretchReport().planner);
    DeleteProjekt(target);
    DeleteProjekt(source);
    FreeAppState();
    InstallServices(nullptr);
    return 0;
}
