#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at path (no search along PATH) with the arguments
// after its name; it runs on by itself and is reaped when it ends. The path
// and arguments are file-system text (UTF-8). False when it could not be
// started.
[[nodiscard]] bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);

} // namespace platform
