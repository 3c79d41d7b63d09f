/*
 * Checks the painted message boxes and dialogs, partly as modal boxes answered by a scripted
 * driver and partly as modeless windows that receive messages directly. The application is started
 * after the shell fixture and ended before it, so the main frame is there as parent for each
 * dialog. Modal cases queue their answer before the box opens, since the box runs to its end
 * inside the call. The other cases follow the close button, count caption rebuilds and check that
 * borrowed panel colours are returned.
 */
#include "arranger/model/core/error_report.h"
#include "arranger/shell/main_frame.h"
#include "arranger/shell/message_dlg.h"
#include "arranger/shell/painted_dlg.h"
#include "resources/arranger/resource.h"
#include "shell_fixture.h"

using namespace platform;

namespace {

// Counts the close messages that reach a hooked window and passes each message on, so the window
// behaves as it would without the hook.
class CloseCounter : public Hook {
public:
    int closes = 0;
    LResult windowProc(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_CLOSE)
            ++closes;
        return defaultProc();
    }
};

class DialogsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A failed start is fatal here, so the test body is not run without a main frame.
        ASSERT_TRUE(theApp.InitInstance("-e"));
    }
    void TearDown() override {
        theApp.ExitInstance();
        ShellTest::TearDown();
    }
};

TEST_F(DialogsTest, TheMessageBoxesAnswerWithEachEndCode) {
    struct Case {
        bool three;
        int pressed, result;
    };
    // The end code comes back unchanged with one exception: 483 in the three-button box is
    // answered as 10.
    for (Case c : {Case{false, 1, 1}, Case{false, 2, 2}, Case{false, 5, 5}, Case{true, 5, 5},
                   Case{true, 483, 10}, Case{true, 2, 2}}) {
        ScriptedModalDriver::Answer a;
        a.templateId = c.three ? 1541 : 104;
        a.endCode = c.pressed;
        a.inspect = [&](ModalRequest& r) {
            EXPECT_EQ(r.value(291), "Question?");
            EXPECT_EQ(r.value(1), "Ja");
            EXPECT_EQ(r.value(2), ""); // an empty caption leaves a button without text
            EXPECT_EQ(r.caption, "Kelvor Brivio");
        };
        driver.expect(a);
        int result = c.three
                         ? CMessageHelpDlg("Question?", "Ja", "", "Drei", g_pMainFrame).DoModal()
                         : CMessageDlg("Question?", "Ja", "", g_pMainFrame).DoModal();
        EXPECT_EQ(result, c.result) << c.pressed;
    }
    // The model's questions go through the same boxes.
    driver.expectDialog(104, 1);
    // The yes/no helper reduces the box's end code to a truth value: 1 stays 1, while 2 becomes 0.
    EXPECT_EQ(AskOkCancelId(IDS_CRASH_QUESTION, IDS_YES, IDS_CANCEL), 1);
    driver.expectDialog(104, 2);
    EXPECT_EQ(AskOkCancelId(IDS_CRASH_QUESTION, IDS_YES, IDS_CANCEL), 0);
}

TEST_F(DialogsTest, ClosingTheHelpBoxByItsCloseBoxAnswersCancel) {
    ScriptedModalDriver::Answer a;
    a.templateId = 1541;
    // Differs from the expected result of 2, so that result can only come from the close message
    // and not from the scripted answer.
    a.endCode = 0;
    a.inspect = [](ModalRequest&) {};
    CMessageHelpDlg dlg("Q", "1", "2", "5", g_pMainFrame);
    // The dialog closes itself before the driver's answer is pressed.
    a.inspect = [&](ModalRequest&) { dlg.sendMessage(WM_CLOSE, 0, 0); };
    driver.expect(a);
    EXPECT_EQ(dlg.DoModal(), 2);
}

