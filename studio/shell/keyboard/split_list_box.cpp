/*
 * Turns the computer keyboard's messages into packed MIDI words for the parent window and into
 * direct calls on the host. onMessage sorts the messages; OnKeyDown runs the host's command keys
 * first, then the piano, pad, video and pedal keys, which work only while pcKeyboard_ is set.
 * OnKeyUp sends the matching note offs and ends pad recordings. Both share held_, a ring of scan
 * codes now down, which keeps a key from starting twice before its release.
 */
#include "studio/shell/keyboard/split_list_box.h"

#include <algorithm>

#include "platform/ui/core/messages/key_state.h"
#include "studio/engine/pads/pad_recording.h"
#include "studio/engine/setups/setup_bank.h"

namespace studio {

using namespace platform;

namespace {

constexpr uint32_t kTab = 15, kSpace = 57, kNumMinus = 74, kNumPlus = 78, kNum0 = 82, kF11 = 87,
                   kF12 = 88, kKeyC = 46, kKeyV = 47;
// The low byte is the status, then the controller, then the value: 0x7F40B0 is control change
// 0xB0, controller 0x40 (sustain), value 127. The pedal therefore goes out on channel 0, whatever
// channel the host reports.
constexpr uint32_t kSustainOn = 0x7F40B0, kSustainOff = 0x0040B0;
// Sent as the message's WParam beside the MIDI word. The two decks' pads use the same note
// numbers, so this value alone tells them apart.
constexpr int kSourcePlain = 0, kSourceCurrent = 1, kSourceLeft = 10, kSourceRight = 11;

// The piano row: its scan codes from the lowest key up (key 48 + offset).
constexpr uint32_t kPiano[] = {86, 30, 44, 31, 45, 46, 33, 47, 34, 48,
                               35, 49, 50, 37, 51, 38, 52, 53, 40};
// The right deck's pads on the numeric pad: 1 to 8 from the bottom row up.
constexpr uint32_t kNumPads[] = {79, 80, 81, 75, 76, 77, 71, 72};

int PianoOffset(uint32_t scan) {
    const auto* at = std::find(std::begin(kPiano), std::end(kPiano), scan);
    return at == std::end(kPiano) ? -1 : static_cast<int>(at - std::begin(kPiano));
}

// A pad key's index 0..15 (0 to 7 the left deck's keys 1 to 8), or -1.
int PadIndex(uint32_t scan) {
    if (scan >= 2 && scan <= 9)
        return static_cast<int>(scan - 2);
    // These keys reach the same pads as the numeric pad: scan 16 and scan 79 both give 8, the
    // right deck's first pad.
    if (scan >= 16 && scan <= 23)
        return static_cast<int>(scan - 16 + 8);
    const auto* at = std::find(std::begin(kNumPads), std::end(kNumPads), scan);
    return at == std::end(kNumPads) ? -1 : 8 + static_cast<int>(at - std::begin(kNumPads));
}

// Packs status and channel, key and velocity from the low byte up: Note(0x90, 0, 48, 100) is
// 0x643090. The masks wrap values that are too large instead of letting them spill into the next
// byte, so velocity 128 becomes 0.
uint32_t Note(uint32_t status, int channel, int key, int velocity) {
    return (status + static_cast<uint32_t>(channel & 15)) |
           (static_cast<uint32_t>(key & 127) << 8) | (static_cast<uint32_t>(velocity & 127) << 16);
}

// Can return null, so callers test the result before they use it.
CSetupBank* CurrentBank(KeyboardHost* host) {
    return gSetupBanks[host->CurrentDeck() & 1].load();
}

bool CtrlHeld() {
    return IsAsyncKeyDown(VK_CONTROL);
}
bool ShiftHeld() {
    return IsAsyncKeyDown(VK_SHIFT);
}

} // namespace

LResult CSplitListBox::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_KEYDOWN:
        // Arrow keys and their neighbours share scan codes with the numeric pad and differ only in
        // this flag: Up is an extended 72, numeric 8 a plain 72. Without the test the arrows would
        // play pads.
        if (lp & kKeyExtended)
            return ListBoxControl::onMessage(msg, wp, lp);
        OnKeyDown(wp, lp);
        return 0;
    case WM_KEYUP:
        if (lp & kKeyExtended)
            return ListBoxControl::onMessage(msg, wp, lp);
        OnKeyUp(wp, lp);
        return 0;
    case WM_CHAR:
        OnChar(wp);
        return 0;
    default:
        return ListBoxControl::onMessage(msg, wp, lp);
    }
}

// Zero marks a free entry, so Held(0) is true while any entry is free.
bool CSplitListBox::Held(uint32_t scan) const {
    return std::find(std::begin(held_), std::end(held_), scan) != std::end(held_);
}

// The index runs from 0 to 63 and wraps. A release zeroes its entry in place and doesn't move the
// index, so the 65th press writes to entry 0 again.
void CSplitListBox::Enter(uint32_t scan) {
    held_[nextHeld_] = scan;
    nextHeld_ = nextHeld_ == 63 ? 0 : nextHeld_ + 1;
}

void CSplitListBox::SendMidi(int source, uint32_t word) {
    if (Window* p = parent())
        p->sendMessage(MM_MIM_DATA, static_cast<WParam>(source), static_cast<LParam>(word));
}

