/*
 * Maps drive letters to folders and answers questions about them. FromSystem gathers mounts,
 * settings and optical devices, leaving the first two to FromMountInfo; update then brings a live
 * table in line with a fresh one through setDrive and removeDrive, which report to the listener.
 * One mutex per table guards its drives, change counter and listener, and the listener is called
 * after the mutex is released. Drive folders are Windows-1252 text and become UTF-8 for
 * file-system calls. MountWatcher waits on its own thread and calls back after mount changes.
 */
#include "platform/drives/drives.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/core/codepage.h"
#include "platform/profile/ini_file.h"

namespace platform {

namespace {

// toupper is undefined for negative values, so bytes from 0x80 up must pass through unsigned char.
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
        // Three digits must follow the backslash: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        // Anything else is copied as it stands.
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

// A file that can't be opened gives an empty line, which IsRemovableDevice takes as not removable.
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
    // The sysfs entry is a link to the device's own folder, so ".." leads to the parent of the
    // link's target; for a partition that is its disk.
    return ReadFirstLine(base + "/../removable") == "1";
}

// The entries are links named after the label, and their resolved target is the key. A missing
// folder gives an empty map, and a link that can't be resolved is skipped.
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

// The table is not owned here; while the pointer is null, Drives() falls back to the system's
// table.
DriveTable* gInstalled = nullptr;

std::mutex gBlkidMutex;

// The UUID of a block device from libblkid's cache (which probes the device
// when it may).
std::string DeviceUuid(const std::string& device) {
    // Sources that are no device node, such as "tmpfs", and an empty device have no UUID to look
    // up.
    if (device.rfind("/dev/", 0) != 0)
        return {};
    std::lock_guard<std::mutex> lock(gBlkidMutex);
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) != 0)
        return {};
    std::string uuid;
    // libblkid allocates the value and the caller has to free it.
    if (char* value = blkid_get_tag_value(cache, "UUID", device.c_str())) {
        uuid = value;
        free(value);
    }
    blkid_put_cache(cache);
    return uuid;
}

bool IsFolder(const std::string& folder) {
    struct stat st {};
    return ::stat(Utf8FromCp1252(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(Utf8FromCp1252(path).c_str(), &st) == 0;
}

} // namespace

Drive MakeDrive(char letter, std::string folder, DriveType type, std::string label) {
    Drive d;
    d.letter = letter;
    d.folder = std::move(folder);
    d.type = type;
    d.label = std::move(label);
    return d;
}

// Takes the hex digits only. "1234-ABCD" gives 0x1234ABCD; exactly 16 digits keep the last eight,
// so "0123456789ABCDEF" gives 0x89ABCDEF; other lengths above eight keep the first eight. With at
// most eight digits the value fits 32 bits, and the check for no digits keeps stoul from throwing.
uint32_t SerialFromUuid(std::string_view uuid) {
    std::string hex;
    for (char c : uuid)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    if (hex.empty())
        return 0;
    if (hex.size() == 16)
        hex = hex.substr(8);
    else if (hex.size() > 8)
        hex = hex.substr(0, 8);
    return static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
}

// The listener is not copied, so changes to a copy are not reported to the listener of the
// original.
DriveTable::DriveTable(const DriveTable& other) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    drives_ = other.drives_;
    changes_ = other.changes_;
}

