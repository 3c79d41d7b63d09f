/*
 * Decodes a PCX file of 1, 4, 8 or 24 bits per pixel into a bottom-up bitmap. ReadPcx checks the
 * 128-byte header, reads the pixel data and the palette, has Unpack expand the whole stream at
 * once, and then rearranges the colour planes line by line. A file that does not look like a PCX
 * picture gives a plain 0, while unsupported planes, bad sizes and lack of memory are reported
 * with numbers that depend on the depth.
 */
#include <algorithm>
#include <new>

#include "arranger/video/pictures/picture_readers.h"

namespace {

// Stored as red, green, blue, the same order as the palette in the file header, so both sources go
// through the same reversal below.
constexpr uint8_t kDefaultPalette[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {192, 192, 192}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};

// Decodes the run-length stream into exactly out.size() bytes; a run past
// the end is cut, a short stream leaves zeros.
void Unpack(const std::vector<uint8_t>& in, bool encoded, std::vector<uint8_t>& out) {
    size_t o = 0;
    for (size_t i = 0; i < in.size() && o < out.size();) {
        uint8_t b = in[i++];
        size_t count = 1;
        // The two top bits mark a run and the lower six hold its length: 0xC5 0x07 gives five
        // bytes of 7. A pixel byte of 192 or more therefore has to be stored as a run of one.
        if (encoded && b >= 192) {
            if (i >= in.size())
                break;
            count = b & 63;
            b = in[i++];
        }
        count = std::min(count, out.size() - o);
        std::fill_n(out.begin() + ptrdiff_t(o), count, b);
        o += count;
    }
}

int ReadPcx(platform::MmioFile* file, DecodedPicture& picture) {
    uint8_t h[128];
    if (file == nullptr || platform::MmioSeek(file, 0, platform::kMmioSeekSet) != 0 ||
        platform::MmioRead(file, h, 128) != 128 || (h[0] != 10 && h[0] != 205))
        return 0;
    const bool unpadded = h[0] == 205;
    const int bpp = h[3];
    const int planes = h[65];
    const int depth = bpp * planes;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        return 0;
    // The error numbers of each depth: wrong planes, then memory or sizes.
    const int planeError = depth == 4 ? 2 : depth == 8 ? 4 : depth == 24 ? 6 : 1;
    const int memoryError = depth == 1 ? 1 : planeError + 1;
    // Past this test 4 bits means four planes of one bit and 24 means three planes of eight. The
    // plane loops below depend on exactly these layouts.
    if ((depth == 4 && (planes != 4 || bpp != 1)) || (depth == 8 && planes != 1) ||
        (depth == 24 && (planes != 3 || bpp != 8)))
        return ReportGraphicError(planeError);
    // The header stores the first and last pixel, both included: 0 to 319 is a width of 320.
    const int64_t width = int64_t(h[8] | h[9] << 8) - int64_t(h[4] | h[5] << 8) + 1;
    const int64_t height = int64_t(h[10] | h[11] << 8) - int64_t(h[6] | h[7] << 8) + 1;
    const int64_t bytesPerLine = h[66] | h[67] << 8;
    // Bytes that one plane needs for a line, without padding: 17 pixels at 1 bit take 3 bytes, and
    // the header may then say 3 or 4.
    const int64_t planeLine = bpp == 8 ? width : (width + 7) / 8;
    // A plane line is its pixels' bytes, made even; more is no padding but a
    // header that would size the line buffer by itself.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        (!unpadded && (bytesPerLine < planeLine || bytesPerLine > (planeLine + 1) / 2 * 2)))
        return ReportGraphicError(memoryError);
    const int64_t pad = unpadded ? 0 : bytesPerLine - planeLine;

    const int64_t fileSize = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    // An 8-bit file ends with a marker byte and 256 colour triples, 769 bytes that are not pixel
    // data. A file too small for both gives a negative size.
    int64_t dataSize = fileSize - 128 - (depth == 8 ? 769 : 0);
    if (dataSize < 0 || dataSize > 0x7FFFFFFF)
        return 0;
    try {
        std::vector<uint8_t> data(static_cast<size_t>(dataSize));
        if (platform::MmioSeek(file, 128, platform::kMmioSeekSet) != 128 ||
            platform::MmioRead(file, data.data(), int32_t(dataSize)) != int32_t(dataSize))
            return 0;
        if (depth == 8) {
            uint8_t palette[769];
            // No seek is needed: the pixel data was read exactly up to the palette, so the file
            // already stands at the marker byte.
            if (platform::MmioRead(file, palette, 769) != 769 || palette[0] != 12)
                return 0;
            picture.colors.resize(256);
            for (int i = 0; i < 256; ++i)
                picture.colors[size_t(i)] = {palette[1 + 3 * i + 2], palette[1 + 3 * i + 1],
                                             palette[1 + 3 * i], 0};
        } else if (depth <= 4) {
            const int n = 1 << depth;
            picture.colors.resize(size_t(n));
            const bool standard = h[1] == 3;
            for (int i = 0; i < n; ++i) {
                const uint8_t* c = standard ? kDefaultPalette[i] : h + 16 + 3 * i;
                picture.colors[size_t(i)] = {c[2], c[1], c[0], 0};
            }
            // Two equal colours would make a 1-bit picture a plain area, so black and white
            // replace them.
            if (depth == 1 && !standard && picture.colors[0].red == picture.colors[1].red &&
                picture.colors[0].green == picture.colors[1].green &&
                picture.colors[0].blue == picture.colors[1].blue) {
                picture.colors[0] = {0, 0, 0, 0};
                picture.colors[1] = {255, 255, 255, 0};
            }
        }
        const int64_t lineBytes = planes * (planeLine + pad);
        std::vector<uint8_t> lines(size_t(lineBytes * height));
        // The picture is unpacked as one continuous stream, so a run may cross from one plane or
        // line into the next.
        Unpack(data, h[2] == 1, lines);
        data = {};

        SetDecodedHeader(picture, width, height, depth);
        DibHeader& d = picture.header;
        d.biClrUsed = uint32_t(picture.colors.size());
        const int64_t stride = DibStride(width, depth);
        d.biSizeImage = uint32_t(stride * height);
        picture.bits.assign(size_t(stride * height), 0);
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* line = lines.data() + y * lineBytes;
            uint8_t* out = picture.bits.data() + (height - 1 - y) * stride;
            const auto plane = [&](int p) { return line + p * (planeLine + pad); };
            if (depth == 1 || depth == 8) {
                // Only the pixel bytes are copied; the file's padding is left behind, and the
                // bitmap's own padding stays zero.
                std::copy_n(line, planeLine, out);
            } else if (depth == 24) {
                // The planes hold red, green and blue in turn, and the bitmap wants blue first, so
                // plane 2 fills the first byte of each pixel.
                for (int64_t x = 0; x < width; ++x) {
                    out[3 * x] = plane(2)[x];
                    out[3 * x + 1] = plane(1)[x];
                    out[3 * x + 2] = plane(0)[x];
                }
            } else {
                for (int64_t x = 0; x < width; ++x) {
                    int v = 0;
                    // Plane p supplies bit p of the colour index: set bits in planes 0 and 2 give
                    // 5. Pixel 9 is found in byte 1 of each plane, shifted down by 6.
                    for (int p = 0; p < 4; ++p)
                        v |= ((plane(p)[x >> 3] >> (7 - (x & 7))) & 1) << p;
                    // Even pixels take the high half of the byte and odd ones the low half.
                    // Combining with OR works because the rows were zeroed beforehand.
                    out[x >> 1] = uint8_t(out[x >> 1] | (x & 1 ? v : v << 4));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(memoryError);
    }
    return 1;
}

} // namespace

int ReadPcxPicture(platform::MmioFile* file, const char* /*name*/, DecodedPicture& picture) {
    return ReaderResult(ReadPcx(file, picture), picture);
}
