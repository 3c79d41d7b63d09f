/*
 * Shows the CD-title lookup's windows and keeps the program responsive while a request runs.
 * CCddbDialogUi owns the modeless status window, made at the first SetStatus and dropped by
 * CloseStatus, and runs the two modal dialogs on the stack. Cancel only sets a flag in the status
 * window; Wait polls it between events and reports it to the link.
 */
#include "studio/cd/cddb/cddb_dialogs.h"

#include <chrono>
#include <thread>

#include "platform/core/codepage.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/application.h"
#include "resources/studio/cddb_ids.h"

namespace studio {

using platform::LResult;

CCddbStatusDlg::CCddbStatusDlg() : Dialog(IDD_CDDB_STATUS, nullptr) {}

void CCddbStatusDlg::SetStatus(const std::string& text) {
    // If the window cannot be created the text is dropped and the lookup goes on without it.
    if (!exists() && !createModeless())
        return;
    setItemText(IDC_CDDB_STATUS_TEXT, text);
    platform::UiApplication::processEvents();
}

CCddbUserDlg::CCddbUserDlg(platform::Window* parent) : Dialog(IDD_CDDB_USER, parent) {}

void CCddbUserDlg::doDataExchange(platform::DataExchange& dx) {
    ddxText(dx, IDC_CDDB_USER_EMAIL, email, 128);
}

// matches_ is a reference, so the vector must outlive the dialog, as ChooseDisc's candidates do.
CCddbChooseDlg::CCddbChooseDlg(const std::vector<platform::cddb::Match>& matches,
                               platform::Window* parent)
    : Dialog(IDD_CDDB_CHOOSE, parent), matches_(matches) {}

bool CCddbChooseDlg::onInitDialog() {
    if (auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_CDDB_CHOOSE_LIST)))
        for (const platform::cddb::Match& m : matches_)
            list->addString(
                platform::Cp1252FromUtf8(m.artist + " / " + m.title + " (" + m.category + ")"));
    return Dialog::onInitDialog();
}

void CCddbChooseDlg::doDataExchange(platform::DataExchange& dx) {
    auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_CDDB_CHOOSE_LIST));
    // Without the list control, selected keeps its value.
    if (list == nullptr)
        return;
    if (dx.save)
        selected = list->getCurSel();
    else
        list->setCurSel(selected);
}

LResult CCddbChooseDlg::onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) {
    // For a control's WM_COMMAND the low word is its id and the high word the notification; a
    // double click on a disc counts as OK.
    if (msg == platform::WM_COMMAND && platform::LoWord(wp) == IDC_CDDB_CHOOSE_LIST &&
        platform::HiWord(wp) == platform::LBN_DBLCLK) {
        onOK();
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

CCddbDialogUi::~CCddbDialogUi() {
    CloseStatus();
}

void CCddbDialogUi::SetStatus(const std::string& text) {
    if (!status_)
        status_ = std::make_unique<CCddbStatusDlg>();
    status_->SetStatus(text);
}

bool CCddbDialogUi::Wait(const std::function<bool()>& done) {
    // A Cancel left from an earlier wait would otherwise end this one at its first pass.
    if (status_)
        status_->cancelled = false;
    for (;;) {
        platform::UiApplication::processEvents();
        // Checked before done, so a Cancel wins even when the request finishes in the same pass.
        if (status_ && status_->cancelled)
            return false;
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CCddbDialogUi::CloseStatus() {
    if (status_ && status_->exists())
        status_->destroy();
    status_.reset();
}

int CCddbDialogUi::ChooseDisc(const std::vector<platform::cddb::Match>& candidates) {
    CCddbChooseDlg dlg(candidates, parent_);
    // Without a selection the index is negative; -1 tells the link that no disc was chosen.
    if (dlg.doModal() != platform::IDOK || dlg.selected < 0 ||
        dlg.selected >= static_cast<int>(candidates.size()))
        return -1;
    return dlg.selected;
}

bool CCddbDialogUi::AskUserInfo(std::string* email) {
    CCddbUserDlg dlg(parent_);
    // Starts from the caller's address, which stays unchanged unless the dialog ends with OK.
    dlg.email = *email;
    if (dlg.doModal() != platform::IDOK)
        return false;
    *email = dlg.email;
    return true;
}

} // namespace studio