DriveTable& DriveTable::operator=(const DriveTable& other) {
    if (this == &other)
        return *this;
    // The other table is copied out first and its lock released before this one's is taken. Two
    // tables assigned to each other on two threads therefore can't deadlock. This table keeps its
    // own listener, which is not called.
    std::vector<Drive> drives;
    uint32_t changes;
    {
        std::lock_guard<std::mutex> lock(other.mutex_);
        drives = other.drives_;
        changes = other.changes_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    drives_ = std::move(drives);
    changes_ = changes;
    return *this;
}

DriveTable DriveTable::FromMountInfo(std::string_view mountInfo, const std::string& home,
                                     const IniFile* settings) {
    DriveTable table;
    table.setDrive('C', Cp1252FromUtf8(home), DriveType::Fixed);
    auto labels = LabelsByDevice();
    char next = 'D';
    std::istringstream lines{std::string(mountInfo)};
    std::string line;
    // Letters go out in the order of the mount lines, from D on, and reading stops once Z is used.
    while (std::getline(lines, line) && next <= 'Z') {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string word;
        while (fields >> word)
            f.push_back(word);
        // A mountinfo line has a varying number of optional fields before the "-", so the file
        // system type and the source are found by counting from there. Field 2 is the device's
        // major:minor number and field 4 the mount point.
        auto dash = std::find(f.begin(), f.end(), "-");
        // Without a "-" the distance is 0, so this also drops lines that lack the separator.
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
        // A disc without a known label is named after its mount folder: "/media/user/MUSIC" gives
        // "MUSIC".
        if (label.empty() && UnderMediaFolder(mountPoint))
            label = std::filesystem::path(mountPoint).filename().string();
        Drive drive = MakeDrive(next++, Cp1252FromUtf8(mountPoint), type, Cp1252FromUtf8(label));
        // At most seven characters are kept, which "iso9660" just fills.
        drive.fileSystem = fsType.substr(0, 7);
        drive.device = Cp1252FromUtf8(source);
        drive.serial = SerialFromUuid(DeviceUuid(source));
        table.setDrive(std::move(drive));
    }
    // The settings come after the mounts, so a letter set there replaces the drive found for it.
    if (settings) {
        for (const std::string& key : settings->keys("Drives")) {
            if (key.size() != 1 || !IsLetter(key[0]))
                continue;
            std::string folder = settings->getString("Drives", key, "");
            if (folder.empty())
                continue;
            DriveType type = DriveType::Fixed;
            // A letter that is already in use keeps its type when the settings point it to another
            // folder.
            if (const Drive* old = table.find(key[0]))
                type = old->type;
            // A disc image pinned to a letter, or a device or image named
            // with "cdrom:", is a CD-ROM drive with it as its device and no
            // folder (an audio CD has none).
            const bool named = strncasecmp(folder.c_str(), "cdrom:", 6) == 0;
            if (named || (folder.size() > 4 &&
                          strcasecmp(folder.c_str() + folder.size() - 4, ".cue") == 0)) {
                Drive drive = MakeDrive(key[0], std::string(), DriveType::CdRom);
                // "cdrom:/dev/sr1" leaves "/dev/sr1", while a .cue path is kept whole.
                drive.device = named ? folder.substr(6) : folder;
                table.setDrive(std::move(drive));
                continue;
            }
            table.setDrive(key[0], folder, type);
        }
    }
    // Filling the table counted as changes; the finished table starts again at 0.
    table.changes_ = 0;
    return table;
}

DriveTable DriveTable::FromSystem(const IniFile* settings) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and C is then the root folder.
    DriveTable table = FromMountInfo(text.str(), home && *home ? home : "/", settings);
    // Optical drives without a mounted disc (an audio CD is never mounted)
    // get the next free letters, with their device and no folder.
    std::vector<std::string> optical;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/block", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("sr", 0) == 0)
            optical.push_back("/dev/" + name);
    }
    // A directory is listed in no particular order; sorting makes the letters repeatable.
    std::sort(optical.begin(), optical.end());
    char next = 'D';
    for (const std::string& device : optical) {
        // A drive with a mounted disc already has its letter from the mount table, with this
        // device as its source.
        const bool listed = std::any_of(table.drives_.begin(), table.drives_.end(),
                                        [&](const Drive& d) { return d.device == device; });
        if (listed)
            continue;
        // next stays on the letter just given, and the following round finds it taken and moves
        // on.
        while (next <= 'Z' && table.find(next))
            ++next;
        if (next > 'Z')
            break;
        Drive drive = MakeDrive(next, {}, DriveType::CdRom);
        drive.device = device;
        table.setDrive(std::move(drive));
    }
    table.changes_ = 0;
    return table;
}

void DriveTable::setDrive(char letter, std::string folder, DriveType type, std::string label) {
    setDrive(MakeDrive(letter, std::move(folder), type, std::move(label)));
}

void DriveTable::setDrive(Drive drive) {
    drive.letter = Upper(drive.letter);
    // A single character is left alone, so the root "/" survives while "/home/user/" becomes
    // "/home/user".
    while (drive.folder.size() > 1 && (drive.folder.back() == '/' || drive.folder.back() == '\\'))
        drive.folder.pop_back();
    // The letter is still needed for Notify after the drive has been moved into the list.
    const char letter = drive.letter;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list stays sorted by letter with one entry per letter: a known letter is overwritten
        // in place, a new one is inserted where it belongs.
        auto it = std::lower_bound(drives_.begin(), drives_.end(), letter,
                                   [](const Drive& d, char l) { return d.letter < l; });
        if (it != drives_.end() && it->letter == letter)
            *it = std::move(drive);
        else
            drives_.insert(it, std::move(drive));
        ++changes_;
    }
    // Notify takes the mutex itself, so it must run after the block above has released it.
    // Replacing a drive is reported as an arrival too.
    Notify(letter, DriveChange::Arrival);
}

