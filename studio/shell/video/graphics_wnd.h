#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/ui/windows/window.h"
#include "studio/engine/studio_messages.h"
#include "studio/shell/studio_settings.h"

namespace platform {
class Canvas;
}

namespace studio {

class CDirectDrawOutput;
class CSetupBank;

// What the graphics window shows: the picture of the playing video slots
// of the current bank. The video cores fill it in; without them nothing
// plays and the window stays black.
class GraphicsFrameSource {
public:
    // Renders the playing video slots into two packed 24-bit frames (A for
    // one slot, B the mix of two or more) at the size; false when none plays.
    virtual bool RenderActiveVideoSlots(int width, int height, uint8_t* a, uint8_t* b) = 0;
    // The playing video slots of the current bank, which take the size.
    virtual int CountPlayingVideoSlots(int width, int height) = 0;
    // Paints one frame 1:1 at the client's origin.
    virtual void PaintFrame(platform::Canvas& dc, const uint8_t* frame, int width, int height) = 0;

protected:
    ~GraphicsFrameSource() = default;
};

// The studio's separate video output: a top-level window painted 1:1, or,
// maximised, the full-screen output. Messages on the GUI thread;
// RenderFrame on the video thread.
class CGraphicsWnd : public platform::Window {
public:
    CGraphicsWnd();
    ~CGraphicsWnd() override;

    // The hidden split list of the main window takes the forwarded keys.
    bool Open(const std::string& title, const StudioSettings& settings, platform::Window* main,
              platform::Window* keyTarget, GraphicsFrameSource* source);
    void RenderFrame();
    void EnterFullScreen();
    void LeaveFullScreen();
    void SavePlacement();

    bool FullScreen() const { return fullScreen_ != 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Minimised() const { return minimised_; }
    int Maximised() const { return maximised_; }
    const platform::Rect& StoredRect() const { return rect_; }
    const uint8_t* BufferA() const { return bufferA_; }
    // Set while a rendered frame waits for its paint; no frame is rendered
    // meanwhile.
    bool FramePending() const { return framePending_.load(); }
    // The screen of the full screen: [Graphic] "FullScreenDisplay".
    int fullScreenDisplay = -1;
    // Whether the main window is in mini mode (it is hidden again after a
    // full-screen switch).
    bool miniMode = false;
    // The current deck's bank, whose video slots the notes reach.
    std::function<CSetupBank*()> currentBank;
    // Told when the full screen gives the screen back to the main window.
    std::function<void()> screenGivenBack;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void OnSize();
    void GiveScreenBack();
    void OnClose();
    void FreeBuffers();
    void Draw(platform::Canvas& dc);
    void PaintFullScreen();
    const uint8_t* PickBuffer(int playing) const;

    int width_ = 0, height_ = 0;
    int minimised_ = 0, maximised_ = 0, active_ = 0;
    platform::Rect rect_;
    uint32_t bufferSize_ = 0;
    uint8_t* bufferA_ = nullptr;
    uint8_t* bufferB_ = nullptr;
    std::recursive_mutex paintLock_;
    std::recursive_mutex fullScreenLock_;
    platform::Window* main_ = nullptr;
    platform::Window* keyTarget_ = nullptr;
    GraphicsFrameSource* source_ = nullptr;
    std::atomic<int> fullScreen_{0};
    std::atomic<int> sizing_{0};
    std::atomic<bool> framePending_{false};
    std::unique_ptr<CDirectDrawOutput> output_;
};

} // namespace studio
