// Treats a 24-bit BMP picture with a video object's effects:
// video_effects IN.bmp OUT.bmp [--video MASK] [--filters MASK] [--level N]
// [--plain]; masks in hexadecimal as the object fields hold them, the level
// 0 to 65535 (65535 leaves it out), --plain takes the plain pixel routines.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/video/tools/bmp_file.h"
#include "arranger/video/video_context.h"
#include "arranger/video/video_effects.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: video_effects IN.bmp OUT.bmp [--video MASK] [--filters MASK] "
                             "[--level N] [--plain]\n");
        return 2;
    }
    PlayListEntry e{};
    e.ple_Volume = 65535;
    e.ple_Stretch = 1.0f;
    for (int32_t& r : e.ple_VideoRect)
        r = -1;
    bool plain = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plain") {
            plain = true;
        } else if (i + 1 < argc && a == "--video") {
            e.ple_VideoEffects = uint32_t(std::strtoul(argv[++i], nullptr, 16));
        } else if (i + 1 < argc && a == "--filters") {
            e.ple_VideoFilters = uint32_t(std::strtoul(argv[++i], nullptr, 16));
        } else if (i + 1 < argc && a == "--level") {
            e.ple_Volume = int32_t(std::strtol(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    std::vector<uint8_t> dib;
    if (!ReadBmp24(argv[1], dib)) {
        std::fprintf(stderr, "%s is no 24-bit BMP\n", argv[1]);
        return 1;
    }
    const FrameHeader h = ReadFrameHeader(dib.data());
    if (plain)
        TheVideoContext().simd = false;
    e.ple_PlayEnd = 1;
    ApplyVideoEffects(&e, nullptr, 0, 0, dib.data(), dib.data() + 40, int32_t(dib.size() - 40),
                      e.ple_Volume != 65535, h.biWidth, h.biHeight);
    return WriteBmp(argv[2], dib.data()) ? 0 : 1;
}
