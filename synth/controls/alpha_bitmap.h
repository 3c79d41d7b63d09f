#pragma once

// A 24-bit picture as rows of bytes (TQBitmap) and the colour-keyed,
// alpha-blended sprite that draws a knob's mark (talphabitmap). Colours are
// exchanged as 0x00BBGGRR, red in the low byte.

#include <cstdint>
#include <vector>

#include "platform/ui/drawing/canvas.h"

namespace ravlin {

class TQBitmap {
public:
    TQBitmap() = default;
    // A black picture of that size.
    TQBitmap(int width, int height);
    virtual ~TQBitmap() = default;

    // Takes the picture's size and pixels. The row table holds one entry
    // per row and one past the last, however tall the picture is.
    void Load(const platform::Image& picture);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // 3 x width + padding, a multiple of 4.
    int Stride() const { return stride_; }
    int Padding() const { return padding_; }
    const std::vector<int32_t>& RowOffsets() const { return rows_; }

    // Coordinates outside the picture are folded into it.
    uint32_t GetPixel(int x, int y) const;
    // Ignored outside the picture.
    void SetPixel(int x, int y, uint32_t colour);
    bool Dirty() const { return dirty_; }

    // Keeps the pixels that still fit; new ones are black.
    void SetWidth(int width);
    void SetHeight(int height);
    // The pixels as a picture (written back when they changed).
    const platform::Image& Bitmap();
    // Every byte 0.
    void Clear();
    // The pixels at (0, 0).
    void DrawTo(platform::Canvas& canvas);

protected:
    void Resize(int width, int height);
    uint8_t* Pixel(int x, int y) { return bytes_.data() + rows_[y] + 3 * x; }
    const uint8_t* Pixel(int x, int y) const { return bytes_.data() + rows_[y] + 3 * x; }

private:
    void Sync();

    std::vector<int32_t> rows_;
    std::vector<uint8_t> bytes_;
    platform::Image picture_;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    int padding_ = 0;
    bool dirty_ = false;
};

class talphabitmap : public TQBitmap {
public:
    // Loads the sprite and builds its mask. The smoothing passes are taken
    // for their count only: the editor always asks for none.
    talphabitmap(const platform::Image& picture, int smoothing, int tolerance, uint32_t key);

    // Black where the key shows, white where the sprite covers, and with the
    // edge flag grey 0x888888 on every white pixel beside a black one.
    void BuildMask();
    const TQBitmap& Mask() const { return mask_; }
    uint32_t Key() const { return key_; }
    int Tolerance() const { return tolerance_; }

    // Blends the sprite onto the canvas at (x, y): per channel
    // (sprite x v + background x (256 - v)) / 256 with v the mask's red.
    void Draw(platform::Canvas& canvas, int x, int y);

private:
    TQBitmap mask_;
    uint32_t key_;
    int tolerance_;
    int smoothing_;
    bool edge_ = true;
    // The sprite as 0xAARRGGBB and its mask values, made with the mask.
    std::vector<uint32_t> spritePixels_;
    std::vector<uint8_t> alpha_;
    int lastX_ = 0;
    int lastY_ = 0;
};

} // namespace ravlin
