#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A font description as the settings and the drawing code keep it. A
// negative height is a character height, a positive one a cell height;
// both are pixels.
struct LogFont {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 400;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::string faceName; // Windows-1252, at most 31 bytes
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

// The fixed system metrics: the same on every machine, so pictures are.
struct SystemMetrics {
    int cxFrame = 4; // sizing frame
    int cyFrame = 4;
    int cxDlgFrame = 3; // dialog frame
    int cyDlgFrame = 3;
    int cyCaption = 18;
    int cyMenu = 19;
    int cxIcon = 16;
};

inline const SystemMetrics& Metrics() {
    static const SystemMetrics m;
    return m;
}

} // namespace platform
