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

// Turns one WAVE file into a longer or shorter one and times only the stretch in between. The
// input's values go into track 0 of a RAM project, a target project is made for the request, the
// engine fills it, and its track is written out behind a new 44-byte header. Left and right values
// alternate in one track, so a frame counts as two values throughout. Each step needs the one
// before it: a failure ends the program with 1, a wrong argument count with 2.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Low byte first whatever the host's byte order, as WAVE fields need: -2, or 0xFFFE, goes out as
// FE FF.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The file's values go straight into the track's spans and the track's
// spans straight into the file, a piece at a time, so that no copy of the
// whole sound is made beside the projects.
constexpr size_t kPiece = 16384;

// Returns the number of values stored, which is below count when the file or the track ends early;
// main compares the two. Reading begins where the file stands, so f must already be at the first
// value.
int32_t ReadValuesInto(SampleInfo* t, std::FILE* f, uint32_t count) {
    VPointer* w = CreateShortPointer(t, 0, VP_WRITE, "BENCH", __LINE__);
    uint8_t bytes[2 * kPiece];
    uint32_t done = 0;
    while (done < count) {
        // The least of the span left, the values still wanted and the buffer's 16384, so that none
        // is overrun. 40000 values in one long span would go as 16384, 16384 and 7232.
        const auto n = static_cast<uint32_t>(
            std::min<size_t>({size_t(SpanCount(w)), size_t(count - done), kPiece}));
        // A short read drops its whole piece and leaves done at the last full one.
        if (n == 0 || std::fread(bytes, 2, n, f) != n)
            break;
        uint8_t* to = SpanData(w);
        for (uint32_t i = 0; i < n; ++i) {
            // The bytes are joined as an int and the cast restores the sign: FE FF gives 0xFFFE,
            // which is -2.
            const auto v = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            std::memcpy(to + 2 * i, &v, 2);
        }
        WriteSpanOn(w, static_cast<int32_t>(n));
        done += n;
    }
    DeleteVPointer(w, "BENCH", __LINE__);
    return static_cast<int32_t>(done);
}

bool WriteWave(const char* path, SampleInfo* t, uint32_t count) {
    const uint32_t bytes = count * 2;
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the chunk's own first 8 bytes, so 36 of the 44 header bytes count.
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
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    bool written = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    VPointer* w = CreateShortPointer(t, 0, VP_READ, "BENCH", __LINE__);
    uint8_t piece[2 * kPiece];
    for (uint32_t done = 0; written && done < count;) {
        const auto n = static_cast<uint32_t>(
            std::min<size_t>({size_t(SpanCount(w)), size_t(count - done), kPiece}));
        // An empty span before count is reached means that the track is shorter than asked, which
        // fails the whole write.
        if (n == 0) {
            written = false;
            break;
        }
        const uint8_t* from = SpanData(w);
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, from + 2 * i, 2);
            Put16(piece + 2 * i, v);
        }
        written = std::fwrite(piece, 2, n, f) == n;
        SpanOn(w, static_cast<int32_t>(n));
        done += n;
    }
    DeleteVPointer(w, "BENCH", __LINE__);
    // fclose comes first so that the file is closed even after a failed write, and so that an
    // error in flushing the last bytes also gives false.
    return std::fclose(f) == 0 && written;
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
    std::FILE* in = std::fopen(argv[1], "rb");
    uint32_t values = 0;
    if (in == nullptr || !FindWaveData(in, &values)) {
        if (in != nullptr)
            std::fclose(in);
        return 1;
    }
    // values counts both channels: 88200 values are 44100 frames.
    const auto frames = static_cast<int32_t>(values / 2);
    // The projects live in memory; their folder is the output's.
    const std::string folder = std::filesystem::absolute(argv[2]).parent_path().string();
    NewProjektParams r = PhysicalRecord("in.wav", MEM_RAM | SI_STEREO, frames, 1, folder.c_str());
    ProjektInfo* source = frames > 0 ? CreateProjekt(&r) : nullptr;
    const bool read = source != nullptr &&
                      ReadValuesInto(TrackAt(source, 0), in, 2 * uint32_t(frames)) == 2 * frames;
    std::fclose(in);
    if (!read)
        return 1;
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
    if (!WriteWave(argv[2], TrackAt(target, 0), 2 * static_cast<uint32_t>(target->pi_Size)))
        return 1;
    std::printf("%.3f planner %d\n", seconds, LastStretchReport().planner);
    DeleteProjekt(target);
    DeleteProjekt(source);
    FreeAppState();
    InstallServices(nullptr);
    return 0;
}
