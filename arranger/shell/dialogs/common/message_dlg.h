#pragma once

// The skinned questions: two answers (CMessageDlg) or three (CMessageHelpDlg)
// on the painted dialog base. DoModal answers 1 for the first button, 2 for
// the second, the close box and Esc, 5 for the third and 10 for a help
// button (control 483) where a template carries one.

#include <string>

#include "arranger/shell/dialogs/common/painted_dlg.h"

class CMessageDlg : public CPaintedDlg {
public:
    CMessageDlg(const char* text, const char* caption1, const char* caption2,
                platform::Window* parent);
    int DoModal() { return doModal(); }
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

protected:
    CMessageDlg(int templateId, const char* text, const char* caption1, const char* caption2,
                platform::Window* parent);
    // Widens the buttons whose texts need it and lays their row out again.
    void FitButtonsToTexts();
    std::string text_, caption1_, caption2_;
};

class CMessageHelpDlg : public CMessageDlg {
public:
    CMessageHelpDlg(const char* text, const char* caption1, const char* caption2,
                    const char* caption5, platform::Window* parent);
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    std::string caption5_;
};
