#pragma once

// The BPM detector (template 1695): the first selected audio object's source
// in a zoomable view with the markers "S" and "E" around a number of beats,
// snapped to onsets, tapped or typed; it takes the tempo, cuts the object,
// splits it into pieces or adapts it to the arrangement's tempo.

#include <array>
#include <cstdint>
#include <string>

#include "arranger/effects/application/effect_request.h"
#include "arranger/effects/tempo/bpm_session.h"
#include "arranger/shell/controls/fader_ctrl.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;

class CBpmDetectorDlg : public CBackgroundDlg {
public:
    CBpmDetectorDlg(platform::Window* parent, BpmSession& session);
    ~CBpmDetectorDlg() override;

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    void OnPlayStop();
    void OnTap();
    void OnTempoTyped();
    void OnBeatsTyped();
    void OnFader(int32_t position);
    void OnZoom(bool in);
    void OnPrecision();
    void OnCut();
    void OnSplit();
    void OnStretch();
    void OnResample();
    void OnTimer();
    void Follow(int32_t position, int32_t width);
    void EnableTips(bool on);
    // The waveform with the marks and the sector.
    void Redraw();
    // The same with the object's grid at the dialog's tempo for the drawing
    // only.
    void RedrawAtTempo();
    // Inverts the sector between the markers in the view (and the twin's).
    void DrawSector(bool erase);

    BpmSession& session;
    // An effect the dialog asked for: applied after it closed.
    EffectRequest pending{};

private:
    void Apply(const BpmTapStep& step);
    void ShowTempo(const char* format);
    // A tempo typed but not yet taken (the field still has the focus).
    void TakeTypedTempo();
    void TempoFromSector();
    void ReadBeats();
    void Leave(int code);
    // The dialog's buttons and edits, bound by id.
    void BindCommands();

    std::array<CRepeatButton, 20> buttons_;
    CFaderCtrl fader_;
    platform::Rect sector_[2] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    std::string shownTempo_;
    platform::CommandMap commands_;
    // The notification code of the command being carried out.
    int commandCode_ = 0;
};

// Runs the dialog for the first selected audio object; nothing without one.
void RunBpmDetectorDlg(ProjektInfo* arrangement);
// The open dialog, null when none.
CBpmDetectorDlg* OpenBpmDetector();
// The play cursor's update while the dialog is open.
void FollowPlayPositionInBpmDlg(int32_t position, int32_t width);
void EnableBpmDlgToolTips(int on);
