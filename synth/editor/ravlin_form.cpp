/*
 * Runs the editor window: its controls, the LED grid with its start-up animation, the menu and the
 * pattern files. Edits go through Edit into the settings of the engine in bound_, under that
 * engine's lock; RedrawGrid then reads the pattern back and draws it into grid_, which GridSurface
 * copies to the screen. Knob handlers turn positions into parameters, and LoadFromEngine turns
 * them back. The form owns an engine, so bound_ has a target when no instance is bound. Bind has
 * to come before LoadFromEngine, whose grid is drawn from bound_ and not from its argument.
 */
#include "synth/editor/ravlin_form.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/dialogs/file_dialog.h"
#include "platform/ui/windows/application.h"
#include "synth/synth_library.h"

namespace ravlin {

using namespace platform;

namespace {

constexpr char kToneNames[12][3] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                    "F#", "G-", "G#", "A-", "A#", "B-"};

// Counts semitones up from C-1: 12 gives "C-2" and 13 gives "C#2". Negative positions count as 0,
// as the remainder would otherwise index before the table.
std::string TuneHint(int position) {
    const int p = std::max(position, 0);
    return std::string(kToneNames[p % 12]) + std::to_string(p / 12 + 1);
}

constexpr int kCloseButton = 1;

// The About box, run modally from the editor's menu.
class TFormAbout : public Window {
public:
    explicit TFormAbout(const Image& picture) : picture_(picture) {}
    // Set by the Close button or WM_CLOSE and polled by the loop in About; About then destroys the
    // box.
    bool ended = false;

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override {
        switch (msg) {
        case WM_CREATE:
            close_.create("&Close", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON,
                          Rect::fromSize(kAboutWidth / 2 - 40, kAboutHeight - 34, 80, 24), this,
                          kCloseButton);
            return 0;
        case WM_PAINT:
            if (auto* dc = CanvasFromParam(lparam)) {
                const Rect all = clientRect();
                dc->fillRect(all, Rgb(212, 208, 200));
                dc->frameRect(all, Rgb(64, 64, 64));
                dc->bitBlt(0, 0, picture_.width(), picture_.height(), picture_, 0, 0);
                dc->setBkMode(TRANSPARENT);
                dc->setTextColor(Rgb(0, 0, 0));
                dc->drawText(kAboutVersion, {8, 124, all.right - 8, 140},
                             DT_CENTER | DT_SINGLELINE);
                dc->drawText("A bass line synthesizer with a 16-step pattern sequencer.",
                             {8, 140, all.right - 8, 156}, DT_CENTER | DT_SINGLELINE);
                dc->drawText("Made by the Brivio developers.", {8, 156, all.right - 8, 172},
                             DT_CENTER | DT_SINGLELINE);
            }
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_COMMAND:
            if (static_cast<int>(wparam & 0xFFFF) == kCloseButton) {
                ended = true;
            }
            return 0;
        case WM_CLOSE:
            ended = true;
            return 0;
        default:
            return Window::onMessage(msg, wparam, lparam);
        }
    }

private:
    Image picture_;
    ButtonControl close_;
};

} // namespace

// The LED grid: shows the form's grid picture and hands the mouse to the
// form's grid editing.
class GridSurface : public Window {
public:
    explicit GridSurface(TFormRavlinSynth& form) : form_(form) {}

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override {
        const uint32_t keys = static_cast<uint32_t>(wparam);
        const Point at = PointFromLParam(lparam);
        switch (msg) {
        case WM_PAINT:
            if (auto* dc = CanvasFromParam(lparam)) {
                const Image& grid = form_.GridImage();
                dc->bitBlt(0, 0, grid.width(), grid.height(), grid, 0, 0);
            }
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            form_.GridPress(keys, false, at);
            return 0;
        // The second press of a double click comes as this message in place of a button-down, so
        // without this case that press would be lost.
        case WM_LBUTTONDBLCLK:
            form_.GridPress(keys, true, at);
            return 0;
        case WM_MOUSEMOVE:
            form_.GridMove(keys, at);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            form_.GridRelease();
            return 0;
        default:
            return Window::onMessage(msg, wparam, lparam);
        }
    }

private:
    TFormRavlinSynth& form_;
};

