/*
 * Asks for one or two numbers in a modal dialog and hands them back only when they lie in the
 * caller's range. The Run functions work on double copies, build a new dialog for each attempt and
 * pass caption and values through its public members. doDataExchange ties those members to the
 * edit fields with fixed limits; the caller's range is tested afterwards in the loop.
 */
#include "arranger/shell/dialogs/objects/numbers_dlg.h"

#include <cstdio>

#include "arranger/model/core/error_report.h"
#include "arranger/shell/host/frame_host.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

void SkinButtons(Dialog& dlg, CRepeatButton& ok, CRepeatButton& cancel) {
    SkinDialogButton(dlg, ok, IDOK);
    SkinDialogButton(dlg, cancel, IDCANCEL);
}

void ShowRange(float minimum, float maximum) {
    char text[256];
    std::snprintf(text, sizeof text, LoadResString(IDS_ENTER_NUMBER_BETWEEN),
                  static_cast<double>(minimum), static_cast<double>(maximum));
    MessageBoxStr(text);
}

// Both ends count as inside. A NaN fails the comparisons and is rejected.
bool Inside(double v, float minimum, float maximum) {
    return v >= minimum && v <= maximum;
}

} // namespace

CNumbersDlg::CNumbersDlg(Window* parent) : CBackgroundDlg(IDD_NUMBERS, parent) {}

bool CNumbersDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    setText(m_Caption);
    setItemText(291, m_Label);
    SkinButtons(*this, ok_, cancel_);
    centerWindow(parentWindow());
    if (Window* edit = getItem(305))
        edit->setFocus();
    // False tells the dialog manager that the focus is already set; true would let it move the
    // focus to its own choice.
    return false;
}

void CNumbersDlg::doDataExchange(DataExchange& dx) {
    ddxDouble(dx, 305, m_Value, -1000.0, 1000.0);
}

CNumbersExDlg::CNumbersExDlg(Window* parent) : CBackgroundDlg(IDD_NUMBERS_EX, parent) {}

bool CNumbersExDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    setText(m_Caption);
    SkinButtons(*this, ok_, cancel_);
    centerWindow(parentWindow());
    if (Window* edit = getItem(306))
        edit->setFocus();
    return false;
}

void CNumbersExDlg::doDataExchange(DataExchange& dx) {
    ddxDouble(dx, 306, m_First, -1.0e9, 1.0e9);
    ddxDouble(dx, 309, m_Second, -1.0e9, 1.0e9);
}

int RunNumbersDlg(float& value, uint32_t captionId, const char* label, float minimum,
                  float maximum) {
    double v = value;
    while (true) {
        CNumbersDlg dlg(MainFrameWindow());
        dlg.m_Caption = LoadResString(captionId);
        dlg.m_Label = label != nullptr ? label : "";
        dlg.m_Value = v;
        if (dlg.doModal() != IDOK)
            return 0;
        // The entry is kept even if it is rejected, so the next dialog shows what was typed, not
        // the original value.
        v = dlg.m_Value;
        if (Inside(v, minimum, maximum)) {
            value = static_cast<float>(v);
            return 1;
        }
        ShowRange(minimum, maximum);
    }
}

int RunNumbersExDlg(float& first, float& second, uint32_t captionId, float minimum, float maximum) {
    double a = first, b = second;
    while (true) {
        CNumbersExDlg dlg(MainFrameWindow());
        dlg.m_Caption = LoadResString(captionId);
        dlg.m_First = a;
        dlg.m_Second = b;
        if (dlg.doModal() != IDOK)
            return 0;
        a = dlg.m_First;
        b = dlg.m_Second;
        // Neither reference is written unless both numbers pass. With a range of 60 to 200,
        // entering 120 and 250 brings the message and then both numbers again.
        if (Inside(a, minimum, maximum) && Inside(b, minimum, maximum)) {
            first = static_cast<float>(a);
            second = static_cast<float>(b);
            return 1;
        }
        ShowRange(minimum, maximum);
    }
}
