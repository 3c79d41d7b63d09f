/*
 * Stands a compact skinned popup in for the main window and turns its button clicks into
 * main-window commands. Creation only makes a hidden window with the main window's bitmaps. The
 * first WM_SHOWWINDOW then places it, reads the skin rectangles and creates the child controls,
 * which later shows reuse. A click arrives as WM_COMMAND, is translated to the main window's id
 * and sent there, so no deck logic lives here. The close button and WM_CLOSE both end in
 * BackToMainWindow, which swaps the two windows and clears the main window's mini mode flag.
 */
#include "studio/shell/dialogs/mini_mode_wnd.h"

#include "platform/ui/core/messages/messages.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/key_forward.h"
#include "studio/skin/skin_control.h"
#include "studio/skin/skin_folder.h"

namespace studio {

using namespace platform;

namespace {

constexpr char kSection[] = "MINIMODE";
constexpr int kClose = 1590;
constexpr int kPlay[2] = {1591, 1592};
constexpr int kStop[2] = {1593, 1594};
constexpr int kSkipBack = 1270, kSkipForward = 1271;
constexpr int kLeftTime = 1795, kRightTime = 1804;
// The skin controls' static style: notifying, and the bit the skinned
// controls of the studio's popups carry.
constexpr uint32_t kControlStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY | 0x20;

// The main window's command each button of this window sends.
int MainCommand(int id) {
    // The literal cases are the ids in kPlay and kStop, index 0 being the left deck: the right
    // Play button, 1592, becomes 1302. The skip buttons already carry the main window's ids and
    // pass through unchanged. 0 means no command, and onMessage then sends nothing.
    switch (id) {
    case 1591:
        return 1281;
    case 1592:
        return 1302;
    case 1593:
        return 1282;
    case 1594:
        return 1303;
    case kSkipBack:
    case kSkipForward:
        return id;
    default:
        return 0;
    }
}

void PlaceOnSkinRect(Window* control, const Rect& r) {
    MoveControlToSkinRect(control, r, -kSkinBorderWidth, -kSkinBorderWidth, false);
}

} // namespace

CMiniModeWnd::CMiniModeWnd(CTolvarDlg& main) : main_(main) {}

// The window is destroyed in the destructor body because the child controls are members and are
// still alive here; they are gone by the time the base destructor runs.
CMiniModeWnd::~CMiniModeWnd() {
    if (exists())
        destroy();
}

bool CMiniModeWnd::Create(const Rect& rect) {
    if (!CSkinWnd::Create("Minimode", rect.left, rect.top, rect.right, rect.bottom, &main_,
                          SW_HIDE))
        return false;
    // Its name on the screen too, where the window manager shows it.
    setText("Minimode");
    SetBackgrounds(&main_.Skin().miniUp, &main_.Skin().miniDown, 1);
    return true;
}

void CMiniModeWnd::Layout() {
    const CDIB& up = main_.Skin().miniUp;
    const CDIB& down = main_.Skin().miniDown;
    const Rect main = main_.screenRect();
    // The window takes its size from the skin bitmap and its top left corner from the main
    // window's bottom left one. If it would reach below the work area it is moved up by the
    // excess: with a work area ending at 1040, a main window ending at 1000 and a bitmap 100 high,
    // the bottom of 1100 moves up by 60 and the top lands at 940.
    full_ = Rect::fromSize(main.left, main.bottom, up.Width(), up.Height());
    const int bottom = WorkArea().bottom;
    if (full_.bottom > bottom)
        full_ = full_.offset(0, bottom - full_.bottom);
    moveWindow(full_, true);

    const struct {
        const char* key;
        int id;
        CSkinButton* button;
        uint32_t style;
    } kButtons[] = {{"CLOSE", kClose, &close_, 0},
                    {"PlayLeft", kPlay[0], &playLeft_, SKB_TOGGLE},
                    {"PlayRight", kPlay[1], &playRight_, SKB_TOGGLE},
                    {"StopLeft", kStop[0], &stopLeft_, 0},
                    {"StopRight", kStop[1], &stopRight_, 0},
                    {"SkipBack", kSkipBack, &skipBack_, 0},
                    {"SkipFor", kSkipForward, &skipFor_, 0}};
    for (const auto& b : kButtons) {
        Rect r;
        ReadSkinRect(kSection, b.key, &r);
        // A control is created just once, while its place and setup are applied on each run, so
        // running Layout again does not add a second set of children.
        if (!b.button->exists())
            (void)b.button->create("", kControlStyle, {}, this, b.id);
        b.button->MoveToPopupSkinRect(r, false, false);
        b.button->Setup(b.id, &up, &down, "", b.style, nullptr, nullptr, nullptr, r);
    }
    const struct {
        const char* key;
        const char* colourKey;
        int id;
        CSkinText* text;
    } kTimes[] = {{"LeftTime", "LeftTimeColor", kLeftTime, &leftTime_},
                  {"RightTime", "RightTimeColor", kRightTime, &rightTime_}};
    for (const auto& t : kTimes) {
        // The skin stores the text colour as a rectangle entry too, so it is read like a position
        // and then converted by SkinRectColor.
        Rect colour, r;
        ReadSkinRect(kSection, t.colourKey, &colour);
        ReadSkinRect(kSection, t.key, &r);
        if (!t.text->exists())
            (void)t.text->create("", kControlStyle, {}, this, t.id);
        PlaceOnSkinRect(t.text, r);
        t.text->Setup(t.id, "", 12, SkinRectColor(colour), SKT_WINDOW_TEXT, &up, r);
    }
    Rect r;
    ReadSkinRect(kSection, "MainPeak", &r);
    if (!peak_.exists())
        (void)peak_.create("", kControlStyle, {}, this, IDC_MAIN_PEAK);
    PlaceOnSkinRect(&peak_, r);
    peak_.Setup(IDC_MAIN_PEAK, 32768, 70, &up, &down, BLINK_HORIZONTAL | BLINK_FALL_BACK, r);
}

void CMiniModeWnd::OnShowWindow(bool show) {
    if (!show)
        return;
    // Create leaves the window at the caller's rectangle, so the real placement waits until here,
    // when the main window's current position is known. Later shows skip it and OnShowWindow does
    // not follow a main window that has moved since.
    if (firstShow_) {
        Layout();
        firstShow_ = 0;
    }
    // The decks may have started while this window was hidden.
    for (int d = 0; d < 2; ++d)
        if (ProgramDeckBanks().PlayState(d) == 1)
            if (Window* play = item(kPlay[d]))
                play->postMessage(BM_SETCHECK, 1, 0);
}

void CMiniModeWnd::BackToMainWindow() {
    showWindow(SW_HIDE);
    main_.showWindow(SW_SHOW);
    main_.SetMiniModeFlag(false);
}

LResult CMiniModeWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_SHOWWINDOW: {
        // The base class handles the message first and its result is returned; the layout and the
        // Play button states come after it.
        const LResult r = CSkinWnd::onMessage(msg, wp, lp);
        OnShowWindow(wp != 0);
        return r;
    }
    case WM_COMMAND: {
        const int id = static_cast<int>(LoWord(wp));
        // Notifications other than a click end here with 0 and do not reach the base class.
        if (HiWord(wp) != SKN_CLICKED)
            return 0;
        // The close id has no entry in MainCommand and has to be tested first. The other commands
        // are sent, not posted, so the main window has handled one before this call returns.
        if (id == kClose)
            BackToMainWindow();
        else if (const int command = MainCommand(id))
            main_.sendMessage(WM_COMMAND, MakeCommandWParam(command, 0), 0);
        return 0;
    }
    case WM_CLOSE:
        // Closing only hides: the window lives as long as the main window,
        // which shows it again for the next Small.
        BackToMainWindow();
        return 0;
    case WM_KEYUP:
        ForwardKeyUp(wp, lp);
        return CSkinWnd::onMessage(msg, wp, lp);
    default:
        return CSkinWnd::onMessage(msg, wp, lp);
    }
}

} // namespace studio
