#pragma once

// The CD writing texts in the recording library's convention: a string
// resource begins with argument descriptors closed by "%z" ("%u", "%s",
// "%.32p" for a path shortened to 32 characters, "%N" for a string object
// given apart), then the text, where "%0" to "%9" print the arguments by
// position. Consecutive resources join into one message; the descriptors
// come from the first. The arguments travel as a typed list.

#include <cstdint>
#include <string>
#include <vector>

namespace studio {

struct MsgArg {
    enum class Kind { Number, Char, Text };
    Kind kind = Kind::Number;
    uint32_t number = 0;
    char ch = 0;
    std::string text;

    static MsgArg Num(uint32_t n) { return {Kind::Number, n, 0, {}}; }
    static MsgArg Chr(char c) { return {Kind::Char, 0, c, {}}; }
    static MsgArg Str(std::string s) { return {Kind::Text, 0, 0, std::move(s)}; }
};
using MsgArgs = std::vector<MsgArg>;

inline constexpr int kMsgMaxDescriptors = 10;
inline constexpr size_t kMsgWorkArea = 1024;

// Descriptor kinds.
inline constexpr int kMsgPlain = 1;
inline constexpr int kMsgPath = 2;
inline constexpr int kMsgObject = 3;

// Reads the descriptors at the start of text into the table, overwriting
// their characters with 0xFF; false (an empty table) when the text has no
// well-formed list closed by "%z".
bool MsgParseDescriptors(std::string& text);
// The kind of a descriptor of the table, 0 for an index outside it.
int MsgArgKind(int index);
// Appends argument index as its descriptor prints it; the characters
// written. Arguments are counted without the string objects ("%N").
int MsgFormatArg(std::string& out, int index, const MsgArgs& args, const std::string* object);
// A path cut to width - 1 characters: a leading drive and its backslash,
// "...", then the path's end from a backslash. Empty below width 7.
std::string MsgShortenPath(const std::string& path, int width);

// Formats strings resources from firstId on into buffer (size - 1
// characters at most); the length.
int MsgFormatResString(char* buffer, size_t size, int firstId, int strings, const MsgArgs& args,
                       const std::string* object = nullptr);
std::string MsgLoadString(int firstId, int strings, const MsgArgs& args,
                          const std::string* object = nullptr);
// The same into the 1,024-character work area, as the library's string.
std::string MsgLoadResString(int id, int strings, const MsgArgs& args,
                             const std::string* object = nullptr);
// A message box with the title of titleId and the formatted text; the
// box's answer. A title with descriptors takes the program's name.
int MsgBoxRes(uint32_t style, int titleId, int textId, int strings, const MsgArgs& args = {},
              const std::string* object = nullptr);

// What the layer hands its callbacks: the type (0 notice, 1 warning, 2
// error, 3 fatal error) and the text pieces.
struct MsgPiece {
    uint32_t unused;
    const char* text;
};
struct MsgStruct {
    int32_t type;
    int32_t count;
    const MsgPiece* pieces;
};
using MsgCallback = int32_t (*)(const MsgStruct*);

// Registers a callback in front of this process's earlier ones (ten at
// most), or with none unregisters the first; non-zero on success.
int MsgRegisterCallback(MsgCallback callback, const char* name);
// The layer's own messages: formatted as above and delivered to every
// registered callback, or shown in a box.
void MsgPrint(int32_t type, int textId, int strings, const MsgArgs& args = {},
              const std::string* object = nullptr);
int MsgBox(uint32_t style, int titleId, int textId, int strings, const MsgArgs& args = {},
           const std::string* object = nullptr);

} // namespace studio
