/*
 * Runs the options sheet and its output page. On opening, the page copies the engine's current
 * settings into its controls; while the user works it keeps the pending buffer sizes in its public
 * fields, and after OK the caller reads them from there. The output mode is the exception: it is
 * written as soon as the user confirms it, through the caller's callback. OK itself changes the
 * engine only by storing the device name in output channel 0. BytesPerSecond links the slider's
 * milliseconds to the buffer length in bytes, so both directions must use it.
 */
#include "studio/shell/dialogs/options_sheet.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/ui/controls/controls.h"
#include "resources/studio/options_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/dialogs/buffer_type_dialog.h"

namespace studio {

using namespace platform;

namespace {
constexpr int kMinBufferMs = 5, kMaxBufferMs = 400;
// The plus and minus buttons double and halve the size, so three minus clicks lead from the
// default to the minimum: 262144, 131072, 65536, 32768.
constexpr int32_t kDefaultFileBuffer = 262144, kMinFileBuffer = 32768;
constexpr int kModeRadios[3] = {IDC_DS_MODE_44S, IDC_DS_MODE_22S, IDC_DS_MODE_22M};
// Runs parallel to kModeRadios: entry i is the mode of radio button i, so the two must change
// together. The values also act as divisors in BytesPerSecond, where mode 2 gives half of
// kEngineDataRate and mode 4 a quarter.
constexpr uint32_t kModes[3] = {1, 2, 4};
} // namespace

OptiPropSheet::OptiPropSheet(Window* parent)
    : PropertySheet(LoadResString(IDS_SHEET_CAPTION), parent, 0) {}

bool OptiPropSheet::buildWindow(bool visible) {
    // The sheet adds its own page only when the window is built, which puts it after the pages
    // added before the run. The flag keeps a second build from adding it twice.
    if (!cdPageAdded_) {
        addPage(&cdPage);
        cdPageAdded_ = true;
    }
    return PropertySheet::buildWindow(visible);
}

LResult OptiPropSheet::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_ACTIVATE) {
        // The title is set after the base class has handled the activation, so it replaces
        // whatever title the sheet had, including the constructor's caption.
        const LResult r = PropertySheet::onMessage(msg, wp, lp);
        setText(LoadResString(IDS_OPTIONS_TITLE));
        return r;
    }
    return PropertySheet::onMessage(msg, wp, lp);
}

OptiPropPage_DS::OptiPropPage_DS(CSoundEngine& engine)
    : PropertyPage(IDD_OPTIONS_DS), engine_(engine) {}

uint32_t OptiPropPage_DS::BytesPerSecond() const {
    const WaveFormat* f = engine_.GetOutputFormat();
    // Without a format, or with a rate of 0 in it, the rate is derived from the output mode. The
    // lower limit of 1 keeps a mode of 0 from dividing by zero.
    if (f && f->avgBytesPerSec)
        return f->avgBytesPerSec;
    return kEngineDataRate / std::max<uint32_t>(1, engine_.GetOutputMode());
}

void OptiPropPage_DS::ShowSliderValue() {
    auto* slider = dynamic_cast<TrackBarControl*>(getItem(IDC_DS_BUFFER_SLIDER));
    char text[32];
    std::snprintf(text, sizeof text, "%d ms", slider ? slider->getPos() : 0);
    setItemText(IDC_DS_BUFFER_MS, text);
}

void OptiPropPage_DS::ShowFileBufferSize() {
    char text[32];
    std::snprintf(text, sizeof text, "%d", fileBufferSize);
    setItemText(IDC_DS_FILE_BUFFER, text);
}

void OptiPropPage_DS::CheckModeRadio(uint32_t mode) {
    // Remembered so that OnModeRadio can put the buttons back after a refused change. A mode other
    // than 1, 2 or 4 leaves all three unchecked.
    shownMode_ = mode;
    for (int i = 0; i < 3; ++i)
        checkButton(kModeRadios[i], kModes[i] == mode ? 1 : 0);
}

