/*
 * Shows and edits the reading settings of one CD drive at a time. Activating the page lists the
 * drives and shows the first; ShowDrive copies a drive's settings to the public members and from
 * there to the controls, and Apply takes the way back and hands them to the media manager. Picking
 * another drive or leaving the page applies the drive shown, and a failure keeps the user on it.
 * The combo rows point into rows_, and shownRow_ says which row the controls belong to, so both
 * are reset together.
 */
#include "studio/shell/dialogs/cd_settings_page.h"

#include <climits>
#include <cstdio>

#include "platform/cd/cd_drive.h"
#include "platform/ui/controls/controls.h"
#include "resources/studio/options_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {

using namespace platform;

namespace {

// The nearest float to 1 / 176,400: a value in bytes per second times this
// is the speed in multiples of single speed.
constexpr float kPerSingleSpeed = 5.668934e-6f;

constexpr const char* kAccessModes[] = {"Normal", "SectorSync", "Burst"};
constexpr const char* kWhenTexts[] = {"always", "first track", "never"};

// The three-way settings show their value as the row; others show no row
// and are kept.
int IndexOf(int32_t value) {
    return value >= 0 && value <= 2 ? value : -1;
}

// An index of -1 means the stored value had no row, so that value survives an Apply instead of
// being overwritten.
void KeepOrSet(int32_t& value, int index) {
    if (index >= 0 && index <= 2)
        value = index;
}

// The two special values are tested before the arithmetic, since they are no byte rates. 7,056,000
// bytes per second gives "40.0 X", and 176,400 gives " 1.0 X" with a leading blank from the width
// of 4.
std::string SpeedText(uint32_t value) {
    if (value == kCdSpeedReserved)
        return "Reserved";
    if (value == kCdSpeedMaximum)
        return "Maximum";
    const float factor = static_cast<float>(static_cast<int32_t>(value)) * kPerSingleSpeed;
    char text[32];
    std::snprintf(text, sizeof text, "%4.01f X", static_cast<double>(factor));
    return text;
}

} // namespace

void SetupSpinControl(Window* spin, int lower, int upper, int base, int position) {
    if (!spin)
        return;
    // The range message takes the upper limit in the low word and the lower limit in the high
    // word. It comes before the position because an up-down control holds a position to its
    // current range.
    spin->sendMessage(UDM_SETRANGE, 0, MakeLParam(upper, lower));
    spin->sendMessage(UDM_SETBASE, static_cast<WParam>(base), 0);
    spin->sendMessage(UDM_SETPOS, 0, MakeLParam(position, 0));
}

CCdSettingsPage::CCdSettingsPage(CMediaIO* io) : PropertyPage(IDD_CD_SETTINGS), io_(io) {}

// Asked anew at each use, so a page made without a manager follows whatever GetMediaIO returns at
// that moment.
CMediaIO* CCdSettingsPage::Manager() const {
    return io_ ? io_ : GetMediaIO();
}

// The item data holds the address of a DriveRow owned by rows_, so the result is valid until
// FreeRows runs.
CCdSettingsPage::DriveRow* CCdSettingsPage::Row(int row) const {
    auto* drives = dynamic_cast<ComboBoxControl*>(getItem(IDC_CD_DRIVE));
    return drives ? reinterpret_cast<DriveRow*>(drives->getItemData(row)) : nullptr;
}

bool CCdSettingsPage::onInitDialog() {
    const struct {
        int id;
        const char* const* texts;
    } lists[] = {{IDC_CD_MODE, kAccessModes},
                 {IDC_CD_SPINUP_MODE, kWhenTexts},
                 {IDC_CD_AUDIO_TEST, kWhenTexts}};
    // Each list has three texts in the order of the stored values 0 to 2, so row and value are the
    // same number.
    for (const auto& l : lists)
        if (auto* combo = dynamic_cast<ComboBoxControl*>(getItem(l.id)))
            for (int i = 0; i < 3; ++i)
                combo->addString(l.texts[i]);
    const struct {
        int spin, edit, lower, upper, value;
    } spins[] = {{IDC_CD_SECTORS_SPIN, IDC_CD_SECTORS, 1, 99, sectorsPerRead},
                 {IDC_CD_SYNC_SPIN, IDC_CD_SYNC, 0, 99, syncSectors},
                 {IDC_CD_SPINUP_TIME_SPIN, IDC_CD_SPINUP_TIME, 0, 60, spinUpTime}};
    for (const auto& s : spins) {
        Window* spin = getItem(s.spin);
        if (!spin)
            continue;
        spin->sendMessage(UDM_SETBUDDY, reinterpret_cast<WParam>(getItem(s.edit)), 0);
        SetupSpinControl(spin, s.lower, s.upper, 10, s.value);
    }
    return PropertyPage::onInitDialog();
}

