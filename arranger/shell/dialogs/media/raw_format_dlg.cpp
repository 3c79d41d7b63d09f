/*
 * Asks how headerless sample data is to be read. RunRawFormatChoice copies the proposal into the
 * dialog's members, doDataExchange ties these to the radio groups, and the result is copied back
 * after OK.
 */
#include "arranger/shell/dialogs/media/raw_format_dlg.h"

#include "arranger/model/files/media/raw_format.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/help_page.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {
constexpr int kHelpButton = 57670;
}

CRawFormatDlg::CRawFormatDlg(Window* parent) : Dialog(IDD_RAW_FORMAT, parent) {}

bool CRawFormatDlg::onInitDialog() {
    Dialog::onInitDialog();
    return true;
}

LResult CRawFormatDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == kHelpButton && HiWord(wp) == BN_CLICKED) {
        // Returning here without ending the dialog keeps it open beside the help page.
        OpenHelpPage();
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

// Each member is the zero-based position of the checked button in its group, so m_Format 1 means
// 16-bit big-endian and m_Storage 1 means RAM.
void CRawFormatDlg::doDataExchange(DataExchange& dx) {
    ddxRadio(dx, IDC_RAW_16_LITTLE, m_Format);
    ddxRadio(dx, IDC_RAW_MONO, m_Channels);
    ddxRadio(dx, IDC_RAW_HD, m_Storage);
}

bool RunRawFormatChoice(RawFormatChoice& choice) {
    CRawFormatDlg dlg(MainFrameWindow());
    dlg.m_Format = choice.format;
    dlg.m_Channels = choice.stereo;
    dlg.m_Storage = choice.ram;
    // Cancel returns before anything is written, so choice still holds the proposal.
    if (dlg.doModal() != IDOK)
        return false;
    // A group left without a checked button keeps what was proposed.
    if (dlg.m_Format >= 0)
        choice.format = dlg.m_Format;
    if (dlg.m_Channels >= 0)
        choice.stereo = dlg.m_Channels;
    if (dlg.m_Storage >= 0)
        choice.ram = dlg.m_Storage;
    return true;
}
