#include "studio/engine/program/studio_profile.h"

#include "platform/profile/folders.h"
#include "platform/profile/profile.h"

namespace studio {

std::atomic<int> gIniWritable{1};

namespace {
constexpr char kProgramName[] = "Tracvel";
}

std::string StudioIniPath() {
    return platform::ConfigFolder(kProgramName) + "/Tracvel.ini";
}

std::string StudioLogPath() {
    return platform::DataFolder(kProgramName) + "/Logfile.txt";
}

std::string GetStudioProfileString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) {
    return platform::ProfileReadString(StudioIniPath(), section, key, defaultValue);
}

long GetStudioProfileInt(std::string_view section, std::string_view key, long defaultValue) {
    return platform::ProfileReadInt(StudioIniPath(), section, key, defaultValue);
}

void WriteLogEntry(std::string_view section, std::string_view key, std::string_view value) {
    if (gIniWritable.load(std::memory_order_relaxed) == 0)
        return;
    // The log is a help for finding faults: a log that cannot be written
    // must not stop or interrupt what it logs.
    (void)platform::ProfileWriteString(StudioLogPath(), section, key, value);
}

} // namespace studio
