#pragma once

// The media browser's source dragged over an arrangement and dropped: the
// clip's outline follows the mouse, and the drop inserts the active physical
// project where the outline stands. The points are in the view's client
// coordinates (the view converts the browser's screen points).

#include <cstdint>

struct ProjektInfo;

// The active physical project inserted at the client point of a view of
// the arrangement, as the media browser drops it.
void InsertDraggedSource(ProjektInfo* arrangement, int32_t x, int32_t y);
void DropMediaOnView(ProjektInfo* projekt, int32_t x, int32_t y);
void DragMediaOverView(ProjektInfo* projekt, int32_t x, int32_t y);
