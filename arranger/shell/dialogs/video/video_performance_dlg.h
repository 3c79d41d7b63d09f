#pragma once

// The video performance window (template 482): how long the effect passes
// and the layer mixes take (average, minimum and maximum of every five) and
// the preview's frame rate (over every ten frames). The compositor measures
// always; the window shows the texts from its first opening on, also while
// it is hidden. One instance for the whole run; GUI thread only.

#include "arranger/shell/dialogs/common/painted_dlg.h"

class CVideoPerformanceDlg : public CPaintedDlg {
public:
    CVideoPerformanceDlg();
    ~CVideoPerformanceDlg() override;

    // Creates the window when it does not exist, shows it and from now on
    // takes the texts.
    void Open();
    bool shown() const { return shown_ != 0; }
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void onOK() override {}
    void onCancel() override { showWindow(platform::SW_HIDE); }

private:
    int shown_ = 0;
};

CVideoPerformanceDlg& VideoPerformanceDlg();
// Command 33504: opens the window the first time (the main frame keeps the
// focus), then shows it when hidden and hides it when visible.
void ToggleVideoPerformanceDlg();
// The end of the run: the window and its instance go.
void DestroyVideoPerformanceDlg();