std::unique_ptr<TFormRavlinSynth> TFormRavlinSynth::Make(Window* owner, TSynthHostCallback callback,
                                                         const std::string& skinFolder) {
    std::unique_ptr<TFormRavlinSynth> form(new TFormRavlinSynth);
    form->callback_ = callback;
    if (!form->Build(owner, skinFolder)) {
        return nullptr;
    }
    return form;
}

TFormRavlinSynth::~TFormRavlinSynth() {
    // Done while the members still live, as messages sent during the destruction may reach the
    // controls, the skin and the grid.
    destroy();
}

bool TFormRavlinSynth::Build(Window* owner, const std::string& skinFolder) {
    random_.seed(
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    Initialise(own_);
    // bound_ must have a target before a control can call Edit.
    bound_ = &own_;
    skin_ = LoadSynthSkin(skinFolder);
    const Rect work = WorkArea();
    const Rect at =
        Rect::fromSize(work.left + (work.width() - kFormWidth) / 2,
                       work.top + (work.height() - kFormHeight) / 2, kFormWidth, kFormHeight);
    if (!create(kFormCaption, WS_POPUP, at, owner)) {
        return false;
    }
    setWindowRegion({{0, 0}, {kFormWidth, 0}, {kFormWidth, kFormHeight}, {0, kFormHeight}}, false);
    enableToolTips(true);

    // The grid's working picture starts as a cut from the background, so its points are form
    // points less (kGridLeft, kGridTop).
    grid_ = skin_.background.copy(kGridLeft, kGridTop, kGridWidth, kGridHeight);
    surface_ = std::make_unique<GridSurface>(*this);
    surface_->create({}, WS_CHILD | WS_VISIBLE,
                     Rect::fromSize(kGridLeft, kGridTop, kGridWidth, kGridHeight), this);

    struct KnobPlace {
        TSimpleKnob* knob;
        int x, y, position;
        void (TFormRavlinSynth::*handler)();
    };
    const KnobPlace knobs[] = {{&cutoff_, 54, 42, 30, &TFormRavlinSynth::OnCutoff},
                               {&reso_, 148, 42, 60, &TFormRavlinSynth::OnReso},
                               {&decay_, 54, 130, 70, &TFormRavlinSynth::OnDecay},
                               {&tune_, 148, 130, 12, &TFormRavlinSynth::OnTune}};
    for (const KnobPlace& k : knobs) {
        k.knob->MinDeg = 40;
        k.knob->MaxDeg = 320;
        k.knob->Rounded = false;
        if (k.knob == &tune_) {
            k.knob->Max = 24;
        }
        k.knob->Create(this, Rect::fromSize(k.x, k.y, 64, 64));
        k.knob->SetBackground(skin_.background.copy(k.x, k.y, 64, 64));
        k.knob->SetMark(skin_.knobImage);
        // Loading keeps the starting position from repainting; OnChange is still empty here, so
        // the position does not reach the engine either.
        k.knob->Loading = true;
        k.knob->SetPosition(k.position);
        k.knob->Loading = false;
        // h is copied into the lambda because k belongs to a table that ends with Build.
        k.knob->OnChange = [this, h = k.handler] { (this->*h)(); };
    }
    tune_.Hint = TuneHint(12);
    tune_.ShowHint = true;
    tune_.OnDblClick = [this] { tune_.SetPosition(12); };

    // Image 1 stays on until the start-up animation ends and switches to image 0.
    power_.StandardIndex = power_.MouseOverIndex = 1;
    power_.MouseDownIndex = 1;
    // SetImages precedes Create here and for the other buttons, since a list given later clears
    // the shown image.
    power_.SetImages(MakeImageList(skin_.power, 58));
    power_.Create(this, Rect::fromSize(55, 226, 58, 11));
    power_.SetImageIndex(1);
    power_.OnClick = [this] { HideEditor(); };

    saw_.SetImages(MakeImageList(skin_.saw, 39));
    saw_.Create(this, Rect::fromSize(170, 215, 39, 22));
    // With OnMouseDown set, the wave changes at the press and ShowWave picks the images in place
    // of MouseDownIndex.
    saw_.OnMouseDown = [this](uint32_t, Point) { SelectWave(false); };
    square_.SetImages(MakeImageList(skin_.square, 39));
    square_.Create(this, Rect::fromSize(127, 215, 39, 22));
    square_.OnMouseDown = [this](uint32_t, Point) { SelectWave(true); };

    logo_.StandardIndex = 0;
    logo_.MouseOverIndex = 1;
    logo_.MouseDownIndex = 1;
    logo_.SetImages(MakeImageList(skin_.logo, 197));
    logo_.Create(this, Rect::fromSize(35, 275, 197, 20));
    logo_.SetImageIndex(0);
    // The button itself shows MouseOverIndex on release; this puts the resting image back before
    // OnClick opens the menu.
    logo_.OnMouseUp = [this](uint32_t, Point) { logo_.SetImageIndex(0); };
    logo_.OnClick = [this] { ShowMenu(); };

    menu_.appendItem(MF_STRING, kCmdRandom, "&Random");
    menu_.appendItem(MF_STRING, kCmdClear, "&Clear");
    menu_.appendSeparator();
    menu_.appendItem(MF_STRING, kCmdLoadPattern, "&Load Pattern");
    menu_.appendItem(MF_STRING, kCmdSavePattern, "&Save Pattern");
    menu_.appendSeparator();
    menu_.appendItem(MF_STRING, kCmdAbout, "&About");

    // The knobs keep the positions above until an instance is shown; the
    // buttons start with the saw chosen, as the own engine plays.
    ShowWave(false);
    return true;
}

Window& TFormRavlinSynth::GridWindow() {
    return *surface_;
}

// Null falls back to the form's own engine, so bound_ can be used without a check. The controls do
// not follow until LoadFromEngine is called.
void TFormRavlinSynth::Bind(TSynthEngine* engine) {
    bound_ = engine != nullptr ? engine : &own_;
}

// To be called while the engine still exists, as its settings are read here.
void TFormRavlinSynth::Forget(TSynthEngine* engine, TSynthHostRecord* record) {
    if (bound_ == engine) {
        // Edits keep going somewhere that lives: the form's own engine takes
        // over what the closed instance held.
        WriteSettings(own_, ReadSettings(*engine));
        bound_ = &own_;
    }
    if (record != nullptr && record_ == record) {
        record_ = nullptr;
    }
}

// f runs with the settings lock held, so it should be short and must not call Edit again: a
// std::mutex cannot be locked twice by one thread. Callers redraw after Edit has returned.
template <typename F> void TFormRavlinSynth::Edit(F f) {
    std::lock_guard<std::mutex> guard(bound_->settingsLock);
    f(bound_->settings);
}

void TFormRavlinSynth::OnCutoff() {
    // The cutoff knob's Tag serves the whole form: while it is 1, LoadFromEngine is moving the
    // knobs, and without this exit their rounded positions would be written back over the engine's
    // exact values.
    if (cutoff_.Tag == 1) {
        return;
    }
    const int p = cutoff_.Position();
    Edit([&](TSynthSettings& s) { s.params.cutoff = p / 170.0; });
}

void TFormRavlinSynth::OnReso() {
    if (cutoff_.Tag == 1) {
        return;
    }
    const int p = reso_.Position();
    Edit([&](TSynthSettings& s) {
        // The cap takes hold above position 72; position 60 gives 0.84. The mix for 60 is 0.18
        // squared, 0.0324, and has no cap, so LoadFromEngine can find the position from it.
        s.params.resonance = std::min(p * 0.01 * 0.65 + 0.45, 0.92);
        const double mix = p * 0.01 * 0.3;
        s.params.distortionMix = mix * mix;
    });
}

void TFormRavlinSynth::OnDecay() {
    if (cutoff_.Tag == 1) {
        return;
    }
    const int p = decay_.Position();
    Edit([&](TSynthSettings& s) {
        // Higher positions deepen the envelope and shorten the decay time: 70 gives 0.37 and
        // 0.175, 100 gives 0.52 and 0.1.
        s.params.envelopeDepth = p * 0.005 + 0.02;
        s.params.decayTime = (100 - p) * 0.0025 + 0.1;
    });
}

void TFormRavlinSynth::OnTune() {
    const int p = tune_.Position();
    // The hint follows the knob even while the controls are being loaded.
    tune_.Hint = TuneHint(p);
    if (cutoff_.Tag == 1) {
        return;
    }
    // Positions 0, 12 and 24 give -1, 0 and 1.
    Edit([&](TSynthSettings& s) { s.params.tune = p / 12.0 - 1.0; });
}

void TFormRavlinSynth::ApplyKnobs() {
    OnReso();
    OnCutoff();
    OnTune();
    OnDecay();
}

// Image 0 is the chosen look and image 1 the other. The standard and mouse-over indexes are made
// equal so that hovering does not alter the choice shown.
void TFormRavlinSynth::ShowWave(bool squareWave) {
    TImageButton& on = squareWave ? square_ : saw_;
    TImageButton& off = squareWave ? saw_ : square_;
    on.StandardIndex = on.MouseOverIndex = 0;
    on.MouseDownIndex = 1;
    on.SetImageIndex(0);
    off.StandardIndex = off.MouseOverIndex = 1;
    off.MouseDownIndex = 0;
    off.SetImageIndex(1);
}

void TFormRavlinSynth::SelectWave(bool squareWave) {
    Edit([&](TSynthSettings& s) { s.params.waveform = squareWave ? 0.1 : 0.0; });
    ShowWave(squareWave);
}

// Inverts the handlers' formulas and rounds to whole positions: a mix of 0.0324 has the root 0.18,
// and 0.18 x 333.33 is 60; a depth of 0.37 gives 70. The engine itself is not changed.
void TFormRavlinSynth::LoadFromEngine(const TSynthEngine& engine) {
    const TSynthSettings s = ReadSettings(engine);
    cutoff_.Tag = 1;
    auto set = [](TSimpleKnob& knob, double value) {
        knob.SetPosition(Nearest(value));
        // SetPosition does not repaint under a hidden form, so the knob is invalidated here.
        knob.invalidate(false);
    };
    set(cutoff_, s.params.cutoff * 170.0);
    if (s.params.distortionMix > 0) {
        set(reso_, std::sqrt(s.params.distortionMix) * 333.3333333333333);
    } else {
        set(reso_, reso_.Min);
    }
    set(decay_, (s.params.envelopeDepth - 0.02) * 200.0);
    set(tune_, (s.params.tune + 1.0) * 12.0);
    // On a hidden form the knob does not call OnChange, so the hint is set by hand.
    tune_.Hint = TuneHint(tune_.Position());
    ShowWave(s.params.waveform > 0);
    RedrawGrid();
    // Cleared last, when the knobs have stopped moving; from here their changes reach the engine
    // again.
    cutoff_.Tag = 0;
}

void TFormRavlinSynth::ShowEditor() {
    showWindow(SW_SHOW);
    StartAnimation();
}

void TFormRavlinSynth::HideEditor() {
    showWindow(SW_HIDE);
}

// Reached from ShowEditor and from WM_ACTIVATE; firstActivation_ lets the first of them start the
// timer, and later calls do nothing.
void TFormRavlinSynth::StartAnimation() {
    if (!firstActivation_) {
        return;
    }
    firstActivation_ = false;
    animating_ = true;
    tick_ = 0;
    setTimer(kAnimationTimer, kAnimationMs);
}

// Column and row count from 1. This changes grid_ alone; the surface has to be invalidated for it
// to show.
void TFormRavlinSynth::DrawCell(int column, int row, const Image& led) {
    Canvas dc(&grid_);
    dc.bitBlt(kGridColumnX[column - 1] - kGridLeft, kGridRowY[row - 1] - kGridTop, kLedWidth,
              kLedHeight, led, 0, 0);
}

// The background is addressed in form coordinates and grid_ in its own, hence the offset on one
// side.
void TFormRavlinSynth::RestoreCell(int column, int row) {
    Canvas dc(&grid_);
    const int x = kGridColumnX[column - 1];
    const int y = kGridRowY[row - 1];
    dc.bitBlt(x - kGridLeft, y - kGridTop, kLedWidth, kLedHeight, skin_.background, x, y);
}

// Ticks 0 to 13 light one more row each, 14 and 15 repeat the full grid, 16 pauses, 17 to 32 clear
// one more column each from the left, and 33 ends the run.
void TFormRavlinSynth::AnimationStep() {
    if (tick_ <= 15) {
        for (int r = 1; r <= std::min(tick_ + 1, kGridRows); ++r) {
            for (int c = 1; c <= kGridColumns; ++c) {
                DrawCell(c, r, skin_.led[2]);
            }
        }
    } else if (tick_ >= 17 && tick_ <= 32) {
        for (int c = 1; c <= tick_ - 16; ++c) {
            for (int r = 1; r <= kGridRows; ++r) {
                RestoreCell(c, r);
            }
        }
    } else if (tick_ >= 33) {
        killTimer(kAnimationTimer);
        // Cleared before RedrawGrid, which draws nothing while it is set.
        animating_ = false;
        RedrawGrid();
        power_.StandardIndex = power_.MouseOverIndex = 0;
        power_.MouseDownIndex = 0;
        power_.SetImageIndex(0);
    }
    ++tick_;
    if (surface_) {
        surface_->invalidate(false);
    }
}

void TFormRavlinSynth::RedrawGrid() {
    // Edits made during the animation are stored all the same and appear with its last step.
    if (animating_) {
        return;
    }
    for (int r = 1; r <= kGridRows; ++r) {
        for (int c = 1; c <= kGridColumns; ++c) {
            RestoreCell(c, r);
        }
    }
    const TSynthPattern p = ReadSettings(*bound_).pattern;
    for (int step = 0; step < kPatternLength; ++step) {
        const int index = NoteNameIndex(p.notes[step]);
        const int led = OctaveLed(p.notes[step][2]);
        if (index != 0 && led >= 0) {
            DrawCell(step + 1, NoteRow(index), skin_.led[led]);
        }
        if (p.accent[step] == 1) {
            DrawCell(step + 1, kAccentRow, skin_.led[0]);
        }
        if (p.slide[step] == 1) {
            DrawCell(step + 1, kSlideRow, skin_.led[0]);
        }
    }
    if (surface_) {
        surface_->invalidate(false);
    }
}

void TFormRavlinSynth::Notify() {
    NotifyPatternChanged(callback_, record_);
}

// Changes made while the form is hidden are not reported to the host; GridRelease calls Notify
// directly.
void TFormRavlinSynth::NotifyWhenVisible() {
    if (isVisible()) {
        Notify();
    }
}

void TFormRavlinSynth::Random(bool notify) {
    std::uniform_int_distribution<int> pick(0, kPresetCount - 1);
    lastPreset_ = PickPreset(lastPreset_, [&] { return pick(random_); });
    Edit([&](TSynthSettings& s) { ApplyPreset(s.pattern, lastPreset_); });
    RedrawGrid();
    if (notify) {
        NotifyWhenVisible();
    }
}

void TFormRavlinSynth::Clear() {
    Edit([](TSynthSettings& s) { ClearPattern(s.pattern); });
    RedrawGrid();
    NotifyWhenVisible();
}

void TFormRavlinSynth::LoadPatternFile(const std::string& path) {
    // Starts from the present pattern, as a file leaves fields such as the length unset. The file
    // is read outside Edit, and the result is put in place by one Edit.
    TSynthPattern pattern = ReadSettings(*bound_).pattern;
    if (ReadPatternFile(path, pattern)) {
        Edit([&](TSynthSettings& s) { s.pattern = pattern; });
    } else {
        ShowMessageBox(this, kNoValidPattern, "Error", MB_OK | MB_ICONASTERISK);
    }
    RedrawGrid();
    NotifyWhenVisible();
}

bool TFormRavlinSynth::PatternDialog(bool open, std::string& path) {
    FileDialogOptions o;
    o.open = open;
    o.title = open ? "Load Pattern" : "Save Pattern";
    o.filter = kPatternFilter;
    if (!RunFileDialog(this, o)) {
        return false;
    }
    path = o.path;
    return true;
}

void TFormRavlinSynth::LoadPattern() {
    std::string path;
    std::error_code ec;
    // The error_code form keeps a failed file query from throwing. A cancelled dialog or a path
    // that is no regular file still redraws and notifies below.
    if (PatternDialog(true, path) && std::filesystem::is_regular_file(path, ec)) {
        LoadPatternFile(path);
        return;
    }
    RedrawGrid();
    NotifyWhenVisible();
}

void TFormRavlinSynth::SavePattern() {
    std::string path;
    if (!PatternDialog(false, path)) {
        return;
    }
    if (std::filesystem::path(path).extension().empty()) {
        path += ".pat";
    }
    std::string error;
    if (!WritePatternFile(path, ReadSettings(*bound_).pattern, error)) {
        ShowMessageBox(this, error, "Error", MB_OK | MB_ICONHAND);
    }
}

void TFormRavlinSynth::About() {
    TFormAbout box(skin_.about);
    const Rect work = WorkArea();
    if (!box.create(kAboutCaption, WS_POPUP,
                    Rect::fromSize(work.left + (work.width() - kAboutWidth) / 2,
                                   work.top + (work.height() - kAboutHeight) / 2, kAboutWidth,
                                   kAboutHeight),
                    this)) {
        return;
    }
    ModalRequest req;
    req.kind = ModalKind::Dialog;
    req.caption = kAboutCaption;
    req.run = [&box]() -> int {
        box.showWindow(SW_SHOW);
        // Handles events until the box is closed; exists() also ends the loop if the window goes
        // away by another route.
        RunEventsUntil([&box] { return box.ended || !box.exists(); });
        return IDOK;
    };
    CurrentModalDriver().runModal(req);
    box.destroy();
}

void TFormRavlinSynth::ShowMenu() {
    // The logo took the capture when the mouse entered it, and the menu needs the mouse for
    // itself.
    releaseCapture();
    const Rect r = logo_.windowRect();
    const Point corner = clientToScreen({r.left, r.bottom});
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND; closing the
    // menu without a choice ends in the default case.
    switch (menu_.track(corner, this, TPM_RETURNCMD)) {
    case kCmdRandom:
        Random(true);
        break;
    case kCmdClear:
        Clear();
        break;
    case kCmdLoadPattern:
        LoadPattern();
        break;
    case kCmdSavePattern:
        SavePattern();
        break;
    case kCmdAbout:
        About();
        break;
    default:
        break;
    }
}

void TFormRavlinSynth::GridPress(uint32_t keys, bool doubleClick, Point at) {
    bool redraw = false;
    Edit([&](TSynthSettings& s) {
        redraw = editor_.Press(s.pattern, keys, doubleClick, at.x, at.y);
    });
    // Outside Edit, because RedrawGrid reads the same engine's settings.
    if (redraw) {
        RedrawGrid();
    }
}

void TFormRavlinSynth::GridMove(uint32_t keys, Point at) {
    bool redraw = false;
    Edit([&](TSynthSettings& s) { redraw = editor_.Move(s.pattern, keys, at.x, at.y); });
    if (redraw) {
        RedrawGrid();
    }
}

// Release may still change an octave, so it comes before the redraw and the notice; the host is
// told even when nothing changed.
void TFormRavlinSynth::GridRelease() {
    Edit([&](TSynthSettings& s) { editor_.Release(s.pattern); });
    RedrawGrid();
    Notify();
}

void TFormRavlinSynth::DrawPreview(Canvas& dc, const TSynthViewArea& area,
                                   const TSynthEngine& engine, int32_t stepSamples) const {
    // Reads the engine handed in, not bound_, so one instance can be previewed while the form
    // shows another.
    const TSynthPattern p = ReadSettings(engine).pattern;
    for (const PreviewBar& bar :
         PreviewBars(p, stepSamples, area.va_Left, area.va_Top, area.va_Width, area.va_Height,
                     area.va_Start, area.va_End)) {
        dc.stretchBlt(bar.x, bar.y, bar.width, kLedHeight, skin_.led[bar.led], 0, 0, kLedWidth,
                      kLedHeight);
    }
}

bool TFormRavlinSynth::onUpdateCommandUI(int id, CmdUI& ui) {
    // Needs the command ids from kCmdRandom to kCmdAbout to form one run with no other commands
    // between them.
    if (id >= kCmdRandom && id <= kCmdAbout) {
        ui.enable(true);
        return true;
    }
    return false;
}

bool TFormRavlinSynth::preTranslateMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_KEYDOWN && wparam == 'R') {
        Random(true);
        return true;
    }
    if (msg == WM_KEYDOWN && wparam == VK_DELETE) {
        Clear();
        return true;
    }
    return false;
}

