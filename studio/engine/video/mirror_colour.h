#pragma once

#include <cstdint>

// The mirror, flip, grey, invert, channel-swap and posterise effects of the
// video slots; bit 6 turns the picture half a turn. Bit n of the word asks for effect n; the
// operations run in a fixed order, in place on a bottom-up 24-bit layer.
namespace studio {

void ApplyMirrorColourEffects(uint32_t operations, uint8_t* pixels, uint32_t byteCount,
                              int32_t width, int32_t height);

// The effect numbers the routine answers, in the order it runs them.
inline constexpr int kMirrorColourEffects[] = {1, 4, 2, 5, 6, 3, 15, 16, 20, 21, 22, 17, 18, 19};

} // namespace studio
