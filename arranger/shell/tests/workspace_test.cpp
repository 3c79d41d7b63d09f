/*
 * Checks the text form in which window positions are stored and restored. The first test parses
 * single lines and formats them again without any window; the second opens real project windows,
 * reads the text written for them and applies a hand-made layout to one of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "arrange_fixture.h"
#include "arranger/model/core/app_state.h"
#include "arranger/shell/frame/workspace.h"

namespace {

using namespace platform;

TEST(WorkspaceLine, TheNumbersComeFromTheEndAndTheRestIsThePath) {
    const struct {
        const char* line;
        bool parses;
        const char* name;
        int left, right, top, bottom, show;
    } cases[] = {
        {"MainWindow 1 2 3 4 10 200 20 300 0 1", true, "MainWindow", 10, 200, 20, 300, 1},
        {"/a b/c d.hdp -1 -1 -1 -1 5 50 6 60 0 3", true, "/a b/c d.hdp", 5, 50, 6, 60, 3},
        {"name 1 2 3 4 5 6 7 8 9", false, "", 0, 0, 0, 0, 0},
        {"1 2 3 4 5 6 7 8 9 10", false, "", 0, 0, 0, 0, 0},
        {"name 1 2 3 4 5 6 7 8 9 x", false, "", 0, 0, 0, 0, 0},
        {"name 1 2 3 4 5 6 7 8 9 99999999999", false, "", 0, 0, 0, 0, 0},
        {"", false, "", 0, 0, 0, 0, 0},
    };
    // The numbers give left, right, top, bottom, whereas Rect takes left, top, right, bottom: "10
    // 200 20 300" becomes {10, 20, 200, 300}. Lines fail with nine numbers, with no name before
    // the ten, with a word at the end, or with a number too large for 32 bits.
    for (const auto& c : cases) {
        std::string name;
        WindowPlacement wp;
        ASSERT_EQ(ParseWorkspaceLine(c.line, &name, &wp), c.parses) << c.line;
        if (!c.parses)
            continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(wp.normalPosition, (Rect{c.left, c.top, c.right, c.bottom})) << c.line;
        EXPECT_EQ(wp.showCmd, c.show) << c.line;
        std::string again;
        WindowPlacement back;
        const std::string written = FormatWorkspaceLine(name, wp);
        EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
        // The parser gets the line without its CR LF, so the two bytes are cut off first.
        ASSERT_TRUE(ParseWorkspaceLine(written.substr(0, written.size() - 2), &again, &back));
        EXPECT_EQ(again, name);
        EXPECT_EQ(back.normalPosition, wp.normalPosition);
    }
}

class WorkspaceTest : public ArrangeWindowTest {};

TEST_F(WorkspaceTest, PhysicalLinesFirstAndOnlyCompleteLinesApply) {
    EXPECT_EQ(WorkspaceText().rfind("MainWindow ", 0), 0u);
    EXPECT_EQ(WorkspaceText().find('\n'), WorkspaceText().size() - 1) << "only the main line";
    // The arrangement is opened first, so the sample's earlier place in the text cannot come from
    // the order of opening.
    ProjektInfo* song = OpenArrangement(3);
    ProjektInfo* tone = OpenSample(2000);
    const std::string text = WorkspaceText();
    const size_t toneAt = text.find(tone->pi_Name);
    const size_t songAt = text.find(song->pi_Name);
    ASSERT_NE(toneAt, std::string::npos);
    ASSERT_NE(songAt, std::string::npos);
    EXPECT_LT(toneAt, songAt) << "physical projects first";

    auto* frame = FrameOf(tone);
    WindowPlacement before;
    frame->getPlacement(before);
    std::string path = std::string(tone->pi_Folder) + "/" + tone->pi_Name;
    // A broken line between two good ones moves nothing; a last line
    // without LF is ignored.
    const std::string layout = path + " 0 0 0 0 30 330 40 240 0 1\r\n" + path +
                               " 0 0 0 0 oops\r\n" + path + " 0 0 0 0 60 360 70 270 0 1";
    ReadWorkspaceText(layout, true, false);
    WindowPlacement after;
    frame->getPlacement(after);
    // Left 30 comes from the first line; had the unfinished last one been applied, it would be 60.
    EXPECT_EQ(after.normalPosition, (Rect{30, 40, 330, 240}));
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1) << "the open project is moved, not reopened";
}

} // namespace