void DriveTable::removeDrive(char letter) {
    letter = Upper(letter);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(drives_.begin(), drives_.end(),
                               [letter](const Drive& d) { return d.letter == letter; });
        // An unknown letter is neither counted nor reported.
        if (it == drives_.end())
            return;
        drives_.erase(it);
        ++changes_;
    }
    Notify(letter, DriveChange::RemoveComplete);
}

uint32_t DriveTable::changeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void DriveTable::setChangeListener(ChangeListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void DriveTable::Notify(char letter, DriveChange change) const {
    // The listener is copied under the lock and called without it, so it may query or change the
    // table, or set another listener, without a deadlock.
    ChangeListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = listener_;
    }
    if (listener)
        listener(letter, change);
}

void DriveTable::update(const DriveTable& fresh) {
    // Both tables are compared as copies. removeDrive and setDrive can then lock and change the
    // live list without disturbing the loops.
    const DriveTable next(fresh);
    const DriveTable now(*this);
    for (const Drive& d : now.drives_)
        if (!next.find(d.letter))
            removeDrive(d.letter);
    for (const Drive& d : next.drives_) {
        const Drive* old = now.find(d.letter);
        // Only drives that differ are set again, so an unchanged one causes no notice.
        if (!old || old->folder != d.folder || old->type != d.type || old->label != d.label ||
            old->serial != d.serial || old->device != d.device)
            setDrive(d);
    }
}

// The pointer leads into the list and holds only until the table next changes; lookup copies the
// drive under the lock instead.
const Drive* DriveTable::find(char letter) const {
    letter = Upper(letter);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Drive& d : drives_)
        if (d.letter == letter)
            return &d;
    return nullptr;
}

bool DriveTable::lookup(char letter, Drive* out) const {
    letter = Upper(letter);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Drive& d : drives_)
        if (d.letter == letter) {
            *out = d;
            return true;
        }
    return false;
}

bool DriveTable::volumeInfo(char letter, VolumeInfo* out) const {
    Drive d;
    // A drive without a folder fails here, since an empty path is no folder.
    if (!lookup(letter, &d) || !IsFolder(d.folder))
        return false;
    out->label = d.label;
    // A serial of 0 means none was stored, and the device is then asked for its UUID.
    out->serial = d.serial ? d.serial : SerialFromUuid(DeviceUuid(d.device));
    out->fileSystem = d.fileSystem;
    return true;
}

DriveType DriveTable::type(char letter) const {
    Drive d;
    return lookup(letter, &d) ? d.type : DriveType::NoRoot;
}

std::string DriveTable::label(char letter) const {
    Drive d;
    return lookup(letter, &d) ? d.label : std::string();
}

namespace {

// -1 means no scripted value; 0 is a valid one and stands for a full disk.
std::atomic<int64_t> gScriptedFreeSpace{-1};

} // namespace

void ScriptFreeSpace(int64_t bytes) {
    gScriptedFreeSpace.store(bytes < 0 ? -1 : bytes);
}

