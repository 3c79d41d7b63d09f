/*
 * Shows and edits the current project's mixer in a skinned, freely shaped tool window. CMixerDlg
 * places the controls from fixed tables, while state_ holds the link to the project and supplies
 * their values, labels and meter levels. Fader and knob moves arrive through report callbacks,
 * pass through state_, and may come back as moves of linked controls. The free functions at the
 * end reach the window through MixerWindow, which is null while none is open. The window deletes
 * itself once destroyed, so it has to be created with new.
 */
#include "arranger/shell/dialogs/playback/mixer_dlg.h"

#include <algorithm>
#include <cstdio>

#include "arranger/effects/plugins/plugin_menu.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/shell/dialogs/common/plugin_popup_menu.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/skin.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/resources.h"
#include "resources/arranger/resource.h"

using namespace platform;

CMixerDlg* MixerWindow = nullptr;

// The profile's "Mixer" placement (settings.h, which the project records'
// header cannot sit beside).
extern int16_t MixerLeftPos, MixerTopPos;

namespace {

constexpr int kSkinMixer = 0;
constexpr int kSkinMeterLit = 4;
constexpr int kSkinMeterUnlit = 5;
constexpr ColorRef kLabelFill = Rgb(90, 97, 125);
constexpr ColorRef kFaderColour = Rgb(0, 0, 255);
// The profile's position is read only at the first opening; later openings use gPlacement, which
// SaveMixerPlacement keeps up to date.
bool gPlacedOnce = false;
Point gPlacement{353, 130};

// Position and size are in client pixels. The maximum also tells the volume faders (60) from the
// equalizer faders (50) when thumb sizes are set.
struct FaderPlace {
    int32_t id;
    int x, y, w, h;
    int16_t maximum;
    const char* thumb;
    const char* track;
};

// The index in this table is also the index in faders_: 0 and 1 are the masters, 2 to 9 the
// strips, 10 to 14 the equalizer bands. Reordering entries is harmless only if each user of the
// table keeps to that pairing. Strips are 46 pixels apart, so strip index 3 starts at 80 + 138 =
// 218.
std::array<FaderPlace, 15> FaderTable() {
    std::array<FaderPlace, 15> t{};
    t[0] = {kMixerMasterLeft,         451, 126, 21, 118, 60, "Bitmaps\\VolFaderThumb.bmp",
            "Bitmaps\\VolFaderBg.bmp"};
    t[1] = {kMixerMasterRight,        496, 126, 21, 118, 60, "Bitmaps\\VolFaderThumb.bmp",
            "Bitmaps\\VolFaderBg.bmp"};
    for (int k = 0; k < 8; ++k) {
        t[static_cast<size_t>(2 + k)] = {
            kMixerStripFaders[k],     80 + 46 * k, 126, 21, 118, 60, "Bitmaps\\VolFaderThumb.bmp",
            "Bitmaps\\VolFaderBg.bmp"};
    }
    const int eqX[5] = {445, 477, 509, 541, 573};
    for (int b = 0; b < 5; ++b) {
        t[static_cast<size_t>(10 + b)] = {
            kMixerEqFaders[b],       eqX[b], 55, 28, 52, 50, "Bitmaps\\EQFaderThumb.bmp",
            "Bitmaps\\EQFaderBg.bmp"};
    }
    return t;
}

struct KnobPlace {
    int32_t id;
    int x, y, w, h;
    int16_t maximum;
    ColorRef kind;
};

// Paired with knobs_ by index: 0 is the return knob, 1 to 8 the sends and 9 to 16 the pans. The
// sends run to 200, the others to 100.
std::array<KnobPlace, 17> KnobTable() {
    std::array<KnobPlace, 17> t{};
    t[0] = {kMixerReturnKnob, 556, 142, 31, 31, 100, kKnobAuxSend};
    for (int k = 0; k < 8; ++k) {
        t[static_cast<size_t>(1 + k)] = {kMixerSendKnobs[k], 70 + 46 * k, 42, 31, 31, 200,
                                         kKnobAuxSend};
        t[static_cast<size_t>(9 + k)] = {kMixerPanKnobs[k], 70 + 46 * k, 80, 30, 30, 100, kKnobPan};
    }
    return t;
}

// Serves both as the close button's place and as the hit area in the mouse handling, so the two
// stay together.
const Rect kCloseArea = Rect::fromSize(119, 8, 16, 16);
// The tab at the window's top left that the region leaves above the client
// holds the caption: the title strip and the window's name, as on the other
// tool windows, up to the close button.
const Rect kCaptionTab{0, 3, 142, 24};

// Arial scaled to the height that bold MS Sans Serif comes out with. The font is built at the
// first call and then shared by later paints.
const Font& CaptionTitleFont() {
    static const Font f([] {
        LogFont title = LogFontFromPoints("Arial", 120);
        title.height = Font(LogFontFromPoints("MS Sans Serif", 80, 700)).description().height;
        return title;
    }());
    return f;
}

} // namespace

