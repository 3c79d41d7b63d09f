/*
 * Runs a modal dialog that finds the tempo of an arrangement entry from taps, a typed value, a
 * fader or a sector holding a known number of beats. The handlers change one shared session and
 * then bring the tempo field, the fader and the wave view into line with it. `RunBpmDetectorDlg`
 * opens the session, runs the dialog and afterwards takes over the tempo or starts the effect that
 * was asked for. While the dialog is open, `gOpen` lets playback and the tool tip setting reach it
 * from outside.
 */
#include "arranger/shell/dialogs/effects/bpm_detector_dlg.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/effects/application/effect_application.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/dialog_sample_views.h"
#include "arranger/shell/view/view_cursor.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/drawing/cursor.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

constexpr uint32_t kToolTipsOption = 0x8; // of the second option word
constexpr int kTempoEdit = 103;
constexpr int kBeatsEdit = 472;
constexpr int kPromptText = 611;
constexpr int kLoopCheck = 617;
constexpr int kFader = 663;
constexpr int kTapFrame = 714;
constexpr int kFaderFrame = 715;
constexpr int kFocusLabel = 712;

struct BpmButton {
    int id;
    const char* bitmap;
    int width, height;
};

// The bitmap entry is the common stem of two files; `onInitDialog` adds _u.bmp and _d.bmp for the
// up and pressed pictures. An entry's index also picks its object in `buttons_`, so the table must
// not grow beyond that array.
constexpr BpmButton kButtons[20] = {
    {542, "bitmaps\\KXBtnSCLeft", 20, 12},    {543, "bitmaps\\KXBtnSCRight", 20, 12},
    {545, "bitmaps\\KXBtnECLeft", 20, 12},    {544, "bitmaps\\KXBtnECRight", 20, 12},
    {708, "bitmaps\\KXBtnRangeLeft", 20, 12}, {710, "bitmaps\\KXBtnRangeRight", 20, 12},
    {651, "bitmaps\\KXBtnToStart", 16, 16},   {652, "bitmaps\\KXBtnToEnd", 16, 16},
    {653, "bitmaps\\KXBtn_150_30", 150, 30},  {654, "bitmaps\\KXBtn_100_18", 100, 18},
    {655, "bitmaps\\KXBtn_60_18", 60, 18},    {656, "bitmaps\\KXBtn_60_18", 60, 18},
    {657, "bitmaps\\KXBtn_75_18", 75, 18},    {320, "bitmaps\\KXBtn_100_18", 100, 18},
    {548, "bitmaps\\KXBtn_100_18", 100, 18},  {660, "bitmaps\\KXBtn_100_18", 100, 18},
    {659, "bitmaps\\KXBtn_100_18", 100, 18},  {716, "bitmaps\\KXBtn_100_18", 100, 18},
    {718, "bitmaps\\KXBtn_100_18", 100, 18},  {57670, "bitmaps\\KXBtn_100_18", 100, 18},
};

struct Tip {
    int control;
    uint32_t string;
};

constexpr Tip kTips[] = {
    {320, IDS_BPM_TIP_CUT},         {548, IDS_BPM_TIP_SPLIT},     {654, IDS_BPM_TIP_PLAY},
    {651, IDS_BPM_TIP_TO_START},    {652, IDS_BPM_TIP_TO_END},    {660, IDS_BPM_TIP_OK},
    {657, IDS_BPM_TIP_PRECISION},   {655, IDS_BPM_TIP_ZOOM_IN},   {656, IDS_BPM_TIP_ZOOM_OUT},
    {542, IDS_BPM_TIP_S_BACK},      {543, IDS_BPM_TIP_S_ON},      {545, IDS_BPM_TIP_E_BACK},
    {544, IDS_BPM_TIP_E_ON},        {659, IDS_BPM_TIP_CANCEL},    {32651, IDS_BPM_TIP_HELP},
    {708, IDS_BPM_TIP_SECTOR_BACK}, {710, IDS_BPM_TIP_SECTOR_ON}, {716, IDS_BPM_TIP_STRETCH},
    {718, IDS_BPM_TIP_RESAMPLE},
};

CBpmDetectorDlg* gOpen = nullptr;

bool Playing() {
    return Playback().PlayingFlag.load() != 0;
}

