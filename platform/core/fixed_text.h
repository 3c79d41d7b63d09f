#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace platform {

// Copies a text into a fixed-size field (a stored record's name, a button's
// label) and cuts it to the field on purpose: the field's size is the
// format's, so a longer text keeps only what fits, always terminated.
inline void CopyCut(char* field, std::size_t size, std::string_view text) {
    if (size == 0)
        return;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

template <std::size_t N> void CopyCut(char (&field)[N], std::string_view text) {
    CopyCut(field, N, text);
}

} // namespace platform
