/*
 * Turns a decoded picture of a supported depth into one contiguous block: a 40-byte header with
 * 24-bit rows behind it, lowest row first. The copying overload handles the six depths, in one run
 * when the rows already have the block's layout and row by row otherwise. The moving overload
 * takes over the source buffer for that same layout and hands the rest to the copying one. Size
 * and row length are checked before the output is allocated or a pixel is read, and both paths
 * share the helpers that write the header and clear the row ends.
 */
#include "arranger/video/pictures/picture_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The mask's bits moved up to bit 31, then the top 8; a zero mask gives 0.
uint8_t MaskChannel(uint32_t value, uint32_t mask) {
    // Shifting a zero mask never brings a bit to position 31, so without this exit the loop below
    // would not end.
    if (mask == 0)
        return 0;
    value &= mask;
    // Mask and value move together until the mask's top bit is bit 31. A full 5-bit channel with
    // mask 0x7C00 moves up 17 places and gives 248, not 255, because the low three bits stay 0.
    while ((mask & 0x80000000u) == 0) {
        mask <<= 1;
        value <<= 1;
    }
    return static_cast<uint8_t>(value >> 24);
}

// The weights add up to 1000, so white gives 255,000. The sum is used just for comparing two
// colours, which is why it is not divided back.
int Brightness(const DibColor& c) {
    return c.red * 299 + c.green * 587 + c.blue * 114;
}

// Needs 40 zeroed bytes: the fields it leaves out, among them compression and colour count, must
// already read 0. Plane count and depth are 16-bit fields of which the low byte alone is set. The
// height must be positive, as the rows behind it are bottom-up.
void WriteBlockHeader(uint8_t* head, const DibHeader& h, int64_t width, int64_t height,
                      int64_t stride) {
    Put32(head, 40);
    Put32(head + 4, uint32_t(width));
    Put32(head + 8, uint32_t(height));
    head[12] = 1;
    head[14] = 24;
    Put32(head + 20, uint32_t(stride * height));
    Put32(head + 24, uint32_t(h.biXPelsPerMeter));
    Put32(head + 28, uint32_t(h.biYPelsPerMeter));
}

// Gives the padding a fixed value, since the source may hold anything there. A width of 3 has 9
// pixel bytes in a stride of 12, so 3 bytes are cleared; a width divisible by 4 has no padding and
// the loop ends at once.
void ClearRowEnds(uint8_t* rows, int64_t width, int64_t height, int64_t stride) {
    for (int64_t y = 0; y < height && stride > 3 * width; ++y)
        std::fill_n(rows + y * stride + 3 * width, stride - 3 * width, uint8_t(0));
}

} // namespace

// Overwrites both resolution fields, so a reader that knows the real resolution must set it after
// this call.
void SetDecodedHeader(DecodedPicture& picture, int64_t width, int64_t height, int bitCount) {
    DibHeader& h = picture.header;
    h.biWidth = int32_t(width);
    h.biHeight = int32_t(height);
    h.biBitCount = uint16_t(bitCount);
    h.biCompression = 0;
    h.biXPelsPerMeter = h.biYPelsPerMeter = kDefaultPelsPerMeter;
}

int64_t DibStride(int64_t width, int bitCount) {
    // Rounds the bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4
    // words or 16 bytes.
    return ((width * bitCount + 31) / 32) * 4;
}

// The 0 is the failure result of readers and import alike, so a caller can report and leave in one
// statement.
int ReportGraphicError(long number) {
    char text[64];
    std::snprintf(text, sizeof text, "Graphic Error # %ld !", number);
    // The refusal is read under the arrow, not the wait cursor.
    CurrentServices().ShowWaitCursor(false);
    MessageBoxStr(text);
    return 0;
}