// Gives the left edge that centres an item: over a frame from 100 to 300, a width of 150 starts at
// 100 + 50 / 2 = 125.
int Centred(const Rect& over, int width) {
    return over.left + (over.width() - width) / 2;
}

// The view that the window shows of a track: the last one placed.
ViewRect* ShownView(ProjektInfo* p, SampleInfo* track) {
    if (p == nullptr || track == nullptr)
        return nullptr;
    // The clamp keeps the index inside the array: a view count of 0 still gives view 0, and one
    // above kMaxViews gives the last view.
    return &track->si_Views[std::clamp<int32_t>(p->pi_ViewCount, 1, kMaxViews) - 1];
}

// Compares addresses only and never reads through `t`, so it can be asked before the track is
// used.
bool OwnTrack(ProjektInfo* p, const SampleInfo* t) {
    for (SampleInfo* x : Tracks(p))
        if (x == t)
            return true;
    return false;
}

} // namespace

CBpmDetectorDlg::CBpmDetectorDlg(Window* parent, BpmSession& s)
    : CBackgroundDlg(IDD_BPM_DETECTOR, parent), session(s) {
    BindCommands();
}

CBpmDetectorDlg::~CBpmDetectorDlg() {
    // Clears the pointer only if it is this dialog's, so that the end of one dialog cannot hide
    // another that is open.
    if (gOpen == this)
        gOpen = nullptr;
}

CBpmDetectorDlg* OpenBpmDetector() {
    return gOpen;
}

void CBpmDetectorDlg::doDataExchange(DataExchange& dx) {
    ddxCheck(dx, kLoopCheck, session.loopPieces);
}

bool CBpmDetectorDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const BpmButton& b = kButtons[i];
        CRepeatButton& button = buttons_[i];
        // An item missing from the template is passed over and its button object stays unused.
        if (!subclassItem(b.id, button))
            continue;
        // Both names are kept in locals because the setup record holds bare pointers into them;
        // they must live until `Setup` has returned.
        const std::string up = std::string(b.bitmap) + "_u.bmp";
        const std::string down = std::string(b.bitmap) + "_d.bmp";
        ButtonSetup s;
        s.id = b.id;
        s.upBitmap = up.c_str();
        s.downBitmap = down.c_str();
        s.style = RB_CAPTION_FROM_ITEM;
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(255, 255, 255);
        button.Setup(s);
        const Rect r = button.windowRect();
        // Keeps the item's place but forces the size of its bitmap, whatever size the template
        // gave it.
        button.moveWindow(r.left, r.top, b.width, b.height);
    }
    // Tap Tempo over its frame, 12 pixels above Play/Stop; Précision under
    // the tempo field.
    Window* tap = getItem(653);
    Window* play = getItem(654);
    Window* tapFrame = getItem(kTapFrame);
    if (tap != nullptr && play != nullptr && tapFrame != nullptr)
        tap->moveWindow(Centred(tapFrame->windowRect(), 150), play->windowRect().top - 12, 150, 30);
    Window* precision = getItem(657);
    Window* tempo = getItem(kTempoEdit);
    if (precision != nullptr && tempo != nullptr)
        precision->moveWindow(Centred(tempo->windowRect(), 75), precision->windowRect().top, 75,
                              18);
    if (subclassItem(kFader, fader_)) {
        FaderSetup f;
        f.id = kFader;
        f.maximum = 30000;
        f.initialValue = static_cast<int16_t>(0);
        f.owner = this;
        f.thumbBitmap = f.thumbAtDefaultBitmap = "Bitmaps\\KXFader_Thumb.bmp";
        f.trackBitmap = "Bitmaps\\KXFadeBK_150_18.bmp";
        f.style = FD_HORIZONTAL;
        fader_.Setup(f);
        // The fader works in hundredths of a BPM, so its range covers 0 to 300 BPM; a tempo of
        // 120.5 stands at position 12050.
        fader_.SetRange(0, 30000);
        const Rect frame = getItem(kFaderFrame) != nullptr ? getItem(kFaderFrame)->windowRect()
                                                           : fader_.windowRect();
        fader_.moveWindow(Centred(frame, 150), fader_.windowRect().top, 150, 18);
        fader_.SetPos(static_cast<int>(session.tempo * 100));
        fader_.invalidate();
    }
    // The view is drawn where the frame item lies; the item itself would
    // paint over it.
    if (Window* w = getItem(kBpmViewItem))
        w->showWindow(SW_HIDE);
    if (Window* w = getItem(kPromptText))
        w->setText(LoadResString(IDS_BPM_TAP_PROMPT));
    ShowTempo("%.2f");
    setItemText(kBeatsEdit, std::to_string(session.beats));
    EnableTips((OptionFlags2 & kToolTipsOption) != 0);
    centerWindow(parentWindow());
    return true;
}

