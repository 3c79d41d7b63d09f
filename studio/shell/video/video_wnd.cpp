/*
 * Shows studio video by rendering into two packed frame buffers and painting one of them. In mode
 * 1 RenderFrame renders the playing slots and posts WM_PAINT_REQUEST, which leads to a WM_PAINT
 * where Draw picks the buffer. In mode 0 Draw itself renders the window's own record before
 * painting. The buffers exist from a WM_SIZE with a non-empty client area until the window goes,
 * and rendering and drawing use them under gVideoListLock. The pad dialog hosts a mode 0 window,
 * drives it with a timer and receives its range and text.
 */
#include "studio/shell/video/video_wnd.h"

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/drawing/dib_draw.h"
#include "platform/ui/drawing/font.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_loader.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/shell/video/graphics_wnd.h"
#include "studio/skin/key_forward.h"
#include "studio/skin/skin_folder.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace studio {

using namespace platform;

namespace {
constexpr int32_t kVideoMemory = 8;
constexpr int kPadTimer = 1;
constexpr int kPadControl = 1182, kInfoText = 1241;
} // namespace

void PaintFrame(Canvas& dc, int width, int height, const uint8_t* frame) {
    // The graphics window's source paints through this function too, so both windows' paints go
    // into the one counter.
    gPaintCounter.Start();
    DrawPackedDib(dc, 0, 0, width, height, frame);
    gPaintCounter.Stop();
}

namespace {
// The methods have the same names as functions of the namespace, so the calls inside are written
// with studio::. Without it the lookup would stop at the member, whose parameters differ.
class EngineSource final : public GraphicsFrameSource {
public:
    bool RenderActiveVideoSlots(int width, int height, uint8_t* a, uint8_t* b) override {
        return studio::RenderActiveVideoSlots(nullptr, width, height, a, b, 1);
    }
    int CountPlayingVideoSlots(int width, int height) override {
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        return studio::CountPlayingVideoSlots(CurrentVideoBank(), width, height);
    }
    void PaintFrame(Canvas& dc, const uint8_t* frame, int width, int height) override {
        studio::PaintFrame(dc, width, height, frame);
    }
};
} // namespace

GraphicsFrameSource* EngineGraphicsSource() {
    // Built at the first call and kept until the program ends, so callers must not delete it.
    static EngineSource source;
    return &source;
}

CVideoWnd::CVideoWnd() {
    // The window's own record starts with empty effect sets.
    for (CEffectSet& s : record_.effectSets)
        s = CEffectSet{};
    record_.visualEffects = CEffectSet{};
}

CVideoWnd::~CVideoWnd() {
    // Waits for a RenderFrame in progress on the video thread, which holds this lock while it
    // writes into the buffers.
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    ready_ = 0;
    FreeBuffers();
}

// The record is copied, so later changes to the caller's one do not reach the window. A null
// record leaves the present one in place. The owner is kept as a plain pointer and must stay valid
// while it is set.
void CVideoWnd::Attach(Window* owner, int mode, const SlotPlayerPart* record) {
    owner_ = owner;
    mode_ = mode;
    if (record)
        record_ = *record;
}

// Takes over everything but the last note and velocity, which belong to what is being played. With
// lastNote 60 here and 0 in the new record, 60 stays.
void CVideoWnd::SetVideoSettings(SlotPlayerPart record) {
    const uint32_t velocity = record_.lastVelocity, note = record_.lastNote;
    record_ = record;
    record_.lastVelocity = velocity;
    record_.lastNote = note;
}

void CVideoWnd::SetJump(SlotPlayerPart record) {
    record_.jumpRequest = record.jumpRequest;
    record_.jumpFrame = record.jumpFrame;
    invalidate(true);
}

void CVideoWnd::SetActive(int flag) {
    if (flag)
        record_.videoState |= kVideoPlaying;
    else
        record_.videoState &= ~kVideoPlaying;
}

// Passes bufferSize_ with each free, so it must run before that field takes a new size. The
// pointers are cleared, which makes a second call, as from the destructor after WM_DESTROY, do
// nothing.
void CVideoWnd::FreeBuffers() {
    if (bufferA_)
        MyFreeGlobalPtr(bufferA_, static_cast<int32_t>(bufferSize_), kVideoMemory);
    if (bufferB_)
        MyFreeGlobalPtr(bufferB_, static_cast<int32_t>(bufferSize_), kVideoMemory);
    bufferA_ = bufferB_ = nullptr;
}

