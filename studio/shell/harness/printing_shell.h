#pragma once

// The harnesses' stand-in for the program's shell: messages go to the
// console, so a script reads them.

#include <cstdio>
#include <string>

#include "studio/engine/program/studio_shell.h"

namespace studio {

class PrintingShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return false; }
    int MessageBoxId(int id, const std::string& text) override {
        std::printf("message %d: %s\n", id, text.c_str());
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        std::printf("message: %s\n", text.c_str());
        return 1;
    }
    void InternalError(const std::string& text, const char*, int) override {
        std::printf("internal error: %s\n", text.c_str());
    }
};

} // namespace studio
