#pragma once

#include "studio/engine/program/studio_shell.h"

namespace studio {

// The program's shell: posts reach the main window of the running pass,
// message boxes are the window layer's, over the main window.
class ProgramShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    int MessageBoxId(int stringId, const std::string& text) override;
    int MessageBoxStr(const std::string& text) override;
    int MessageBoxStyled(const std::string& text, const std::string& title,
                         uint32_t style) override;
    void InternalError(const std::string& text, const char* file, int line) override;
};

} // namespace studio
