#pragma once

#include <string>
#include <string_view>

namespace platform {

// Texts in memory are Windows-1252 bytes; the screen and the file system
// take UTF-8. Bytes without a character in the code page (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same number; characters
// outside the code page become '?'.
std::string Utf8FromCp1252(std::string_view text);
std::string Cp1252FromUtf8(std::string_view text);

} // namespace platform