void CBpmDetectorDlg::EnableTips(bool on) {
    enableToolTips(on);
}

void CBpmDetectorDlg::ShowTempo(const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, session.tempo);
    setItemText(kTempoEdit, text);
    // Remembers what the dialog itself wrote, so that `TakeTypedTempo` can tell typed text from a
    // rounded display.
    shownTempo_ = text;
}

void CBpmDetectorDlg::TakeTypedTempo() {
    // Reads the field only if its text was changed. A tempo of 123.456 is shown as 123.46; reading
    // that back without need would replace the exact value by the rounded one.
    if (getItemText(kTempoEdit) != shownTempo_)
        OnTempoTyped();
}

// Takes the beat count without waiting for the field to lose the focus, as buttons and keys may
// act before that. The replacement text is dropped here; only `OnBeatsTyped` writes it into the
// field.
void CBpmDetectorDlg::ReadBeats() {
    std::string replaced;
    const std::string text = getItemText(kBeatsEdit);
    session.beats = static_cast<int32_t>(ReadBpmBeatsText(text.c_str(), replaced));
}

// Passes the sector's length in milliseconds together with the beat count: 88200 samples at a rate
// of 44100 are 2000 ms. The fader and the field are set afterwards because they show the tempo
// that comes out of this.
void CBpmDetectorDlg::TempoFromSector() {
    ReadBeats();
    SetBpmTempo(session, session.beats,
                static_cast<double>(BpmEnd(session) - BpmStart(session)) * 1000.0 / session.rate);
    fader_.SetPos(static_cast<int>(session.tempo * 100));
    ShowTempo("%.2f");
}

void CBpmDetectorDlg::Redraw() {
    ProjektInfo* p = session.source;
    if (p == nullptr || !exists())
        return;
    DrawWaveInDialogBuffered(p, this);
    // The view has just been drawn afresh, so no old sector mark is left to erase.
    DrawSector(false);
}

void CBpmDetectorDlg::RedrawAtTempo() {
    ProjektInfo* p = session.source;
    if (p == nullptr)
        return;
    const double saved = p->pi_Tempo;
    // The view is drawn from the project's tempo, so the session's tempo is lent to it for this
    // one drawing and the old value is put back.
    p->pi_Tempo = session.tempo;
    Redraw();
    p->pi_Tempo = saved;
}

// Marks the sector on the entry's track and, if there is a twin, on the twin's track. With `erase`
// the rectangle kept from the last call is inverted once more to remove it; callers that have just
// redrawn the view must pass false, or they would leave a stray mark.
void CBpmDetectorDlg::DrawSector(bool erase) {
    ProjektInfo* p = session.source;
    if (p == nullptr || session.entry == nullptr || !exists())
        return;
    ViewRect* shown = ShownView(p, session.entry->ple_Sample);
    int32_t left = 0, right = 0;
    if (shown == nullptr || !BpmSectorColumns(session, *shown, left, right))
        return;
    WindowDC dc(this, true);
    SampleInfo* tracks[2] = {session.entry->ple_Sample,
                             session.twin != nullptr ? session.twin->ple_Sample : nullptr};
    for (int i = 0; i < 2; ++i) {
        // A track that does not belong to the source project is skipped before its views are read.
        if (tracks[i] == nullptr || !OwnTrack(p, tracks[i]))
            continue;
        ViewRect* v = ShownView(p, tracks[i]);
        if (erase)
            RotInvertRect(dc, sector_[i], p);
        BpmSectorColumns(session, *v, left, right);
        const Rect r{left, v->vr_Top, right, v->vr_Top + v->vr_Height};
        RotInvertRect(dc, r, p);
        sector_[i] = r;
    }
}

