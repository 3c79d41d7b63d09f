#pragma once

// A BIN/CUE disc image for tests: audio tracks of given lengths filled with a
// known byte pattern, optionally followed by a data track.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace platform::testing {

struct CdImage {
    std::string cue;
    std::string bin;
    std::vector<uint8_t> bytes;  // the whole image
    std::vector<int32_t> starts; // first sector of each track
};

// Discs of other seeds hold other bytes in the same places.
inline uint8_t CdPatternByte(size_t i, uint32_t seed = 0) {
    return static_cast<uint8_t>(((i + size_t{seed} * 7919u) * 2654435761u) >> 13);
}

inline std::string CdMsf(int32_t sector) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sector / 4500, sector / 75 % 60,
                  sector % 75);
    return text;
}

// Writes folder/name.cue and folder/name.bin.
inline CdImage MakeCdImage(const std::string& folder, const std::string& name,
                           const std::vector<int32_t>& audioSectors, int32_t dataSectors = 0,
                           uint32_t seed = 0) {
    CdImage image;
    image.cue = folder + "/" + name + ".cue";
    image.bin = folder + "/" + name + ".bin";
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    int32_t at = 0;
    int track = 1;
    auto addTrack = [&](const char* mode, int32_t sectors) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", track++, mode);
        cue += line;
        cue += "    INDEX 01 " + CdMsf(at) + "\n";
        image.starts.push_back(at);
        at += sectors;
    };
    for (int32_t s : audioSectors)
        addTrack("AUDIO", s);
    if (dataSectors > 0)
        addTrack("MODE1/2352", dataSectors);
    image.bytes.resize(static_cast<size_t>(at) * 2352);
    for (size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = CdPatternByte(i, seed);
    std::ofstream(image.cue) << cue;
    std::ofstream(image.bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()),
               static_cast<std::streamsize>(image.bytes.size()));
    return image;
}

} // namespace platform::testing
