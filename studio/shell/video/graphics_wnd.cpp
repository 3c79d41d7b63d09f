/*
 * Runs the video output window, either as a normal window or as the full-screen device. A size
 * message makes OnSize choose the mode and rebuild two frame buffers. RenderFrame has the source
 * fill them and then shows the frame itself in full screen, or posts a request that ends in
 * WM_PAINT. framePending_ stays set from rendering to painting, so frames do not pile up.
 * paintLock_ guards the buffers and fullScreenLock_ the output; code that needs both takes
 * paintLock_ first.
 */
#include "studio/shell/video/graphics_wnd.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/window_services.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/shell/video/direct_draw.h"
#include "studio/skin/key_forward.h"

namespace studio {

using namespace platform;

namespace {

constexpr int kGraphicsIcon = 140;

// Writes the lowest byte first: 640 is 0x280 and becomes 80 02 00 00.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 40-byte header of a packed 24-bit frame.
void WriteFrameHeader(uint8_t* p, int width, int height) {
    std::memset(p, 0, 40);
    PutU32(p, 40);
    PutU32(p + 4, static_cast<uint32_t>(width));
    PutU32(p + 8, static_cast<uint32_t>(height));
    p[12] = 1;
    p[14] = 24;
}

} // namespace

CGraphicsWnd::CGraphicsWnd() = default;

CGraphicsWnd::~CGraphicsWnd() {
    if (exists())
        destroy();
    LeaveFullScreen();
    FreeBuffers();
}

bool CGraphicsWnd::Open(const std::string& title, const StudioSettings& s, Window* main,
                        Window* keyTarget, GraphicsFrameSource* source) {
    main_ = main;
    keyTarget_ = keyTarget;
    source_ = source;
    rect_ = {s.grafikLeft, s.grafikTop, s.grafikRight, s.grafikBottom};
    // A rectangle of four zeros counts as no stored position, and the window then takes the work
    // area.
    if (rect_.left == 0 && rect_.top == 0 && rect_.right == 0 && rect_.bottom == 0)
        rect_ = WorkArea();
    if (!create(title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                rect_, nullptr))
        return false;
    SetWindowIcon(this, kGraphicsIcon);
    WindowPlacement wp;
    wp.minPosition = {0, 0};
    wp.maxPosition = {-1, -1};
    wp.normalPosition = rect_;
    if (s.grafikIconic)
        wp.showCmd = SW_SHOWMINIMIZED;
    else
        wp.showCmd = s.grafikMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp.flags = s.grafikMaximized ? 2 : 1;
    setPlacement(wp);
    if (wp.showCmd == SW_SHOWNORMAL)
        showWindow(SW_SHOW);
    // The first size message rebuilds the buffers, and a maximised window
    // goes to full screen there; a window placed without one gets it now.
    if (!bufferA_ && !fullScreen_)
        OnSize();
    if (fullScreen_)
        showWindow(SW_HIDE);
    return true;
}

void CGraphicsWnd::FreeBuffers() {
    std::lock_guard<std::recursive_mutex> lock(paintLock_);
    for (uint8_t** b : {&bufferA_, &bufferB_}) {
        if (*b)
            MyFreeGlobalPtr(*b, static_cast<int32_t>(bufferSize_), kMemGeneral);
        *b = nullptr;
    }
}

void CGraphicsWnd::OnSize() {
    if (fullScreen_ || sizing_)
        return;
    // Showing or hiding windows below can bring further size messages; while this is set they
    // return at once and RenderFrame skips its frame.
    sizing_ = 1;
    if (isZoomed())
        EnterFullScreen();
    {
        std::lock_guard<std::recursive_mutex> lock(paintLock_);
        const Rect c = clientRect();
        rect_ = {0, 0, c.width(), c.height()};
        // Must come before bufferSize_ changes, because FreeBuffers hands the old size to
        // MyFreeGlobalPtr.
        FreeBuffers();
        if (fullScreen_ && output_) {
            uint32_t w = 0, h = 0;
            output_->GetSize(&w, &h);
            width_ = static_cast<int>(w);
            height_ = static_cast<int>(h);
        } else {
            width_ = rect_.right;
            height_ = rect_.bottom;
        }
        // The width is rounded up to a multiple of 4 pixels, which leaves room for rows padded to
        // 4 bytes: 322 by 240 gives 324 * 240 * 3 + 40 = 233320 bytes.
        bufferSize_ = static_cast<uint32_t>(((width_ + 3) & ~3) * height_ * 3 + 40);
        bufferA_ =
            static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(bufferSize_), kMemGeneral));
        bufferB_ =
            static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(bufferSize_), kMemGeneral));
        for (uint8_t* b : {bufferA_, bufferB_})
            if (b)
                WriteFrameHeader(b, width_, height_);
        if (!fullScreen_) {
            char caption[64];
            std::snprintf(caption, sizeof caption, "Video (%d x %d)", width_, height_);
            setText(caption);
        }
    }
    sizing_ = 0;
}

