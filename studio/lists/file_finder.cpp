/*
 * Searches folder trees for a file by name, ignoring case, and replaces the wanted path with the
 * place where it was found. The public searches choose the starting folders and hand them to
 * WalkFolder, which finds the matching local directory and starts the recursive Walk. Walk carries
 * two forms of each folder: the local one for reading the disk, the studio one for notices and the
 * result. Without a match the wanted path stays as it was.
 */
#include "studio/lists/file_finder.h"

#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/ui/windows/window.h"

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <vector>

namespace studio {

namespace fs = std::filesystem;

namespace {

bool LocalFolderOf(const std::string& folder, fs::path* out) {
    std::string local;
    if (!platform::Drives().translate(folder, &local) || local.empty())
        return false;
    *out = fs::path(platform::Utf8FromCp1252(local));
    std::error_code ec;
    return fs::is_directory(*out, ec);
}

std::string DriveRoot(char letter) {
    return std::string{letter, ':', '\\'};
}

} // namespace

std::string AppendPathPart(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

CFileFinder::CFileFinder(const std::string& wantedPath, int nameOffset,
                         const std::string& rootFolder, platform::Window* notify)
    : wanted_(wantedPath), root_(rootFolder), notify_(notify) {
    // The clamp keeps substr in range: offset 20 on the 8 characters of "C:\a.wav" becomes 8 and
    // leaves an empty name.
    nameOffset_ = std::clamp(nameOffset, 0, static_cast<int>(wanted_.size()));
    name_ = wanted_.substr(static_cast<size_t>(nameOffset_));
    for (const platform::Drive& d : platform::Drives().drives())
        if (d.letter >= 'A' && d.letter <= 'Z')
            driveMask_ |= 1u << (d.letter - 'A');
}

// The message carries a pointer into folder's own buffer, so a receiver must copy text it wants to
// keep.
void CFileFinder::Notice(uint32_t msg, const std::string& folder) const {
    if (notify_ && notify_->exists())
        notify_->sendMessage(msg, reinterpret_cast<platform::WParam>(folder.c_str()), 0);
}

// A match does not stop the walk; a later one overwrites it. Sorting fixes the order, and so the
// winner, whatever order the disk returns.
void CFileFinder::Walk(const fs::path& local, const std::string& shown) {
    Notice(WM_FINDER_PROGRESS, shown);
    std::vector<std::pair<std::string, fs::path>> files, folders;
    std::error_code ec;
    // A folder that cannot be read sets ec and ends the loop without an exception, so the walk
    // goes on elsewhere.
    for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::Cp1252FromUtf8(it->path().filename().string());
        std::error_code typeEc;
        if (it->is_symlink(typeEc) && it->is_directory(typeEc))
            continue; // a folder link may lead back up the tree
        if (it->is_directory(typeEc)) {
            if (name.empty() || name[0] != '.')
                folders.emplace_back(name, it->path());
        } else if (strcasecmp(name.c_str(), name_.c_str()) == 0) {
            files.emplace_back(name, it->path());
        }
    }
    auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    for (const auto& file : files) {
        Notice(WM_FINDER_PROGRESS, shown);
        Notice(WM_FINDER_FOUND, shown);
        wanted_ = AppendPathPart(shown, file.first);
        // "C:\HDP" and "x.wav" give a path of 12 characters and offset 7, where the name starts.
        nameOffset_ = static_cast<int>(wanted_.size() - file.first.size());
        found_ = true;
    }
    for (const auto& sub : folders)
        Walk(sub.second, AppendPathPart(shown, sub.first));
}

bool CFileFinder::WalkFolder(const std::string& folder) {
    fs::path local;
    if (!LocalFolderOf(folder, &local))
        return false;
    found_ = false;
    Walk(local, folder);
    return found_;
}

int CFileFinder::SearchFolder(const std::string& folder) {
    return WalkFolder(folder) ? 1 : 0;
}

int CFileFinder::SearchOtherDrives(const std::string& folder) {
    (void)folder; // the walk names its own folders
    // With "C:\HDP\x.wav" wanted, the folder part is "C:\HDP\" and drive D is searched from
    // "D:\HDP\" down. A bare name has no folder to look for.
    const std::string folderPart = wanted_.substr(0, static_cast<size_t>(nameOffset_));
    if (folderPart.empty())
        return 0;
    const char own = wanted_[0];
    uint32_t mask = driveMask_;
    // The mask shifts along with the letter, also on continue, so bit 0 belongs to the letter
    // being tested.
    for (char letter = 'A'; letter <= 'Z'; ++letter, mask >>= 1) {
        if (!(mask & 1) || letter == own)
            continue;
        const platform::DriveType type = platform::Drives().type(letter);
        if (type != platform::DriveType::Fixed && type != platform::DriveType::CdRom)
            continue;
        std::string there = folderPart;
        there[0] = letter;
        if (WalkFolder(there))
            return 1;
    }
    return 0;
}

int CFileFinder::SearchAllDrives() {
    char current = 'C';
    if (root_.size() >= 2 && root_[1] == ':')
        current = root_[0];
    else if (wanted_.size() >= 2 && wanted_[1] == ':')
        current = wanted_[0];
    // Upper case, so that the comparison with the loop's letters below works for a path saved as
    // "d:\".
    current = static_cast<char>(std::toupper(static_cast<unsigned char>(current)));
    if (WalkFolder(DriveRoot(current)))
        return 1;
    const char own = wanted_.empty() ? 0 : wanted_[0];
    uint32_t mask = driveMask_;
    for (char letter = 'A'; letter <= 'Z'; ++letter, mask >>= 1) {
        if (!(mask & 1) || letter == own || letter == current ||
            platform::Drives().type(letter) != platform::DriveType::Fixed)
            continue;
        if (WalkFolder(DriveRoot(letter)))
            return 1;
    }
    return 0;
}

} // namespace studio
