#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at path (no search along PATH) with the arguments
// after its name; it runs on by itself and is reaped when it ends. The path
// and arguments are file-system text (UTF-8). False when it could not be
// started.
[[nodiscard]] bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);

// The path of a program named without a folder, looked for along PATH (the
// system folders without one); a name with a '/', or one not found, comes
// back as it is.
std::string FindProgram(const std::string& name);

// The words of a stored command line (double quotes hold blanks in a word)
// with the file put in place of each "/$" or, failing that, each "\$"; with
// neither the file is the last word. Nothing in the line is interpreted, so
// the words go to StartProgram as they stand.
std::vector<std::string> CommandArguments(const std::string& command, const std::string& file);

} // namespace platform
