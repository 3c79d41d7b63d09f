/*
 * Shows the compositor's timing texts in one modeless window that is created on demand. Open hooks
 * a callback into the video context, and each text then goes to the control it names. Closing
 * merely hides the window, so the hook and the texts live on until the instance is destroyed.
 */
#include "arranger/shell/dialogs/video/video_performance_dlg.h"

#include <memory>

#include "arranger/shell/host/frame_host.h"
#include "arranger/video/video_context.h"
#include "resources/arranger/resource.h"

using namespace platform;

CVideoPerformanceDlg::CVideoPerformanceDlg() : CPaintedDlg(IDD_VIDEO_PERFORMANCE, nullptr) {}

CVideoPerformanceDlg::~CVideoPerformanceDlg() {
    // The callback captures this object, so it must be unhooked before the object goes.
    if (shown_)
        TheVideoContext().showStatistic = nullptr;
    shown_ = 0;
}

void CVideoPerformanceDlg::Open() {
    if (!exists() && !createModeless())
        return;
    showWindow(SW_SHOW);
    shown_ = 1;
    TheVideoContext().showStatistic = [this](int control, const std::string& text) {
        // The instance can outlive its window; texts arriving then are dropped.
        if (exists())
            setItemText(control, text);
    };
}

LResult CVideoPerformanceDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // Closing hides the window; the texts keep coming.
    if (msg == WM_CLOSE) {
        showWindow(SW_HIDE);
        return 0;
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

namespace {
std::unique_ptr<CVideoPerformanceDlg> gPerformance;
}

CVideoPerformanceDlg& VideoPerformanceDlg() {
    if (!gPerformance)
        gPerformance = std::make_unique<CVideoPerformanceDlg>();
    return *gPerformance;
}

void DestroyVideoPerformanceDlg() {
    // Runs the destructor and with it the unhooking.
    gPerformance.reset();
}

void ToggleVideoPerformanceDlg() {
    CVideoPerformanceDlg& dlg = VideoPerformanceDlg();
    // The first opening must go through Open, since a plain showWindow would install no callback.
    if (!dlg.exists()) {
        dlg.Open();
        if (MainFrameWindow() != nullptr && MainFrameWindow()->exists())
            MainFrameWindow()->setFocus();
        return;
    }
    if (dlg.isVisible()) {
        dlg.showWindow(SW_HIDE);
        return;
    }
    dlg.showWindow(SW_SHOW);
    if (MainFrameWindow() != nullptr && MainFrameWindow()->exists())
        MainFrameWindow()->setFocus();
}
