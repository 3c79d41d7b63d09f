#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/menus/popup_menu.h"
#include "platform/ui/windows/synthetic_input.h"
#include "platform/ui/windows/window.h"
#include "test_app.h"

using namespace platform;

namespace {

class OwnerWindow : public Window {
public:
    CommandMap commands;
    bool onCommand(int id) override { return commands.dispatch(id); }
    bool onUpdateCommandUI(int id, CmdUI& ui) override { return commands.dispatchUpdate(id, ui); }
};

TEST(PopupMenu, UpdateHandlersEnableCheckAndRenameEveryLevelBeforeItShows) {
    EnsureTestApp();
    ScriptedModalDriver driver;
    InstallModalDriver(&driver);
    OwnerWindow owner;
    ASSERT_TRUE(owner.create("owner", WS_OVERLAPPED, Rect::fromSize(0, 0, 100, 80), nullptr));
    owner.commands.on(1, [](int) {});
    owner.commands.onUpdate(2, [](int, CmdUI& ui) {
        ui.setCheck(1);
        ui.setText("Two\tF2");
    });
    owner.commands.onUpdate(4, [](int, CmdUI& ui) { ui.enable(false); });
    PopupMenu menu, sub;
    menu.appendItem(MF_GRAYED, 1, "One");
    menu.appendItem(0, 2, "2");
    menu.appendItem(0, 3, "Three");
    menu.appendPopup(0, &sub, "More");
    sub.appendItem(0, 4, "Four");
    sub.appendItem(0, 1, "One again");

    ScriptedModalDriver::Answer pick;
    pick.kind = ModalKind::PopupMenu;
    pick.endCode = 1;
    pick.inspect = [&](ModalRequest&) {
        const std::vector<MenuEntry>& e = menu.entries();
        EXPECT_FALSE(e[0].disabled()); // handled: enabled
        EXPECT_NE(e[1].flags & MF_CHECKED, 0u);
        EXPECT_EQ(e[1].text, "Two\tF2");
        EXPECT_TRUE(e[2].disabled()); // nobody answers: disabled
        EXPECT_TRUE(sub.entries()[0].disabled());
        EXPECT_FALSE(sub.entries()[1].disabled());
    };
    driver.expect(pick);
    EXPECT_EQ(menu.track({0, 0}, &owner, TPM_RETURNCMD), 1);
    EXPECT_TRUE(driver.failures().empty());
    InstallModalDriver(nullptr);
}

// The real loop: the release of the right button that opened the menu
// leaves it open, and a menu opened at the bottom of the screen opens above
// the point.
TEST(PopupMenu, TheOpeningReleaseLeavesItOpenAndItStaysOnTheScreen) {
    EnsureTestApp();
    InstallModalDriver(nullptr);
    OwnerWindow owner;
    ASSERT_TRUE(owner.create("owner", WS_OVERLAPPED, Rect::fromSize(0, 0, 100, 80), nullptr));
    owner.commands.on(1, [](int) {});
    owner.commands.on(2, [](int) {});
    PopupMenu menu;
    menu.appendItem(0, 1, "One");
    menu.appendItem(0, 2, "Two");
    const Rect work = WorkArea();
    const Point at{work.left + 20, work.bottom - 5};
    Rect shown;
    bool openAfterRelease = false;
    QTimer::singleShot(0, [&] {
        Window* w = Window::fromWidget(QApplication::activePopupWidget());
        if (!w) {
            CloseActivePopup();
            return;
        }
        shown = w->screenRect();
        SendMouse(w, MouseInput::Release, {-5, -5}, MouseButton::Right);
        // Still running one turn of the loop later: the release did not end it.
        QTimer::singleShot(0, [&] {
            openAfterRelease = QApplication::activePopupWidget() != nullptr;
            CloseActivePopup();
        });
    });
    EXPECT_EQ(menu.track(at, &owner, TPM_RETURNCMD | TPM_RIGHTBUTTON), 0);
    EXPECT_TRUE(openAfterRelease);
    EXPECT_LE(shown.bottom, work.bottom);
    EXPECT_EQ(shown.bottom, at.y);
    owner.destroy();
}

// The real loop: a menu opened by a click whose release came before it
// showed ends at the next press outside it; that click is not taken as the
// opening release, which left the menu open and made the click after it
// only close the menu.
TEST(PopupMenu, APressOutsideEndsAMenuOpenedByAFinishedClick) {
    EnsureTestApp();
    InstallModalDriver(nullptr);
    OwnerWindow owner;
    ASSERT_TRUE(owner.create("owner", WS_OVERLAPPED, Rect::fromSize(0, 0, 200, 160), nullptr));
    owner.commands.on(1, [](int) {});
    PopupMenu menu;
    menu.appendItem(0, 1, "One");
    bool openAfterPress = false, reached = false;
    QTimer::singleShot(0, [&] {
        Window* w = Window::fromWidget(QApplication::activePopupWidget());
        if (!w) {
            CloseActivePopup();
            return;
        }
        reached = true;
        SendMouse(w, MouseInput::Press, {-30, 60});
        SendMouse(w, MouseInput::Release, {-30, 60});
        QTimer::singleShot(0, [&] {
            openAfterPress = QApplication::activePopupWidget() != nullptr;
            CloseActivePopup();
        });
    });
    EXPECT_EQ(menu.track({60, 10}, &owner, TPM_RETURNCMD), 0);
    // The check after the press runs now when the press ended the loop.
    QApplication::processEvents();
    EXPECT_TRUE(reached);
    EXPECT_FALSE(openAfterPress);
    owner.destroy();
}

// The real loop: a menu of a menu bar's title moves along the bar with the
// arrows, Alt and a title's letter and the mouse over another title; a
// letter chooses its item and Esc ends the menu.
TEST(PopupMenu, AMenuOfABarMovesAlongItsTitles) {
    EnsureTestApp();
    InstallModalDriver(nullptr);
    OwnerWindow owner;
    ASSERT_TRUE(owner.create("owner", WS_OVERLAPPED, Rect::fromSize(0, 0, 200, 160), nullptr));
    owner.commands.on(1, [](int) {});
    owner.commands.on(2, [](int) {});
    PopupMenu menu;
    menu.appendItem(0, 1, "One");
    menu.appendItem(0, 2, "&Two");
    struct Case {
        const char* name;
        int current;
        std::function<void(Window*)> input;
        int next;
        int chosen;
    };
    const Case cases[] = {
        {"Right", 1, [](Window* w) { SendKeyToWindow(w, VK_RIGHT); }, 2, 0},
        {"Left", 1, [](Window* w) { SendKeyToWindow(w, VK_LEFT); }, 0, 0},
        {"Left from the first", 0, [](Window* w) { SendKeyToWindow(w, VK_LEFT); }, 2, 0},
        {"Alt+D", 0, [](Window* w) { SendKeyToWindow(w, 'D', true); }, 2, 0},
        {"mouse on title 0", 1,
         [](Window* w) {
             SendMouse(w, MouseInput::Move, {-50, -5});
         },
         0, 0},
        {"letter T", 1, [](Window* w) { SendKeyToWindow(w, 'T'); }, -1, 2},
        {"Esc", 1, [](Window* w) { SendKeyToWindow(w, VK_ESCAPE); }, -1, 0},
    };
    for (const Case& c : cases) {
        MenuBarLink link;
        link.titles = 3;
        link.current = c.current;
        // Title 0 lies left of the menu, at the top of the screen.
        link.titleAt = [](Point screen) { return screen.x < 30 && screen.y < 10 ? 0 : -1; };
        link.titleOfLetter = [](char letter, int) { return letter == 'D' ? 2 : -1; };
        link.keyboard = true;
        bool reached = false;
        QTimer::singleShot(0, [&] {
            Window* w = Window::fromWidget(QApplication::activePopupWidget());
            if (!w) {
                CloseActivePopup();
                return;
            }
            reached = true;
            c.input(w);
            QTimer::singleShot(0, [] { CloseActivePopup(); });
        });
        EXPECT_EQ(menu.track({60, 10}, &owner, TPM_RETURNCMD, &link), c.chosen) << c.name;
        QApplication::processEvents();
        EXPECT_TRUE(reached) << c.name;
        EXPECT_EQ(link.next, c.next) << c.name;
    }
    owner.destroy();
}

} // namespace
