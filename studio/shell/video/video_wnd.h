#pragma once

#include "platform/ui/windows/window.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/studio_messages.h"
#include "studio/engine/video/video_slots.h"
#include "studio/skin/skin_button.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Canvas;
class Font;
} // namespace platform

namespace studio {

class GraphicsFrameSource;

// The main window's button that shows and hides the video monitor.
inline constexpr int kVideoMonitorButton = 1755;
// The monitor's video pads (hidden), drop targets for slots 16 and 17 of the
// current deck; a drop on the monitor goes to the first.
inline constexpr int kVideoPadButton[2] = {1334, 1335};

// Paints a packed 24-bit frame at (0, 0, width, height) of the canvas,
// timed by "Paint".
void PaintFrame(platform::Canvas& dc, int width, int height, const uint8_t* frame);

// The child window that shows studio video: the monitor mix of the current
// bank's playing video slots (mode 1) or one pad's preview (mode 0).
// RenderFrame runs on the video thread (mode 1) or the owner's timer; the
// rest on the GUI thread.
class CVideoWnd : public platform::Window, public StreamInfoOwner {
public:
    CVideoWnd();
    ~CVideoWnd() override;

    void Attach(platform::Window* owner, int mode, const SlotPlayerPart* record);
    void SetVideoSettings(SlotPlayerPart record);
    void SetJump(SlotPlayerPart record);
    void SetActive(int flag);
    void SetDisplayMode(int mode) { mode_ = mode; }
    void SetEffectBits(uint32_t word) { record_.effectWords[0] = word; }
    int IsShowing() const { return ready_.load(); }
    void RenderFrame();
    void Draw(platform::Canvas& dc);
    // Shows a frame of an AVI export at the window's size until the next
    // render (GUI thread; the render's event pump paints it).
    void EchoFrame(const uint8_t* frame);

    int DisplayMode() const { return mode_; }
    SlotPlayerPart& Record() { return record_; }
    const uint8_t* BufferA() const { return bufferA_; }
    const uint8_t* BufferB() const { return bufferB_; }
    // Set while a rendered frame waits for its paint. A hidden window, or
    // one whose paint did not come within a tick, lets the next render
    // through.
    bool FramePending() const { return framePending_.load(); }
    // 1 once the pad's file is open; the preview draws nothing before.
    int videoLoaded = 0;
    // Takes the forwarded keys (the main window's keyboard list).
    platform::Window* keyTarget = nullptr;
    // Drawn over the picture while no slot of the current bank holds a
    // video file (mode 1): how to load one.
    std::string emptyHint;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    void SetInfoText(const std::string& text) override;
    void SendOwner(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    void OnSize();
    void FreeBuffers();
    static bool HasVideoSlot(CSetupBank* bank);
    void DrawHint(platform::Canvas& dc);

    SlotPlayerPart record_;
    int width_ = 0, height_ = 0;
    uint32_t bufferSize_ = 0;
    uint8_t* bufferA_ = nullptr;
    uint8_t* bufferB_ = nullptr;
    int mode_ = 1;
    platform::Window* owner_ = nullptr;
    std::atomic<int> ready_{0};
    std::atomic<bool> framePending_{false};
    std::atomic<int> pendingTicks_{0};
    bool echo_ = false;
    std::unique_ptr<platform::Font> hintFont_;
};

// The graphics window's pictures from the video slot engine.
GraphicsFrameSource* EngineGraphicsSource();

// The video pad's preview: a display window in mode 0 at (7, 15) with the
// dialog's copy of the pad, its 40 ms timer, the stream text 1241 and the
// position and range the preview reports. The pad-open flag is set while it
// exists.
class CVideoPadDlg : public platform::Window {
public:
    ~CVideoPadDlg() override;
    bool Create(platform::Window* main, const SlotPlayerPart& pad, bool fileOpen);
    CVideoWnd& Video() { return video_; }
    SlotPlayerPart& Pad() { return pad_; }
    int32_t position = 0, rangeFirst = 0, rangeLast = 0;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    SlotPlayerPart pad_;
    CVideoWnd video_;
    platform::Window text_;
};

} // namespace studio
