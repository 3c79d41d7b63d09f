/*
 * Recolours or mirrors 24-bit frames directly in their pixel buffer. The mirror and colour effects
 * pass their number's bit to a shared routine. The palette effects load a small bitmap once, in
 * the constructor, and then replace pixels by a colour chosen from their brightness sum. A bitmap
 * that is absent or has another layout leaves the table unloaded, and rendering then does nothing.
 */
#include "studio/engine/effects/pixel_effects.h"

#include "platform/profile/folders.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/video/mirror_colour.h"

#include <fstream>

namespace studio {
namespace {

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

CPixelEffect::CPixelEffect(const CEffectSet& idSet, std::string name, std::string groupName,
                           const CEffectSet& exclusionSet) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
}

void CPixelEffect::Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                          uint32_t, float**, int32_t) {
    ApplyMirrorColourEffects(idSet_.GetWord(0), pixels, byteCount, width, height);
}

CPaletteTable::CPaletteTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t header[54];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return;
    // The 54 bytes are the 14-byte bitmap file header followed by the 40-byte info header.
    const uint8_t* info = header + 14;
    // Width 768, height 1, one plane, 24 bits, no compression. The row of 2304 bytes is a multiple
    // of 4, so it has no padding and can be read straight into the table.
    const bool fits = header[0] == 'B' && header[1] == 'M' && Get32(info + 4) == 768 &&
                      Get32(info + 8) == 1 && Get16(info + 12) == 1 && Get16(info + 14) == 24 &&
                      Get32(info + 16) == 0;
    if (!fits)
        return;
    in.seekg(Get32(header + 10));
    // Set only after a complete read, so a short file counts as not loaded.
    if (in.read(reinterpret_cast<char*>(colours_.data()), colours_.size()))
        loaded_ = 1;
}

CPaletteEffect::CPaletteEffect(const std::string& path, const CEffectSet& idSet, std::string name,
                               std::string groupName, const CEffectSet& exclusionSet)
    : palette_(path) {
    Describe(idSet, std::move(name), std::move(groupName), exclusionSet);
    SetNeedSet(CEffectSet{kSlotSettingsBit});
}

void CPaletteEffect::Render(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height,
                            uint32_t, float**, int32_t) {
    if (!palette_.IsLoaded() || !pixels || width <= 0 || height <= 0)
        return;
    const CSlotSettingsService* service = gSlotSettingsService;
    if (service && service->IsFrameHeld())
        return;
    const bool all = service && service->GetModeFlags() != 0;
    // Rows are padded to 4 bytes: width 5 has 15 bytes of colour and a stride of 16.
    const uint32_t stride = ((uint32_t(width) * 24 + 31) / 32) * 4;
    // The last row may lack its padding: 5 x 2 pixels need 16 + 15 = 31 bytes. The sum is done in
    // 64 bits so that it cannot wrap.
    if (uint64_t(stride) * uint32_t(height - 1) + uint32_t(width) * 3 > byteCount)
        return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = pixels + size_t(y) * stride;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            // Without the mode flags only pixels with more red than blue are recoloured.
            if (!all && p[2] <= p[0])
                continue;
            // The sum is at most 765, within the range of Lookup. Black takes entry 767, white
            // entry 2.
            const uint8_t* c = palette_.Lookup(uint32_t(p[0]) + p[1] + p[2]);
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }
}

namespace {
std::string& PaletteFolder() {
    static std::string folder;
    return folder;
}
} // namespace

// The folder is given without a trailing slash, as one is added here.
std::string PalettePath(const std::string& file) {
    const std::string& folder = PaletteFolder();
    return (folder.empty() ? platform::ProgramFolder() + "/Palette" : folder) + "/" + file;
}

// Call this before CreateVisualEffects: the effects read their palettes while being constructed,
// so a later change does not reach them.
void SetPaletteFolder(const std::string& folder) {
    PaletteFolder() = folder;
}

} // namespace studio
