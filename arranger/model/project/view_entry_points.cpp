#include "arranger/model/project/view_entry_points.h"

uint32_t MouseMode = kMouseModeStart;
void* RecordDialog = nullptr;

void RangeViewOnLButtonDown(void*, ProjektInfo*, int32_t, int32_t, uint32_t, MouseCallback) {}
void RangeViewOnLButtonUp(void*, ProjektInfo*, uint32_t, MouseCallback) {}
void RangeViewOnMouseMove(void*, ProjektInfo*, int32_t, int32_t, uint32_t, MouseCallback) {}
void RangeViewOnLButtonDblClk(void*, ProjektInfo*, int32_t, int32_t, uint32_t) {}
void RangeViewOnRButtonDown(void*, ProjektInfo*, int32_t, int32_t, uint32_t) {}
void CommitDraggedClip(void*, ProjektInfo*, uint32_t) {}
void OpenObjectAtPoint(ProjektInfo*, int32_t, int32_t, uint32_t) {}
bool MouseDragInProgress() {
    return false;
}
int32_t ScrollBarDragType() {
    return 0;
}
bool ClipDragPending() {
    return false;
}

void RunDisplayOptionsDialog(ProjektInfo*) {}

void DropFilesOnView(ProjektInfo*, const char*, int32_t, int32_t) {}
void DropMediaOnView(ProjektInfo*, int32_t, int32_t) {}
void DragMediaOverView(ProjektInfo*, int32_t, int32_t) {}

bool ViewEntryPointReady(ViewEntryPoint) {
    return false;
}
