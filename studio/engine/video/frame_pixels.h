#pragma once

#include "studio/engine/setups/setup_bank.h"

#include <cstdint>

// The routines that build a video picture from the decoded frames of the
// playing video slots: stretch a frame into a layer, run the layer's effects
// and fade, mix the layer into the picture by the slot's mix mode.
//
// Frames are packed 24-bit bitmaps: a 40-byte info header, then the rows
// bottom first, blue, green, red, each row padded to 4 bytes. Rectangles are
// given top-down. Nothing here allocates.
namespace studio {

inline constexpr uint32_t kFrameHeaderBytes = 40;

// The padded row length of a 24-bit picture.
inline uint32_t FrameStride(int32_t width) {
    return ((24u * static_cast<uint32_t>(width) + 31u) / 32u) * 4u;
}
// The byte count of a layer: never less than its pixel area.
inline uint32_t LayerBytes(int32_t width, int32_t height) {
    return ((static_cast<uint32_t>(width) + 3u) & ~3u) * 3u * static_cast<uint32_t>(height);
}
// Writes the header of a bottom-up 24-bit picture.
void WriteFrameHeader(uint8_t* frame, int32_t width, int32_t height);

// Effect numbers of the mix modes in a slot's first effect word.
enum : int {
    kEffectStamp = 10,
    kEffectBlueBox1 = 11,
    kEffectColourRangeBox = 12,
    kEffectBlackBox = 13,
    kEffectWhiteBox = 14,
    kEffectStandardMix = 26,
    kEffectBlueBox2 = 28,
};

// Stretches the source frame into (x, y, w, h) of the destination frame,
// clipped to it. False, with nothing written, for a missing source, an RLE
// or non-24-bit frame, or an empty rectangle.
bool StretchCopyFrame(const uint8_t* source, uint8_t* destination, int32_t x, int32_t y, int32_t w,
                      int32_t h);

// Runs the slot's visual effects on the layer, fades it and records its
// fade factor for MixLayer.
void ApplyLayerEffects(SlotPlayerPart& part, uint8_t* layer, uint32_t byteCount, int32_t width,
                       int32_t height);

// Mixes the layer into the picture; slotIndex counts the playing slots from
// 1, and the first is the picture's base, so it mixes nothing.
void MixLayer(const SlotPlayerPart& part, int32_t slotIndex, int32_t slotCount, uint8_t* picture,
              const uint8_t* layer, uint32_t byteCount, int32_t width, int32_t height);

} // namespace studio
