/*
 * Drives the question boxes and painted dialogs over the main window and checks their answers,
 * layout, drawing and shared colours. Most modal tests queue an Answer in the scripted driver
 * before DoModal; the driver calls inspect while the dialog is up and then answers with endCode.
 * Other tests create the dialog modeless and send it window messages themselves. One test takes
 * the driver out to run the real modal loop with synthetic input, and has to put it back
 * afterwards.
 */
#include <functional>
#include <memory>

#include "arranger/model/core/error_report.h"
#include "arranger/shell/dialogs/common/message_dlg.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/synthetic_input.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

// Counts the WM_CLOSE messages of the window it is hooked to and passes each message on, so the
// window still reacts as usual.
class CloseCounter : public Hook {
public:
    int closes = 0;
    LResult windowProc(uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_CLOSE)
            ++closes;
        return defaultProc();
    }
};

using DialogsTest = StartedShellTest;

// Each case pairs the code pressed with the result of DoModal. Button 483 of the three-button box
// comes back as 10; the other codes in the table come back unchanged.
TEST_F(DialogsTest, TheMessageBoxesAnswerWithEachEndCode) {
    struct Case {
        bool three;
        int pressed, result;
    };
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
    // AskOkCancelId turns the box's answer into 1 or 0, so the 2 of the Cancel button reaches the
    // caller as 0.
    EXPECT_EQ(AskOkCancelId(IDS_CRASH_QUESTION, IDS_YES, IDS_CANCEL), 1);
    driver.expectDialog(104, 2);
    EXPECT_EQ(AskOkCancelId(IDS_CRASH_QUESTION, IDS_YES, IDS_CANCEL), 0);
}

TEST_F(DialogsTest, ClosingTheHelpBoxByItsCloseBoxAnswersCancel) {
    ScriptedModalDriver::Answer a;
    a.templateId = 1541;
    // The test expects 2, so a scripted code of 0 shows that the result comes from WM_CLOSE and
    // not from the driver.
    a.endCode = 0;
    a.inspect = [](ModalRequest&) {};
    // Stands before the inspect callback that replaces the empty one, because that callback
    // captures the dialog by reference.
    CMessageHelpDlg dlg("Q", "1", "2", "5", g_pMainFrame);
    // The dialog closes itself before the driver's answer is pressed.
    a.inspect = [&](ModalRequest&) { dlg.sendMessage(WM_CLOSE, 0, 0); };
    driver.expect(a);
    EXPECT_EQ(dlg.DoModal(), 2);
}

TEST_F(DialogsTest, AQuestionsButtonsAreAsWideAsTheirTextsAndStayInTheDialog) {
    // A null third caption selects the two-button CMessageDlg; with three captions the test builds
    // a CMessageHelpDlg.
    const char* const captions[][3] = {
        {"Sauvegarder le projet ", "Ne pas sauvegarder", nullptr},
        {"OK", "Annuler", nullptr},
        {"Sauvegarder le projet ", "Annulation", "Ne pas sauvegarder"},
    };
    for (const auto& c : captions) {
        std::unique_ptr<CMessageDlg> dlg =
            c[2] ? std::make_unique<CMessageHelpDlg>("Q", c[0], c[1], c[2], g_pMainFrame)
                 : std::make_unique<CMessageDlg>("Q", c[0], c[1], g_pMainFrame);
        ASSERT_TRUE(dlg->createModeless());
        Rect previous{};
        // The ids are also in the expected order from left to right: each button must start at or
        // beyond the right edge of the one before. The first is compared with an empty rectangle,
        // so it only has to start at 0 or later.
        for (int id : {IDOK, IDCANCEL, IDIGNORE}) {
            Window* b = dlg->getItem(id);
            if (!b || (id == IDIGNORE && !c[2]))
                continue;
            const Rect r = b->windowRect();
            const TextFit fit = MeasureButtonText(b->style(), b->text(), {r.width(), r.height()});
            EXPECT_LE(fit.need, fit.room) << b->text();
            EXPECT_GE(r.left, 0) << b->text();
            EXPECT_LE(r.right, dlg->clientRect().right) << b->text();
            EXPECT_GE(r.left, previous.right) << b->text();
            previous = r;
        }
        dlg->destroy();
    }
}

