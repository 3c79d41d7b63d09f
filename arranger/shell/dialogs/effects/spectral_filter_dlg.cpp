/*
 * Runs one dialog for two spectral effects, the freehand filter (run type 1) and the vocoder (run
 * type 4), on a project or on the source of the first selected object. Controls write into the
 * global gSpectralParams, and view_ turns parameters and curves into drawing items that Paint puts
 * on the canvas. Opening prepares the buffers, analyses three modes and then builds the curves;
 * drawing is held back until SpectralCurvesReady(). The preview pulls its sound through
 * FillSpectralPreviewBlock, called with a play unit. RunSpectralDlg must set SpectralRunType
 * before constructing the dialog, because the constructor picks its template by it.
 */
#include "arranger/shell/dialogs/effects/spectral_filter_dlg.h"

#include "arranger/shell/dialogs/effects/spectral_filter_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/spectral/filter_bank.h"
#include "arranger/effects/spectral/spectral_effect.h"
#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/edit/object_drag.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/dialogs/effects/spectral_settings_dlg.h"
#include "arranger/shell/dialogs/playback/playback_settings.h"
#include "arranger/shell/host/frame_host.h"
#include "platform/profile/folders.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/tool_tips.h"

using namespace platform;

namespace {

constexpr int kArea = 507;
constexpr int kVolume = 705;
constexpr int kVolumeFrame = 712;
constexpr int kSampleList = 251;
// These three arrays run in parallel: fader 703, for instance, goes up to 4800 and starts at 1200.
constexpr int kVocoderFaderIds[5] = {700, 701, 702, 703, 704};
constexpr int kVocoderFaderMax[5] = {100, 40, 40, 4800, 50};
constexpr int kVocoderFaderStart[5] = {10, 0, 0, 1200, 40};
constexpr const char* kThumb = "Bitmaps\\KXFader_ThumbV.bmp";
constexpr const char* kTrack = "Bitmaps\\KXFadeBK_18_150.bmp";
// The radio buttons the repaint unchecks and checks again.
constexpr int kRadios[] = {315, 316, 312, 313, 311, 309, 324, 325, 343, 344, 345, 369, 370, 371};

// Stays true until the dialog has been opened once in this program run; later openings load the
// preset that closing the dialog saves.
bool gFirstOpening = true;
// The last choice between buttons 324 (1) and 325 (2). It survives a switch to the linear axis,
// which forces 1, so that the logarithmic axis can bring a 2 back.
int16_t gNotesChosen = 1;

ColorRef ColourOf(const SpectrumRgb& c) {
    return Rgb(c.r, c.g, c.b);
}

// Null when the item is absent or is not a scroll bar, so callers check or pass it on with that in
// mind.
ScrollBarControl* Bar(Dialog& d, int id) {
    return dynamic_cast<ScrollBarControl*>(d.getItem(id));
}

// The object whose sample is filtered: the first selected object's source
// in an arrangement, else the project itself.
ProjektInfo* SourceOf(ProjektInfo* p) {
    // An arrangement without a selected object gives null; a null project is passed through.
    if (p == nullptr || !IsArrangement(p))
        return p;
    PlayListEntry* e = FindFirstSelectedEntry(p);
    return e != nullptr ? e->ple_Projekt : nullptr;
}

// Two channels come from a stereo track or from two or more tracks. Without a project or a first
// track the answer is 1, which keeps it usable as a divisor.
int32_t ChannelsOf(ProjektInfo* p) {
    SampleInfo* t = p != nullptr ? TrackAt(p, 0) : nullptr;
    if (t == nullptr)
        return 1;
    return IsStereo(t) || p->pi_TrackCount >= 2 ? 2 : 1;
}

CSpectralFilterDlg* gOpenDialog = nullptr;

constexpr uint32_t kFlag2ToolTips = 0x08;
constexpr uint32_t kTextWrongFormat = 1850;

// A sample of the "vocoder" folder: open already, or loaded.
ProjektInfo* LoadVocoderSample(const std::string& path) {
    // The error code overload keeps a file system failure from throwing; the path then counts as
    // not existing and the result is null without a message.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return nullptr;
    // An open project of that name is reused, which spares loading the file a second time.
    if (ProjektInfo* p = FindSampleProjectByName(path.c_str()))
        return p;
    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    if (p == nullptr)
        MessageBoxId(kTextWrongFormat, 0);
    return p;
}

// Passes the callbacks of the spectral code on to the dialog. The pointer is not owned, so the
// hooks must be uninstalled before the dialog goes away; its destructor does so.
class EditorHooks : public SpectralEditorHooks {
public:
    explicit EditorHooks(CSpectralFilterDlg* editor) : editor_(editor) {}
    void Reanalyse() override { editor_->Reanalyse(); }
    void RebuildCurves() override { RebuildCurvesAfterAnalysis(); }
    void Redraw() override { editor_->RedrawAll(); }
    // The leading :: picks the free function; without it the method would call itself without end.
    void PreventClipping(int16_t mode) override { ::PreventClipping(mode); }

private:
    CSpectralFilterDlg* editor_;
};

} // namespace