void CVideoWnd::OnSize() {
    {
        // Size, buffers and headers change together under the lock, so a render never sees the new
        // size with the old buffers.
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        const Rect r = clientRect();
        width_ = r.right;
        height_ = r.bottom;
        FreeBuffers();
        // An empty client area leaves both pointers null; RenderFrame then renders nothing and
        // mode 1 paints black.
        if (width_ > 0 && height_ > 0) {
            bufferSize_ = LayerBytes(width_, height_) + kFrameHeaderBytes;
            bufferA_ = static_cast<uint8_t*>(
                MyAllocGlobalPtr(static_cast<int32_t>(bufferSize_), kVideoMemory));
            bufferB_ = static_cast<uint8_t*>(
                MyAllocGlobalPtr(static_cast<int32_t>(bufferSize_), kVideoMemory));
            // Either allocation may have failed, so each is tested before its header is written.
            for (uint8_t* b : {bufferA_, bufferB_})
                if (b)
                    WriteFrameHeader(b, width_, height_);
        }
    }
    char title[64];
    std::snprintf(title, sizeof title, "Video (%ld x %ld)", long(width_), long(height_));
    setText(title);
    // Until the first WM_SIZE has come this far, WM_PAINT draws nothing.
    ready_ = 1;
}

void CVideoWnd::RenderFrame() {
    // If tick 1 posts a paint that does not come, tick 2 raises the count from 0 to 1 and returns,
    // and tick 3 finds 1 and renders again. For a hidden window the count is not touched and the
    // render goes ahead at once.
    if (framePending_) {
        // A window that is not shown paints nothing; a paint that has not
        // come within a tick is not waited for any longer.
        if (isVisible() && pendingTicks_++ < 1)
            return;
        framePending_ = false;
    }
    pendingTicks_ = 0;
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    // Set before the message is posted. Set afterwards, it could overwrite the clearing done by a
    // paint that came quickly, and the next tick would wait for nothing.
    framePending_ = true;
    const bool rendered =
        bufferA_ && bufferB_ &&
        RenderActiveVideoSlots(&record_, width_, height_, bufferA_, bufferB_, mode_);
    // The repaint is asked for by message because this may be the video thread; the window
    // invalidates itself when the message arrives.
    if (rendered)
        postMessage(WM_PAINT_REQUEST, 0, 0);
    else
        framePending_ = false;
}

void CVideoWnd::EchoFrame(const uint8_t* frame) {
    {
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        if (!bufferA_ || !StretchCopyFrame(frame, bufferA_, 0, 0, width_, height_))
            return;
        // Makes the next mode 1 Draw paint buffer A whatever the slots are doing. Without it, Draw
        // would go by the number of playing slots and could paint black or buffer B.
        echo_ = true;
    }
    invalidate(false);
}

void CVideoWnd::Draw(Canvas& dc) {
    if (mode_ == 1) {
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        if (echo_) {
            echo_ = false;
            PaintFrame(dc, width_, height_, bufferA_);
            return;
        }
        CSetupBank* bank = CurrentVideoBank();
        // One playing slot is shown from buffer A, two or more from buffer B, so the render must
        // leave its result in the matching buffer.
        const int playing = CountPlayingVideoSlots(bank, width_, height_);
        if (playing == 0 || !bufferA_ || !bufferB_)
            dc.fillRect(clientRect(), Rgb(0, 0, 0));
        else
            PaintFrame(dc, width_, height_, playing == 1 ? bufferA_ : bufferB_);
        // Over a visualisation pad's picture too: it plays without a file.
        if (!emptyHint.empty() && !HasVideoSlot(bank))
            DrawHint(dc);
        return;
    }
    if (videoLoaded != 1)
        return;
    CSetupBank* bank = CurrentVideoBank();
    {
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        if (!bank || !bufferA_ || !bufferB_)
            return;
        // The preview's picture is made during the paint itself, from the window's own record and
        // the current bank's setup data.
        RenderSlotFrame(&record_, 1, 1, bufferA_, bufferB_, width_, height_, bank->GetData());
        PaintFrame(dc, width_, height_, bufferA_);
    }
    if (record_.videoFlags & kVideoVisualisation)
        return;
    ShowStreamInfo(owner_ ? this : nullptr, bank->GetData());
    // Reports the range once per restart, as the flag is cleared after sending. A length of 250
    // gives 0 to 249.
    if (record_.restartFlag) {
        SendOwner(WM_VIDEO_PAD_RANGE, 0,
                  static_cast<intptr_t>(GetStreamInfoRecord().info.length) - 1);
        record_.restartFlag = 0;
    }
}

// A null bank counts as having no video, so Draw shows the hint for it as well.
bool CVideoWnd::HasVideoSlot(CSetupBank* bank) {
    if (!bank)
        return false;
    // A video slot without a file (a new setup has one) shows nothing.
    for (int n = 0; n < kSlotsPerBank; ++n)
        if (const SetupSlot* s = bank->GetSlot(n);
            s->kind == kSlotVideo && s->player.firstStream >= 0)
            return true;
    return false;
}

