#pragma once

#include "platform/ui/core/messages/message_target.h"
#include "platform/ui/core/messages/messages.h"
#include "studio/engine/studio_messages.h"

#include <cstdint>
#include <string>

namespace studio {

// What the engine needs of the studio's shell. The main window implements it;
// tests use a recording fake.
class StudioShell {
public:
    virtual ~StudioShell() = default;

    // Any thread, also the engine's timer thread: never blocks, delivered in
    // order on the GUI thread. False when the main window is gone.
    virtual bool PostMainWindow(uint32_t msg, uintptr_t wparam, intptr_t lparam) = 0;

    // GUI thread only: a message box with the text of a string id (given
    // with it, from the string table), or with a ready text; the
    // internal-error box with a source file name and line. Texts are
    // Windows-1252.
    virtual int MessageBoxId(int stringId, const std::string& text) = 0;
    virtual int MessageBoxStr(const std::string& text) = 0;
    // A box with its own title and the style's icon and buttons (MB_...);
    // the button pressed. Shells without one show the text alone.
    virtual int MessageBoxStyled(const std::string& text, const std::string& title,
                                 uint32_t style) {
        return MessageBoxStr(text);
    }
    virtual void InternalError(const std::string& text, const char* file, int line) = 0;
};

// The program's shell, set by the main window (null until then: posts and
// boxes are then dropped).
void SetStudioShell(StudioShell* shell);
// The shell of the calling thread alone (null: the program's again); a
// worker thread puts one there that hands its boxes to the GUI thread.
void SetThreadStudioShell(StudioShell* shell);
StudioShell* GetStudioShell();
// The program's shell whatever the thread's.
StudioShell* GetProgramShell();

bool PostMainWindow(uint32_t msg, uintptr_t wparam, intptr_t lparam);
int MessageBoxId(int stringId);
int MessageBoxStr(const std::string& text);
int MessageBoxStyled(const std::string& text, const std::string& title, uint32_t style);
void InternalError(const std::string& text, const char* file, int line);

} // namespace studio