// Matches the child windows to the template's controls and hides those whose style lacks
// WS_VISIBLE. The first match decides, and a null template changes nothing.
void HideTemplateHiddenControls(Window& dialog, const DialogTemplate* t) {
    if (t == nullptr)
        return;
    for (Window* w : dialog.children()) {
        for (const DialogControl& c : t->controls) {
            // Ids of 0 or below can be shared by several controls, so for these the text has to
            // match as well.
            if (c.id != w->id() || (c.id <= 0 && c.text != w->text()))
                continue;
            if (!(c.style & WS_VISIBLE))
                w->showWindow(SW_HIDE);
            break;
        }
    }
}

CSpectralFilterDlg::CSpectralFilterDlg(ProjektInfo* projekt, Window* parent)
    : CBackgroundDlg(SpectralRunType == 4 ? 2119 : 2116, parent), projekt_(projekt) {
    // The bound handlers capture this, so the dialog must stay at its address while commands_ is
    // in use.
    BindCommands();
}

CSpectralFilterDlg::~CSpectralFilterDlg() {
    if (gOpenDialog == this)
        gOpenDialog = nullptr;
    // hooks_ is null when initialisation never ran. The uninstall happens here, in the destructor
    // body, while the hook object still exists; members are destroyed afterwards.
    if (hooks_ != nullptr)
        InstallSpectralEditorHooks(nullptr);
}

bool CSpectralFilterDlg::Vocoder() const {
    return SpectralRunType == 4;
}

void CSpectralFilterDlg::doDataExchange(DataExchange& dx) {
    ddxCheck(dx, 302, CreateCopy);
    ddxScroll(dx, 323, FreqScrollPos);
    ddxScroll(dx, 338, LevelZoomPos);
    ddxScroll(dx, 339, FilterZoomPos);
    ddxScroll(dx, 340, VolumeDb);
}

bool CSpectralFilterDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    // Controls the template leaves hidden stay hidden when the dialog shows.
    HideTemplateHiddenControls(*this, dialogTemplate());
    gOpenDialog = this;
    hooks_ = std::make_unique<EditorHooks>(this);
    // Installed before the analysis below, so callbacks have a dialog to reach from then on.
    InstallSpectralEditorHooks(hooks_.get());
    SweepOn = 0;
    SpectralContinueFlag = 1;
    RestoreSpectralParams();
    SetSpectralDefaults(Vocoder());
    FreqScrollPos = 10000;
    LevelZoomPos = 600;
    FilterZoomPos = 500;
    VolumeDb = 0;
    gSpectralSizes.Volold = 1.0f;
    SpectralRealtime = 0;
    SetSpectralFirstUse(true);
    gSpectralParams.Mode = 1;
    ProjektInfo* source = SourceOf(projekt_);
    // Falls back to 44100 when there is no source or its rate is not positive.
    rate_ = source != nullptr && source->pi_Rate > 0 ? source->pi_Rate : 44100;
    if (Window* area = getItem(kArea)) {
        const Rect r = area->windowRect();
        view_.SetArea({r.left, r.top, r.right, r.bottom});
    }
    view_.ClearPixels();
    PrepareSpectralBuffers();
    // The analysis needs the buffers prepared just before, and the curves are rebuilt last, once a
    // saved preset has been loaded.
    AnalyseModes();
    if (!gFirstOpening)
        LoadSpectralPreset();
    gFirstOpening = false;
    RebuildCurvesAfterAnalysis();

    const Rect frame = getItem(kVolumeFrame) != nullptr ? getItem(kVolumeFrame)->windowRect()
                                                        : Rect::fromSize(10, 10, 18, 150);
    // Centres the 18 by 150 fader on the frame item, hence the halves 9 and 75 below.
    const int cx = (frame.left + frame.right) / 2, cy = (frame.top + frame.bottom) / 2;
    if (volume_.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(cx - 9, cy - 75, 18, 150), this,
                       kVolume)) {
        FaderSetup s;
        s.id = kVolume;
        // Positions 0 to 60 stand for -40 to +20 dB, since OnFader subtracts 40; the default of 40
        // is therefore 0 dB.
        s.maximum = 60;
        s.defaultValue = 40;
        s.initialValue = 40;
        s.owner = this;
        s.thumbBitmap = s.thumbAtDefaultBitmap = kThumb;
        s.trackBitmap = kTrack;
        volume_.Setup(s);
        volume_.SetThumbSize(18, 20);
    }
    if (Vocoder()) {
        for (int i = 0; i < 5; ++i) {
            const int id = kVocoderFaderIds[i];
            // The frame's id is the fader's id plus 20, so fader 700 sits on item 720. Without a
            // frame the faders line up 30 pixels apart.
            Window* place = getItem(id + 20); // the fader's placeholder frame
            const Rect r =
                place != nullptr ? place->windowRect() : Rect::fromSize(300 + 30 * i, 40, 18, 150);
            if (!vocoderFaders_[i].create("", WS_CHILD | WS_VISIBLE,
                                          Rect::fromSize(r.left, r.top, 18, 150), this, id))
                continue;
            FaderSetup s;
            s.id = id;
            s.maximum = static_cast<int16_t>(kVocoderFaderMax[i]);
            s.defaultValue = s.initialValue = static_cast<int16_t>(kVocoderFaderStart[i]);
            s.owner = this;
            s.thumbBitmap = s.thumbAtDefaultBitmap = kThumb;
            s.trackBitmap = kTrack;
            vocoderFaders_[i].Setup(s);
            vocoderFaders_[i].SetThumbSize(18, 20);
        }
        FillSampleList();
    }
    if (Window* w = getItem(343))
        w->enableWindow(false);
    // The bar counts tenths: a Scrollx of 0 to 1000 maps to 0 to 10000, and OnScroll divides by
    // ten again.
    if (ScrollBarControl* b = Bar(*this, 323))
        InitInvertedScroll(b, 10000, static_cast<int32_t>(gSpectralParams.Scrollx * 10.0f));
    for (int id : {338, 339})
        if (ScrollBarControl* b = Bar(*this, id))
            InitInvertedScroll(b, 1000,
                               id == 338 ? gSpectralParams.Zoomy
                                         : static_cast<int32_t>(gSpectralParams.Zoomy_Filter));
    enableToolTips(true);
    // Comes last, so the buttons show the parameters as defaults, preset and analysis have left
    // them.
    SetChecks();
    return true;
}

