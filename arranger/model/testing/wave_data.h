#pragma once

// The values of the data chunk of a 16-bit WAVE file, for tests and
// benchmarks that check what was rendered; empty when it cannot be read.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::vector<int16_t> ReadWaveData(const std::string& path) {
    std::vector<int16_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    char id[4];
    uint32_t size = 0;
    std::fseek(f, 12, SEEK_SET);
    while (std::fread(id, 1, 4, f) == 4 && std::fread(&size, 4, 1, f) == 1) {
        if (std::string(id, 4) == "data") {
            out.resize(size / 2);
            out.resize(std::fread(out.data(), 2, out.size(), f));
            break;
        }
        std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR);
    }
    std::fclose(f);
    return out;
}
