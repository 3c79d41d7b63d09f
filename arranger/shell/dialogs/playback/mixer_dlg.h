#pragma once

// The mixer window: a modeless skinned tool window over the main frame with
// eight channel strips of the current arrangement (volume fader and meter,
// aux send and pan knobs), the master faders and meters, the five master
// bands, the aux return and MasterFX. What it edits and shows lives in
// MixerWindowState; this window draws it and hands it every control move.

#include <array>
#include <memory>

#include "arranger/audio/mixer/mixer_window_state.h"
#include "arranger/shell/controls/curve_ctrl.h"
#include "arranger/shell/controls/fader_ctrl.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"

struct ProjektInfo;

inline constexpr int IDD_MIXER = 1699;
inline constexpr int kMixerWidth = 632;
inline constexpr int kMixerHeight = 294;

class CMixerDlg : public CPaintedDlg {
public:
    explicit CMixerDlg(platform::Window* owner);
    ~CMixerDlg() override;

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void postNcDestroy() override;
    void onOK() override {}
    void onCancel() override {}

    MixerWindowState& State() { return state_; }
    CFaderCtrl* Fader(int32_t id);
    CCurveCtrl* Knob(int32_t id);
    // Every fader and knob set from the records, the bank flags repaired.
    void RefreshMixerControls();
    // A control moved (by the user or a Shift link).
    void OnFaderChange(int32_t id, int32_t value, int32_t previous);
    // Paints the client area into a canvas: background, meters, labels,
    // channel numbers.
    void PaintClient(platform::Canvas& dc);
    void DrawMeters(platform::Canvas& dc);
    void MeterPoll();

private:
    void PaintLabels(platform::Canvas& dc);
    void PaintChannelNumbers(platform::Canvas& dc);
    void PaintCaption(platform::Canvas& dc);
    void SelectBank(int32_t bank);
    void ShowMasterFx();

    MixerWindowState state_;
    std::array<CFaderCtrl, 15> faders_;
    std::array<CCurveCtrl, 17> knobs_;
    std::array<CRepeatButton, 4> banks_;
    CRepeatButton masterFx_;
    CRepeatButton close_;
    bool dragging_ = false;
    platform::Point dragStart_{};
    bool closeDown_ = false;
};

// The one mixer window, null while closed.
extern CMixerDlg* MixerWindow;
void ToggleMixerWindow();
// Closes and re-creates an open window so it shows the current project.
void ReopenMixerWindow();
bool RefreshMixerIfOpen(bool savePlacement);
void SaveMixerPlacement();
// The meter calls of the play-position poll.
void SetMixerMeterLevel(ProjektInfo* projekt, int32_t track, int32_t left, int32_t right);
void DecayMixerMeters(ProjektInfo* projekt);
void ResetMixerMeters(ProjektInfo* projekt, int32_t starting, int32_t frames);
