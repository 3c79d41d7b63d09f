/*
 * Shows the link's log in a modeless window and edits its time factor and mute state in a modal
 * one. Log lines reach the newest window through CmDebugWindow and Append, and a window opened
 * later starts with the text collected so far. The sync options keep no copy of their own: Fill
 * reads the link's state, and changes go straight back to it.
 */
#include "arranger/shell/dialogs/online/link_dlgs.h"

#include <cstdio>
#include <cstdlib>

#include "arranger/shell/host/frame_host.h"
#include "arranger/tools/cm_link.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/shell_ids.h"

using namespace platform;

namespace {

// The last log window created successfully. It is not reset on closing, so callers go through
// CmDebugWindow, which also asks exists().
CCmDebugDlg* gDebug = nullptr;

} // namespace

CCmDebugDlg::CCmDebugDlg(Window* parent) : CPaintedDlg(IDD_LINK_LOG, parent) {}

bool CCmDebugDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    if (Window* edit = getItem(IDC_LINK_LOG_TEXT))
        edit->setText(OnlineLogText());
    return true;
}

void CCmDebugDlg::onCancel() {
    // The pointer stays: later lines find no window and are dropped.
    destroy();
}

// Rewrites the whole text with the line added, then sets an empty selection at its end so that the
// caret follows the newest line.
void CCmDebugDlg::Append(const std::string& line) {
    if (auto* edit = dynamic_cast<EditControl*>(getItem(IDC_LINK_LOG_TEXT))) {
        const std::string text = edit->text() + line + "\r\n";
        edit->setText(text);
        edit->setSel(static_cast<int>(text.size()), static_cast<int>(text.size()));
    }
}

void OpenCmDebugWindow() {
    auto* dlg = new CCmDebugDlg(MainFrameWindow());
    // If creation fails, gDebug still names the earlier window, which goes on getting the lines.
    if (!dlg->createModeless()) {
        delete dlg;
        return;
    }
    dlg->showWindow(SW_SHOW);
    gDebug = dlg;
}

CCmDebugDlg* CmDebugWindow() {
    return gDebug && gDebug->exists() ? gDebug : nullptr;
}

CSyncOptionsDlg::CSyncOptionsDlg(Window* parent) : CPaintedDlg(IDD_SYNC_OPTIONS, parent) {}

bool CSyncOptionsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    Fill();
    return true;
}

void CSyncOptionsDlg::Fill() {
    char text[64];
    std::snprintf(text, sizeof text, "%f", CmTimeFactor());
    if (Window* edit = getItem(IDC_SYNC_TIME_FACTOR))
        edit->setText(text);
    // The box says "active" while the link stores "muted", hence the inversion.
    if (auto* b = dynamic_cast<ButtonControl*>(getItem(IDC_SYNC_LINK_ACTIVE)))
        b->setCheck(CmLinkMuted() ? 0 : 1);
}

void CSyncOptionsDlg::TakeFactor() {
    Window* edit = getItem(IDC_SYNC_TIME_FACTOR);
    if (!edit)
        return;
    // atof gives 0 for text without a number. That 0 is passed on, and the field then shows 1.0.
    const double factor = std::atof(edit->text().c_str());
    SetCmTimeFactor(factor);
    if (factor == 0.0)
        edit->setText("1.0");
}

void CSyncOptionsDlg::onOK() {
    // Enter can confirm the dialog while the edit still has the focus, so the factor is taken here
    // too.
    TakeFactor();
    endDialog(IDOK);
}

LResult CSyncOptionsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND) {
        if (LoWord(wp) == IDC_SYNC_TIME_FACTOR && HiWord(wp) == EN_KILLFOCUS) {
            TakeFactor();
            return 0;
        }
        if (LoWord(wp) == IDC_SYNC_LINK_ACTIVE && HiWord(wp) == BN_CLICKED) {
            // Takes effect at once, whichever way the dialog is closed. The box is then set from
            // the link's state, not from the click.
            SetCmLinkMuted(!CmLinkMuted());
            if (auto* b = dynamic_cast<ButtonControl*>(getItem(IDC_SYNC_LINK_ACTIVE)))
                b->setCheck(CmLinkMuted() ? 0 : 1);
            return 0;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void RunSyncOptionsDlg() {
    CSyncOptionsDlg dlg(MainFrameWindow());
    dlg.doModal();
}
