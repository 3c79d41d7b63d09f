#include "platform/profile/folders.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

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

} // namespace

std::string ProgramFolder() {
    std::error_code error;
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
