#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/core/geometry/full_screen_surface.h"

namespace platform {
class Window;
}

namespace studio {

// The message box of a failed full-screen step: string 59230, the result
// code (hexadecimal and its low 16 bits) and the line of the step (81
// exclusive mode, 122 surface, 133 back buffer, 594 creation).
void ReportDirectDrawError(int32_t result, int line);

// The program's one full-screen output device, lent to one output at a
// time. Made by the visual effects' set-up at start.
class CDirectDrawManager {
public:
    CDirectDrawManager();
    ~CDirectDrawManager();
    void Init();
    void ResetMode();
    // Null when the device is missing or lent out; the mode otherwise.
    platform::FullScreenSurface* Acquire(uint32_t* width, uint32_t* height, uint32_t* bitCount);
    void Release() { inUse_ = 0; }
    void Destroy();
    bool Ready() const { return ready_ != 0; }

private:
    std::unique_ptr<platform::FullScreenSurface> device_;
    uint32_t height_ = 0, width_ = 0, bitCount_ = 0;
    int32_t ready_ = 0;
    int32_t inUse_ = 0;
};

// The program's manager (null before the visual effects' set-up and after
// the program's end).
CDirectDrawManager* GetDirectDrawManager();
void SetDirectDrawManager(CDirectDrawManager* manager);

// The graphics window's full screen. Open and Close on the GUI thread,
// Blit on the video thread, all under the window's full-screen lock.
class CDirectDrawOutput {
public:
    CDirectDrawOutput() = default;
    ~CDirectDrawOutput() { Close(); }
    CDirectDrawOutput(const CDirectDrawOutput&) = delete;
    CDirectDrawOutput& operator=(const CDirectDrawOutput&) = delete;

    // Takes the screen (`screen`, or -1 for the one holding `centre`) for
    // the owner; false after a failure, which has been reported (a second
    // output is refused silently). Close undoes what was done.
    bool Open(platform::Window* owner, int screen, platform::Point centre);
    void Close();
    void GetSize(uint32_t* width, uint32_t* height) const;
    // Shows one frame of bottom-up 24-bit rows at the mode's size; the
    // result of the flip.
    int32_t Blit(const uint8_t* frameBits);

private:
    platform::FullScreenSurface* device_ = nullptr;
    bool primary_ = false, back_ = false;
    uint32_t height_ = 0, width_ = 0, bitCount_ = 0;
};

} // namespace studio
