#pragma once

// The arranger's CD-ROM drives: the letter list the media browser asks, and
// the table of configured drives that the drive list dialog edits. A drive
// is reached by its letter (a device or a pinned disc image of the drive
// table) or by its SCSI address (host adapter, target and LUN), which names
// the device of that address under sysfs. The table is kept as an INI file.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cd/cd_drive.h"

// The letter list: the lower-case letters of the drive table's CD-ROM
// drives in alphabetical order, padded with spaces to 26 characters.
extern char CdDriveLetters[27];

// With the CD setting (Special/AudioCDFileManager) on, fills the letter
// list from the installed drive table and keeps it current from the table's
// changes; off, the list stays empty.
void FindCdRomDrives(bool cdSupport);
// The position of a path's drive letter in the letter list; 0 when it is
// not there or the CD setting is off.
int32_t CdDriveIndex(const char* path);

// Host adapter numbers are 0..7; a record with a number at or above the
// count is a drive reached by letter ('A' + target).
inline constexpr int32_t kCdHostAdapters = 8;
inline constexpr int32_t kCdDriveTypes = 20;
inline constexpr int32_t kCdDriveNameChars = 16;
inline constexpr int32_t kCdDefaultSectors = 27;

struct TDriveInfo {
    int32_t target = 0; // SCSI target ID, or the drive's letter number (0 = A)
    int32_t lun = 0;
    int32_t hostAdapter = 0;
    int32_t type = 0;            // index into the type names
    int32_t sectorsPerCycle = 0; // 3..999; 0 reads as 27
    int32_t syncSectors = 3;     // 1..9
    int32_t copyMode = 0;        // 0 normal, 1 sector synchronisation, 2 burst copy
    char name[kCdDriveNameChars + 1] = {};

    bool byLetter() const { return hostAdapter >= kCdHostAdapters; }
    char letter() const { return static_cast<char>('A' + target); }
    void setName(const std::string& text);
};

// The names of the drive types, 0..19 (empty outside).
const char* CdDriveTypeName(int32_t type);
// The types that Reset gives a drive and an image.
inline constexpr int32_t kCdTypeMmc = 0;
inline constexpr int32_t kCdTypeImage = 19;

// The reading parameters a drive record gives its drive.
platform::CdReadSettings CdReadSettingsOf(const TDriveInfo& info);

// The device of a SCSI address under a sysfs root ("/sys" for the system):
// the block device of bus/scsi/devices/H:C:T:L on any channel, as "/dev/NAME";
// empty when there is none.
std::string ScsiCdDevice(int32_t host, int32_t target, int32_t lun,
                         const std::string& sysfsRoot = "/sys");
// The device or image a record reaches; empty when there is none.
std::string CdDeviceOf(const TDriveInfo& info, const std::string& sysfsRoot = "/sys");

class CMapDrive {
public:
    CMapDrive() = default;
    int32_t GetMaxDrives() const { return static_cast<int32_t>(drives_.size()); }
    int32_t GetMaxHostAdapters() const { return kCdHostAdapters; }
    TDriveInfo& GetInfo(int32_t i) { return drives_.at(static_cast<size_t>(i)); }
    void AppendInfo(const TDriveInfo& info) { drives_.push_back(info); }
    void DeleteInfo(int32_t i);
    // One record per CD-ROM letter of the drive table, named by the drive's
    // vendor and model (an image by its file name).
    void Reset();
    // Save and load the table as an INI file (a system path, UTF-8). A file
    // that is not such a table, or holds a value out of range, loads
    // nothing and leaves the table as it was.
    bool Store(const std::string& path) const;
    bool Read(const std::string& path);

private:
    std::vector<TDriveInfo> drives_;
};
