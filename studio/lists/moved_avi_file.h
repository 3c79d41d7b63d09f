#pragma once

#include "studio/lists/setup_file_search.h"

#include <string>

namespace studio {

// A setup saved with its video on a CD-ROM drive: the same folder and name
// on drive C, else that name found in the program's folder, the same folder
// on the other drives, the setup folder and the further folder, one search
// each. Replaces the path only with a found file the AVI layer reads; a
// candidate on C that reads at once leaves the path to the loader's own
// search. A path on any other drive is left without a file access.
void FindMovedAviFile(std::string* path, const SearchFolders& folders);

} // namespace studio
