#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/ui/core/geometry/colour.h"
#include "platform/ui/core/geometry/geometry.h"

// The studio's skin folder and its Surface.ini.
namespace studio {

// The skin folder of the settings ("Path"/"Skin-Path"), relative to the
// program folder as the settings write it ("Skins\Default\"). Set by
// SelectSkin; GUI thread.
extern std::string gSkinPath;

inline constexpr char kDefaultSkinPath[] = "Skins\\Default\\";

// The file of a skin: the skin folder and the name are looked up without
// regard to case, first in the studio's data folder, then in the program
// folder. When neither has it, the program folder's form of the path. A
// skin folder from the root or with a drive letter is used as it stands
// (the letter through the drive table).
std::string SkinFilePath(std::string_view name);
bool SkinFileExists(std::string_view name);

// Chooses and checks the skin folder at start: 1 when Surface.ini and the
// eight backgrounds are there, else 0 after the message boxes. A skin
// without its Surface.ini or one of its backgrounds gives way to the
// default skin after its message. Writes the default folder back into the
// settings only when the default Surface.ini is missing too.
int SelectSkin();
bool UsingDefaultSkin();

// A skin message: the string's successive "%s" take the arguments (the
// texts are the program's own; an argument is never read as a format).
std::string SkinMessageText(int id, std::initializer_list<std::string_view> arguments);
void ShowSkinMessage(int id, std::initializer_list<std::string_view> arguments);

// A value of Surface.ini as the skin reader takes it (at most 127
// characters), empty when missing.
std::string ReadSkinValue(std::string_view section, std::string_view key);

// One value of Surface.ini: a missing or empty key gives (0, 0, 10, 10),
// a "failed" line in the log file (while the log may be written) and 0; a
// value beginning with '0' the empty rectangle; else the first four
// comma-separated numbers (missing ones 0). GUI thread.
int ReadSkinRect(std::string_view section, std::string_view key, platform::Rect* rect);

// A colour key read as a rectangle: left red, top green, right blue, each
// cut to 8 bits.
inline platform::ColorRef SkinRectColor(const platform::Rect& r) {
    return platform::Rgb(r.left & 0xFF, r.top & 0xFF, r.right & 0xFF);
}

// The settings file's skin folder key, read and written.
std::string ReadSkinPathSetting();
void WriteSkinPathSetting(std::string_view path);

} // namespace studio
