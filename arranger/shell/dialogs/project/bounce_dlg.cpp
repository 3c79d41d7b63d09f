/*
 * Asks how an arrangement is to be bounced and then starts the bounce. The constructor takes the
 * choices from OptionFlags, onInitDialog shows them, onOK reads them back, and RunBounceDlg stores
 * them before it calls BounceArrangement. Cancelling leaves the flags as they were.
 */
#include "arranger/shell/dialogs/project/bounce_dlg.h"

#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/host/frame_host.h"

namespace {

constexpr uint32_t kWholeFlag = 0x20;
constexpr uint32_t kOptionFlag = 0x10;
constexpr uint32_t kSeparateFlag = 0x1000;

bool PairRow(int32_t row) {
    return row == 1 || row == 2 || row == 3 || row == 8;
}

} // namespace

CBounceDlg::CBounceDlg(ProjektInfo* arrangement, platform::Window* parent)
    : CPaintedDlg(IDD_BOUNCE, parent), arrangement_(arrangement) {
    const int32_t row = arrangement != nullptr ? arrangement->pi_MixerRowIndex : 0;
    whole = (OptionFlags & kWholeFlag) ? 1 : 0;
    option = (OptionFlags & kOptionFlag) ? 1 : 0;
    // Row 8 starts with separate tracks whatever the stored flag says, rows 1 to 3 follow the
    // flag, and other rows start at 0.
    separate = (((OptionFlags & kSeparateFlag) && row >= 1 && row <= 3) || row == 8) ? 1 : 0;
}

bool CBounceDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    checkButton(whole ? IDC_BOUNCE_WHOLE : IDC_BOUNCE_RANGE, 1);
    checkButton(whole ? IDC_BOUNCE_RANGE : IDC_BOUNCE_WHOLE, 0);
    checkButton(IDC_BOUNCE_OPTION, option);
    checkButton(IDC_BOUNCE_SEPARATE, separate);
    if (platform::Window* box = getItem(IDC_BOUNCE_SEPARATE)) {
        box->enableWindow(arrangement_ != nullptr && PairRow(arrangement_->pi_MixerRowIndex));
    }
    return true;
}

void CBounceDlg::onOK() {
    whole = isButtonChecked(IDC_BOUNCE_WHOLE) ? 1 : 0;
    option = isButtonChecked(IDC_BOUNCE_OPTION) ? 1 : 0;
    separate = isButtonChecked(IDC_BOUNCE_SEPARATE) ? 1 : 0;
    CPaintedDlg::onOK();
}

int32_t RunBounceDlg(ProjektInfo* arrangement) {
    if (arrangement == nullptr) {
        return 0;
    }
    CBounceDlg dlg(arrangement, MainFrameWindow());
    if (dlg.doModal() != platform::IDOK) {
        return 0;
    }
    OptionFlags = dlg.whole ? OptionFlags | kWholeFlag : OptionFlags & ~kWholeFlag;
    OptionFlags = dlg.option ? OptionFlags | kOptionFlag : OptionFlags & ~kOptionFlag;
    const int32_t row = arrangement->pi_MixerRowIndex;
    // For the rows left out here the box starts clear and disabled, so storing its state would
    // wipe the choice kept for rows 1 to 3.
    if (PairRow(row) || row == 12) {
        OptionFlags = dlg.separate ? OptionFlags | kSeparateFlag : OptionFlags & ~kSeparateFlag;
    }
    return BounceArrangement(arrangement, dlg.whole, dlg.separate, dlg.option);
}