void CSpectralFilterDlg::AnalyseModes() {
    // AnalyseSpectrum takes no mode argument, so the loop sets the global mode for each pass and
    // the chosen one is put back at the end.
    const int16_t mode = gSpectralParams.Mode;
    // Mode 1 is analysed over the configured length, modes 2 and 3 over half a second.
    const float seconds[3] = {static_cast<float>(gSpectralParams.Anal_Frames), 0.5f, 0.5f};
    // Reset once ahead of the three passes and not between them, so they share one display
    // maximum.
    SpectralDisplayMax = 0.0f;
    for (int16_t m = 1; m <= 3; ++m) {
        gSpectralParams.Mode = m;
        AnalyseSpectrum(projekt_, seconds[m - 1], rate_);
    }
    gSpectralParams.Mode = mode;
}

// Does nothing while the parameters are unchanged. The preview is stopped before the analysis and
// curves are replaced, and clearing analysedAll_ lets SetMode enable button 362 again.
void CSpectralFilterDlg::Reanalyse() {
    if (!SpectralParamsChanged())
        return;
    StopPreviewIfPlaying();
    AnalyseModes();
    analysedAll_ = false;
    RebuildCurvesAfterAnalysis();
    gSpectralSizes.FftSize = gSpectralParams.Resolution;
    RedrawAll();
}

// Analyses the current mode alone, passing 0 where AnalyseModes gives a length in seconds. Setting
// analysedAll_ makes SetMode keep an unchecked button 362 disabled until Reanalyse clears the
// flag.
void CSpectralFilterDlg::AnalyseAll() {
    StopPreviewIfPlaying();
    SpectralContinueFlag = 1;
    SpectralDisplayMax = 0.0f;
    if (AnalyseSpectrum(projekt_, 0.0f, rate_) != 0) {
        if (Window* w = getItem(362); w != nullptr && !isButtonChecked(362))
            w->enableWindow(false);
    }
    analysedAll_ = true;
    RebuildStaticCurves();
    gSpectralSizes.FftSize = gSpectralParams.Resolution;
    RedrawAll();
}

void CSpectralFilterDlg::RedrawAll() {
    const SpectrumArea& a = view_.Area();
    Redraw(a.left, a.right);
}

void CSpectralFilterDlg::Redraw(int32_t fromX, int32_t toX) {
    if (!SpectralCurvesReady())
        return;
    // Draws straight to the window outside WM_PAINT, so the picture follows a drag or a fader at
    // once without invalidating.
    WindowDC dc(this, true);
    Paint(dc, fromX, toX);
}

