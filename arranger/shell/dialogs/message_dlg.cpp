/*
 * Shows a message with captioned buttons and reports the pressed one as the dialog's result. The
 * help variant builds on the plain one: it uses another template, adds a caption for the IDIGNORE
 * button and handles one more button, passing the rest down to the base class.
 */
#include "arranger/shell/dialogs/message_dlg.h"

#include "arranger/shell/frame/main_frame.h"

using namespace platform;

CMessageDlg::CMessageDlg(const char* text, const char* caption1, const char* caption2,
                         Window* parent)
    : CMessageDlg(104, text, caption1, caption2, parent) {}

CMessageDlg::CMessageDlg(int templateId, const char* text, const char* caption1,
                         const char* caption2, Window* parent)
    : CPaintedDlg(templateId, parent), text_(text ? text : ""), caption1_(caption1 ? caption1 : ""),
      caption2_(caption2 ? caption2 : "") {}

bool CMessageDlg::onInitDialog() {
    Dialog::onInitDialog();
    setItemText(291, text_);
    setItemText(IDOK, caption1_);
    setItemText(IDCANCEL, caption2_);
    // Growing needs the text already set, and centring comes last so that it follows any change
    // growing makes.
    growItemToText(291);
    centerWindow(g_pMainFrame);
    return true;
}

LResult CMessageDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == IDIGNORE) {
        // Ends the dialog with IDIGNORE as a result of its own, distinct from IDOK and IDCANCEL.
        endDialog(IDIGNORE);
        return 0;
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

CMessageHelpDlg::CMessageHelpDlg(const char* text, const char* caption1, const char* caption2,
                                 const char* caption5, Window* parent)
    : CMessageDlg(1541, text, caption1, caption2, parent), caption5_(caption5 ? caption5 : "") {}

bool CMessageHelpDlg::onInitDialog() {
    // The base class fills in the text and the first two captions; just the third is left to set
    // here.
    CMessageDlg::onInitDialog();
    setItemText(IDIGNORE, caption5_);
    return true;
}

LResult CMessageHelpDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == 483) {
        // Control 483 ends the dialog with the result 10, not with its own ID, so callers must
        // compare with 10.
        endDialog(10);
        return 0;
    }
    return CMessageDlg::onMessage(msg, wp, lp);
}
