#pragma once

// The outside tools the media tests compare with: a command's exit status
// (its output dropped) and its standard output.

#include <cstdio>
#include <cstdlib>
#include <string>

inline int RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

inline std::string ToolOutput(const std::string& command) {
    std::string text;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p))
            text.append(buffer, n);
        ::pclose(p);
    }
    return text;
}