// Carries out the view's list of items in order, so later items cover earlier ones. The range is
// passed to Picture and is not applied as a clip here.
void CSpectralFilterDlg::Paint(Canvas& dc, int32_t fromX, int32_t toX) {
    const SpectrumArea& a = view_.Area();
    for (const SpectrumItem& item : view_.Picture(fromX, toX)) {
        const Rect r{item.rect.left, item.rect.top, item.rect.right, item.rect.bottom};
        switch (item.kind) {
        case SpectrumItem::Fill:
            dc.fillRect(r, ColourOf(item.colour));
            break;
        case SpectrumItem::Frame:
            dc.frameRect(r, ColourOf(item.colour));
            break;
        case SpectrumItem::Line: {
            ScopedPen pen(dc, Pen{PS_SOLID, item.width, ColourOf(item.colour)});
            // The first point sets the pen position; the following ones are joined to it as one
            // line.
            bool first = true;
            for (const SpectrumPoint& p : item.points) {
                const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
                if (first)
                    dc.moveTo(x, y);
                else
                    dc.lineTo(x, y);
                first = false;
            }
            break;
        }
        case SpectrumItem::Bars: {
            ScopedPen pen(dc, Pen{PS_SOLID, item.width, ColourOf(item.colour)});
            for (const SpectrumPoint& p : item.points) {
                // Bars stand on the bottom edge of the area, and the point gives their upper end.
                dc.moveTo(static_cast<int>(p.x), a.bottom);
                dc.lineTo(static_cast<int>(p.x), static_cast<int>(p.y));
            }
            break;
        }
        }
    }
}

// Rebuilds the buttons from the parameters: everything in kRadios is cleared first, so no earlier
// choice stays checked beside the new one.
void CSpectralFilterDlg::SetChecks() {
    for (int id : kRadios)
        checkButton(id, 0);
    checkButton(581, 0);
    const SpectralParams& p = gSpectralParams;
    // Modes 1 to 3 map to buttons 369 to 371, the inverse of the subtraction in BindCommands.
    checkButton(368 + p.Mode, 1);
    checkButton(p.Drawmode == 1 ? 315 : 316, 1);
    checkButton(p.Freq_lin_vs_log == 1 ? 312 : 313, 1);
    checkButton(p.dB_lin_vs_log == 1 ? 311 : 309, 1);
    checkButton(p.Notes_vs_kHz == 1 ? 324 : 325, 1);
    // Edit modes 1 to 3 map to buttons 343 to 345.
    checkButton(342 + p.Edit_Mode, 1);
    if (SweepOn == 1)
        checkButton(581, 1);
    // The choice behind 325 exists for the logarithmic axis alone; SetLinearFrequencies disables
    // it too.
    if (Window* w = getItem(325))
        w->enableWindow(p.Freq_lin_vs_log == 2);
    if ((p.Mode == 2 || p.Mode == 3) && !isButtonChecked(362))
        if (Window* w = getItem(362))
            w->enableWindow(false);
}

void CSpectralFilterDlg::SetMode(int16_t mode) {
    gSpectralParams.Mode = mode;
    // Button 362 is offered in mode 1 while AnalyseAll has not run since the last new analysis. A
    // checked button is left as it is.
    if (Window* w = getItem(362); w != nullptr && !isButtonChecked(362))
        w->enableWindow(mode == 1 && !analysedAll_);
    RedrawAll();
}

// Recomputes the axis, then the scroll from the zoom, and then sets the bar from the view, so the
// bar shows the position the redraw uses.
void CSpectralFilterDlg::AfterAxisChange() {
    if (!SpectralCurvesReady())
        return;
    view_.ComputeFrequencyAxis();
    view_.ScrollFromZoom();
    SetInvertedScrollPos(Bar(*this, 323), 10000, view_.ScrollBarPosition());
    RedrawAll();
}

void CSpectralFilterDlg::OpenSettings() {
    if (settings_ != nullptr)
        return;
    // Created on the heap because the window is modeless and outlives this call. It is deleted
    // here if creation fails; later SettingsClosed just drops the pointer.
    settings_ = new CSpectralSettingsDlg(this);
    if (!settings_->createModeless()) {
        delete settings_;
        settings_ = nullptr;
        return;
    }
    settings_->showWindow(SW_SHOW);
    // OK and the settings button stay disabled while the settings are open, until SettingsClosed
    // enables them.
    for (int item : {IDOK, 1009})
        if (Window* w = getItem(item))
            w->enableWindow(false);
}

void CSpectralFilterDlg::SetLinearFrequencies() {
    SpectralParams& p = gSpectralParams;
    p.Freq_lin_vs_log = 1;
    checkButton(325, 0);
    checkButton(324, 1);
    if (Window* w = getItem(325))
        w->enableWindow(false);
    // Forced to 1 without touching gNotesChosen, which keeps the user's choice for the return to
    // the logarithmic axis.
    p.Notes_vs_kHz = 1;
    AfterAxisChange();
}

void CSpectralFilterDlg::SetLogarithmicFrequencies() {
    SpectralParams& p = gSpectralParams;
    p.Freq_lin_vs_log = 2;
    if (Window* w = getItem(325))
        w->enableWindow(true);
    // Brings back a choice of 2 that the linear axis had overridden.
    if (gNotesChosen == 2) {
        checkButton(325, 1);
        checkButton(324, 0);
        p.Notes_vs_kHz = 2;
    }
    AfterAxisChange();
}

