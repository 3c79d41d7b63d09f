#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "arranger/model/core/error_report.h"
#include "arranger/video/pictures/picture_file.h"
#include "arranger/video/pictures/picture_readers.h"

namespace {

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;

// The bytes of the file in its byte order, every read bounded.
struct TiffBytes {
    const std::vector<uint8_t>& data;
    bool bigEndian;

    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= data.size() && count <= data.size() - offset;
    }
    uint32_t U16(uint64_t at) const {
        if (!Has(at, 2))
            return 0;
        const uint8_t* p = data.data() + at;
        return bigEndian ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[0] | p[1] << 8);
    }
    uint32_t U32(uint64_t at) const {
        if (!Has(at, 4))
            return 0;
        const uint8_t* p = data.data() + at;
        return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                         : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                               uint32_t(p[3]) << 24;
    }
};

// One directory entry: its type, count and where its values lie.
struct TiffEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t values = 0; // the entry's own value field when they fit in it
    bool present = false;

    int Size() const { return type == kShort ? 2 : type == kRational ? 8 : 4; }
    // Value i as SHORT or LONG by the entry's type; 0 outside the file.
    uint32_t Value(const TiffBytes& b, uint32_t i) const {
        return type == kShort ? b.U16(values + 2ull * i) : b.U32(values + 4ull * i);
    }
    double Rational(const TiffBytes& b) const {
        const uint32_t den = b.U32(values + 4);
        return den == 0 ? 0.0 : double(b.U32(values)) / den;
    }
};

// The bytes a string copy may write past its end: strings are copied a
// word at a time.
constexpr size_t kStripSlack = 8;

// Codes most significant bit first into out, whose buffer holds kStripSlack
// bytes past outSize; decoded gets the bytes written. 1 when the strip ended
// in bounds, 0 when its output would pass outSize. An invalid code stops the
// strip. Every string of the table was output before: a code is where and
// how long, and its string is copied from there.
int DecodeTiffLzw(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t& decoded) {
    // The single-byte strings, readable a word at a time like the others.
    static const auto kLiterals = [] {
        std::array<uint8_t, 256 + kStripSlack> t{};
        for (size_t i = 0; i < 256; ++i)
            t[i] = uint8_t(i);
        return t;
    }();
    const uint8_t* from[4096];
    uint32_t length[4096];
    for (int i = 0; i < 256; ++i) {
        from[i] = kLiterals.data() + i;
        length[i] = 1;
    }
    size_t o = 0, pos = 0;
    uint64_t acc = 0;
    int bits = 0, width = 9, next = 258, previous = -1;
    size_t previousAt = 0;
    for (;;) {
        if (bits < width) {
            if (inSize - pos >= 8) {
                // As many whole bytes as the 64 bits hold beside the rest.
                uint64_t word;
                std::memcpy(&word, in + pos, 8);
                word = __builtin_bswap64(word);
                const int take = (63 - bits) >> 3;
                acc = acc << (8 * take) | word >> (64 - 8 * take);
                bits += 8 * take;
                pos += size_t(take);
            } else {
                while (bits <= 56 && pos < inSize) {
                    acc = acc << 8 | in[pos++];
                    bits += 8;
                }
                if (bits < width)
                    break;
            }
        }
        const int code = int((acc >> (bits - width)) & ((1u << width) - 1));
        bits -= width;
        if (code == 257)
            break;
        if (code == 256) {
            width = 9;
            next = 258;
            previous = -1;
            continue;
        }
        if (code > next || (previous < 0 && code > 255)) {
            char text[48];
            std::snprintf(text, sizeof text, "Ungültiger LZW-Code %d!", code);
            MessageBoxStr(text);
            break;
        }
        uint8_t* to = out + o;
        size_t n;
        if (code < next) {
            n = length[code];
            if (n > outSize - o) {
                decoded = o;
                return 0;
            }
            // Word by word: every byte the string needs lies before the
            // output, so what a word writes past the string is never read
            // for it, and later output or the strip's end covers it.
            const uint8_t* src = from[code];
            for (size_t i = 0; i < n; i += 8) {
                uint64_t word;
                std::memcpy(&word, src + i, 8);
                std::memcpy(to + i, &word, 8);
            }
        } else {
            // The previous string and its own first byte, which the copy
            // reaches as it runs on into what it writes.
            n = length[previous] + 1;
            if (n > outSize - o) {
                decoded = o;
                return 0;
            }
            const uint8_t* src = out + previousAt;
            for (size_t i = 0; i < n; ++i)
                to[i] = src[i];
        }
        if (previous >= 0 && next < 4096) {
            from[next] = out + previousAt;
            length[next] = length[previous] + 1;
            ++next;
            if (next == (1 << width) - 1 && width < 12)
                ++width;
        }
        previous = code;
        previousAt = o;
        o += n;
    }
    decoded = o;
    return 1;
}

