#pragma once

#include <string>
#include <string_view>

namespace platform {

// Reads and writes of one key of the settings file at path (a file-system
// path), with the rules of IniFile. Each write loads the file, changes it
// and saves it atomically; calls from several threads are serialised.
// Reads of a missing or unreadable file give the default. Writes return
// false when the file cannot be read or written (the file is then as it was).

std::string ProfileReadString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue);
long ProfileReadInt(const std::string& path, std::string_view section, std::string_view key,
                    long defaultValue);

[[nodiscard]] bool ProfileWriteString(const std::string& path, std::string_view section,
                                      std::string_view key, std::string_view value);
[[nodiscard]] bool ProfileWriteInt(const std::string& path, std::string_view section,
                                   std::string_view key, long value);

[[nodiscard]] bool ProfileDeleteKey(const std::string& path, std::string_view section,
                                    std::string_view key);
[[nodiscard]] bool ProfileDeleteSection(const std::string& path, std::string_view section);

} // namespace platform
