/*
 * Defines the mouse mode word and the record dialog pointer that the views share. Display options
 * go to the shell as a document command, and a dropped path list is split before it goes to the
 * arrangement's drop handling.
 */
#include "arranger/model/project/view/view_entry_points.h"

#include <cstring>
#include <vector>

#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/view/view_geometry.h"

uint32_t MouseMode = kMouseModeStart;
void* RecordDialog = nullptr;

// The mouse entry points are the editing code's (arranger/model/edit).

// The view's display style command; the shell runs the dialog.
void RunDisplayOptionsDialog(ProjektInfo* p) {
    CurrentServices().RunDocumentDialog(kDisplayOptionsCommand, p);
}

void DropFilesOnView(ProjektInfo* p, const char* paths, int32_t x, int32_t y) {
    if (p == nullptr || paths == nullptr)
        return;
    std::vector<const char*> list;
    // Each step skips one path and its NUL: "a\0b\0\0" yields two entries. They point into paths,
    // which must outlive the call.
    for (const char* s = paths; *s != 0; s += std::strlen(s) + 1)
        list.push_back(s);
    InsertDroppedFiles(p, list.data(), static_cast<int32_t>(list.size()), x, y);
}

bool ViewEntryPointReady(ViewEntryPoint which) {
    return which == ViewEntryPoint::Mouse || which == ViewEntryPoint::TempoDisplay ||
           which == ViewEntryPoint::Drop || which == ViewEntryPoint::DisplayOptions;
}
