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
// converted to UTF-8 at the system call. The table's calls lock it, so fill
// threads may look drives up and translate paths while the GUI thread changes
// it; find() hands out a pointer into the table and is for the GUI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
    // The medium's identity beside its label: the serial number (from the
    // file system's UUID or volume id, 0 when unknown) and the file-system
    // name ("vfat", "iso9660" ...).
    uint32_t serial = 0;
    std::string fileSystem;
    // The block device of the mount, or for an optical drive the device or
    // the ".cue" disc image that stands for it; empty for a plain folder.
    std::string device;
};

Drive MakeDrive(char letter, std::string folder, DriveType type = DriveType::Fixed,
                std::string label = {});

// The identity of the medium in a drive.
struct VolumeInfo {
    std::string label;
    uint32_t serial = 0;
    std::string fileSystem;
};

// A change of the table, as device-change notices tell it.
enum class DriveChange : int32_t {
    Arrival = 0x8000,        // a drive appeared or got another medium
    RemoveComplete = 0x8004, // a drive went away
};

// The serial number that a file system's UUID text stands for: "ABCD-1234"
// (FAT, exFAT) is 0xABCD1234, a 16-digit NTFS serial gives its low half,
// other UUIDs their first 32 bits. 0 when the text holds no hex digits.
uint32_t SerialFromUuid(std::string_view uuid);

class DriveTable {
public:
    using ChangeListener = std::function<void(char letter, DriveChange change)>;

    DriveTable() = default;
    DriveTable(const DriveTable& other);
    DriveTable& operator=(const DriveTable& other);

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
    void setDrive(Drive drive);
    void removeDrive(char letter);
    uint32_t changeCount() const;
    // Makes the table what fresh says (the system's table read again after
    // the mount table changed), as a series of changes.
    void update(const DriveTable& fresh);
    // Called after every change, on the thread that made it, with the table
    // unlocked; an empty function removes the listener.
    void setChangeListener(ChangeListener listener);

    // The drive of a letter (either case), or null. GUI thread.
    const Drive* find(char letter) const;
    const std::vector<Drive>& drives() const { return drives_; }
    // A copy of the drive of a letter; false when there is none. Any thread.
    bool lookup(char letter, Drive* out) const;
    // The identity of the medium in a drive: false when the drive is missing
    // or its folder is not there (no medium). A drive whose serial the table
    // lacks asks libblkid about its device. Any thread.
    bool volumeInfo(char letter, VolumeInfo* out) const;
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
    // translate, and when no file has that name, the existing file or
    // folder whose name differs only in case, component by component. The
    // translated name when nothing matches.
    bool translateExisting(std::string_view path, std::string* out) const;
    // The letter whose folder holds a Linux path (the longest folder wins), or
    // 0 when none does.
    char letterOf(std::string_view path) const;

private:
    void Notify(char letter, DriveChange change) const;

    mutable std::mutex mutex_;
    std::vector<Drive> drives_; // sorted by letter
    uint32_t changes_ = 0;
    ChangeListener listener_;
};

// Watches the system's mount table and calls notify, on its own thread,
// after each change; the receiver reads the table again on the GUI thread
// (DriveTable::update with DriveTable::FromSystem).
class MountWatcher {
public:
    explicit MountWatcher(std::function<void()> notify);
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;
    bool running() const { return running_; }

private:
    void Run();

    std::function<void()> notify_;
    int mountFd_ = -1;
    int wakeFd_ = -1;
    bool running_ = false;
    std::thread thread_;
};

// Free bytes of the file system that holds a folder given as a system path
// (UTF-8), or the scripted figure while one is set. Allocates nothing, so
// the output timer may ask it for every block. False when the folder cannot
// be queried.
bool FolderFreeSpace(const char* systemFolder, uint64_t* freeBytes);
// Tests: every free-space query (FolderFreeSpace, DriveTable::freeSpace)
// answers this figure; a negative one ends the script.
void ScriptFreeSpace(int64_t bytes);

// The program's table. Until a table is installed it is built from the
// system without pins on first use.
DriveTable& Drives();
// Installs a table (the program at start, tests with temporary folders);
// returns the previous one. The table must outlive its installation; null
// goes back to the system's table.
DriveTable* InstallDriveTable(DriveTable* table);

} // namespace platform
