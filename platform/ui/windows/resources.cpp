/*
 * Answers look-ups of strings and file paths by id from the one module set as current, with an
 * empty string when there is no module or no such id.
 */
#include "platform/ui/windows/resources.h"

namespace platform {

namespace {
// Not owned: a module has to stay alive for as long as it is the current one.
const ResourceModule* g_current = nullptr;
}

bool ResourceModule::load(const std::string& path, ResourceError* error) {
    // Stored before the load, so it is set even when that fails.
    path_ = path;
    return script_.load(path, error);
}

const ResourceModule* CurrentResources() {
    return g_current;
}

void SetCurrentResources(const ResourceModule* module) {
    g_current = module;
}

std::string ResourceString(int id) {
    if (!g_current)
        return {};
    const std::string* s = g_current->script().string(id);
    return s ? *s : std::string();
}

namespace {

// The path of a file resource of the current module through one of the
// script's look-ups.
std::string FileResourcePath(const FileResource* (ResourceScript::*find)(int) const, int id) {
    // The member pointer picks the look-up: ResourceIconPath(5) ends here as icon(5) on the
    // current script.
    const FileResource* r = g_current ? (g_current->script().*find)(id) : nullptr;
    return r ? r->path : std::string();
}

} // namespace

std::string ResourceBitmapPath(int id) {
    return FileResourcePath(&ResourceScript::bitmap, id);
}

std::string ResourceIconPath(int id) {
    return FileResourcePath(&ResourceScript::icon, id);
}

std::string ResourceCursorPath(int id) {
    return FileResourcePath(&ResourceScript::cursor, id);
}

} // namespace platform
