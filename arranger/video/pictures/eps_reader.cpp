/*
 * Turns an EPS file into an uncompressed bitmap without running its PostScript: the text is loaded
 * whole, and fixed words in it are searched for size, depth and colour table. ReadEpsText cuts the
 * text out of the file, EpsText wraps it for bounded searches and reads, and ReadEps then checks
 * the creator, settles the depth, fills the palette and copies the hexadecimal rows. A position
 * variable passed by reference moves through the text, so palette and pixel data are each read
 * strictly forward. Failures end in a numbered graphic error.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "arranger/video/pictures/picture_file.h"
#include "arranger/video/pictures/picture_readers.h"

namespace {

// Only EPS files of the suite's own picture converter are read.
constexpr std::string_view kConverterName = "DERO_DIV.DLL";

// Each byte is widened before its shift, so a top byte of 128 or more cannot overflow a signed
// int.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Other characters count as zero instead of failing, so ReadHex can only fail for lack of
    // text, not for a bad digit.
    return 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// The PostScript text, every search and read inside it.
class EpsText {
public:
    explicit EpsText(std::string_view text) : text_(text) {}

    size_t Find(std::string_view what, size_t from = 0) const { return text_.find(what, from); }
    bool Has(std::string_view what) const { return Find(what) != std::string_view::npos; }
    // The decimal number after the word, spaces skipped; 0 without one.
    int64_t NumberAfter(std::string_view word) const {
        size_t p = Find(word);
        if (p == std::string_view::npos)
            return 0;
        p += word.size();
        while (p < text_.size() && IsBlank(text_[p]))
            ++p;
        int64_t v = 0;
        // The bound is tested before each digit, which keeps the value below ten million:
        // "12345678" gives 1234567 and leaves the 8 unread.
        while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9' && v < 1000000)
            v = v * 10 + (text_[p++] - '0');
        return v;
    }
    void SkipBlanks(size_t& p) const {
        while (p < text_.size() && IsBlank(text_[p]))
            ++p;
    }
    // count bytes of pairs of hexadecimal digits; false when the text ends.
    bool ReadHex(size_t& p, uint8_t* out, size_t count) const {
        // Halving what is left avoids an overflow from doubling count, and the min keeps the
        // subtraction from wrapping when p is already past the end. With 7 characters left, 3
        // bytes can be read but not 4.
        if (count > (text_.size() - std::min(p, text_.size())) / 2)
            return false;
        // Blanks are not skipped between pairs, so the digits of one call must be contiguous;
        // callers skip blanks before each call. "1F" becomes 31.
        for (size_t i = 0; i < count; ++i, p += 2)
            out[i] = uint8_t(HexDigit(text_[p]) << 4 | HexDigit(text_[p + 1]));
        return true;
    }
    size_t Size() const { return text_.size(); }
    // Past the end this gives NUL, which is no blank and no line end, so callers can peek without
    // testing the position first.
    char At(size_t p) const { return p < text_.size() ? text_[p] : '\0'; }

private:
    std::string_view text_;
};

// The word as a token of its own: not inside "colorimage" or "/ImageType".
size_t FindToken(const EpsText& text, std::string_view word) {
    // A rejected hit restarts the search one character on. The result is the position just behind
    // the word, which is where the caller begins to read data.
    for (size_t p = text.Find(word); p != std::string_view::npos; p = text.Find(word, p + 1)) {
        const bool before = p == 0 || IsBlank(text.At(p - 1));
        const bool after = p + word.size() >= text.Size() || IsBlank(text.At(p + word.size()));
        if (before && after)
            return p + word.size();
    }
    return std::string_view::npos;
}

// The PostScript text of the file, from the DOS binary form's header when it
// has one, NUL-terminated; 0, or the number of the error found.
int ReadEpsText(platform::MmioFile* file, std::vector<char>& raw, int64_t& length) {
    uint8_t head[32];
    const int32_t got = platform::MmioReadAt(file, 0, head, 32);
    const bool binary =
        got >= 4 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 && head[3] == 0xC6;
    int64_t offset = 0;
    const int64_t fileSize = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    if (binary) {
        // The offset and length fields are used only when the whole 32-byte header arrived; a
        // shorter read leaves part of head unset.
        if (got != 32)
            return 59;
        offset = U32(head + 4);
        length = U32(head + 8);
    } else {
        length = fileSize;
    }
    if (length <= 0)
        return 60;
    if (length > kMaxPictureFileBytes)
        return 61;
    try {
        raw.resize(size_t(length) + 1);
    } catch (const std::bad_alloc&) {
        return 61;
    }
    // The offset is compared first, so the subtraction cannot go negative, and comparing with the
    // difference avoids adding two values taken from the file.
    if (fileSize < 0 || offset > fileSize || length > fileSize - offset ||
        platform::MmioReadAt(file, offset, raw.data(), int32_t(length)) != int32_t(length))
        return 62;
    raw[size_t(length)] = '\0';
    return 0;
}

// The colour map of an indexed picture: hex triples after "/Indexed ... <".
bool ReadEpsPalette(const EpsText& text, std::vector<DibColor>& colors) {
    // The search for the opening bracket starts at the "/Indexed" word, so an earlier " <" in the
    // text is not taken for the table.
    size_t p = text.Find(" <", text.Find("/Indexed"));
    if (p == std::string_view::npos)
        return false;
    p += 2;
    if (text.At(p) == '\r')
        ++p;
    if (text.At(p) == '\n')
        ++p;
    // The size of colors decides how many triples are read, so the caller must have sized it for
    // the depth beforehand.
    for (DibColor& c : colors) {
        text.SkipBlanks(p);
        uint8_t rgb[3];
        if (!text.ReadHex(p, rgb, 3))
            return false;
        // The file's triples run red, green, blue, while DibColor starts with blue.
        c = {rgb[2], rgb[1], rgb[0], 0};
    }
    return true;
}

int ReadEps(platform::MmioFile* file, DecodedPicture& picture) {
    std::vector<char> raw;
    int64_t length = 0;
    if (const int error = ReadEpsText(file, raw, length); error != 0)
        return ReportGraphicError(error);
    const EpsText text(std::string_view(raw.data(), size_t(length)));

    size_t creator = text.Find("%%Creator:");
    if (creator == std::string_view::npos)
        return ReportGraphicError(63);
    creator += 10;
    text.SkipBlanks(creator);
    // Finding the name is not enough: it must start exactly at the first non-blank character after
    // "%%Creator:".
    if (text.Find(kConverterName, creator) != creator)
        return ReportGraphicError(63);

    const int64_t width = text.NumberAfter("/ConvEpsX");
    const int64_t height = text.NumberAfter("/ConvEpsY");
    if (width == 0 || height == 0)
        return ReportGraphicError(64);

    int bits = 8;
    bool indexed = false;
    if (text.Has("%%LanguageLevel: 2")) {
        if (!text.Has("/ASCIIHexDecode"))
            return ReportGraphicError(65);
        // Tested ahead of the plain RGB case because an indexed picture also names /DeviceRGB, as
        // the base of its table.
        if (text.Has("/Indexed")) {
            indexed = true;
            // The number after /DeviceRGB is the highest palette index: 255 means 8 bits and 15
            // means 4, while the rest are read as 1 bit.
            const int64_t top = text.Has("/DeviceRGB") ? text.NumberAfter("/DeviceRGB") : 0;
            bits = top == 255 ? 8 : top == 15 ? 4 : 1;
        } else if (text.Has("/DeviceRGB")) {
            bits = 24;
        }
    } else if (text.Has("%%Extensions: CMYK")) {
        bits = 24;
    }
    // The sides are limited before the stride is computed, so the products below work on bounded
    // values.
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return ReportGraphicError(66);
    const int64_t stride = DibStride(width, bits);
    try {
        picture.bits.assign(size_t(stride * height), 0);
        if (bits <= 8)
            picture.colors.assign(size_t(1) << bits, DibColor{});
    } catch (const std::bad_alloc&) {
        return ReportGraphicError(66);
    }
    if (indexed && !ReadEpsPalette(text, picture.colors))
        return ReportGraphicError(62);
    // A picture without a table holds grey levels, so each index gets the grey of its own value.
    if (!indexed && bits == 8)
        for (size_t i = 0; i < 256; ++i)
            picture.colors[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};

    size_t p = FindToken(text, "image");
    if (p == std::string_view::npos && bits == 24)
        p = FindToken(text, "colorimage");
    if (p == std::string_view::npos)
        return ReportGraphicError(62);
    // Rows of hex data end on a whole byte: 5 pixels at 4 bits are 20 bits, hence 3 bytes. The
    // stride of the bitmap may be larger, and its extra bytes stay zero.
    const size_t rowBytes = bits == 24 ? size_t(width) * 3 : size_t((width * bits + 7) / 8);
    // Rows are stored in the order they come, without the vertical flip that the GIF and PCX
    // readers make.
    for (int64_t y = 0; y < height; ++y) {
        text.SkipBlanks(p);
        uint8_t* row = picture.bits.data() + y * stride;
        if (!text.ReadHex(p, row, rowBytes))
            return ReportGraphicError(62);
        // The samples arrive as red, green, blue and the bitmap wants blue first, so the outer two
        // of each pixel change places.
        if (bits == 24)
            for (size_t x = 0; x < rowBytes; x += 3)
                std::swap(row[x], row[x + 2]);
    }
    SetDecodedHeader(picture, width, height, bits);
    picture.header.biClrUsed = uint32_t(picture.colors.size());
    return 1;
}

} // namespace

int ReadEpsPicture(platform::MmioFile* file, const char* /*name*/, DecodedPicture& picture) {
    return ReaderResult(ReadEps(file, picture), picture);
}
