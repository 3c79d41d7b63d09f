#pragma once

// Drive letters over Linux folders. Stored files and settings name paths such
// as "C:\HDP\song.hdp"; the program keeps a table from letters to folders and
// translates such a path when it opens it. C: is the user's home folder,
// further letters (from D:) go to mounted removable and optical media in the
// order of the mount table, and a "Drives" section of the settings pins a
// letter to a folder ("E=/srv/samples"). Tests install a table of temporary
// folders and change it as they go, as media come and go.
//
// Folders and paths are Windows-1252 byte strings with '/' as separator,
// converted to UTF-8 at the system call. GUI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile;

// The numbers the program stores and compares.
enum class DriveType : int32_t {
    Unknown = 0,
    NoRoot = 1, // no such drive
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

struct Drive {
    char letter = 0; // 'A' .. 'Z'
    std::string folder;
    DriveType type = DriveType::Fixed;
    std::string label; // volume label, empty when unknown
};

class DriveTable {
public:
    // The system's table: C: the home folder, then removable and optical
    // mounts of /proc/self/mountinfo, then the pins of the "Drives" section
    // of settings (when given), which replace what a letter had.
    static DriveTable FromSystem(const IniFile* settings);
    // The same from the text of a mount table, for tests of the parser.
    static DriveTable FromMountInfo(std::string_view mountInfo, const std::string& home,
                                    const IniFile* settings);

    // Scripted changes: a drive appears (or replaces the letter's drive) or
    // goes away. Every change counts in changeCount().
    void setDrive(char letter, std::string folder, DriveType type = DriveType::Fixed,
                  std::string label = {});
    void removeDrive(char letter);
    uint32_t changeCount() const { return changes_; }

    // The drive of a letter (either case), or null.
    const Drive* find(char letter) const;
    const std::vector<Drive>& drives() const { return drives_; }
    DriveType type(char letter) const;
    std::string label(char letter) const;
    // Free bytes on the letter's folder (statvfs); false when the drive is
    // missing or its folder cannot be queried.
    bool freeSpace(char letter, uint64_t* freeBytes) const;

    // A path with a drive letter ("D:\a\b.wav", "d:/a") becomes the letter's
    // folder joined with the rest, '\' turned into '/'. A path without a
    // letter only gets its separators turned. False (out empty) for a letter
    // the table lacks.
    bool translate(std::string_view path, std::string* out) const;
    // The letter whose folder holds a Linux path (the longest folder wins), or
    // 0 when none does.
    char letterOf(std::string_view path) const;

private:
    std::vector<Drive> drives_; // sorted by letter
    uint32_t changes_ = 0;
};

// The program's table. Until a table is installed it is built from the
// system without pins on first use.
DriveTable& Drives();
// Installs a table (the program at start, tests with temporary folders);
// returns the previous one. The table must outlive its installation; null
// goes back to the system's table.
DriveTable* InstallDriveTable(DriveTable* table);

} // namespace platform
