/*
 * Runs the playback settings dialog and its modal companions for device capabilities and channel
 * devices. A click or edit arrives in onMessage, which keeps the notification code and dispatches
 * the control id through the command map filled in the constructor. The handlers then write the
 * option globals, the current project or the playback state, mostly through the functions of
 * playback_settings, and refresh the controls that depend on the change. The rate has three views
 * (radios, edit, slider) that SetRate keeps in step, with settingText_ marking text the dialog
 * writes itself.
 */
#include "arranger/shell/dialogs/playback/playback_dlg.h"
#include "arranger/audio/midi/midi_object.h"

#include <cstdio>
#include <cstring>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/shell/dialogs/playback/playback_settings.h"
#include "arranger/shell/host/frame_host.h"
#include "libs/paths/paths.h"
#include "platform/audio/audio_backend.h"
#include "platform/ui/controls/controls.h"

using namespace platform;

// Set by the constructor and cleared on each way out: onCancel, postNcDestroy and the destructor.
CPlaybackParamsDlg* PlaybackParamsDlg = nullptr;

namespace {

constexpr int kPlay = 102;
constexpr int kPlayLoop = 32772;
constexpr int kStop = 32773;
constexpr int kRateRadios[5] = {149, 150, 151, 152, 153};
constexpr int kRateEdit = 158;
constexpr int kRateSlider = 140;
constexpr int kShiftRadios[3] = {156, 161, 162};
constexpr int kAutoScroll = 163;
constexpr int kSlow = 164;
constexpr int kFast = 165;
constexpr int kDevices = 157;
constexpr int kWaveMode = 154;
constexpr int kRingMode = 155;
constexpr int kMidiDevices = 159;
constexpr int kSyncFx = 160;
constexpr int kCaps = 212;
constexpr int kChannelDeviceButton = 213;
constexpr int kPlaySession = 707;
constexpr int kFileName = 709;

bool Playing() {
    return Playback().PlayingFlag.load() != 0;
}

bool RingModeOn() {
    return (OptionFlags2 & OPT2_RING_OUTPUT) != 0;
}

// The cast gives null both for an id the dialog lacks and for a control of another type, so
// callers test the result before use.
ComboBoxControl* Combo(const Dialog& d, int id) {
    return dynamic_cast<ComboBoxControl*>(d.getItem(id));
}

ScrollBarControl* Slider(const Dialog& d) {
    return dynamic_cast<ScrollBarControl*>(d.getItem(kRateSlider));
}

} // namespace

CPlaybackParamsDlg::CPlaybackParamsDlg(Window* owner) : CPaintedDlg(IDD_PLAYBACK_PARAMS, owner) {
    PlaybackParamsDlg = this;
    BindCommands();
}

CPlaybackParamsDlg::~CPlaybackParamsDlg() {
    // Compared with this so that a dialog going away late cannot clear the pointer of one opened
    // after it.
    if (PlaybackParamsDlg == this) {
        PlaybackParamsDlg = nullptr;
    }
}

void CPlaybackParamsDlg::postNcDestroy() {
    if (PlaybackParamsDlg == this) {
        PlaybackParamsDlg = nullptr;
    }
    // The window owns its object, so the dialog must be created with new, and nothing may touch a
    // member after this call.
    delete this;
}

void CPlaybackParamsDlg::onCancel() {
    // Cleared before destroy(), because the destruction can end in postNcDestroy deleting this
    // object; no member may be used after that call.
    PlaybackParamsDlg = nullptr;
    destroy();
}

