/*
 * Reads BMP data into a picture held twice: as the stored rows with their header and colour table,
 * and as a 32-bit top-down image derived from them. Load passes the open file through the header,
 * mask, colour table and pixel readers in that order, since the colour table is read from wherever
 * the earlier steps left the file. Their results stay in locals until the last reader has
 * succeeded. BuildImage then derives the image, and the drawing methods use that image alone, so a
 * change to the stored form shows only after BuildImage has run again.
 */
#include "libs/dib/dib.h"

#include <algorithm>
#include <new>

#include "libs/report/report_sink.h"
#include "platform/ui/windows/resources.h"

namespace {

// Loaded and created colour tables get this many entries whatever the depth, so an 8-bit pixel
// value, 255 at most, finds an entry even when the file stores fewer.
constexpr int kMaxColors = 256;
// Pixel buffers above this are refused as out of memory: no skin or
// picture comes near it, and a damaged size field must not allocate wildly.
constexpr uint64_t kMaxBits = 512ull * 1024 * 1024;

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned first, because 0x80 or more shifted by 24 does not fit a
    // signed int. Bytes 36 04 00 00 give 0x436, that is 1078.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool ReadExact(std::FILE* f, void* buf, size_t n) {
    return std::fread(buf, 1, n, f) == n;
}

