/*
 * Asks a question with two or three captioned buttons and ends with the chosen button's code. The
 * constructors just store the texts; they reach the controls in onInitDialog, which then grows the
 * text item, fits the buttons and centres the dialog. The three-button dialog repeats the fitting
 * once its extra caption is set.
 */
#include "arranger/shell/dialogs/common/message_dlg.h"

#include <algorithm>
#include <vector>

#include "arranger/shell/host/frame_host.h"
#include "platform/ui/controls/controls.h"

using namespace platform;

CMessageDlg::CMessageDlg(const char* text, const char* caption1, const char* caption2,
                         Window* parent)
    : CMessageDlg(104, text, caption1, caption2, parent) {}

// Null texts become empty strings here, since a std::string must not be built from a null pointer.
CMessageDlg::CMessageDlg(int templateId, const char* text, const char* caption1,
                         const char* caption2, Window* parent)
    : CPaintedDlg(templateId, parent), text_(text ? text : ""), caption1_(caption1 ? caption1 : ""),
      caption2_(caption2 ? caption2 : "") {}

bool CMessageDlg::onInitDialog() {
    Dialog::onInitDialog();
    setItemText(291, text_);
    setItemText(IDOK, caption1_);
    setItemText(IDCANCEL, caption2_);
    growItemToText(291);
    FitButtonsToTexts();
    // Centring comes last because the steps before it can change the dialog's size.
    centerWindow(MainFrameWindow());
    return true;
}

void CMessageDlg::FitButtonsToTexts() {
    std::vector<Window*> row;
    // The ids are listed in the row's left-to-right order, which the gap computation relies on;
    // buttons the template lacks are skipped.
    for (int id : {IDOK, IDCANCEL, IDIGNORE})
        if (Window* b = getItem(id))
            row.push_back(b);
    if (row.empty())
        return;
    // Buttons as wide as their texts, in their row with the gaps they had,
    // the row centred and the dialog widened where it must be.
    std::vector<Rect> rects;
    bool grown = false;
    for (Window* b : row) {
        Rect r = b->windowRect();
        const TextFit fit = MeasureButtonText(b->style(), b->text(), {r.width(), r.height()});
        if (fit.need > fit.room) {
            r.right += fit.need - fit.room;
            grown = true;
        }
        rects.push_back(r);
    }
    if (!grown)
        return;
    const Rect client = clientRect();
    // The gap is read from the windows before any of them moves, and is at least 6.
    const int gap =
        rects.size() > 1 ? std::max(6, row[1]->windowRect().left - row[0]->windowRect().right) : 0;
    int width = 0;
    for (const Rect& r : rects)
        width += r.width();
    width += gap * static_cast<int>(rects.size() - 1);
    const int margin = 10;
    // Widths of 105 and 75 with a gap of 10 make 190, so 210 is needed with margins; a client
    // width of 200 widens the dialog by 10.
    if (width + 2 * margin > client.width()) {
        const int grow = width + 2 * margin - client.width();
        const Rect d = windowRect();
        moveWindow({d.left, d.top, d.right + grow, d.bottom});
    }
    // The client width is read again because the dialog may just have been widened.
    int x = (clientRect().width() - width) / 2;
    for (size_t i = 0; i < row.size(); ++i) {
        const Rect& r = rects[i];
        row[i]->moveWindow(Rect::fromSize(x, r.top, r.width(), r.height()));
        x += r.width() + gap;
    }
}

LResult CMessageDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == IDIGNORE) {
        endDialog(IDIGNORE);
        return 0;
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

CMessageHelpDlg::CMessageHelpDlg(const char* text, const char* caption1, const char* caption2,
                                 const char* caption5, Window* parent)
    : CMessageDlg(1541, text, caption1, caption2, parent), caption5_(caption5 ? caption5 : "") {}

bool CMessageHelpDlg::onInitDialog() {
    CMessageDlg::onInitDialog();
    setItemText(IDIGNORE, caption5_);
    // The base class fitted the row before the third caption was set, so it is fitted and centred
    // again with the final text.
    FitButtonsToTexts();
    centerWindow(MainFrameWindow());
    return true;
}

LResult CMessageHelpDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == 483) {
        endDialog(10);
        return 0;
    }
    return CMessageDlg::onMessage(msg, wp, lp);
}
