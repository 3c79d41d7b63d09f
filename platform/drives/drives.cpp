#include "platform/drives/drives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/core/codepage.h"
#include "platform/profile/ini_file.h"

namespace platform {

namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A block device is removable when sysfs says so for it or, for a
// partition, for its disk.
bool IsRemovableDevice(const std::string& majorMinor) {
    std::string base = "/sys/dev/block/" + majorMinor;
    if (ReadFirstLine(base + "/removable") == "1")
        return true;
    return ReadFirstLine(base + "/../removable") == "1";
}

std::map<std::string, std::string> LabelsByDevice() {
    std::map<std::string, std::string> labels;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", ec)) {
        std::error_code ec2;
        auto target = std::filesystem::canonical(entry.path(), ec2);
        if (!ec2)
            labels[target.string()] = Unescape(entry.path().filename().string());
    }
    return labels;
}

bool UnderMediaFolder(const std::string& mountPoint) {
    return mountPoint.rfind("/media/", 0) == 0 || mountPoint.rfind("/run/media/", 0) == 0;
}

DriveTable* gInstalled = nullptr;

} // namespace

DriveTable DriveTable::FromMountInfo(std::string_view mountInfo, const std::string& home,
                                     const IniFile* settings) {
    DriveTable table;
    table.setDrive('C', Cp1252FromUtf8(home), DriveType::Fixed);
    auto labels = LabelsByDevice();
    char next = 'D';
    std::istringstream lines{std::string(mountInfo)};
    std::string line;
    while (std::getline(lines, line) && next <= 'Z') {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string word;
        while (fields >> word)
            f.push_back(word);
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || f.end() - dash < 3)
            continue;
        const std::string& fsType = *(dash + 1);
        std::string source = Unescape(*(dash + 2));
        std::string mountPoint = Unescape(f[4]);
        DriveType type;
        if (fsType == "iso9660" || fsType == "udf")
            type = DriveType::CdRom;
        else if (IsRemovableDevice(f[2]) || UnderMediaFolder(mountPoint))
            type = DriveType::Removable;
        else
            continue;
        std::string label;
        if (auto it = labels.find(source); it != labels.end())
            label = it->second;
        if (label.empty() && UnderMediaFolder(mountPoint))
            label = std::filesystem::path(mountPoint).filename().string();
        table.setDrive(next++, Cp1252FromUtf8(mountPoint), type, Cp1252FromUtf8(label));
    }
    if (settings) {
        for (const std::string& key : settings->keys("Drives")) {
            if (key.size() != 1 || !IsLetter(key[0]))
                continue;
            std::string folder = settings->getString("Drives", key, "");
            if (folder.empty())
                continue;
            DriveType type = DriveType::Fixed;
            if (const Drive* old = table.find(key[0]))
                type = old->type;
            table.setDrive(key[0], folder, type);
        }
    }
    table.changes_ = 0;
    return table;
}

DriveTable DriveTable::FromSystem(const IniFile* settings) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const char* home = std::getenv("HOME");
    return FromMountInfo(text.str(), home && *home ? home : "/", settings);
}

void DriveTable::setDrive(char letter, std::string folder, DriveType type, std::string label) {
    letter = Upper(letter);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    Drive drive{letter, std::move(folder), type, std::move(label)};
    auto it = std::lower_bound(drives_.begin(), drives_.end(), letter,
                               [](const Drive& d, char l) { return d.letter < l; });
    if (it != drives_.end() && it->letter == letter)
        *it = std::move(drive);
    else
        drives_.insert(it, std::move(drive));
    ++changes_;
}

void DriveTable::removeDrive(char letter) {
    letter = Upper(letter);
    auto it = std::find_if(drives_.begin(), drives_.end(),
                           [letter](const Drive& d) { return d.letter == letter; });
    if (it != drives_.end()) {
        drives_.erase(it);
        ++changes_;
    }
}

const Drive* DriveTable::find(char letter) const {
    letter = Upper(letter);
    for (const Drive& d : drives_)
        if (d.letter == letter)
            return &d;
    return nullptr;
}

DriveType DriveTable::type(char letter) const {
    const Drive* d = find(letter);
    return d ? d->type : DriveType::NoRoot;
}

std::string DriveTable::label(char letter) const {
    const Drive* d = find(letter);
    return d ? d->label : std::string();
}

bool DriveTable::freeSpace(char letter, uint64_t* freeBytes) const {
    const Drive* d = find(letter);
    if (!d)
        return false;
    struct statvfs st {};
    if (::statvfs(Utf8FromCp1252(d->folder).c_str(), &st) != 0)
        return false;
    if (freeBytes)
        *freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

bool DriveTable::translate(std::string_view path, std::string* out) const {
    out->clear();
    std::string rest;
    const Drive* drive = nullptr;
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
        drive = find(path[0]);
        if (!drive)
            return false;
        path.remove_prefix(2);
    }
    rest.assign(path);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (!drive) {
        *out = rest;
        return true;
    }
    while (!rest.empty() && rest.front() == '/')
        rest.erase(rest.begin());
    *out = drive->folder;
    if (!rest.empty()) {
        if (out->empty() || out->back() != '/')
            *out += '/';
        *out += rest;
    }
    return true;
}

char DriveTable::letterOf(std::string_view path) const {
    char best = 0;
    size_t bestLength = 0;
    for (const Drive& d : drives_) {
        const std::string& f = d.folder;
        bool inside = path.size() >= f.size() && path.compare(0, f.size(), f) == 0 &&
                      (path.size() == f.size() || path[f.size()] == '/' || f == "/");
        if (inside && f.size() >= bestLength) {
            best = d.letter;
            bestLength = f.size();
        }
    }
    return best;
}

DriveTable& Drives() {
    if (gInstalled)
        return *gInstalled;
    static DriveTable system = DriveTable::FromSystem(nullptr);
    return system;
}

DriveTable* InstallDriveTable(DriveTable* table) {
    DriveTable* previous = gInstalled;
    gInstalled = table;
    return previous;
}

} // namespace platform
