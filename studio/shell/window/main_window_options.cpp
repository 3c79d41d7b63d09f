/*
 * Runs the main window's About and options dialogs as modal calls, then hands focus back to the
 * split list. The options path loads a property page from settings_, and only an IDOK result
 * copies the page back into settings_ and pushes the values to the engine. The engine is marked
 * render-busy from before the output is restored until the handler leaves.
 */
#include <cstring>
#include <mutex>

#include "platform/ui/dialogs/dialog.h"
#include "studio/engine/output/dsound_buffer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/fast_memory.h"
#include "studio/shell/dialogs/about_dialog.h"
#include "studio/shell/dialogs/options_sheet.h"
#include "studio/shell/window/main_window.h"

namespace studio {

using namespace platform;

namespace {
constexpr int32_t kBpmTimestretch = 0x20, kBpmNoAutoChange = 0x40, kBpmWaveLoop = 0x80;
constexpr int32_t kTimebaseFloating = 0x2;
} // namespace

void CTolvarDlg::OnAbout() {
    CStudioAboutDlg dlg(this);
    dlg.doModal();
    splitList_.setFocus();
}

void CTolvarDlg::OnOptions() {
    CSoundEngine* e = Engine();
    if (!e)
        return;
    // Every return after this point has to clear the busy mark again, as the failed restore and
    // the normal end both do.
    e->SetRenderBusy(1);
    if (e->IsOutputReleased() && !e->RestoreOutput()) {
        e->SetRenderBusy(0);
        return;
    }
    uint8_t guid[16];
    DeviceGuidBytes(settings_.deviceGuid, guid);
    OptiPropSheet sheet(this);
    OptiPropPage_DS page(*e);
    // The page holds a pointer to the local guid buffer, so that buffer must outlive the modal
    // call. A null pointer afterwards means no driver is chosen, and the buffer is then zeroed
    // before it is stored.
    page.driverGuid = guid;
    page.checks[0] = (settings_.bpmFlags & kBpmTimestretch) ? 1 : 0;
    page.checks[1] = (settings_.bpmFlags & kBpmNoAutoChange) ? 1 : 0;
    page.checks[2] = (settings_.bpmFlags & kBpmWaveLoop) ? 1 : 0;
    page.checks[3] = (settings_.timebase & kTimebaseFloating) ? 1 : 0;
    page.writeOutputMode = WriteOutputModeSetting;
    sheet.addPage(&page);
    if (sheet.doModal() == IDOK) {
        SetSseOptimisation(settings_.intelPiii != 0);
        splitList_.SetPcKeyboardActive(settings_.pcKeyboard);
        OutputChannel* channel = e->GetOutputChannel(0);
        if (!page.driverGuid)
            std::memset(guid, 0, sizeof guid);
        settings_.deviceGuid = DeviceGuidFromBytes(guid);
        settings_.deviceName = page.driverGuid && channel ? channel->deviceName : std::string();
        e->SetConfiguredDevice(guid, settings_.deviceName);
        // The primary driver is the device of the all-zero GUID.
        if (channel)
            channel->primaryDriver = settings_.deviceGuid == DeviceGuid{} ? 1 : 0;
        const uint32_t clock = page.checks[3] ? kClockModeBuffer : kClockModeTick;
        settings_.timebase = page.checks[3] ? 2 : 1;
        // The exchange returns the previous mode, so the play position is converted only on a real
        // change; confirming the same choice leaves the clock alone.
        if (gClockMode.exchange(clock) != clock) {
            std::lock_guard<std::recursive_mutex> lock(gEngineLock);
            if (channel && channel->playClock) {
                // The time goes on from where the other clock was.
                if (clock == kClockModeBuffer)
                    channel->playClock->PosToDouble();
                else
                    channel->playClock->PosToInt();
            }
        }
        // The engine takes its lock itself: opening the output may show
        // message boxes, which the timer thread must not wait for.
        if (page.changed && !e->SetDSBufferSize(page.newBufferSize))
            ShowMessageBox(this, "SoundBufferChanging Failed", "Direct Sound", MB_OK);
        e->SetBufferMode(page.overwrite ? 1 : 0);
        e->ChangeFileBufferSize(page.fileBufferSize);
        // Clearing the three bits first lets unticked boxes take effect while other flags survive:
        // 0x61 with boxes 0 and 2 ticked becomes 0x01, then 0xA1.
        settings_.bpmFlags &= ~(kBpmTimestretch | kBpmNoAutoChange | kBpmWaveLoop);
        settings_.bpmFlags |= (page.checks[0] ? kBpmTimestretch : 0) |
                              (page.checks[1] ? kBpmNoAutoChange : 0) |
                              (page.checks[2] ? kBpmWaveLoop : 0);
    }
    splitList_.setFocus();
    e->SetRenderBusy(0);
}

} // namespace studio
