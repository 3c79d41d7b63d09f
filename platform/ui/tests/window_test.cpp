/*
 * Exercises the window layer from message dispatch up to what appears on the screen. Sent messages
 * pass through the hooks to the window's handler at once, while posted ones wait for the event
 * loop, so those tests call processEvents before they look. Input is injected as Qt events or
 * synthetic mouse actions, and small Window subclasses record what reaches them. Tests on the
 * shared fixture run on a manual clock, so their timers fire only when a test advances it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry/log_font.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/full_screen_window.h"
#include "platform/ui/windows/synthetic_input.h"
#include "platform/ui/windows/window.h"
#include "platform/ui/windows/window_services.h"
#include "test_app.h"

using namespace platform;

namespace {

// A message of this test's own.
constexpr uint32_t kProbe = WM_APP + 7;

// Answers kProbe with 100 plus the wparam it received, so the sender can tell from the result both
// that the window was reached and which value arrived.
class LoggingWindow : public Window {
public:
    // Borrowed from the test and used without a null check: set it before a kProbe can arrive.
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

// Logs its name when a kProbe passes and then lets the message continue, so the log shows the
// order in which the hooks ran. With rewrite set it also raises the wparam by one on the way.
class NamedHook : public Hook {
public:
    NamedHook(std::string n, std::vector<std::string>* l, bool rewrite = false)
        : name(std::move(n)), log(l), rewrite(rewrite) {}
    LResult windowProc(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == kProbe) {
            log->push_back(name);
            // defaultProc takes no arguments and continues with the current message, so a change
            // has to be written there; altering the local wp would have no effect.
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
        // Installed before the window is created, so timers set by the tests run on this clock.
        InstallUiClock(&clock);
        w.log = &log;
        ASSERT_TRUE(w.create("probe", WS_OVERLAPPED, Rect::fromSize(0, 0, 100, 80), nullptr));
    }
    // Runs before the members are destroyed, so the installed pointer does not outlive the clock
    // it points to.
    void TearDown() override { InstallUiClock(nullptr); }
    ManualClock clock;
    std::vector<std::string> log;
    // Declared after the log and therefore destroyed before it, which keeps the window's log
    // pointer valid for its whole life.
    LoggingWindow w;
};

TEST_F(WindowTest, HooksRunNewestFirstAndContinueToTheWindow) {
    NamedHook first("first", &log, true), second("second", &log);
    first.hookWindow(&w);
    second.hookWindow(&w);
    // The second hook passes 1 on, the first turns it into 2, and the window answers 100 + 2.
    EXPECT_EQ(w.sendMessage(kProbe, 1, 0), 102);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "window 2"}));

    log.clear();
    // Hooking null detaches the hook. This one sits between the newer hook and the window, so the
    // chain must close around it; without its rewrite the window gets 1 and answers 101.
    first.hookWindow(nullptr);
    EXPECT_EQ(w.sendMessage(kProbe, 1, 0), 101);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "window 1"}));
}

TEST_F(WindowTest, DestroyingTheWindowUnhooksEveryHook) {
    NamedHook a("a", &log), b("b", &log);
    a.hookWindow(&w);
    b.hookWindow(&w);
    w.destroy();
    // The hook objects outlive the window here, so destroy itself has to clear their links.
    EXPECT_FALSE(a.isHooked());
    EXPECT_FALSE(b.isHooked());
}

TEST_F(WindowTest, TimersFireByIdOnTheAdvancedClock) {
    w.setTimer(7, 180);
    w.setTimer(9, 500);
    // Due times are 180, 360, 540, 720 and 900 for timer 7, and 500 and 1000 for timer 9. One
    // large advance must merge them by time, not run one timer to its end first.
    clock.advance(1000);
    // 180 ms: five ticks in one second; 500 ms: two, in time order.
    EXPECT_EQ(w.timers, (std::vector<uintptr_t>{7, 7, 9, 7, 7, 7, 9}));
    w.killTimer(7);
    w.timers.clear();
    // The clock goes from 1000 to 1500, where timer 9 is due once more; timer 7 would have been
    // due at 1080.
    clock.advance(500);
    EXPECT_EQ(w.timers, (std::vector<uintptr_t>{9}));
}

TEST_F(WindowTest, PostedMessagesArriveInOrderOnTheLoop) {
    w.postMessage(kProbe, 1, 0);
    w.postMessage(kProbe, 2, 0);
    // Posting only queues: nothing may reach the handler before the loop runs.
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
    // The margins take 4 + 4 from the width of 200 and 22 + 4 from the height of 150, leaving 192
    // by 124 with its own origin at zero.
    EXPECT_EQ(framed.clientRect(), (Rect{0, 0, 192, 124}));
    Rect s = framed.screenRect();
    // Ten pixels down is below the sizing border but within the top margin of 22, hence the
    // caption. One pixel in from both edges is a sizing corner, and 60 down is past the margin.
    EXPECT_EQ(framed.sendMessage(WM_NCHITTEST, 0, MakeLParam(s.left + 50, s.top + 10)), HTCAPTION);
    EXPECT_EQ(framed.sendMessage(WM_NCHITTEST, 0, MakeLParam(s.left + 1, s.top + 1)), HTTOPLEFT);
    EXPECT_EQ(framed.sendMessage(WM_NCHITTEST, 0, MakeLParam(s.left + 50, s.top + 60)), HTCLIENT);
}

TEST_F(WindowTest, KeysSeenByAWindowCanBePolledFromAnywhere) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.widget(), &press);
    EXPECT_TRUE(IsAsyncKeyDown(VK_ESCAPE));
    EXPECT_FALSE(IsAsyncKeyDown(VK_SPACE));
    // The key state is shared and not tied to a window, so the release both tests the reset and
    // keeps the key from staying down for later tests.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.widget(), &release);
    EXPECT_FALSE(IsAsyncKeyDown(VK_ESCAPE));
}

} // namespace

// The key messages of a hidden child that holds the focus, as its top-level
// hands them on: virtual key, scan code and flags in lParam, and the
// characters of Enter, Tab, Backspace and Esc.
TEST_F(WindowTest, AHiddenFocusChildGetsEveryKeyWithItsScanCode) {
    // Keeps each key message with both parameters and does not pass it to the base class.
    struct KeyLog : Window {
        std::vector<std::tuple<uint32_t, WParam, LParam>> keys;
        LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
            if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR) {
                keys.emplace_back(msg, wp, lp);
                return 0;
            }
            return Window::onMessage(msg, wp, lp);
        }
    } child;
    // Made without WS_VISIBLE, so it can hold the focus only in the window layer; the Qt events
    // below go to the top-level's widget.
    ASSERT_TRUE(child.create("", WS_CHILD, Rect::fromSize(0, 0, 10, 10), &w, 1015));
    child.setFocus();
    const auto send = [&](QEvent::Type type, int key, uint32_t x11, bool repeat) {
        // Only Q carries text. The characters expected for Enter, Tab and Backspace must therefore
        // come from the key itself.
        const QString text = key == Qt::Key_Q ? QStringLiteral("q") : QString();
        QKeyEvent e(type, key, Qt::NoModifier, x11, 0, 0, text, repeat);
        QApplication::sendEvent(w.widget(), &e);
    };
    struct Case {
        const char* name;
        int key;
        uint32_t x11;
        std::vector<std::tuple<uint32_t, WParam, LParam>> expected;
    };
    // A release always carries both flags: the key was down before, and it is now going up.
    const LParam up = kKeyPreviousState | kKeyTransition;
    // The low word of lParam is the repeat count of 1 and the scan code starts at bit 16. For the
    // plain keys it is the X11 code less 8, as 24 gives 16 for Q. Up differs: 111 gives 0x48 with
    // the extended flag. Up and F12 produce no WM_CHAR.
    const Case cases[] = {
        {"Q",
         Qt::Key_Q,
         24,
         {{WM_KEYDOWN, 'Q', 1 | (16 << 16)},
          {WM_CHAR, 'q', 1 | (16 << 16)},
          {WM_KEYUP, 'Q', 1 | (16 << 16) | up}}},
        {"Enter",
         Qt::Key_Return,
         36,
         {{WM_KEYDOWN, VK_RETURN, 1 | (28 << 16)},
          {WM_CHAR, 13, 1 | (28 << 16)},
          {WM_KEYUP, VK_RETURN, 1 | (28 << 16) | up}}},
        {"Tab",
         Qt::Key_Tab,
         23,
         {{WM_KEYDOWN, VK_TAB, 1 | (15 << 16)},
          {WM_CHAR, 9, 1 | (15 << 16)},
          {WM_KEYUP, VK_TAB, 1 | (15 << 16) | up}}},
        {"Backspace",
         Qt::Key_Backspace,
         22,
         {{WM_KEYDOWN, VK_BACK, 1 | (14 << 16)},
          {WM_CHAR, 8, 1 | (14 << 16)},
          {WM_KEYUP, VK_BACK, 1 | (14 << 16) | up}}},
        {"Up arrow, extended",
         Qt::Key_Up,
         111,
         {{WM_KEYDOWN, VK_UP, 1 | (0x48 << 16) | kKeyExtended},
          {WM_KEYUP, VK_UP, 1 | (0x48 << 16) | kKeyExtended | up}}},
        {"F12",
         Qt::Key_F12,
         96,
         {{WM_KEYDOWN, VK_F12, 1 | (88 << 16)}, {WM_KEYUP, VK_F12, 1 | (88 << 16) | up}}},
    };
    for (const Case& c : cases) {
        child.keys.clear();
        send(QEvent::KeyPress, c.key, c.x11, false);
        send(QEvent::KeyRelease, c.key, c.x11, false);
        EXPECT_EQ(child.keys, c.expected) << c.name;
    }
    // A held key repeats as presses with the previous state, never releases.
    child.keys.clear();
    send(QEvent::KeyPress, Qt::Key_A, 38, false);
    // Qt reports a held key as release and press pairs marked as repeats. This marked release must
    // be swallowed, while the marked press goes through as another WM_KEYDOWN.
    send(QEvent::KeyRelease, Qt::Key_A, 38, true);
    send(QEvent::KeyPress, Qt::Key_A, 38, true);
    send(QEvent::KeyRelease, Qt::Key_A, 38, false);
    std::vector<uint32_t> msgs;
    // Characters are left out so that only the order of presses and releases is compared.
    for (const auto& k : child.keys)
        if (std::get<0>(k) != WM_CHAR)
            msgs.push_back(std::get<0>(k));
    EXPECT_EQ(msgs, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}));
    EXPECT_TRUE(std::get<2>(child.keys[2]) & kKeyPreviousState);
    // A second press of a key that was not released is a repeat too, also
    // when the event does not say so.
    child.keys.clear();
    send(QEvent::KeyPress, Qt::Key_S, 39, false);
    send(QEvent::KeyPress, Qt::Key_S, 39, false);
    send(QEvent::KeyRelease, Qt::Key_S, 39, false);
    send(QEvent::KeyPress, Qt::Key_S, 39, false);
    // Down, down, up, down: S is sent without text, so no WM_CHAR comes between, and the indexes
    // below count the sent events directly.
    ASSERT_EQ(child.keys.size(), 4u);
    EXPECT_FALSE(std::get<2>(child.keys[0]) & kKeyPreviousState);
    EXPECT_TRUE(std::get<2>(child.keys[1]) & kKeyPreviousState);
    // The release cleared the record of the key, so this press counts as a first one again.
    EXPECT_FALSE(std::get<2>(child.keys[3]) & kKeyPreviousState);
    // Leaves S released, so that the remembered key state does not carry over into what follows.
    send(QEvent::KeyRelease, Qt::Key_S, 39, false);
    // A visible window that takes the focus ends the forwarding.
    Window other;
    ASSERT_TRUE(other.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(0, 0, 10, 10), &w, 1016));
    other.setFocus();
    child.keys.clear();
    send(QEvent::KeyPress, Qt::Key_A, 38, false);
    EXPECT_TRUE(child.keys.empty());
}

// In the main block the scan code is the X11 code less 8. The keypad's 80 and the arrow's 111 both
// give 72 (0x48), so only the extended flag tells them apart. Codes without a key, such as 3,
// which is below the offset, and 200, give 0.
TEST(ScanCodes, X11KeyCodesGiveThePcScanCodesAndTheExtendedBlock) {
    struct Case {
        uint32_t x11, code;
        bool extended;
    };
    for (const Case& c :
         {Case{9, 1, false}, Case{10, 2, false}, Case{94, 86, false}, Case{95, 87, false},
          Case{96, 88, false}, Case{80, 72, false}, Case{111, 0x48, true}, Case{113, 0x4B, true},
          Case{116, 0x50, true}, Case{104, 0x1C, true}, Case{105, 0x1D, true},
          Case{108, 0x38, true}, Case{106, 0x35, true}, Case{119, 0x53, true}, Case{3, 0, false},
          Case{200, 0, false}}) {
        const ScanCode s = ScanCodeFromX11(c.x11);
        EXPECT_EQ(s.code, c.code) << c.x11;
        EXPECT_EQ(s.extended, c.extended) << c.x11;
    }
}

TEST_F(WindowTest, DisabledRadiosAndChecksDrawTheirTextAndMarksGrey) {
    // The text and its mark in the text colour (black) while enabled; no
    // black and some grey once disabled.
    for (uint32_t type : {BS_AUTORADIOBUTTON, BS_AUTOCHECKBOX}) {
        std::unique_ptr<Window> control = MakeControl("Button");
        ASSERT_TRUE(control->create("Mode memoire", WS_CHILD | WS_VISIBLE | type,
                                    Rect::fromSize(2, 2, 90, 16), &w, 100));
        // Checked first, so that the mark is drawn and counted along with the text.
        control->sendMessage(BM_SETCHECK, 1, 0);
        // Draws the control afresh on each call and counts exact matches, with the alpha byte
        // masked off. Blended edge pixels do not count.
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
        // Some grey may belong to the enabled look already, so the disabled drawing must add to
        // this count rather than merely contain grey.
        const int greyEnabled = count(grey);
        control->enableWindow(false);
        EXPECT_EQ(count(black), 0) << type;
        EXPECT_GT(count(grey), greyEnabled + 20) << type;
    }
}

namespace {
// Sets its own smallest size of 120 by 90, which the drag test runs into. It writes into the
// structure that lParam points to and returns without the base class, so the values stay as
// written.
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
        // The press decides from the point whether this is a move or which edge is sized; the
        // release ends the drag, so the next case can start a new one.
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
    // The cases build on each other, each starting from the rectangle the last one left. The left
    // border moved by -15 takes x from 55 to 40 and the width from 240 to 255. In the last case
    // the bottom stays at 55 + 140 = 195, so the top stops at 195 - 90 = 105 although the mouse
    // went on to 155.
    for (const Case& c : cases) {
        drag(c.at, c.dx, c.dy);
        EXPECT_EQ(child.windowRect(), c.expected) << c.what;
    }
    child.showWindow(SW_SHOWMAXIMIZED);
    // Taken after maximising, so the drag is compared with the maximised rectangle and not the
    // earlier one.
    const Rect zoomed = child.windowRect();
    drag({60, 10}, 30, 30);
    EXPECT_EQ(child.windowRect(), zoomed);
}

// A desktop keeps owned windows above their owner: raising the main frame
// (as opening a project does) must not bury its tool windows, shown or not
// at the time they were made, and a hidden one stays out of the stack.
TEST(WindowStacking, RaisingAnOwnerKeepsItsShownOwnedWindowsAboveIt) {
    EnsureTestApp();
    Window other, frame, transport, modes, hidden, palette;
    ASSERT_TRUE(other.create("other", WS_VISIBLE, Rect::fromSize(0, 0, 50, 50), nullptr));
    ASSERT_TRUE(frame.create("frame", WS_VISIBLE, Rect::fromSize(0, 0, 300, 200), nullptr));
    ASSERT_TRUE(transport.create("transport", WS_VISIBLE, Rect::fromSize(10, 10, 80, 40), &frame));
    ASSERT_TRUE(modes.create("modes", 0, Rect::fromSize(20, 20, 40, 40), &frame));
    // Owned by a tool window that is itself owned and still hidden at this moment, so the order
    // has to hold over two levels and for an owner shown later.
    ASSERT_TRUE(palette.create("palette", WS_VISIBLE, Rect::fromSize(5, 5, 20, 20), &modes));
    ASSERT_TRUE(hidden.create("hidden", 0, Rect::fromSize(30, 30, 40, 40), &frame));
    modes.showWindow(SW_SHOW);
    RaiseAndActivate(&transport);
    RaiseAndActivate(&other);
    // The frame is raised last. Taken alone that would put it above everything, including the
    // transport raised first.
    RaiseAndActivate(&frame);
    // The list runs from the bottom up: a larger index means nearer to the viewer.
    const std::vector<Window*> stack = TopLevelStacking();
    auto at = [&stack](const Window* w) {
        // A window not in the list gets the list's size as its index, which is how the hidden one
        // is recognised at the end.
        return std::find(stack.begin(), stack.end(), w) - stack.begin();
    };
    EXPECT_LT(at(&other), at(&frame));
    EXPECT_LT(at(&frame), at(&transport));
    EXPECT_LT(at(&frame), at(&modes));
    EXPECT_LT(at(&modes), at(&palette));
    EXPECT_EQ(at(&hidden), static_cast<ptrdiff_t>(stack.size()));
}

// A window that its own size message hides while it is being shown (a
// maximised video window going to a full screen of its own) stays hidden
// on the screen too, not only in its flags: else the system window stays
// up and is never painted.
TEST(WindowShowing, AWindowHiddenByItsSizeMessageDuringItsShowStaysHidden) {
    EnsureTestApp();
    // Calls showWindow from inside the size message, while the outer showWindow that caused it is
    // still running. The outer call must not go on to show the window after the inner one has
    // hidden it.
    struct HidesWhenSized : Window {
        bool hideOnSize = true;
        int sizes = 0;
        LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
            if (msg == WM_SIZE && hideOnSize && ++sizes)
                showWindow(SW_HIDE);
            return Window::onMessage(msg, wp, lp);
        }
    };
    // Both the maximising and the plain show are tried, since each has to cope with the nested
    // hide.
    for (int cmd : {SW_SHOWMAXIMIZED, SW_SHOW}) {
        SCOPED_TRACE(cmd);
        HidesWhenSized w;
        ASSERT_TRUE(w.create("video", WS_OVERLAPPED | WS_CAPTION, Rect::fromSize(10, 10, 200, 150),
                             nullptr));
        w.showWindow(cmd);
        // Lets events still queued by the show take effect, so that a late one cannot bring the
        // window up after the checks.
        UiApplication::processEvents();
        EXPECT_FALSE(w.isVisible());
        ASSERT_NE(w.widget(), nullptr);
        EXPECT_FALSE(w.widget()->isVisible());
        // The third level after the window's flag and the Qt widget. The handle may be null when
        // no system window was made, which counts as hidden.
        EXPECT_TRUE(!w.widget()->windowHandle() || !w.widget()->windowHandle()->isVisible())
            << "the system window is down as well";
        // Shown again without the handler, it shows.
        w.hideOnSize = false;
        w.showWindow(SW_SHOW);
        UiApplication::processEvents();
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.widget()->windowHandle() && w.widget()->windowHandle()->isVisible());
    }
}

// A window is told when it is to show or hide, before it does, and not when
// a show or hide changes nothing.
TEST(WindowShowing, AShowOrHideThatChangesItIsAnnouncedFirst) {
    EnsureTestApp();
    // Stores the announced direction together with the visibility at that moment, so an
    // announcement sent after the change would show up as a wrong pair.
    struct Announced : Window {
        std::vector<std::pair<WParam, bool>> seen;
        LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
            if (msg == WM_SHOWWINDOW)
                seen.emplace_back(wp, isVisible());
            return Window::onMessage(msg, wp, lp);
        }
    } w;
    ASSERT_TRUE(w.create("told", WS_POPUP, Rect::fromSize(10, 10, 80, 60), nullptr));
    // Five commands but three changes: the repeated show and the repeated hide find the window
    // already in that state and must stay silent.
    for (int cmd : {SW_SHOW, SW_SHOW, SW_HIDE, SW_HIDE, SW_SHOWNORMAL})
        w.showWindow(cmd);
    // 1 announces a show while the window is still hidden, 0 a hide while it is still visible.
    const std::vector<std::pair<WParam, bool>> expected = {{1, false}, {0, true}, {1, false}};
    EXPECT_EQ(w.seen, expected);
}

// The full screen on a real screen hands its keys and buttons to its owner,
// which is hidden meanwhile.
TEST(ScreenSurface, ButtonsAndKeysReachTheHiddenOwner) {
    EnsureTestApp();
    struct Owner : Window {
        std::vector<uint32_t> seen;
        LResult onMessage(uint32_t msg, WParam wp, LParam lp) override {
            if (msg == WM_RBUTTONUP || msg == WM_LBUTTONDOWN || msg == WM_KEYDOWN)
                seen.push_back(msg);
            return Window::onMessage(msg, wp, lp);
        }
    } owner;
    ASSERT_TRUE(owner.create("video", WS_OVERLAPPED, Rect::fromSize(0, 0, 200, 150), nullptr));
    // Declared after the owner and so destroyed first; the owner stays valid while the surface may
    // still hand input to it.
    std::unique_ptr<FullScreenSurface> surface = MakeScreenSurface();
    // The owner is set first, then the display mode, and the surface is created last; each step
    // answers 0 on success, and the test stops at the first that fails.
    ASSERT_EQ(surface->setExclusive(&owner), 0);
    ASSERT_EQ(surface->setDisplayMode(-1, {0, 0}, 320, 240, 32), 0);
    ASSERT_EQ(surface->createSurface(), 0);
    QWidget* screen = nullptr;
    // The test has no direct access to the surface's widget, so it looks for a visible top-level
    // that stays on top.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            screen = w;
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(owner.isVisible());
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, screen->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, screen->mapToGlobal(at), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0);
    // All three events go to the screen's widget, not the owner's, so whatever the owner records
    // was handed on by the surface.
    QApplication::sendEvent(screen, &press);
    QApplication::sendEvent(screen, &release);
    QApplication::sendEvent(screen, &key);
    EXPECT_EQ(owner.seen, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_RBUTTONUP, WM_KEYDOWN}));
    surface->restore();
}

TEST_F(WindowTest, APlainCaptionedWindowShowsItsTextOnTheCaptionBar) {
    Window plain;
    ASSERT_TRUE(plain.create("Connecter", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                             Rect::fromSize(0, 0, 200, 80), nullptr));
    const QImage img = plain.grab();
    // A row just below the middle of the caption height, where it crosses both the bar and the
    // letters.
    const int barY = platform::Metrics().cyCaption / 2 + 1;
    int white = 0, bar = 0;
    for (int x = 0; x < img.width(); ++x) {
        const QRgb p = img.pixel(x, barY) & 0xFFFFFF;
        // qRgb sets the alpha byte, so both sides are masked to compare colour alone; each match
        // adds 1.
        white += p == (qRgb(255, 255, 255) & 0xFFFFFF);
        bar += p == (qRgb(31, 82, 111) & 0xFFFFFF);
    }
    // More than 100 of the 200 columns must show the bar's colour, and at least one white pixel
    // must come from the text.
    EXPECT_GT(bar, 100);
    EXPECT_GT(white, 0);
    // No caption, no bar.
    Window bare;
    ASSERT_TRUE(
        bare.create("x", WS_POPUP | WS_BORDER | WS_VISIBLE, Rect::fromSize(0, 0, 50, 40), nullptr));
    // Five pixels down would lie within a caption bar; without one the plain window background
    // shows there.
    EXPECT_EQ(bare.grab().pixel(25, 5) & 0xFFFFFF, qRgb(192, 192, 192) & 0xFFFFFF);
    plain.destroy();
    bare.destroy();
}
