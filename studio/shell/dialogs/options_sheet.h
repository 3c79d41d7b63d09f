#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/dialogs/property_sheet.h"
#include "studio/shell/dialogs/cd_settings_page.h"

namespace studio {

class CSoundEngine;

// Holds the sheet's CD page; as the sheet's first base it outlives the
// sheet's own teardown of its pages.
struct OptiPropSheetPages {
    CCdSettingsPage cdPage;
};

// The studio's options sheet: "Options" once active. The caller's pages
// come first, then the CD reading page.
class OptiPropSheet : private OptiPropSheetPages, public platform::PropertySheet {
public:
    explicit OptiPropSheet(platform::Window* parent);
    CCdSettingsPage& cdSettingsPage() { return cdPage; }
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

protected:
    bool buildWindow(bool visible) override;

private:
    bool cdPageAdded_ = false;
};

// The sheet's output page (template 274): the device, the output format of
// the next start, the output buffer length, its overwrite mode, the file
// buffer size and four check boxes. The caller sets the GUID pointer and
// the check states before the run and reads the results after OK.
class OptiPropPage_DS : public platform::PropertyPage {
public:
    explicit OptiPropPage_DS(CSoundEngine& engine);

    // The caller's 16-byte device GUID; after OK the chosen device's GUID
    // is in it, or the pointer is null for no specific device.
    uint8_t* driverGuid = nullptr;
    // 1532 timestretching, 1533 no automatic BPM changes, 1534 wave loop,
    // 1587 sync MIDI to the output clock.
    int checks[4] = {0, 0, 0, 0};
    // Set when the buffer length or the device choice changed.
    bool changed = false;
    uint32_t newBufferSize = 0;
    int32_t fileBufferSize = 0;
    int overwrite = 0;
    // Writes the output format of the next start (Developer/DSMemMode).
    std::function<bool(int32_t mode)> writeOutputMode;

    bool onInitDialog() override;
    void doDataExchange(platform::DataExchange& dx) override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

private:
    uint32_t BytesPerSecond() const;
    void ShowSliderValue();
    void ShowFileBufferSize();
    void CheckModeRadio(uint32_t mode);
    void OnModeRadio(int id);
    CSoundEngine& engine_;
    // The device table's entries behind the list's items.
    std::vector<int> itemDevice_;
    uint32_t shownMode_ = 1;
};

} // namespace studio
