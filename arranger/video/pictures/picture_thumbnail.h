#pragma once

// The thumbnail of a picture object and its drawing on a track: a reduced
// copy of the picture block, passed through the object's video effects and
// drawn stretched into the object's rectangle.

#include <cstdint>

#include "platform/ui/drawing/canvas.h"

struct PlayListEntry;
struct ProjektInfo;
struct SampleInfo;
struct ViewRect;

// Memory type of the thumbnail and of the work copy drawn from it.
inline constexpr int kThumbnailMemoryType = 19;

// The arrangement view's drawing-mode word. Bit 0 (exact frames, also set
// during a quick redraw) keeps the thumbnail that exists.
extern uint32_t ViewDrawingMode;

// The thumbnail's side lengths for a picture: both divided by 4 when both
// exceed 128, else halved when both exceed 64, else as they are.
void PictureThumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight);

// Builds the thumbnail from the picture block; 0 when memory runs out, the
// previous thumbnail then staying.
int BuildPictureThumbnail(ProjektInfo* project);

// The thumbnail, rebuilt unless the drawing mode keeps the one there is;
// null for a project without a picture.
const uint8_t* GetPictureThumbnail(ProjektInfo* project);

// Frees the thumbnail and the drawing handle.
void FreePictureThumbnail(ProjektInfo* project);

// Draws the thumbnail, through the entry's video effects when an entry is
// given, stretched into the view rectangle (left, top, width, height).
void DrawPictureObject(platform::Canvas& dc, ProjektInfo* project, SampleInfo* track,
                       const ViewRect& view, PlayListEntry* entry);