bool CPlaybackParamsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    FillDeviceList();
    if (ComboBoxControl* midi = Combo(*this, kMidiDevices)) {
        midi->resetContent();
        for (const std::string& name : MidiOutputPortNames())
            midi->addString(name);
        // A stored port number past the end of the present list shows no selection, while
        // MidiPlayDevice itself keeps its value until the user picks a port.
        midi->setCurSel(MidiPlayDevice < midi->getCount() ? MidiPlayDevice : -1);
    }
    checkButton(kAutoScroll, (OptionFlags & OPT_AUTO_SCROLL) ? 1 : 0);
    // Slow and fast are two faces of one flag, so exactly one of the pair is checked.
    checkButton(kSlow, (OptionFlags & OPT_FAST_SCROLL) ? 0 : 1);
    checkButton(kFast, (OptionFlags & OPT_FAST_SCROLL) ? 1 : 0);
    char fx[32];
    std::snprintf(fx, sizeof fx, "%g", SyncFX);
    setItemText(kSyncFx, fx);
    ShowSampleRate();
    ShowMixShift();
    return true;
}

// Also runs on every activation of the window, which picks up a project switched or a rate changed
// while the dialog was in the background.
void CPlaybackParamsDlg::ShowSampleRate() {
    rate_ = CurrentProjekt != nullptr ? CurrentProjekt->pi_Rate : rate_;
    // 22050 Hz is slider value 8025, which the inverted bar shows at position 21000 - 8025 =
    // 12975.
    InitInvertedScroll(Slider(*this), kRateSliderMax, SliderFromRate(rate_));
    const int32_t choice = RateChoiceIndex(rate_);
    for (int i = 0; i < 5; ++i) {
        checkButton(kRateRadios[i], i == choice ? 1 : 0);
    }
    // Writing the edit can raise EN_CHANGE like typing does; the flag makes OnTypedRate ignore it,
    // so that showing a rate does not apply it to the project again.
    settingText_ = true;
    setItemInt(kRateEdit, rate_);
    settingText_ = false;
}

void CPlaybackParamsDlg::ShowMixShift() {
    ProjektInfo* p = CurrentProjekt;
    if (p == nullptr) {
        return;
    }
    // A code outside 0 to 2 has no radio button, and the group then stays as it was.
    if (p->pi_FormatCode >= 0 && p->pi_FormatCode <= 2) {
        for (int i = 0; i < 3; ++i) {
            checkButton(kShiftRadios[i], i == p->pi_FormatCode ? 1 : 0);
        }
    }
    checkButton(kPlaySession, (p->pi_Flags2 & PI2_PLAY_SESSION) ? 1 : 0);
}

// Fills the list for the output mode in force, so it has to run again whenever that mode changes.
// In wave mode a row number is the device number kept in PlayDevice; in ring mode it is an index
// into RingDriverTable.
void CPlaybackParamsDlg::FillDeviceList() {
    ComboBoxControl* box = Combo(*this, kDevices);
    const bool ring = RingModeOn();
    checkButton(kWaveMode, ring ? 0 : 1);
    checkButton(kRingMode, ring ? 1 : 0);
    if (box == nullptr) {
        return;
    }
    box->resetContent();
    if (!ring) {
        if (AudioBackend* backend = CurrentPlaybackEnvironment().backend) {
            for (const AudioDeviceCaps& d : backend->devices(AudioDirection::output)) {
                box->addString(d.name);
            }
        }
        box->setCurSel(PlayDevice);
        return;
    }
    int selected = -1;
    for (int32_t i = 0; i < Mixer().RingDriverCount; ++i) {
        box->addString(Mixer().RingDriverTable[i].description);
        // The ring driver is found by its 16-byte guid rather than by row, so the selection holds
        // even if the table order differs. Without a match the list shows no selection.
        if (std::memcmp(Mixer().RingDriverTable[i].guid, Mixer().SelectedRingDriver.guid, 16) ==
            0) {
            selected = i;
        }
    }
    box->setCurSel(selected);
}

