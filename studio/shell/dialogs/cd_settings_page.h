#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/dialogs/property_sheet.h"
#include "studio/engine/media/convert_stream.h"

namespace studio {

class CMediaIO;

// Prepares an up-down control in one call: its range (16-bit limits), the
// number base of its buddy (10 or 16) and its position.
void SetupSpinControl(platform::Window* spin, int lower, int upper, int base, int position);

// The options sheet's CD reading page (template 695): the reading
// parameters of each CD drive of the media manager. The values shown are
// applied to their drive when the page is left or another drive is picked.
class CCdSettingsPage : public platform::PropertyPage {
public:
    // Without a manager the application's is asked at each activation.
    explicit CCdSettingsPage(CMediaIO* io = nullptr);

    bool onInitDialog() override;
    bool onSetActive() override;
    bool onKillActive() override;
    void onCancel() override;
    void doDataExchange(platform::DataExchange& dx) override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    void ShowDrive(int row);
    bool Apply();

    int spinDownOnError = 0;
    int driveIndex = -1;
    int accessModeIndex = -1;
    int speedIndex = -1;
    int spinUpTime = 0;
    int sectorsPerRead = 0;
    int syncSectors = 0;
    int improvedErrorDetection = 0;
    int spinUpModeIndex = -1;
    int audioTestIndex = -1;
    int noStrictErrorDetection = 0;
    int cdDriveCount = 0;

private:
    // What a row of the drive combo stands for.
    struct DriveRow {
        CdDriveDescriptor descriptor;
        int drive = 0;
    };
    CMediaIO* Manager() const;
    void FillDrives();
    void FreeRows();
    DriveRow* Row(int row) const;

    CMediaIO* io_;
    std::vector<std::unique_ptr<DriveRow>> rows_;
    // The row whose values the controls show; -1 before one is shown.
    int shownRow_ = -1;
};

} // namespace studio
