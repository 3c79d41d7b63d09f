#pragma once

// The chat link's two windows: its log (modeless, the newest one gets the
// lines) and the sync options (time factor, link on or off).

#include <string>

#include "arranger/shell/dialogs/common/painted_dlg.h"

class CCmDebugDlg : public CPaintedDlg {
public:
    explicit CCmDebugDlg(platform::Window* parent);
    bool onInitDialog() override;
    void onCancel() override;
    // Appends one line and its line break at the end.
    void Append(const std::string& line);
};

class CSyncOptionsDlg : public CPaintedDlg {
public:
    explicit CSyncOptionsDlg(platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    void Fill();
    void TakeFactor();
};

// Command 33522: a new log window, which gets the lines from now on.
void OpenCmDebugWindow();
// The newest log window while it is open, else null.
CCmDebugDlg* CmDebugWindow();
// Command 33007.
void RunSyncOptionsDlg();
