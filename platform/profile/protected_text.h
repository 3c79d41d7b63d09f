#pragma once

// Texts kept in a settings file that only the current user may read back,
// such as remembered FTP passwords. The key is a random one made on first
// use in a file of the user's settings folder that only the user can read;
// the protected form is marked text without blanks, so it can stand as a
// field of a blank-separated record.

#include <string>

namespace platform {

// The protected form of plain, under the key of keyFolder (created when
// missing); empty when no key could be made.
std::string ProtectText(const std::string& plain, const std::string& keyFolder);

// True with the plain text when text is a protected form made with the key
// of keyFolder; false for anything else (an older plain value, a changed
// or foreign value), which the caller then takes as it stands.
bool UnprotectText(const std::string& text, const std::string& keyFolder, std::string* plain);

// Whether text has the mark of the protected form.
bool IsProtectedText(const std::string& text);

} // namespace platform