// Carries out what the tap logic decided; that logic only fills in the step and leaves windows,
// timers and playback to this method. Stops come before starts, so a step that asks for both
// restarts the timer or the playback.
void CBpmDetectorDlg::Apply(const BpmTapStep& step) {
    char text[256];
    switch (step.prompt) {
    case BpmPrompt::kStart:
        setItemText(kPromptText, LoadResString(IDS_BPM_TAP_PROMPT));
        break;
    case BpmPrompt::kNeedTaps:
        // The string resource serves as the format, so every translation of it needs exactly one
        // integer placeholder for the number.
        std::snprintf(text, sizeof text, LoadResString(IDS_BPM_TAP_NEEDED), step.number);
        setItemText(kPromptText, text);
        break;
    case BpmPrompt::kTapNumber:
        std::snprintf(text, sizeof text, "Tap %d", step.number);
        setItemText(kPromptText, text);
        break;
    case BpmPrompt::kKeep:
        break;
    }
    if (step.killEndTimer)
        killTimer(kBpmEndTimer);
    if (step.killPauseTimer)
        killTimer(kBpmPauseTimer);
    if (step.setPauseTimer)
        setTimer(kBpmPauseTimer, static_cast<uint32_t>(kBpmPauseMs));
    // A negative time means that no end timer is wanted. A time of 0 becomes 1 ms, so the end
    // still arrives as a timer message.
    if (step.endTimerMs >= 0)
        setTimer(kBpmEndTimer, static_cast<uint32_t>(std::max<int64_t>(step.endTimerMs, 1)));
    if (step.stopPlay && Playing())
        StopPlayback();
    if (step.startPlay && session.source != nullptr)
        PlayDocument(session.source, 0, 0);
    if (step.tempoChanged) {
        fader_.SetPos(static_cast<int>(session.tempo * 100));
        ShowTempo("%.2f");
    }
    if (step.finished)
        Redraw();
}

void CBpmDetectorDlg::OnTap() {
    // The beats are read first because the tap is worked out on the session, which may not yet
    // know a number just typed.
    ReadBeats();
    Apply(BpmTap(session, UiClock().nowMs(), Playing()));
}

// The pause timer and the end timer both come here: either one ends the tapping.
void CBpmDetectorDlg::OnTimer() {
    Apply(EndBpmTapping(session));
}

void CBpmDetectorDlg::OnPlayStop() {
    killTimer(kBpmPauseTimer);
    killTimer(kBpmEndTimer);
    // Play/Stop drops a tap series in progress. Both timers are already stopped, so neither can
    // end a series that no longer counts.
    session.tapCount = -1;
    setItemText(kPromptText, LoadResString(IDS_BPM_TAP_PROMPT));
    ProjektInfo* p = session.source;
    if (p == nullptr)
        return;
    if (!Playing()) {
        // The width to follow is the visible width, but at least six seconds and at most the whole
        // length. At a rate of 44100 a view of 88200 samples gives 264600, or 200000 if the
        // project is only that long.
        session.followWidth = std::min(
            p->pi_Size, std::max(BpmViewEnd(session) - BpmViewStart(session), 6 * session.rate));
        p->pi_PlayFlags &= ~PF_OUTSIDE;
        PlayDocument(p, 0, 0);
    } else {
        StopPlayback();
        p->pi_MarkedRange.mr_End = BpmEnd(session);
    }
}

void CBpmDetectorDlg::OnTempoTyped() {
    std::string replaced;
    const std::string text = getItemText(kTempoEdit);
    session.tempo = ReadBpmTempoText(text.c_str(), replaced);
    // The reader hands back a text only when the typed one has to be replaced; otherwise the field
    // keeps what was typed.
    if (!replaced.empty())
        setItemText(kTempoEdit, replaced);
    // Noted from the field after any replacement, so the same text is not taken a second time when
    // the dialog closes.
    shownTempo_ = getItemText(kTempoEdit);
    RedrawAtTempo();
    fader_.SetPos(static_cast<int>(session.tempo * 100));
}

void CBpmDetectorDlg::OnBeatsTyped() {
    std::string replaced;
    const std::string text = getItemText(kBeatsEdit);
    const double beats = ReadBpmBeatsText(text.c_str(), replaced);
    if (!replaced.empty())
        setItemText(kBeatsEdit, replaced);
    SetBpmBeats(session, static_cast<int32_t>(beats));
    RedrawAtTempo();
    fader_.SetPos(static_cast<int>(session.tempo * 100));
    // One decimal is for display only: a tempo of 123.456 appears as 123.5 while the session keeps
    // the full value.
    ShowTempo("%.1f");
}

