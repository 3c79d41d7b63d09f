/*
 * Converts a packed DIB to 24-bit pixels and scales it into a rectangle of a target picture,
 * picking single source pixels without blending. ScaleDibTo24 checks the source header, completes
 * the target's and then asks a RowReader for one source row at a time; the reader hides pixel
 * depth, colour table, masks and row order. Rows count from the bottom on the reading and the
 * writing side, so only the rectangle's y has to be turned over. Nothing is kept between calls.
 */
#include "arranger/video/frame_scaler.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Copies the bytes because a header field or pixel may lie at an address not aligned for T. The
// value is taken in the host's byte order.
template <typename T> T Get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16 bytes.
int Stride(int width, int bits) {
    return ((width * bits + 31) / 32) * 4;
}

// A channel of a bit-field pixel widened to 8 bits by repeating its bits.
struct Channel {
    int shift = 0;
    int bits = 0;
    // Counts the zeros below the mask and then its run of ones: 0x03E0 gives shift 5 and 5 bits. A
    // zero mask has to return first, as the first loop would never meet a set bit.
    explicit Channel(uint32_t mask) {
        if (mask == 0)
            return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    uint8_t From(uint32_t v) const {
        if (bits == 0)
            return 0;
        uint32_t c = (v >> shift) & ((1u << bits) - 1);
        if (bits >= 8)
            return uint8_t(c >> (bits - 8));
        // Appends copies of the value until at least 8 bits are filled, then drops the surplus at
        // the low end. A 5-bit 16 becomes the 10-bit 528 and, shifted by 2, 132; 31 becomes 255,
        // so full intensity stays full.
        uint32_t out = 0;
        for (int have = 0; have < 8; have += bits)
            out = (out << bits) | c;
        return uint8_t(out >> ((8 + bits - 1) / bits * bits - 8));
    }
};

// Turns one source row into blue, green, red bytes.
class RowReader {
public:
    // Keeps a pointer into the caller's picture, which must outlive the reader.
    RowReader(const uint8_t* dib, const FrameHeader& h) : h_(h) {
        width_ = h.biWidth;
        height_ = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        stride_ = Stride(width_, h.biBitCount);
        pixels_ = dib + FramePixelOffset(h);
        if (h.biBitCount == 8) {
            const uint32_t colours = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 256) : 256;
            palette_.assign(dib + h.biSize, dib + h.biSize + colours * 4);
            // Padded to 256 entries so that every pixel byte finds one, even when the file's table
            // is shorter.
            palette_.resize(256 * 4, 0);
        }
        uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (h.biCompression == 3)
            for (int i = 0; i < 3; ++i)
                masks[i] = Get<uint32_t>(dib + h.biSize + 4 * i);
        red_ = Channel(masks[0]);
        green_ = Channel(masks[1]);
        blue_ = Channel(masks[2]);
        row_.resize(std::size_t(width_) * 3);
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Gives row 0 as the bottom one; a negative height means the rows are stored top first, so the
    // index is mirrored. Except for 24-bit sources, which need no conversion, the result is the
    // shared row buffer and the next call overwrites it.
    const uint8_t* Row(int bottomUp) {
        const int memory = h_.biHeight < 0 ? height_ - 1 - bottomUp : bottomUp;
        const uint8_t* s = pixels_ + std::size_t(memory) * stride_;
        uint8_t* d = row_.data();
        switch (h_.biBitCount) {
        case 8:
            for (int k = 0; k < width_; ++k)
                std::memcpy(d + k * 3, &palette_[s[k] * 4], 3);
            break;
        case 16:
            for (int k = 0; k < width_; ++k) {
                const uint32_t v = Get<uint16_t>(s + k * 2);
                d[k * 3] = blue_.From(v);
                d[k * 3 + 1] = green_.From(v);
                d[k * 3 + 2] = red_.From(v);
            }
            break;
        case 24:
            return s;
        case 32:
            for (int k = 0; k < width_; ++k)
                std::memcpy(d + k * 3, s + k * 4, 3);
            break;
        }
        return d;
    }

private:
    FrameHeader h_;
    int width_, height_, stride_;
    const uint8_t* pixels_;
    std::vector<uint8_t> palette_;
    Channel red_{0}, green_{0}, blue_{0};
    std::vector<uint8_t> row_;
};

} // namespace

FrameHeader ReadFrameHeader(const uint8_t* p) {
    FrameHeader h;
    h.biSize = Get<uint32_t>(p);
    h.biWidth = Get<int32_t>(p + 4);
    h.biHeight = Get<int32_t>(p + 8);
    h.biPlanes = Get<uint16_t>(p + 12);
    h.biBitCount = Get<uint16_t>(p + 14);
    h.biCompression = Get<uint32_t>(p + 16);
    h.biSizeImage = Get<uint32_t>(p + 20);
    h.biXPelsPerMeter = Get<int32_t>(p + 24);
    h.biYPelsPerMeter = Get<int32_t>(p + 28);
    h.biClrUsed = Get<uint32_t>(p + 32);
    h.biClrImportant = Get<uint32_t>(p + 36);
    return h;
}

