// A plug-in for the host's tests: it logs every message with its record,
// answers 0 to the track-count query, opens instances with an editor window
// of their own and renders a constant.

#include <cstdint>
#include <mutex>
#include <vector>

#include "synth/host_record.h"

namespace {

struct Logged {
    int32_t message;
    TSynthHostRecord* record;
};

std::mutex gLock;
std::vector<Logged> gLog;
// Each instance's editor window is a word of this array.
int32_t gEditors[64];
int32_t gNextEditor = 0;

} // namespace

#define EXPORTED extern "C" __attribute__((visibility("default")))

EXPORTED int16_t BrivioSynthesizer(int32_t message, TSynthHostRecord* record) {
    std::lock_guard<std::mutex> guard(gLock);
    gLog.push_back({message, record});
    switch (message & 0xFF) {
    case kSynthMsgQueryType:
        return 0;
    case kSynthMsgOpen:
        record->sh_Instance = new int32_t(0);
        record->sh_InstanceSize = sizeof(int32_t);
        record->sh_EditorWindow = &gEditors[gNextEditor++ % 64];
        break;
    case kSynthMsgClose:
        delete static_cast<int32_t*>(record->sh_Instance);
        record->sh_Instance = nullptr;
        break;
    case kSynthMsgRender:
        for (int32_t i = 0; i < record->sh_Count; ++i) {
            record->sh_Buffer[i] = 1000;
        }
        break;
    default:
        break;
    }
    return 1;
}

EXPORTED int32_t LogSynthCount() {
    std::lock_guard<std::mutex> guard(gLock);
    return static_cast<int32_t>(gLog.size());
}

EXPORTED int32_t LogSynthMessage(int32_t i, TSynthHostRecord** record) {
    std::lock_guard<std::mutex> guard(gLock);
    *record = gLog.at(static_cast<size_t>(i)).record;
    return gLog.at(static_cast<size_t>(i)).message;
}

EXPORTED void LogSynthClear() {
    std::lock_guard<std::mutex> guard(gLock);
    gLog.clear();
}
