#pragma once

// The editor's pictures: 24-bit BMP files in the folder "Ravlin" beside the
// plug-in's own file. A picture that is missing or cannot be read is a grey
// one of its size, so the editor still opens.

#include <string>

#include "platform/ui/drawing/canvas.h"

namespace ravlin {

struct SynthSkin {
    platform::Image background; // 726 x 311
    platform::Image knobImage;  // 8 x 8, key colour at (0, 0)
    platform::Image led[3];     // led1, led2, led3: 19 x 9
    platform::Image ledOff;
    platform::Image power;  // 2 images of 58 x 11
    platform::Image saw;    // 2 images of 39 x 22
    platform::Image square; // 2 images of 39 x 22
    platform::Image logo;   // 2 images of 197 x 20
    platform::Image about;  // 326 x 120
};

// The folder of the plug-in's own file (the library this code is linked
// into) followed by "/Ravlin".
std::string SkinFolder();
SynthSkin LoadSynthSkin(const std::string& folder);

} // namespace ravlin
