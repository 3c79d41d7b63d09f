#pragma once

// The decoded picture every reader builds and its conversion to the picture
// block: a 40-byte info header followed by bottom-up 24-bit BGR rows.

#include <cstdint>
#include <vector>

#include "libs/dib/dib.h"

// Memory type of the picture block in the project record.
inline constexpr int kPictureBlockMemoryType = 17;
// 75 dpi, for formats that give no resolution.
inline constexpr int32_t kDefaultPelsPerMeter = 2953;
// Larger sides are refused before anything is allocated.
inline constexpr int32_t kMaxPictureSide = 16384;

// A reader's intermediate picture: the header of its own depth, the colour
// table, the bit-field masks of compression 3 and the bottom-up rows, each
// padded to 4 bytes.
struct DecodedPicture {
    DibHeader header;
    std::vector<DibColor> colors;
    uint32_t masks[3] = {0, 0, 0};
    std::vector<uint8_t> bits;
};

// Sets the header of a decoded picture: its size and depth, no compression,
// 75 dpi.
void SetDecodedHeader(DecodedPicture& picture, int64_t width, int64_t height, int bitCount);

// A reader's result: a refused picture is emptied so that it holds nothing.
inline int ReaderResult(int ok, DecodedPicture& picture) {
    if (!ok)
        picture = DecodedPicture{};
    return ok;
}

// Bytes in one row of the given width and depth, padded to 4; 64 bits so a
// hostile width cannot wrap.
int64_t DibStride(int64_t width, int bitCount);

// Shows "Graphic Error # %ld !" in the plain message box; returns 0.
int ReportGraphicError(long number);

// Builds the picture block from a decoded picture; false when its depth is
// not one of 1, 4, 8, 16, 24 and 32 or its rows are short. A 1-bit picture
// stays black and white: the index whose colour is the brighter is white
// (a set bit when both are equal).
bool ConvertToPictureBlock(const DecodedPicture& picture, std::vector<uint8_t>& block);
// The same, taking the rows of a bottom-up 24-bit picture instead of
// copying them.
bool ConvertToPictureBlock(DecodedPicture&& picture, std::vector<uint8_t>& block);
