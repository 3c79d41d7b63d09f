#pragma once

#include <string>
#include <vector>

namespace platform {

// Opens a target (a web or mail address, a file) with the desktop's handler:
// the opener program started with the target as its one argument, never
// through a shell, so no character of the target is interpreted. The target
// is Windows-1252. False when the program could not be started.
[[nodiscard]] bool ShellOpen(const std::string& target);
// The argument vector ShellOpen starts.
std::vector<std::string> ShellOpenCommand(const std::string& target);
// The opener program ("xdg-open"; tests put a recorder in its place).
void SetShellOpenProgram(const std::string& program);

} // namespace platform
