/*
 * Edits a project's marked range, held in samples, through a grid of three rows by four notations.
 * When a field loses the focus, FieldLeft converts its text to samples and hands it to the Apply
 * method of that row, which limits it and calls SetRange to write, redraw and show the result.
 * ShowRow records each text it writes in shown_, and FieldLeft compares against that to detect an
 * edit. m_Projekt has to be set before the dialog opens, because onInitDialog reads the range from
 * it.
 */
#include "arranger/shell/dialogs/objects/position_entry_dlg.h"

#include <algorithm>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/formatting.h"
#include "arranger/tools/time_parsers.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

// The fields of each row: samples, milliseconds, time code, bars.
constexpr int kFields[3][4] = {{205, 206, 207, 211}, {217, 218, 219, 220}, {213, 214, 215, 216}};

} // namespace

CPositionEntryDlg::CPositionEntryDlg(Window* parent) : Dialog(IDD_POSITION_ENTRY, parent) {}

bool CPositionEntryDlg::onInitDialog() {
    Dialog::onInitDialog();
    if (m_Projekt != nullptr) {
        m_Start = m_Projekt->pi_MarkedRange.mr_Start;
        m_End = m_Projekt->pi_MarkedRange.mr_End;
        m_Length = m_End - m_Start;
    }
    for (Row row : {kStartRow, kEndRow, kLengthRow})
        ShowRow(row);
    return true;
}

// Row is also the first index into kFields and shown_, so the enum and the table must keep the
// same order. Without a project only the sample column gets text, since the other notations are
// computed from the project.
void CPositionEntryDlg::ShowRow(Row row) {
    const int32_t value = row == kStartRow ? m_Start : row == kEndRow ? m_End : m_Length;
    char text[4][kFormatChars] = {};
    FormatThousands(value, text[0]);
    if (m_Projekt != nullptr) {
        FormatSampleMs(m_Projekt, value, text[1]);
        FormatSampleTime(m_Projekt, value, text[2]);
        FormatBarNumber(m_Projekt, value, text[3], row == kLengthRow ? 1 : 0);
    }
    for (int column = 0; column < 4; ++column) {
        shown_[row][column] = text[column];
        setItemText(kFields[row][column], text[column]);
    }
}

LResult CPositionEntryDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == EN_KILLFOCUS) {
        FieldLeft(LoWord(wp));
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

void CPositionEntryDlg::FieldLeft(int id) {
    if (m_Projekt == nullptr)
        return;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (kFields[row][column] != id)
                continue;
            const std::string text = getItemText(id);
            // A field left as shown is not read again: the coarser notations
            // would round the range to what they show.
            if (text == shown_[row][column])
                return;
            const char* t = text.c_str();
            int32_t v = 0;
            switch (column) {
            case 0:
                v = ParseDigitsOnly(t);
                break;
            case 1:
                v = SamplesFromMilliseconds(m_Projekt, t);
                break;
            case 2:
                v = SamplesFromTimeCode(m_Projekt, t);
                break;
            default:
                v = SamplesFromMusicalPosition(m_Projekt, t, row == kLengthRow);
                break;
            }
            if (row == kStartRow)
                ApplyStart(v);
            else if (row == kEndRow)
                ApplyEnd(v);
            else
                ApplyLength(v);
            return;
        }
    }
}

// The start cannot pass the end, which stays put: in a range of 1000 to 5000, typing 7000 gives a
// start of 5000 and a length of 0.
void CPositionEntryDlg::ApplyStart(int32_t start) {
    const MarkedRange& range = m_Projekt->pi_MarkedRange;
    SetRange(std::max(0, std::min(start, range.mr_End)), range.mr_End, kStartRow);
}

// With a start of 1000 and a pi_Size of 8000, a typed 500 becomes 1000 and 9000 becomes 8000.
void CPositionEntryDlg::ApplyEnd(int32_t end) {
    const MarkedRange& range = m_Projekt->pi_MarkedRange;
    SetRange(range.mr_Start,
             std::max(0, std::min(std::max(end, range.mr_Start), m_Projekt->pi_Size)), kEndRow);
}

void CPositionEntryDlg::ApplyLength(int32_t length) {
    const MarkedRange& range = m_Projekt->pi_MarkedRange;
    // The sum is taken in 64 bits because two large int32_t values can add up to more than that
    // type holds; it is cut to pi_Size before it is narrowed again. A negative length counts as 0.
    const int64_t end = int64_t{range.mr_Start} + std::max(0, length);
    SetRange(
        range.mr_Start,
        std::max(static_cast<int32_t>(std::min<int64_t>(end, m_Projekt->pi_Size)), range.mr_Start),
        kLengthRow);
}

void CPositionEntryDlg::SetRange(int32_t start, int32_t end, Row changed) {
    MarkedRange& range = m_Projekt->pi_MarkedRange;
    // This call has to come before the assignments, while the range still holds its old bounds;
    // the last call draws the new ones.
    DrawInAllTrackViews(m_Projekt, &range);
    range.mr_Start = m_Start = start;
    range.mr_End = m_End = end;
    m_Length = m_End - m_Start;
    // The changed row is rewritten as well, so that the typed text gives way to the limited value
    // in all four notations.
    ShowRow(changed);
    ShowRow(changed == kLengthRow ? kEndRow : kLengthRow);
    DrawInAllTrackViews(m_Projekt, &range);
}

void RunPositionEntryDlg(ProjektInfo* projekt) {
    CPositionEntryDlg dlg(MainFrameWindow());
    dlg.m_Projekt = projekt;
    (void)dlg.doModal();
}
