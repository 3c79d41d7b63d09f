/*
 * Writes the play list's table of contents to a .tcx file the user picks, then tells in a message
 * box whether that worked. The list's title supplies the suggested name, and one path string runs
 * through extension, printing and message, so the user reads the name that was really used.
 */
#include "studio/shell/window/main_window.h"

#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/dialogs/file_dialog.h"
#include "resources/studio/resource.h"
#include "studio/cd/encode/output_name.h"
#include "studio/cd/toc/play_list_toc.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/program/studio_strings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace studio {

using namespace platform;

bool CTolvarDlg::OnPrintToc() {
    CPlayList* list = skin_.PlayList();
    if (list == nullptr)
        return false;
    std::string title;
    list->GetListTitle(&title);
    // The user chooses where the list's table of contents goes, beside the
    // play lists; the title comes from the user, so it is made one name.
    FileDialogOptions o = PlayListDialog(false);
    o.title = LoadResString(IDS_SAVE_TOC_TITLE);
    o.filter = "TOC Files|*.tcx||";
    o.name = FileNameComponent(title) + ".tcx";
    if (!RunFileDialog(this, o))
        return false;
    std::string path = o.path;
    (void)SetTcxExtension(path, true);
    // Cleared first, so that an error left by some earlier call can't be reported as this one's.
    // The value is copied right after printing because loading and formatting the message may
    // change errno. A failure that leaves it at 0 is shown as EIO.
    errno = 0;
    const bool written = PrintPlayListToc(path, *list);
    const int error = errno;
    char text[1200];
    if (written)
        std::snprintf(text, sizeof text, LoadResString(IDS_TOC_WRITTEN), path.c_str());
    else
        std::snprintf(text, sizeof text, LoadResString(IDS_TOC_NOT_WRITTEN), path.c_str(),
                      Cp1252FromUtf8(std::strerror(error != 0 ? error : EIO)).c_str());
    ShowMessageBox(this, text, "", written ? MB_OK | MB_ICONASTERISK : MB_OK | MB_ICONEXCLAMATION);
    return written;
}

} // namespace studio
