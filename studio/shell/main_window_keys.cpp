// The main window's side of the computer keyboard: what the split list's
// keys call.

#include <ctime>

#include "studio/engine/sound_engine.h"
#include "studio/shell/deck_transport.h"
#include "studio/shell/main_window.h"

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

// The main window shows no pad of its own yet: a recorded pad is already
// in the bank, nothing is left to redraw.
void CTolvarDlg::UpdateSlotDisplay(int, int, int, int) {}

void CTolvarDlg::DumpPerfCounters() {
    studio::DumpPerfCounters("", std::time(nullptr));
}

void CTolvarDlg::TogglePerfMonitor() {
    monitor_.Toggle(screenRect());
}

// Neither the video monitor nor the visual-effect automation exists in the
// studio yet.
void CTolvarDlg::StepVisualEffect(int) {}

} // namespace studio