CMixerDlg::CMixerDlg(Window* owner) : CPaintedDlg(IDD_MIXER, owner) {
    MixerWindow = this;
}

// The report callbacks hold this pointer and must be removed before the object goes. MixerWindow
// is cleared only if it still names this window, as another may have taken its place.
CMixerDlg::~CMixerDlg() {
    SetMixerFaderReport(nullptr);
    SetMixerKnobReport(nullptr, nullptr);
    if (MixerWindow == this) {
        MixerWindow = nullptr;
    }
}

// Finds the control by its place in the table, and returns null when the id belongs to no fader.
// OnFaderChange relies on that null to try the knobs next.
CFaderCtrl* CMixerDlg::Fader(int32_t id) {
    const auto table = FaderTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) {
            return &faders_[i];
        }
    }
    return nullptr;
}

CCurveCtrl* CMixerDlg::Knob(int32_t id) {
    const auto table = KnobTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) {
            return &knobs_[i];
        }
    }
    return nullptr;
}

bool CMixerDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    if (!gPlacedOnce) {
        // A negative saved coordinate is raised to 0, so a stored left of -20 opens at the
        // screen's left edge.
        gPlacement = {std::max<int>(0, MixerLeftPos), std::max<int>(0, MixerTopPos)};
        gPlacedOnce = true;
    }
    const CDIB* bg = SkinImageOf(kSkinMixer);
    // The window takes the size of the background picture, or the fixed size when there is no
    // usable one.
    const int w = bg != nullptr && bg->Width() > 0 ? bg->Width() : kMixerWidth;
    const int h = bg != nullptr && bg->Height() > 0 ? bg->Height() : kMixerHeight;
    moveWindow(Rect::fromSize(gPlacement.x, gPlacement.y, w, h));
    // The outline leaves a tab at the top left: from x = 0 to 142 it starts at y = 3, then slopes
    // down to y = 24 at x = 163 and runs on to the right edge. The caption is painted in that tab.
    setWindowRegion({{0, 3}, {0, 293}, {631, 293}, {631, 24}, {163, 24}, {142, 3}});
    setText(ResourceString(IDS_MIXER_TITLE));
    ProjektInfo* p = CurrentProjekt;
    // Attached before any control is made, because the reset and initial values below come from
    // state_. Without a project the window opens with no controls.
    state_.Attach(p);
    if (p == nullptr) {
        return true;
    }
    // Fader reports are passed on without their last argument. The callback captures this, which
    // is why the destructor takes it back.
    SetMixerFaderReport([this](int32_t id, int16_t value, int32_t previous, int) {
        OnFaderChange(id, value, previous);
    });
    SetMixerKnobReport(this, [this](int32_t id, int16_t value, int32_t previous, int) {
        OnFaderChange(id, value, previous);
    });
    const auto faders = FaderTable();
    for (size_t i = 0; i < faders.size(); ++i) {
        const FaderPlace& f = faders[i];
        CFaderCtrl& c = faders_[i];
        // A control that can't be created is skipped and the rest still appear; the code that
        // updates them later asks exists() first.
        if (!c.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(f.x, f.y, f.w, f.h), this, f.id)) {
            continue;
        }
        FaderSetup s;
        s.id = f.id;
        s.maximum = f.maximum;
        s.defaultValue = static_cast<int16_t>(state_.ResetValue(f.id));
        s.colorTag = static_cast<int32_t>(kFaderColour);
        s.initialValue = static_cast<int16_t>(state_.ControlValue(f.id));
        s.owner = this;
        s.thumbBitmap = s.thumbAtDefaultBitmap = f.thumb;
        s.trackBitmap = f.track;
        s.style = FD_REPORT_TO_MIXER;
        c.Setup(s);
        // Only the ten volume faders have a maximum of 60, so the equalizer faders keep their
        // default thumb size.
        if (f.maximum == 60) {
            c.SetThumbSize(21, 33);
        }
    }
    const auto knobs = KnobTable();
    for (size_t i = 0; i < knobs.size(); ++i) {
        const KnobPlace& k = knobs[i];
        CCurveCtrl& c = knobs_[i];
        if (!c.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(k.x, k.y, k.w, k.h), this, k.id)) {
            continue;
        }
        c.Setup(k.id, k.maximum, static_cast<int16_t>(state_.ResetValue(k.id)), k.kind,
                static_cast<int16_t>(state_.ControlValue(k.id)), this, KNOB_TRANSPARENT);
    }
    const char* bankNames[4] = {" 1-8", " 9-16", " 17-24", " 25-32"};
    // Four buttons, one for each bank of eight tracks, stacked 21 pixels apart at y = 196, 217,
    // 238 and 259. Their ids come from kMixerBankButtons, which WM_COMMAND searches to find the
    // bank.
    for (int b = 0; b < 4; ++b) {
        CRepeatButton& button = banks_[static_cast<size_t>(b)];
        if (button.create(bankNames[b], WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                          Rect::fromSize(18, 196 + 21 * b, 35, 14), this, kMixerBankButtons[b])) {
            ButtonSetup s;
            s.id = kMixerBankButtons[b];
            s.upBitmap = "Bitmaps\\ChnBtn_Gray.bmp";
            s.downBitmap = "Bitmaps\\ChnBtn_Gray_Selected.bmp";
            s.caption = bankNames[b];
            s.captionColor = s.pressedCaptionColor = Rgb(255, 255, 255);
            button.Setup(s);
        }
    }
    if (masterFx_.create("MasterFX", WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                         Rect::fromSize(557, 210, 32, 13), this, kMixerMasterFx)) {
        ButtonSetup s;
        s.id = kMixerMasterFx;
        s.upBitmap = "Bitmaps\\AuxBtn_Gray.bmp";
        s.downBitmap = "Bitmaps\\AuxBtn_Green.bmp";
        s.caption = "MasterFX";
        masterFx_.Setup(s);
    }
    if (close_.create("X", WS_CHILD | WS_VISIBLE | SS_NOTIFY, kCloseArea, this,
                      kMixerCloseButton)) {
        ButtonSetup s;
        s.id = kMixerCloseButton;
        s.upBitmap = "Bitmaps\\Mix_CloseTitle.bmp";
        s.downBitmap = "Bitmaps\\Mix_CloseTitleDn.bmp";
        close_.Setup(s);
    }
    // Runs once the controls exist, to give the bank and MasterFX buttons their first state as
    // well.
    RefreshMixerControls();
    return true;
}

