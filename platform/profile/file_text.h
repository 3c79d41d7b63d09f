#pragma once

#include <string>
#include <string_view>

namespace platform {

// Settings files are UTF-8 on disk, so other tools read them; the program
// holds their texts as Windows-1252 bytes.

// Windows-1252 to UTF-8; the five bytes without a character keep their
// number as a control character.
std::string SettingsFileText(std::string_view windows1252);
// UTF-8 to Windows-1252. A character the code page lacks becomes '?'; a
// byte that is not part of valid UTF-8 is taken as a Windows-1252 byte, so
// files written in the code page itself still read right.
std::string SettingsProgramText(std::string_view utf8);

} // namespace platform
