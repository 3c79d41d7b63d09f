#pragma once

// The mouse-mode tool window: six toggle image buttons that send the main
// frame the mouse-mode commands (standard, context help, cut, delete,
// preview, scrub). The mode word itself is the document's; the window only
// shows which button belongs to the mode it last chose.

#include <array>

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"

struct MouseModeButton {
    int control;
    int command;
    const char* up;
    const char* down;
    int x, y;
};
inline constexpr int kMouseModeButtons = 6;
extern const MouseModeButton kMouseModeButtonTable[kMouseModeButtons];

class CMouseModeDlg : public CPaintedDlg {
public:
    static constexpr int kStandardMode = 33270;
    static constexpr int kHelpMode = 57669;

    explicit CMouseModeDlg(platform::Window* owner);
    ~CMouseModeDlg() override;

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    void postNcDestroy() override;
    // Enter and Esc leave the tool window open.
    void onOK() override {}
    void onCancel() override {}

    // Checks or releases the button of a mode command; commands without a
    // button are ignored.
    void SetModeButton(int command, int state);
    int CurrentMode() const { return mode_; }
    CRepeatButton* Button(int control);

private:
    void OnStandard();
    void OnHelp();
    void OnMode(int control, int command);
    void Send(int command);

    std::array<CRepeatButton, 10> buttons_;
    int mode_ = kStandardMode;
};

// The open window, null while closed.
extern CMouseModeDlg* MouseModeDialog;
void ToggleMouseModeWindow();
int IsMouseModeWindowOpen();