void CGraphicsWnd::EnterFullScreen() {
    std::lock_guard<std::recursive_mutex> lock(fullScreenLock_);
    output_ = std::make_unique<CDirectDrawOutput>();
    if (main_)
        main_->showWindow(SW_HIDE);
    const Rect r = screenRect();
    if (output_->Open(this, fullScreenDisplay, {(r.left + r.right) / 2, (r.top + r.bottom) / 2})) {
        fullScreen_ = 1;
        showWindow(SW_HIDE);
        setFocus();
        return;
    }
    // Open failed: the main window, hidden above, comes back, and OnSize, when it is the caller,
    // goes on to build buffers for the window's own size.
    GiveScreenBack();
    fullScreen_ = 0;
    output_.reset();
    if (main_ && miniMode)
        main_->showWindow(SW_HIDE);
}

void CGraphicsWnd::GiveScreenBack() {
    if (!main_)
        return;
    // The main window places itself again once it hears of the screen.
    if (screenGivenBack)
        screenGivenBack();
    main_->showWindow(SW_SHOW);
    main_->postMessage(WM_SIZE, 0, MakeLParam(640, 480));
}

void CGraphicsWnd::LeaveFullScreen() {
    {
        std::lock_guard<std::recursive_mutex> lock(fullScreenLock_);
        if (!output_ && !fullScreen_)
            return;
        // Destroying the output closes it, so the device is given up before the main window shows
        // again.
        output_.reset();
        GiveScreenBack();
        fullScreen_ = 0;
    }
    if (main_ && miniMode)
        main_->showWindow(SW_HIDE);
}

void CGraphicsWnd::SavePlacement() {
    WindowPlacement wp;
    getPlacement(wp);
    // Tested first, because the window is hidden in full screen and its showCmd would not tell;
    // full screen is stored as maximised.
    if (fullScreen_) {
        minimised_ = 0;
        maximised_ = 1;
    } else if (wp.showCmd == SW_SHOWNORMAL) {
        minimised_ = maximised_ = 0;
    } else if (wp.showCmd == SW_SHOWMAXIMIZED) {
        minimised_ = 0;
        maximised_ = 1;
    } else if (wp.showCmd == SW_SHOWMINIMIZED) {
        minimised_ = 1;
        maximised_ = wp.flags != 0 ? 1 : 0;
    }
    // Until now rect_ held the client area from OnSize; from here StoredRect returns the position
    // of the restored window.
    rect_ = wp.normalPosition;
}

const uint8_t* CGraphicsWnd::PickBuffer(int playing) const {
    if (!bufferA_ || !bufferB_ || playing == 0)
        return nullptr;
    return playing >= 2 ? bufferB_ : bufferA_;
}

void CGraphicsWnd::RenderFrame() {
    if (sizing_ || framePending_)
        return;
    // Held until the frame is rendered and handed on, so OnSize and OnClose on the GUI thread
    // cannot free the buffers under the source.
    std::lock_guard<std::recursive_mutex> lock(paintLock_);
    framePending_ = true;
    const bool rendered = bufferA_ && bufferB_ && source_ &&
                          source_->RenderActiveVideoSlots(width_, height_, bufferA_, bufferB_);
    if (!rendered) {
        framePending_ = false;
        return;
    }
    if (fullScreen_)
        PaintFullScreen();
    else
        postMessage(WM_PAINT_REQUEST, 0, 0);
}

