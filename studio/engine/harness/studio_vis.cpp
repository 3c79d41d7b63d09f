// Runs the visualisation host's audio analysis and the built-in renderer on
// a ring of 16-bit stereo frames (read from its start) and writes the frame
// as a 24-bit BMP. Prints both waveforms (signed) and both channels' bands.
// Further arguments INDEX=VALUE set presets of the renderer before drawing.
#include "studio/engine/effects/video_effect.h"
#include "studio/engine/effects/visual_host.h"
#include "studio/engine/program/studio_strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The same byte prints differently by isSigned: 200 appears as -56 in a waveform and as 200 in a
// band.
void PrintRow(const char* name, const uint8_t* values, int count, bool isSigned) {
    std::printf("%s:", name);
    for (int i = 0; i < count; ++i)
        std::printf(" %d", isSigned ? static_cast<int8_t>(values[i]) : values[i]);
    std::printf("\n");
}

void PutLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: studio_vis RING.raw OUT.bmp [INDEX=VALUE ...]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Four bytes are one stereo frame of two 16-bit samples, the least that can be analysed.
    if (!in.is_open() || data.size() < 4) {
        std::fprintf(stderr, "studio_vis: cannot read a ring of 16-bit stereo frames from %s\n",
                     argv[1]);
        return 1;
    }
    (void)studio::LoadStudioStrings(STUDIO_VIS_STRINGS);
    int status = 0;
    {
        // The host lives in this inner block so that it is gone before the registered effects are
        // deleted below.
        studio::CVisualHost host;
        if (!host.IsOpen()) {
            std::fprintf(stderr, "studio_vis: the renderer did not open\n");
            return 1;
        }
        for (int i = 3; i < argc; ++i) {
            int index = 0, value = 0;
            // Both numbers must be present, so "3=" is refused. Presets before a bad argument have
            // already been set by then, but nothing is drawn.
            if (std::sscanf(argv[i], "%d=%d", &index, &value) != 2) {
                std::fprintf(stderr, "studio_vis: not INDEX=VALUE: %s\n", argv[i]);
                return 2;
            }
            host.SetPreset(index, value);
        }
        // The ring only points into data, which must stay unchanged in size until the analysis is
        // done; its size counts bytes, not frames.
        studio::VisualRing ring;
        ring.data = data.data();
        ring.size = static_cast<uint32_t>(data.size());
        host.AnalyseAudio(ring);
        if (!host.RenderFrame()) {
            std::fprintf(stderr, "studio_vis: the renderer drew nothing\n");
            return 1;
        }
        const uint8_t* frame = host.GetFrame();
        // The frame starts with a 40-byte bitmap info header, whose field at offset 20 gives the
        // size of the pixel data in bytes.
        const uint32_t image = frame[20] | frame[21] << 8 | frame[22] << 16 | frame[23] << 24;
        std::string bmp = "BM";
        // Only the 14-byte file header is built here: total size, a reserved zero and the pixel
        // offset 54. An image of 1000 bytes makes a file of 1054.
        PutLe32(bmp, 14 + 40 + image);
        PutLe32(bmp, 0);
        PutLe32(bmp, 14 + 40);
        // Header and pixels lie together in the frame, so one append completes the file.
        bmp.append(reinterpret_cast<const char*>(frame), 40 + image);
        std::ofstream out(argv[2], std::ios::binary);
        out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
        // A failed write only sets the exit code, so the analysis rows are still printed.
        if (!out) {
            std::fprintf(stderr, "studio_vis: cannot write %s\n", argv[2]);
            status = 1;
        }
        PrintRow("left wave", host.LeftWave(), studio::CVisualHost::kSamples, true);
        PrintRow("right wave", host.RightWave(), studio::CVisualHost::kSamples, true);
        PrintRow("left bands", host.LeftBands(), studio::CVisualHost::kBands, false);
        PrintRow("right bands", host.RightBands(), studio::CVisualHost::kBands, false);
    }
    for (studio::CVideoEffect* e : studio::GetRegisteredEffects())
        delete e;
    return status;
}