void CCdSettingsPage::doDataExchange(DataExchange& dx) {
    ddxCheck(dx, IDC_CD_SPIN_DOWN, spinDownOnError);
    ddxComboIndex(dx, IDC_CD_DRIVE, driveIndex);
    ddxComboIndex(dx, IDC_CD_MODE, accessModeIndex);
    ddxComboIndex(dx, IDC_CD_SPEED, speedIndex);
    // The limits span the whole int range, so the exchange itself refuses no number for its size;
    // the ranges set on the spin controls are separate.
    ddxInt(dx, IDC_CD_SPINUP_TIME, spinUpTime, INT_MIN, INT_MAX);
    ddxInt(dx, IDC_CD_SECTORS, sectorsPerRead, INT_MIN, INT_MAX);
    ddxInt(dx, IDC_CD_SYNC, syncSectors, INT_MIN, INT_MAX);
    ddxCheck(dx, IDC_CD_C2, improvedErrorDetection);
    ddxComboIndex(dx, IDC_CD_SPINUP_MODE, spinUpModeIndex);
    ddxComboIndex(dx, IDC_CD_AUDIO_TEST, audioTestIndex);
    ddxCheck(dx, IDC_CD_NO_STRICT, noStrictErrorDetection);
}

// The combo is emptied before the rows are destroyed, so no item is left pointing at a freed
// DriveRow.
void CCdSettingsPage::FreeRows() {
    if (auto* drives = dynamic_cast<ComboBoxControl*>(getItem(IDC_CD_DRIVE)))
        drives->resetContent();
    rows_.clear();
    shownRow_ = -1;
}

void CCdSettingsPage::FillDrives() {
    FreeRows();
    CMediaIO* io = Manager();
    cdDriveCount = io ? io->GetCdDriveCount() : 0;
    auto* drives = dynamic_cast<ComboBoxControl*>(getItem(IDC_CD_DRIVE));
    if (!drives)
        return;
    bool all = true;
    for (int n = 0; n < cdDriveCount; ++n) {
        auto row = std::make_unique<DriveRow>();
        // A drive that cannot be opened up is left out of the combo but stays in cdDriveCount, so
        // the page can still activate with fewer rows than drives.
        if (!io->FindCdDrive(n, &row->drive, &row->descriptor) || !row->descriptor.drive) {
            all = false;
            continue;
        }
        const CdDriveIdentity id = row->descriptor.drive->identity();
        char text[160];
        // Drive number 3 becomes "D:". A long vendor and model text is cut to fit the buffer.
        std::snprintf(text, sizeof text, "%c: %s - %s", static_cast<char>('A' + row->drive),
                      id.vendor.c_str(), id.model.c_str());
        const int index = drives->addString(text);
        // The address stays good when rows_ grows, because the vector moves the unique_ptr and not
        // the DriveRow. Using the index addString returned ties the data to the right row wherever
        // the combo put it.
        drives->setItemData(index, reinterpret_cast<uintptr_t>(row.get()));
        rows_.push_back(std::move(row));
    }
    // If a drive was left out, no drive is shown at first; shownRow_ stays -1 until the user picks
    // one.
    if (all && !rows_.empty())
        ShowDrive(0);
}

bool CCdSettingsPage::onSetActive() {
    FillDrives();
    // Returning false refuses the activation when there is no drive to set up.
    if (cdDriveCount <= 0)
        return false;
    return PropertyPage::onSetActive();
}

