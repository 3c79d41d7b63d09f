/*
 * Looks for a sample or video file that a setup names but that has moved, trying the known folders
 * from the most specific to the widest and asking the user last. Path and name offset go in as
 * stored and come out changed together on success. A sample's folder is remembered as the root for
 * the next search.
 */
#include "studio/lists/setup_file_search.h"

#include "platform/ui/dialogs/dialog.h"
#include "resources/studio/list_ids.h"
#include "studio/lists/file_finder.h"
#include "studio/lists/missing_file_dialog.h"
#include "studio/lists/moved_avi_file.h"

#include <filesystem>

namespace studio {

namespace {

// The offset is where the file name starts, so the separator before it is dropped: "C:\old\x.wav"
// with 7 gives "C:\old". An offset that leaves no folder or lies past the end gives an empty
// string.
std::string FolderOf(const std::string& path, int nameOffset) {
    if (nameOffset <= 1 || static_cast<size_t>(nameOffset) > path.size())
        return std::string();
    return path.substr(0, static_cast<size_t>(nameOffset - 1));
}

// A folder and its parents up to the drive's root, nearest first.
bool SearchUpwards(CFileFinder& finder, std::string folder) {
    while (!folder.empty()) {
        if (finder.SearchFolder(folder) == 1)
            return true;
        const size_t cut = folder.find_last_of("\\/");
        // Stops when the next cut would leave a bare drive: from "C:\a\b" the folders "C:\a\b" and
        // "C:\a" are searched, then the cut is at 2.
        if (cut == std::string::npos || cut < 3)
            return false;
        folder.resize(cut);
    }
    return false;
}

} // namespace

MissingFileSearch::Answer SetupFileSearch::Find(int, bool video, std::string* path,
                                                int* nameOffset) {
    SearchFolders& f = *folders_;
    if (video) {
        const std::string stored = *path;
        // Success shows in a changed path, so the stored one is kept to compare with.
        FindMovedAviFile(path, f);
        if (*path != stored) {
            *nameOffset = static_cast<int>(path->find_last_of('\\') + 1);
            return kFound;
        }
    }
    CFileFinder finder(*path, *nameOffset, video ? f.aviPath : f.wavePath, nullptr);
    bool found = false;
    if (!video && !f.setupPath.empty())
        found = finder.SearchFolder(f.setupPath) == 1;
    if (!found && !f.programFolder.empty())
        found = finder.SearchFolder(f.programFolder) == 1;
    if (!found) {
        const std::string folder = FolderOf(*path, *nameOffset);
        found = !folder.empty() && finder.SearchOtherDrives(folder) == 1;
    }
    if (!found && !f.furtherFolder.empty())
        found = SearchUpwards(finder, f.furtherFolder);
    if (found) {
        *path = finder.WantedPath();
        *nameOffset = finder.NameOffset();
    } else {
        CMissingFileDlg dlg(*path, *nameOffset, video ? f.aviPath : f.wavePath,
                            video ? CMissingFileDlg::kVideoList : CMissingFileDlg::kAudioFile,
                            parent_);
        const int end = dlg.doModal();
        // Skip and cancel leave path, offset and the remembered folder untouched.
        if (end == IDC_MISSING_SKIP)
            return kSkip;
        if (end != platform::IDOK)
            return kCancel;
        *path = dlg.Path();
        *nameOffset = dlg.NameOffset();
    }
    // Reached by the finder's hits and the dialog's alike, so the next missing sample starts from
    // this folder.
    if (!video)
        f.wavePath = FolderOf(*path, *nameOffset);
    return kFound;
}

} // namespace studio
