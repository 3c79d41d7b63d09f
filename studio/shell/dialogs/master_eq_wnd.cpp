/*
 * Runs the skinned equalizer window: ten band sliders and the preset, reset and close buttons. The
 * first time it is shown it places itself under the owner window, lays out its controls and rolls
 * open on a timer with the controls hidden. Slider moves arrive as messages and go to the engine,
 * while presets and reset set sliders and engine together. Closing is left to the owner, which
 * gets a posted command.
 */
#include "studio/shell/dialogs/master_eq_wnd.h"

#include <cmath>
#include <string>

#include "platform/ui/menus/popup_menu.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/shell/dialogs/owner_draw_menu.h"
#include "studio/skin/skin_control.h"
#include "studio/skin/skin_folder.h"

namespace studio {

using namespace platform;

// One row per preset command, counted from ID_EQ_PRESET_FIRST, with one value per band on the
// sliders' scale of 0 to 127, where 64 is flat. Row 0 has to stay flat because OnReset applies it.
const std::array<std::array<uint8_t, kEqBandCount>, 10> EqPresetTable = {{
    {64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
    {80, 80, 70, 64, 64, 64, 70, 70, 80, 90},
    {85, 80, 64, 64, 64, 64, 64, 64, 80, 90},
    {64, 64, 64, 64, 64, 64, 64, 64, 90, 100},
    {90, 90, 75, 64, 64, 64, 64, 64, 64, 64},
    {110, 64, 64, 64, 64, 64, 64, 64, 64, 64},
    {0, 0, 0, 64, 100, 100, 100, 64, 0, 0},
    {64, 64, 80, 90, 95, 95, 85, 64, 64, 64},
    {0, 0, 0, 0, 110, 110, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
}};

namespace {

constexpr uintptr_t kRollTimer = 1;
// The static style bit the skin's controls are made with.
constexpr uint32_t kSkinStaticStyle = 0x20;
constexpr int kBandMaximum = 127;
constexpr int kBandFlat = 64;

} // namespace

CMasterEqWnd::CMasterEqWnd(CSoundEngine* engine, const CDIB* up, const CDIB* down)
    : engine_(engine) {
    SetBackgrounds(up, down, 1);
}

// The timer is stopped and the window destroyed in the body, while the members that window
// messages use still exist.
CMasterEqWnd::~CMasterEqWnd() {
    if (timer_ != -1)
        killTimer(kRollTimer);
    destroy();
}

// The square root makes the window open fast and then slow down: a quarter of kRollSteps already
// gives half the height, so 100 pixels become 50. At kRollSteps the height is full; fractions are
// dropped.
int CMasterEqWnd::RollHeight(int fullHeight, int step) {
    const double f =
        std::sqrt(static_cast<double>(step)) / std::sqrt(static_cast<double>(kRollSteps));
    return static_cast<int>(fullHeight * f);
}

// Ids other than preset and reset give the close button, so callers should pass one of the three.
CSkinButton& CMasterEqWnd::Button(int id) {
    return id == IDC_EQ_PRESET ? preset_ : id == IDC_EQ_RESET ? reset_ : close_;
}

void CMasterEqWnd::OnShowWindow(bool shown) {
    // laidOut_ makes this a one-time step; hiding the window and showing it again neither moves it
    // nor repeats the roll.
    if (!shown || laidOut_)
        return;
    laidOut_ = true;
    // Without a background picture the window takes 300 by 100 pixels.
    const int w = first_ && first_->HasPicture() ? first_->Width() : 300;
    const int h = first_ && first_->HasPicture() ? first_->Height() : 100;
    const Rect main = owner_ ? owner_->windowRect() : Rect{};
    full_ = Rect::fromSize(main.left, main.bottom, w, h);
    // Kept above the screen bottom, over the main window when need be.
    const int screenBottom = WorkArea().bottom;
    // With the work area ending at 600 and a window 100 high starting at 550, the bottom would be
    // 650, so it moves to 500 to 600.
    if (full_.bottom > screenBottom) {
        full_.bottom = screenBottom;
        full_.top = screenBottom - h;
    }
    // The window starts one pixel high, and OnTimer grows it from there to full_.
    moveWindow(full_.left, full_.top, w, 1, true);
    Layout();
    StartRoll(1);
}

void CMasterEqWnd::Layout() {
    Rect thumb;
    ReadSkinRect("MASTEREQ", "EQThumb", &thumb);
    for (int n = 1; n <= kEqBandCount; ++n) {
        const std::string key = "EQ" + std::to_string(n);
        Rect r;
        ReadSkinRect("MASTEREQ", key, &r);
        CSkinSlider& s = sliders_[n - 1];
        const int id = IDC_EQ_BAND1 - 1 + n;
        // A control that exists is reused and set up again; one that cannot be created is skipped
        // and the others still get their places.
        if (!s.exists() &&
            !s.create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY | kSkinStaticStyle, {}, this, id))
            continue;
        MoveControlToSkinRect(&s, r, -kSkinBorderWidth, -kSkinBorderWidth, false);
        const int position = engine_ ? engine_->GetEqBand(0, n - 1) : kBandFlat;
        s.SetupFromSkin(id, {kBandMaximum, kBandFlat, position}, this, first_, second_, 0, r,
                        thumb.left, thumb.top);
    }
    const struct {
        const char* key;
        int id;
        uint32_t style;
    } kButtons[] = {{"PRESET", IDC_EQ_PRESET, 0},
                    {"RESET", IDC_EQ_RESET, SKB_TOGGLE},
                    {"CLOSE", IDC_EQ_CLOSE, SKB_TOGGLE}};
    for (const auto& k : kButtons) {
        Rect r;
        ReadSkinRect("MASTEREQ", k.key, &r);
        CSkinButton& b = Button(k.id);
        if (!b.exists() &&
            !b.create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY | kSkinStaticStyle, {}, this, k.id))
            continue;
        b.MoveToPopupSkinRect(r, false, false);
        b.Setup(k.id, first_, second_, "", k.style, nullptr, nullptr, nullptr, r);
    }
}

// The controls stay hidden while the window is too low to hold them; OnTimer shows them at the
// end.
void CMasterEqWnd::StartRoll(int direction) {
    direction_ = direction;
    step_ = 0;
    ShowChildren(false);
    // timer_ changes from -1 only when the timer really started, and the destructor relies on that
    // to know whether to stop it.
    if (setTimer(kRollTimer, kRollPeriodMs))
        timer_ = static_cast<intptr_t>(kRollTimer);
}

void CMasterEqWnd::OnTimer() {
    ++step_;
    // The tick after the last step ends the roll: it stops the timer, sets the exact final
    // rectangle and then shows the controls.
    if (step_ > steps_) {
        killTimer(kRollTimer);
        timer_ = -1;
        moveWindow(full_, false);
        ShowChildren(true);
        return;
    }
    moveWindow(full_.left, full_.top, full_.width(), RollHeight(full_.height(), step_), true);
}

void CMasterEqWnd::OnBandChanged(int id, int value) {
    // Relies on the slider ids running without gaps from IDC_EQ_BAND1. Other ids, or a missing
    // engine, change nothing.
    if (id < IDC_EQ_BAND1 || id >= IDC_EQ_BAND1 + kEqBandCount || !engine_)
        return;
    engine_->SetEqBand(0, id - IDC_EQ_BAND1 + 1, value);
}

// The command picks the row: ID_EQ_PRESET_FIRST + 1 gives 80, 80, 70 and so on. The sliders move
// even without an engine, so the picture still follows the choice.
void CMasterEqWnd::ApplyPreset(int command) {
    if (command < ID_EQ_PRESET_FIRST || command > ID_EQ_PRESET_LAST)
        return;
    const auto& row = EqPresetTable[command - ID_EQ_PRESET_FIRST];
    for (int b = 0; b < kEqBandCount; ++b) {
        sliders_[b].SetPos(row[b]);
        if (engine_)
            engine_->SetEqBand(0, b + 1, row[b]);
    }
}

void CMasterEqWnd::OnReset() {
    ApplyPreset(ID_EQ_PRESET_FIRST);
}

int CMasterEqWnd::OnPreset() {
    // Returns 0 when the menu cannot be loaded. onMessage ignores the result of this call; a
    // preset is applied when its own command reaches onMessage.
    COwnerDrawMenu menu;
    if (!menu.LoadOwnerDrawMenu(IDR_EQ_PRESET_MENU, IDB_MENU))
        return 0;
    menu.SetBackColors(Rgb(0, 48, 0), Rgb(255, 180, 0));
    menu.SetTextColors(Rgb(222, 214, 0), Rgb(0, 0, 0));
    menu.SetFontHeights(11, 12);
    // Beside the button, at its top-right corner.
    const Rect r = preset_.exists() ? preset_.screenRect() : screenRect();
    return menu.track({r.right, r.top}, this, TPM_RIGHTBUTTON);
}

void CMasterEqWnd::OnCloseButton() {
    // Posted: the main window's answer destroys this window, which is then
    // still in its own message.
    if (owner_)
        owner_->postMessage(WM_COMMAND, IDC_MASTER_EQ, 0);
}

// Enables the preset entries and returns false for other ids, leaving them unhandled here.
bool CMasterEqWnd::onUpdateCommandUI(int id, CmdUI& ui) {
    if (id < ID_EQ_PRESET_FIRST || id > ID_EQ_PRESET_LAST)
        return false;
    ui.enable(true);
    return true;
}

LResult CMasterEqWnd::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_SHOWWINDOW: {
        // The base class handles the message first, so the layout and the roll start after its own
        // work on showing.
        const LResult r = CSkinWnd::onMessage(msg, wp, lp);
        OnShowWindow(wp != 0);
        return r;
    }
    case WM_TIMER:
        if (wp == kRollTimer)
            OnTimer();
        break;
    case WM_SKIN_VSLIDER:
        OnBandChanged(static_cast<int>(wp), static_cast<int>(lp));
        return 0;
    case WM_COMMAND: {
        const int id = static_cast<int>(LoWord(wp));
        // Commands with another notification code go on to the base class, as do ids this window
        // does not know.
        if (HiWord(wp) != SKN_CLICKED)
            break;
        if (id >= ID_EQ_PRESET_FIRST && id <= ID_EQ_PRESET_LAST) {
            ApplyPreset(id);
            return 0;
        }
        switch (id) {
        case IDC_EQ_PRESET:
            OnPreset();
            return 0;
        case IDC_EQ_RESET:
            OnReset();
            return 0;
        case IDC_EQ_CLOSE:
            OnCloseButton();
            return 0;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return CSkinWnd::onMessage(msg, wp, lp);
}

} // namespace studio
