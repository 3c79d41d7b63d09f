#pragma once

#include <string>

namespace platform {

// The language of the desktop's messages as the C library chooses it: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as its
// language code in small letters ("fr" for "fr_CA.UTF-8"). Empty for the
// "C" and "POSIX" locales and when none is set.
std::string DesktopLanguage();

// Whether the desktop speaks a language of the programs' built-in texts
// (French or German); any other language takes the English texts.
bool DesktopKeepsBuiltInTexts();

} // namespace platform
