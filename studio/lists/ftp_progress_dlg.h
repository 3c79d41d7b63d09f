#pragma once

// The progress of one FTP download: a modeless dialog over the main window,
// which stays disabled while it exists, with a percent text, the percent in
// the caption and a Cancel button that the download asks about between
// blocks.

#include <string>

#include "platform/ui/controls/progress_control.h"
#include "platform/ui/dialogs/dialog.h"

namespace studio {

class CFtpProgressDlg : public platform::Dialog {
public:
    // The caption is the percent followed by captionTail; without a tail
    // the caption is "Progress dialog".
    explicit CFtpProgressDlg(std::string captionTail = {});
    ~CFtpProgressDlg() override;

    bool Create(platform::Window* parent);
    void DestroyWindow();
    void SetPos(int position);
    // True once after Cancel or Esc in the dialog.
    bool CheckCancel();

    bool onInitDialog() override;
    void onCancel() override;

    int captionId = 0;
    int lower = 0, upper = 100, step = 10;

private:
    std::string caption(int percent) const;
    void enableParent();

    platform::ProgressControl bar_;
    std::string captionTail_;
    int lastPercent_ = 0;
    bool cancelled_ = false;
    platform::Window* disabledParent_ = nullptr;
};

} // namespace studio
