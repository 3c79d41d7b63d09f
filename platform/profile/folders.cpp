/*
 * Works out where the program reads its resources and where it keeps per-user files, from
 * environment variables, the password database and the link to the running executable. Each lookup
 * has a fallback, so a path always comes back. DataFolder and ConfigFolder also create the folder
 * they return, while the others leave the disk unchanged.
 */
#include "platform/profile/folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// Tries an absolute HOME first, then the user's password entry, then /tmp. A relative HOME is
// passed over, since it would depend on the working directory.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string UserFolder(const char* variable, const char* fallback, const std::string& name) {
    const char* base = std::getenv(variable);
    std::string folder = base && base[0] == '/' ? std::string(base) : HomeFolder() + fallback;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// The value of XDG_MUSIC_DIR in a user-dirs.dirs file: a quoted path that
// may begin with $HOME; empty when the file does not name it.
std::string MusicDirOf(const std::string& file, const std::string& home) {
    // A file that cannot be opened yields no lines, so the result is empty, as for a file without
    // the entry.
    std::ifstream in(file);
    std::string line;
    std::string value;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 14, "XDG_MUSIC_DIR=") != 0)
            continue;
        // 14 is the length of "XDG_MUSIC_DIR=". The loop reads on after a match, so the last such
        // line wins.
        value = line.substr(start + 14);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME/Music" with home /home/u becomes /home/u/Music: the five characters of $HOME are
        // replaced and the rest is kept.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
    }
    return value;
}

} // namespace

std::string MusicFolder() {
    const std::string home = HomeFolder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && config[0] == '/' ? std::string(config) : home + "/.config";
    std::string music = MusicDirOf(base + "/user-dirs.dirs", home);
    // Drops trailing slashes but stops at one character, so "/" stays the root.
    while (music.size() > 1 && music.back() == '/')
        music.pop_back();
    std::error_code error;
    // A value naming the home folder itself, or a folder not there, gives the
    // home folder.
    if (!music.empty() && music[0] == '/' && std::filesystem::is_directory(music, error))
        return music;
    return home;
}

std::string ProgramFolder() {
    std::error_code error;
    // On Linux this link names the running executable; if it cannot be read, the working directory
    // "." stands in.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return ".";
    return exe.parent_path().string();
}

std::string ResourceFolder(const std::string& name) {
    return ProgramFolder() + "/resources/" + name;
}

std::string DataFolder(const std::string& name) {
    return UserFolder("XDG_DATA_HOME", "/.local/share", name);
}

std::string ConfigFolder(const std::string& name) {
    return UserFolder("XDG_CONFIG_HOME", "/.config", name);
}

} // namespace platform
