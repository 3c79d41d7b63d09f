/*
 * Connects the main window to video: it shows and hides the monitor window, draws pictures and
 * hands video notes to the slot code. A posted note comes in through OnVideoMessage, is unpacked
 * by NotedBank and goes to the slot code, which answers through MainWindowVideoNotes: either
 * straight into ForwardVideoNote or as another posted message. gMonitorVideo tells PaintVideoFrame
 * where to draw, and gVideoListLock keeps that pointer steady while a frame is drawn into the
 * monitor.
 */
#include "platform/ui/dialogs/standard_dialogs.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_loader.h"
#include "studio/engine/video/video_notes.h"
#include "studio/engine/video/video_slots.h"
#include "studio/shell/video/graphics_wnd.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/main_window.h"

#include <algorithm>
#include <mutex>

namespace studio {

using namespace platform;

namespace {

constexpr int kVideoPreviewSlot = 22;

// The display window the video thread draws into while the monitor shows.
std::atomic<CVideoWnd*> gMonitorVideo{nullptr};

void SetMonitorButton(MainSkinLayout& skin, int state) {
    if (auto* b = skin.Control<CSkinButton>(kVideoMonitorButton))
        b->SetCheck(state);
}

} // namespace

void CTolvarDlg::ShowVideoMonitor(bool show) {
    if (show) {
        // A monitor whose window is gone counts as missing: the old object is dropped and a new
        // one is built.
        if (!videoMonitor_ || !videoMonitor_->exists()) {
            videoMonitor_.reset();
            auto monitor = std::make_unique<CVideoMonitorWnd>(this);
            VideoMonitorLinks links;
            // The links point into this window's own skin and settings, and the hidden callback
            // captures this, so the monitor must not be used after the main window is gone.
            links.background = &skin_.videoUp;
            links.pressed = &skin_.videoDown;
            links.left = &settings_.videoMonLeft;
            links.top = &settings_.videoMonTop;
            links.keyTarget = &splitList_;
            // Under gVideoListLock.
            links.hidden = [this] {
                gMonitorVideo = nullptr;
                SetMonitorButton(skin_, 0);
            };
            // On failure videoMonitor_ stays null and the button stays as it was, so callers test
            // the pointer after asking for the monitor.
            if (!monitor->Create(links))
                return;
            videoMonitor_ = std::move(monitor);
        }
        {
            // The target is published under the lock that PaintVideoFrame takes, once the window
            // has been told to show.
            std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
            videoMonitor_->showWindow(SW_SHOW);
            gMonitorVideo = &videoMonitor_->Video();
        }
        SetMonitorButton(skin_, 1);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    // Cleared first, so that a frame painted once the lock is free finds no target in the hidden
    // window.
    gMonitorVideo = nullptr;
    if (videoMonitor_ && videoMonitor_->exists()) {
        videoMonitor_->showWindow(SW_HIDE);
        const Rect r = videoMonitor_->windowRect();
        settings_.videoMonLeft = r.left;
        settings_.videoMonTop = r.top;
    }
    SetMonitorButton(skin_, 0);
}

void CTolvarDlg::PaintVideoFrame() {
    if (gSetupLoading.load())
        return;
    // An open graphics window takes the frame alone; the monitor gets none until it closes.
    if (graphicsOpen_ && graphics_) {
        graphics_->RenderFrame();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    if (CVideoWnd* video = gMonitorVideo.load(); video && video->IsShowing())
        video->RenderFrame();
}

namespace {

// The main window's side of a video note.
class MainWindowVideoNotes : public VideoNoteHost {
public:
    explicit MainWindowVideoNotes(CTolvarDlg& dlg) : dlg_(dlg) {}
    void ForwardVideoNote(bool on, uint32_t bank, int slot, uint32_t message) override {
        dlg_.ForwardVideoNote(on, bank, slot, message);
    }
    // Goes through the message queue, so the note is handled later in OnVideoMessage and not
    // inside this call.
    void PostVideoNote(bool on, uint32_t bank, int slot, uint32_t message) override {
        dlg_.postMessage(on ? WM_VIDEO_NOTE_ON : WM_VIDEO_NOTE_OFF,
                         bank | static_cast<uintptr_t>(slot) << 16, message);
    }
    void ShowAndClearMonitor() override { dlg_.ShowAndClearVideoMonitor(); }
    void ResetPreviewVideoSlot() override { dlg_.ResetPreviewVideoSlot(); }

private:
    CTolvarDlg& dlg_;
};

} // namespace

void CTolvarDlg::ForwardVideoNote(bool on, uint32_t bank, int slot, uint32_t message) {
    // The lowest bit of the deck number picks the bank: decks 0 and 2 use bank 0, decks 1 and 3
    // bank 1.
    const bool current = bank == static_cast<uint32_t>(CurrentDeck() & 1);
    if (graphicsOpen_ && graphics_ && current)
        graphics_->sendMessage(on ? WM_GRAPHICS_VIDEO_NOTE_ON : WM_GRAPHICS_VIDEO_NOTE_OFF, message,
                               slot);
    // The note's own bank, whether a window shows it or not (a render's
    // pictures need it too).
    ApplyVideoNote(on, bank | static_cast<uintptr_t>(slot) << 16, message);
    // A note-off also repaints the monitor here; after a note-on just the display mode is set.
    if (videoMonitor_ && current) {
        videoMonitor_->Video().SetDisplayMode(1);
        if (!on)
            videoMonitor_->Video().invalidate(false);
    }
}

void CTolvarDlg::ShowAndClearVideoMonitor() {
    ShowVideoMonitor(true);
    if (videoMonitor_)
        videoMonitor_->Video().invalidate(true);
}

namespace {

// The slot (high word) and bank (low word) a posted note names, with the
// bank's setup; null when either is out of range.
CSetupBank* NotedBank(uintptr_t slotAndBank, int* slot, uint32_t* bank) {
    *slot = static_cast<int>((slotAndBank >> 16) & 0xFFFF);
    *bank = slotAndBank & 0xFFFF;
    // Undoes the packing of PostVideoNote: 0x50001 is slot 5 of bank 1. The range test must come
    // before the array is indexed, and a bank with no setup gives null too.
    return *bank < 2 && *slot < kSlotsPerBank ? gSetupBanks[*bank].load() : nullptr;
}

} // namespace

int CTolvarDlg::OnVideoSlotNoteOn(uintptr_t slotAndBank, uint32_t message) {
    int slot = 0;
    uint32_t bank = 0;
    CSetupBank* b = NotedBank(slotAndBank, &slot, &bank);
    if (!b)
        return 0;
    // The host lives for this one call, so the slot code must not keep a reference to it.
    MainWindowVideoNotes host(*this);
    return VideoSlotNoteOn(*b->GetData(), bank, slot, message, host);
}

int CTolvarDlg::OnVideoSlotNoteOff(uintptr_t slotAndBank, uint32_t message) {
    int slot = 0;
    uint32_t bank = 0;
    CSetupBank* b = NotedBank(slotAndBank, &slot, &bank);
    if (!b)
        return 0;
    MainWindowVideoNotes host(*this);
    return VideoSlotNoteOff(*b->GetData(), bank, slot, message, host);
}

void CTolvarDlg::ResetSlotVideoRange(SetupSlot* slot) {
    // The studio:: prefix is needed because the method's own name hides the free function.
    if (slot)
        studio::ResetSlotVideoRange(*slot);
}

void CTolvarDlg::ResetPreviewVideoSlot() {
    CSetupBank* bank = CurrentBank();
    if (!bank)
        return;
    SetupSlot* slot = bank->GetSlot(kVideoPreviewSlot);
    if (slot->kind != kSlotVideo)
        return;
    {
        // The streams are released and the player is set up afresh under one lock, so no other
        // holder of it sees the player between the two steps.
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        ReleaseSlotVideoStreams(&slot->player, slot->player.firstStream, slot->player.streamEnd,
                                bank->GetData());
        InitSlotPlayer(&slot->player);
    }
    ResetSlot(slot);
    if (videoMonitor_)
        videoMonitor_->Video().invalidate(false);
}

// True means the message was handled here; the results of the note handlers are dropped.
bool CTolvarDlg::OnVideoMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_VIDEO_NOTE_ON:
    case WM_VIDEO_NOTE_OFF:
        if (msg == WM_VIDEO_NOTE_ON)
            OnVideoSlotNoteOn(wp, static_cast<uint32_t>(lp));
        else
            OnVideoSlotNoteOff(wp, static_cast<uint32_t>(lp));
        return true;
    case WM_VIDEO_NOTICE:
        // Here lp is the id of a string resource, not a pointer to text.
        ShowMessageBox(this, LoadResString(static_cast<int>(lp)), "", MB_OK);
        return true;
    case WM_VIDEO_MONITOR_HIDDEN:
        ShowVideoMonitor(false);
        return true;
    default:
        return false;
    }
}

} // namespace studio