bool OptiPropPage_DS::onInitDialog() {
    auto* drivers = dynamic_cast<ComboBoxControl*>(getItem(IDC_DS_DRIVER));
    const std::vector<DSDeviceEntry>& table = engine_.GetDeviceTable();
    itemDevice_.clear();
    for (size_t i = 0; drivers && i < table.size(); ++i) {
        drivers->addString(table[i].description);
        // Gets one entry for each list item, so that onOK can go from the selected position back
        // to the device table.
        itemDevice_.push_back(static_cast<int>(i));
        if (driverGuid && std::memcmp(table[i].guid, driverGuid, 16) == 0)
            drivers->setCurSel(static_cast<int>(i));
    }
    // With no device to offer, the page reports the error, ends the sheet and skips the rest of
    // the setup. The null pointer tells the caller that no device was chosen.
    if (!drivers || drivers->getCount() == 0) {
        driverGuid = nullptr;
        ShowMessageBox(this, LoadResString(IDS_DSERR_NODRIVER), LoadResString(IDS_APP_TITLE),
                       MB_OK | MB_ICONHAND);
        if (sheet())
            sheet()->endDialog(0);
        return true;
    }
    CheckModeRadio(engine_.GetOutputMode());
    newBufferSize = engine_.GetDSBufferSize();
    if (auto* slider = dynamic_cast<TrackBarControl*>(getItem(IDC_DS_BUFFER_SLIDER))) {
        slider->setRange(kMinBufferMs, kMaxBufferMs);
        slider->setPageSize(1);
        // The product is formed in 64 bits because 1000 times a buffer above 4294967 bytes does
        // not fit in 32. At 176400 bytes per second, a buffer of 44100 bytes shows as 250 ms.
        slider->setPos(static_cast<int>(uint64_t{newBufferSize} * 1000 / BytesPerSecond()));
    }
    ShowSliderValue();
    checkButton(IDC_DS_OVERWRITE, engine_.GetBufferMode() ? 1 : 0);
    fileBufferSize = engine_.GetFileBufferSize();
    ShowFileBufferSize();
    return PropertyPage::onInitDialog();
}

void OptiPropPage_DS::doDataExchange(DataExchange& dx) {
    ddxCheck(dx, IDC_DS_TIMESTRETCH, checks[0]);
    ddxCheck(dx, IDC_DS_NO_AUTO_BPM, checks[1]);
    ddxCheck(dx, IDC_DS_WAVE_LOOP, checks[2]);
    ddxCheck(dx, IDC_DS_SYNC_MIDI, checks[3]);
}

void OptiPropPage_DS::onOK() {
    auto* drivers = dynamic_cast<ComboBoxControl*>(getItem(IDC_DS_DRIVER));
    const int item = drivers ? drivers->getCurSel() : -1;
    const std::vector<DSDeviceEntry>& table = engine_.GetDeviceTable();
    // The table is fetched again on OK, so the remembered index is checked against its present
    // size as well as against the list. With no valid choice the caller's 16 bytes stay as they
    // are and only the pointer becomes null.
    if (item >= 0 && item < static_cast<int>(itemDevice_.size()) &&
        static_cast<size_t>(itemDevice_[static_cast<size_t>(item)]) < table.size()) {
        if (driverGuid)
            std::memcpy(driverGuid,
                        table[static_cast<size_t>(itemDevice_[static_cast<size_t>(item)])].guid,
                        16);
    } else {
        driverGuid = nullptr;
    }
    // An item of 0 or more also proves that drivers is not null, since a missing list gives -1
    // above.
    if (OutputChannel* channel = engine_.GetOutputChannel(0); channel && item >= 0)
        channel->deviceName = drivers->getLBText(item);
    overwrite = isButtonChecked(IDC_DS_OVERWRITE);
}

