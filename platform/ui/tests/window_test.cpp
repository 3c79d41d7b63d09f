#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/core/key_state.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "test_app.h"

using namespace platform;

namespace {

constexpr uint32_t kProbe = WM_USER + 7;

class LoggingWindow : public Window {
public:
    std::vector<std::string>* log = nullptr;
    std::vector<uintptr_t> timers;
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == kProbe) {
            log->push_back("window " + std::to_string(wp));
            return 100 + static_cast<LResult>(wp);
        }
        if (msg == WM_TIMER)
            timers.push_back(wp);
        return Window::onMessage(msg, wp, lp);
    }
};

class NamedHook : public Hook {
public:
    NamedHook(std::string n, std::vector<std::string>* l, bool rewrite = false)
        : name(std::move(n)), log(l), rewrite(rewrite) {}
    LResult windowProc(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == kProbe) {
            log->push_back(name);
            if (rewrite)
                current().wparam = wp + 1; // the continuation sees the change
        }
        return defaultProc();
    }
    std::string name;
    std::vector<std::string>* log;
    bool rewrite;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        InstallUiClock(&clock);
        w.log = &log;
        ASSERT_TRUE(w.create("probe", WS_OVERLAPPED, Rect::fromSize(0, 0, 100, 80), nullptr));
    }
    void TearDown() override { InstallUiClock(nullptr); }
    ManualClock clock;
    std::vector<std::string> log;
    LoggingWindow w;
};

TEST_F(WindowTest, HooksRunNewestFirstAndContinueToTheWindow) {
    NamedHook first("first", &log, true), second("second", &log);
    first.hookWindow(&w);
    second.hookWindow(&w);
    EXPECT_EQ(w.sendMessage(kProbe, 1, 0), 102);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "window 2"}));

    log.clear();
    first.hookWindow(nullptr);
    EXPECT_EQ(w.sendMessage(kProbe, 1, 0), 101);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "window 1"}));
}

TEST_F(WindowTest, DestroyingTheWindowUnhooksEveryHook) {
    NamedHook a("a", &log), b("b", &log);
    a.hookWindow(&w);
    b.hookWindow(&w);
    w.destroy();
    EXPECT_FALSE(a.isHooked());
    EXPECT_FALSE(b.isHooked());
}

TEST_F(WindowTest, TimersFireByIdOnTheAdvancedClock) {
    w.setTimer(7, 180);
    w.setTimer(9, 500);
    clock.advance(1000);
    // 180 ms: five ticks in one second; 500 ms: two, in time order.
    EXPECT_EQ(w.timers, (std::vector<uintptr_t>{7, 7, 9, 7, 7, 7, 9}));
    w.killTimer(7);
    w.timers.clear();
    clock.advance(500);
    EXPECT_EQ(w.timers, (std::vector<uintptr_t>{9}));
}

TEST_F(WindowTest, PostedMessagesArriveInOrderOnTheLoop) {
    w.postMessage(kProbe, 1, 0);
    w.postMessage(kProbe, 2, 0);
    EXPECT_TRUE(log.empty());
    UiApplication::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"window 1", "window 2"}));
}

TEST_F(WindowTest, ClientAreaLiesInsideTheFrameAndCaption) {
    LoggingWindow framed;
    framed.log = &log;
    ASSERT_TRUE(
        framed.create("f", WS_CAPTION | WS_THICKFRAME, Rect::fromSize(10, 10, 200, 150), nullptr));
    EXPECT_EQ(framed.nonClientMargins(), (Rect{4, 22, 4, 4}));
    EXPECT_EQ(framed.clientRect(), (Rect{0, 0, 192, 124}));
    Rect s = framed.screenRect();
    EXPECT_EQ(framed.sendMessage(WM_NCHITTEST, 0, MakeLParam(s.left + 50, s.top + 10)), HTCAPTION);
    EXPECT_EQ(framed.sendMessage(WM_NCHITTEST, 0, MakeLParam(s.left + 1, s.top + 1)), HTTOPLEFT);
    EXPECT_EQ(framed.sendMessage(WM_NCHITTEST, 0, MakeLParam(s.left + 50, s.top + 60)), HTCLIENT);
}