TEST_F(DialogsTest, TheCloseButtonClosesOnlyOnAReleaseInside) {
    CMessageDlg dlg("Q", "OK", "Annuler", g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    CloseCounter counter;
    counter.hookWindow(&dlg);
    Rect close = dlg.CloseButtonRect(SKIN_DEFAULT_DLG_CLOSE_DN);
    Point at{close.left + 2, close.top + 2};
    // WM_NCLBUTTONDOWN carries screen coordinates, but WM_MOUSEMOVE and WM_LBUTTONUP carry client
    // coordinates, so the same point is needed in both forms.
    Point client = dlg.screenToClient(at);

    // The hit code is that of the plain caption, so the dialog has to find out from the point that
    // the close button was hit.
    dlg.sendMessage(WM_NCLBUTTONDOWN, HTCAPTION, LParamFromPoint(at));
    EXPECT_TRUE(dlg.closePressed());
    // Leaving the button ends the press for good, which is why the later release inside it still
    // counts no close.
    dlg.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(client.x - 100, client.y));
    EXPECT_FALSE(dlg.closePressed());
    dlg.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint(client)); // no re-press
    dlg.sendMessage(WM_LBUTTONUP, 0, LParamFromPoint(client));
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
    // The first picture already built the caption for one of the two states, so these three
    // switches, each followed by a picture, add only the other one.
    dlg.sendMessage(WM_NCACTIVATE, 1, 0);
    dlg.image();
    dlg.sendMessage(WM_NCACTIVATE, 0, 0);
    dlg.image();
    dlg.sendMessage(WM_NCACTIVATE, 1, 0);
    dlg.image();
    EXPECT_EQ(dlg.captionPainter().RebuildCount(), 2); // active and inactive once each
    Rect r = dlg.windowRect();
    // Only the width changes, and the activation stays as it was, so the one further build is due
    // to the new size.
    dlg.moveWindow(Rect::fromSize(r.left, r.top, r.width() + 40, r.height()));
    dlg.image();
    EXPECT_EQ(dlg.captionPainter().RebuildCount(), 3);
    // The title is white on the title band, left of the close button.
    Image img = dlg.image();
    const CDIB* close = SkinImageOf(SKIN_DEFAULT_DLG_CLOSE);
    ASSERT_NE(close, nullptr);
    // The button stands 3 pixels from the right and top edges of the window. For an even width
    // such as 16, its column 8 is therefore at img.width() - 11, and its row 2 at row 5 of the
    // window.
    EXPECT_EQ(PixelAt(img, img.width() - 3 - close->Width() / 2, 3 + 2),
              PixelAt(close->Image(), close->Width() / 2, 2));
}

// The colours change in the constructor, before a window exists, and return when the object is
// destroyed. The nested blocks fix that order: the inner dialog ends first and must bring back the
// outer one's colours, not those from before both.
TEST_F(DialogsTest, ABackgroundDialogLendsItsColoursAndGivesThemBack) {
    uint32_t panel = PanelColorRef(), arrange = ArrangeColorRef();
    {
        CBackgroundDlg outer(104, g_pMainFrame);
        EXPECT_EQ(PanelColorRef(), CBackgroundDlg::kDark);
        {
            CBackgroundDlg inner(104, g_pMainFrame);
            EXPECT_EQ(ArrangeColorRef(), CBackgroundDlg::kLight);
        }
        EXPECT_EQ(PanelColorRef(), CBackgroundDlg::kDark);
        ASSERT_TRUE(outer.createModeless());
        Image img = outer.image();
        Rect m = outer.nonClientMargins();
        // The margins carry the sample past the frame, to a point one pixel inside the left and
        // bottom edges of the client area.
        EXPECT_EQ(PixelAt(img, m.left + 1, img.height() - m.bottom - 2), CBackgroundDlg::kDark);
    }
    EXPECT_EQ(PanelColorRef(), panel);
    EXPECT_EQ(ArrangeColorRef(), arrange);
}

} // namespace