void CSpectralFilterDlg::Zoom(int id) {
    // 333 zooms in, 334 out, 348 to the maximum, and the remaining bound id, 349, shows
    // everything. The scroll bar and picture are updated when the view reports a change.
    const bool changed = id == 333   ? view_.ZoomIn()
                         : id == 334 ? view_.ZoomOut()
                         : id == 348 ? view_.ZoomMax()
                                     : view_.ZoomAll();
    if (changed) {
        SetInvertedScrollPos(Bar(*this, 323), 10000, view_.ScrollBarPosition());
        RedrawAll();
    }
}

void CSpectralFilterDlg::OnSweep() {
    // Switching the sweep on moves to mode 2, switching it off returns to mode 1.
    if (isButtonChecked(581)) {
        SweepOn = 1;
        SetMode(2);
    } else {
        SweepOn = 0;
        SetMode(1);
    }
    if (Window* w = getItem(713))
        w->setFocus();
}

void CSpectralFilterDlg::ResetFilter() {
    SpectralParams& p = gSpectralParams;
    gSpectralSizes.Volold = 1.0f;
    p.Vol = 0.0f;
    VolumeDb = 0;
    // Position 40 is 0 dB on the volume fader, in line with the zeroed Vol and VolumeDb above.
    volume_.SetPosNotify(40, 1);
    ApplySpectralVolume();
    if (SpectralCurvesReady()) {
        view_.ClearPixels();
        // Flattens the curve of the current mode; the curves of the other modes are not asked for
        // here.
        ResetCurveFlat(p.Mode);
        RedrawAll();
    }
}

void CSpectralFilterDlg::BindCommands() {
    CommandMap& m = commands_;
    // Refers to the global parameters, so the handlers may hold it by reference after this
    // function has returned.
    SpectralParams& p = gSpectralParams;
    // Sets a display word from the id, then redraws.
    const auto redrawn = [this](auto set) {
        // The setter is captured by copy, since the handler lives on in commands_ after the local
        // lambda is gone.
        return [this, set](int id) {
            set(id);
            RedrawAll();
        };
    };
    // Runs a curve operation on the current mode, then redraws.
    const auto onCurve = [this, &p](auto op) {
        return [this, &p, op](int) {
            op(p.Mode);
            RedrawAll();
        };
    };

    m.on(1009, [this](int) { OpenSettings(); });
    m.on(190, [this](int) {
        LoadSpectralPreset();
        Reanalyse();
    });
    m.on(191, [](int) { SaveSpectralPreset(); });
    // 315 gives 1 and 316 gives 2; the other ranges subtract their own base in the same way.
    m.onRange(315, 316, redrawn([&p](int id) { p.Drawmode = static_cast<int16_t>(id - 314); }));
    m.on(312, [this](int) { SetLinearFrequencies(); });
    m.on(313, [this](int) { SetLogarithmicFrequencies(); });
    for (int id : {311, 309})
        m.on(id, redrawn([&p](int which) { p.dB_lin_vs_log = which == 311 ? 1 : 2; }));
    m.onRange(324, 325, redrawn([&p](int id) {
                  p.Notes_vs_kHz = static_cast<int16_t>(id - 323);
                  gNotesChosen = p.Notes_vs_kHz;
              }));
    m.onRange(343, 345, redrawn([&p](int id) {
                  // The preview's kernels read the mode under the engine lock.
                  EngineEditLock lock;
                  p.Edit_Mode = static_cast<int16_t>(id - 342);
              }));
    for (int id : {333, 334, 348, 349})
        m.on(id, [this](int which) { Zoom(which); });
    m.onRange(369, 371, [this](int id) { SetMode(static_cast<int16_t>(id - 368)); });
    for (int id : {580, 114})
        m.on(id, [this](int which) {
            // 580 selects mode 2 and 114 mode 3; both also switch the sweep on and check its
            // button to match.
            SetMode(which == 580 ? 2 : 3);
            SweepOn = 1;
            checkButton(581, 1);
        });
    m.on(581, [this](int) { OnSweep(); });
    m.on(362, [this](int) { AnalyseAll(); });
    // Clipping is dealt with after the copy, as the copied curve is what may clip.
    m.on(353, onCurve([](auto mode) {
             CopyAnalysisToFilter(mode);
             PreventClipping(mode);
         }));
    m.on(374, onCurve([](auto mode) { InvertFilterCurve(mode); }));
    m.on(373, onCurve([](auto mode) { PreventClipping(mode); }));
    m.on(352, [this](int) { ResetFilter(); });
    m.on(195, [this](int) { TogglePreview(); });
    m.on(351, [this](int) { PlayUnprocessed(); });
    m.on(354, [this](int) { PlayCarrier(); });
}

// Returns true if there was something to stop. The play unit is halted before the spectral preview
// it renders from is shut down.
bool CSpectralFilterDlg::StopPreviewIfPlaying() {
    if (!previewing_ && !Playback().PlayingFlag.load())
        return false;
    StopPreviewPlay();
    Playback().PlayState.store(0);
    StopSpectralPreview();
    previewing_ = false;
    return true;
}

