// The video monitor over two AVI files in slots 0 and 1 of a bank, the
// second stamped into the first, drawn by the studio's message-and-timer
// thread on its 40 ms ticks. Not the studio program: a tool to look at the
// video windows under Xvfb. With --graphics, the graphics window over one
// AVI file in slot 16, maximised (full screen) or at a rectangle. With
// --effect-key, the monitor over one AVI file in slot 16 with "Invertieren"
// on the key 9 below its base key: the base key's note, a picture, the
// effect key's note, a second picture.
//
//   video_harness FIRST.avi SECOND.avi [--shot FILE --after MS] [--quit-after MS]
//   video_harness --effect-key FILE.avi BASE.png KEY.png
//   video_harness --graphics FILE.avi [--maximised] [--screen N]
//                 [--rect LEFT TOP RIGHT BOTTOM] [--quit-after MS]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libs/dib/dib.h"
#include "platform/timer/clock.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/full_screen_window.h"
#include "platform/ui/windows/resources.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/video_notes.h"
#include "studio/engine/video/video_slots.h"
#include "studio/shell/frames/message_timer_thread.h"
#include "studio/shell/harness/printing_shell.h"
#include "studio/shell/studio_settings.h"
#include "studio/shell/video/direct_draw.h"
#include "studio/shell/video/graphics_wnd.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/skin/skin_folder.h"

using namespace platform;
using namespace studio;

namespace {

// The main window's stand-in: it tells when the graphics window closes.
class HarnessMain : public Window {
public:
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        // The message is only reported here; it still goes on to the base class like any other.
        if (msg == WM_GRAPHICS_CLOSED) {
            std::printf("graphics window closed\n");
            std::fflush(stdout);
        }
        return Window::onMessage(msg, wp, lp);
    }
};

// Plays argv[2] from slot 16 in the graphics window and returns the event loop's code, or 1 when
// the file or a window fails to open. The bank, the manager and the windows are locals reached
// through globals or raw pointers, so the end of the function undoes the set-up in a fixed order.
int RunGraphics(UiApplication& app, int argc, char** argv) {
    StudioSettings settings;
    settings.grafikLeft = 40, settings.grafikTop = 40;
    settings.grafikRight = 400, settings.grafikBottom = 320;
    int quitAfter = 0;
    // The options start after the mode and the file name. An unknown option, or one with too few
    // values behind it, is passed over without a message.
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--maximised"))
            settings.grafikMaximized = 1;
        else if (!std::strcmp(argv[i], "--screen") && i + 1 < argc)
            settings.fullScreenDisplay = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rect") && i + 4 < argc) {
            // Each value is read in its own statement, which fixes the order left, top, right,
            // bottom; the test for i + 4 has made sure that all four exist.
            settings.grafikLeft = std::atoi(argv[++i]);
            settings.grafikTop = std::atoi(argv[++i]);
            settings.grafikRight = std::atoi(argv[++i]);
            settings.grafikBottom = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }
    CSetupBank bank;
    bank.NewSetup(0);
    // The global holds a plain pointer to a local bank, so each way out from here has to clear it,
    // the failed opening below included.
    gSetupBanks[0] = &bank;
    SetupSlot& s = *bank.GetSlot(16);
    s.kind = kSlotVideo;
    if (!OpenSlotAviFile(argv[2], &s.player, bank.GetData())) {
        std::printf("%s does not open\n", argv[2]);
        gSetupBanks[0] = nullptr;
        return 1;
    }
    s.player.videoState = kVideoPlaying;
    s.player.videoFlags = kVideoWrap;
    // The factory and the manager are in place before the graphics window opens and are withdrawn
    // only after it is destroyed.
    SetFullScreenFactory(&MakeScreenSurface);
    CDirectDrawManager manager;
    SetDirectDrawManager(&manager);
    HarnessMain main;
    Window keys;
    int rc = 1;
    // The key window is a child of the main one, so it is created only when that succeeded; if
    // either fails, rc keeps its 1.
    if (main.create("Graphics harness", WS_OVERLAPPED | WS_CAPTION,
                    Rect::fromSize(500, 400, 300, 200), nullptr) &&
        keys.create("", WS_CHILD, Rect::fromSize(0, 0, 5, 5), &main, 1015)) {
        main.showWindow(SW_SHOW);
        // Held by pointer so that the window can be destroyed at a chosen point: after the
        // painting thread has ended, but before the manager is withdrawn.
        auto graphics = std::make_unique<CGraphicsWnd>();
        graphics->fullScreenDisplay = settings.fullScreenDisplay;
        if (graphics->Open("Zevuv-Odided-Izazir", settings, &main, &keys, EngineGraphicsSource())) {
            MessageTimerThread thread(SystemClock());
            CGraphicsWnd* g = graphics.get();
            // This runs on the timer thread, while the window can be closed on the main thread
            // during the loop; hence the check that it still exists before each frame. The frame
            // count is stored first, so that it is current when drawing begins.
            thread.SetFramePainter([g](int frames) {
                gFrameAdvance = static_cast<uint32_t>(frames);
                if (g->exists())
                    g->RenderFrame();
            });
            thread.Start();
            std::printf("ready, full screen %d\n", graphics->FullScreen() ? 1 : 0);
            std::fflush(stdout);
            if (quitAfter > 0)
                QuitAfter(quitAfter);
            rc = app.run();
            // Taking the painter away waits for a frame in progress, and Quit then joins the
            // thread. After these two calls nothing draws through the raw pointer, and the window
            // can go.
            thread.SetFramePainter(nullptr);
            thread.Quit();
        }
        graphics.reset();
    }
    SetDirectDrawManager(nullptr);
    SetFullScreenFactory(nullptr);
    gSetupBanks[0] = nullptr;
    return rc;
}