void CBpmDetectorDlg::OnFader(int32_t position) {
    ReadBeats();
    // E follows a drag of the fader, not its keys while the pointer is
    // elsewhere.
    const Point at = screenToClient(CursorScreenPosition());
    // These are fixed client coordinates with both edges included, not the fader's own rectangle,
    // so they have to be kept in step with the layout in the template.
    const bool over = at.x >= 11 && at.x <= 159 && at.y >= 16 && at.y <= 32;
    BpmFaderMoved(session, position, over);
    ShowTempo("%3.1f");
    // Without the pointer over the fader only the tempo text changes, and the view is left alone.
    if (over)
        Redraw();
}

void CBpmDetectorDlg::OnZoom(bool in) {
    ProjektInfo* p = session.source;
    if (p == nullptr)
        return;
    if (in)
        ZoomInView(p);
    else
        ZoomOutView(p);
    // Worked out again after the zoom, since the visible width has changed; the limits are those
    // used at the start of playback.
    session.followWidth = std::min(
        p->pi_Size, std::max(BpmViewEnd(session) - BpmViewStart(session), 6 * session.rate));
    Redraw();
}

// Serves both the playback position and the two jump buttons, and redraws only if the view really
// moved.
void CBpmDetectorDlg::Follow(int32_t position, int32_t width) {
    if (FollowBpmPosition(session, position, width))
        Redraw();
}

void CBpmDetectorDlg::OnPrecision() {
    ReadBeats();
    int32_t period = 0;
    const double tempo = RefineBeatTempo(BpmBeatSource(session), BpmStart(session), BpmEnd(session),
                                         session.beats, &period);
    // `period` is in samples and is turned into milliseconds here. The refined tempo is stored
    // after this call, because the call sets a tempo of its own that would otherwise replace it.
    SetBpmTempo(session, session.beats, period * 1000.0 / session.rate);
    session.tempo = tempo;
    fader_.SetPos(static_cast<int>(session.tempo * 100));
    ShowTempo("%.2f");
}

// The common way out for every button. Timers and playback are stopped before the dialog ends, so
// nothing of them acts on a dialog that is closing.
void CBpmDetectorDlg::Leave(int code) {
    killTimer(kBpmPauseTimer);
    killTimer(kBpmEndTimer);
    StopPlayback();
    Playback().PlayState.store(0);
    endDialog(code);
}

void CBpmDetectorDlg::onOK() {
    // Enter ends the dialog before the field reports that it lost the focus.
    TakeTypedTempo();
    ReadBeats();
    // Keeps the tempo at 1 BPM or more before the entry is moved to a beat, as the field and the
    // fader can go down to lower values.
    session.tempo = std::max(session.tempo, 1.0);
    MoveBpmEntryToBeat(session);
    Leave(IDOK);
}

void CBpmDetectorDlg::onCancel() {
    Leave(IDCANCEL);
}

void CBpmDetectorDlg::OnCut() {
    TakeTypedTempo();
    ReadBeats();
    // Brings the loop check box into the session before the entry is cut.
    updateData(true);
    CutBpmEntryToSector(session);
    RedrawChangedTracks(session.arrangement);
    // Ending with IDOK also makes `RunBpmDetectorDlg` take over the tempo, as after OK.
    Leave(IDOK);
}

// Works in the same order as `OnCut`: the fields are read first, then the arrangement is changed,
// then its tracks are redrawn while the session is still in use.
void CBpmDetectorDlg::OnSplit() {
    TakeTypedTempo();
    ReadBeats();
    updateData(true);
    SplitBpmEntryIntoPieces(session);
    RedrawChangedTracks(session.arrangement);
    Leave(IDOK);
}

void CBpmDetectorDlg::OnStretch() {
    ProjektInfo* a = session.arrangement;
    float detected = static_cast<float>(session.tempo);
    float target = static_cast<float>(a->pi_Tempo);
    // The number dialog changes both tempos in place. The target is the divisor below, so 0 is
    // turned away even though the allowed range starts at 30.
    if (CurrentServices().RunNumbersExDlg(detected, target, IDS_TIMESTRETCH_TITLE,
                                          IDS_TIMESTRETCH_TEXT, 30.0f, 200.0f) &&
        target != 0.0f)
        pending = EffectRequest{a, 33134, detected / target};
    // IDCANCEL keeps the arrangement's tempo as it is; the pending request does not depend on the
    // code and is still carried out.
    Leave(IDCANCEL);
}

