#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends the Windows-1252 form of UTF-8 text to out. Returns false on bytes
// that are not UTF-8 or a character Windows-1252 cannot hold; fault then
// says which.
bool AppendUtf8AsWindows1252(std::string_view utf8, std::string& out, std::string& fault);

} // namespace platform
