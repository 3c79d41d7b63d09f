/*
 * Tracks a media file over an arrangement and inserts it on release, with DragOverTrack and
 * pi_DropPosition carrying the place from one call to the next.
 */
#include "arranger/model/edit/media_drag.h"

#include <algorithm>

#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/view/view_geometry.h"

void InsertDraggedSource(ProjektInfo* a, int32_t x, int32_t y) {
    if (a == nullptr || a->pi_Kind != KIND_ARRANGEMENT)
        return;
    int32_t track = FindTrackAtPoint(a, x, y);
    // Between tracks, the last track dragged over counts.
    if (track < 0)
        track = DragOverTrack;
    // The position comes from the outline at the point, whatever the last
    // drag-over notice showed.
    DropPendingClip(a, x, y);
    // Erases the outline before the insert; pi_DropPosition survives it.
    FinishPendingDrag(a);
    InsertSourceAt(a, track, std::max(0, a->pi_DropPosition));
}

void DropMediaOnView(ProjektInfo* p, int32_t x, int32_t y) {
    InsertDraggedSource(p, x, y);
}

void DragMediaOverView(ProjektInfo* p, int32_t x, int32_t y) {
    if (p == nullptr)
        return;
    const int32_t track = FindTrackAtPoint(p, x, y);
    if (track >= 0)
        DragOverTrack = track;
    DropPendingClip(p, x, y);
}
