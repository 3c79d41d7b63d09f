/*
 * Runs dialogs, message boxes and file dialogs in their real modal loops and checks the answer
 * each input produces. A modal call blocks, so a test first queues its input with WhenShowing and
 * then makes the call; the queued function runs inside the loop and must lead to its end. The
 * fixture loads a small dialog template from a temporary file, makes it the current resources and
 * shows an owner window for the dialogs. The filter test needs none of this and calls its function
 * directly.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/dialogs/file_dialog.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/synthetic_input.h"
#include "test_app.h"

using namespace platform;

namespace {

const char* kScript = R"(
IDD_ASK DIALOGEX 0, 0, 160, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Ask"
FONT 8, "MS Sans Serif"
BEGIN
    CONTROL "Name", 1001, "Edit", WS_TABSTOP, 10, 10, 80, 12
    CONTROL "OK", 1, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 40, 50, 14
    CONTROL "Cancel", 2, "Button", WS_TABSTOP, 90, 40, 50, 14
END
)";

// The real modal loop with the owner disabled while it runs, answered by
// input delivered as the window system delivers it.
class ModalLoopTest : public ::testing::Test {
protected:
    // The process id in the file name keeps test processes that run side by side from overwriting
    // each other's script. The stream is a temporary, so the file is written and closed before
    // load reads it. A null modal driver leaves the real loop to run.
    void SetUp() override {
        EnsureTestApp();
        path = ::testing::TempDir() + "modal_loop_test_" + std::to_string(getpid()) + ".rc";
        std::ofstream(path) << "#define IDD_ASK 310\n" << kScript;
        ResourceError err;
        ASSERT_TRUE(module.load(path, &err)) << err.text();
        SetCurrentResources(&module);
        InstallModalDriver(nullptr);
        ASSERT_TRUE(owner.create("Owner", WS_CAPTION | WS_THICKFRAME,
                                 Rect::fromSize(10, 10, 500, 400), nullptr));
        owner.showWindow(SW_SHOW);
    }
    // The current resources point at the fixture's own module, so they are reset before the module
    // is destroyed.
    void TearDown() override {
        owner.destroy();
        SetCurrentResources(nullptr);
        std::remove(path.c_str());
    }
    // Runs `input` once the loop has started; a loop that is still running
    // after it is ended with -99, so a refused input fails instead of hanging.
    static void WhenShowing(std::function<void()> input, Dialog* dialog = nullptr) {
        // The zero timer fires only once an event loop turns, which is after WhenShowing has
        // returned; input is therefore captured by value. Whatever the input itself captures by
        // reference must live until the modal call returns. Afterwards a Qt dialog that is still
        // up is found as the active modal widget, while a Dialog is ended through the pointer, if
        // one was given.
        QTimer::singleShot(0, [input, dialog] {
            input();
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                box->done(-99);
            else if (dialog && !dialog->ended())
                dialog->endDialog(-99);
        });
    }
    // Gives the middle of a control relative to its top-level window, not to the screen. A control
    // 50 wide whose left edge is 20 right of the window's gives x = 20 + 25 = 45.
    static Point Centre(Window* w) {
        Rect s = w->screenRect();
        Rect top = w->topLevel()->screenRect();
        return {s.left - top.left + s.width() / 2, s.top - top.top + s.height() / 2};
    }
    std::string path;
    ResourceModule module;
    Window owner;
};

struct Input {
    const char* name;
    std::function<void(Dialog&)> send;
    int expected;
};

TEST_F(ModalLoopTest, ATemplateDialogTakesClicksKeysAndTheCloseRequest) {
    const Input inputs[] = {
        {"OK", [](Dialog& d) { SendClick(&d, Centre(d.getItem(IDOK))); }, IDOK},
        {"Cancel", [](Dialog& d) { SendClick(&d, Centre(d.getItem(IDCANCEL))); }, IDCANCEL},
        {"Esc", [](Dialog& d) { SendKey(&d, VK_ESCAPE); }, IDCANCEL},
        {"Return", [](Dialog& d) { SendKey(&d, VK_RETURN); }, IDOK},
        {"close box", [](Dialog& d) { SendCloseRequest(&d); }, IDCANCEL},
    };
    for (const Input& in : inputs) {
        // Each input gets a fresh dialog, since the one before it has already ended.
        Dialog dlg(310, &owner);
        // Sampled inside the loop, because the owner is enabled again by the time doModal returns.
        // It stays false if the queued input never ran, so the check below fails then too.
        bool ownerDisabled = false;
        WhenShowing(
            [&] {
                EXPECT_EQ(ActiveModalWindow(), &dlg) << in.name;
                ownerDisabled = !owner.isEnabled();
                in.send(dlg);
            },
            &dlg);
        EXPECT_EQ(dlg.doModal(), in.expected) << in.name;
        EXPECT_TRUE(ownerDisabled) << in.name;
        EXPECT_TRUE(owner.isEnabled()) << in.name;
    }
}

TEST_F(ModalLoopTest, AMessageBoxTakesClicksKeysAndTheCloseRequest) {
    struct BoxInput {
        const char* name;
        uint32_t style;
        std::function<void()> send;
        int expected;
    };
    // The close box answers like Cancel where the box has that button; a box with OK alone gives
    // IDOK instead.
    const BoxInput inputs[] = {
        {"OK", MB_OKCANCEL, [] { EXPECT_TRUE(ClickMessageBoxButton(IDOK)); }, IDOK},
        {"Cancel", MB_OKCANCEL, [] { EXPECT_TRUE(ClickMessageBoxButton(IDCANCEL)); }, IDCANCEL},
        {"No", MB_YESNO, [] { EXPECT_TRUE(ClickMessageBoxButton(IDNO)); }, IDNO},
        {"Esc", MB_OKCANCEL, [] { SendKey(nullptr, VK_ESCAPE); }, IDCANCEL},
        {"Return", MB_OKCANCEL, [] { SendKey(nullptr, VK_RETURN); }, IDOK},
        {"close box", MB_OKCANCEL, [] { SendCloseRequest(nullptr); }, IDCANCEL},
        {"close box of OK", MB_OK, [] { SendCloseRequest(nullptr); }, IDOK},
    };
    for (const BoxInput& in : inputs) {
        WhenShowing([&] {
            EXPECT_TRUE(MessageBoxShowing()) << in.name;
            in.send();
        });
        EXPECT_EQ(ShowMessageBox(&owner, "Continue?", "Box", in.style), in.expected) << in.name;
    }
}

TEST_F(ModalLoopTest, AMessageBoxOverAModalDialogTakesItsClick) {
    // The dialog's owner is disabled while the dialog runs; the box the
    // dialog shows must still be answerable.
    Dialog dlg(310, &owner);
    int boxAnswer = 0;
    WhenShowing(
        [&] {
            // This second timer is queued before the box opens, so it fires in the box's loop
            // while the outer function waits in ShowMessageBox. No dialog is passed: a refused
            // click ends just the box, and the Esc below still ends the dialog.
            WhenShowing([] { EXPECT_TRUE(ClickMessageBoxButton(IDYES)); });
            boxAnswer = ShowMessageBox(&dlg, "Sure?", "Ask", MB_YESNO);
            SendKey(&dlg, VK_ESCAPE);
        },
        &dlg);
    EXPECT_EQ(dlg.doModal(), IDCANCEL);
    EXPECT_EQ(boxAnswer, IDYES);
}

TEST_F(ModalLoopTest, AMessageBoxGrowsToHoldItsWholeText) {
    std::string text;
    // 40 times 63 characters make 2520 without a line break, so the text has to wrap and the box
    // has to grow in height.
    for (int i = 0; i < 40; ++i)
        text += "Every word of this long message has to be readable in the box. ";
    WhenShowing([] {
        MessageBoxLayout l;
        // A failed ASSERT leaves only this function, not the test; WhenShowing then ends the box
        // with -99.
        ASSERT_TRUE(ShowingMessageBoxLayout(l));
        EXPECT_TRUE(l.box.contains({l.text.left, l.text.top}));
        EXPECT_LE(l.text.right, l.box.right);
        EXPECT_LE(l.text.bottom, l.box.bottom);
        // needed is the height the whole text takes; a larger value than the text area's height
        // would mean that lines are cut off.
        EXPECT_LE(l.needed, l.text.height());
        SendKey(nullptr, VK_RETURN);
    });
    EXPECT_EQ(ShowMessageBox(&owner, text, "Long", MB_OK), IDOK);
}

// A filter is a row of description and pattern pairs split by bars, and one or two bars may close
// it. The pattern is added only where the description lacks it: "Wave" with "*.wav;*.wave" becomes
// "Wave (*.wav *.wave)", while "Sondri Files (*.hdp)" stays as it is.
TEST(FileDialogFilters, EachPatternShowsOnceAsTheStringTableGivesIt) {
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"Projets HD (*.hdp)|*.hdp|Tous fichier (*.*)|*.*||",
         {"Projets HD (*.hdp)", "Tous fichier (*.*)"}},
        {"Sondri Files (*.hdp)|*.hdp|", {"Sondri Files (*.hdp)"}},
        {"Wave|*.wav;*.wave||", {"Wave (*.wav *.wave)"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDialogFilters(c.filter), c.shown) << c.filter;
}

TEST_F(ModalLoopTest, AnOpenFileDialogHasAnOpenButtonAndASaveDialogASaveButton) {
    for (bool open : {true, false}) {
        FileDialogOptions options;
        options.open = open;
        options.title = "Supprimer un projet HD";
        options.filter = "Projets HD (*.hdp)|*.hdp|Tous fichier (*.*)|*.*||";
        options.folder = ::testing::TempDir();
        WhenShowing([open] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(fd, nullptr);
            EXPECT_EQ(fd->nameFilters(), (QStringList{"Projets HD (*.hdp)", "Tous fichier (*.*)"}));
            auto* box = fd->findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            // Both buttons are checked in both runs, so a dialog that showed Open and Save
            // together would fail.
            EXPECT_EQ(box->button(QDialogButtonBox::Open) != nullptr, open);
            EXPECT_EQ(box->button(QDialogButtonBox::Save) != nullptr, !open);
            // Rejecting ends the loop without a choice, which RunFileDialog reports as false.
            fd->reject();
        });
        EXPECT_FALSE(RunFileDialog(&owner, options));
    }
}

} // namespace