// 0 when a run would pass the buffer; decoded gets the bytes written.
int DecodePackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                   size_t& decoded) {
    size_t o = 0;
    decoded = 0;
    for (size_t i = 0; i < inSize;) {
        const int n = in[i++];
        if (n < 128) {
            const size_t count = size_t(n) + 1;
            if (count > inSize - i) {
                decoded = o;
                return o + (inSize - i) <= outSize;
            }
            if (count > outSize - o) {
                decoded = o;
                return 0;
            }
            std::copy_n(in + i, count, out + o);
            i += count;
            o += count;
        } else if (n > 128) {
            const size_t count = size_t(257 - n);
            if (i >= inSize) {
                decoded = o;
                return 1;
            }
            if (count > outSize - o) {
                decoded = o;
                return 0;
            }
            std::fill_n(out + o, count, in[i++]);
            o += count;
        }
    }
    decoded = o;
    return 1;
}

int32_t PelsPerMeter(int unit, double value) {
    if (unit == 2)
        return int32_t(value * 39.37007874015747433);
    if (unit == 3)
        return int32_t(value * 100);
    return value != 0 ? int32_t(value * 39.37007874015747433) : kDefaultPelsPerMeter;
}

// The first directory's values the reader uses, absent tags at their
// defaults.
struct TiffFields {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerSample = 1; // 0 for several samples that are not all 8 bits
    uint32_t compression = 1;
    uint32_t photometric = 0;
    uint32_t fillOrder = 1;
    uint32_t samples = 1;
    uint32_t rowsPerStrip = 0;
    uint32_t planar = 1;
    uint32_t unit = 2;
    uint32_t predictor = 1;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    uint32_t extra = 0;
    double xResolution = 0.0;
    double yResolution = 0.0;
    TiffEntry offsets, counts, colorMap, extraSamples;
};

// What the fields make of the picture: its depth, the strip count and the
// number reported when a strip cannot be decoded.
struct TiffLayout {
    int depth = 0;
    int bufferError = 0;
    uint64_t strips = 0;
    size_t rowBytes = 0;
};

// Reads the first directory's tags; 0, or the number of the error found.
int ReadTiffTags(const TiffBytes& b, TiffFields& f) {
    const uint32_t ifd = b.U32(4);
    if (ifd == 0 || !b.Has(ifd, 2))
        return 29;
    const uint32_t entries = b.U16(ifd);
    if (entries == 0)
        return 30;
    if (!b.Has(ifd + 2ull, 12ull * entries))
        return 27;

    TiffEntry tags[17];
    const uint16_t wanted[17] = {256, 257, 258, 259, 262, 266, 273, 277, 278,
                                 279, 282, 283, 284, 296, 317, 320, 322};
    TiffEntry tileLength;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint64_t at = ifd + 2ull + 12ull * e;
        TiffEntry entry;
        const uint32_t tag = b.U16(at);
        entry.type = uint16_t(b.U16(at + 2));
        entry.count = b.U32(at + 4);
        entry.present = true;
        entry.values = uint64_t(entry.Size()) * entry.count <= 4 ? at + 8 : b.U32(at + 8);
        if (tag == 323)
            tileLength = entry;
        else if (tag == 338)
            f.extraSamples = entry;
        for (int i = 0; i < 17; ++i)
            if (tag == wanted[i])
                tags[i] = entry;
    }
    const auto value = [&](const TiffEntry& t, uint32_t fallback) {
        return t.present && t.count > 0 ? t.Value(b, 0) : fallback;
    };
    f.width = value(tags[0], 0);
    f.height = value(tags[1], 0);
    if (tags[2].present && tags[2].count > 1) {
        f.bitsPerSample = 8;
        for (uint32_t i = 0; i < 3; ++i)
            if (i >= tags[2].count || tags[2].Value(b, i) != 8)
                f.bitsPerSample = 0;
    } else {
        f.bitsPerSample = value(tags[2], 1);
    }
    f.compression = value(tags[3], 1);
    f.photometric = value(tags[4], 0);
    f.fillOrder = value(tags[5], 1);
    f.offsets = tags[6];
    f.samples = value(tags[7], 1);
    f.rowsPerStrip = value(tags[8], f.height);
    f.counts = tags[9];
    f.xResolution = tags[10].present ? tags[10].Rational(b) : 0.0;
    f.yResolution = tags[11].present ? tags[11].Rational(b) : 0.0;
    f.planar = value(tags[12], 1);
    f.unit = value(tags[13], 2);
    f.predictor = value(tags[14], 1);
    f.colorMap = tags[15];
    f.tileWidth = value(tags[16], 0);
    f.tileLength = value(tileLength, 0);
    f.extra = value(f.extraSamples, 0);
    return 0;
}

