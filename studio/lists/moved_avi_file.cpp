/*
 * Redirects a video path that points to a CD-ROM drive towards a copy elsewhere. The drive letter
 * is replaced by C first; if no file is there, one CFileFinder search after another supplies a new
 * candidate, and CheckStudioAvi judges each. The caller's path changes only at the very end.
 */
#include "studio/lists/moved_avi_file.h"

#include "platform/drives/drives.h"
#include "studio/engine/video/video_slots.h"
#include "studio/lists/file_finder.h"

namespace studio {

namespace {

// 1 readable, 0 refused by the AVI layer (its text shown), -1 no file.
int CheckStudioAvi(const std::string& path) {
    std::string local;
    if (!platform::Drives().translateExisting(path, &local))
        return -1;
    return CheckAviFile(local.c_str());
}

} // namespace

void FindMovedAviFile(std::string* path, const SearchFolders& folders) {
    if (!path || path->size() < 3 || (*path)[1] != ':')
        return;
    if (platform::Drives().type((*path)[0]) != platform::DriveType::CdRom)
        return;
    std::string candidate = *path;
    candidate[0] = 'C';
    const size_t cut = candidate.find_last_of('\\');
    // The name starts after the last backslash: "D:\Video\a.avi" gives 9 and the folder
    // "C:\Video\". Without a backslash it starts right after the colon.
    const int nameOffset = static_cast<int>(cut == std::string::npos ? 2 : cut + 1);
    const std::string folder = candidate.substr(0, static_cast<size_t>(nameOffset));
    int test = CheckStudioAvi(candidate);
    if (test == 1)
        return;
    int step = 0;
    // step outlives each pass, so a candidate that turns out to have no file resumes with the next
    // search instead of repeating one. A file the AVI layer refuses (0) ends the loop.
    while (test == -1 && step < 4) {
        CFileFinder finder(candidate, nameOffset, folders.aviPath, nullptr);
        bool found = false;
        for (; !found && step < 4; ++step) {
            switch (step) {
            case 0:
                found = !folders.programFolder.empty() &&
                        finder.SearchFolder(folders.programFolder) == 1;
                break;
            case 1:
                found = finder.SearchOtherDrives(folder) == 1;
                break;
            case 2:
                found = !folders.setupPath.empty() && finder.SearchFolder(folders.setupPath) == 1;
                break;
            default:
                found = !folders.furtherFolder.empty() &&
                        finder.SearchFolder(folders.furtherFolder) == 1;
            }
        }
        if (!found)
            return;
        candidate = finder.WantedPath();
        test = CheckStudioAvi(candidate);
    }
    if (test == 1)
        *path = candidate;
}

} // namespace studio
