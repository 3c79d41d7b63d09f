/*
 * Keeps the arranger's CD drives in two forms: a global list of drive letters and the CMapDrive
 * table of configured records. FindCdRomDrives fills the list and has it refilled whenever the
 * platform's drive table changes, and CdDriveIndex looks letters up in it, so it must run before a
 * lookup can match. Records come from Reset, which walks the installed drives, or from Read, which
 * loads what Store wrote. CdDeviceOf and CdReadSettingsOf then turn one record into a device path
 * and its reading parameters.
 */
#include "arranger/tools/cd_drives.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "arranger/model/files/project/project_io.h"
#include "platform/drives/drives.h"
#include "platform/profile/ini_file.h"

char CdDriveLetters[27] = "                          ";

namespace {

namespace fs = std::filesystem;

// Rebuilds the whole list, with the letters packed at the front. With CD drives at D: and F: it
// holds "df" and 24 spaces, so F: has position 1, not 5.
void FillLetters() {
    std::memset(CdDriveLetters, ' ', 26);
    CdDriveLetters[26] = 0;
    int n = 0;
    for (char c = 'a'; c <= 'z'; ++c) {
        const char root[] = {c, ':', '\\', 0};
        if (IsCdRomPath(root))
            CdDriveLetters[n++] = c;
    }
}

// Our names of the kinds of drive the program reads.
constexpr const char* kTypeNames[kCdDriveTypes] = {
    "MMC (ATAPI/SATA)",
    "MMC (SCSI)",
    "MMC (USB)",
    "MMC (FireWire)",
    "MMC, slow seek",
    "MMC, no C2",
    "MMC, small cache",
    "MMC, big cache",
    "Older SCSI-2",
    "SCSI-2, 2048",
    "SCSI-2, 2352",
    "Changer",
    "Changer, slot 2",
    "Writer (MMC)",
    "Writer, no C2",
    "DVD drive",
    "BD drive",
    "Network drive",
    "Other",
    "Disc image (BIN/CUE)",
};

// Both ends belong to the range.
bool InRange(long v, long lo, long hi) {
    return v >= lo && v <= hi;
}

} // namespace

void FindCdRomDrives(bool cdSupport) {
    std::memset(CdDriveLetters, ' ', 26);
    CdDriveLetters[26] = 0;
    if (!cdSupport) {
        // An empty listener replaces the one set earlier, so a later drive change can't refill the
        // cleared list.
        platform::Drives().setChangeListener({});
        return;
    }
    FillLetters();
    // The listener ignores which drive changed and rebuilds the list, because one new letter can
    // shift the positions of those behind it.
    platform::Drives().setChangeListener([](char, platform::DriveChange) { FillLetters(); });
}

int32_t CdDriveIndex(const char* path) {
    if (path == nullptr || path[0] == 0)
        return 0;
    // The cast keeps a byte above 127 from reaching tolower as a negative number, which is
    // undefined.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    // A space would match the padding, so it is turned away first. The result 0 stands both for
    // the first letter and for no match.
    const char* at = c == ' ' ? nullptr : std::strchr(CdDriveLetters, c);
    return at != nullptr ? static_cast<int32_t>(at - CdDriveLetters) : 0;
}

void TDriveInfo::setName(const std::string& text) {
    // Text longer than 16 bytes is cut, and the terminator is written in either case.
    std::snprintf(name, sizeof name, "%s", text.c_str());
}

const char* CdDriveTypeName(int32_t type) {
    return type >= 0 && type < kCdDriveTypes ? kTypeNames[type] : "";
}

platform::CdReadSettings CdReadSettingsOf(const TDriveInfo& info) {
    platform::CdReadSettings s;
    // A record reached by SCSI address has no letter number and passes -1.
    s.driveNumber = info.byLetter() ? info.target : -1;
    s.maxSectors = info.sectorsPerCycle > 0 ? info.sectorsPerCycle : kCdDefaultSectors;
    s.syncSectors = info.syncSectors;
    s.mode = info.copyMode;
    return s;
}

std::string ScsiCdDevice(int32_t host, int32_t target, int32_t lun, const std::string& sysfsRoot) {
    std::error_code ec;
    const fs::path devices = fs::path(sysfsRoot) / "bus" / "scsi" / "devices";
    // Each entry is the address, a newline and the device path, as in "2:0:1:0\n/dev/sr0". The
    // sort thus compares addresses first, and the newline marks where the path starts.
    std::vector<std::string> found;
    // With the error code given, a directory that can't be opened yields an empty loop and so an
    // empty result.
    for (const fs::directory_entry& e : fs::directory_iterator(devices, ec)) {
        int h = -1, c = -1, t = -1, l = -1;
        char tail = 0;
        const std::string name = e.path().filename().string();
        // The extra %c catches trailing text: "2:0:1:0" converts four fields and passes,
        // "2:0:1:0x" converts five and is skipped. The channel is parsed but not compared.
        if (std::sscanf(name.c_str(), "%d:%d:%d:%d%c", &h, &c, &t, &l, &tail) != 4 || h != host ||
            t != target || l != lun)
            continue;
        for (const fs::directory_entry& b : fs::directory_iterator(e.path() / "block", ec))
            found.push_back(name + "\n/dev/" + b.path().filename().string());
    }
    if (found.empty())
        return {};
    // The lowest channel when several have the address.
    std::sort(found.begin(), found.end());
    return found.front().substr(found.front().find('\n') + 1);
}

