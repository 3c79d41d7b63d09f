/*
 * Answers lookups of strings and of picture paths by id from one resource module that the whole
 * process shares. Each lookup goes to that module's script, and with no module set, or an id the
 * script lacks, it gives an empty string.
 */
#include "platform/ui/resources.h"

namespace platform {

namespace {
// Not owned: the module has to outlive its time here.
const ResourceModule* g_current = nullptr;
}

bool ResourceModule::load(const std::string& path, ResourceError* error) {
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
std::string PathOf(const FileResource* r) {
    return r ? r->path : std::string();
}
} // namespace

std::string ResourceBitmapPath(int id) {
    return g_current ? PathOf(g_current->script().bitmap(id)) : std::string();
}

std::string ResourceIconPath(int id) {
    return g_current ? PathOf(g_current->script().icon(id)) : std::string();
}

std::string ResourceCursorPath(int id) {
    return g_current ? PathOf(g_current->script().cursor(id)) : std::string();
}

} // namespace platform