// Brings project, slider and radios to one rate. For 44100 the slider value is 19050 and radio 1
// is checked; a rate outside the five choices gives index -1 and clears all radios. Without a
// project only the dialog's own rate_ changes.
void CPlaybackParamsDlg::SetRate(int32_t rate, bool fromEdit) {
    rate_ = rate;
    ApplyProjectRate(CurrentProjekt, rate);
    SetInvertedScrollPos(Slider(*this), kRateSliderMax, SliderFromRate(rate));
    const int32_t choice = RateChoiceIndex(rate);
    for (int i = 0; i < 5; ++i) {
        checkButton(kRateRadios[i], i == choice ? 1 : 0);
    }
    // When the rate came from the edit its text is left alone, since rewriting it would interfere
    // with the user's typing.
    if (!fromEdit) {
        settingText_ = true;
        setItemInt(kRateEdit, rate);
        settingText_ = false;
    }
}

// Both play buttons work as toggles: playback starts only if PlayState is neither 1 nor 2, nothing
// is playing and a project exists. State 1 stops playback and resets the state, state 2 only
// resets it, and the remaining cases stop whatever runs.
void CPlaybackParamsDlg::OnPlay(bool once) {
    ProjektInfo* p = CurrentProjekt;
    const int32_t state = Playback().PlayState.load();
    if (state == 1) {
        if (once) {
            NotifyAllSynths(10);
        }
        StopPlayback();
        Playback().PlayState.store(0);
    } else if (state == 2) {
        Playback().PlayState.store(0);
    } else if (Playing() || p == nullptr) {
        NotifyAllSynths(10);
        StopPlayback();
    } else {
        // PF_ONCE is set or cleared on each start, so the flag of an earlier start with the other
        // button does not carry over.
        p->pi_PlayFlags = once ? (p->pi_PlayFlags | PF_ONCE) : (p->pi_PlayFlags & ~PF_ONCE);
        p->pi_PlayFlags &= ~PF_OUTSIDE;
        NotifyAllSynths(8);
        PlayDocument(p, 0, 0);
    }
}

void CPlaybackParamsDlg::OnMode(bool ring) {
    // The mode cannot change during playback. The click has already moved the radio buttons, so
    // they are put back to the mode in force.
    if (Playing()) {
        checkButton(kWaveMode, RingModeOn() ? 0 : 1);
        checkButton(kRingMode, RingModeOn() ? 1 : 0);
        return;
    }
    // Unit 0 is released while the old mode is still set, before the flag changes and the other
    // output is enabled.
    ReleaseDirectSound(&Playback().PlayUnits[0]);
    if (ring) {
        OptionFlags2 |= OPT2_RING_OUTPUT;
        EnableDirectSoundOutput();
    } else {
        OptionFlags2 &= ~OPT2_RING_OUTPUT;
        EnableWaveOutOutput();
    }
    // Comes after the flag change, because the list reads OPT2_RING_OUTPUT to decide which devices
    // to show.
    FillDeviceList();
}

void CPlaybackParamsDlg::OnFileName() {
    char path[kMaxPath];
    (void)AskPlaySessionFileName(path, sizeof path);
}

void CPlaybackParamsDlg::OnTypedRate() {
    // Half-typed text such as "441" parses to nothing and leaves the rate alone; the full "44100"
    // applies at its last digit.
    if (commandCode_ == EN_CHANGE && !settingText_) {
        if (const std::optional<int32_t> rate = ParseTypedRate(getItemText(kRateEdit))) {
            SetRate(*rate, true);
        }
    }
}

void CPlaybackParamsDlg::OnDeviceChosen() {
    if (commandCode_ != CBN_SELCHANGE) {
        return;
    }
    const int sel = Combo(*this, kDevices) ? Combo(*this, kDevices)->getCurSel() : -1;
    // The row is read in the mode that filled the list, matching FillDeviceList. Wave mode stores
    // it directly, while ring mode copies the table entry and puts its description into play unit
    // 0, cut to the size of that field.
    if (!RingModeOn()) {
        PlayDevice = sel;
    } else if (sel >= 0 && sel < Mixer().RingDriverCount) {
        Mixer().SelectedRingDriver = Mixer().RingDriverTable[sel];
        std::snprintf(Playback().PlayUnits[0].pu_DsDriverName,
                      sizeof Playback().PlayUnits[0].pu_DsDriverName, "%s",
                      Mixer().RingDriverTable[sel].description);
    } else {
        Mixer().SelectedRingDriver = RingDriver{};
    }
}

