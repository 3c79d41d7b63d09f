/*
 * Checks that errors reported by the shared bitmap and path code arrive as texts in the studio's
 * shell, by way of an installed StudioReportSink.
 */
#include "studio/shell/report_sinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libs/dib/dib.h"
#include "libs/paths/paths.h"
#include "platform/ui/windows/application.h"
#include "studio/engine/tests/engine_fixture.h"

namespace studio {
namespace {

// The shared modules' messages and faults reach the studio's shell.
TEST(StudioReportSink, SharedModuleReportsReachTheShell) {
    platform::EnsureUiApplication();
    testing::RecordingShell shell;
    StudioShell* previousShell = GetStudioShell();
    SetStudioShell(&shell);
    StudioReportSink sink;
    ReportSink* previous = InstallReportSink(&sink);

    std::FILE* notABitmap = std::tmpfile();
    ASSERT_NE(notABitmap, nullptr);
    // The data does not begin with the BM signature of a bitmap file. The rewind is needed because
    // writing leaves the position at the end.
    std::fputs("GIF89a and more", notABitmap);
    std::rewind(notABitmap);
    CDIB dib;
    EXPECT_EQ(dib.Load(notABitmap), 0);
    std::fclose(notABitmap);
    char out[kMaxPath];
    EXPECT_FALSE(ConcatPath(out, std::string(250, 'f').c_str(), "a-name-of-twenty-chars"));

    // Both hooks point to locals of this test, so they are put back before the ASSERT below, which
    // would return early on failure.
    InstallReportSink(previous);
    SetStudioShell(previousShell);
    ASSERT_EQ(shell.texts.size(), 2u);
    EXPECT_EQ(shell.texts[0], "Keine Bitmap-Datei");
    EXPECT_EQ(shell.texts[1].rfind("Sorry, Internal Error!\n Path too long in ConcatPath", 0), 0u);
}

} // namespace
} // namespace studio