TEST_F(WindowTest, KeysSeenByAWindowCanBePolledFromAnywhere) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.widget(), &press);
    EXPECT_TRUE(IsAsyncKeyDown(VK_ESCAPE));
    EXPECT_FALSE(IsAsyncKeyDown(VK_SPACE));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.widget(), &release);
    EXPECT_FALSE(IsAsyncKeyDown(VK_ESCAPE));
}

} // namespace

TEST_F(WindowTest, DisabledRadiosAndChecksDrawTheirTextAndMarksGrey) {
    // The text and its mark in the text colour (black) while enabled; no
    // black and some grey once disabled.
    for (uint32_t type : {BS_AUTORADIOBUTTON, BS_AUTOCHECKBOX}) {
        std::unique_ptr<Window> control = MakeControl("Button");
        ASSERT_TRUE(control->create("Mode memoire", WS_CHILD | WS_VISIBLE | type,
                                    Rect::fromSize(2, 2, 90, 16), &w, 100));
        control->sendMessage(BM_SETCHECK, 1, 0);
        const auto count = [&](QRgb colour) {
            const QImage img = control->grab();
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
            return n;
        };
        const QRgb black = qRgb(0, 0, 0), grey = qRgb(128, 128, 128);
        EXPECT_GT(count(black), 20) << type;
        const int greyEnabled = count(grey);
        control->enableWindow(false);
        EXPECT_EQ(count(black), 0) << type;
        EXPECT_GT(count(grey), greyEnabled + 20) << type;
    }
}

namespace {
class SizedChild : public Window {
public:
    LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_GETMINMAXINFO) {
            reinterpret_cast<MinMaxInfo*>(lp)->minTrackSize = {120, 90};
            return 0;
        }
        return Window::onMessage(msg, wp, lp);
    }
};
} // namespace

// A framed child window inside another window's client area moves by its
// caption and sizes by its borders, as a top-level window does, down to the
// smallest size it allows; a maximised one stays put.
TEST_F(WindowTest, AFramedChildMovesAndSizesWithTheMouseInsideItsParent) {
    Window frame;
    ASSERT_TRUE(frame.create("frame", WS_CAPTION | WS_THICKFRAME | WS_VISIBLE,
                             Rect::fromSize(0, 0, 640, 480), nullptr));
    SizedChild child;
    ASSERT_TRUE(child.create("child", WS_CHILD | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE,
                             Rect::fromSize(20, 30, 200, 150), &frame));
    // Press at a window point, move the mouse by (dx, dy), release there.
    auto drag = [&](Point at, int dx, int dy) {
        SendMouse(&child, MouseInput::Press, at);
        SendMouse(&child, MouseInput::Move, {at.x + dx, at.y + dy});
        SendMouse(&child, MouseInput::Release, {at.x + dx, at.y + dy});
    };
    struct Case {
        const char* what;
        Point at;
        int dx, dy;
        Rect expected;
    } cases[] = {
        {"caption", {60, 10}, 35, 25, Rect::fromSize(55, 55, 200, 150)},
        {"bottom-right corner", {198, 148}, 40, -10, Rect::fromSize(55, 55, 240, 140)},
        {"left border", {1, 70}, -15, 0, Rect::fromSize(40, 55, 255, 140)},
        {"top border below the minimum", {100, 1}, 0, 100, Rect::fromSize(40, 105, 255, 90)},
    };
    for (const Case& c : cases) {
        drag(c.at, c.dx, c.dy);
        EXPECT_EQ(child.windowRect(), c.expected) << c.what;
    }
    child.showWindow(SW_SHOWMAXIMIZED);
    const Rect zoomed = child.windowRect();
    drag({60, 10}, 30, 30);
    EXPECT_EQ(child.windowRect(), zoomed);
}
