// The main window's side of the computer keyboard: what the split list's
// keys call.

#include <ctime>

#include "studio/engine/effects/visual_preset_effects.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/shell/window/main_window.h"

namespace studio {

// While a render runs its loop alone plays and stops the deck: the keys
// that would switch, start or stop decks do nothing then.
bool CTolvarDlg::RenderRunning() const {
    CSoundEngine* e = Engine();
    return e && e->IsRenderBusy();
}

int CTolvarDlg::CurrentDeck() {
    return decks_ ? decks_->CurrentDeck() : 0;
}

void CTolvarDlg::SwitchToDeck(int deck) {
    if (decks_ && !RenderRunning())
        decks_->SwitchToDeck(deck);
}

void CTolvarDlg::SetStopButtonState(int deck, int state) {
    if (setStopButton_)
        setStopButton_(deck & 1, state);
}

void CTolvarDlg::HaltDeck(int deck) {
    if (decks_ && !RenderRunning())
        decks_->HaltDeck(deck);
}

void CTolvarDlg::SetPlayButtonState(int deck, int state) {
    if (setPlayButton_)
        setPlayButton_(deck & 1, state);
}

void CTolvarDlg::TogglePlayDeck(int deck) {
    if (decks_ && !RenderRunning())
        decks_->TogglePlayDeck(deck);
}

void CTolvarDlg::TogglePadHold(int pad) {
    if (decks_ && !RenderRunning())
        decks_->TogglePadHold(pad);
}

// The skin places no pads on the main window: only the video monitor shows
// a slot, so a video slot's settings go to it again, and so do those of the
// slot whose video it holds (it must not keep streams the slot gave up).
void CTolvarDlg::UpdateSlotDisplay(int pad, int, int redraw, int deck) {
    CSetupBank* bank = gSetupBanks[deck & 1].load();
    CVideoMonitorWnd* monitor = videoMonitor_.get();
    if (!bank || !monitor || pad < 0 || pad >= kSlotsPerBank || (deck & 1) != (CurrentDeck() & 1))
        return;
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    const SetupSlot* slot = bank->GetSlot(pad);
    const SlotPlayerPart& held = monitor->Video().Record();
    const bool holdsSlot = held.firstStream >= 0 && held.slotIndex == slot->player.slotIndex;
    if (slot->kind != kSlotVideo && !holdsSlot)
        return;
    monitor->Video().SetVideoSettings(slot->player);
    if (redraw)
        monitor->Video().invalidate(false);
}

void CTolvarDlg::DumpPerfCounters() {
    studio::DumpPerfCounters("", std::time(nullptr));
}

void CTolvarDlg::TogglePerfMonitor() {
    monitor_.Toggle(screenRect());
}

// Numeric + and -: through the monitor, which shows the new name, or
// straight to "Automatik" when there is no monitor.
void CTolvarDlg::StepVisualEffect(int step) {
    if (CVideoMonitorWnd* monitor = videoMonitor_.get(); monitor && monitor->exists()) {
        if (step > 0)
            monitor->NextEffect();
        else
            monitor->PreviousEffect();
        return;
    }
    if (CPresetSequenceEffect* sequence = GetPresetSequence()) {
        if (step > 0)
            sequence->RequestNext();
        else
            sequence->RequestPrevious();
    }
}

} // namespace studio
