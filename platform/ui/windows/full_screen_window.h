#pragma once

#include <memory>

#include "platform/ui/core/geometry/full_screen_surface.h"

namespace platform {

// The full-screen output on a real screen: a frameless top-level window
// covering the chosen screen, showing the surface scaled at 4:3 with black
// bars (nearest neighbour), without a cursor; its keys and mouse go to the
// owner window. No display mode is switched.
std::unique_ptr<FullScreenSurface> MakeScreenSurface();

} // namespace platform
