/*
 * Checks where reports go with nested captures, with an overlong text and with no sink at all. The
 * tests share the global sink, so each must leave it as found.
 */
#include "libs/report/report_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReportSink, ACaptureKeepsTheReportsAndPutsThePreviousSinkBack) {
    ReportCapture outer;
    {
        ReportCapture inner;
        ReportMessage("Keine Bitmap-Datei");
        EXPECT_EQ(inner.Reports(), std::vector<std::string>{"Keine Bitmap-Datei"});
    }
    ReportInternalError("Path too long in ConcatPath", "PRIM", 41);
    EXPECT_EQ(outer.Reports(), std::vector<std::string>{"Sorry, Internal Error!\n Path too long in "
                                                        "ConcatPath\nFile: PRIM\nLine: 41\n"});
    // Taking the sink out shows that the end of inner put outer back; it is then reinstalled.
    ReportSink* current = InstallReportSink(nullptr);
    EXPECT_EQ(current, &outer);
    InstallReportSink(current);
}

TEST(ReportSink, AnInternalErrorIsCutAtItsBuffer) {
    EXPECT_EQ(InternalErrorText(std::string(400, 'x').c_str(), "PRIM", 1).size(), 259u);
}

TEST(ReportSink, WithoutASinkTheReportsGoToTheErrorStream) {
    // Holds if the captures of earlier tests restored the empty sink.
    ASSERT_EQ(InstallReportSink(nullptr), nullptr);
    testing::internal::CaptureStderr();
    ReportMessage("Fehler beim Lesen der Farbtabelle!");
    ReportInternalError("No Page", "PRIM", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fehler beim Lesen der Farbtabelle!\n"
              "Sorry, Internal Error!\n No Page\nFile: PRIM\nLine: 7\n");
}

} // namespace