void CVideoWnd::DrawHint(Canvas& dc) {
    if (!hintFont_)
        hintFont_ = std::make_unique<Font>(LogFontFromPoints("Arial", 100));
    ScopedFont font(dc, hintFont_.get());
    dc.setTextColor(Rgb(200, 210, 230));
    dc.setBkMode(TRANSPARENT);
    const Rect area = clientRect().inflate(-24, -24);
    // Centred in the picture, line by line.
    const int height = dc.drawText(emptyHint, area, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    Rect r = area;
    // DT_CALCRECT above only measures. In a 320 x 240 window the area is 192 high from y 24, so
    // text 92 high starts at 24 + 50 = 74. Text taller than the area starts at its top.
    r.top = area.top + std::max(0, (area.height() - height) / 2);
    dc.drawText(emptyHint, r, DT_CENTER | DT_WORDBREAK);
}

void CVideoWnd::SetInfoText(const std::string& text) {
    if (Window* w = owner_ ? owner_->item(kInfoText) : nullptr)
        w->setText(text);
}

void CVideoWnd::SendOwner(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (owner_)
        owner_->sendMessage(msg, wparam, lparam);
}

LResult CVideoWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if ((msg == QueryDropMessage() || msg == DoDropMessage()) && mode_ == 1 && owner_)
        return owner_->sendMessage(msg, wp, lp);
    switch (msg) {
    case WM_SIZE:
        OnSize();
        return Window::onMessage(msg, wp, lp);
    case WM_PAINT_REQUEST:
        invalidate(false);
        return 0;
    case WM_PAINT:
        // While a setup loads the paint is skipped, but the pending flag is still cleared below so
        // that rendering goes on.
        if (!gSetupLoading.load() && ready_)
            Draw(*CanvasFromParam(lp));
        framePending_ = false;
        return 0;
    case WM_TIMER:
        Window::onMessage(msg, wp, lp);
        RenderFrame();
        return 0;
    case WM_DESTROY: {
        {
            std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
            ready_ = 0;
            FreeBuffers();
        }
        return Window::onMessage(msg, wp, lp);
    }
    case WM_CLOSE:
        destroy();
        FreeBuffers();
        return 0;
    case WM_KEYDOWN:
        ForwardKeyDown(wp, lp, keyTarget);
        return Window::onMessage(msg, wp, lp);
    case WM_KEYUP:
        ForwardKeyUp(wp, lp, keyTarget);
        return Window::onMessage(msg, wp, lp);
    case WM_VIDEO_RECORD_NOTE_ON:
        record_.lastNote = static_cast<uint32_t>(wp);
        // With either flag set a note only repaints the window and does not set the playing bit.
        if (record_.videoFlags & (kVideoClearStep | kVideoShowStopped))
            invalidate(true);
        else
            record_.videoState |= kVideoPlaying;
        return 0;
    case WM_VIDEO_RECORD_NOTE_OFF:
        record_.lastNote = 0;
        record_.videoState &= ~kVideoPlaying;
        return 0;
    case WM_VIDEO_SLOT_NOTE_ON:
    case WM_VIDEO_SLOT_NOTE_OFF: {
        // The slot number is checked before it is packed into the high part of the parameter. Slot
        // 5 on deck 1 becomes 0x50001.
        if (lp < 0 || lp >= static_cast<LParam>(kSlotsPerBank))
            return 0;
        const bool on = msg == WM_VIDEO_SLOT_NOTE_ON;
        ApplyVideoNote(on, static_cast<uintptr_t>(lp) << 16 | (gVideoDeck.load() & 1),
                       static_cast<uint32_t>(wp));
        // After a stop there may be nothing left to render and so no paint request; this repaint
        // shows the change.
        if (!on)
            invalidate(false);
        return 0;
    }
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

CVideoPadDlg::~CVideoPadDlg() {
    gVideoPadOpen = 0;
}

bool CVideoPadDlg::Create(Window* main, const SlotPlayerPart& pad, bool fileOpen) {
    pad_ = pad;
    if (!create("Video Pad", WS_POPUP | WS_CAPTION | WS_SYSMENU, Rect::fromSize(60, 60, 334, 330),
                main))
        return false;
    if (!video_.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(7, 15, 320, 240), this,
                       kPadControl) ||
        !text_.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(7, 260, 320, 60), this, kInfoText))
        return false;
    video_.Attach(this, 0, &pad_);
    video_.moveWindow(Rect::fromSize(7, 15, 320, 240));
    video_.videoLoaded = fileOpen ? 1 : 0;
    // Set only once both children exist, so a failed Create does not mark the pad as open.
    gVideoPadOpen = 1;
    setTimer(kPadTimer, 40);
    return true;
}

LResult CVideoPadDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == kPadTimer)
            video_.RenderFrame();
        return 0;
    case WM_VIDEO_PAD_POSITION:
        position = static_cast<int32_t>(lp);
        return 0;
    case WM_VIDEO_PAD_RANGE:
        rangeFirst = static_cast<int32_t>(wp);
        rangeLast = static_cast<int32_t>(lp);
        return 0;
    // Unlike WM_VIDEO_PAD_RANGE, this also stores the range in the dialog's copy of the pad. The
    // preview window's own record is not changed.
    case WM_VIDEO_STREAM_RANGE:
        pad_.firstFrame = static_cast<int32_t>(wp);
        pad_.lastFrame = static_cast<int32_t>(lp);
        rangeFirst = pad_.firstFrame;
        rangeLast = pad_.lastFrame;
        return 0;
    case WM_DESTROY:
        killTimer(kPadTimer);
        gVideoPadOpen = 0;
        return Window::onMessage(msg, wp, lp);
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

} // namespace studio