namespace {

// The point of a window (a control or a screen rectangle) in the window
// coordinates of its top-level window.
Point InTopLevel(Window* top, const Rect& screen) {
    Rect t = top->screenRect();
    // Gives the centre of the rectangle: with the window at x = 100, an item at 140 that is 60
    // wide gives 40 + 30 = 70.
    return {screen.left - t.left + screen.width() / 2, screen.top - t.top + screen.height() / 2};
}

TEST_F(DialogsTest, APaintedQuestionTakesClicksKeysAndItsCloseBoxInTheRealLoop) {
    // With no driver installed DoModal runs its own message loop, so the input takes the real
    // path. The fixture's driver is put back at the end.
    InstallModalDriver(nullptr);
    struct Input {
        const char* name;
        std::function<void(CMessageDlg&)> send;
        int expected;
    };
    const Input inputs[] = {
        {"first", [](CMessageDlg& d) { SendClick(&d, InTopLevel(&d, d.getItem(1)->screenRect())); },
         1},
        {"second",
         [](CMessageDlg& d) { SendClick(&d, InTopLevel(&d, d.getItem(2)->screenRect())); }, 2},
        {"Esc", [](CMessageDlg& d) { SendKey(&d, VK_ESCAPE); }, 2},
        {"Return", [](CMessageDlg& d) { SendKey(&d, VK_RETURN); }, 1},
        {"close box",
         [](CMessageDlg& d) {
             SendClick(&d, InTopLevel(&d, d.CloseButtonRect(SKIN_DEFAULT_DLG_CLOSE_DN)));
         },
         2},
    };
    for (const Input& in : inputs) {
        CMessageDlg dlg(LoadResString(IDS_CRASH_QUESTION), "Oui", "Annuler", g_pMainFrame);
        bool frameDisabled = false;
        // Posted before DoModal because that call returns only when the dialog has ended; its loop
        // then runs the callback with the dialog up.
        PostToGuiThread([&] {
            EXPECT_EQ(ActiveModalWindow(), &dlg) << in.name;
            frameDisabled = !g_pMainFrame->isEnabled();
            in.send(dlg);
            // If the input has not ended the dialog, -99 does, so the case fails on its result
            // instead of hanging in the loop.
            if (!dlg.ended())
                dlg.endDialog(-99);
        });
        EXPECT_EQ(dlg.DoModal(), in.expected) << in.name;
        EXPECT_TRUE(frameDisabled) << in.name;
        EXPECT_TRUE(g_pMainFrame->isEnabled()) << in.name;
    }
    InstallModalDriver(&driver);
}

// Rows of a control's picture that hold something of the text colour.
std::vector<int> InkedRows(Image img) {
    std::vector<int> rows;
    // Only exact black counts, so blended edge pixels are ignored. Rows are added from top to
    // bottom, each once, so back() is the lowest row with ink.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (PixelAt(img, x, y) == Rgb(0, 0, 0)) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(DialogsTest, TheQuestionsWrapAtWordsAndGrowToHoldTheirWholeText) {
    std::string longText;
    for (int i = 0; i < 12; ++i)
        longText += std::string(LoadResString(IDS_CRASH_QUESTION)) + " ";
    for (int templateId : {104, 1541})
        for (const std::string& text : {std::string(LoadResString(IDS_CRASH_QUESTION)), longText}) {
            ScriptedModalDriver::Answer a;
            a.templateId = templateId;
            a.endCode = 2;
            std::unique_ptr<CMessageDlg> dlg;
            if (templateId == 104)
                dlg = std::make_unique<CMessageDlg>(text.c_str(), "Oui", "Annuler", g_pMainFrame);
            else
                dlg = std::make_unique<CMessageHelpDlg>(text.c_str(), "Oui", "Annuler", "Aide",
                                                        g_pMainFrame);
            a.inspect = [&](ModalRequest&) {
                Window* s = dlg->getItem(291);
                const Rect r = s->windowRect();
                // Wraps the text again at the item's actual width, which gives the number of lines
                // that the item has to hold.
                const std::vector<std::string> lines = WrapText(nullptr, text, r.width());
                const int lineHeight = TextLineHeight(nullptr);
                // Every line ends at a word: the text is the lines joined by spaces.
                std::string joined;
                for (const std::string& l : lines)
                    joined += (joined.empty() ? "" : " ") + l;
                // The space at a line break is not part of either line, so single spaces are put
                // back. Both sides are brought to one final space, because the long text ends in a
                // space and the lines do not.
                EXPECT_EQ(joined + " ", text.back() == ' ' ? text : text + " ");
                // Every line lies inside the text item, the item inside the
                // client area and above the buttons.
                EXPECT_GE(r.height(), static_cast<int>(lines.size()) * lineHeight);
                EXPECT_LE(r.bottom, dlg->clientRect().bottom);
                for (int id : {1, 2})
                    EXPECT_GE(dlg->getItem(id)->windowRect().top, r.bottom) << id;
                EXPECT_LE(dlg->getItem(1)->windowRect().bottom, dlg->clientRect().bottom);
                // The last line is drawn: ink in its row band.
                std::vector<int> inked = InkedRows(s->image());
                // Keeps back() from being called on an empty vector. A failure leaves only the
                // callback, not the whole test.
                ASSERT_FALSE(inked.empty());
                // With 5 lines of 13 pixels the last one starts at row 52, so there must be ink in
                // row 52 or further down.
                EXPECT_GE(inked.back(), (static_cast<int>(lines.size()) - 1) * lineHeight);
            };
            driver.expect(a);
            dlg->DoModal();
        }
}

} // namespace