void CPlaybackParamsDlg::OnMidiDeviceChosen() {
    if (commandCode_ != CBN_SELCHANGE) {
        return;
    }
    const int sel = Combo(*this, kMidiDevices) ? Combo(*this, kMidiDevices)->getCurSel() : -1;
    // Having no selection keeps the earlier port.
    if (sel >= 0)
        MidiPlayDevice = sel;
}

// The handlers capture this and live in a member of the dialog, so they cannot outlast it. The
// loop index is captured by value, which gives each radio button its own choice.
void CPlaybackParamsDlg::BindCommands() {
    CommandMap& m = commands_;
    for (int i = 0; i < 5; ++i) {
        m.on(kRateRadios[i], [this, i](int) { SetRate(kRateChoices[i], false); });
    }
    for (int i = 0; i < 3; ++i) {
        m.on(kShiftRadios[i], [this, i](int) {
            ApplyMixShift(CurrentProjekt, i);
            ShowMixShift();
        });
    }
    m.on(kPlay, [this](int) { OnPlay(true); });
    m.on(kPlayLoop, [this](int) { OnPlay(false); });
    m.on(kStop, [](int) { StopPlayback(); });
    m.on(kRateEdit, [this](int) { OnTypedRate(); });
    m.on(kAutoScroll, [this](int) {
        OptionFlags = isButtonChecked(kAutoScroll) ? OptionFlags | OPT_AUTO_SCROLL
                                                   : OptionFlags & ~OPT_AUTO_SCROLL;
    });
    m.on(kSlow, [](int) { OptionFlags &= ~OPT_FAST_SCROLL; });
    m.on(kFast, [](int) { OptionFlags |= OPT_FAST_SCROLL; });
    m.on(kDevices, [this](int) { OnDeviceChosen(); });
    m.on(kMidiDevices, [this](int) { OnMidiDeviceChosen(); });
    // One handler serves both radios and tells them apart by the id it is passed.
    for (int id : {kWaveMode, kRingMode}) {
        m.on(id, [this](int which) { OnMode(which == kRingMode); });
    }
    m.on(kSyncFx, [this](int) {
        if (commandCode_ == EN_CHANGE) {
            // strtod reads the leading number and ignores what follows; text without one gives 0.
            SyncFX = std::strtod(getItemText(kSyncFx).c_str(), nullptr);
        }
    });
    m.on(kCaps, [this](int) {
        CPlaybackCapsDlg caps(this);
        caps.doModal();
    });
    m.on(kChannelDeviceButton, [](int) {
        // Channel devices can be changed only while nothing plays.
        if (CurrentProjekt != nullptr && !Playing()) {
            RunOutputDeviceDlg(CurrentProjekt);
        }
    });
    m.on(kPlaySession, [this](int) {
        const bool checked = isButtonChecked(kPlaySession) != 0;
        // The box has toggled itself: its state before the click is the
        // other one.
        TogglePlaySession(CurrentProjekt, !checked, Playing());
    });
    m.on(kFileName, [this](int) { OnFileName(); });
}