void OptiPropPage_DS::OnModeRadio(int id) {
    int chosen = 0;
    // Ends at 3 when the id is not one of the mode buttons, and the method then returns without
    // asking anything.
    while (chosen < 3 && kModeRadios[chosen] != id)
        ++chosen;
    if (chosen == 3)
        return;
    const int answer = ShowMessageBox(this, LoadResString(IDS_RESTART_NOTICE),
                                      LoadResString(IDS_APP_TITLE), MB_OKCANCEL | MB_ICONASTERISK);
    // The order matters: Cancel must not write, and calling an empty std::function would throw. A
    // callback that returns false counts as a refusal too. After a successful write,
    // BytesPerSecond still goes by the engine's running format.
    if (answer == IDOK && writeOutputMode &&
        writeOutputMode(static_cast<int32_t>(kModes[chosen]))) {
        shownMode_ = kModes[chosen];
        return;
    }
    // Not written: the buttons show what stays in force.
    CheckModeRadio(shownMode_);
}

LResult OptiPropPage_DS::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_HSCROLL) {
        auto* slider = dynamic_cast<TrackBarControl*>(getItem(IDC_DS_BUFFER_SLIDER));
        // The message carries the scrolling control as a Window pointer in lp; scrolling from any
        // other control goes to the base class.
        if (!slider || reinterpret_cast<Window*>(lp) != slider)
            return PropertyPage::onMessage(msg, wp, lp);
        ShowSliderValue();
        // The reverse of the conversion in onInitDialog: 100 ms at 176400 bytes per second gives
        // 17640 bytes.
        newBufferSize = static_cast<uint32_t>(BytesPerSecond() * slider->getPos() * 0.001);
        changed = true;
        return 0;
    }
    if (msg != WM_COMMAND)
        return PropertyPage::onMessage(msg, wp, lp);
    const int id = LoWord(wp), code = HiWord(wp);
    if (id == IDC_DS_DRIVER2 && code == CBN_SELCHANGE) {
        changed = true;
        return 0;
    }
    if (code != BN_CLICKED)
        return PropertyPage::onMessage(msg, wp, lp);
    switch (id) {
    case IDC_DS_BUFFER_TYPE: {
        CDSBufferTypeDlg dlg(&engine_, this);
        dlg.doModal();
        return 0;
    }
    case IDC_DS_DEFAULTS: {
        const uint32_t bps = BytesPerSecond();
        // A quarter of a second: 44100 bytes at 176400 per second, which puts the slider at 250.
        // The slider must move before ShowSliderValue, which reads the position back from it. The
        // mode, the device and the overwrite box keep their state.
        newBufferSize = static_cast<uint32_t>(bps * 0.25);
        if (auto* slider = dynamic_cast<TrackBarControl*>(getItem(IDC_DS_BUFFER_SLIDER)))
            slider->setPos(static_cast<int>(uint64_t{newBufferSize} * 1000 / bps));
        ShowSliderValue();
        fileBufferSize = kDefaultFileBuffer;
        ShowFileBufferSize();
        changed = true;
        return 0;
    }
    // Doubling from 262144 ends at 1073741824, because that is above INT32_MAX / 2 and one more
    // step would overflow.
    case IDC_DS_FILE_PLUS:
        // No upper bound but what the number holds.
        if (fileBufferSize <= INT32_MAX / 2)
            fileBufferSize *= 2;
        ShowFileBufferSize();
        return 0;
    case IDC_DS_FILE_MINUS:
        // The minimum is applied after halving, so 50000 becomes 32768 and not 25000.
        fileBufferSize = std::max(fileBufferSize / 2, kMinFileBuffer);
        ShowFileBufferSize();
        return 0;
    case IDC_DS_MODE_44S:
    case IDC_DS_MODE_22S:
    case IDC_DS_MODE_22M:
        OnModeRadio(id);
        return 0;
    default:
        return PropertyPage::onMessage(msg, wp, lp);
    }
}

} // namespace studio
