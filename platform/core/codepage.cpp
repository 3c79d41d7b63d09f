#include "platform/core/codepage.h"

#include <cstdint>

namespace platform {

namespace {

// Characters of the bytes 0x80 to 0x9F; the other bytes are Latin-1.
constexpr char32_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The byte of a character, or -1 when the code page has none.
int ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

// Length of the valid UTF-8 sequence at s[i] and its character; 0 when the
// bytes there are not one (overlong forms included).
size_t DecodeAt(std::string_view s, size_t i, char32_t& c) {
    auto b = static_cast<uint8_t>(s[i]);
    size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        auto t = static_cast<uint8_t>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    return c < kMinimum[n] || c > 0x10FFFF ? 0 : n;
}

} // namespace

std::string Utf8FromCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto b = static_cast<uint8_t>(ch);
        char32_t c = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t(b);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Converts text, handing each character the code page lacks to missing,
// which says whether to go on.
template <class Missing> bool Convert(std::string_view text, std::string& out, Missing missing) {
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        size_t n = static_cast<uint8_t>(text[i]) < 0x80 ? 0 : DecodeAt(text, i, c);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        int byte = ByteOf(c);
        if (byte >= 0)
            out += static_cast<char>(byte);
        else if (!missing(out))
            return false;
        i += n;
    }
    return true;
}

} // namespace

std::string Cp1252FromUtf8(std::string_view text) {
    std::string out;
    Convert(text, out, [](std::string& o) {
        o += '?';
        return true;
    });
    return out;
}

std::optional<std::string> Utf8ToCodePage(std::string_view text) {
    std::string out;
    if (!Convert(text, out, [](std::string&) { return false; }))
        return std::nullopt;
    return out;
}

} // namespace platform