// Sets all members first and calls updateData last, so the controls change together. The speed
// combo is rebuilt before that, since speedIndex has to name a row that exists by then.
void CCdSettingsPage::ShowDrive(int row) {
    DriveRow* r = Row(row);
    if (!r || !r->descriptor.drive)
        return;
    CdDrive* cd = r->descriptor.drive;
    const CdReadSettings& info = r->descriptor.info;
    if (auto* speeds = dynamic_cast<ComboBoxControl*>(getItem(IDC_CD_SPEED))) {
        speeds->resetContent();
        cd->refreshSpeeds();
        const uint32_t current = cd->currentSpeed();
        const uint8_t count = static_cast<uint8_t>(cd->speedCount());
        // A speed that is none of the rows leaves no row chosen.
        speedIndex = -1;
        for (uint8_t i = 0; i < count; ++i) {
            const uint32_t value = cd->speedAt(i);
            const int index = speeds->addString(SpeedText(value));
            // The exact value is kept beside the text, which is rounded to one decimal and could
            // not be turned back into it.
            speeds->setItemData(index, value);
            if (value == current)
                speedIndex = index;
        }
    }
    spinDownOnError = info.spinDown;
    driveIndex = row;
    accessModeIndex = IndexOf(info.mode);
    audioTestIndex = IndexOf(info.daTest);
    spinUpModeIndex = IndexOf(info.spinUpMode);
    sectorsPerRead = info.maxSectors;
    syncSectors = info.syncSectors;
    improvedErrorDetection = info.useC2;
    spinUpTime = info.spinUpTime;
    noStrictErrorDetection = r->descriptor.flag;
    shownRow_ = row;
    updateData(false);
}

bool CCdSettingsPage::Apply() {
    DriveRow* r = shownRow_ >= 0 ? Row(shownRow_) : nullptr;
    // No drive shown (fewer found than counted): nothing to change.
    if (!r)
        return true;
    // A number that cannot be read changes nothing.
    if (!updateData(true))
        return false;
    // updateData has just read the drive combo, which may already show the newly picked drive. The
    // settings belong to the drive being left, so its index is put back.
    driveIndex = shownRow_;
    // The edits go into a copy. If the manager refuses them, the row keeps the settings it had.
    CdReadSettings info = r->descriptor.info;
    info.spinDown = spinDownOnError;
    KeepOrSet(info.mode, accessModeIndex);
    KeepOrSet(info.daTest, audioTestIndex);
    KeepOrSet(info.spinUpMode, spinUpModeIndex);
    info.maxSectors = sectorsPerRead;
    info.syncSectors = syncSectors;
    info.useC2 = improvedErrorDetection;
    info.spinUpTime = spinUpTime;
    // With no speed row chosen the drive is set to the maximum speed.
    uint32_t speed = kCdSpeedMaximum;
    auto* speeds = dynamic_cast<ComboBoxControl*>(getItem(IDC_CD_SPEED));
    if (speeds && speeds->getCurSel() >= 0)
        speed = static_cast<uint32_t>(speeds->getItemData(speeds->getCurSel()));
    CMediaIO* io = Manager();
    if (!io || !io->SetCdDriveInfo(driveIndex, r->drive, info, static_cast<int32_t>(speed),
                                   noStrictErrorDetection))
        return false;
    // The accepted values are stored in the row, so coming back to this drive shows them without
    // listing the drives again.
    info.driveNumber = r->drive;
    info.speed = static_cast<int32_t>(speed);
    r->descriptor.info = info;
    r->descriptor.flag = noStrictErrorDetection;
    return true;
}

bool CCdSettingsPage::onKillActive() {
    // The framework's own check of the numbers comes first, so a refused
    // leave applies nothing and keeps the rows.
    if (!updateData(true))
        return false;
    if (!Apply()) {
        ShowMessageBox(this, LoadResString(IDS_CD_DRIVE_IN_USE), LoadResString(IDS_APP_TITLE),
                       MB_OK);
        return false;
    }
    FreeRows();
    return true;
}

// Drops the rows without applying the drive shown. Changes to drives the user has already switched
// away from were applied at the switch and stay.
void CCdSettingsPage::onCancel() {
    FreeRows();
}

LResult CCdSettingsPage::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == IDC_CD_DRIVE && HiWord(wp) == CBN_SELENDOK) {
        auto* drives = dynamic_cast<ComboBoxControl*>(getItem(IDC_CD_DRIVE));
        // The new choice is read before Apply, which still works on shownRow_, the drive being
        // left. ShowDrive then loads the new one.
        const int chosen = drives ? drives->getCurSel() : -1;
        if (!Apply()) {
            // Back to the drive shown, with its values.
            driveIndex = shownRow_;
            updateData(false);
            return 0;
        }
        ShowDrive(chosen);
        return 0;
    }
    return PropertyPage::onMessage(msg, wp, lp);
}

} // namespace studio
