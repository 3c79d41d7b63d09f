#pragma once

// "Lies CD...": the list of configured CD drives, one drive's configuration
// and the track list of the disc in a drive, which plays, pauses and stops
// tracks, opens and closes the tray and grabs the selected tracks into an
// HD project at the end of the arrangement.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arranger/tools/cd_drives.h"
#include "platform/ui/dialogs/dialog.h"

namespace platform {
class CdDrive;
}

// Tests: the sysfs root the drive records' addresses are looked up under.
extern std::string CdSysfsRoot;

void RunDriveListDlg();

class CDriveListDlg : public platform::Dialog {
public:
    explicit CDriveListDlg(platform::Window* parent);
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    CMapDrive& drives() { return map_; }
    void Fill();

private:
    int32_t Selected() const;
    void Command(int id);
    CMapDrive map_;
};

class CDriveConfigDlg : public platform::Dialog {
public:
    CDriveConfigDlg(platform::Window* parent, TDriveInfo& info);
    bool onInitDialog() override;
    void onOK() override;

private:
    TDriveInfo& info_;
};

class CCdTrackListDlg : public platform::Dialog {
public:
    static constexpr uintptr_t kMediaTimer = 16962;
    static constexpr uint32_t kMediaTimerMs = 500;

    CCdTrackListDlg(platform::Window* parent, const TDriveInfo& info);
    ~CCdTrackListDlg() override;
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The bytes the selected audio tracks need with their overviews; 0
    // without a medium. Shows them in the selection static.
    int64_t UpdateSelectionInfo();
    void Command(int id);
    platform::CdDrive* drive() const { return cd_.get(); }

private:
    void FillTracks();
    void OnMediaTimer();
    std::vector<int32_t> SelectedTracks() const;
    bool StopPlay();

    TDriveInfo info_;
    std::unique_ptr<platform::CdDrive> cd_;
    bool busy_ = false;
};

// The bytes a selection of this many sectors needs: whole seconds of
// 44,100 Hz stereo, and a 128th of that for the overview.
int64_t CdBytesNeeded(int64_t sectors);
