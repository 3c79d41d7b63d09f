/*
 * Keeps a picture as packed 24-bit rows and blends a keyed sprite onto a canvas. Edits go to the
 * bytes and set a dirty flag; the picture object is brought up to date from them when it is asked
 * for. The sprite class loads its pixels, derives a black, grey and white mask from them, then
 * flattens both into arrays that drawing reads. Pixels changed after that show in a draw only once
 * the mask is built again.
 */
#include "synth/controls/alpha_bitmap.h"

#include <algorithm>

#include "synth/controls/control_math.h"

namespace ravlin {

TQBitmap::TQBitmap(int width, int height) {
    Resize(width, height);
}

// Drops the old contents: the bytes become 0, so callers that want to keep pixels save them first.
// Negative sizes count as 0.
void TQBitmap::Resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // 3w + w % 4 is a multiple of 4 because 3w + w is: width 5 gives 15 + 1 = 16.
    padding_ = width_ % 4;
    stride_ = 3 * width_ + padding_;
    // One spare row follows the picture and the last offset points at it: 5 x 2 gives offsets 0,
    // 16, 32 in 48 bytes.
    bytes_.assign(static_cast<size_t>(height_ + 1) * static_cast<size_t>(stride_), 0);
    rows_.resize(static_cast<size_t>(height_) + 1);
    for (int i = 0; i <= height_; ++i) {
        rows_[static_cast<size_t>(i)] = i * stride_;
    }
    dirty_ = true;
}

void TQBitmap::Load(const platform::Image& picture) {
    Resize(picture.width(), picture.height());
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const uint32_t c = platform::PixelAt(picture, x, y);
            uint8_t* p = Pixel(x, y);
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    }
    picture_ = platform::OpaqueCopy(picture);
    // Resize marked the picture dirty; bytes and copy now agree, so Sync has nothing to do.
    dirty_ = false;
}

uint32_t TQBitmap::GetPixel(int x, int y) const {
    if (width_ <= 0 || height_ <= 0) {
        return 0;
    }
    const uint8_t* p = Pixel(FoldCoordinate(x, width_), FoldCoordinate(y, height_));
    return platform::Rgb(p[2], p[1], p[0]);
}

void TQBitmap::SetPixel(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    uint8_t* p = Pixel(x, y);
    p[0] = platform::BlueOf(colour);
    p[1] = platform::GreenOf(colour);
    p[2] = platform::RedOf(colour);
    dirty_ = true;
}

void TQBitmap::SetWidth(int width) {
    // Taken before Resize zeroes the bytes. Going from 6 to 10 columns copies 6, and going from 10
    // to 6 copies the first 6.
    platform::Image old = Bitmap();
    Resize(width, height_);
    platform::Image grown = platform::MakeImage(width_, height_);
    platform::Canvas(&grown).bitBlt(0, 0, std::min(width_, old.width()), height_, old, 0, 0);
    Load(grown);
}

void TQBitmap::SetHeight(int height) {
    platform::Image old = Bitmap();
    Resize(width_, height);
    platform::Image grown = platform::MakeImage(width_, height_);
    platform::Canvas(&grown).bitBlt(0, 0, width_, std::min(height_, old.height()), old, 0, 0);
    Load(grown);
}

void TQBitmap::Sync() {
    if (!dirty_ && picture_.width() == width_ && picture_.height() == height_) {
        return;
    }
    if (picture_.width() != width_ || picture_.height() != height_) {
        picture_ = platform::MakeImage(width_, height_);
    }
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = platform::ImageRow(picture_, y);
        for (int x = 0; x < width_; ++x) {
            const uint8_t* p = Pixel(x, y);
            // The bytes carry no alpha, so it is set to 255 here.
            row[x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
    }
    dirty_ = false;
}

const platform::Image& TQBitmap::Bitmap() {
    Sync();
    return picture_;
}

void TQBitmap::Clear() {
    std::fill(bytes_.begin(), bytes_.end(), uint8_t{0});
    dirty_ = true;
}

void TQBitmap::DrawTo(platform::Canvas& canvas) {
    canvas.bitBlt(0, 0, width_, height_, Bitmap(), 0, 0);
}

talphabitmap::talphabitmap(const platform::Image& picture, int smoothing, int tolerance,
                           uint32_t key)
    : key_(key), tolerance_(tolerance), smoothing_(smoothing) {
    Load(picture);
    BuildMask();
}

void talphabitmap::BuildMask() {
    const int w = Width();
    const int h = Height();
    mask_ = TQBitmap(w, h);
    const uint32_t opaque = platform::Rgb(kMaskOpaque, kMaskOpaque, kMaskOpaque);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (MaskCovers(GetPixel(x, y), key_, tolerance_)) {
                mask_.SetPixel(x, y, opaque);
            }
        }
    }
    if (edge_) {
        // A pixel greyed before its neighbour is looked at is not black, so
        // the pass in place sees the same as one over a copy.
        const uint32_t rim = platform::Rgb(kMaskEdge, kMaskEdge, kMaskEdge);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (mask_.GetPixel(x, y) != opaque) {
                    continue;
                }
                // GetPixel folds neighbours outside the mask: with w above 1, column -1 reads
                // column 1, and column w reads column 0.
                if (mask_.GetPixel(x, y - 1) == 0 || mask_.GetPixel(x - 1, y) == 0 ||
                    mask_.GetPixel(x, y + 1) == 0 || mask_.GetPixel(x + 1, y) == 0) {
                    mask_.SetPixel(x, y, rim);
                }
            }
        }
    }
    spritePixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    alpha_.assign(spritePixels_.size(), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + x;
            // Converted to the canvas's channel order once, so Draw can blend without converting
            // per pixel.
            spritePixels_[i] = platform::PixelFromColorRef(GetPixel(x, y));
            // The mask is grey, so red alone holds its value.
            alpha_[i] = platform::RedOf(mask_.GetPixel(x, y));
        }
    }
}

void talphabitmap::Draw(platform::Canvas& canvas, int x, int y) {
    lastX_ = x;
    lastY_ = y;
    if (!canvas.valid()) {
        return;
    }
    platform::Image& target = *canvas.image();
    // Clip and position are both moved by the origin into image coordinates: with origin 5, x 10
    // and a clip from 12, dx0 is 15, the clip starts at 17 and drawing begins at column 2.
    const platform::Rect clip = canvas.clipBox().offset(canvas.origin().x, canvas.origin().y);
    const int dx0 = x + canvas.origin().x;
    const int dy0 = y + canvas.origin().y;
    const int w = Width();
    const int h = Height();
    for (int row = 0; row < h; ++row) {
        const int dy = dy0 + row;
        if (dy < clip.top || dy >= clip.bottom) {
            continue;
        }
        uint32_t* out = platform::ImageRow(target, dy);
        const size_t base = static_cast<size_t>(row) * static_cast<size_t>(w);
        // For a sprite wholly beside the clip, "to" is not above "from" and the row draws nothing.
        const int from = std::max(0, clip.left - dx0);
        const int to = std::min(w, clip.right - dx0);
        for (int col = from; col < to; ++col) {
            const uint8_t v = alpha_[base + col];
            if (v == 0) {
                continue; // (back x 256) / 256 is the background itself
            }
            uint32_t& back = out[dx0 + col];
            back = BlendPixel(spritePixels_[base + col], back, v) | 0xFF000000u;
        }
    }
}

} // namespace ravlin
