#pragma once

// A full-screen output: the program takes one screen, draws a small memory
// surface into its back buffer and flips it to the front, where the
// backend shows it scaled to the screen. Results are 0 on success, else an
// error code of the backend. The memory backend scripts a failure per step
// for tests; the Qt backend (full_screen_window.h) shows a frameless window.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/core/geometry/geometry.h"

namespace platform {

class Window;

struct SurfaceFormat {
    uint32_t bitCount = 32;
    uint32_t greenMask = 0; // 0x03E0 for 5-5-5, 0x07E0 for 5-6-5
};

struct LockedSurface {
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0, height = 0;
    SurfaceFormat format;
};

enum class SurfaceStep { Exclusive, DisplayMode, CreateSurface, BackBuffer, Lock, Flip };

// The error codes of the steps.
inline constexpr int32_t kSurfaceFailed = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kSurfaceStillDrawing = static_cast<int32_t>(0x8876021C);
inline constexpr int32_t kSurfaceNoScreen = static_cast<int32_t>(0x88760253);

class FullScreenSurface {
public:
    virtual ~FullScreenSurface() = default;
    // The owner gets the output's keys and mouse; the cursor is hidden.
    virtual int32_t setExclusive(Window* owner) = 0;
    // screen: the index of a screen, or -1 for the one that holds `centre`;
    // a missing screen or one smaller than the surface fails.
    virtual int32_t setDisplayMode(int screen, Point centre, uint32_t width, uint32_t height,
                                   uint32_t bitCount) = 0;
    virtual int32_t createSurface() = 0;
    virtual int32_t attachBackBuffer() = 0;
    virtual int32_t lock(LockedSurface& out) = 0;
    virtual void unlock() = 0;
    // Fails with kSurfaceStillDrawing while the last frame is not painted.
    virtual int32_t flip() = 0;
    // Gives the screen back; every step may come again after it.
    virtual void restore() = 0;
};

// The surface in memory: what a test scripts and reads back.
class MemorySurface : public FullScreenSurface {
public:
    explicit MemorySurface(SurfaceFormat format = {}, int32_t extraPitch = 0)
        : format_(format), extraPitch_(extraPitch) {}
    // The step fails with the code at its next `times` calls.
    void failNext(SurfaceStep step, int32_t code = kSurfaceFailed, int times = 1) {
        failures_[step] = {code, times};
    }
    // Until marked painted, a flip after a flip fails.
    void markPainted() { painted_ = true; }
    const std::vector<uint8_t>& front() const { return front_; }
    int32_t pitch() const { return pitch_; }
    const std::vector<std::string>& calls() const { return calls_; }
    Window* owner() const { return owner_; }
    bool holdsScreen() const { return mode_; }

    int32_t setExclusive(Window* owner) override;
    int32_t setDisplayMode(int screen, Point centre, uint32_t width, uint32_t height,
                           uint32_t bitCount) override;
    int32_t createSurface() override;
    int32_t attachBackBuffer() override;
    int32_t lock(LockedSurface& out) override;
    void unlock() override;
    int32_t flip() override;
    void restore() override;

private:
    int32_t step(SurfaceStep s, const char* name);
    SurfaceFormat format_;
    int32_t extraPitch_;
    std::map<SurfaceStep, std::pair<int32_t, int>> failures_;
    std::vector<std::string> calls_;
    Window* owner_ = nullptr;
    bool mode_ = false;
    bool painted_ = true;
    uint32_t width_ = 0, height_ = 0;
    int32_t pitch_ = 0;
    std::vector<uint8_t> back_, front_;
};

// What the program's full-screen outputs are made with (the Qt backend
// unless replaced).
using FullScreenFactory = std::unique_ptr<FullScreenSurface> (*)();
void SetFullScreenFactory(FullScreenFactory factory);
std::unique_ptr<FullScreenSurface> MakeFullScreenSurface();

} // namespace platform
