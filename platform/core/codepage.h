#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Texts in memory are Windows-1252 bytes; the screen, the file system and the
// settings files take UTF-8.

// Windows-1252 to UTF-8. The five bytes without a character (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) keep their number as a control character.
std::string Utf8FromCp1252(std::string_view text);

// UTF-8 to Windows-1252. A character the code page lacks becomes '?'; a byte
// that is not part of valid UTF-8 is taken as a Windows-1252 byte, so names
// and files written in the code page itself still read right.
std::string Cp1252FromUtf8(std::string_view text);

// UTF-8 to Windows-1252 for a name that must stay the same name, such as a
// path: empty when a character has no place in the code page, where
// Cp1252FromUtf8 would put '?'. Bytes that are not UTF-8 are kept as there.
std::optional<std::string> Utf8ToCodePage(std::string_view text);

} // namespace platform
