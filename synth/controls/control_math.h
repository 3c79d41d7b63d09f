#pragma once

// The arithmetic of the editor's controls, apart from any window: knob
// angles and drags, the folded pixel reads of a picture, the mark's mask and
// its blend into the background.

#include <cstdint>

namespace ravlin {

// A knob's position clamped to [min, max] (a reversed range clamps to min).
double ClampKnobPosition(double position, int32_t min, int32_t max);

// The unit vector of a knob position: degrees d = minDeg + (maxDeg - minDeg)
// x (p - min) / (max - min), held within [minDeg, maxDeg], turned by 90
// degrees so that minDeg points down-left and maxDeg down-right on the
// screen. An empty range points at minDeg.
struct KnobVector {
    double cosine;
    double sine;
};
KnobVector KnobAngle(double position, int32_t min, int32_t max, double minDeg, double maxDeg);

// The position after a drag from (lastX, lastY) to (x, y): a pixel right or
// up adds 0.007 of the range; the result is clamped and stays fractional.
double DragKnobPosition(double position, int lastX, int lastY, int x, int y, int32_t min,
                        int32_t max);

// Where the knob's mark is drawn: w2 = (width - markWidth) / 2, h2 likewise
// (truncating), then (w2 + nearest((w2 - insetX) x cos), h2 + nearest((h2 -
// insetY) x sin)).
struct MarkOrigin {
    int x;
    int y;
};
MarkOrigin KnobMarkOrigin(int width, int height, int markWidth, int markHeight, int insetX,
                          int insetY, KnobVector angle);

// A coordinate folded into [0, size): abs(v mod size), the remainder taking
// the dividend's sign. A size of 0 or less gives 0.
int FoldCoordinate(int v, int size);

// The mask values of the mark: transparent, rim and opaque.
inline constexpr uint8_t kMaskClear = 0;
inline constexpr uint8_t kMaskEdge = 0x88;
inline constexpr uint8_t kMaskOpaque = 0xFF;

// Whether a pixel (0x00BBGGRR) is part of the mark: with a tolerance above 0
// when its summed channel distance to the key exceeds 3 x tolerance, else
// when it differs from the key at all.
bool MaskCovers(uint32_t pixel, uint32_t key, int tolerance);

// One channel of the blend: (sprite x v + back x (256 - v)) / 256.
inline uint8_t BlendChannel(uint8_t sprite, uint8_t back, int v) {
    return static_cast<uint8_t>((sprite * v + back * (256 - v)) >> 8);
}
// Every channel of a 0x00BBGGRR or 0xAARRGGBB pixel; the top byte of the
// result is the background's.
uint32_t BlendPixel(uint32_t sprite, uint32_t back, int v);

} // namespace ravlin
