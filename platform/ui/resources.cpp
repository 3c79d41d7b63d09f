#include "platform/ui/resources.h"

namespace platform {

namespace {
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

std::string ResourceBitmapPath(int id) {
    if (!g_current)
        return {};
    const FileResource* b = g_current->script().bitmap(id);
    return b ? b->path : std::string();
}

std::string ResourceIconPath(int id) {
    if (!g_current)
        return {};
    const FileResource* b = g_current->script().icon(id);
    return b ? b->path : std::string();
}

} // namespace platform
