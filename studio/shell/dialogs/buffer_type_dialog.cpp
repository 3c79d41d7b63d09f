/*
 * Lets the user pick one of sixteen PCM formats and hands it to the sound engine as its primary
 * format. One number from 0 to 15 serves as list row, text index and packed format, and the static
 * functions convert between it and a wave format. Opening selects the engine's current format; the
 * Apply button, OK and a double click all go through Apply, which reports a refusal in a message
 * box.
 */
#include "studio/shell/dialogs/buffer_type_dialog.h"

#include "platform/ui/controls/controls.h"
#include "resources/studio/options_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/dsound_errors.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {

using namespace platform;

namespace {

// The position of a rate is the upper part of the format index, so the order here has to match the
// groups of four in kTexts.
constexpr uint32_t kRates[4] = {8000, 11025, 22050, 44100};

// As the list has always shown them, the comma of entry 11 too.
const char* const kTexts[16] = {
    " 8.000 kHz,  8-Bit, Mono",   " 8.000 kHz,  8-Bit, Stereo", " 8.000 kHz, 16-Bit, Mono",
    " 8.000 kHz, 16-Bit, Stereo", "11.025 kHz,  8-Bit, Mono",   "11.025 kHz,  8-Bit, Stereo",
    "11.025 kHz, 16-Bit, Mono",   "11.025 kHz, 16-Bit, Stereo", "22.050 kHz,  8-Bit, Mono",
    "22.050 kHz,  8-Bit, Stereo", "22.050 kHz, 16-Bit, Mono",   "22,050 kHz, 16-Bit, Stereo",
    "44.100 kHz,  8-Bit, Mono",   "44.100 kHz,  8-Bit, Stereo", "44.100 kHz, 16-Bit, Mono",
    "44.100 kHz, 16-Bit, Stereo"};

// Result codes without a text of their own share the unknown-error string, so each failure has
// something to show.
int ErrorStringId(int32_t result) {
    switch (result) {
    case DSR_E_OUTOFMEMORY:
        return IDS_E_OUTOFMEMORY;
    case DSR_E_INVALIDARG:
        return IDS_E_INVALIDARG;
    case DSERR_INVALIDCALL:
        return IDS_DSERR_INVALIDCALL;
    case DSERR_PRIOLEVELNEEDED:
        return IDS_DSERR_PRIOLEVELNEEDED;
    case DSERR_BADFORMAT:
        return IDS_DSERR_BADFORMAT;
    default:
        return IDS_DSOUND_UNKNOWN_ERROR;
    }
}

} // namespace

CDSBufferTypeDlg::CDSBufferTypeDlg(CSoundEngine* engine, Window* parent)
    : Dialog(IDD_DS_BUFFER_TYPE, parent), engine_(engine) {}

int CDSBufferTypeDlg::FormatIndex(const WaveFormat& f) {
    // Tag 1 is PCM. Other tags, channel counts or sample sizes have no row and give -1.
    if (f.formatTag != 1 || (f.channels != 1 && f.channels != 2) ||
        (f.bitsPerSample != 8 && f.bitsPerSample != 16))
        return -1;
    for (int r = 0; r < 4; ++r)
        if (kRates[r] == f.samplesPerSec)
            return r * 4 + (f.bitsPerSample == 16 ? 2 : 0) + (f.channels == 2 ? 1 : 0);
    return -1;
}

WaveFormat CDSBufferTypeDlg::FormatOfIndex(int index) {
    // The mask keeps the table access in range by wrapping: 16 becomes 0. Index 11 gives rate 11 /
    // 4 = 2, or 22,050 Hz, with bit 0 set for stereo and bit 1 for 16-bit.
    index &= 15;
    return MakePcmFormat(kRates[index / 4], (index & 1) ? 2 : 1, (index & 2) ? 16 : 8);
}

const char* CDSBufferTypeDlg::FormatText(int index) {
    return index >= 0 && index < 16 ? kTexts[index] : "";
}

bool CDSBufferTypeDlg::onInitDialog() {
    Dialog::onInitDialog();
    auto* list = dynamic_cast<ListBoxControl*>(getItem(IDC_BUFFER_TYPE_LIST));
    if (!list)
        return true;
    // Rows are added in table order because Apply takes the row number as the format index.
    for (const char* text : kTexts)
        list->addString(text);
    WaveFormat current;
    if (engine_ && engine_->GetPrimaryFormat(&current) == DS_OK)
        list->setCurSel(FormatIndex(current));
    else
        list->setCurSel(-1);
    return true;
}

void CDSBufferTypeDlg::Apply() {
    auto* list = dynamic_cast<ListBoxControl*>(getItem(IDC_BUFFER_TYPE_LIST));
    const int index = list ? list->getCurSel() : -1;
    // Without a selection nothing is sent to the engine and no message appears.
    if (index < 0 || index >= 16)
        return;
    const int32_t result =
        engine_ ? engine_->SetPrimaryFormat(FormatOfIndex(index)) : DSERR_INVALIDCALL;
    if (result != DS_OK)
        ShowMessageBox(this, LoadResString(ErrorStringId(result)), text(), MB_OK | MB_ICONHAND);
}

void CDSBufferTypeDlg::onOK() {
    // Apply returns no result, so a refused format shows its message and the dialog still closes
    // with IDOK.
    Apply();
    endDialog(IDOK);
}

LResult CDSBufferTypeDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND) {
        const int id = LoWord(wp), code = HiWord(wp);
        if (id == IDC_BUFFER_TYPE_APPLY && code == BN_CLICKED) {
            Apply();
            return 0;
        }
        if (id == IDC_BUFFER_TYPE_LIST && code == LBN_DBLCLK) {
            // Takes the same path as the OK button, so a double click both sets the format and
            // closes.
            onOK();
            return 0;
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

} // namespace studio