LResult TFormRavlinSynth::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_PAINT:
        if (auto* dc = CanvasFromParam(lparam)) {
            dc->bitBlt(0, 0, skin_.background.width(), skin_.background.height(), skin_.background,
                       0, 0);
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_ACTIVATE:
        if ((wparam & 0xFFFF) != 0) {
            StartAnimation();
        }
        break;
    case WM_TIMER:
        if (wparam == kAnimationTimer) {
            AnimationStep();
            return 0;
        }
        break;
    case WM_NOTIFY:
        if (auto* request = reinterpret_cast<ToolTipRequest*>(lparam);
            request != nullptr && request->hdr.code == TTN_NEEDTEXT) {
            if (request->hdr.from == &tune_ && tune_.ShowHint) {
                std::snprintf(request->text, sizeof request->text, "%s", tune_.Hint.c_str());
                return 1;
            }
        }
        break;
    case WM_LBUTTONDOWN:
        dragging_ = true;
        // Dragging works from the press point in screen coordinates and the window's place at that
        // time, since client coordinates would shift along with the window. A left edge of 100,
        // pressed at 150 and now at 170, gives 120.
        dragPoint_ = clientToScreen(PointFromLParam(lparam));
        dragWindow_ = windowRect();
        return 0;
    case WM_MOUSEMOVE:
        if (dragging_ && (static_cast<uint32_t>(wparam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) ==
                             MK_LBUTTON) {
            const Point now = clientToScreen(PointFromLParam(lparam));
            moveWindow(dragWindow_.left + now.x - dragPoint_.x,
                       dragWindow_.top + now.y - dragPoint_.y, dragWindow_.width(),
                       dragWindow_.height());
        }
        return 0;
    case WM_LBUTTONUP:
        dragging_ = false;
        return 0;
    default:
        break;
    }
    return Window::onMessage(msg, wparam, lparam);
}

} // namespace ravlin
