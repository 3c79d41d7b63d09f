#pragma once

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

// UTF-8 names from outside (dropped files, the command line, file dialogs)
// to the program's code page, once, where they arrive. False, with out
// empty, when the text is not UTF-8 or holds a character Windows-1252
// lacks: such a name cannot be kept and is refused with a message.
bool Utf8ToCodePage(std::string_view utf8, std::string& out);

} // namespace platform
