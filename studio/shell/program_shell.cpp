/*
 * Carries posts and message boxes from the StudioShell interface to the main window through
 * gMainDlg, which is read afresh at each call because it is set only while a window pass runs.
 * Outside a pass a post is dropped and returns false, whereas a box is still shown, with a null
 * owner. Boxes without a title of their own take the application title from the resources.
 */
#include "studio/shell/program_shell.h"

#include "platform/ui/dialogs/dialog.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/window/main_window.h"

namespace studio {

bool ProgramShell::PostMainWindow(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    CTolvarDlg* dlg = gMainDlg;
    return dlg && dlg->postMessage(msg, wparam, lparam);
}

int ProgramShell::MessageBoxId(int stringId, const std::string& text) {
    return platform::ShowMessageBox(gMainDlg, text, LoadResString(IDS_APP_TITLE), platform::MB_OK);
}

int ProgramShell::MessageBoxStr(const std::string& text) {
    return platform::ShowMessageBox(gMainDlg, text, LoadResString(IDS_APP_TITLE), platform::MB_OK);
}

int ProgramShell::MessageBoxStyled(const std::string& text, const std::string& title,
                                   uint32_t style) {
    return platform::ShowMessageBox(gMainDlg, text, title, style);
}

void ProgramShell::InternalError(const std::string& text, const char* file, int line) {
    // A null file leaves the place off; "mix.cpp" with 12 adds a second line reading "mix.cpp 12".
    const std::string where = file ? "\n" + std::string(file) + " " + std::to_string(line) : "";
    platform::ShowMessageBox(gMainDlg, text + where, LoadResString(IDS_APP_TITLE),
                             platform::MB_OK | platform::MB_ICONHAND);
}

} // namespace studio
