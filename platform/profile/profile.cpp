/*
 * Serves single settings through free functions that take a file path. Each call holds one
 * process-wide lock, loads the file anew and caches nothing between calls. Reads go straight to a
 * getter, while writes and deletions hand a small change function to ChangeFile, which loads,
 * applies it and saves.
 */
#include "platform/profile/profile.h"

#include "platform/profile/ini_file.h"

#include <mutex>

namespace platform {

namespace {

// One lock for every file: a read-change-write must not interleave with
// another thread's on the same file.
std::mutex& ProfileLock() {
    static std::mutex lock;
    return lock;
}

// change returns false to refuse, and nothing is then saved. A failed load stops here too, since
// saving after it would replace content that was never read.
template <typename Change> bool ChangeFile(const std::string& path, Change change) {
    std::lock_guard<std::mutex> guard(ProfileLock());
    IniFile file;
    if (!file.load(path))
        return false;
    if (!change(file))
        return false;
    // Setting a value the key already holds succeeds without a save.
    return !file.modified() || file.save();
}

} // namespace

std::string ProfileReadString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue) {
    std::lock_guard<std::mutex> guard(ProfileLock());
    IniFile file;
    (void)file.load(path); // an unreadable file gives the default
    return file.getString(section, key, defaultValue);
}

long ProfileReadInt(const std::string& path, std::string_view section, std::string_view key,
                    long defaultValue) {
    std::lock_guard<std::mutex> guard(ProfileLock());
    IniFile file;
    (void)file.load(path); // an unreadable file gives the default
    return file.getInt(section, key, defaultValue);
}

bool ProfileWriteString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    return ChangeFile(path, [&](IniFile& f) { return f.setString(section, key, value); });
}

bool ProfileWriteInt(const std::string& path, std::string_view section, std::string_view key,
                     long value) {
    return ChangeFile(path, [&](IniFile& f) { return f.setInt(section, key, value); });
}

bool ProfileDeleteKey(const std::string& path, std::string_view section, std::string_view key) {
    return ChangeFile(path, [&](IniFile& f) {
        // The result is dropped: a key that is already missing counts as deleted.
        f.removeKey(section, key);
        return true;
    });
}

bool ProfileDeleteSection(const std::string& path, std::string_view section) {
    return ChangeFile(path, [&](IniFile& f) {
        f.removeSection(section);
        return true;
    });
}

} // namespace platform