void CSpectralFilterDlg::TogglePreview() {
    // The vocoder's second sample is looked up before the preview starts, so the sample selected
    // in the list is the one used.
    if (Vocoder())
        ChooseSecondSample();
    ProjektInfo* source = SourceOf(projekt_);
    if (source == nullptr)
        return;
    if (Playback().PlayState.load() == 1 || Playback().PlayingFlag.load() || previewing_) {
        StopPreviewIfPlaying();
        return;
    }
    // A play state of 2 is just cleared by this press; the next one can start the preview.
    if (Playback().PlayState.load() == 2) {
        Playback().PlayState.store(0);
        return;
    }
    if (StartSpectralPreview(source, 0, 65536) == 0)
        return;
    source->pi_PlayFlags |= 0x40;
    const int32_t channels = ChannelsOf(source);
    // The length is in bytes, at two bytes per 16-bit value: 44100 frames in stereo make 176400.
    previewing_ = StartPreviewPlay(source, MainFrameWindow(), SRC_VOCODER, channels, 16, nullptr, 0,
                                   source->pi_Rate > 0 ? source->pi_Rate : 44100,
                                   source->pi_Size * channels * 2) != 0;
    // The spectral preview was started first, so it has to be shut down again if the play unit
    // refuses.
    if (!previewing_)
        StopSpectralPreview();
}

void CSpectralFilterDlg::PlayUnprocessed() {
    if (Playback().PlayingFlag.load()) {
        StopPlayback();
        return;
    }
    if (projekt_ == nullptr || !IsArrangement(projekt_))
        return;
    PlayListEntry* e = FindFirstSelectedEntry(projekt_);
    ProjektInfo* source = e != nullptr ? e->ple_Projekt : nullptr;
    if (source == nullptr)
        return;
    // The entry's own project supplies the tempo and the stereo partner; the edited arrangement
    // stands in if none is found.
    ProjektInfo* song = FindProjectOfEntry(e);
    if (song == nullptr)
        song = projekt_;
    source->pi_SynthEntry = e;
    source->pi_SynthEntry2 = FindSelectedStereoPartner(song, e);
    source->pi_Tempo = song->pi_Tempo;
    // The marked range is set to the whole source.
    source->pi_MarkedRange.mr_Start = 0;
    source->pi_MarkedRange.mr_End = source->pi_Size;
    // Replaces all play flags with 8, unlike TogglePreview, which adds one bit to those already
    // set. The store is atomic because other threads may read the flags.
    std::atomic_ref<uint32_t>(source->pi_PlayFlags).store(8, std::memory_order_relaxed);
    PlayDocument(source, 0, 0);
}

void CSpectralFilterDlg::PlayCarrier() {
    // Checked before the vocoder test, so this command stops playback in the filter dialog too.
    if (Playback().PlayingFlag.load()) {
        StopPlayback();
        return;
    }
    if (!Vocoder())
        return;
    ChooseSecondSample();
    if (second_ == nullptr)
        return;
    // PlayUnprocessed leaves arrangement entries in the projects it plays; clearing them makes
    // this sample play without one.
    second_->pi_SynthEntry = nullptr;
    second_->pi_SynthEntry2 = nullptr;
    PlayDocument(second_, 0, 0);
}

void CSpectralFilterDlg::OnFader(int id, int value) {
    if (id == kVolume) {
        // Position 40 is 0 dB: 55 gives +15 and 0 gives -40.
        VolumeDb = value - 40;
        gSpectralParams.Vol = static_cast<float>(VolumeDb);
        if (SpectralParamsChanged())
            ApplySpectralVolume();
    } else if (Vocoder()) {
        SetVocoderFader(id, value);
    }
    if (SpectralCurvesReady() && SpectralParamsChanged()) {
        ApplySpectralVolume();
        RedrawAll();
    }
}

void CSpectralFilterDlg::OnScroll(int id, int code, int position) {
    SpectralParams& p = gSpectralParams;
    ScrollBarControl* bar = Bar(*this, id);
    if (id == 323) {
        FreqScrollPos = TrackInvertedScroll(code, position, bar, 10000,
                                            static_cast<int32_t>(p.Scrollx * 10.0f));
        // Back from tenths: a bar position of 2500 gives a Scrollx of 250.
        p.Scrollx = std::clamp(static_cast<float>(FreqScrollPos) / 10.0f, 0.0f, 1000.0f);
    } else if (id == 338) {
        LevelZoomPos = TrackInvertedScroll(code, position, bar, 1000, p.Zoomy);
        p.Zoomy = static_cast<int16_t>(LevelZoomPos);
    } else if (id == 339) {
        FilterZoomPos =
            TrackInvertedScroll(code, position, bar, 1000, static_cast<int32_t>(p.Zoomy_Filter));
        p.Zoomy_Filter = static_cast<float>(FilterZoomPos);
    } else {
        // Scroll bars with other ids leave the picture alone.
        return;
    }
    RedrawAll();
}

