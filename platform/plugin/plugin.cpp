/*
 * Owns one dlopen handle and turns the dynamic loader's messages into Windows-1252 text kept in
 * error_. load() closes whatever was open before it opens the new library, and symbol() looks
 * names up in the current handle. Moves and the destructor go through the same handle, where null
 * means that nothing is loaded.
 */
#include "platform/plugin/plugin.h"

#include "platform/core/codepage.h"

#include <dlfcn.h>
#include <utility>

namespace platform {

PluginLibrary::~PluginLibrary() {
    unload();
}

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        // The source is left with null, so its destructor closes nothing and the library is closed
        // once.
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool PluginLibrary::load(const std::string& path) {
    unload();
    error_.clear();
    // RTLD_LOCAL keeps two plug-ins' equal symbol names apart; RTLD_NOW reports
    // a missing dependency at load time rather than at the first call.
    handle_ = dlopen(Utf8FromCp1252(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? Cp1252FromUtf8(e) : "cannot load library";
        return false;
    }
    return true;
}

void PluginLibrary::unload() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* PluginLibrary::symbol(const char* name) const {
    if (!handle_) {
        return nullptr;
    }
    // Drops any older loader message, so the dlerror() after the lookup can only describe this
    // dlsym().
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        const char* e = dlerror();
        error_ = e ? Cp1252FromUtf8(e) : std::string("no entry named ") + name;
    }
    return address;
}

} // namespace platform