void CBpmDetectorDlg::OnResample() {
    float percent = static_cast<float>(BpmResamplePercent(session));
    if (CurrentServices().RunNumbersDlg(percent, IDS_RESAMPLING_TITLE, IDS_RESAMPLING_TEXT, 50.0f,
                                        200.0f) &&
        percent != 0.0f)
        pending = EffectRequest{session.arrangement, 33133, 100.0f / percent};
    Leave(IDCANCEL);
}

// Ties the control ids to their handlers once, from the constructor. The handlers capture this
// dialog, so the map must not outlive it.
void CBpmDetectorDlg::BindCommands() {
    CommandMap& m = commands_;
    // Moves a marker by a beat, then takes the tempo of the sector.
    const auto stepMarker = [this](bool start, bool forward, int32_t whole) {
        StepMarkerToBeat(session, start, forward, whole);
        TempoFromSector();
        Redraw();
    };

    m.on(654, [this](int) { OnPlayStop(); });
    m.on(653, [this](int) { OnTap(); });
    m.on(kTempoEdit, [this](int) {
        // Only leaving the field counts. Each keystroke, and each text the dialog sets itself,
        // sends other codes that must not start a calculation.
        if (commandCode_ == EN_KILLFOCUS)
            OnTempoTyped();
    });
    m.on(kBeatsEdit, [this](int) {
        if (commandCode_ == EN_KILLFOCUS)
            OnBeatsTyped();
    });
    m.onRange(655, 656, [this](int id) { OnZoom(id == 655); });
    m.on(320, [this](int) { OnCut(); });
    m.on(548, [this](int) { OnSplit(); });
    // 542 and 543 move the start, 544 and 545 the end. Forward is 543 and 544, so the end's two
    // ids run in the opposite order to the start's.
    m.onRange(542, 545, [stepMarker](int id) {
        stepMarker(id == 543 || id == 542, id == 543 || id == 544, 0);
    });
    // These two use the start marker with the last argument set to 1, where the four single-marker
    // buttons pass 0.
    for (int id : {710, 708})
        m.on(id, [stepMarker](int which) { stepMarker(1, which == 710, 1); });
    // Jumps to the sector's start or end with the present view width, so the zoom does not change.
    m.onRange(651, 652, [this](int id) {
        Follow(id == 651 ? BpmStart(session) : BpmEnd(session),
               BpmViewEnd(session) - BpmViewStart(session));
    });
    m.on(657, [this](int) { OnPrecision(); });
    // Takes the new state at once and moves the focus to a label. If the check box kept it, the
    // space bar would toggle the box as well as start or stop playback.
    m.on(kLoopCheck, [this](int) {
        updateData(true);
        if (Window* w = getItem(kFocusLabel))
            w->setFocus();
    });
    m.on(716, [this](int) { OnStretch(); });
    m.on(718, [this](int) { OnResample(); });
    m.on(660, [this](int) { onOK(); });
    m.on(659, [this](int) { onCancel(); });
}

