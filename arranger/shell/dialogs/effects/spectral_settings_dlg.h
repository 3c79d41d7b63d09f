#pragma once

// The modeless advanced settings of the spectral editor: each control
// writes its parameter at once and the editor analyses again or redraws.

// Before the window headers: Qt's keyword macros would rename the curve
// store's member.
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"

class CSpectralFilterDlg;

class CSpectralSettingsDlg : public CBackgroundDlg {
public:
    explicit CSpectralSettingsDlg(CSpectralFilterDlg* editor);
    ~CSpectralSettingsDlg() override;

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void postNcDestroy() override;

private:
    void Close();
    void ShowValues();
    void OnEdit(int id);

    CSpectralFilterDlg* editor_;
    bool showing_ = false; // our own text changes are no user edits
    bool closed_ = false;
};
