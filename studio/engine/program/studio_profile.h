#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace studio {

// The studio's settings file: $XDG_CONFIG_HOME/Tracvel/Tracvel.ini, or
// ~/.config/Tracvel/Tracvel.ini.
std::string StudioIniPath();

// The studio's log file "Logfile.txt", written as a profile file; it lives in
// the per-user data folder ($XDG_DATA_HOME/Tracvel or ~/.local/share/Tracvel).
std::string StudioLogPath();

// 1 unless the program runs from a CD-ROM drive; while 0 no diagnostics are
// written into files.
extern std::atomic<int> gIniWritable;

std::string GetStudioProfileString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue);
long GetStudioProfileInt(std::string_view section, std::string_view key, long defaultValue);

// One key of the log file; nothing while gIniWritable is 0.
void WriteLogEntry(std::string_view section, std::string_view key, std::string_view value);

} // namespace studio