void CGraphicsWnd::PaintFullScreen() {
    const int playing = source_ ? source_->CountPlayingVideoSlots(width_, height_) : 0;
    if (const uint8_t* frame = PickBuffer(playing)) {
        std::lock_guard<std::recursive_mutex> lock(fullScreenLock_);
        // Tested under the lock, since LeaveFullScreen on the GUI thread may have dropped the
        // output after RenderFrame looked at fullScreen_. Blit wants bare rows, hence the 40
        // header bytes are skipped.
        if (output_ && fullScreen_)
            output_->Blit(frame + 40);
    }
    // Cleared even if nothing was shown, or RenderFrame would never render again.
    framePending_ = false;
}

void CGraphicsWnd::Draw(Canvas& dc) {
    const int playing = source_ ? source_->CountPlayingVideoSlots(width_, height_) : 0;
    // A frame implies a source: without one, playing is 0 and PickBuffer returns null.
    if (const uint8_t* frame = PickBuffer(playing))
        source_->PaintFrame(dc, frame, width_, height_);
}

void CGraphicsWnd::OnClose() {
    {
        std::lock_guard<std::recursive_mutex> lock(paintLock_);
        // Destroyed while fullScreen_ is still set, so that SavePlacement, run from WM_DESTROY,
        // stores a full-screen window as maximised.
        destroy();
        LeaveFullScreen();
        FreeBuffers();
        // A paint still asked for will not come any more, and a flag left set would stop rendering
        // after the next Open.
        framePending_ = false;
    }
    if (main_)
        main_->setFocus();
}

LResult CGraphicsWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_SIZE:
        OnSize();
        return 0;
    case WM_PAINT_REQUEST:
        invalidate(false);
        return 0;
    case WM_PAINT:
        if (!fullScreen_) {
            {
                std::lock_guard<std::recursive_mutex> lock(paintLock_);
                Draw(*CanvasFromParam(lp));
            }
            framePending_ = false;
        }
        return 0;
    case WM_ERASEBKGND:
        CanvasFromParam(wp)->fillRect(clientRect(), Rgb(0, 0, 0));
        return 1;
    case WM_ACTIVATE:
        active_ = LoWord(wp) != 0;
        minimised_ = isIconic() ? 1 : 0;
        return Window::onMessage(msg, wp, lp);
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE)
            postMessage(WM_CLOSE, 0, 0);
        ForwardKeyDown(wp, lp, keyTarget_);
        return 0;
    case WM_KEYUP:
        ForwardKeyUp(wp, lp, keyTarget_);
        return 0;
    case WM_LBUTTONUP:
        if (fullScreen_)
            postMessage(WM_CLOSE, 0, 0);
        return Window::onMessage(msg, wp, lp);
    case WM_RBUTTONUP:
        if (fullScreen_) {
            // Leaving comes first: OnSize returns at once while fullScreen_ is set. The call at
            // the end rebuilds the buffers for the client area, whether or not showing the window
            // sent a size message.
            LeaveFullScreen();
            WindowPlacement p;
            p.showCmd = SW_SHOWNORMAL;
            p.minPosition = {0, 0};
            p.maxPosition = {-1, -1};
            p.normalPosition = rect_;
            setPlacement(p);
            showWindow(SW_SHOW);
            OnSize();
        }
        return Window::onMessage(msg, wp, lp);
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        SavePlacement();
        // Sent after SavePlacement, so the stored state is ready when the main window handles the
        // message.
        if (main_)
            main_->sendMessage(WM_GRAPHICS_CLOSED, 0, 0);
        return Window::onMessage(msg, wp, lp);
    case WM_TIMER:
        return 0;
    case WM_GRAPHICS_VIDEO_NOTE_ON:
    case WM_GRAPHICS_VIDEO_NOTE_OFF: {
        CSetupBank* bank = currentBank ? currentBank() : nullptr;
        if (!bank || lp < 0 || lp >= static_cast<LParam>(kSlotsPerBank))
            return 0;
        SlotPlayerPart& p = bank->GetSlot(static_cast<int>(lp))->player;
        if (msg == WM_GRAPHICS_VIDEO_NOTE_ON) {
            // The note as sent, without a range limit.
            p.lastNote = (wp >> 8) & 0xFF;
            // The note is in bits 8 to 15 and the velocity in bits 16 to 23: 0x643C90 gives note
            // 60 and velocity 100.
            p.lastVelocity = (wp >> 16) & 0xFF;
            p.videoState |= 1;
        } else {
            p.lastNote = p.lastVelocity = 0;
            p.videoState &= ~1u;
        }
        return 0;
    }
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

} // namespace studio