// The presence of a master plug-in chain decides both the 0x800 bit in the project's mixer flags
// and the button's state. It has to run after anything that may add or remove the chain.
void CMixerDlg::ShowMasterFx() {
    ProjektInfo* p = state_.Project();
    const bool lit = p != nullptr && p->pi_Mixer.mb_MasterChain != nullptr;
    if (p != nullptr) {
        if (lit) {
            SetFlagBits(p->pi_Mixer.mb_Flags, 0x800);
        } else {
            ClearFlagBits(p->pi_Mixer.mb_Flags, 0x800);
        }
    }
    if (masterFx_.exists()) {
        masterFx_.SetCheck(lit ? 1 : 0);
    }
}

// Reloads every existing control from state_, so it is the call to make after the project's mixer
// data or the shown bank has changed.
void CMixerDlg::RefreshMixerControls() {
    const auto faders = FaderTable();
    for (size_t i = 0; i < faders.size(); ++i) {
        if (faders_[i].exists()) {
            faders_[i].SetPos(state_.ControlValue(faders[i].id));
        }
    }
    const auto knobs = KnobTable();
    for (size_t i = 0; i < knobs.size(); ++i) {
        if (knobs_[i].exists()) {
            knobs_[i].SetValue(state_.ControlValue(knobs[i].id));
        }
    }
    // Comes before the loop that asks ShownBank(), so that the buttons show the bank as it stands
    // after the repair.
    state_.RepairBankFlags();
    for (int b = 0; b < 4; ++b) {
        if (banks_[static_cast<size_t>(b)].exists()) {
            banks_[static_cast<size_t>(b)].SetCheck(state_.ShownBank() == b ? 1 : 0);
        }
    }
    ShowMasterFx();
    invalidate(false);
}

