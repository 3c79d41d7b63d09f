#pragma once

// The values of the data chunk of a 16-bit WAVE file, for tests and
// benchmarks that check what was rendered; empty when it cannot be read.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Puts the file at the values of its data chunk and gives their count;
// false when it has none.
inline bool FindWaveData(std::FILE* f, uint32_t* values) {
    char id[4];
    uint8_t size[4];
    if (std::fseek(f, 12, SEEK_SET) != 0) {
        return false;
    }
    while (std::fread(id, 1, 4, f) == 4 && std::fread(size, 1, 4, f) == 4) {
        const uint32_t bytes = size[0] | size[1] << 8 | size[2] << 16 | uint32_t{size[3]} << 24;
        if (std::memcmp(id, "data", 4) == 0) {
            *values = bytes / 2;
            return true;
        }
        if (std::fseek(f, static_cast<long>(bytes + (bytes & 1)), SEEK_CUR) != 0) {
            return false;
        }
    }
    return false;
}

inline std::vector<int16_t> ReadWaveData(const std::string& path) {
    std::vector<int16_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    uint32_t values = 0;
    if (FindWaveData(f, &values)) {
        out.resize(values);
        out.resize(std::fread(out.data(), 2, out.size(), f));
    }
    std::fclose(f);
    return out;
}
