#pragma once

#include <cstdint>

#include "platform/ui/controls/controls.h"

namespace studio {

// What the keyboard's keys call of the main window.
class KeyboardHost {
public:
    virtual int CurrentDeck() = 0;
    virtual void SwitchToDeck(int deck) = 0;
    virtual void SetStopButtonState(int deck, int state) = 0;
    virtual void HaltDeck(int deck) = 0;
    virtual void SetPlayButtonState(int deck, int state) = 0;
    virtual void TogglePlayDeck(int deck) = 0;
    virtual void TogglePadHold(int pad) = 0;
    virtual void UpdateSlotDisplay(int pad, int state, int redraw, int deck) = 0;
    virtual void DumpPerfCounters() = 0;
    virtual void TogglePerfMonitor() = 0;
    // The visual-effect stepping of the video monitor or the automation
    // (+1 next, -1 previous); nothing while neither exists.
    virtual void StepVisualEffect(int step) = 0;
    // [Keyboard] "KeybVelocity" and "KeybMIDIInKanal" as they are now.
    virtual int KeybVelocity() = 0;
    virtual int KeybMidiChannel() = 0;

protected:
    ~KeyboardHost() = default;
};

// The hidden list box of the main window (control 1015) that holds the
// keyboard focus and turns the computer keyboard into the studio's
// controller: a piano row, eight pads per deck, the two video pads, the
// sustain pedal and the recording of the master output into pads. Notes go
// to the parent as MM_MIM_DATA. GUI thread.
class CSplitListBox : public platform::ListBoxControl {
public:
    explicit CSplitListBox(KeyboardHost* host) : host_(host) {}

    void SetPcKeyboardActive(int on) { pcKeyboard_ = on; }
    int PcKeyboardActive() const { return pcKeyboard_; }

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void OnKeyDown(platform::WParam wp, platform::LParam lp);
    void OnKeyUp(platform::WParam wp, platform::LParam lp);
    void OnChar(platform::WParam wp);
    bool Held(uint32_t scan) const;
    void Enter(uint32_t scan);
    void SendMidi(int source, uint32_t word);

    KeyboardHost* host_;
    int pcKeyboard_ = 0;
    uint32_t held_[64] = {};
    int nextHeld_ = 0;
};

} // namespace studio
