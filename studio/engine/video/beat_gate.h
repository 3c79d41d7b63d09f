#pragma once

#include <cstdint>

// The audio visualisation's host.
namespace studio {

// The host of the audio visualisation component. Without the component it
// never runs and gives no picture.
class CVisualHost {
public:
    bool IsRunning() const { return false; }
    // 1 after the component has rendered its next picture, 0 while it does
    // not run.
    int ComputeFrame() { return 0; }
    // The current 320 x 240 24-bit picture; null while not running.
    const uint8_t* GetFrame() const { return nullptr; }
};
CVisualHost& GetVisualHost();

} // namespace studio