LResult CPlaybackParamsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // Every vertical scroll message is taken as the rate slider's. A thumb at position 1950 gives
    // value 19050 and so 44100 Hz.
    if (msg == WM_VSCROLL) {
        const int code = LoWord(wp);
        const int thumb = HiWord(wp);
        const int32_t value =
            TrackInvertedScroll(code, thumb, Slider(*this), kRateSliderMax, SliderFromRate(rate_));
        // The slider writes the rate into the edit, which applies it.
        setItemInt(kRateEdit, RateFromSlider(value));
        return 0;
    }
    // A low word of 0 means the window is being deactivated, which needs no refresh.
    if (msg == WM_ACTIVATE && LoWord(wp) != 0) {
        ShowSampleRate();
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    if (msg == WM_COMMAND) {
        // Handlers that care read the notification code here.
        commandCode_ = HiWord(wp);
        // Commands the map does not handle go on to the base dialog.
        if (commands_.dispatch(LoWord(wp))) {
            return 0;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void TogglePlaybackParamsDlg() {
    ToggleToolWindow(PlaybackParamsDlg, MainFrameWindow());
}

bool CPlaybackCapsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    AudioBackend* backend = CurrentPlaybackEnvironment().backend;
    if (backend == nullptr) {
        return true;
    }
    const std::vector<AudioDeviceCaps> devices = backend->devices(AudioDirection::output);
    // PlayDevice may be -1 or point past the devices now present; the fields then stay unfilled.
    if (PlayDevice < 0 || PlayDevice >= static_cast<int32_t>(devices.size())) {
        return true;
    }
    const PlaybackCapsView v = DescribePlaybackCaps(devices[static_cast<size_t>(PlayDevice)]);
    setItemText(209, v.name);
    setItemText(210, v.version);
    setItemText(213, v.manufacturer);
    setItemText(215, v.product);
    // The ids are not consecutive, so the order of this table ties each box to its format bit:
    // entry 8, box 148, shows bit 8.
    const int formatBoxes[12] = {125, 126, 127, 128, 129, 130, 131, 132, 148, 149, 135, 136};
    for (int i = 0; i < 12; ++i) {
        checkButton(formatBoxes[i], v.formats[i] ? 1 : 0);
    }
    // Box 217 comes last because it shows bit 4, after 218 and 219 for bits 2 and 3.
    const int supportBoxes[5] = {214, 216, 218, 219, 217};
    for (int i = 0; i < 5; ++i) {
        checkButton(supportBoxes[i], v.support[i] ? 1 : 0);
    }
    return true;
}

bool CChannelDeviceDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    std::vector<std::string> names;
    if (AudioBackend* backend = CurrentPlaybackEnvironment().backend) {
        for (const AudioDeviceCaps& d : backend->devices(AudioDirection::output)) {
            names.push_back(d.name);
        }
    }
    // All ten lists get the same names in the same order, so a row number means the same device in
    // each. Boxes the mixer row does not provide for are disabled.
    for (int box : kChannelDeviceBoxes) {
        if (ComboBoxControl* c = Combo(*this, box)) {
            c->resetContent();
            for (const std::string& n : names) {
                c->addString(n);
            }
        }
        if (Window* w = getItem(box)) {
            w->enableWindow(ChannelDeviceBoxEnabled(projekt_, box));
        }
    }
    ShowChoices();
    return true;
}

void CChannelDeviceDlg::ShowChoices() {
    for (int i = 0; i < 10; ++i) {
        if (ComboBoxControl* c = Combo(*this, kChannelDeviceBoxes[i])) {
            c->setCurSel(projekt_ != nullptr ? projekt_->pi_ChannelDevices[i] : -1);
        }
    }
}

LResult CChannelDeviceDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == CBN_SELCHANGE && projekt_ != nullptr) {
        const int box = LoWord(wp);
        if (ComboBoxControl* c = Combo(*this, box)) {
            // The choice may also move the partner box of a pair, which is why all ten selections
            // are shown again below.
            ChooseChannelDevice(projekt_->pi_ChannelDevices, box, c->getCurSel());
            ++projekt_->pi_Changes;
            ShowChoices();
            return 0;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void RunOutputDeviceDlg(ProjektInfo* projekt) {
    if (projekt == nullptr) {
        return;
    }
    CChannelDeviceDlg dlg(projekt, MainFrameWindow());
    dlg.doModal();
}

void RunPreloadDlg() {
    CPreloadDlg dlg(MainFrameWindow());
    dlg.doModal();
}
