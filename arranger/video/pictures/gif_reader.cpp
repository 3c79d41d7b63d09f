/*
 * Decodes a GIF file into one indexed bitmap the size of the logical screen. ReadGif loads the
 * file, sets up header, palette and a zeroed screen, then walks the blocks until the trailer, and
 * ReadImage paints each image over what is already there. GifLzw unpacks the pixels of one image
 * into a separate buffer first. All of them advance the same ByteCursor, so each step must consume
 * its block completely or the next block type is read from the wrong place.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "arranger/model/core/error_report.h"
#include "arranger/video/pictures/picture_file.h"
#include "arranger/video/pictures/picture_readers.h"

namespace {

// One above the largest 12-bit code, so it can never equal a code from the stream.
constexpr int kNoCode = 4096;

// Codes least significant bit first across the data sub-blocks of one image.
class GifLzw {
public:
    GifLzw(ByteCursor& in, uint8_t* out, size_t outSize) : in_(in), out_(out), outSize_(outSize) {}

    // 1 after the end code or the last sub-block, 0 after a report. The
    // sub-blocks are always consumed up to their terminator.
    int Decode(int minimumSize, size_t& written, bool& sawEndCode) {
        sawEndCode = false;
        written = 0;
        // Codes start one bit wider than this size, so 11 gives 12 bits, the widest that the
        // 4096-entry tables can hold.
        if (minimumSize < 1 || minimumSize > 11) {
            SkipSubBlocks();
            return ReportGraphicError(20);
        }
        clear_ = 1 << minimumSize;
        minimum_ = minimumSize;
        Reset();
        int previous = kNoCode;
        uint8_t first = 0;
        for (;;) {
            const int code = NextCode();
            if (code == kEndOfData)
                break;
            // The input itself ran out here, so there are no further sub-blocks to skip.
            if (code == kShortBlock) {
                written = o_;
                return ReportGraphicError(20);
            }
            // A clear code only forgets the table: the output position stays, and the next code
            // has to be a plain pixel value.
            if (code == clear_) {
                Reset();
                previous = kNoCode;
                continue;
            }
            if (code == clear_ + 1) {
                sawEndCode = true;
                SkipSubBlocks();
                written = o_;
                return 1;
            }
            // A code equal to next_ is legal, because it names the entry about to be made;
            // anything higher has no string yet. Directly after a clear there is no previous
            // string, so only values below clear_ can be resolved.
            if (code > next_ || (previous == kNoCode && code >= clear_)) {
                char text[48];
                std::snprintf(text, sizeof text, "Inwalid LZW-Code %d!", code);
                MessageBoxStr(text);
                SkipSubBlocks();
                written = o_;
                return 0;
            }
            // The first code after a clear makes no table entry, since an entry needs a previous
            // string to extend.
            if (previous == kNoCode) {
                first = uint8_t(code);
                Put(first);
                previous = code;
                continue;
            }
            int c = code;
            int depth = 0;
            // The code names the entry that this very step will add: the previous string followed
            // by its own first pixel. That pixel goes on the stack first, as it comes out last. If
            // the previous string is 1 2, the output is 1 2 1.
            if (code == next_) {
                stack_[depth++] = first;
                c = previous;
            }
            // Following the prefixes yields the string from its last pixel to its first, so it is
            // stacked and then written in reverse.
            while (c >= clear_) {
                stack_[depth++] = suffix_[c];
                c = prefix_[c];
            }
            first = uint8_t(c);
            stack_[depth++] = first;
            while (depth > 0)
                Put(stack_[--depth]);
            // A full table takes no more entries, and decoding goes on with 12-bit codes until a
            // clear code comes.
            if (next_ < 4096) {
                prefix_[next_] = uint16_t(previous);
                suffix_[next_] = first;
                ++next_;
                // The width grows as soon as the next entry needs another bit. With a minimum size
                // of 2 the codes start at 3 bits and next_ at 6; after entries 6 and 7 it is 8,
                // and codes take 4 bits.
                if (next_ == (1 << width_) && width_ < 12)
                    ++width_;
            }
            previous = code;
        }
        written = o_;
        return 1;
    }

private:
    static constexpr int kEndOfData = -1;
    static constexpr int kShortBlock = -2;

    void Reset() {
        width_ = minimum_ + 1;
        next_ = clear_ + 2;
    }
    void Put(uint8_t v) {
        // Surplus pixels are dropped, so written can equal the pixel count but never exceed it.
        if (o_ < outSize_)
            out_[o_++] = v;
    }
    // The next code, or the end of the sub-blocks.
    int NextCode() {
        // At most 11 bits are waiting when a byte is added, so the accumulator never holds more
        // than 19 of its 32 bits. A code may straddle two sub-blocks, because acc_ survives the
        // change of block.
        while (bits_ < width_) {
            if (left_ == 0) {
                const uint8_t length = in_.U8();
                if (in_.Short())
                    return kShortBlock;
                if (length == 0) {
                    done_ = true;
                    return kEndOfData;
                }
                block_ = in_.Take(length);
                if (block_ == nullptr)
                    return kShortBlock;
                left_ = length;
            }
            acc_ |= uint32_t(*block_++) << bits_;
            bits_ += 8;
            --left_;
        }
        const int code = int(acc_ & ((1u << width_) - 1));
        acc_ >>= width_;
        bits_ -= width_;
        return code;
    }
    void SkipSubBlocks() {
        if (done_)
            return;
        // The unread rest of the current sub-block goes first; only then does the cursor stand on
        // a length byte again.
        if (left_ > 0)
            in_.Take(left_);
        left_ = 0;
        for (;;) {
            const uint8_t length = in_.U8();
            if (in_.Short() || length == 0 || in_.Take(length) == nullptr)
                break;
        }
        done_ = true;
    }

    ByteCursor& in_;
    uint8_t* out_;
    size_t outSize_;
    size_t o_ = 0;
    const uint8_t* block_ = nullptr;
    size_t left_ = 0;
    uint32_t acc_ = 0;
    int bits_ = 0;
    bool done_ = false;
    int minimum_ = 2, clear_ = 4, width_ = 3, next_ = 6;
    // Entry i is the string of prefix_[i] followed by the pixel suffix_[i]. A prefix is always a
    // lower code than its entry, which guarantees that the walk in Decode ends.
    uint16_t prefix_[4096] = {};
    uint8_t suffix_[4096] = {};
    uint8_t stack_[4097] = {};
};

void SkipExtension(ByteCursor& in) {
    // The extension's label is passed over unread, so transparency and delay settings have no
    // effect on the picture.
    in.U8();
    for (;;) {
        const uint8_t length = in.U8();
        if (in.Short() || length == 0 || in.Take(length) == nullptr)
            return;
    }
}

void ReadTable(ByteCursor& in, int entries, DecodedPicture& picture) {
    for (int i = 0; i < entries; ++i) {
        // Separate declarators are evaluated left to right, which keeps the three reads in file
        // order.
        const uint8_t r = in.U8(), g = in.U8(), b = in.U8();
        picture.colors[size_t(i)] = DibColor{b, g, r, 0};
    }
}

// One image into the screen; 1, or 0 after its report.
int ReadImage(ByteCursor& in, DecodedPicture& picture, bool globalTable) {
    const int left = in.U16le(), top = in.U16le();
    const int width = in.U16le(), height = in.U16le();
    const uint8_t flags = in.U8();
    if (in.Short())
        return ReportGraphicError(18);
    if (flags & 0x80) {
        // The low three bits give the table size as a power of two: 2 means 8 entries, 7 means
        // 256.
        const int entries = 2 << (flags & 7);
        // The palette was sized from the screen's depth, and ReadTable writes without a check of
        // its own.
        if (size_t(entries) > picture.colors.size())
            return ReportGraphicError(22);
        // The bitmap has a single palette, so a local table overwrites the global colours and also
        // recolours images painted earlier.
        ReadTable(in, entries, picture);
    } else if (!globalTable) {
        return ReportGraphicError(23);
    }
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return ReportGraphicError(24);
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(pixels + 256, 0);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(24);
    }
    const int minimumSize = in.U8();
    size_t written = 0;
    bool sawEndCode = false;
    auto lzw = std::make_unique<GifLzw>(in, buffer.data(), pixels);
    if (!lzw->Decode(minimumSize, written, sawEndCode))
        return 0;
    // Without an end code the data is only whole when every pixel came.
    if (!sawEndCode && written != pixels)
        return ReportGraphicError(21);

    const int screenW = picture.header.biWidth, screenH = picture.header.biHeight;
    // An image that shows nothing still counts as read. The test waits until after decoding
    // because the cursor must have passed the image data.
    if (top >= screenH || left >= screenW || width == 0 || height == 0)
        return 1;
    const int bits = picture.header.biBitCount;
    const int x0 = bits == 1 ? left & ~7 : bits == 4 ? left & ~1 : left;
    const int cols = std::min(width, screenW - x0);
    const int rows = std::min(height, screenH - top);
    std::vector<int> order;
    try {
        order.resize(size_t(height));
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(25);
    }
    // Interlaced rows arrive in four passes. For a height of 10, order becomes 0 8 4 2 6 1 3 5 7
    // 9: stored row r belongs at line order[r].
    if (flags & 0x40) {
        int r = 0;
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < height; y += step)
                order[size_t(r++)] = y;
    } else {
        for (int y = 0; y < height; ++y)
            order[size_t(y)] = y;
    }
    const int64_t stride = DibStride(screenW, bits);
    const uint8_t mask = uint8_t((1 << bits) - 1);
    for (int r = 0; r < height; ++r) {
        const int y = order[size_t(r)];
        // Skips instead of stopping, since in an interlaced image a visible line can follow one
        // below the screen.
        if (y >= rows)
            continue;
        const uint8_t* src = buffer.data() + size_t(r) * size_t(width);
        uint8_t* row = picture.bits.data() + (screenH - 1 - (top + y)) * stride;
        if (bits == 8) {
            std::copy_n(src, cols, row + x0);
            continue;
        }
        for (int i = 0; i < cols; ++i) {
            const int x = x0 + i;
            // Indexes beyond the bitmap's depth lose their high bits, or they would spill into the
            // neighbouring pixel: 19 becomes 3 at 4 bits.
            const uint8_t v = src[i] & mask;
            if (bits == 4) {
                uint8_t& b = row[x >> 1];
                // Two pixels share a byte, the even one in the high half; the other half is kept.
                b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | v << 4);
            } else {
                uint8_t& b = row[x >> 3];
                // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under the mask
                // 0x20.
                const uint8_t bit = uint8_t(0x80 >> (x & 7));
                b = v ? uint8_t(b | bit) : uint8_t(b & ~bit);
            }
        }
    }
    return 1;
}

int ReadGif(platform::MmioFile* file, DecodedPicture& picture) {
    std::vector<uint8_t> data;
    try {
        if (!ReadWholePictureFile(file, data))
            return ReportGraphicError(18);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(17);
    }
    ByteCursor in(data.data(), data.size());
    const uint8_t* signature = in.Take(6);
    const int width = in.U16le(), height = in.U16le();
    const uint8_t flags = in.U8();
    in.U8();
    in.U8();
    if (signature == nullptr || in.Short())
        return ReportGraphicError(18);
    const int n = flags & 7;
    // Bitmaps here come in 1, 4 or 8 bits, so sizes in between are rounded up: n = 2, a table of 8
    // colours, is stored at 4 bits.
    const int bits = n == 0 ? 1 : n <= 3 ? 4 : 8;
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return ReportGraphicError(17);
    SetDecodedHeader(picture, width, height, bits);
    DibHeader& h = picture.header;
    const bool globalTable = (flags & 0x80) != 0;
    try {
        // The palette gets its full size for the depth even when the file's table is smaller, so
        // every masked pixel value has an entry.
        picture.colors.assign(size_t(1) << bits, DibColor{});
        picture.bits.assign(size_t(DibStride(width, bits) * height), 0);
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(17);
    }
    if (globalTable)
        ReadTable(in, 2 << n, picture);
    h.biClrUsed = globalTable ? uint32_t(2 << n) : uint32_t(picture.colors.size());
    bool anyImage = false;
    for (;;) {
        const uint8_t block = in.U8();
        // A file cut after its images keeps them, with the report.
        if (in.Short())
            return ReportGraphicError(18) || anyImage;
        if (block == 0x21) {
            SkipExtension(in);
        } else if (block == 0x2C) {
            if (!ReadImage(in, picture, globalTable))
                return 0;
            anyImage = true;
        } else if (block == 0x3B) {
            break;
        } else if (block != 0x00) {
            return ReportGraphicError(19);
        }
    }
    return 1;
}

} // namespace

int ReadGifPicture(platform::MmioFile* file, const char* /*name*/, DecodedPicture& picture) {
    return ReaderResult(ReadGif(file, picture), picture);
}