// A handled message returns from its case; one that breaks out, for example because there is no
// source project, goes on to the base class.
LResult CBpmDetectorDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    ProjektInfo* p = session.source;
    switch (msg) {
    case WM_PAINT: {
        // The base class paints first; the wave and the sector mark then go on top, or the
        // background would cover them.
        const LResult r = CBackgroundDlg::onMessage(msg, wp, lp);
        if (p != nullptr && lp != 0) {
            p->pi_Tempo = session.tempo;
            // At a rate of 44100 and 120 BPM a beat is 22050 samples. The lower limit of 1 keeps a
            // tempo of 0 from becoming a division by zero.
            p->pi_SamplesPerBeat = session.rate * 60.0 / std::max(session.tempo, 1.0);
            Rect area;
            if (Window* w = getItem(kBpmViewItem)) {
                area = w->windowRect();
                DrawWaveInDialogBufferedInDC(*CanvasFromParam(lp), p, area);
            }
        }
        DrawSector(false);
        return r;
    }
    case WM_TIMER:
        if (wp == kBpmPauseTimer || wp == kBpmEndTimer) {
            OnTimer();
            return 0;
        }
        break;
    case WM_FADER_HORIZONTAL:
        if (static_cast<int>(wp) == kFader) {
            OnFader(static_cast<int32_t>(lp));
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* r = reinterpret_cast<ToolTipRequest*>(lp);
        if (r != nullptr && r->hdr.code == TTN_NEEDTEXT) {
            // The table is searched by control id; a control without an entry gets no text and the
            // request ends with 0.
            for (const Tip& t : kTips) {
                if (t.control == r->hdr.idFrom) {
                    SetToolTipText(*r, LoadResString(t.string));
                    return 1;
                }
            }
            return 0;
        }
        break;
    }
    case WM_COMMAND:
        // OK and Cancel are left to the base class; all other commands go through the map and are
        // not passed on.
        if (LoWord(wp) != IDOK && LoWord(wp) != IDCANCEL) {
            // Handlers that care read the notification code here.
            commandCode_ = static_cast<int>(HiWord(wp));
            // The map hands on only the id, so the notification code has to be stored before this
            // call.
            commands_.dispatch(static_cast<int>(LoWord(wp)));
            return 0;
        }
        break;
    case WM_RBUTTONDOWN:
        if (p != nullptr) {
            const Point at = PointFromLParam(lp);
            FindCursorAtPoint(p, at.x, at.y, static_cast<uint32_t>(wp), 0, nullptr);
            // The click can have changed the sector, so the tempo is taken from it again before
            // the view is drawn.
            TempoFromSector();
            Redraw();
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        if (p != nullptr) {
            // The sector is noted before the mouse handling so that a change can be seen
            // afterwards. A press or a changed sector gives a new tempo, a plain release only a
            // redraw, and a move that changes nothing costs no drawing.
            const int32_t start = BpmStart(session), end = BpmEnd(session);
            RangeViewMouseInDialog(this, p, msg, static_cast<uint32_t>(wp), PointFromLParam(lp));
            if (msg == WM_LBUTTONDOWN || BpmStart(session) != start || BpmEnd(session) != end) {
                TempoFromSector();
                Redraw();
            } else if (msg == WM_LBUTTONUP) {
                Redraw();
            }
            // After the press, move or release the drag's state is current.
            sendMessage(WM_SETCURSOR, 0, lp);
            return 0;
        }
        break;
    case WM_SETCURSOR: {
        // `lp` is read as a client point, which is what the mouse cases send along.
        const Point at = PointFromLParam(lp);
        SetWindowCursor(this, BpmSizeCursorAt(session, at.x, at.y) ? CursorShape::SizeWE
                                                                   : CursorShape::Arrow);
        return 1;
    }
    default:
        break;
    }
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

bool CBpmDetectorDlg::preTranslateMessage(uint32_t msg, WParam wp, LParam lp) {
    // The character then reaches the edit that has the focus, too.
    if (msg == WM_CHAR) {
        // Seen before the focused control gets the character, so the space bar and T work wherever
        // the focus is.
        if (wp == ' ')
            OnPlayStop();
        else if (wp == 'T' || wp == 't')
            OnTap();
    }
    return CBackgroundDlg::preTranslateMessage(msg, wp, lp);
}

void RunBpmDetectorDlg(ProjektInfo* arrangement) {
    BpmSession session;
    // Nothing is shown and playback goes on if no session can be opened for the arrangement.
    if (!OpenBpmSession(session, arrangement))
        return;
    StopPlayback();
    // The session is declared before the dialog built on it and so outlives it; its results are
    // still needed after the dialog has ended.
    CBpmDetectorDlg dlg(MainFrameWindow(), session);
    gOpen = &dlg;
    const int code = dlg.doModal();
    // OK, cut and split end with IDOK and take the tempo over; stretch, resample and cancel do
    // not.
    if (code == IDOK)
        TakeBpmTempo(session);
    gOpen = nullptr;
    if (dlg.pending.command != 0) {
        // The effect starts only once the modal loop is over and `gOpen` is cleared, so playback
        // calls during it no longer reach the dialog. A command of 0 means that none was asked
        // for.
        EffectRequest request = dlg.pending;
        ApplyEffectCommand(&request, 1);
    }
}

// Can be called at any time; with no dialog open it does nothing.
void FollowPlayPositionInBpmDlg(int32_t position, int32_t width) {
    if (gOpen != nullptr)
        gOpen->Follow(position, width);
}

void EnableBpmDlgToolTips(int on) {
    if (gOpen != nullptr)
        gOpen->EnableTips(on != 0);
}
