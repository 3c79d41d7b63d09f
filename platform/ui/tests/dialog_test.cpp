/*
 * Runs a sample dialog from a resource script that the fixture writes to disk, loads and makes
 * current, with a scripted driver in place of a user. Each modal test queues its expected answers
 * first and then calls doModal(), and inspect callbacks look at the dialog while it is up. Covered
 * are layout, the exchange of values, range messages, editing and the order in which keys are
 * seen.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/synthetic_input.h"
#include "test_app.h"

using namespace platform;

namespace {

// The ids are repeated as plain numbers in the tests. Buttons 1 and 2 are IDOK and IDCANCEL.
const char* kScript = R"(
#define IDD_SAMPLE 300
#define IDC_NAME 1001
#define IDC_LOUD 1002
#define IDC_COUNT 1003
IDD_SAMPLE DIALOGEX 0, 0, 200, 100
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Sample"
FONT 8, "MS Sans Serif"
BEGIN
    CONTROL "", IDC_NAME, "Edit", WS_TABSTOP, 10, 10, 80, 12
    CONTROL "Loud", IDC_LOUD, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 30, 60, 10
    CONTROL "", IDC_COUNT, "Edit", WS_TABSTOP, 100, 10, 40, 12
    CONTROL "OK", 1, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 80, 50, 14
    CONTROL "Cancel", 2, "Button", WS_TABSTOP, 110, 80, 50, 14
END
)";

class SampleDlg : public Dialog {
public:
    SampleDlg() : Dialog(300, nullptr) {}
    std::string name = "first";
    int loud = 1;
    int count = 5;
    // One function serves both directions: it fills the controls at the start and reads them back
    // on OK. The name is limited to 8 bytes and the count to 1 through 10.
    void doDataExchange(DataExchange& dx) override {
        ddxText(dx, 1001, name, 8);
        ddxCheck(dx, 1002, loud);
        ddxInt(dx, 1003, count, 1, 10, "From %d to %d");
    }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        path = ::testing::TempDir() + "dialog_test_" + std::to_string(getpid()) + ".rc";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before load() reads it.
        std::ofstream(path) << kScript;
        ResourceError err;
        ASSERT_TRUE(module.load(path, &err)) << err.text();
        // Has to come before a dialog is opened, because SampleDlg passes nothing but the
        // template's number, 300.
        SetCurrentResources(&module);
        InstallModalDriver(&driver);
    }
    // Both globals point at members of the fixture, so they are cleared before those members are
    // destroyed.
    void TearDown() override {
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        std::remove(path.c_str());
    }
    std::string path;
    ResourceModule module;
    ScriptedModalDriver driver;
};

TEST_F(DialogTest, ControlsSitAtTheFixedDialogUnits) {
    SampleDlg dlg;
    ScriptedModalDriver::Answer a;
    a.templateId = 300;
    a.endCode = IDCANCEL;
    a.inspect = [&](ModalRequest&) {
        // 200 x 100 units are 300 x 163 pixels of client area.
        EXPECT_EQ(dlg.clientRect(), (Rect{0, 0, 300, 163}));
        // A horizontal unit is 1.5 pixels and a vertical one 1.625, rounded to the nearest. The
        // edit at 10, 10 of 80 x 12 units lands at 15, 16.25 with 120 x 19.5 pixels, giving 15,
        // 16, 120, 20.
        EXPECT_EQ(dlg.getItem(1001)->windowRect(), Rect::fromSize(15, 16, 120, 20));
        // 40, 80, 50, 14 units become 60, 130, 75 and 22.75, rounded to 23.
        EXPECT_EQ(dlg.getItem(1)->windowRect(), Rect::fromSize(60, 130, 75, 23));
        EXPECT_EQ(dlg.text(), "Sample");
    };
    driver.expect(a);
    EXPECT_EQ(dlg.doModal(), IDCANCEL);
    EXPECT_TRUE(driver.failures().empty());
}

TEST_F(DialogTest, OkExchangesTextsChecksAndNumbers) {
    SampleDlg dlg;
    ScriptedModalDriver::Answer a;
    a.templateId = 300;
    a.endCode = IDOK;
    // The driver enters these before inspect runs, so the cut to "a long n" can already be seen
    // there.
    a.values = {{1001, "a long name"}, {1002, "0"}, {1003, "7"}};
    // The exchange at the start limits the edit to 8 bytes.
    a.inspect = [](ModalRequest& r) { EXPECT_EQ(r.value(1001), "a long n"); };
    driver.expect(a);
    EXPECT_EQ(dlg.doModal(), IDOK);
    EXPECT_EQ(dlg.name, "a long n");
    EXPECT_EQ(dlg.loud, 0);
    EXPECT_EQ(dlg.count, 7);
    EXPECT_TRUE(driver.failures().empty());
}

TEST_F(DialogTest, ANumberOutOfRangeShowsTheMessageAndKeepsTheValue) {
    SampleDlg dlg;
    // 11 is one above the upper limit. The dialog's answer is queued before the message box's, the
    // order in which the two appear.
    driver.expectDialog(300, IDOK, {{1003, "11"}});
    ScriptedModalDriver::Answer box;
    box.kind = ModalKind::MessageBox;
    box.endCode = IDOK;
    // The format string given to ddxInt is filled with the limits, not with the number entered.
    box.inspect = [](ModalRequest& r) { EXPECT_EQ(r.text, "From 1 to 10"); };
    driver.expect(box);
    // The failed exchange keeps the dialog open; the driver's code ends it.
    EXPECT_EQ(dlg.doModal(), IDOK);
    // The member still has its starting value, as the rejected number was not stored.
    EXPECT_EQ(dlg.count, 5);
    EXPECT_TRUE(driver.failures().empty());
}

TEST_F(DialogTest, AnEditCutsCopiesAndPastesAndKnowsWhetherItWasChanged) {
    SampleDlg dlg;
    ASSERT_TRUE(dlg.createModeless());
    auto* edit = dynamic_cast<EditControl*>(dlg.getItem(1001));
    ASSERT_NE(edit, nullptr);
    dlg.setItemText(1001, "abcdef");
    EXPECT_FALSE(edit->modified()) << "a text the program sets";
    // Read-only: cut only copies and paste changes nothing.
    edit->setReadOnly(true);
    EXPECT_TRUE(edit->readOnly());
    // Selects "abc"; the end position is exclusive.
    edit->setSel(0, 3);
    edit->cut();
    EXPECT_EQ(dlg.getItemText(1001), "abcdef");
    // An empty selection is just a caret, here behind the last letter, so a paste that worked
    // would append text.
    edit->setSel(6, 6);
    edit->paste();
    EXPECT_EQ(dlg.getItemText(1001), "abcdef");
    EXPECT_FALSE(edit->modified());
    // Writable again: the cut text goes and comes back where pasted.
    edit->setReadOnly(false);
    edit->setSel(0, 3);
    edit->cut();
    EXPECT_EQ(dlg.getItemText(1001), "def");
    EXPECT_TRUE(edit->modified());
    // The caret goes behind "def", which makes the pasted "abc" the end of the text.
    edit->setSel(3, 3);
    edit->paste();
    EXPECT_EQ(dlg.getItemText(1001), "defabc");
    dlg.destroy();
}

TEST_F(DialogTest, AnUnexpectedDialogIsAFailure) {
    SampleDlg dlg;
    // Nothing was queued, so the driver answers with Cancel and records one failure instead of
    // leaving the dialog waiting.
    EXPECT_EQ(dlg.doModal(), IDCANCEL);
    ASSERT_EQ(driver.failures().size(), 1u);
}

// Records the keys it sees before its controls do, and takes the character
// "x" for itself.
class KeyWatchDlg : public SampleDlg {
public:
    std::vector<std::pair<uint32_t, WParam>> seen;
    // Returning true ends the message's way here, so the edit does not get it. The key is recorded
    // before that decision, and an "x" therefore counts as seen.
    bool preTranslateMessage(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_KEYDOWN || msg == WM_CHAR)
            seen.emplace_back(msg, wp);
        if (msg == WM_CHAR && wp == 'x')
            return true;
        return SampleDlg::preTranslateMessage(msg, wp, lp);
    }
};

TEST_F(DialogTest, TheDialogSeesKeysBeforeTheEditThatHasTheFocus) {
    using Seen = std::vector<std::pair<uint32_t, WParam>>;
    // Each case lists the messages the dialog must see, in order and once each. A letter key gives
    // WM_KEYDOWN with the capital and then WM_CHAR with the small letter, as no Shift is held. The
    // key VK_F1 + 4 gives no character at all.
    struct Case {
        uint32_t key;
        Seen seen;
        const char* text; // the edit's afterwards
    } cases[] = {
        {'T', {{WM_KEYDOWN, 'T'}, {WM_CHAR, 't'}}, "t"},
        {VK_SPACE, {{WM_KEYDOWN, VK_SPACE}, {WM_CHAR, ' '}}, " "},
        {'X', {{WM_KEYDOWN, 'X'}, {WM_CHAR, 'x'}}, ""},
        // A key the edit has no use for goes on to its window, which must
        // not show it to the dialog again.
        {VK_F1 + 4, {{WM_KEYDOWN, VK_F1 + 4}}, ""},
    };
    for (const Case& c : cases) {
        // A new dialog for each key, so no text or focus carries over.
        KeyWatchDlg dlg;
        ScriptedModalDriver::Answer a;
        a.templateId = 300;
        a.endCode = IDCANCEL;
        a.inspect = [&](ModalRequest&) {
            // The scripted run keeps the dialog hidden; a hidden edit takes
            // no focus.
            dlg.showWindow(SW_SHOW);
            dlg.getItem(1001)->setText("");
            dlg.getItem(1001)->setFocus();
            // Drops whatever was recorded while the dialog was shown and focused, leaving the
            // messages of this one key.
            dlg.seen.clear();
            SendKey(&dlg, c.key);
            EXPECT_EQ(dlg.seen, c.seen) << c.key;
            EXPECT_EQ(dlg.getItem(1001)->text(), c.text) << c.key;
        };
        driver.expect(a);
        EXPECT_EQ(dlg.doModal(), IDCANCEL);
    }
    // Also fails if a queued answer did not match the dialog that opened.
    EXPECT_TRUE(driver.failures().empty());
}

} // namespace
