#include "arranger/model/core/error_report.h"
#include "arranger/model/testing/recording_services.h"
#include "libs/report/report_sink.h"
#include "platform/rc/resource_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ErrorReportTest : public ::testing::Test {
protected:
    // The script is loaded once for the whole suite and shared through the static member. Each
    // test installs it and afterwards puts back the strings that were installed before.
    static void SetUpTestSuite() {
        platform::ResourceError error;
        ASSERT_TRUE(script.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            << error.text();
    }

    void SetUp() override { previous = InstallStringResources(&script); }
    void TearDown() override { InstallStringResources(previous); }

    static platform::ResourceScript script;
    const platform::ResourceScript* previous = nullptr;
    RecordingServices services;
};

platform::ResourceScript ErrorReportTest::script;

TEST_F(ErrorReportTest, LoadResStringGivesWindows1252Bytes) {
    EXPECT_EQ(std::string(LoadResString(1813)), "Impossible d'ouvrir deux fois le m\xEAme projet");
    // The literal is broken after each E9 because a hex escape takes in every hex digit that
    // follows: the c of "criture" and the e of "el" would otherwise become part of it.
    EXPECT_EQ(std::string(LoadResString(1801)), "Erreur d'\xE9"
                                                "criture dans le fichier %s \nD\xFB: %ld R\xE9"
                                                "el: %ld ");
    EXPECT_EQ(std::string(LoadResString(1)), "");
}

TEST_F(ErrorReportTest, MessageBoxIdShowsTheStringOrFallsBackToTheStatusField) {
    services.AnswerNext(kAnswerOk);
    EXPECT_EQ(MessageBoxId(1931, 0x30), kAnswerOk);
    services.AnswerNext(0);
    EXPECT_EQ(MessageBoxId(1931, 0x30), 0);

    EXPECT_EQ(services.Texts("MessageBox"),
              (std::vector<std::string>{"La fonction Annuler n'existe pas!",
                                        "La fonction Annuler n'existe pas!"}));
    EXPECT_EQ(services.Calls()[0].args, std::vector<int64_t>{0x30});
    // One status text for two boxes: the first was answered. The fallback shows a fixed text here,
    // not the message that was asked for.
    EXPECT_EQ(services.Texts("ShowStatusText"),
              std::vector<std::string>{"Katastrophe: Kein Speicher"});
}

TEST_F(ErrorReportTest, FallbacksOfReadyTexts) {
    services.AnswerNext(0);
    MessageBoxStr("Seek error");
    services.AnswerNext(0);
    MessageBoxStrHelp("Fichier x \nne peut pas \xEAtre ouvert!", 1800);
    // Index 2 because the first message already made two calls, its box and its status text. The
    // help id is passed on as the box's argument.
    EXPECT_EQ(services.Calls()[2].args, std::vector<int64_t>{1800});
    EXPECT_EQ(services.Texts("ShowStatusText"),
              (std::vector<std::string>{"Seek error", "Katastrophe: Kein Speicher"}));
}

TEST_F(ErrorReportTest, InternalErrorNamesMessageFileAndLineWithoutFallback) {
    services.AnswerNext(0);
    InternalError("No Page", "PRIM", 1234);
    EXPECT_EQ(
        services.InternalErrors(),
        std::vector<std::string>{"Sorry, Internal Error!\n No Page\nFile: PRIM\nLine: 1234\n"});
    EXPECT_EQ(services.Count("ShowStatusText"), 0);
}

TEST_F(ErrorReportTest, InternalErrorTruncatesAtItsBuffer) {
    InternalError(std::string(400, 'x').c_str(), "PRIM", 1);
    // The text before the message takes 24 characters and the message 400, so the whole cannot
    // fit. 259 characters and the terminating zero make 260 bytes.
    EXPECT_EQ(services.InternalErrors().at(0).size(), 259u);
}

// The shared modules' reports reach the services as the model's own do, the
// status field included when no box could be shown.
TEST_F(ErrorReportTest, SharedModuleReportsGoThroughTheServices) {
    services.AnswerNext(0);
    ReportMessage("Keine Bitmap-Datei");
    ReportInternalError("Path too long in ConcatPath", "PRIM", 41);
    EXPECT_EQ(services.Texts("MessageBox"), std::vector<std::string>{"Keine Bitmap-Datei"});
    EXPECT_EQ(services.Texts("ShowStatusText"), std::vector<std::string>{"Keine Bitmap-Datei"});
    EXPECT_EQ(services.InternalErrors(),
              std::vector<std::string>{
                  "Sorry, Internal Error!\n Path too long in ConcatPath\nFile: PRIM\nLine: 41\n"});
}

TEST_F(ErrorReportTest, SkinnedQuestionsTakeTheirCaptionsFromStringIds) {
    services.AnswerNext(5);
    EXPECT_EQ(AskThreeButtons("Saved?", 1860, 1948, 1861), 5);
    EXPECT_EQ(services.Texts("MessageHelpDlg"),
              std::vector<std::string>{"Saved?|Sauvegarder le projet |Annuler|Ne pas sauvegarder"});

    services.AnswerNext(1);
    EXPECT_EQ(AskOkCancelId(1863, 1860, 1948), 1);
    // The two-button question turns the box's answer into yes or no: 1 stays 1, and 2 becomes 0.
    // The three-button one above returns its answer, 5, unchanged.
    services.AnswerNext(2);
    EXPECT_EQ(AskOkCancel("Go?", 1860, 1948), 0);
    EXPECT_EQ(
        services.Texts("MessageDlg"),
        (std::vector<std::string>{"Annuler n'est plus possible!|Sauvegarder le projet |Annuler",
                                  "Go?|Sauvegarder le projet |Annuler"}));
}

} // namespace
