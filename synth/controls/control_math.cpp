/*
 * Computes knob positions, angles and mark offsets, and the key test and blending for sprites,
 * without keeping state. A drag gives a clamped position, the position gives a direction, and the
 * direction places the mark. The pixel functions work per 8-bit channel and need both colours in
 * the same channel order.
 */
#include "synth/controls/control_math.h"

#include <cmath>
#include <cstdlib>

#include "synth/synth_engine.h"

namespace ravlin {

double ClampKnobPosition(double position, int32_t min, int32_t max) {
    if (position > max) {
        position = max;
    }
    if (position < min) {
        position = min;
    }
    return position;
}

KnobVector KnobAngle(double position, int32_t min, int32_t max, double minDeg, double maxDeg) {
    double degrees = minDeg;
    if (max != min) {
        // Position 50 of 0..100 between 45 and 315 degrees gives 180, turned by 90 to 270: cosine
        // 0, sine -1. Widening max first keeps the subtraction from overflowing.
        degrees = minDeg + (maxDeg - minDeg) * (position - min) / (static_cast<double>(max) - min);
    }
    if (degrees > maxDeg) {
        degrees = maxDeg;
    }
    if (degrees < minDeg) {
        degrees = minDeg;
    }
    const double radians = (degrees + 90.0) * M_PI / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

double DragKnobPosition(double position, int lastX, int lastY, int x, int y, int32_t min,
                        int32_t max) {
    const double moved = static_cast<double>((x - lastX) + (lastY - y));
    // A pixel right or up adds 0.7% of the range: 10 pixels on 0..100 add 7.
    return ClampKnobPosition(position + moved * (static_cast<double>(max) - min) * 0.007, min, max);
}

MarkOrigin KnobMarkOrigin(int width, int height, int markWidth, int markHeight, int insetX,
                          int insetY, KnobVector angle) {
    const int w2 = (width - markWidth) / 2;
    const int h2 = (height - markHeight) / 2;
    // Width 40, mark 10 and inset 3 give w2 = 15, so cosine 1 puts the mark at 15 + 12 = 27.
    return {w2 + static_cast<int>(Nearest((w2 - insetX) * angle.cosine)),
            h2 + static_cast<int>(Nearest((h2 - insetY) * angle.sine))};
}

int FoldCoordinate(int v, int size) {
    if (size <= 0) {
        return 0;
    }
    return std::abs(v % size);
}

bool MaskCovers(uint32_t pixel, uint32_t key, int tolerance) {
    if (tolerance <= 0) {
        return (pixel & 0xFFFFFF) != (key & 0xFFFFFF);
    }
    int distance = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        distance += std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                             static_cast<int>((key >> shift) & 0xFF));
    }
    // Tolerance 10 still treats a summed distance of 30 as key; 31 covers.
    return distance > 3 * tolerance;
}

uint32_t BlendPixel(uint32_t sprite, uint32_t back, int v) {
    uint32_t out = back & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        out |= static_cast<uint32_t>(BlendChannel(static_cast<uint8_t>(sprite >> shift),
                                                  static_cast<uint8_t>(back >> shift), v))
               << shift;
    }
    return out;
}

} // namespace ravlin
