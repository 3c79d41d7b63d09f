// The video monitor over two AVI files in slots 0 and 1 of a bank, the
// second stamped into the first, drawn by the studio's message-and-timer
// thread on its 40 ms ticks. Not the studio program: a tool to look at the
// video windows under Xvfb.
//
//   video_harness FIRST.avi SECOND.avi [--shot FILE --after MS] [--quit-after MS]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/timer/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/resources.h"
#include "studio/engine/setup_bank.h"
#include "studio/engine/studio_shell.h"
#include "studio/engine/studio_strings.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/video_slots.h"
#include "studio/shell/frames/message_timer_thread.h"
#include "studio/shell/video/video_wnd.h"

using namespace platform;
using namespace studio;

namespace {

class PrintingShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return false; }
    int MessageBoxId(int id, const std::string& text) override {
        std::printf("message %d: %s\n", id, text.c_str());
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        std::printf("message: %s\n", text.c_str());
        return 1;
    }
    void InternalError(const std::string& text, const char*, int) override {
        std::printf("internal error: %s\n", text.c_str());
    }
};

} // namespace

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    if (argc < 3) {
        std::printf("usage: video_harness FIRST.avi SECOND.avi [--shot FILE --after MS]\n");
        return 2;
    }
    const char* shot = nullptr;
    int after = 1000, quitAfter = 0;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--after") && i + 1 < argc)
            after = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }
    PrintingShell shell;
    SetStudioShell(&shell);
    ResourceModule resources;
    if (resources.load(StudioResourceScriptPath()))
        SetCurrentResources(&resources);
    CSetupBank bank;
    bank.NewSetup(0);
    bank.GetSlot(16)->player.videoFlags &= ~kVideoVisualisation;
    gSetupBanks[0] = &bank;
    for (int n = 0; n < 2; ++n) {
        SetupSlot& s = *bank.GetSlot(n);
        s.kind = kSlotVideo;
        if (!OpenSlotAviFile(argv[1 + n], &s.player, bank.GetData())) {
            std::printf("%s does not open\n", argv[1 + n]);
            return 1;
        }
        s.player.videoState = kVideoPlaying;
        s.player.videoFlags = kVideoWrap;
    }
    bank.GetSlot(1)->player.effectWords[0] = 1u << kEffectStamp;
    CVideoMonitorWnd monitor;
    if (!monitor.Create(nullptr, 36, 19))
        return 1;
    monitor.showWindow(SW_SHOW);
    MessageTimerThread thread(SystemClock());
    thread.SetFramePainter([&monitor](int frames) {
        gFrameAdvance = static_cast<uint32_t>(frames);
        if (monitor.Video().IsShowing())
            monitor.Video().RenderFrame();
    });
    thread.Start();
    std::printf("ready\n");
    std::fflush(stdout);
    int rc = 0;
    if (shot) {
        const int64_t end = SystemClock().nowMs() + after;
        RunEventsUntil([&] { return SystemClock().nowMs() >= end; });
        rc = SaveImagePng(monitor.grab(), shot) ? 0 : 1;
        std::printf("frame %d and %d\n", bank.GetSlot(0)->player.currentFrame,
                    bank.GetSlot(1)->player.currentFrame);
    } else {
        if (quitAfter > 0)
            QuitAfter(quitAfter);
        rc = app.run();
    }
    thread.SetFramePainter(nullptr);
    thread.Quit();
    gSetupBanks[0] = nullptr;
    SetStudioShell(nullptr);
    return rc;
}