// state_ takes the change and returns the moves of linked controls. Each one is shown in its fader
// or knob and then entered into state_ with -1 as its previous value. The moves returned by that
// second call are not followed, so links go one step and cannot run in circles.
void CMixerDlg::OnFaderChange(int32_t id, int32_t value, int32_t previous) {
    for (const LinkedMove& m : state_.OnFaderChange(id, value, previous)) {
        if (CFaderCtrl* f = Fader(m.id)) {
            f->SetPos(m.value);
        } else if (CCurveCtrl* k = Knob(m.id)) {
            k->SetValue(m.value);
        }
        state_.OnFaderChange(m.id, m.value, -1);
    }
    invalidate(false);
}

void CMixerDlg::SelectBank(int32_t bank) {
    // The controls are reloaded only if state_ reports success, since the same eight strips now
    // stand for other tracks.
    if (state_.SelectBank(bank)) {
        RefreshMixerControls();
    }
}

void CMixerDlg::DrawMeters(Canvas& dc) {
    const CDIB* lit = SkinImageOf(kSkinMeterLit);
    const CDIB* unlit = SkinImageOf(kSkinMeterUnlit);
    for (int m = 0; m < 10; ++m) {
        const LevelMeter& meter = state_.Meter(m);
        // Meters without this bit are not drawn at all, which leaves the background visible in
        // their place.
        if (!(meter.flags & 0x2)) {
            continue;
        }
        // Each meter is split into an unlit part above and a lit part below. With a height of 100
        // and 30 lit, the unlit part takes 70 rows and the lit part starts 70 below the top.
        const int litHeight = MeterLitHeight(meter.level, meter.height);
        const int unlitHeight = meter.height - litHeight;
        if (unlit != nullptr && unlit->HasPicture()) {
            DrawDibTopDown(unlit, dc, meter.left, meter.top, meter.width, unlitHeight, 0, 0,
                           std::min(meter.width, unlit->Width()),
                           std::min(unlitHeight, unlit->Height()));
        } else {
            dc.fillRect(Rect::fromSize(meter.left, meter.top, meter.width, unlitHeight),
                        Rgb(0, 40, 0));
        }
        const int y = meter.top + unlitHeight;
        if (lit != nullptr && lit->HasPicture()) {
            // Takes the lower end of the lit picture so that its colours stay at fixed heights as
            // the level moves. For a picture and meter of 100 with 30 lit, copying starts at row
            // 70; the outer max keeps the row from going negative.
            const int sy = std::max(0, std::min(lit->Height(), meter.height) - litHeight);
            DrawDibTopDown(lit, dc, meter.left, y, meter.width, litHeight, 0, sy,
                           std::min(meter.width, lit->Width()), std::min(litHeight, lit->Height()));
        } else {
            dc.fillRect(Rect::fromSize(meter.left, y, meter.width, litHeight), Rgb(0, 230, 0));
        }
    }
}

void CMixerDlg::PaintLabels(Canvas& dc) {
    dc.setBkMode(TRANSPARENT);
    dc.setTextColor(Rgb(255, 255, 255));
    for (int k = 0; k < 10; ++k) {
        // Indexes 0 to 7 are the strips, 46 pixels apart, and 8 and 9 the two masters, which have
        // places of their own.
        const int left = k < 8 ? 69 + 46 * k : (k == 8 ? 440 : 497);
        const Rect r{left, 252, left + 32, 266};
        dc.fillRect(r, kLabelFill);
        const std::string& text = state_.Label(k);
        // Texts of one or two characters start two pixels further right, to sit nearer the middle
        // of the 32-pixel box.
        dc.textOut(left + (text.size() < 3 ? 10 : 8), r.top - 2, text);
    }
}

