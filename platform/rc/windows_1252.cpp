/*
 * Converts UTF-8 to Windows-1252 one character at a time. The lead byte gives the sequence length,
 * the continuation bytes add six bits apiece, and the code point found is looked up in the code
 * page. The first fault ends the run with a message, and out then keeps what was appended before
 * it.
 */
#include "platform/rc/windows_1252.h"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// Characters of the bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int ToWindows1252(char32_t c) {
    // These ranges have the same numbers in both sets, so the table is searched just for the rest.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

bool AppendUtf8AsWindows1252(std::string_view utf8, std::string& out, std::string& fault) {
    size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<uint8_t>(utf8[i]);
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        // The last byte of the sequence sits at i + extra and has to lie inside the text. With 3
        // bytes, a lead at 1 wanting 2 more fails, as 1 + 2 >= 3.
        if (extra < 0 || (extra > 0 && i + extra >= utf8.size())) {
            fault = "text is not UTF-8";
            return false;
        }
        // The mask keeps the lead byte's payload: five, four or three bits for 1, 2 or 3 further
        // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC, which becomes byte 0x80.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto t = static_cast<uint8_t>(utf8[i + k]);
            if ((t & 0xC0) != 0x80) {
                fault = "text is not UTF-8";
                return false;
            }
            c = (c << 6) | (t & 0x3F);
        }
        // Smallest code point for each length. A longer form than needed is refused: C0 80 decodes
        // to 0, below 0x80.
        static constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (c < kMinimum[extra]) {
            fault = "text is not UTF-8";
            return false;
        }
        int byte = ToWindows1252(c);
        if (byte < 0) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "character U+%04X has no Windows-1252 form",
                          static_cast<unsigned>(c));
            fault = buf;
            return false;
        }
        out.push_back(static_cast<char>(byte));
        i += extra + 1;
    }
    return true;
}

} // namespace platform
