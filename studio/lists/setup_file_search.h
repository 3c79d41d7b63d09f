#pragma once

#include "studio/engine/setups/setup_file.h"

#include <string>

namespace platform {
class Window;
}

namespace studio {

// The folders a setup's moved file is looked for in, from the settings and
// the program.
struct SearchFolders {
    std::string wavePath;  // root of a sample's search; takes the folder found
    std::string aviPath;   // root of a video's search
    std::string setupPath; // a sample's first step
    std::string programFolder;
    std::string furtherFolder; // the application's own, then its parents
};

// The search of the setup readers on the GUI thread: the file finder's
// steps one by one, then the missing-file dialog.
class SetupFileSearch : public MissingFileSearch {
public:
    SetupFileSearch(SearchFolders* folders, platform::Window* parent)
        : folders_(folders), parent_(parent) {}
    Answer Find(int slot, bool video, std::string* path, int* nameOffset) override;

private:
    SearchFolders* folders_;
    platform::Window* parent_;
};

} // namespace studio
