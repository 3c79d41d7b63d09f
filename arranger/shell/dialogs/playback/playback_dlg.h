#pragma once

// The playback settings of the arranger: the modeless dialog 114 with the
// transport buttons, the rate, mix level, auto-scroll, output device and
// mode, MIDI device and time factor and the play-session file; the device
// capabilities (146), the channel devices (154) and the "Preload" (159)
// dialogs.

#include <string>

#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;

inline constexpr int IDD_PLAYBACK_PARAMS = 114;
inline constexpr int IDD_PLAYBACK_CAPS = 146;
inline constexpr int IDD_CHANNEL_DEVICES = 154;
inline constexpr int IDD_PRELOAD = 159;

class CPlaybackParamsDlg : public CPaintedDlg {
public:
    explicit CPlaybackParamsDlg(platform::Window* owner);
    ~CPlaybackParamsDlg() override;

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void postNcDestroy() override;
    void onOK() override {}
    void onCancel() override;

    void FillDeviceList();
    void ShowMixShift();
    // The rate controls follow the current project (or the dialog's own
    // rate without one).
    void ShowSampleRate();
    int32_t Rate() const { return rate_; }

private:
    void SetRate(int32_t rate, bool fromEdit);
    void OnPlay(bool once);
    void OnMode(bool ring);
    void OnFileName();
    // The dialog's buttons, edits and lists, bound by id.
    void BindCommands();
    void OnTypedRate();
    void OnDeviceChosen();
    void OnMidiDeviceChosen();

    int32_t rate_ = 22050;
    bool settingText_ = false;
    platform::CommandMap commands_;
    // The notification code of the command being carried out.
    int commandCode_ = 0;
};

// The one dialog, null while closed.
extern CPlaybackParamsDlg* PlaybackParamsDlg;
void TogglePlaybackParamsDlg();

class CPlaybackCapsDlg : public CPaintedDlg {
public:
    explicit CPlaybackCapsDlg(platform::Window* owner) : CPaintedDlg(IDD_PLAYBACK_CAPS, owner) {}
    bool onInitDialog() override;
};

class CChannelDeviceDlg : public CPaintedDlg {
public:
    CChannelDeviceDlg(ProjektInfo* projekt, platform::Window* owner)
        : CPaintedDlg(IDD_CHANNEL_DEVICES, owner), projekt_(projekt) {}
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void ShowChoices();
    ProjektInfo* projekt_;
};

class CPreloadDlg : public CPaintedDlg {
public:
    explicit CPreloadDlg(platform::Window* owner) : CPaintedDlg(IDD_PRELOAD, owner) {}
};

void RunOutputDeviceDlg(ProjektInfo* projekt);
void RunPreloadDlg();