bool ConvertToPictureBlock(const DecodedPicture& picture, std::vector<uint8_t>& block) {
    const DibHeader& h = picture.header;
    const int64_t width = h.biWidth;
    // Widened before the sign changes, because the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    const int bits = h.biBitCount;
    // With both sides at most 16384 the largest block is 805,306,408 bytes, which still fits the
    // 32-bit sizes used for it later.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    const int64_t inStride = DibStride(width, bits);
    // The loops below index the rows without bounds checks and rely on this test.
    if (int64_t(picture.bits.size()) < inStride * height)
        return false;
    uint32_t masks[3] = {0, 0, 0};
    if (bits == 16 || bits == 32) {
        // Compression 3 brings its own masks. Otherwise 16 bits means 5-5-5 and 32 bits means
        // 8-8-8 with the top byte ignored; 5-6-5 is reached through masks alone.
        if (h.biCompression == 3) {
            std::memcpy(masks, picture.masks, sizeof masks);
        } else if (bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
        }
    }
    // With fewer than two colours there is nothing to compare, and a set bit stays white.
    uint8_t oneWhite = 1;
    if (bits == 1 && picture.colors.size() >= 2 &&
        Brightness(picture.colors[0]) > Brightness(picture.colors[1]))
        oneWhite = 0;

    // Indices past the table give black.
    DibColor palette[256] = {};
    // With 256 entries a byte is a valid index whatever its value, so the 8-bit loop needs no
    // range test.
    std::copy_n(picture.colors.begin(), std::min<size_t>(picture.colors.size(), 256), palette);

    const int64_t outStride = DibStride(width, 24);
    // Bottom-up 24-bit rows are the block's own: one copy, the row ends
    // cleared.
    const bool asStored = bits == 24 && h.biHeight > 0;
    // At 24 bits the source and output strides are equal, which is what allows the single copy.
    if (asStored) {
        block.assign(40, 0);
        block.insert(block.end(), picture.bits.begin(),
                     picture.bits.begin() + ptrdiff_t(outStride * height));
        ClearRowEnds(block.data() + 40, width, height, outStride);
    } else {
        block.assign(size_t(40 + outStride * height), 0);
    }
    uint8_t* head = block.data();
    WriteBlockHeader(head, h, width, height, outStride);

    // A top-down source (negative height) is stored bottom-up.
    for (int64_t y = 0; y < height && !asStored; ++y) {
        // With a height of -3, output row 0 takes source row 2.
        const int64_t srcRow = h.biHeight < 0 ? height - 1 - y : y;
        const uint8_t* in = picture.bits.data() + srcRow * inStride;
        uint8_t* out = head + 40 + y * outStride;
        if (bits == 24) {
            std::memcpy(out, in, size_t(3 * width));
            continue;
        }
        if (bits == 8) {
            for (int64_t x = 0; x < width; ++x, out += 3) {
                const DibColor c = palette[in[x]];
                out[0] = c.blue, out[1] = c.green, out[2] = c.red;
            }
            continue;
        }
        for (int64_t x = 0; x < width; ++x, out += 3) {
            switch (bits) {
            case 1: {
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                const uint8_t v = ((in[x >> 3] >> (7 - (x & 7))) & 1) == oneWhite ? 255 : 0;
                out[0] = out[1] = out[2] = v;
                break;
            }
            case 4:
            case 8: {
                // Of two 4-bit pixels in a byte, the even one sits in the high half.
                const int index = bits == 8 ? in[x] : (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                const DibColor c = size_t(index) < picture.colors.size()
                                       ? picture.colors[size_t(index)]
                                       : DibColor{};
                out[0] = c.blue, out[1] = c.green, out[2] = c.red;
                break;
            }
            case 16:
            case 32: {
                const uint32_t v = bits == 16 ? uint32_t(in[2 * x] | in[2 * x + 1] << 8)
                                              : uint32_t(in[4 * x]) | uint32_t(in[4 * x + 1]) << 8 |
                                                    uint32_t(in[4 * x + 2]) << 16 |
                                                    uint32_t(in[4 * x + 3]) << 24;
                // The masks run red, green, blue while the output bytes run blue, green, red.
                out[2] = MaskChannel(v, masks[0]);
                out[1] = MaskChannel(v, masks[1]);
                out[0] = MaskChannel(v, masks[2]);
                break;
            }
            default:
                std::memcpy(out, in + 3 * x, 3);
            }
        }
    }
    return true;
}

bool ConvertToPictureBlock(DecodedPicture&& picture, std::vector<uint8_t>& block) {
    const DibHeader& h = picture.header;
    const int64_t width = h.biWidth;
    const int64_t height = h.biHeight;
    const int64_t stride = DibStride(width, 24);
    // A top-down picture has a negative height and goes to the copying overload too, as do bad
    // sizes and short rows, which are refused there.
    if (h.biBitCount != 24 || width <= 0 || height <= 0 || width > kMaxPictureSide ||
        height > kMaxPictureSide || int64_t(picture.bits.size()) < stride * height)
        return ConvertToPictureBlock(std::as_const(picture), block);
    // Bottom-up 24-bit rows are the block's own: they move behind the
    // header in place of a copy (in the buffer itself when the reader left
    // room for it).
    picture.bits.resize(size_t(stride * height));
    // These zeros are the cleared header that WriteBlockHeader relies on; the insertion shifts the
    // rows up by 40 bytes.
    picture.bits.insert(picture.bits.begin(), 40, uint8_t(0));
    block = std::move(picture.bits);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. The header is
    // not moved and stays valid for the calls below.
    picture.bits.clear();
    ClearRowEnds(block.data() + 40, width, height, stride);
    WriteBlockHeader(block.data(), h, width, height, stride);
    return true;
}