// Refuses the forms the reader does not take and lays the picture out;
// 0, or the number of the error found.
int CheckTiffFields(TiffFields& f, TiffLayout& layout) {
    if (!f.offsets.present || !f.counts.present)
        return 30;
    if (f.compression == 3)
        return 31;
    if (f.compression == 4)
        return 32;
    if (f.compression == 6)
        return 33;
    if (f.fillOrder != 1)
        return 34;
    if (f.planar != 1)
        return 35;
    if (f.extraSamples.present && (f.extraSamples.count > 1 || f.extra != 0))
        return 36;
    if (f.predictor != 1 && f.bitsPerSample != 8)
        return 37;
    if (f.tileWidth != 0 || f.tileLength != 0 || f.offsets.count == 0 || f.counts.count == 0)
        return 38;

    int depth = 0;
    if (f.photometric <= 1 && f.samples == 1 &&
        (f.bitsPerSample == 1 || f.bitsPerSample == 4 || f.bitsPerSample == 8))
        depth = int(f.bitsPerSample);
    else if (f.photometric == 2 && f.samples == 3 && f.bitsPerSample == 8)
        depth = 24;
    else if (f.photometric == 3 && f.samples == 1 && (f.bitsPerSample == 4 || f.bitsPerSample == 8))
        depth = int(f.bitsPerSample);
    else
        return f.photometric == 4   ? 39
               : f.photometric == 5 ? 40
               : f.photometric == 6 ? 41
               : f.photometric == 8 ? 42
                                    : 43;
    // The numbers of the strip buffers of this depth: LZW, PackBits, others.
    const int base = depth == 1 ? 47 : depth == 4 ? 50 : depth == 8 ? 53 : 56;
    if (f.compression != 1 && f.compression != 5 && f.compression != 32773)
        return depth == 1 && f.compression == 2 ? 46 : base + 2;
    layout.depth = depth;
    layout.bufferError = f.compression == 32773 ? base + 1 : base;
    if (f.width == 0 || f.height == 0 || f.width > uint32_t(kMaxPictureSide) ||
        f.height > uint32_t(kMaxPictureSide))
        return layout.bufferError;
    if (f.rowsPerStrip == 0 || f.rowsPerStrip > f.height)
        f.rowsPerStrip = f.height;
    layout.strips = (uint64_t(f.height) + f.rowsPerStrip - 1) / f.rowsPerStrip;
    if (f.offsets.count < layout.strips || f.counts.count < layout.strips)
        return 38;
    layout.rowBytes = depth == 1   ? (f.width + 7) / 8
                      : depth == 4 ? (f.width + 1) / 2
                                   : size_t(f.width) * size_t(depth / 8);
    return 0;
}

// The palette of a picture of 8 bits or fewer: the colour map, or the grey
// ramp with black at 0 or, for photometric 0, at the top.
void SetTiffColours(const TiffBytes& b, const TiffFields& f, int depth, DecodedPicture& picture) {
    const size_t count = size_t(1) << depth;
    picture.colors.assign(count, DibColor{});
    if (f.photometric == 3) {
        const auto channel = [&](size_t k) {
            return f.colorMap.present && k < f.colorMap.count
                       ? uint8_t(b.U16(f.colorMap.values + 2 * k) >> 8)
                       : uint8_t(0);
        };
        for (size_t i = 0; i < count; ++i)
            picture.colors[i] = {channel(2 * count + i), channel(count + i), channel(i), 0};
    } else {
        const int step = depth == 1 ? 255 : depth == 4 ? 17 : 1;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t v = uint8_t(step * int(f.photometric == 1 ? i : count - 1 - i));
            picture.colors[i] = {v, v, v, 0};
        }
    }
    picture.header.biClrUsed = uint32_t(count);
}

