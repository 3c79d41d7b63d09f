/*
 * Holds the caller in a hidden modal dialog for three timer ticks, about 30 ms. `DoModal` hands
 * `RunTicks` to the modal driver, and that loop sends WM_TIMER to the dialog itself until
 * `onMessage` closes it. The tick count is shared by the whole program and starts again at 0 when
 * a dialog is initialised.
 */
#include "arranger/shell/dialogs/common/timed_notice_dlg.h"

#include <chrono>
#include <thread>

#include "platform/ui/core/messages/modal_driver.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

int g_ticks = 0;

// Waits on the window layer's clock: a test's manual clock is moved on (its
// other timers are not fired), the steady one is slept on.
void WaitOnUiClock(int64_t ms) {
    if (ms <= 0)
        return;
    if (auto* manual = dynamic_cast<ManualClock*>(&UiClock()))
        manual->set(manual->nowMs() + ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

CTimedNoticeDlg::CTimedNoticeDlg() : Dialog(IDD_TIMED_NOTICE, nullptr) {}

int CTimedNoticeDlg::Ticks() {
    return g_ticks;
}

bool CTimedNoticeDlg::onInitDialog() {
    WindowPlacement wp;
    getPlacement(wp);
    wp.normalPosition = {2000, 2000, 2001, 2001};
    wp.showCmd = SW_HIDE;
    setPlacement(wp);
    Dialog::onInitDialog();
    g_ticks = 0;
    return true;
}

LResult CTimedNoticeDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_SHOWWINDOW:
        return 0;
    case WM_PAINT:
        ticking_ = true;
        return 0;
    case WM_TIMER:
        // Ticks 1 and 2 only count; the third makes the count 3, which is over 2, and closes the
        // dialog.
        if (++g_ticks > 2)
            sendMessage(WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        endDialog(IDCANCEL);
        return 0;
    default:
        return Dialog::onMessage(msg, wp, lp);
    }
}

int CTimedNoticeDlg::RunTicks() {
    // The loop's one paint of the off-screen window starts the ticks.
    sendMessage(WM_PAINT, 0, 0);
    const int64_t start = UiClock().nowMs();
    int64_t due = start + kTickMs;
    while (!ended() && exists() && ticking_) {
        WaitOnUiClock(due - UiClock().nowMs());
        if (UiClock().nowMs() < due)
            continue;
        // Counts from the last deadline, not from now, so a late tick does not shift the later
        // ones: 10, 20 and 30 ms after the start.
        due += kTickMs;
        sendMessage(WM_TIMER, 1, 0);
    }
    return endCode();
}

int CTimedNoticeDlg::DoModal() {
    if (!build(false))
        return -1;
    ModalRequest req;
    req.kind = ModalKind::Dialog;
    req.templateId = IDD_TIMED_NOTICE;
    req.run = [this] { return RunTicks(); };
    int code = CurrentModalDriver().runModal(req);
    // A driver may return without having run the loop; its code then ends the dialog.
    if (!ended())
        endDialog(code);
    const int result = endCode();
    if (exists())
        destroy();
    return result;
}

void ShowTimedNotice() {
    if (g_PlugInChainsCleared)
        return;
    CTimedNoticeDlg dlg;
    dlg.DoModal();
}