int ColorCountOf(const DibHeader& h) {
    // A stated count wins over the depth and is cut to the table's room: 1000 becomes 256. A core
    // header leaves biClrUsed at 0, so there the depth decides.
    if (h.biSize == 40 && h.biClrUsed != 0)
        return static_cast<int>(std::min<uint32_t>(h.biClrUsed, kMaxColors));
    switch (h.biBitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

uint32_t Stride(int width, int bits) {
    // Rounds the row's bits up to whole 32-bit words. A 24-bit row 10 pixels wide has 240 bits:
    // (240 + 31) / 32 is 8 words, 32 bytes. The product is taken in 64 bits because the width can
    // come straight from a file.
    return static_cast<uint32_t>(((static_cast<int64_t>(width) * bits + 31) / 32) * 4);
}

// Every buffer a picture makes stays within the limit: its rows and the
// 32-bit image drawn from them, which for 8 bits or fewer is the larger.
bool WithinLimit(int width, int64_t height, int bits) {
    const uint64_t w = static_cast<uint64_t>(std::max(width, 0));
    const uint64_t h = static_cast<uint64_t>(height < 0 ? -height : height);
    // A 1-bit picture of 20000 x 20000 shows why both tests are needed: its rows take 2500 *
    // 20000, 50 million bytes, but its 32-bit image would take 1.6 billion and is refused.
    return static_cast<uint64_t>(Stride(width, bits)) * h <= kMaxBits && w * h * 4 <= kMaxBits;
}

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3;

// Whether this compression of this depth is one the class reads.
bool Readable(uint32_t compression, int bits) {
    switch (compression) {
    case kBiRgb:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kBiRle8:
        return bits == 8;
    case kBiRle4:
        return bits == 4;
    case kBiBitFields:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

// Expands run-length coded rows (RLE8, or RLE4 with `four`) into
// uncompressed rows of the given stride, bottom-up as stored. Pixels the
// stream does not reach stay 0; what would land outside the picture is
// dropped, so a damaged stream cannot write past the rows.
std::vector<uint8_t> ExpandRle(const std::vector<uint8_t>& in, int width, int height,
                               uint32_t stride, bool four) {
    std::vector<uint8_t> out(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    const auto put = [&](int x, int y, uint8_t index) {
        if (x < 0 || x >= width || y < 0 || y >= height)
            return;
        // RLE4 packs two pixels into a byte, the even x in the high half. Each write keeps the
        // other half, so runs may begin or end in the middle of a byte.
        uint8_t& b = out[static_cast<size_t>(y) * stride + static_cast<size_t>(four ? x / 2 : x)];
        if (!four)
            b = index;
        else if (x % 2 == 0)
            b = static_cast<uint8_t>((b & 0x0F) | (index << 4));
        else
            b = static_cast<uint8_t>((b & 0xF0) | (index & 0x0F));
    };
    size_t i = 0;
    int x = 0, y = 0;
    // Codes come in byte pairs, so a single byte left at the end is ignored. The loop also stops
    // once y has passed the last row.
    while (i + 1 < in.size() && y < height) {
        const uint8_t count = in[i], value = in[i + 1];
        i += 2;
        if (count > 0) {
            // An RLE4 run alternates the two halves of its value: the pair 05 12 puts 1 2 1 2 1.
            // The run moves x on even where pixels are dropped at the right edge; only an
            // end-of-line code returns it to 0.
            for (int k = 0; k < count; ++k, ++x)
                put(x, y, four ? ((k % 2 == 0) ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= in.size())
                break;
            // The two bytes are unsigned distances, so a delta moves only right and towards later
            // rows; the pixels it skips keep index 0.
            x += in[i];
            y += in[i + 1];
            i += 2;
        } else { // absolute run of `value` pixels, padded to a word
            const size_t bytes = four ? (value + 1u) / 2 : value;
            for (int k = 0; k < value && i + static_cast<size_t>(four ? k / 2 : k) < in.size();
                 ++k, ++x) {
                const uint8_t b = in[i + static_cast<size_t>(four ? k / 2 : k)];
                put(x, y, four ? ((k % 2 == 0) ? b >> 4 : b & 0x0F) : b);
            }
            // Skips the pad byte after an odd number of data bytes. Five RLE4 pixels fill 3 bytes
            // and the stream moves on by 4; without the pad the next code pair would be read one
            // byte early.
            i += bytes + (bytes % 2);
        }
    }
    return out;
}

// A channel from a bit-field mask: the masked value moved up until the
// mask's top bit is bit 31, then its top 8 bits.
uint8_t Channel(uint32_t value, uint32_t mask) {
    // A zero mask never gets a top bit, so the loop below would not end; such a channel reads as
    // 0.
    if (mask == 0)
        return 0;
    value &= mask;
    // With mask 0x07E0 and value 0xFFFF, 0x07E0 remains and moves up 21 places to 0xFC000000,
    // which gives 252. A channel narrower than 8 bits therefore keeps zeros in its low bits and
    // does not reach 255.
    while (!(mask & 0x80000000u)) {
        mask <<= 1;
        value <<= 1;
    }
    return static_cast<uint8_t>(value >> 24);
}

// The info header after the file header at p, a core header widened to it;
// false (told to the user) when it cannot be read or has no known size.
bool ReadDibHeader(std::FILE* file, long p, DibHeader& h, uint32_t& size, bool& core) {
    uint8_t ih[40];
    if (!ReadExact(file, ih, sizeof ih)) {
        ReportMessage("Fehler beim Lesen des BITMAPINFOHEADER");
        return false;
    }
    size = Le32(ih);
    if (size == 12) {
        core = true;
        // The 40 bytes read above ran past the 12-byte header. Going back and reading just 12
        // leaves the file at the colour table, where ReadColorTable starts.
        std::fseek(file, p + 14, SEEK_SET);
        uint8_t ch[12];
        if (!ReadExact(file, ch, sizeof ch)) {
            ReportMessage("Fehler beim Lesen des BITMAPCOREHEADER");
            return false;
        }
        h.biSize = 40;
        // Width and height are unsigned 16-bit values here, so a core picture is never top-down.
        h.biWidth = Le16(ch + 4);
        h.biHeight = Le16(ch + 6);
        h.biPlanes = Le16(ch + 8);
        h.biBitCount = Le16(ch + 10);
    } else if (size == 40 || size == 108 || size == 124) {
        // The version 4 and 5 headers begin with the 40-byte header; their
        // bit-field masks follow it.
        h.biSize = 40;
        h.biWidth = static_cast<int32_t>(Le32(ih + 4));
        // The sign is kept on purpose: a negative height marks rows stored from the top down,
        // which BuildImage tells apart.
        h.biHeight = static_cast<int32_t>(Le32(ih + 8));
        h.biPlanes = Le16(ih + 12);
        h.biBitCount = Le16(ih + 14);
        h.biCompression = Le32(ih + 16);
        h.biSizeImage = Le32(ih + 20);
        h.biXPelsPerMeter = static_cast<int32_t>(Le32(ih + 24));
        h.biYPelsPerMeter = static_cast<int32_t>(Le32(ih + 28));
        h.biClrUsed = Le32(ih + 32);
        h.biClrImportant = Le32(ih + 36);
    } else {
        ReportMessage("Datei hat kein Windows oder PM DIB-Format");
        return false;
    }
    return true;
}

// After a 40-byte header the three masks follow it; the larger headers hold
// them at the same place. A file whose pixels start right after a 40-byte
// header has no masks to read.
bool ReadBitFieldMasks(std::FILE* file, long p, uint32_t size, uint32_t offBits,
                       uint32_t (&masks)[3]) {
    uint8_t m[12];
    std::fseek(file, p + 14 + 40, SEEK_SET);
    // The masks end at byte 14 + 40 + 12 = 66, so after a 40-byte header the pixels may not start
    // before that.
    if ((size == 40 && offBits < 14 + 40 + sizeof m) || !ReadExact(file, m, sizeof m)) {
        ReportMessage("Fehler beim Lesen der Farbtabelle!");
        return false;
    }
    for (int i = 0; i < 3; ++i)
        masks[i] = Le32(m + 4 * i);
    return true;
}

// The colour table at the file's position: triples after a core header.
bool ReadColorTable(std::FILE* file, const DibHeader& h, bool core, std::vector<DibColor>& colors) {
    try {
        // Sized in full before reading, so entries the file does not give stay black. A picture
        // with no table, such as a 24-bit one with biClrUsed 0, reads nothing here and still gets
        // its 256 entries.
        colors.resize(kMaxColors);
    } catch (const std::bad_alloc&) {
        ReportMessage("Nicht gen\xFCgend Speicher f\xFCr den Bitmap-Vorspann!");
        return false;
    }
    const int n = ColorCountOf(h);
    for (int i = 0; i < n; ++i) {
        uint8_t e[4] = {0, 0, 0, 0};
        if (!ReadExact(file, e, core ? 3 : 4)) {
            ReportMessage(core ? "Fehler beim Lesen der RGBTRIPLE!"
                               : "Fehler beim Lesen der Farbtabelle!");
            return false;
        }
        colors[i] = {e[0], e[1], e[2], 0};
    }
    return true;
}

// The pixel bytes at offBits from p, run-length data expanded to rows.
bool ReadDibBits(std::FILE* file, long p, uint32_t fileSize, uint32_t offBits, DibHeader& h,
                 std::vector<uint8_t>& bits) {
    // The file header gives the pixel bytes as file size minus pixel
    // offset; a size field that does not cover the rows is taken from the
    // rows themselves.
    uint64_t rows = static_cast<uint64_t>(Stride(h.biWidth, h.biBitCount)) *
                    static_cast<uint64_t>(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
    uint64_t count = fileSize > offBits ? fileSize - offBits : 0;
    // A 24-bit picture of 10 x 10 needs 32 * 10 = 320 bytes; with offset 54 and file size 374 the
    // difference is just that. Run-length data may well be shorter than its rows, so its count is
    // replaced only when it is 0.
    if (count == 0 || (h.biCompression != kBiRle8 && h.biCompression != kBiRle4 && count < rows))
        count = rows;
    try {
        // Sizes that make no picture, a width of 0 or less or a height of 0, leave by the same
        // path and with the same message as too large ones.
        if (count > kMaxBits || h.biWidth <= 0 || h.biHeight == 0 ||
            !WithinLimit(h.biWidth, h.biHeight, h.biBitCount))
            throw std::bad_alloc();
        bits.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        ReportMessage("Nicht gen\xFCgend Speicher f\xFCr die DIB-Bits");
        return false;
    }
    std::fseek(file, p + static_cast<long>(offBits), SEEK_SET);
    if (!ReadExact(file, bits.data(), bits.size())) {
        ReportMessage("Fehler beim Lesen der Bildbit's");
        return false;
    }
    if (h.biCompression == kBiRle8 || h.biCompression == kBiRle4) {
        // Kept expanded: the rows are what every drawing call reads.
        const uint32_t stride = Stride(h.biWidth, h.biBitCount);
        try {
            if (rows > kMaxBits)
                throw std::bad_alloc();
            bits = ExpandRle(bits, h.biWidth, h.biHeight, stride, h.biCompression == kBiRle4);
        } catch (const std::bad_alloc&) {
            ReportMessage("Nicht gen\xFCgend Speicher f\xFCr die DIB-Bits");
            return false;
        }
        // The header has to describe the expanded rows from here on: BuildImage makes no image for
        // a header that still names a run-length compression.
        h.biCompression = kBiRgb;
        h.biSizeImage = static_cast<uint32_t>(bits.size());
    }
    return true;
}

} // namespace

CDIB::CDIB() {
    // Sets the 16 x 16 size, the rows and the grey ramp. The two lines after it then mark the
    // picture as empty and drop the image, so that drawing does nothing while Width and Height
    // still answer 16.
    Create(16, 16);
    empty_ = true;
    image_ = platform::Image();
}

int CDIB::Create(int width, int height) {
    return Create(width, height, 1);
}

int CDIB::Create(int width, int height, int bytesPerPixel) {
    // Refused arguments return before any member is touched. A width or height of 0 is accepted
    // and returns 1, but BuildImage then leaves no image to draw.
    if ((bytesPerPixel != 1 && bytesPerPixel != 3) || width < 0 || height < 0)
        return 0;
    bits_.clear();
    colors_.clear();
    try {
        colors_.resize(kMaxColors);
    } catch (const std::bad_alloc&) {
        ReportMessage("Kein Speicher f\xFCr DIB-Header!");
        return 0;
    }
    try {
        if (!WithinLimit(width, height, 8 * bytesPerPixel))
            throw std::bad_alloc();
        bits_.assign(
            static_cast<size_t>(Stride(width, 8 * bytesPerPixel)) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        ReportMessage("Kein Speicher f\xFCr DIB-Bits!");
        colors_.clear();
        return 0;
    }
    // Starting from a fresh header also puts the compression back to plain rows, so masks kept
    // from an earlier bit-field picture have no effect.
    header_ = DibHeader{};
    header_.biWidth = width;
    header_.biHeight = height;
    header_.biBitCount = static_cast<uint16_t>(8 * bytesPerPixel);
    for (int i = 0; i < kMaxColors; ++i)
        colors_[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    empty_ = false;
    BuildImage();
    return 1;
}

int CDIB::Load(std::FILE* file) {
    if (!file)
        return 0;
    // The offsets in the file count from the start of the bitmap, so p is added to each seek; a
    // bitmap may begin in the middle of an open file.
    long p = std::ftell(file);
    uint8_t fh[14];
    if (!ReadExact(file, fh, sizeof fh)) {
        ReportMessage("Fehler beim Lesen des Dateivorspannes der Hintergrund-Bitmap-Datei!");
        return 0;
    }
    if (fh[0] != 'B' || fh[1] != 'M') {
        ReportMessage("Keine Bitmap-Datei");
        return 0;
    }
    const uint32_t fileSize = Le32(fh + 2);
    const uint32_t offBits = Le32(fh + 10);
    DibHeader h;
    uint32_t size = 0;
    bool core = false;
    if (!ReadDibHeader(file, p, h, size, core))
        return 0;
    // Run-length rows are accepted only bottom-up, the order in which ExpandRle fills them.
    if (!Readable(h.biCompression, h.biBitCount) ||
        (h.biCompression != kBiRgb && h.biCompression != kBiBitFields && h.biHeight < 0)) {
        ReportMessage("Die Kompressionsart der Bitmap-Datei wird nicht unterst\xFCtzt!");
        return 0;
    }
    uint32_t masks[3] = {0, 0, 0};
    if (h.biCompression == kBiBitFields && !ReadBitFieldMasks(file, p, size, offBits, masks))
        return 0;
    // A longer header has more fields after the 40 bytes read, and the colour table begins behind
    // them. For the shorter headers the file already stands at the table.
    if (size > 40)
        std::fseek(file, p + 14 + static_cast<long>(size), SEEK_SET);
    std::vector<DibColor> colors;
    std::vector<uint8_t> bits;
    if (!ReadColorTable(file, h, core, colors) || !ReadDibBits(file, p, fileSize, offBits, h, bits))
        return 0;
    // No member has changed up to this line, which is how a refused file leaves the previous
    // picture as it was. New reading steps that can fail belong above it.
    header_ = h;
    for (int i = 0; i < 3; ++i)
        masks_[i] = masks[i];
    colors_ = std::move(colors);
    bits_ = std::move(bits);
    empty_ = false;
    BuildImage();
    return 1;
}

int CDIB::LoadResource(int id) {
    std::string path = platform::ResourceBitmapPath(id);
    if (path.empty())
        return 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    int ok = Load(f);
    std::fclose(f);
    return ok;
}

int CDIB::ColorCount() const {
    return ColorCountOf(header_);
}

void CDIB::BuildImage() {
    const int w = Width(), h = Height();
    // Without an image the drawing methods return at once, so a header edited into something
    // unreadable draws nothing.
    if (w <= 0 || h <= 0 || !Readable(header_.biCompression, header_.biBitCount) ||
        header_.biCompression == kBiRle8 || header_.biCompression == kBiRle4) {
        image_ = platform::Image();
        return;
    }
    image_ = platform::MakeImage(w, h);
    const int bpp = header_.biBitCount;
    const uint32_t stride = Stride(w, bpp);
    const bool bottomUp = header_.biHeight > 0;
    const bool fields = header_.biCompression == kBiBitFields;
    for (int row = 0; row < h; ++row) {
        size_t off = static_cast<size_t>(stride) * static_cast<size_t>(row);
        // The image is top-down, so the first stored row of a bottom-up picture goes to line h -
        // 1.
        int y = bottomUp ? h - 1 - row : row;
        uint32_t* out = platform::ImageRow(image_, y);
        for (int x = 0; x < w; ++x) {
            auto byteAt = [&](size_t i) -> uint8_t {
                // Bytes beyond the stored rows read as 0, which matters after EndEdit, when an
                // edited header may ask for more than the rows hold.
                return off + i < bits_.size() ? bits_[off + i] : 0;
            };
            platform::ColorRef px = platform::Rgb(0, 0, 0);
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                int perByte = 8 / bpp;
                uint8_t b = byteAt(static_cast<size_t>(x / perByte));
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 takes byte 1 with
                // shift 4 and x = 3 the same byte with shift 0.
                int shift = 8 - bpp * (x % perByte + 1);
                int index = (b >> shift) & ((1 << bpp) - 1);
                const DibColor& c = colors_[static_cast<size_t>(index)];
                px = platform::Rgb(c.red, c.green, c.blue);
                break;
            }
            case 16: {
                uint16_t v =
                    static_cast<uint16_t>(byteAt(size_t(x) * 2) | (byteAt(size_t(x) * 2 + 1) << 8));
                if (fields)
                    px = platform::Rgb(Channel(v, masks_[0]), Channel(v, masks_[1]),
                                       Channel(v, masks_[2]));
                else
                    px = platform::Rgb(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
                break;
            }
            case 24:
                // The file stores blue, green, red, hence the offsets 2, 1, 0.
                px = platform::Rgb(byteAt(size_t(x) * 3 + 2), byteAt(size_t(x) * 3 + 1),
                                   byteAt(size_t(x) * 3));
                break;
            case 32:
                if (fields) {
                    const size_t o = size_t(x) * 4;
                    const uint32_t v = byteAt(o) | (byteAt(o + 1) << 8) | (byteAt(o + 2) << 16) |
                                       (uint32_t(byteAt(o + 3)) << 24);
                    px = platform::Rgb(Channel(v, masks_[0]), Channel(v, masks_[1]),
                                       Channel(v, masks_[2]));
                } else {
                    px = platform::Rgb(byteAt(size_t(x) * 4 + 2), byteAt(size_t(x) * 4 + 1),
                                       byteAt(size_t(x) * 4));
                }
                break;
            default:
                break;
            }
            out[x] = platform::PixelFromColorRef(px);
        }
    }
}

void CDIB::Draw(platform::Canvas& dc, int x, int y, int width, int height, int sx, int sy, int sw,
                int sh) const {
    if (image_.isNull())
        return;
    dc.stretchBlt(x, y, width, height, image_, sx, Height() - sy - sh, sw, sh);
}

void CDIB::Draw(platform::Canvas& dc, int x, int y, int width, int height, int sx, int sy) const {
    if (image_.isNull())
        return;
    dc.bitBlt(x, y, width, height, image_, sx, Height() - sy - height);
}

void CDIB::Draw(platform::Canvas& dc, int x, int y) const {
    if (image_.isNull())
        return;
    dc.bitBlt(x, y, Width(), Height(), image_, 0, 0);
}

void CDIB::DrawTransparent(platform::Canvas& dc, int x, int y) const {
    if (image_.isNull())
        return;
    // Only 24-bit pictures are drawn with the key colour; other depths come out opaque.
    if (header_.biBitCount != 24) {
        Draw(dc, x, y);
        return;
    }
    // The stored bottom row lands on y + height: one row below Draw.
    dc.drawTransparent(x, y + 1, image_, platform::kMagentaKey);
}

void CDIB::DrawGrey(platform::Canvas& dc, int x, int y) const {
    if (image_.isNull())
        return;
    if (header_.biBitCount != 24) {
        Draw(dc, x, y);
        return;
    }
    dc.drawGrey(x, y, image_);
}

int CreateDibPalette(platform::Palette& palette, const CDIB& dib) {
    palette.version = 0x300;
    palette.entries.clear();
    const int n = dib.ColorCount();
    for (int i = 0; i < n; ++i) {
        const DibColor& c = dib.Colors()[static_cast<size_t>(i)];
        palette.entries.push_back({c.red, c.green, c.blue, 0});
    }
    return 1;
}
