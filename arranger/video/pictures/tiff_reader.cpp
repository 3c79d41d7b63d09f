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
    const uint32_t ifd = b.U32(4);
    if (ifd == 0 || !b.Has(ifd, 2))
        return ReportGraphicError(29);
    const uint32_t entries = b.U16(ifd);
    if (entries == 0)
        return ReportGraphicError(30);
    if (!b.Has(ifd + 2ull, 12ull * entries))
        return ReportGraphicError(27);

    TiffEntry tags[17];
    const uint16_t wanted[17] = {256, 257, 258, 259, 262, 266, 273, 277, 278,
                                 279, 282, 283, 284, 296, 317, 320, 322};
    TiffEntry tileLength, extraSamples;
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
            extraSamples = entry;
        for (int i = 0; i < 17; ++i)
            if (tag == wanted[i])
                tags[i] = entry;
    }
    const auto tagValue = [&](int index, uint32_t fallback) {
        const TiffEntry& t = tags[index];
        return t.present && t.count > 0 ? t.Value(b, 0) : fallback;
    };
    const uint32_t width = tagValue(0, 0);
    const uint32_t height = tagValue(1, 0);
    uint32_t bitsPerSample = 1;
    if (tags[2].present && tags[2].count > 1) {
        bitsPerSample = 8;
        for (uint32_t i = 0; i < 3; ++i)
            if (i >= tags[2].count || tags[2].Value(b, i) != 8)
                bitsPerSample = 0;
    } else {
        bitsPerSample = tagValue(2, 1);
    }
    const uint32_t compression = tagValue(3, 1);
    const uint32_t photometric = tagValue(4, 0);
    const uint32_t fillOrder = tagValue(5, 1);
    const TiffEntry& offsets = tags[6];
    const uint32_t samples = tagValue(7, 1);
    uint32_t rowsPerStrip = tagValue(8, height);
    const TiffEntry& counts = tags[9];
    const uint32_t planar = tagValue(12, 1);
    const uint32_t unit = tagValue(13, 2);
    const uint32_t predictor = tagValue(14, 1);
    const TiffEntry& colorMap = tags[15];
    const uint32_t tileWidth = tagValue(16, 0);
    const uint32_t tileLen =
        tileLength.present && tileLength.count > 0 ? tileLength.Value(b, 0) : 0;
    const uint32_t extra =
        extraSamples.present && extraSamples.count > 0 ? extraSamples.Value(b, 0) : 0;

    if (!offsets.present || !counts.present)
        return ReportGraphicError(30);
    if (compression == 3)
        return ReportGraphicError(31);
    if (compression == 4)
        return ReportGraphicError(32);
    if (compression == 6)
        return ReportGraphicError(33);
    if (fillOrder != 1)
        return ReportGraphicError(34);
    if (planar != 1)
        return ReportGraphicError(35);
    if (extraSamples.present && (extraSamples.count > 1 || extra != 0))
        return ReportGraphicError(36);
    if (predictor != 1 && bitsPerSample != 8)
        return ReportGraphicError(37);
    if (tileWidth != 0 || tileLen != 0 || offsets.count == 0 || counts.count == 0)
        return ReportGraphicError(38);

    int depth = 0;
    if (photometric <= 1 && samples == 1 &&
        (bitsPerSample == 1 || bitsPerSample == 4 || bitsPerSample == 8))
        depth = int(bitsPerSample);
    else if (photometric == 2 && samples == 3 && bitsPerSample == 8)
        depth = 24;
    else if (photometric == 3 && samples == 1 && (bitsPerSample == 4 || bitsPerSample == 8))
        depth = int(bitsPerSample);
    else
        return ReportGraphicError(photometric == 4   ? 39
                                  : photometric == 5 ? 40
                                  : photometric == 6 ? 41
                                  : photometric == 8 ? 42
                                                     : 43);
    // The numbers of the strip buffers of this depth: LZW, PackBits, others.
    const int base = depth == 1 ? 47 : depth == 4 ? 50 : depth == 8 ? 53 : 56;
    if (compression != 1 && compression != 5 && compression != 32773)
        return ReportGraphicError(depth == 1 && compression == 2 ? 46 : base + 2);
    const int bufferError = compression == 32773 ? base + 1 : base;
    if (width == 0 || height == 0 || width > uint32_t(kMaxPictureSide) ||
        height > uint32_t(kMaxPictureSide))
        return ReportGraphicError(bufferError);
    if (rowsPerStrip == 0 || rowsPerStrip > height)
        rowsPerStrip = height;
    const uint64_t strips = (uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
    if (offsets.count < strips || counts.count < strips)
        return ReportGraphicError(38);

    SetDecodedHeader(picture, width, height, depth);
    DibHeader& h = picture.header;
    h.biXPelsPerMeter = PelsPerMeter(int(unit), tags[10].present ? tags[10].Rational(b) : 0.0);
    h.biYPelsPerMeter = PelsPerMeter(int(unit), tags[11].present ? tags[11].Rational(b) : 0.0);
    const int64_t stride = DibStride(width, depth);
    const size_t rowBytes = depth == 1   ? (width + 7) / 8
                            : depth == 4 ? (width + 1) / 2
                                         : size_t(width) * (depth / 8);
    std::vector<uint8_t> strip;
    try {
        picture.bits.assign(size_t(stride * height), 0);
        strip.assign((size_t(rowsPerStrip) + 1) * size_t(stride) + kStripSlack, 0);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(44);
    }
    if (depth <= 8) {
        const size_t count = size_t(1) << depth;
        picture.colors.assign(count, DibColor{});
        if (photometric == 3) {
            for (size_t i = 0; i < count; ++i) {
                const auto channel = [&](size_t k) {
                    return colorMap.present && k < colorMap.count
                               ? uint8_t(b.U16(colorMap.values + 2 * k) >> 8)
                               : uint8_t(0);
                };
                picture.colors[i] = {channel(2 * count + i), channel(count + i), channel(i), 0};
            }
        } else {
            const int step = depth == 1 ? 255 : depth == 4 ? 17 : 1;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t v = uint8_t(step * int(photometric == 1 ? i : count - 1 - i));
                picture.colors[i] = {v, v, v, 0};
            }
        }
        h.biClrUsed = uint32_t(count);
    }

    for (uint64_t s = 0; s < strips; ++s) {
        const uint64_t offset = offsets.Value(b, uint32_t(s));
        const uint64_t size = counts.Value(b, uint32_t(s));
        if (!b.Has(offset, size))
            return ReportGraphicError(38);
        const uint8_t* in = data.data() + offset;
        const uint8_t* rows = in;
        size_t available = size;
        if (compression != 1) {
            const size_t stripSize = strip.size() - kStripSlack;
            size_t decoded = 0;
            const int ok = compression == 5
                               ? DecodeTiffLzw(in, size, strip.data(), stripSize, decoded)
                               : DecodePackBits(in, size, strip.data(), stripSize, decoded);
            if (!ok)
                return ReportGraphicError(bufferError);
            // A strip that ends early leaves its missing rows black.
            std::fill(strip.begin() + ptrdiff_t(decoded), strip.end(), uint8_t(0));
            rows = strip.data();
            available = stripSize;
        }
        for (uint32_t j = 0; j < rowsPerStrip; ++j) {
            const uint64_t y = s * rowsPerStrip + j;
            if (y >= height || (uint64_t(j) + 1) * rowBytes > available)
                break;
            const uint8_t* src = rows + size_t(j) * rowBytes;
            uint8_t* out = picture.bits.data() + (int64_t(height) - 1 - int64_t(y)) * stride;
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
    }
    return 1;
}

} // namespace

int ReadTiffPicture(platform::MmioFile* file, const char* /*name*/, DecodedPicture& picture) {
    return ReaderResult(ReadTiff(file, picture), picture);
}