void CMixerDlg::PaintChannelNumbers(Canvas& dc) {
    dc.setBkMode(TRANSPARENT);
    dc.setTextColor(Rgb(0, 0, 0));
    // The first track is counted from 0 and shown from 1: a value of 8 labels the strips 9 to 16.
    const int first = state_.Project() != nullptr ? state_.Project()->pi_FirstMixerTrack : 0;
    for (int k = 0; k < 8; ++k) {
        const std::string text = std::to_string(first + k + 1);
        dc.drawText(text, Rect{68 + 46 * k, 270, 102 + 46 * k, 286},
                    DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    }
}

void CMixerDlg::PaintClient(Canvas& dc) {
    const Rect c = clientRect();
    // The background covers the whole client area and so has to come first; meters, labels,
    // numbers and caption are drawn over it. Without a picture a plain fill does the same job.
    if (const CDIB* bg = SkinImageOf(kSkinMixer); bg != nullptr && bg->HasPicture()) {
        bg->Draw(dc, 0, 0, c.width(), c.height(), 0, 0, bg->Width(), bg->Height());
    } else {
        dc.fillRect(c, Rgb(70, 76, 100));
    }
    DrawMeters(dc);
    PaintLabels(dc);
    PaintChannelNumbers(dc);
    PaintCaption(dc);
}

void CMixerDlg::PaintCaption(Canvas& dc) {
    const Rect tab = kCaptionTab;
    if (const CDIB* t = SkinImageOf(SKIN_DEFAULT_DLG_TITLE); t != nullptr && t->HasPicture())
        DrawDibTopDown(t, dc, tab.left, tab.top, tab.width(), tab.height(), 3, 3, t->Width() - 3,
                       19);
    const ScopedFont font(dc, &CaptionTitleFont());
    dc.setTextColor(Rgb(255, 255, 255));
    dc.setBkMode(TRANSPARENT);
    // The text ends three pixels before the close button, at x = 116, and a longer title is cut
    // with an ellipsis.
    dc.drawText(text(), {tab.left + 5, tab.top, kCloseArea.left - 3, tab.bottom},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

// Each call lets the meters fall by one step, so the rate of the calls sets how fast they drop.
void CMixerDlg::MeterPoll() {
    state_.DecayMeters();
    invalidate(false);
}

bool CMixerDlg::preTranslateMessage(uint32_t msg, WParam wp, LParam lp) {
    // The main frame is offered each message first, and one it handles goes no further. This lets
    // it act on keys while the mixer has the focus.
    if (MainFrameWindow() && MainFrameWindow()->preTranslateMessage(msg, wp, lp)) {
        return true;
    }
    return CPaintedDlg::preTranslateMessage(msg, wp, lp);
}

void CMixerDlg::postNcDestroy() {
    if (MixerWindow == this) {
        MixerWindow = nullptr;
    }
    // Must stay the last statement, because no member may be touched afterwards.
    delete this;
}

LResult CMixerDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        // The whole client is painted while erasing, and the 1 tells the system that the
        // background is done.
        if (auto* dc = CanvasFromParam(wp)) {
            PaintClient(*dc);
        }
        return 1;
    case WM_LBUTTONDOWN: {
        const Point p = PointFromLParam(lp);
        // A press on the close area arms the button; a press anywhere else that reaches the window
        // starts moving it, as there is no system title bar to drag.
        if (kCloseArea.contains(p)) {
            closeDown_ = true;
            close_.SetCheck(1);
        } else {
            dragging_ = true;
            dragStart_ = clientToScreen(p);
        }
        // With the mouse captured, the moves and the release still arrive when the pointer has
        // left the window.
        setCapture();
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            // Measured in screen coordinates, because client coordinates shift along with the
            // window being moved. A pointer going from 100 to 104 moves a left edge of 353 to 357,
            // and dragStart_ then becomes 104 for the next step.
            const Point now = clientToScreen(PointFromLParam(lp));
            const Rect r = screenRect();
            moveWindow(Rect::fromSize(r.left + now.x - dragStart_.x, r.top + now.y - dragStart_.y,
                                      r.width(), r.height()));
            dragStart_ = now;
        }
        return 0;
    case WM_LBUTTONUP: {
        releaseCapture();
        dragging_ = false;
        if (closeDown_) {
            closeDown_ = false;
            close_.SetCheck(0);
            // The window closes only if the button is also released over the close area, so
            // sliding off it cancels the click.
            if (kCloseArea.contains(PointFromLParam(lp))) {
                // Posted, not handled here, so that this handler returns before the window is
                // destroyed and deletes itself.
                postMessage(WM_CLOSE, 0, 0);
            }
        }
        return 0;
    }
    case WM_COMMAND: {
        const auto id = static_cast<int32_t>(LoWord(wp));
        for (int b = 0; b < 4; ++b) {
            if (id == kMixerBankButtons[b]) {
                SelectBank(b);
                return 0;
            }
        }
        if (id == kMixerCloseButton) {
            postMessage(WM_CLOSE, 0, 0);
            return 0;
        }
        if (id == kMixerMasterFx) {
            const Rect r = masterFx_.screenRect();
            // The menu gets the address of the chain pointer, so a choice may create or replace
            // the chain. ShowMasterFx afterwards brings the button and flag into line.
            TrackPlugInMenu(this, r.left - 90, r.top,
                            reinterpret_cast<PlugInChain**>(&CurrentMixerBlock->mb_MasterChain), 2,
                            0);
            ShowMasterFx();
            return 0;
        }
        if (lp == 0) {
            // A command without a control window is a choice of the menu.
            ApplyPlugInMenuChoice(id);
            ShowMasterFx();
            return 0;
        }
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    case WM_KEYDOWN:
        // Bit 30 is set when the key was already down, so holding the space bar toggles playback
        // once instead of at each repeat.
        if (wp == VK_SPACE && !(lp & (1 << 30))) {
            Neighbours().TogglePlayback();
            return 0;
        }
        return CPaintedDlg::onMessage(msg, wp, lp);
    case WM_CLOSE:
        // The placement must be saved first: SaveMixerPlacement finds the window through
        // MixerWindow, which the next line clears, and needs it to exist still.
        SaveMixerPlacement();
        MixerWindow = nullptr;
        destroy();
        return 0;
    default:
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
}

// Stores the position twice: in gPlacement for the next opening in this run, and in the profile's
// 16-bit values. With no window open, both keep what they had.
void SaveMixerPlacement() {
    if (MixerWindow != nullptr && MixerWindow->exists()) {
        const Rect r = MixerWindow->screenRect();
        gPlacement = {r.left, r.top};
        MixerLeftPos = static_cast<int16_t>(r.left);
        MixerTopPos = static_cast<int16_t>(r.top);
    }
}

void ToggleMixerWindow() {
    ToggleToolWindow(MixerWindow, MainFrameWindow());
}

void ReopenMixerWindow() {
    if (MixerWindow == nullptr) {
        return;
    }
    // Toggled twice, the open window goes and a new one comes, built again from the current skin
    // and project. MixerWindow is tested again afterwards because the toggles change it.
    ToggleMixerWindow();
    ToggleMixerWindow();
    if (MixerWindow != nullptr) {
        MixerWindow->RefreshMixerControls();
    }
}

// Tells whether the mixer is open and saves its placement if asked; it repaints nothing and
// reloads no controls.
bool RefreshMixerIfOpen(bool savePlacement) {
    if (MixerWindow == nullptr) {
        return false;
    }
    if (savePlacement) {
        SaveMixerPlacement();
    }
    return true;
}

// Levels of a project other than the one shown are dropped. Nothing is repainted here; the new
// level appears with the next MeterPoll.
void SetMixerMeterLevel(ProjektInfo* projekt, int32_t track, int32_t left, int32_t right) {
    if (MixerWindow != nullptr && MixerWindow->State().Project() == projekt) {
        MixerWindow->State().SetMeterLevel(track, left, right);
    }
}

void DecayMixerMeters(ProjektInfo* projekt) {
    if (MixerWindow != nullptr && MixerWindow->State().Project() == projekt) {
        MixerWindow->MeterPoll();
    }
}

// Passes on whether playback is starting and repaints at once, without waiting for a poll. The
// last argument is not used.
void ResetMixerMeters(ProjektInfo* projekt, int32_t starting, int32_t) {
    if (MixerWindow != nullptr && MixerWindow->State().Project() == projekt) {
        MixerWindow->State().ResetMeters(starting != 0);
        MixerWindow->invalidate(false);
    }
}
