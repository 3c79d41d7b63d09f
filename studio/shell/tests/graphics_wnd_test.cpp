/*
 * Tests CGraphicsWnd, which shows video frames in an ordinary window or, when the settings say
 * maximised, full screen on a MemorySurface. FakeSource fills two frame buffers with different
 * bytes, so a test can tell which one was shown. Two LogWindows stand in for the main window and
 * the keyboard and record the messages that the graphics window sends them. Position and mode come
 * from the settings, which must therefore be set before Open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/video/direct_draw.h"
#include "studio/shell/video/graphics_wnd.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// Borrowed from the factory's unique_ptr and set afresh whenever a manager is built in SetUp.
MemorySurface* gSurface = nullptr;
std::unique_ptr<FullScreenSurface> MakeMemory() {
    auto s = std::make_unique<MemorySurface>();
    gSurface = s.get();
    return s;
}

// Messages a window gets, as (message, wParam, lParam).
class LogWindow : public Window {
public:
    std::vector<std::tuple<uint32_t, WParam, LParam>> log;
    // Only messages listed here are logged; while the list is empty nothing is.
    std::vector<uint32_t> watched;
    // Logs first and then passes the message on, so the window still behaves as an ordinary one.
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (std::find(watched.begin(), watched.end(), msg) != watched.end())
            log.emplace_back(msg, wp, lp);
        return Window::onMessage(msg, wp, lp);
    }
};

// Frames of one colour; `playing` video slots.
class FakeSource : public GraphicsFrameSource {
public:
    int playing = 0;
    // The buffer handed to the last PaintFrame; a test sets it to null to see whether another
    // paint comes.
    const uint8_t* painted = nullptr;
    // Leaves the first 40 bytes of both buffers alone and fills the picture after them, three
    // bytes a pixel: 320 x 240 takes 230400 bytes. Byte 40 then reads 0x11 for buffer A and 0x22
    // for B.
    bool RenderActiveVideoSlots(int w, int h, uint8_t* a, uint8_t* b) override {
        std::fill(a + 40, a + 40 + w * h * 3, 0x11);
        std::fill(b + 40, b + 40 + w * h * 3, 0x22);
        return playing > 0;
    }
    int CountPlayingVideoSlots(int, int) override { return playing; }
    void PaintFrame(Canvas&, const uint8_t* frame, int, int) override { painted = frame; }
};

class GraphicsWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        std::string error;
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error));
        InstallModalDriver(&driver);
        SetFullScreenFactory(&MakeMemory);
        manager = std::make_unique<CDirectDrawManager>();
        SetDirectDrawManager(manager.get());
        ASSERT_TRUE(main.create("main", WS_POPUP, Rect::fromSize(0, 0, 200, 100), nullptr));
        // Set after the window is created, so the messages of its creation stay out of the log.
        main.watched = {WM_SIZE, WM_GRAPHICS_CLOSED};
        ASSERT_TRUE(keys.create("", WS_CHILD, Rect::fromSize(0, 0, 5, 5), &main, 1015));
        keys.watched = {WM_KEYDOWN, WM_KEYUP};
        // These are edges, not sizes: 330 - 10 and 260 - 20 make a window of 320 x 240.
        settings.grafikLeft = 10, settings.grafikTop = 20;
        settings.grafikRight = 330, settings.grafikBottom = 260;
        settings.grafikMaximized = 0;
    }
    void TearDown() override {
        // The graphics window goes first, while the manager whose screen it may hold is still
        // registered.
        wnd.reset();
        SetDirectDrawManager(nullptr);
        manager.reset();
        SetFullScreenFactory(nullptr);
        InstallModalDriver(nullptr);
        EXPECT_TRUE(driver.failures().empty());
    }
    // Succeeds even if full screen cannot be had, since the window then opens in its place. A
    // second call replaces the earlier window.
    void Open() {
        wnd = std::make_unique<CGraphicsWnd>();
        ASSERT_TRUE(wnd->Open("Zevuv-Odided-Izazir", settings, &main, &keys, &source));
    }
    ScriptedModalDriver driver;
    std::unique_ptr<CDirectDrawManager> manager;
    StudioSettings settings;
    LogWindow main, keys;
    FakeSource source;
    std::unique_ptr<CGraphicsWnd> wnd;
};

TEST_F(GraphicsWndTest, AWindowShowsItsSizeAndTheFrameOfOneOrMoreSlots) {
    Open();
    EXPECT_FALSE(wnd->FullScreen());
    EXPECT_FALSE(wnd->style() & WS_MINIMIZEBOX);
    const Rect c = wnd->clientRect();
    // Width follows the client area, not the outer rectangle from the settings.
    EXPECT_EQ(wnd->Width(), c.width());
    EXPECT_EQ(wnd->text(),
              "Video (" + std::to_string(c.width()) + " x " + std::to_string(c.height()) + ")");
    struct Case {
        int playing;
        int buffer; // 0 none, 1 A, 2 B
    };
    // One playing slot is shown from buffer A; two or more come from B, so 2 and 3 expect the
    // same.
    for (const Case& k : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
        source.playing = k.playing;
        source.painted = nullptr;
        // Leaves a frame pending until it is painted, unless nothing plays.
        wnd->RenderFrame();
        EXPECT_EQ(wnd->FramePending(), k.playing > 0) << k.playing;
        wnd->RenderFrame(); // waits for the paint
        UiApplication::processEvents();
        // Forces the paint, after which no frame may be pending.
        wnd->grab();
        EXPECT_FALSE(wnd->FramePending()) << k.playing;
        if (k.buffer == 0) {
            EXPECT_EQ(source.painted, nullptr);
        } else {
            ASSERT_NE(source.painted, nullptr);
            EXPECT_EQ(source.painted[40], k.buffer == 1 ? 0x11 : 0x22);
        }
    }
}

TEST_F(GraphicsWndTest, FullScreenEdgeCases) {
    struct Case {
        const char* name;
        bool failMode;
        uint32_t key;
    };
    // A failed full screen leaves a window and asks the main window for
    // 640 x 480; Escape closes and reaches the keyboard too; a close from
    // full screen is stored as maximised.
    for (const Case& c :
         {Case{"failed full screen", true, 0}, Case{"Escape in full screen", false, VK_ESCAPE}}) {
        settings.grafikMaximized = 1;
        // Both windows live through all the cases, so their logs are emptied for each.
        main.log.clear();
        keys.log.clear();
        if (c.failMode) {
            // Fails twice because one failed mode change is tried again. It has to be armed, and
            // the message box expected, before Open makes the attempt.
            gSurface->failNext(SurfaceStep::DisplayMode, kSurfaceNoScreen, 2);
            driver.expectMessageBox(IDOK);
        }
        Open();
        UiApplication::processEvents();
        EXPECT_EQ(wnd->FullScreen(), !c.failMode) << c.name;
        if (c.failMode) {
            EXPECT_TRUE(wnd->exists());
            // The size is packed with the width in the low word, 640 + 480 * 65536. The log is
            // searched, since other size messages may stand around this one.
            EXPECT_NE(std::find(main.log.begin(), main.log.end(),
                                std::make_tuple(WM_SIZE, WParam(0), MakeLParam(640, 480))),
                      main.log.end());
            EXPECT_EQ(wnd->Width(), wnd->clientRect().width()) << "buffers at the client size";
            // Closes this window before the next case opens its own; the surface checks below do
            // not apply to it.
            wnd->sendMessage(WM_CLOSE);
            continue;
        }
        EXPECT_EQ(wnd->Width(), 320);
        EXPECT_EQ(wnd->Height(), 240);
        source.playing = 1;
        wnd->RenderFrame();
        // In full screen the frame goes out within RenderFrame, with no event loop in between.
        EXPECT_FALSE(wnd->FramePending()) << "painted on the surface at once";
        ASSERT_FALSE(gSurface->front().empty());
        EXPECT_EQ(gSurface->front()[0], 0x11);
        const LParam lp = KeyMessageLParam(1, false, false, false);
        wnd->sendMessage(WM_KEYDOWN, c.key, lp);
        // The same key with the previous-state bit set, as auto-repeat sends it; it must not reach
        // the keyboard window again.
        wnd->sendMessage(WM_KEYDOWN, c.key, lp | kKeyPreviousState);
        ASSERT_EQ(keys.log.size(), 1u) << "one key-down for a held key";
        EXPECT_EQ(keys.log[0], std::make_tuple(WM_KEYDOWN, WParam(c.key), lp));
        // The window is gone once the queue has run, so the forwarded key is checked before that.
        UiApplication::processEvents();
        EXPECT_FALSE(wnd->exists()) << "Escape closes";
        EXPECT_FALSE(gSurface->holdsScreen());
        EXPECT_EQ(wnd->Maximised(), 1);
        EXPECT_EQ(wnd->Minimised(), 0);
        // The notice of closing must be the last watched message the main window gets.
        EXPECT_EQ(main.log.back(), std::make_tuple(WM_GRAPHICS_CLOSED, WParam(0), LParam(0)));
    }
}

TEST_F(GraphicsWndTest, TheRightButtonInFullScreenGoesBackToAWindow) {
    settings.grafikMaximized = 1;
    // Shown beforehand, so that finding it hidden later is the work of the full screen.
    main.showWindow(SW_SHOW);
    Open();
    UiApplication::processEvents();
    ASSERT_TRUE(wnd->FullScreen());
    // Only the full screen shows: neither the maximised window, which paints
    // nothing then, nor the main window stands over or under it.
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_FALSE(main.isVisible());
    wnd->sendMessage(WM_RBUTTONUP, 0, 0);
    EXPECT_FALSE(wnd->FullScreen());
    EXPECT_FALSE(gSurface->holdsScreen());
    EXPECT_TRUE(wnd->isVisible());
    // The buffers have to follow the window's client size again after the surface's size.
    EXPECT_EQ(wnd->Width(), wnd->clientRect().width());
    // In a window the right button does nothing special.
    wnd->sendMessage(WM_RBUTTONUP, 0, 0);
    EXPECT_TRUE(wnd->exists());
    EXPECT_FALSE(wnd->FullScreen());
}

} // namespace
} // namespace studio::testing
