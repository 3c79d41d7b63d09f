#pragma once

// The video export dialog (template 413): the frame size, the frame rate,
// the changed-frames options, the frame type and the external program; OK
// sets the export settings.

#include "platform/ui/dialogs/dialog.h"

#include <string>

struct ProjektInfo;

inline constexpr int IDC_VIDEO_SIZE_FIRST = 441; // 441-446: sizes 1-6
inline constexpr int IDC_VIDEO_PREVIEW_SIZE = 447;
inline constexpr int IDC_VIDEO_USER_WIDTH = 448;
inline constexpr int IDC_VIDEO_USER_HEIGHT = 449;
inline constexpr int IDC_VIDEO_RATE_FIRST = 450; // 450-454: rates 1-5
inline constexpr int IDC_VIDEO_USER_RATE = 455;
inline constexpr int IDC_VIDEO_ALL_FRAMES = 456;
inline constexpr int IDC_VIDEO_CHANGED_FRAMES = 457;
inline constexpr int IDC_VIDEO_PREVIEW_CHANGED = 458;
inline constexpr int IDC_VIDEO_FRAME_TYPE = 459; // 459-461
inline constexpr int IDC_VIDEO_EXTERNAL_ON = 473;
inline constexpr int IDC_VIDEO_EXTERNAL = 474;
inline constexpr int IDC_VIDEO_EXTERNAL_BROWSE = 475;

class CVideoExportDlg : public platform::Dialog {
public:
    CVideoExportDlg(ProjektInfo* arrangement, platform::Window* parent);
    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    int frameType = 0;
    int size = 5; // 1..6
    int rate = 1; // 1..5

private:
    void EnableUserSize(bool on);
    void EnableUserRate(bool on);
    void Browse();
    ProjektInfo* arrangement_;
    int previewWidth_ = 320, previewHeight_ = 240;
};

// Runs the dialog as the bounce's export dialog; installs it at start.
void InstallVideoExportDialog();