// Converts one row of the file into a row of the bottom-up picture: RGB to
// BGR, differences to values when the predictor is 2.
void ConvertTiffRow(const uint8_t* src, uint8_t* out, uint32_t width, int depth, uint32_t predictor,
                    size_t rowBytes) {
    if (depth == 24 && predictor == 2) {
        // Each channel is the running sum of its differences.
        uint8_t red = 0, green = 0, blue = 0;
        for (uint32_t x = 0; x < width; ++x) {
            red = uint8_t(red + src[3 * x]);
            green = uint8_t(green + src[3 * x + 1]);
            blue = uint8_t(blue + src[3 * x + 2]);
            out[3 * x] = blue;
            out[3 * x + 1] = green;
            out[3 * x + 2] = red;
        }
    } else if (depth == 24) {
        for (uint32_t x = 0; x < width; ++x) {
            out[3 * x] = src[3 * x + 2];
            out[3 * x + 1] = src[3 * x + 1];
            out[3 * x + 2] = src[3 * x];
        }
    } else {
        std::copy_n(src, rowBytes, out);
        if (predictor == 2) {
            uint8_t sum = 0;
            for (size_t i = 0; i < rowBytes; ++i)
                out[i] = sum = uint8_t(sum + out[i]);
        }
    }
}

// Reads every strip, decoding it into strip first when it is compressed;
// 0, or the number of the error found.
int ReadTiffStrips(const TiffBytes& b, const TiffFields& f, const TiffLayout& layout,
                   std::vector<uint8_t>& strip, DecodedPicture& picture) {
    const int64_t stride = DibStride(f.width, layout.depth);
    for (uint64_t s = 0; s < layout.strips; ++s) {
        const uint64_t offset = f.offsets.Value(b, uint32_t(s));
        const uint64_t size = f.counts.Value(b, uint32_t(s));
        if (!b.Has(offset, size))
            return 38;
        const uint8_t* in = b.data.data() + offset;
        const uint8_t* rows = in;
        size_t available = size;
        if (f.compression != 1) {
            const size_t stripSize = strip.size() - kStripSlack;
            size_t decoded = 0;
            const int ok = f.compression == 5
                               ? DecodeTiffLzw(in, size, strip.data(), stripSize, decoded)
                               : DecodePackBits(in, size, strip.data(), stripSize, decoded);
            if (!ok)
                return layout.bufferError;
            // A strip that ends early leaves its missing rows black.
            std::fill(strip.begin() + ptrdiff_t(decoded), strip.end(), uint8_t(0));
            rows = strip.data();
            available = stripSize;
        }
        for (uint32_t j = 0; j < f.rowsPerStrip; ++j) {
            const uint64_t y = s * f.rowsPerStrip + j;
            if (y >= f.height || (uint64_t(j) + 1) * layout.rowBytes > available)
                break;
            uint8_t* out = picture.bits.data() + (int64_t(f.height) - 1 - int64_t(y)) * stride;
            ConvertTiffRow(rows + size_t(j) * layout.rowBytes, out, f.width, layout.depth,
                           f.predictor, layout.rowBytes);
        }
    }
    return 0;
}

int ReadTiff(platform::MmioFile* file, DecodedPicture& picture) {
    std::vector<uint8_t> data;
    try {
        const int64_t size = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
        if (size < 0 || size > kMaxPictureFileBytes)
            return ReportGraphicError(26);
        if (!ReadWholePictureFile(file, data))
            return ReportGraphicError(27);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(26);
    }
    if (data.size() < 8 ||
        !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return 0;
    const TiffBytes b{data, data[0] == 'M'};
    if (b.U16(2) != 42)
        return ReportGraphicError(28);
    TiffFields f;
    TiffLayout layout;
    if (const int error = ReadTiffTags(b, f); error != 0)
        return ReportGraphicError(error);
    if (const int error = CheckTiffFields(f, layout); error != 0)
        return ReportGraphicError(error);

    SetDecodedHeader(picture, f.width, f.height, layout.depth);
    picture.header.biXPelsPerMeter = PelsPerMeter(int(f.unit), f.xResolution);
    picture.header.biYPelsPerMeter = PelsPerMeter(int(f.unit), f.yResolution);
    const int64_t stride = DibStride(f.width, layout.depth);
    std::vector<uint8_t> strip;
    try {
        picture.bits.assign(size_t(stride * f.height), 0);
        strip.assign((size_t(f.rowsPerStrip) + 1) * size_t(stride) + kStripSlack, 0);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(44);
    }
    if (layout.depth <= 8)
        SetTiffColours(b, f, layout.depth, picture);
    if (const int error = ReadTiffStrips(b, f, layout, strip, picture); error != 0)
        return ReportGraphicError(error);
    return 1;
}

} // namespace

int ReadTiffPicture(platform::MmioFile* file, const char* /*name*/, DecodedPicture& picture) {
    return ReaderResult(ReadTiff(file, picture), picture);
}
