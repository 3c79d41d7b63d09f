/*
 * Serves texts by id from one shared table, which is replaced as a whole under a mutex. The table
 * comes either from an explicit load or from the first lookup that finds none.
 */
#include "studio/engine/program/studio_strings.h"

#include "platform/profile/folders.h"
#include "platform/rc/resource_script.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace studio {

namespace {

std::mutex gStringsMutex;
std::unique_ptr<platform::ResourceScript> gStrings;
bool gOwnScriptTried = false;

std::atomic<bool> gEnglish{false};

} // namespace

std::string StudioResourceScriptPath() {
    return platform::ResourceFolder("studio") + (gEnglish ? "/english/Tracvel.rc" : "/Tracvel.rc");
}

void UseEnglishTexts(bool english) {
    // Affects later path lookups only; a table already loaded stays in use.
    gEnglish = english;
}

bool LoadStudioStrings(const std::string& path, std::string* error) {
    auto script = std::make_unique<platform::ResourceScript>();
    platform::ResourceError fault;
    if (!script->load(path, &fault)) {
        if (error != nullptr)
            *error = fault.text();
        return false;
    }
    // The script is read before the lock is taken, so other threads' lookups wait only for the
    // swap.
    std::lock_guard<std::mutex> lock(gStringsMutex);
    gStrings = std::move(script);
    return true;
}

const char* LoadResString(int id) {
    thread_local std::string buffer;
    std::lock_guard<std::mutex> lock(gStringsMutex);
    if (!gStrings && !gOwnScriptTried) {
        // Set before the attempt, so a failing script is read and reported once, not at each
        // lookup.
        gOwnScriptTried = true;
        auto script = std::make_unique<platform::ResourceScript>();
        platform::ResourceError fault;
        if (script->load(StudioResourceScriptPath(), &fault))
            gStrings = std::move(script);
        else
            std::fprintf(stderr, "Tracvel: %s\n", fault.text().c_str());
    }
    const std::string* text = gStrings ? gStrings->string(id) : nullptr;
    // Copied while the lock is held, so the returned text outlives a replacement of the table.
    buffer = text != nullptr ? *text : std::string();
    return buffer.c_str();
}

} // namespace studio