std::string CdDeviceOf(const TDriveInfo& info, const std::string& sysfsRoot) {
    if (!info.byLetter())
        return ScsiCdDevice(info.hostAdapter, info.target, info.lun, sysfsRoot);
    platform::Drive d;
    // A letter that now belongs to another kind of drive gives no device either.
    if (!platform::Drives().lookup(info.letter(), &d) || d.type != platform::DriveType::CdRom)
        return {};
    return d.device;
}

// An index outside the table is ignored. Later records move down by one, and references obtained
// from GetInfo to the erased record or those behind it become invalid.
void CMapDrive::DeleteInfo(int32_t i) {
    if (i >= 0 && i < GetMaxDrives())
        drives_.erase(drives_.begin() + i);
}

void CMapDrive::Reset() {
    drives_.clear();
    for (const platform::Drive& d : platform::Drives().drives()) {
        if (d.type != platform::DriveType::CdRom)
            continue;
        TDriveInfo info;
        info.target = d.letter - 'A';
        // This value makes byLetter() true, so target is read as a letter number: drive D is
        // stored as 3.
        info.hostAdapter = kCdHostAdapters;
        info.sectorsPerCycle = kCdDefaultSectors;
        info.syncSectors = 3;
        // A drive without a device, or one that fails to open, still gets a record, with the
        // default type 0 and a name such as "CD-ROM D".
        std::unique_ptr<platform::CdDrive> cd =
            d.device.empty() ? nullptr : platform::CdDrive::Open(d.device);
        std::string name;
        if (cd) {
            const platform::CdDriveIdentity id = cd->identity();
            name = cd->isImage() ? id.model : id.vendor + (id.vendor.empty() ? "" : " ") + id.model;
            info.type = cd->isImage() ? kCdTypeImage : kCdTypeMmc;
        }
        info.setName(name.empty() ? std::string("CD-ROM ") + d.letter : name);
        drives_.push_back(info);
    }
}

bool CMapDrive::Store(const std::string& path) const {
    platform::IniFile ini;
    ini.setString("Drives", "Count", std::to_string(drives_.size()));
    for (size_t i = 0; i < drives_.size(); ++i) {
        const TDriveInfo& d = drives_[i];
        // Sections count from 1, and Read expects the same numbering and key names.
        const std::string s = "Drive" + std::to_string(i + 1);
        ini.setString(s, "Name", d.name);
        ini.setString(s, "HostAdapter", std::to_string(d.hostAdapter));
        ini.setString(s, "Target", std::to_string(d.target));
        ini.setString(s, "Lun", std::to_string(d.lun));
        ini.setString(s, "Type", std::to_string(d.type));
        ini.setString(s, "SectorsPerCycle", std::to_string(d.sectorsPerCycle));
        ini.setString(s, "SyncSectors", std::to_string(d.syncSectors));
        ini.setString(s, "CopyMode", std::to_string(d.copyMode));
    }
    return ini.saveAs(path);
}

bool CMapDrive::Read(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    platform::IniFile ini;
    if (!ini.load(path) || !ini.get("Drives", "Count"))
        return false;
    const long count = ini.getInt("Drives", "Count", -1);
    if (!InRange(count, 0, 26))
        return false;
    // Records gather here and replace the table after the last one has passed, so a failure
    // halfway changes nothing.
    std::vector<TDriveInfo> read;
    for (long i = 1; i <= count; ++i) {
        const std::string s = "Drive" + std::to_string(i);
        const char* keys[] = {"HostAdapter",     "Target",      "Lun",     "Type",
                              "SectorsPerCycle", "SyncSectors", "CopyMode"};
        long v[7];
        for (int k = 0; k < 7; ++k) {
            const std::optional<std::string> text = ini.get(s, keys[k]);
            char* end = nullptr;
            v[k] = text ? std::strtol(text->c_str(), &end, 10) : -1;
            // strtol leaves end at the first character it can't use, so "12x" is refused. Empty
            // text needs its own test, since end then already points at the terminator.
            if (!text || text->empty() || *end != 0)
                return false;
        }
        const std::string name = ini.getString(s, "Name", "");
        // The adapter number decides what target means: a letter number 0..25 here, otherwise a
        // SCSI ID 0..7.
        const bool letter = v[0] == kCdHostAdapters;
        if (!InRange(v[0], 0, kCdHostAdapters) || !InRange(v[1], 0, letter ? 25 : 7) ||
            !InRange(v[2], 0, 7) || !InRange(v[3], 0, kCdDriveTypes - 1) ||
            !(v[4] == 0 || InRange(v[4], 3, 999)) || !InRange(v[5], 1, 9) || !InRange(v[6], 0, 2) ||
            name.size() > kCdDriveNameChars)
            return false;
        TDriveInfo d;
        d.hostAdapter = static_cast<int32_t>(v[0]);
        d.target = static_cast<int32_t>(v[1]);
        d.lun = static_cast<int32_t>(v[2]);
        d.type = static_cast<int32_t>(v[3]);
        d.sectorsPerCycle = static_cast<int32_t>(v[4]);
        d.syncSectors = static_cast<int32_t>(v[5]);
        d.copyMode = static_cast<int32_t>(v[6]);
        d.setName(name);
        read.push_back(d);
    }
    drives_ = std::move(read);
    return true;
}
