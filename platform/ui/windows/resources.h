#pragma once

#include <memory>
#include <string>

#include "platform/rc/resource_script.h"

namespace platform {

// A loaded resource script and the folder it came from. The program has
// its own module and may load a language module beside it; one of them is
// current, and every dialog, menu, string and bitmap load reads that one.
class ResourceModule {
public:
    [[nodiscard]] bool load(const std::string& path, ResourceError* error = nullptr);
    const ResourceScript& script() const { return script_; }
    ResourceScript& script() { return script_; }
    const std::string& path() const { return path_; }

private:
    ResourceScript script_;
    std::string path_;
};

// The current module; null until the program sets one.
const ResourceModule* CurrentResources();
void SetCurrentResources(const ResourceModule* module);

// The string of the current module (Windows-1252), or empty.
std::string ResourceString(int id);
// The path of a bitmap, icon or cursor resource of the current module, or empty.
std::string ResourceBitmapPath(int id);
std::string ResourceIconPath(int id);
std::string ResourceCursorPath(int id);

} // namespace platform
