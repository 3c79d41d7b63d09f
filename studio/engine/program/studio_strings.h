#pragma once

#include <string>

// The studio's string table, read from its resource script.
namespace studio {

// The script of the program's language: resources/studio/Tracvel.rc beside
// the program, or its English set resources/studio/english/Tracvel.rc.
std::string StudioResourceScriptPath();
// Chooses the English set (true) or the program's own texts (false) for the
// script path above; the own texts until called.
void UseEnglishTexts(bool english);

// Reads the string table of the resource script at path (a file-system path)
// and makes LoadResString use it. On failure returns false with the reason in
// error when given; the table in use stays.
[[nodiscard]] bool LoadStudioStrings(const std::string& path, std::string* error = nullptr);

// The text of a string id as Windows-1252 bytes, empty when the id has no
// text. Without a table the first call reads the program's own script. The
// text is in a buffer of the calling thread that the next call overwrites.
const char* LoadResString(int id);

} // namespace studio
