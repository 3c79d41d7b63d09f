/*
 * Puts six image buttons into a small tool window and turns their clicks into WM_COMMAND messages
 * for the main frame. One static table ties a button to its command, bitmaps and cell; set-up and
 * lookups both read it. A click arrives in onMessage, which picks the standard, help or general
 * handler; these move the check mark with SetModeButton and pass the command on with Send. mode_
 * holds the command last chosen, and its button is released before mode_ changes.
 */
#include "arranger/shell/dialogs/objects/mouse_mode_dlg.h"

#include <algorithm>

#include "arranger/model/core/program_settings.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/settings.h"
#include "platform/ui/controls/tool_tips.h"
#include "resources/arranger/resource.h"

using namespace platform;

CMouseModeDlg* MouseModeDialog = nullptr;

// The last two numbers are the button's offset in the client area: columns at 0 and 28, rows at 0,
// 26 and 52.
const MouseModeButton kMouseModeButtonTable[kMouseModeButtons] = {
    {IDC_MM_STANDARD, 33270, "bitmaps\\mousemode01_u.bmp", "bitmaps\\mousemode01_d.bmp", 0, 0},
    {IDC_MM_HELP, 57669, "bitmaps\\mousemode02_u.bmp", "bitmaps\\mousemode02_d.bmp", 28, 0},
    {IDC_MM_CUT, 33351, "bitmaps\\mousemode03_u.bmp", "bitmaps\\mousemode03_d.bmp", 0, 26},
    {IDC_MM_DELETE, 33348, "bitmaps\\mousemode10_u.bmp", "bitmaps\\mousemode10_d.bmp", 28, 26},
    {IDC_MM_PREVIEW, 33353, "bitmaps\\mousemode05_u.bmp", "bitmaps\\mousemode05_d.bmp", 0, 52},
    {IDC_MM_SCRUB, 33369, "bitmaps\\mousemode06_u.bmp", "bitmaps\\mousemode06_d.bmp", 28, 52},
};

namespace {

constexpr uint32_t kFlag2ToolTips = 0x08;

const MouseModeButton* ByCommand(int command) {
    for (const MouseModeButton& b : kMouseModeButtonTable)
        if (b.command == command)
            return &b;
    return nullptr;
}

const MouseModeButton* ByControl(int control) {
    for (const MouseModeButton& b : kMouseModeButtonTable)
        if (b.control == control)
            return &b;
    return nullptr;
}

} // namespace

CMouseModeDlg::CMouseModeDlg(Window* owner) : CPaintedDlg(IDD_MOUSE_MODES, owner) {
    MouseModeDialog = this;
    if (OptionFlags2 & kFlag2ToolTips)
        enableToolTips(true);
}

// The comparison matters because WM_CLOSE may already have cleared the pointer and a newer window
// may have registered itself since; clearing blindly would lose that one.
CMouseModeDlg::~CMouseModeDlg() {
    if (MouseModeDialog == this)
        MouseModeDialog = nullptr;
}

// The id's distance from IDC_MM_STANDARD is the slot in buttons_, so the ids up to IDC_MM_DELETE
// must not span more than its ten slots.
CRepeatButton* CMouseModeDlg::Button(int control) {
    if (control < IDC_MM_STANDARD || control > IDC_MM_DELETE)
        return nullptr;
    return &buttons_[static_cast<size_t>(control - IDC_MM_STANDARD)];
}

bool CMouseModeDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    // The client area holds the 2 x 3 grid of 28 x 26 cells.
    const Rect m = nonClientMargins();
    const int left = std::max(0, static_cast<int>(MouseModiLeftPos));
    const int top = std::max(0, static_cast<int>(MouseModiTopPos));
    // 56 is two cells of 28 and 78 three cells of 26; the margins are added because moveWindow
    // takes the outer rectangle.
    moveWindow(Rect{left, top, left + m.left + m.right + 56, top + m.top + m.bottom + 78});
    for (const MouseModeButton& t : kMouseModeButtonTable) {
        CRepeatButton& b = *Button(t.control);
        subclassItem(t.control, b);
        ButtonSetup s;
        s.id = t.control;
        s.upBitmap = t.up;
        s.downBitmap = t.down;
        s.style = RB_TOGGLE;
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(255, 255, 255);
        b.Setup(s);
        b.moveWindow(t.x, t.y, 28, 26);
        b.showWindow(SW_SHOW);
    }
    Button(IDC_MM_STANDARD)->SetCheck(1);
    return true;
}

void CMouseModeDlg::SetModeButton(int command, int state) {
    if (const MouseModeButton* b = ByCommand(command))
        Button(b->control)->SetCheck(state);
}

void CMouseModeDlg::Send(int command) {
    if (MainFrameWindow() && MainFrameWindow()->exists())
        MainFrameWindow()->sendMessage(WM_COMMAND, static_cast<WParam>(command), 0);
}

void CMouseModeDlg::OnStandard() {
    if (mode_ != kStandardMode) {
        SetModeButton(mode_, 0);
        mode_ = kStandardMode;
    }
    // Done even when the mode has not changed, because a click on the pressed toggle button has
    // just released it.
    SetModeButton(kStandardMode, 1);
    Send(kStandardMode);
}

// Help does not become the current mode. If cut (33351) is active, 57669 is sent, then the help
// button is released and cut is checked again; mode_ stays 33351 in this method.
void CMouseModeDlg::OnHelp() {
    SetModeButton(mode_, 0);
    Send(kHelpMode);
    SetModeButton(kHelpMode, 0);
    SetModeButton(mode_, 1);
}

void CMouseModeDlg::OnMode(int control, int command) {
    if (mode_ != command || Button(control)->GetCheck()) {
        // Release comes before check: when command already is the current mode, the reverse order
        // would leave its button up.
        SetModeButton(mode_, 0);
        SetModeButton(command, 1);
        Send(command);
        mode_ = command;
        return;
    }
    // The click released the current mode's button: back to the standard mode.
    OnStandard();
}

void CMouseModeDlg::postNcDestroy() {
    if (MouseModeDialog == this)
        MouseModeDialog = nullptr;
    // The window owns itself, so it must be created with new and not be touched after this.
    delete this;
}

LResult CMouseModeDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_COMMAND: {
        const int control = static_cast<int>(LoWord(wp));
        if (control < IDC_MM_STANDARD || control > IDC_MM_DELETE)
            return CPaintedDlg::onMessage(msg, wp, lp);
        if (control == IDC_MM_STANDARD)
            OnStandard();
        else if (control == IDC_MM_HELP)
            OnHelp();
        else if (const MouseModeButton* b = ByControl(control))
            OnMode(control, b->command);
        return 0;
    }
    case WM_NOTIFY: {
        auto* r = reinterpret_cast<ToolTipRequest*>(lp);
        if (r && r->hdr.code == TTN_NEEDTEXT)
            return AnswerToolTipFromStrings(*r);
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    case WM_CLOSE:
        // Closing always returns to the standard mode.
        Send(kStandardMode);
        // Cleared before destroy() so that the window already counts as closed while it is being
        // torn down.
        MouseModeDialog = nullptr;
        destroy();
        return 0;
    case WM_DESTROY: {
        // The position has to be read while the window still exists; onInitDialog uses it for the
        // next window.
        const Rect r = screenRect();
        MouseModiLeftPos = r.left;
        MouseModiTopPos = r.top;
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    default:
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
}

void ToggleMouseModeWindow() {
    ToggleToolWindow(MouseModeDialog, MainFrameWindow());
}

int IsMouseModeWindowOpen() {
    return MouseModeDialog != nullptr ? 1 : 0;
}
