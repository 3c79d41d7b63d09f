#pragma once

#include <string>

namespace platform {

// A run-time loaded library (a plug-in file). The library stays loaded while
// the object lives; moving transfers ownership.
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;

    // Loads the library at path (Windows-1252, converted to UTF-8 for the
    // loader). Returns false and keeps the loader's message (Windows-1252) in
    // error() on failure.
    [[nodiscard]] bool load(const std::string& path);
    void unload();
    bool isLoaded() const { return handle_ != nullptr; }

    // The address of an exported C symbol, or null with the loader's message
    // in error().
    void* symbol(const char* name) const;
    template <typename F> F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    mutable std::string error_;
};

} // namespace platform
