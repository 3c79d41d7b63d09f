#pragma once

// What the edit benchmarks share: the folder their disk samples go in
// (BRIVIO_KERNEL_FOLDER) and the values of the 10-minute 16-bit stereo input,
// read from the WAVE file BRIVIO_KERNEL_INPUT names, else two sines.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arranger/model/testing/wave_data.h"

inline constexpr int32_t kKernelFrames = 600 * 44100;

inline std::string KernelFolder() {
    const char* dir = std::getenv("BRIVIO_KERNEL_FOLDER");
    return dir != nullptr ? dir : std::filesystem::temp_directory_path().string();
}

inline std::vector<int16_t> KernelInputValues() {
    const char* input = std::getenv("BRIVIO_KERNEL_INPUT");
    std::vector<int16_t> v;
    if (input != nullptr)
        v = ReadWaveData(input);
    if (v.size() != static_cast<size_t>(kKernelFrames) * 2) {
        v.resize(static_cast<size_t>(kKernelFrames) * 2);
        for (int32_t f = 0; f < kKernelFrames; ++f) {
            v[2 * f] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * f / 44100.0));
            v[2 * f + 1] =
                static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 660.0 * f / 44100.0));
        }
    }
    return v;
}