void CSpectralFilterDlg::FillSampleList() {
    auto* list = dynamic_cast<ComboBoxControl*>(getItem(kSampleList));
    if (list == nullptr)
        return;
    list->resetContent();
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::path(platform::ProgramFolder()) / "vocoder";
    // Creates the folder if needed. Errors go into ec, and an iterator that cannot be opened
    // starts at its end, which leaves the list without files.
    std::filesystem::create_directories(folder, ec);
    for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
        std::string ext = f.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        // Names are listed without extension, and a name already present is not added twice.
        if (ext == ".wav" && list->findStringExact(f.path().stem().string()) < 0)
            list->addString(f.path().stem().string());
    }
    const std::string last = gVocoderSettings.SecondSampleName.empty()
                                 ? std::string("MorphSample")
                                 : gVocoderSettings.SecondSampleName;
    ProjektInfo* source = SourceOf(projekt_);
    // Two passes over the open projects: the one with the last used name is added first, then the
    // others.
    for (bool chosen : {true, false})
        for (ProjektInfo* p : NodeRange<ProjektInfo>(&gAppState->as_PhysicalProjects)) {
            // Leaves out the edited project, its source, arrangements and projects without a first
            // track.
            if (p == projekt_ || p == source || IsArrangement(p) || TrackAt(p, 0) == nullptr)
                continue;
            if ((last == p->pi_Name) != chosen)
                continue;
            if (list->findStringExact(p->pi_Name) < 0)
                list->addString(p->pi_Name);
        }
    list->setCurSel(0);
}

// Resolves the selected name to an open project first and to a file in the vocoder folder second.
// Without a selection, or when both fail, the shared setting receives null, so callers have to
// check second_.
void CSpectralFilterDlg::ChooseSecondSample() {
    auto* list = dynamic_cast<ComboBoxControl*>(getItem(kSampleList));
    second_ = nullptr;
    if (list != nullptr && list->getCurSel() >= 0) {
        const std::string name = list->getLBText(list->getCurSel());
        second_ = FindProjektByName(name.c_str(), 1);
        if (second_ == nullptr) {
            const std::string path = platform::ProgramFolder() + "/vocoder/" + name + ".wav";
            second_ = LoadVocoderSample(path);
        }
        // Remembered for the next FillSampleList, even if no sample could be found under the name.
        gVocoderSettings.SecondSampleName = name;
    }
    gVocoderSettings.SecondSample = second_;
}