TEST_F(DialogsTest, TheCloseButtonClosesOnlyOnAReleaseInside) {
    CMessageDlg dlg("Q", "OK", "Annuler", g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    CloseCounter counter;
    counter.hookWindow(&dlg);
    Rect close = dlg.CloseButtonRect(SKIN_DEFAULT_DLG_CLOSE_DN);
    Point at{close.left + 2, close.top + 2};
    // Non-client messages carry screen points and client messages carry client points, so the same
    // spot is needed in both forms.
    Point client = dlg.screenToClient(at);

    dlg.sendMessage(WM_NCLBUTTONDOWN, HTCAPTION, LParamFromPoint(at));
    EXPECT_TRUE(dlg.closePressed());
    dlg.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(client.x - 100, client.y));
    EXPECT_FALSE(dlg.closePressed());
    dlg.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint(client)); // no re-press
    dlg.sendMessage(WM_LBUTTONUP, 0, LParamFromPoint(client));
    // Leaving the button with the mouse held gives up the press. Coming back does not renew it, so
    // this release closes nothing.
    EXPECT_EQ(counter.closes, 0);

    dlg.sendMessage(WM_NCLBUTTONDOWN, HTCAPTION, LParamFromPoint(at));
    dlg.sendMessage(WM_LBUTTONUP, 0, LParamFromPoint(client));
    EXPECT_EQ(counter.closes, 1);
}

TEST_F(DialogsTest, CaptionsAreDrawnOncePerSizeAndActivation) {
    CMessageDlg dlg("Q", "OK", "Annuler", g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    dlg.image();
    int built = dlg.captionPainter().RebuildCount();
    EXPECT_EQ(built, 1);
    dlg.sendMessage(WM_NCACTIVATE, 1, 0);
    dlg.image();
    dlg.sendMessage(WM_NCACTIVATE, 0, 0);
    dlg.image();
    dlg.sendMessage(WM_NCACTIVATE, 1, 0);
    dlg.image();
    EXPECT_EQ(dlg.captionPainter().RebuildCount(), 2); // active and inactive once each
    // The position stays and the width grows by 40, so the added rebuild, from 2 to 3, is due to
    // the new size.
    Rect r = dlg.windowRect();
    dlg.moveWindow(Rect::fromSize(r.left, r.top, r.width() + 40, r.height()));
    dlg.image();
    EXPECT_EQ(dlg.captionPainter().RebuildCount(), 3);
    // The title is white on the title band, left of the close button.
    QImage img = dlg.image();
    const CDIB* close = SkinImageOf(SKIN_DEFAULT_DLG_CLOSE);
    ASSERT_NE(close, nullptr);
    // Compares a pixel near the button's top middle with the skin image, which places the button 3
    // pixels from the window's right and top edges.
    EXPECT_EQ(ColorRefFromPixel(img.pixel(img.width() - 3 - close->Width() / 2, 3 + 2)),
              ColorRefFromPixel(close->Image().pixel(close->Width() / 2, 2)));
}

TEST_F(DialogsTest, ABackgroundDialogLendsItsColoursAndGivesThemBack) {
    uint32_t panel = PanelColorRef(), arrange = ArrangeColorRef();
    {
        CBackgroundDlg outer(104, g_pMainFrame);
        EXPECT_EQ(PanelColorRef(), CBackgroundDlg::kDark);
        {
            CBackgroundDlg inner(104, g_pMainFrame);
            EXPECT_EQ(ArrangeColorRef(), CBackgroundDlg::kLight);
        }
        // The inner dialog must restore the colours it found, which are the outer dialog's and not
        // the program's own. This works because the two are destroyed in reverse order of
        // construction.
        EXPECT_EQ(PanelColorRef(), CBackgroundDlg::kDark);
        ASSERT_TRUE(outer.createModeless());
        QImage img = outer.image();
        Rect m = outer.nonClientMargins();
        // Samples the lower left corner, just inside the client area once the non-client margins
        // are taken off.
        EXPECT_EQ(ColorRefFromPixel(img.pixel(m.left + 1, img.height() - m.bottom - 2)),
                  CBackgroundDlg::kDark);
    }
    EXPECT_EQ(PanelColorRef(), panel);
    EXPECT_EQ(ArrangeColorRef(), arrange);
}

} // namespace
