#pragma once

#include "studio/engine/effects/video_effect.h"

#include <array>
#include <string>

// Effects that change the frame pixel by pixel: the mirror and colour
// routine's effects and the palette recolouring.
namespace studio {

// Hands its single bit of word 0 to the mirror and colour routine.
class CPixelEffect : public CVideoEffect {
public:
    CPixelEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                 const CEffectSet& exclusionSet);
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
};

// 768 colours (blue, green, red) read from a 768 x 1 24-bit bitmap.
class CPaletteTable {
public:
    explicit CPaletteTable(const std::string& path);
    bool IsLoaded() const { return loaded_ != 0; }
    // Colour entry 767 - v, for v from 0 to 767.
    const uint8_t* Lookup(uint32_t v) const { return colours_.data() + (767 - v) * 3; }

private:
    std::array<uint8_t, 768 * 3> colours_{};
    int32_t loaded_ = 0;
};

class CPaletteEffect : public CVideoEffect {
public:
    CPaletteEffect(const std::string& path, const CEffectSet& idSet, std::string name,
                   std::string groupName, const CEffectSet& exclusionSet);
    // A palette that did not load leaves the frame unchanged.
    void Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                uint32_t slotNumber, float** params, int32_t paramCount) override;
    const CPaletteTable& GetPalette() const { return palette_; }

private:
    CPaletteTable palette_;
};

// A palette file of the program folder's Palette/ folder ("Rainbow.bmp"),
// or of the folder a tool living elsewhere names.
std::string PalettePath(const std::string& file);
void SetPaletteFolder(const std::string& folder);

} // namespace studio