LResult CSpectralFilterDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    const SpectrumArea& a = view_.Area();
    switch (msg) {
    case WM_PAINT: {
        const LResult r = CBackgroundDlg::onMessage(msg, wp, lp);
        // Painted after the base class, so the curves lie on top of the background. The canvas
        // arrives in lp.
        if (lp != 0 && SpectralCurvesReady())
            Paint(*CanvasFromParam(lp), a.left, a.right);
        return r;
    }
    case WM_COMMAND:
        // OK and Cancel go on to the base class; the other commands are looked up in commands_.
        if (LoWord(wp) != IDOK && LoWord(wp) != IDCANCEL) {
            commands_.dispatch(static_cast<int>(LoWord(wp)));
            return 0;
        }
        break;
    case WM_FADER_VERTICAL:
    case WM_FADER_HORIZONTAL:
        OnFader(static_cast<int>(wp), static_cast<int>(lp));
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // lp carries the control that scrolled. When it is null the message goes to the base
        // class.
        if (auto* w = reinterpret_cast<Window*>(lp)) {
            // The position travels in 16 bits and is read as signed; the largest range used here,
            // 10000, fits.
            OnScroll(w->id(), LoWord(wp), static_cast<int16_t>(HiWord(wp)));
            return 0;
        }
        break;
    case WM_LBUTTONDOWN: {
        const Point at = PointFromLParam(lp);
        if (at.x > a.left && at.x < a.right && at.y > a.top && at.y < a.bottom) {
            // Capturing the mouse keeps moves and the button release coming when the pointer
            // leaves the area during a drag.
            setCapture();
            view_.ButtonDown(at.x);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (view_.Drawing()) {
            const Point at = PointFromLParam(lp);
            if (view_.Move(at.x, at.y))
                RedrawAll();
        }
        return 0;
    case WM_LBUTTONUP:
        if (view_.Drawing()) {
            const Point at = PointFromLParam(lp);
            // Releases the capture if this window still holds it, as it may have passed to another
            // one during the drag.
            if (Window::capture() == this)
                releaseCapture();
            if (view_.ButtonUp(at.x, at.y))
                RedrawAll();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        const Point at = PointFromLParam(lp);
        if (at.x > a.left && at.x < a.right && at.y > a.top && at.y < a.bottom &&
            view_.DoubleClick())
            RedrawAll();
        return 0;
    }
    case WM_NOTIFY: {
        auto* r = reinterpret_cast<ToolTipRequest*>(lp);
        if (r != nullptr && r->hdr.code == TTN_NEEDTEXT) {
            // Pairs of control id and string resource id; a control that is not listed gets no
            // text and the answer 0.
            static constexpr std::array<std::pair<int, uint32_t>, 14> kTips = {{{373, 2182},
                                                                                {352, 2183},
                                                                                {705, 2184},
                                                                                {580, 2185},
                                                                                {114, 2186},
                                                                                {581, 2187},
                                                                                {700, 2188},
                                                                                {701, 2189},
                                                                                {702, 2190},
                                                                                {703, 2191},
                                                                                {704, 2192},
                                                                                {251, 2193},
                                                                                {351, 2194},
                                                                                {354, 2195}}};
            for (const auto& [control, text] : kTips)
                if (control == r->hdr.idFrom) {
                    SetToolTipText(*r, LoadResString(text));
                    return 1;
                }
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

bool CSpectralFilterDlg::preTranslateMessage(uint32_t msg, WParam wp, LParam lp) {
    // 32 is the space character. Returning true consumes it, so the focused control does not
    // receive it.
    if (msg == WM_CHAR && wp == 32) {
        TogglePreview();
        return true;
    }
    return CBackgroundDlg::preTranslateMessage(msg, wp, lp);
}

// Counterpart to OpenSettings: drops the pointer without deleting the window and enables the two
// buttons again.
void CSpectralFilterDlg::SettingsClosed() {
    settings_ = nullptr;
    for (int item : {IDOK, 1009})
        if (Window* w = getItem(item))
            w->enableWindow(true);
}

void CSpectralFilterDlg::onOK() {
    // OK is refused while the settings are open or when playback could not be stopped.
    if (settings_ != nullptr)
        return;
    StopPreviewIfPlaying();
    if (Playback().PlayingFlag.load())
        return;
    SaveSpectralPreset();
    SaveSpectralParams();
    SpectralRealtime = 0;
    if (Vocoder())
        ChooseSecondSample();
    // Reads the check box and scroll bars into their variables while the controls still exist.
    // Unlike onCancel, this path does not free the spectral buffers.
    updateData(true);
    endDialog(IDOK);
}

void CSpectralFilterDlg::onCancel() {
    StopPreviewIfPlaying();
    if (Playback().PlayingFlag.load())
        return;
    // sendMessage returns after the settings window has handled the close, so it is dealt with
    // before the buffers are freed.
    if (settings_ != nullptr)
        settings_->sendMessage(WM_CLOSE, 0, 0);
    // Cancelling saves the preset as well, ahead of the free while the buffers still exist, so the
    // next opening can load it.
    SaveSpectralPreset();
    FreeSpectralBuffers();
    SaveSpectralParams();
    endDialog(IDCANCEL);
}

namespace {

int RunSpectralDlg(ProjektInfo* projekt, int32_t type) {
    // Set before the dialog is constructed, because the constructor and Vocoder() read it.
    SpectralRunType = type;
    if (type == 1)
        NotifyAllSynths(10);
    StopPlayback();
    Playback().PlayState.store(0);
    CSpectralFilterDlg dialog(projekt, MainFrameWindow());
    if (OptionFlags2 & kFlag2ToolTips)
        dialog.enableToolTips(true);
    const int code = dialog.doModal();
    if (code == IDOK) {
        // After OK the synths are notified once more for type 1 and playback is stopped again, so
        // the caller starts with nothing playing; Cancel returns 0 directly.
        if (type == 1)
            NotifyAllSynths(10);
        StopPlayback();
        Playback().PlayState.store(0);
        return 1;
    }
    return 0;
}

} // namespace

int RunFreehandFilterDlg(ProjektInfo* projekt) {
    return RunSpectralDlg(projekt, 1);
}

int RunVocoderDlg(ProjektInfo* projekt) {
    return RunSpectralDlg(projekt, 4);
}

// Renders one block of the preview into the play unit's output and moves the position on. Without
// a project, a block or room for one value it returns with the position unchanged.
void FillSpectralPreviewBlock(PlayUnit* unit) {
    ProjektInfo* object = unit->pu_Project;
    if (object == nullptr)
        return;
    const bool ring = unit->pu_DsMode != 0;
    const int32_t count = std::max(unit->pu_BufferCount, 1);
    // Ring mode uses block 0; otherwise the current buffer number is clamped to the existing ones.
    const int32_t index = ring ? 0 : std::clamp(unit->pu_CurrentBuffer, 0, count - 1);
    auto* block = reinterpret_cast<int16_t*>(unit->pu_OutBlocks[index]);
    const int32_t values = unit->pu_BufferBytes / 2;
    if (block == nullptr || values <= 0)
        return;
    // The ring's renderer holds the engine lock already.
    RenderSpectralPreview(object, block, values, ring);
    // The position counts frames, not values: 4096 bytes are 2048 values, which in stereo advance
    // it by 1024.
    unit->pu_PlayPosition += values / ChannelsOf(object);
    // Moves round the buffers: with four of them, index 3 is followed by 0. In ring mode the
    // number is left alone.
    if (!ring)
        unit->pu_CurrentBuffer = (index + 1) % count;
}
