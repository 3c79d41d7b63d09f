#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// A colour as the drawing code stores it: 0x00BBGGRR.
using ColorRef = uint32_t;

constexpr ColorRef Rgb(int r, int g, int b) {
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(ColorRef c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(ColorRef c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// One palette entry (red, green, blue, flags). Palettes are kept as data;
// drawing is true colour.
struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
    friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// A logical palette: a version and its entries.
struct Palette {
    uint16_t version = 0x300;
    std::vector<PaletteEntry> entries;
    bool created() const { return !entries.empty(); }
};

} // namespace platform