void WriteFrameHeader(uint8_t* p, const FrameHeader& h) {
    Put(p, h.biSize);
    Put(p + 4, h.biWidth);
    Put(p + 8, h.biHeight);
    Put(p + 12, h.biPlanes);
    Put(p + 14, h.biBitCount);
    Put(p + 16, h.biCompression);
    Put(p + 20, h.biSizeImage);
    Put(p + 24, h.biXPelsPerMeter);
    Put(p + 28, h.biYPelsPerMeter);
    Put(p + 32, h.biClrUsed);
    Put(p + 36, h.biClrImportant);
}

// A zero biClrUsed stands for a full table, so an 8-bit picture has its pixels at 40 + 4 * 256 =
// 1064.
uint32_t FramePixelOffset(const FrameHeader& h) {
    if (h.biBitCount <= 8)
        return h.biSize + 4 * (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount));
    if (h.biCompression == 3)
        return h.biSize + 12;
    return h.biSize;
}

int ScaleDibTo24(const uint8_t* source, uint8_t* target, int x, int y, int width, int height) {
    if (source == nullptr || target == nullptr || width == 0 || height == 0)
        return 0;
    const FrameHeader s = ReadFrameHeader(source);
    if (s.biSize != 40 || s.biCompression == 1 || s.biCompression == 2)
        return 0;
    if (s.biBitCount != 8 && s.biBitCount != 16 && s.biBitCount != 24 && s.biBitCount != 32)
        return 0;
    if (s.biWidth <= 0 || s.biHeight == 0)
        return 0;
    // The target's width, height and resolution are kept from the caller; the other fields are set
    // to describe plain 24-bit pixels.
    FrameHeader t = ReadFrameHeader(target);
    const int tw = t.biWidth, th = t.biHeight < 0 ? -t.biHeight : t.biHeight;
    const int tstride = Stride(tw, 24);
    t.biSize = 40;
    t.biPlanes = 1;
    t.biBitCount = 24;
    t.biCompression = 0;
    t.biClrUsed = 0;
    t.biClrImportant = 0;
    t.biSizeImage = uint32_t(th) * tstride;
    WriteFrameHeader(target, t);
    // The header is already written here, so these cases count as success with nothing drawn.
    if (width < 0 || height < 0 || tw <= 0 || th <= 0)
        return 1;
    uint8_t* tp = target + 40;
    RowReader reader(source, s);
    const int sw = reader.Width(), sh = reader.Height();
    const int column = std::max(x, 0);
    // The rectangle's lowest row in bottom-up order: in a target 100 high, y 10 and height 20
    // start at row 70.
    const int firstRow = std::max(th - y - height, 0);
    // Zero or negative when the rectangle begins right of the picture; the copies below test it
    // because a negative count would turn into a huge size.
    const int columns = std::min(width, tw - column);
    const auto targetRow = [&](int i) { return tp + std::size_t(firstRow + i) * tstride; };
    const auto rowFits = [&](int i) { return firstRow + i < th; };
    if (sw == width && sh == height) {
        for (int i = 0; i < height && rowFits(i); ++i)
            if (columns > 0)
                std::memcpy(targetRow(i) + column * 3, reader.Row(i), std::size_t(columns) * 3);
        return 1;
    }
    // Steps in 1/65536 of a source pixel, computed in 64 bits so that the product cannot overflow.
    const int64_t stepX = int64_t(sw) * 65536 / width;
    const int64_t stepY = int64_t(sh) * 65536 / height;
    int64_t accY = 0;
    int sourceRow = 0;
    for (int i = 0; i < height && rowFits(i); ++i) {
        accY += stepY;
        uint8_t* d = targetRow(i) + column * 3;
        if (i == 0 || accY >= 65536) {
            const uint8_t* row = reader.Row(std::min(sourceRow, sh - 1));
            int64_t accX = 0;
            int px = 0;
            for (int k = 0; k < columns; ++k) {
                accX += stepX;
                // The step is added before the pixel is taken, so the index can reach the source
                // width. Widening 2 columns to 4 gives 0, 1, 1, 2, and the clamp below turns the
                // last into 1.
                while (accX >= 65536) {
                    accX -= 65536;
                    ++px;
                }
                std::memcpy(d + k * 3, row + std::min(px, sw - 1) * 3, 3);
            }
            // Advances only after the row was drawn, so the first target row shows source row 0.
            // Shrinking 4 rows to 2 steps by 2 and uses rows 0 and 2.
            while (accY >= 65536) {
                accY -= 65536;
                ++sourceRow;
            }
        } else if (columns > 0) {
            // No new source row is due, so the row just drawn is repeated instead of scaled again.
            // Row 0 takes the other branch, so a previous row exists.
            std::memcpy(d, targetRow(i - 1) + column * 3, std::size_t(columns) * 3);
        }
    }
    return 1;
}
