/*
 * Holds three small window controls: a state light that works as a button, a clickable link and an
 * edit that reports Enter to its owner. Each handles its own few messages and passes what it does
 * not handle to its base class. The button and the edit tell another window what happened, while
 * the link acts by itself.
 */
#include "studio/lists/small_controls.h"

#include "platform/ui/core/messages/registered_message.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/shell_open.h"

namespace studio {

using platform::Canvas;
using platform::ColorRef;
using platform::LResult;
using platform::Rect;
using platform::Rgb;

ColorRef CColorButton::StateColor(int state) {
    switch (state) {
    case 1:
        return Rgb(93, 200, 0);
    case 2:
        return Rgb(255, 0, 0);
    case -1:
        return Rgb(241, 229, 44);
    default:
        return Rgb(0, 0, 0);
    }
}

// Setting the same state again causes no repaint. The state may also be set before the window
// exists; it is then kept for the first paint.
void CColorButton::SetState(int state) {
    if (state == state_)
        return;
    state_ = state;
    if (exists()) {
        invalidate(true);
        updateWindow();
    }
}

// The edge lines lie one pixel inside the rectangle. Pressed draws grey at the left and top,
// released draws it at the right and bottom, and state 0 adds the white left and top.
void CColorButton::Draw(Canvas& dc, const Rect& r, bool pressed) const {
    dc.fillRect(r, StateColor(state_));
    dc.selectPen({platform::PS_SOLID, 1, Rgb(128, 128, 128)});
    if (pressed) {
        dc.moveTo(r.left + 1, r.bottom - 2);
        dc.lineTo(r.left + 1, r.top + 1);
        dc.lineTo(r.right - 2, r.top + 1);
        return;
    }
    dc.moveTo(r.right - 2, r.top + 2);
    dc.lineTo(r.right - 2, r.bottom - 2);
    dc.lineTo(r.left + 1, r.bottom - 2);
    if (state_ == 0) {
        dc.selectPen({platform::PS_SOLID, 1, Rgb(255, 255, 255)});
        dc.moveTo(r.left + 1, r.bottom - 2);
        dc.lineTo(r.left + 1, r.top + 1);
        dc.lineTo(r.right - 2, r.top + 1);
    }
}

LResult CColorButton::onMessage(uint32_t msg, platform::WParam wparam, platform::LParam lparam) {
    switch (msg) {
    case platform::WM_ERASEBKGND:
        // Answers that the background is done, since Draw fills the whole rectangle; erasing first
        // would add flicker.
        return 1;
    case platform::WM_PAINT:
        Draw(*platform::CanvasFromParam(lparam), clientRect(), pressed_);
        return 0;
    case platform::WM_LBUTTONDOWN:
        pressed_ = true;
        invalidate(false);
        return 0;
    case platform::WM_LBUTTONUP:
        // A release counts as a click if the press also came to this button. The flag is cleared
        // before the parent is told, so its handler finds the button already released.
        if (pressed_) {
            pressed_ = false;
            invalidate(false);
            platform::NotifyParent(this, platform::BN_CLICKED);
        }
        return 0;
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

CHyperLink::CHyperLink() {
    platform::LogFont lf;
    lf.height = 14;
    lf.underline = 1;
    lf.faceName = "Sans Serif";
    font_ = std::make_unique<platform::Font>(lf);
    // Without a valid font the link is still painted, in the font the canvas already has.
    if (!font_->valid())
        font_.reset();
}

void CHyperLink::Open() {
    // Nothing thrown here leaves the message handler that called it; the user gets a box instead.
    try {
        const std::string target = text().substr(0, 1024);
        if (!platform::ShellOpen(target))
            platform::ShowMessageBox(this, target + " could not be opened.", {}, 0);
    } catch (...) {
        platform::ShowMessageBox(this, "internal error 27133", {}, 0);
    }
}

LResult CHyperLink::onMessage(uint32_t msg, platform::WParam wparam, platform::LParam lparam) {
    switch (msg) {
    case platform::WM_PAINT: {
        auto* dc = platform::CanvasFromParam(lparam);
        if (font_)
            dc->selectFont(font_.get());
        dc->setTextColor(Rgb(0, 0, 255));
        dc->setBkMode(platform::TRANSPARENT);
        dc->textOut(0, 0, text());
        return 0;
    }
    case platform::WM_LBUTTONUP:
        Open();
        return 0;
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

// Both messages are registered as soon as an edit exists, so their numbers are fixed before one is
// sent.
CInPlaceEdit::CInPlaceEdit(platform::Window* owner) : owner_(owner) {
    ReadyMessage();
    CancelMessage();
}

// Registered once per run and then reused; the system gives the same number for the same string.
uint32_t CInPlaceEdit::ReadyMessage() {
    static const uint32_t id = platform::RegisterWindowMessage("TH_Edit.EditItemReady");
    return id;
}

uint32_t CInPlaceEdit::CancelMessage() {
    static const uint32_t id = platform::RegisterWindowMessage("TH_Edit.EditItemCancel");
    return id;
}

void CInPlaceEdit::onReturn() {
    // Set before the send, because sendMessage returns after the owner has handled it and the
    // owner may ask IsDone meanwhile.
    done_ = true;
    if (owner_)
        owner_->sendMessage(ReadyMessage(), 0, 0);
}

} // namespace studio
