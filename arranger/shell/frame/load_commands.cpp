/*
 * Opens files the user picks in a file dialog: an arrangement goes to LoadProject, an HD project
 * or WAVE file to OpenMediaFile and then into a window of its own. The loaders take the chosen
 * path from the global LastChosenPath, not from the dialog's folder and name buffers. When the
 * dialog reports no choice, nothing is loaded.
 */
#include "arranger/shell/frame/load_commands.h"

#include <cstdio>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/file_dialog.h"
#include "arranger/model/files/media_loader.h"
#include "arranger/model/files/project_io.h"
#include "arranger/model/project/document_core.h"
#include "arranger/shell/dialogs/project_notes_dlg.h"
#include "resources/arranger/resource.h"

void RunFileLoadCommand(int id) {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    const bool arrangement = id == ID_LOAD_ARRANGEMENT;
    std::snprintf(folder, sizeof folder, "%s", arrangement ? VipDirectory : HDDirectory);
    // Any id other than the two tested counts as a WAVE file and gets title 1855 and filter 1845.
    const uint32_t title = id == ID_LOAD_HD_PROJECT ? 1854 : arrangement ? 1852 : 1855;
    const uint32_t filter = id == ID_LOAD_HD_PROJECT ? 1842 : arrangement ? 1844 : 1845;
    if (!DoFileDialog(title, folder, sizeof folder, name, sizeof name, filter))
        return;
    ProjektInfo* opened =
        arrangement ? LoadProject(LastChosenPath, nullptr, 0)
                    : OpenMediaFile(LastChosenPath, nullptr, id == ID_LOAD_HD_PROJECT ? 2 : 32, 1);
    if (!arrangement)
        opened = ShowInOwnWindow(opened);
    if (id != ID_LOAD_WAVE)
        ShowProjectNotesIfAsked(opened);
}

void LoadArrangementWithDialog() {
    char folder[kMaxPath];
    char name[kMaxPath] = "";
    std::snprintf(folder, sizeof folder, "%s", VipDirectory);
    if (!DoFileDialog(1852, folder, name, 1844))
        return;
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", LastChosenPath);
    // The extension is set on a copy, which leaves LastChosenPath itself as the dialog set it.
    ChangeFileExtension(path, ".VIP", 1);
    LoadProject(path, nullptr, 1);
}
