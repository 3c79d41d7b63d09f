#pragma once

#include "platform/ui/controls/return_edit.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/window.h"

#include <memory>

namespace studio {

// A coloured state indicator: 0 black, 1 green, 2 red, -1 yellow, with a
// grey (and in state 0 white) one-pixel edge that shows it pressed or not.
class CColorButton : public platform::Window {
public:
    void SetState(int state);
    int GetState() const { return state_; }
    // The fill colour of a state.
    static platform::ColorRef StateColor(int state);
    // Draws the button into its rectangle.
    void Draw(platform::Canvas& dc, const platform::Rect& r, bool pressed) const;
    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;

private:
    int state_ = 0;
    bool pressed_ = false;
};

// A link label: its text in blue, underlined, opened with the desktop's
// handler on a click.
class CHyperLink : public platform::Window {
public:
    CHyperLink();
    // Opens the text; an exception on the way shows "internal error 27133".
    void Open();
    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;

private:
    std::unique_ptr<platform::Font> font_;
};

// An edit that sends "TH_Edit.EditItemReady" to its owner on Enter.
class CInPlaceEdit : public platform::ReturnNotifyEdit {
public:
    explicit CInPlaceEdit(platform::Window* owner);
    void onReturn() override;
    bool IsDone() const { return done_; }

    static uint32_t ReadyMessage();
    static uint32_t CancelMessage();

private:
    bool done_ = false;
    platform::Window* owner_;
};

} // namespace studio
