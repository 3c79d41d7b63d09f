/*
 * Both functions share one buffer layout, a 40-byte header followed directly by rows padded to
 * four bytes, so what ReadBmp24 fills can go straight to WriteBmp. Each reports failure by
 * returning false and closes its file on every path after opening it.
 */
#pragma once

// 24-bit BMP files for the video tools: a packed DIB written with its file
// header, and 24-bit files read back into a packed DIB.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arranger/video/frame_scaler.h"

inline bool WriteBmp(const std::string& path, const uint8_t* dib) {
    const FrameHeader h = ReadFrameHeader(dib);
    // Rows are rounded up to whole 32-bit words: a width of 5 needs 15 bytes and takes 16. The
    // height may be negative for rows stored top down, hence the absolute value.
    const uint32_t pixels =
        uint32_t(((h.biWidth * 24 + 31) / 32) * 4) * uint32_t(std::abs(h.biHeight));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    uint8_t head[14] = {'B', 'M'};
    const uint32_t size = 14 + 40 + pixels, offset = 54;
    // The numbers are written low byte first whatever the machine's own order: 0x0136 becomes
    // 0x36, 0x01, 0, 0.
    for (int i = 0; i < 4; ++i) {
        head[2 + i] = uint8_t(size >> (8 * i));
        head[10 + i] = uint8_t(offset >> (8 * i));
    }
    FrameHeader out = h;
    out.biSize = 40;
    out.biClrUsed = 0;
    out.biSizeImage = pixels;
    uint8_t info[40];
    WriteFrameHeader(info, out);
    const bool ok = std::fwrite(head, 1, 14, f) == 14 && std::fwrite(info, 1, 40, f) == 40 &&
                    std::fwrite(dib + 40, 1, pixels, f) == pixels;
    // The file is closed even after a failed write, and the close counts as well, because buffered
    // data may only reach the disk then.
    return std::fclose(f) == 0 && ok;
}

inline bool ReadBmp24(const std::string& path, std::vector<uint8_t>& dib) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t head[54];
    bool ok = std::fread(head, 1, 54, f) == 54 && head[0] == 'B' && head[1] == 'M';
    FrameHeader h = ok ? ReadFrameHeader(head + 14) : FrameHeader{};
    const uint32_t offset = uint32_t(head[10]) | (uint32_t(head[11]) << 8) |
                            (uint32_t(head[12]) << 16) | (uint32_t(head[13]) << 24);
    // Top-down files, with a negative height, are refused. The limit of 16384 also keeps the size
    // within 32 bits: 49152 * 16384 is about 805 million bytes.
    ok = ok && h.biBitCount == 24 && h.biCompression == 0 && h.biWidth > 0 && h.biHeight > 0 &&
         h.biWidth <= 16384 && h.biHeight <= 16384;
    if (ok) {
        const uint32_t pixels = uint32_t(((h.biWidth * 24 + 31) / 32) * 4) * uint32_t(h.biHeight);
        h.biSize = 40;
        h.biSizeImage = pixels;
        dib.assign(40 + pixels, 0);
        WriteFrameHeader(dib.data(), h);
        // Pixels are read from the offset the file gives, so a gap after the header is skipped. By
        // now dib has been replaced, so its contents count only if true is returned.
        ok = std::fseek(f, long(offset), SEEK_SET) == 0 &&
             std::fread(dib.data() + 40, 1, pixels, f) == pixels;
    }
    std::fclose(f);
    return ok;
}
