/*
 * Passes the engine's posts and message boxes to a shell, preferring the one set for the calling
 * thread over the program's. Each forwarding function fetches the pointer once, so the null test
 * and the call use the same shell. Without a shell a box returns 0 and a post returns false. The
 * shell is not owned here.
 */
#include "studio/engine/program/studio_shell.h"

#include "studio/engine/program/studio_strings.h"

#include <atomic>

namespace studio {

namespace {
std::atomic<StudioShell*> gShell{nullptr};
thread_local StudioShell* tThreadShell = nullptr;
} // namespace

void SetStudioShell(StudioShell* shell) {
    // The release store pairs with the acquire loads below: a thread that sees the pointer also
    // sees the shell as it was set up before this call.
    gShell.store(shell, std::memory_order_release);
}
void SetThreadStudioShell(StudioShell* shell) {
    tThreadShell = shell;
}
StudioShell* GetStudioShell() {
    return tThreadShell ? tThreadShell : gShell.load(std::memory_order_acquire);
}
StudioShell* GetProgramShell() {
    return gShell.load(std::memory_order_acquire);
}

bool PostMainWindow(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    StudioShell* shell = GetStudioShell();
    return shell != nullptr && shell->PostMainWindow(msg, wparam, lparam);
}

int MessageBoxId(int stringId) {
    StudioShell* shell = GetStudioShell();
    return shell != nullptr ? shell->MessageBoxId(stringId, LoadResString(stringId)) : 0;
}

int MessageBoxStr(const std::string& text) {
    StudioShell* shell = GetStudioShell();
    return shell != nullptr ? shell->MessageBoxStr(text) : 0;
}

int MessageBoxStyled(const std::string& text, const std::string& title, uint32_t style) {
    StudioShell* shell = GetStudioShell();
    return shell != nullptr ? shell->MessageBoxStyled(text, title, style) : 0;
}

void InternalError(const std::string& text, const char* file, int line) {
    if (StudioShell* shell = GetStudioShell())
        shell->InternalError(text, file, line);
}

} // namespace studio
