/*
 * Reads a BMP file front to back into a DecodedPicture: file header, info header, masks, colour
 * table, pixels. The old 12-byte info header is turned into the 40-byte form, so the later steps
 * handle one layout. Sizes are checked before memory is taken or tables are filled from them. Most
 * failures go through ReportGraphicError with a number, while a short colour table or pixel block
 * and a failed seek to the pixels give a plain 0.
 */
#include <cstring>
#include <new>

#include "arranger/video/pictures/picture_readers.h"

namespace {

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// Puts the little-endian bytes together on any host; widening first keeps the top byte from being
// shifted into a sign bit.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Treats a partial read as failure and refuses counts that the 32-bit length cannot hold.
bool Read(platform::MmioFile* file, void* buffer, int64_t count) {
    return count >= 0 && count <= 0x7FFFFFFF &&
           platform::MmioRead(file, buffer, int32_t(count)) == int32_t(count);
}

int ReadBmp(platform::MmioFile* file, const char* name, DecodedPicture& picture) {
    if (name == nullptr)
        return ReportGraphicError(8);
    if (file == nullptr)
        return ReportGraphicError(11);
    uint8_t fileHeader[14];
    if (!Read(file, fileHeader, 14))
        return ReportGraphicError(12);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return ReportGraphicError(13);
    const uint32_t pixelOffset = U32(fileHeader + 10);
    uint8_t info[40];
    if (!Read(file, info, 40))
        return ReportGraphicError(14);
    DibHeader& h = picture.header;
    h.biSize = U32(info);
    // Remembered before biSize is overwritten, because the colour table's entry size depends on
    // it.
    const bool core = h.biSize == 12;
    if (core) {
        h.biSize = 40;
        h.biWidth = U16(info + 4);
        h.biHeight = U16(info + 6);
        h.biPlanes = U16(info + 8);
        h.biBitCount = U16(info + 10);
        h.biCompression = 0;
        h.biSizeImage = 0;
        h.biXPelsPerMeter = h.biYPelsPerMeter = kDefaultPelsPerMeter;
        h.biClrUsed = h.biClrImportant = 0;
        // 40 bytes were read but this header has only 12, so the file goes back 28 to where the
        // colour table begins.
        if (platform::MmioSeek(file, -28, platform::kMmioSeekCur) < 0)
            return ReportGraphicError(14);
    } else {
        h.biWidth = int32_t(U32(info + 4));
        h.biHeight = int32_t(U32(info + 8));
        h.biPlanes = U16(info + 12);
        h.biBitCount = U16(info + 14);
        h.biCompression = U32(info + 16);
        h.biSizeImage = U32(info + 20);
        h.biXPelsPerMeter = int32_t(U32(info + 24));
        h.biYPelsPerMeter = int32_t(U32(info + 28));
        h.biClrUsed = U32(info + 32);
        h.biClrImportant = U32(info + 36);
    }
    if (h.biSize != 40)
        return ReportGraphicError(15);
    const int bits = h.biBitCount;
    // Negative for rows stored top first. The sign is removed in 64 bits because the smallest
    // 32-bit value has no positive counterpart.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (h.biWidth <= 0 || h.biWidth > kMaxPictureSide || height == 0 || height > kMaxPictureSide ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return ReportGraphicError(15);
    // Run-length pictures are not decoded; bit fields only at 16 and 32 bits.
    if (h.biCompression != 0 && !(h.biCompression == 3 && (bits == 16 || bits == 32)))
        return ReportGraphicError(9);
    // Computed from the checked dimensions; the size given in the file is not used.
    const int64_t imageSize = height * DibStride(h.biWidth, bits);
    h.biSizeImage = uint32_t(imageSize);
    // A zero count means a full table up to 8 bits, 16 entries at 4 bits, and none for deeper
    // pictures.
    int64_t colorCount = h.biClrUsed != 0 ? int64_t(h.biClrUsed) : bits < 16 ? (1 << bits) : 0;
    // Also keeps the read below within the 256 entries of the local table.
    if (colorCount > 256)
        return ReportGraphicError(15);
    h.biClrUsed = uint32_t(colorCount);
    // The masks lie between header and colour table, so they must be read before it.
    if (h.biCompression == 3) {
        uint8_t m[12];
        if (!Read(file, m, 12))
            return ReportGraphicError(14);
        for (int i = 0; i < 3; ++i)
            picture.masks[i] = U32(m + 4 * i);
    }
    try {
        // The old header's colours have three bytes, the newer ones a fourth that is replaced by
        // 0.
        const int entry = core ? 3 : 4;
        uint8_t table[256 * 4];
        if (!Read(file, table, colorCount * entry))
            return 0;
        picture.colors.assign(size_t(colorCount), DibColor{});
        for (int64_t i = 0; i < colorCount; ++i) {
            const uint8_t* e = table + i * entry;
            picture.colors[size_t(i)] = DibColor{e[0], e[1], e[2], 0};
        }
        // With an offset of 0 the pixels are taken to follow the colour table directly.
        if (pixelOffset != 0 && platform::MmioSeek(file, pixelOffset, platform::kMmioSeekSet) < 0)
            return 0;
        picture.bits.resize(size_t(imageSize));
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(16);
    }
    // A short pixel read fails without a number.
    return Read(file, picture.bits.data(), imageSize) ? 1 : 0;
}

} // namespace

int ReadBmpPicture(platform::MmioFile* file, const char* name, DecodedPicture& picture) {
    return ReaderResult(ReadBmp(file, name, picture), picture);
}