bool FolderFreeSpace(const char* systemFolder, uint64_t* freeBytes) {
    const int64_t scripted = gScriptedFreeSpace.load();
    // A scripted value is checked before the folder, so it is returned even for a null folder.
    if (scripted >= 0) {
        if (freeBytes)
            *freeBytes = static_cast<uint64_t>(scripted);
        return true;
    }
    struct statvfs st {};
    if (systemFolder == nullptr || ::statvfs(systemFolder, &st) != 0)
        return false;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // first so that the product is computed in 64 bits.
    if (freeBytes)
        *freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

bool DriveTable::freeSpace(char letter, uint64_t* freeBytes) const {
    Drive d;
    // The letter must exist even while a scripted value is set.
    if (!lookup(letter, &d))
        return false;
    if (const int64_t scripted = gScriptedFreeSpace.load(); scripted >= 0) {
        if (freeBytes)
            *freeBytes = static_cast<uint64_t>(scripted);
        return true;
    }
    struct statvfs st {};
    if (::statvfs(Utf8FromCp1252(d.folder).c_str(), &st) != 0)
        return false;
    if (freeBytes)
        *freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

// With D at "/media/cd", "D:\Music\a.wav" becomes "/media/cd/Music/a.wav". A path without a letter
// only has its backslashes turned. An unknown letter returns false and leaves out empty.
bool DriveTable::translate(std::string_view path, std::string* out) const {
    out->clear();
    std::string rest;
    Drive drive;
    bool lettered = false;
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
        if (!lookup(path[0], &drive))
            return false;
        lettered = true;
        path.remove_prefix(2);
    }
    rest.assign(path);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (!lettered) {
        *out = rest;
        return true;
    }
    // Leading slashes go, so "D:a" and "D:\a" name the same file under the drive's folder.
    while (!rest.empty() && rest.front() == '/')
        rest.erase(rest.begin());
    *out = drive.folder;
    if (!rest.empty()) {
        // A drive at the root already ends in '/', and a second one would give "//a".
        if (out->empty() || out->back() != '/')
            *out += '/';
        *out += rest;
    }
    return true;
}

// True means that the letter was resolved, not that the file exists. If "/media/cd/MUSIC/A.WAV" is
// missing but "Music" holds "a.wav", the result is "/media/cd/Music/a.wav".
bool DriveTable::translateExisting(std::string_view path, std::string* out) const {
    if (!translate(path, out))
        return false;
    // A path that exists as written needs no search through folders.
    if (out->empty() || Exists(*out))
        return true;
    // Walk the components; each missing one is looked for without regard to
    // case among the entries of the folder found so far.
    std::string found = out->front() == '/' ? "/" : "";
    std::istringstream parts(*out);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        std::string candidate =
            found.empty() || found.back() == '/' ? found + part : found + "/" + part;
        if (!Exists(candidate)) {
            std::error_code ec;
            // A relative path has no folder found yet, so its first part is looked for in the
            // current one.
            const std::string base = found.empty() ? "." : found;
            bool matched = false;
            for (const auto& entry :
                 std::filesystem::directory_iterator(Utf8FromCp1252(base), ec)) {
                const std::string name = Cp1252FromUtf8(entry.path().filename().string());
                if (strcasecmp(name.c_str(), part.c_str()) == 0) {
                    candidate =
                        found.empty() || found.back() == '/' ? found + name : found + "/" + name;
                    matched = true;
                    break;
                }
            }
            // A part without a match ends the walk, and out keeps the plain translation, including
            // the parts already matched in another case.
            if (!matched)
                return true;
        }
        found = candidate;
    }
    *out = found;
    return true;
}

// The drive with the longest folder around the path wins. With C at "/home/u" and D at
// "/home/u/cd", "/home/u/cd/x" gives D, but "/home/u/cdx" gives C because a '/' must follow the
// folder. The result is 0 when no drive holds the path.
char DriveTable::letterOf(std::string_view path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    char best = 0;
    size_t bestLength = 0;
    for (const Drive& d : drives_) {
        const std::string& f = d.folder;
        // A drive without a folder (an audio CD) holds no path.
        if (f.empty())
            continue;
        bool inside = path.size() >= f.size() && path.compare(0, f.size(), f) == 0 &&
                      (path.size() == f.size() || path[f.size()] == '/' || f == "/");
        // When two drives share a folder, the later letter wins.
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
    // Built at the first call that finds no installed table, and kept for the rest of the run.
    static DriveTable system = DriveTable::FromSystem(nullptr);
    return system;
}

MountWatcher::MountWatcher(std::function<void()> notify) : notify_(std::move(notify)) {
    mountFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Without both descriptors no thread starts, and notify is never called.
    if (mountFd_ < 0 || wakeFd_ < 0)
        return;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

MountWatcher::~MountWatcher() {
    if (thread_.joinable()) {
        // An eventfd takes writes of eight bytes; this one wakes the poll in Run, which then
        // returns.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // The descriptors are closed after the join, as the thread polls them until it ends.
    if (mountFd_ >= 0)
        ::close(mountFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void MountWatcher::Run() {
    // The kernel marks the mount table with POLLPRI after each change; the
    // file must be read to the end before the next wait.
    char chunk[4096];
    auto drain = [this, &chunk] {
        ::lseek(mountFd_, 0, SEEK_SET);
        while (::read(mountFd_, chunk, sizeof chunk) > 0) {
        }
    };
    // Reading the table once before the first wait clears the way for later changes to be
    // signalled.
    drain();
    while (true) {
        pollfd fds[2] = {{mountFd_, POLLPRI, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            // A signal only interrupts the wait; other errors end the thread.
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake-up is looked at first, so no further callback runs once the destructor has
        // asked the thread to stop.
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLPRI | POLLERR)) {
            // Reading comes before the callback, so a mount change during the callback wakes the
            // next poll.
            drain();
            // This runs on the watcher's thread; the callback must not destroy the watcher, whose
            // destructor joins that thread.
            notify_();
        }
    }
}

// Returns the table installed before, so that a caller can put it back. The new one stays the
// caller's and must outlive its use through Drives(); null brings the system's table back.
DriveTable* InstallDriveTable(DriveTable* table) {
    DriveTable* previous = gInstalled;
    gInstalled = table;
    return previous;
}

} // namespace platform