// The video monitor at (36, 19) with the skin's pictures.
struct HarnessMonitor {
    // The links given to the monitor hold the addresses of these members, so the object must stay
    // where it was built. The monitor is declared last and is therefore destroyed first, before
    // the pictures and the position it points to.
    CDIB up, down;
    int32_t left = 36, top = 19;
    CVideoMonitorWnd monitor{nullptr};
    bool Create() {
        // A picture that is missing or does not load is passed over: its bitmap stays as
        // constructed and the monitor is created all the same.
        for (auto [name, dib] : {std::pair{"videobg1.bmp", &up}, std::pair{"videobg2.bmp", &down}})
            if (std::FILE* f = std::fopen(SkinFilePath(name).c_str(), "rb")) {
                (void)dib->Load(f);
                std::fclose(f);
            }
        VideoMonitorLinks links;
        links.background = &up;
        links.pressed = &down;
        links.left = &left;
        links.top = &top;
        return monitor.Create(links);
    }
};

// The main window's part of a video note: the note reaches the slot.
class HarnessNotes : public VideoNoteHost {
public:
    void ForwardVideoNote(bool on, uint32_t bank, int slot, uint32_t message) override {
        // Bank and slot travel in one word, the bank in the low 16 bits and the slot above them:
        // bank 0 with slot 16 gives 0x100000.
        ApplyVideoNote(on, bank | static_cast<uintptr_t>(slot) << 16, message);
    }
    void PostVideoNote(bool, uint32_t, int, uint32_t) override {}
    void ShowAndClearMonitor() override {}
    void ResetPreviewVideoSlot() override {}
};

