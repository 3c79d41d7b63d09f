/*
 * Checks that switching the language at run time changes every text gathered from the running main
 * frame. One helper collects title, captions, a status prompt, a message box and the crash
 * question in a fixed order, and the test compares that list in French, in English and in French
 * again. The expected lists must follow the order of collection.
 */
#include <string>
#include <vector>

#include "arranger/model/core/error_report.h"
#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "resources/arranger/resource.h"

using namespace platform;

namespace {

class LanguageTest : public StartedShellTest {
protected:
    // What the main frame shows: its title, the menu bar's five captions, the
    // status prompt of the first item of the File menu, a message box and the
    // crash question with its buttons.
    std::vector<std::string> VisibleTexts() {
        std::vector<std::string> texts{g_pMainFrame->text()};
        for (int i = 0; i < 5; ++i)
            texts.push_back(MenuBar->Button(i)->caption());
        COwnerDrawMenu file;
        // The menu is loaded anew on each call, so its prompts come in the language of the moment.
        file.LoadOwnerDrawMenu(4, "bitmaps\\menu.bmp");
        file.render(0);
        texts.push_back(MenuBar->StatusText());
        // The answer is queued before the box opens, because the call that shows it returns only
        // once it is answered.
        driver.expectMessageBox(IDOK);
        MessageBoxId(IDS_NO_ACTIVE_PROJECT, MB_OK);
        texts.push_back(driver.seen().back().text);
        ScriptedModalDriver::Answer question;
        question.templateId = 104;
        question.endCode = 2;
        // Runs while the question is open and adds its text and two button captions, so texts is
        // complete before AskOkCancelId returns.
        question.inspect = [&](ModalRequest& r) {
            for (int id : {291, 1, 2})
                texts.push_back(r.value(id));
        };
        driver.expect(question);
        AskOkCancelId(IDS_CRASH_QUESTION, IDS_YES, IDS_CANCEL);
        return texts;
    }
};

TEST_F(LanguageTest, EveryVisibleTextOfTheFrameFollowsTheChosenLanguage) {
    // The word after \xE9 is split into two literals because the e that follows is a hex digit and
    // would join the escape. The crash question is loaded here, before the switch.
    const std::vector<std::string> french{"Brivio",
                                          "Fichier",
                                          "Adapter",
                                          "Effets",
                                          "Fen\xEAtre",
                                          "Aide",
                                          "Cr\xE9"
                                          "e un nouveau projet",
                                          "Pas de projet actif!",
                                          LoadResString(IDS_CRASH_QUESTION),
                                          "Oui",
                                          "Annuler"};
    EXPECT_EQ(VisibleTexts(), french);

    g_pMainFrame->sendMessage(WM_COMMAND, 32988, 0); // "English texts"
    ASSERT_TRUE(theApp.LanguageLoaded());
    // Built after the switch, so that LoadResString gives the English question.
    const std::vector<std::string> english{"Brivio",
                                           "File",
                                           "Edit",
                                           "Effects",
                                           "Window",
                                           "Help",
                                           "Creates a new project",
                                           "No active project!",
                                           LoadResString(IDS_CRASH_QUESTION),
                                           "Yes",
                                           "Cancel"};
    EXPECT_EQ(VisibleTexts(), english);
    // The status field does not keep a prompt of the other language.
    g_pMainFrame->sendMessage(WM_COMMAND, 32987, 0);
    // The last collection left an English prompt there; this must be checked before the next one
    // writes a new prompt.
    EXPECT_STREQ(MenuBar->StatusText(), "");
    EXPECT_EQ(VisibleTexts(), french);
}

} // namespace
