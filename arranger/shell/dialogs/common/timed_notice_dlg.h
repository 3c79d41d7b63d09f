#pragma once

// A modal dialog that never shows and ends itself on its third 10 ms tick:
// the plug-in chain runs it when a plug-in's properties window closes, so
// the window system settles before the chain goes on. Its loop handles
// only its own ticks, so nothing else (the frame's timer, the mixer) runs
// inside it.

#include "platform/ui/dialogs/dialog.h"

// Set while the plug-in chains are being cleared: no notice then.
extern bool g_PlugInChainsCleared;

class CTimedNoticeDlg : public platform::Dialog {
public:
    static constexpr uint32_t kTickMs = 10;

    CTimedNoticeDlg();
    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    int DoModal();
    static int Ticks();

private:
    int RunTicks();
    bool ticking_ = false;
};

void ShowTimedNotice();