// Expects the AVI file in argv[2] and the two picture names in argv[3] and argv[4]; main has
// checked that they are there.
int RunEffectKey(char** argv) {
    CSetupBank bank;
    bank.NewSetup(0);
    gSetupBanks[0] = &bank;
    SetupSlot& s = *bank.GetSlot(16);
    s.player.videoFlags = kVideoWrap | 0x08;
    s.player.visualEffects = CEffectSet{};
    // Every set is emptied before one is filled, so that effect 16 can come from set 3 alone and
    // the two pictures differ by the key played.
    for (CEffectSet& e : s.player.effectSets)
        e = CEffectSet{};
    s.player.effectSets[3] = CEffectSet{16};
    s.kind = kSlotVideo;
    if (!OpenSlotAviFile(argv[2], &s.player, bank.GetData())) {
        std::printf("%s does not open\n", argv[2]);
        return 1;
    }
    CreateVisualEffects();
    HarnessMonitor held;
    CVideoMonitorWnd& monitor = held.monitor;
    if (!held.Create())
        return 1;
    monitor.showWindow(SW_SHOW);
    MessageTimerThread thread(SystemClock());
    thread.SetFramePainter([&monitor](int frames) {
        // Called on the timer thread. Ticks that come while the video is not showing still store
        // their frame count but draw nothing.
        gFrameAdvance = static_cast<uint32_t>(frames);
        if (monitor.Video().IsShowing())
            monitor.Video().RenderFrame();
    });
    thread.Start();
    HarnessNotes notes;
    // Read once before any note is played, so both keys are reckoned from the same base.
    const uint32_t base = s.rootNote;
    int rc = 0;
    for (int shot = 0; shot < 2 && rc == 0; ++shot) {
        // The first pass plays the base key and the second the key 9 below it: with a base of 60,
        // keys 60 and 51. A picture that cannot be saved sets rc and ends the loop.
        const uint32_t key = shot == 0 ? base : base - 9;
        // A MIDI note-on packed from the low byte up: status 0x90, key, velocity 100. Key 60 gives
        // 0x643C90.
        VideoSlotNoteOn(*bank.GetData(), 0, 16, 0x90u | key << 8 | 100u << 16, notes);
        std::printf("key %u: effects %s\n", key, s.player.visualEffects.Has(16) ? "16" : "none");
        // Events are handled for 800 ms, about 20 ticks of 40 ms, so the thread has time to draw
        // with the new effects before the picture is taken.
        const int64_t end = SystemClock().nowMs() + 800;
        RunEventsUntil([&] { return SystemClock().nowMs() >= end; });
        rc = SaveImagePng(monitor.Video().grab(), argv[3 + shot]) ? 0 : 1;
    }
    std::fflush(stdout);
    // The thread must have ended before the effects are destroyed and the bank is withdrawn, since
    // its painter draws the video from them.
    thread.SetFramePainter(nullptr);
    thread.Quit();
    DestroyVisualEffects();
    gSetupBanks[0] = nullptr;
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    // The count includes the program's name: mode, file and two pictures make 5. Each special mode
    // installs its own shell and resources and returns from its branch, so nothing below runs for
    // it.
    if (argc >= 5 && !std::strcmp(argv[1], "--effect-key")) {
        PrintingShell shell;
        SetStudioShell(&shell);
        ResourceModule resources;
        if (resources.load(StudioResourceScriptPath()))
            SetCurrentResources(&resources);
        const int rc = RunEffectKey(argv);
        SetStudioShell(nullptr);
        return rc;
    }
    if (argc >= 3 && !std::strcmp(argv[1], "--graphics")) {
        PrintingShell shell;
        SetStudioShell(&shell);
        ResourceModule resources;
        if (resources.load(StudioResourceScriptPath()))
            SetCurrentResources(&resources);
        const int rc = RunGraphics(app, argc, argv);
        SetStudioShell(nullptr);
        return rc;
    }
    // A wrong call ends with 2, which a script can tell from the 1 of a failed run.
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
    // Only this one bit is cleared in slot 16 and its other flags stay, whereas slots 0 and 1 have
    // their flags replaced as a whole below.
    bank.GetSlot(16)->player.videoFlags &= ~kVideoVisualisation;
    gSetupBanks[0] = &bank;
    // Slot n takes argv[1 + n]: the first file goes to slot 0, the second to slot 1.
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
    // The effect word is a bit mask indexed by effect number. Only the second file's slot gets the
    // stamp bit; the first is left as it is.
    bank.GetSlot(1)->player.effectWords[0] = 1u << kEffectStamp;
    HarnessMonitor held;
    CVideoMonitorWnd& monitor = held.monitor;
    if (!held.Create())
        return 1;
    monitor.showWindow(SW_SHOW);
    // Declared after the monitor its painter refers to, so that even without the calls at the end
    // it would be destroyed, and joined, first.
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
        // The wait runs the event loop instead of sleeping, so the window keeps handling its
        // messages while the thread draws; the default of 1000 ms spans about 25 ticks.
        const int64_t end = SystemClock().nowMs() + after;
        RunEventsUntil([&] { return SystemClock().nowMs() >= end; });
        rc = SaveImagePng(monitor.grab(), shot) ? 0 : 1;
        std::printf("frame %d and %d\n", bank.GetSlot(0)->player.currentFrame,
                    bank.GetSlot(1)->player.currentFrame);
    } else {
        // The time limit counts only without a picture to take. At 0 or below none is set, and the
        // loop runs until something else ends it.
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
