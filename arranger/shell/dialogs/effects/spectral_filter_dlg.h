#pragma once

// The editor of the free-drawing spectral filter and of the vocoder: the
// object's spectrum analysed and shown, a gain curve or target spectrum
// drawn with the mouse, a real-time preview, and OK to apply.

#include <cstdint>
#include <memory>

// Before the window headers: Qt's keyword macros would rename the curve
// store's member.
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectrum_display.h"
#include "arranger/shell/controls/fader_ctrl.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;
class CSpectralSettingsDlg;

class CSpectralFilterDlg : public CBackgroundDlg {
public:
    CSpectralFilterDlg(ProjektInfo* projekt, platform::Window* parent);
    ~CSpectralFilterDlg() override;

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    void onOK() override;
    void onCancel() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The settings dialog's calls: its changes analysed again or redrawn,
    // and its closing.
    void Reanalyse();
    void RedrawAll();
    void SettingsClosed();
    CSpectralSettingsDlg* SettingsDlg() const { return settings_; }

    SpectrumView& View() { return view_; }
    ProjektInfo* Projekt() const { return projekt_; }
    int32_t Rate() const { return rate_; }
    void TogglePreview();
    // The object as it is, and the vocoder's carrier.
    void PlayUnprocessed();
    void PlayCarrier();

    int CreateCopy = 0;
    int FreqScrollPos = 10000;
    int LevelZoomPos = 600;
    int FilterZoomPos = 500;
    int VolumeDb = 0;
    int SweepOn = 0;

private:
    bool Vocoder() const;
    void AnalyseModes();
    void AnalyseAll();
    void SetMode(int16_t mode);
    void AfterAxisChange();
    // The dialog's buttons, bound by id.
    void BindCommands();
    void OpenSettings();
    void SetLinearFrequencies();
    void SetLogarithmicFrequencies();
    void Zoom(int id);
    void OnSweep();
    void ResetFilter();
    void Redraw(int32_t fromX, int32_t toX);
    void Paint(platform::Canvas& dc, int32_t fromX, int32_t toX);
    void OnFader(int id, int value);
    void OnScroll(int id, int code, int position);
    void FillSampleList();
    void ChooseSecondSample();
    void SetChecks();
    bool StopPreviewIfPlaying();

    ProjektInfo* projekt_;
    ProjektInfo* second_ = nullptr;
    int32_t rate_ = 44100;
    SpectrumView view_;
    CFaderCtrl volume_;
    CFaderCtrl vocoderFaders_[5];
    CSpectralSettingsDlg* settings_ = nullptr;
    // What a loaded preset asks of the editor: analysis, rebuilt curves, a
    // redraw.
    std::unique_ptr<SpectralEditorHooks> hooks_;
    bool analysedAll_ = false;
    bool previewing_ = false;
    platform::CommandMap commands_;
};

// The controls that the template leaves without WS_VISIBLE hidden, as the
// layer shows every child with its dialog.
void HideTemplateHiddenControls(platform::Window& dialog, const platform::DialogTemplate* t);
