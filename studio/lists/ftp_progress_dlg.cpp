/*
 * Shows the progress of a download in a modeless dialog and keeps the parent's top-level window
 * disabled meanwhile. The downloading code calls SetPos and CheckCancel as it works. Both process
 * waiting UI events, which is how a press of Cancel reaches onCancel and sets the flag that
 * CheckCancel reads and clears.
 */
#include "studio/lists/ftp_progress_dlg.h"

#include "platform/ui/windows/application.h"
#include "resources/studio/list_ids.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {

CFtpProgressDlg::CFtpProgressDlg(std::string captionTail)
    : Dialog(IDD_FTP_PROGRESS, nullptr), captionTail_(std::move(captionTail)) {}

CFtpProgressDlg::~CFtpProgressDlg() {
    enableParent();
}

void CFtpProgressDlg::enableParent() {
    if (disabledParent_ && disabledParent_->exists())
        disabledParent_->enableWindow(true);
    // Cleared so that the destructor does nothing more after DestroyWindow.
    disabledParent_ = nullptr;
}

bool CFtpProgressDlg::Create(platform::Window* parent) {
    platform::Window* top = parent && parent->exists() ? parent->topLevel() : nullptr;
    // A window that was disabled before is not remembered, so closing this dialog does not enable
    // it.
    if (top && top->isEnabled()) {
        top->enableWindow(false);
        disabledParent_ = top;
    }
    if (!createModeless()) {
        enableParent();
        return false;
    }
    centerWindow(top);
    return true;
}

void CFtpProgressDlg::DestroyWindow() {
    enableParent();
    if (exists())
        destroy();
}

// The remote name is only text here, never part of a format.
std::string CFtpProgressDlg::caption(int percent) const {
    return std::to_string(percent) + "%" + captionTail_;
}

bool CFtpProgressDlg::onInitDialog() {
    subclassItem(IDC_FTP_PROGRESS_BAR, bar_);
    bar_.setRange(lower, upper);
    bar_.setStep(step);
    bar_.setPos(lower);
    if (captionId)
        setText(LoadResString(captionId));
    else if (!captionTail_.empty())
        setText(caption(0));
    else
        setText("Progress dialog");
    return Dialog::onInitDialog();
}

void CFtpProgressDlg::SetPos(int position) {
    platform::UiApplication::processEvents();
    bar_.setPos(position);
    // With a range of 0 to 200, position 50 gives 25. An empty range gives 0 instead of dividing
    // by zero.
    int percent = upper > lower ? (position - lower) * 100 / (upper - lower) : 0;
    if (percent != 100)
        percent %= 100;
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    setItemText(IDC_FTP_PROGRESS_TEXT, std::to_string(percent) + "%");
    if (!captionTail_.empty() && !captionId)
        setText(caption(percent));
}

void CFtpProgressDlg::onCancel() {
    // Only sets the flag; the dialog stays up until the download code closes it.
    cancelled_ = true;
}

bool CFtpProgressDlg::CheckCancel() {
    platform::UiApplication::processEvents();
    const bool was = cancelled_;
    cancelled_ = false;
    return was;
}

} // namespace studio
