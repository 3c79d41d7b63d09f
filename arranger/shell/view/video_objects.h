#pragma once

// Video objects on their tracks: a strip of frames (thumbnails, or exact
// frames when asked), each treated by the object's effects.

#include <cstdint>

#include "platform/ui/drawing/canvas.h"

struct PlayListEntry;
struct ProjektInfo;
struct SampleInfo;
struct ViewRect;

// Draws a packed DIB stretched into the rectangle, from its source
// rectangle (origin at the lower left); without a frame the rectangle is
// dark grey.
void DrawAviFrame(platform::Canvas& dc, int left, int top, int right, int bottom,
                  const uint8_t* frame, int sx, int sy, int sw, int sh);
// The frames of a video project along [left, right): one at the position
// when one is given (not -1), else a strip following the view.
void RenderVideoFrame(platform::Canvas& dc, ProjektInfo* project, const ViewRect& view,
                      int32_t position, int left, int top, int right, int bottom,
                      PlayListEntry* entry);
