/*
 * Holds the program-wide mouse mode and record dialog pointer, gives the display options, drop and
 * drag calls empty bodies, and reports only Mouse and TempoDisplay as ready.
 */
#include "arranger/model/project/view_entry_points.h"

uint32_t MouseMode = kMouseModeStart;
void* RecordDialog = nullptr;

// The mouse entry points are the editing code's (arranger/model/edit).

void RunDisplayOptionsDialog(ProjektInfo*) {}

void DropFilesOnView(ProjektInfo*, const char*, int32_t, int32_t) {}
void DropMediaOnView(ProjektInfo*, int32_t, int32_t) {}
void DragMediaOverView(ProjektInfo*, int32_t, int32_t) {}

bool ViewEntryPointReady(ViewEntryPoint which) {
    return which == ViewEntryPoint::Mouse || which == ViewEntryPoint::TempoDisplay;
}
