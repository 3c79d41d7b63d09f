#pragma once

#include "platform/ui/core/messages/messages.h"
#include "studio/engine/studio_messages.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {
class Window;
}

namespace studio {

// Looks for a file that is no longer where it was saved: in a folder tree,
// in the same folder on the other drives, or on every fixed drive. Paths are
// the studio's ("C:\HDP\x.wav"), reached through the drive table. A walk
// never changes the process's current folder and does not follow folder
// links, so walks on two threads stay apart and a link loop ends.
class CFileFinder {
public:
    // notify may be null (no notices).
    CFileFinder(const std::string& wantedPath, int nameOffset, const std::string& rootFolder,
                platform::Window* notify);
    virtual ~CFileFinder() = default;

    // 1 when found; the wanted path and name offset then name the file (the
    // last match of the walk).
    int SearchFolder(const std::string& folder);
    // The wanted path's folder on every other fixed or CD-ROM drive.
    int SearchOtherDrives(const std::string& folder);
    // The whole current drive (the root folder's, else the wanted path's),
    // then every other fixed drive.
    int SearchAllDrives();

    const std::string& WantedPath() const { return wanted_; }
    int NameOffset() const { return nameOffset_; }
    const std::string& FileName() const { return name_; }
    const std::string& RootFolder() const { return root_; }
    uint32_t DriveMask() const { return driveMask_; }

private:
    // A walk of a studio folder; true when it found the file.
    bool WalkFolder(const std::string& folder);
    void Walk(const std::filesystem::path& local, const std::string& shown);
    void Notice(uint32_t msg, const std::string& folder) const;

    std::string wanted_;
    std::string name_;
    int nameOffset_ = 0;
    std::string root_;
    platform::Window* notify_ = nullptr;
    uint32_t driveMask_ = 0;
    bool found_ = false;
};

// Joins a folder and a name with one '\' unless the folder ends in a
// separator.
std::string AppendPathPart(const std::string& folder, const std::string& name);

} // namespace studio