void CSplitListBox::OnKeyDown(WParam, LParam lp) {
    // Auto-repeat sends further key-downs with this bit set; dropping them makes one press act
    // once.
    if (lp & kKeyPreviousState)
        return;
    const uint32_t scan = KeyScanCode(lp);
    // Handled ahead of the pcKeyboard_ test, so these keys work with the musical keyboard switched
    // off.
    switch (scan) {
    case kNumMinus:
        host_->StepVisualEffect(-1);
        break;
    case kNumPlus:
        host_->StepVisualEffect(1);
        break;
    case kNum0:
        if (CSetupBank* bank = CurrentBank(host_))
            host_->SetStopButtonState(static_cast<int>(bank->GetData()->bankNumber), 1);
        break;
    case kF11:
        host_->DumpPerfCounters();
        break;
    case kF12:
        host_->TogglePerfMonitor();
        break;
    default:
        break;
    }
    // An entry stays in held_ until OnKeyUp clears it, so a second key-down for the same key
    // starts nothing.
    if (!pcKeyboard_ || Held(scan))
        return;
    const int channel = host_->KeybMidiChannel();
    const int velocity = host_->KeybVelocity();
    const bool ctrl = CtrlHeld(), shift = ShiftHeld();
    if (const int offset = PianoOffset(scan); offset >= 0) {
        // Ctrl+C and Ctrl+V are the clipboard's keys; with no current slot
        // they copy nothing.
        if (ctrl && (scan == kKeyC || scan == kKeyV))
            return;
        Enter(scan);
        SendMidi(kSourceCurrent, Note(0x90, channel, 48 + offset, velocity));
        return;
    }
    if (const int n = PadIndex(scan); n >= 0) {
        const bool leftKey = n < 8;
        // Ctrl is tested before Shift, so Ctrl+Shift on a left key records. No note is sent;
        // OnKeyUp ends the recording.
        if (leftKey && ctrl) {
            Enter(scan);
            if (CSetupBank* bank = CurrentBank(host_))
                StartPadRecording(bank->GetSlot(n));
            return;
        }
        if (shift) {
            host_->TogglePadHold(n);
            return;
        }
        Enter(scan);
        // Both decks come out at keys 36 to 43: left pad 0 is 36 + 0, right pad 8 is 28 + 8.
        SendMidi(leftKey ? kSourceLeft : kSourceRight,
                 Note(0x90, channel, leftKey ? 36 + n : 28 + n, velocity));
        return;
    }
    // The two video pads toggle on the press: a slot whose lowest videoState bit is set gets a
    // note off, otherwise a note on at full velocity. Their release sends nothing. Without a bank
    // the slot counts as not playing.
    if (scan == 10 || scan == 11) {
        Enter(scan);
        const int slot = scan == 10 ? 16 : 17;
        const int key = scan == 10 ? 47 : 95;
        CSetupBank* bank = CurrentBank(host_);
        const bool playing = bank && (bank->GetSlot(slot)->player.videoState & 1);
        SendMidi(kSourceCurrent, playing ? Note(0x80, 0, key, 0) : Note(0x90, 0, key, 127));
        return;
    }
    if (scan == kSpace) {
        Enter(scan);
        SendMidi(kSourcePlain, kSustainOn);
    }
}

void CSplitListBox::OnKeyUp(WParam, LParam lp) {
    const uint32_t scan = KeyScanCode(lp);
    const int deck = host_->CurrentDeck();
    if (scan == kTab)
        host_->SwitchToDeck(deck == 0 ? 1 : 0);
    if (!pcKeyboard_)
        return;
    // Cleared before the branches below, since several of them return early and the key must be
    // free for its next press.
    std::replace(std::begin(held_), std::end(held_), scan, 0u);
    const int channel = host_->KeybMidiChannel();
    if (const int offset = PianoOffset(scan); offset >= 0) {
        SendMidi(kSourceCurrent, Note(0x80, channel, 48 + offset, 0));
        return;
    }
    if (const int n = PadIndex(scan); n >= 0) {
        CSetupBank* bank = CurrentBank(host_);
        SetupSlot* slot = bank && n < 8 ? bank->GetSlot(n) : nullptr;
        // Only the left deck's eight keys can end a recording, and Ctrl must still be down at the
        // release. This path sends no note off, as the press sent no note on.
        if (slot && CtrlHeld() && slot->recording.load()) {
            FinishPadRecording(slot, bank->GetData()->tempo);
            host_->UpdateSlotDisplay(n, 1, 1, deck);
            return;
        }
        const bool leftKey = n < 8;
        SendMidi(leftKey ? kSourceLeft : kSourceRight,
                 Note(0x80, channel, leftKey ? 36 + n : 28 + n, 0));
        return;
    }
    if (scan == kSpace)
        SendMidi(kSourcePlain, kSustainOff);
    else if (scan == kNum0)
        host_->HaltDeck(deck);
}

void CSplitListBox::OnChar(WParam wp) {
    if (wp != 13)
        return;
    const int deck = host_->CurrentDeck();
    // Set before the toggle, so that a button state set by the toggle itself is the one that
    // remains.
    host_->SetPlayButtonState(deck, 1);
    host_->TogglePlayDeck(deck);
}

} // namespace studio
