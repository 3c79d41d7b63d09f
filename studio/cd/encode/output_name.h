#pragma once

// The output names of an encode run. Titles come from tags, so each name is
// made one file-name component of the output folder, and a run never writes
// one name twice nor over the song it reads.

#include <set>
#include <string>

namespace studio {

// A title or preset name as one file-name component: separators, wildcard
// and control characters become "_", leading dots and blanks go, at most
// 200 bytes; an empty result is "_".
std::string FileNameComponent(const std::string& text);

// The extension ("wav", "mp3", …) in place of the file name's own, never at
// a dot of a folder; a name without one gets it appended.
std::string WithExtension(const std::string& path, const char* extension);

class EncodeRunNames {
public:
    // The path of one entry: the folder (ending in a separator or empty),
    // the title when the preset name is "Default" in any case, else the
    // preset name and the 1-based entry number ("%s%.2d"); then
    // ".extension". A path this run gave before, or the song's own path,
    // gets " (2)", " (3)" … before the extension.
    std::string Next(const std::string& folder, const std::string& presetName,
                     const std::string& title, int entryNumber, const char* extension,
                     const std::string& songPath = {});

private:
    std::set<std::string> used_;
};

} // namespace studio
