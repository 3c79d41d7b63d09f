/*
 * Checks the text format of a saved window layout and the saving and loading of whole layouts. A
 * layout is a main window line followed by a line for each saved project, giving a name or path
 * and ten numbers. The fixture answers the file dialogs from a script, and the tests then compare
 * the file's text, the open projects and the window positions. Answers are queued before the call
 * that asks for them, and projects are written to disk before a layout can list them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/shell/frame/windows/workspace.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/mmio/mmio.h"

namespace {

using namespace platform;

// Reading from the end lets a path hold spaces: in "/a b/c d.hdp" followed by ten numbers, the
// last ten words are taken off and the rest is the name.
TEST(WorkspaceLine, TheNumbersComeFromTheEndAndTheRestIsThePath) {
    // Of the ten numbers, the fifth to eighth are left, right, top and bottom and the last is the
    // show state. The refused lines have nine numbers, no name, a last word that is no number, a
    // number too large for 32 bits, and no text at all.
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
    for (const auto& c : cases) {
        std::string name;
        WindowPlacement wp;
        ASSERT_EQ(ParseWorkspaceLine(c.line, &name, &wp), c.parses) << c.line;
        if (!c.parses)
            continue;
        EXPECT_EQ(name, c.name);
        // The line stores left, right, top, bottom while Rect takes left, top, right, bottom, so
        // 10 200 20 300 becomes 10, 20, 200, 300.
        EXPECT_EQ(wp.normalPosition, (Rect{c.left, c.top, c.right, c.bottom})) << c.line;
        EXPECT_EQ(wp.showCmd, c.show) << c.line;
        std::string again;
        WindowPlacement back;
        // Written and read again, the line must give the same name and position. The parser
        // expects a line without its ending, so the CR LF is cut off first.
        const std::string written = FormatWorkspaceLine(name, wp);
        EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
        ASSERT_TRUE(ParseWorkspaceLine(written.substr(0, written.size() - 2), &again, &back));
        EXPECT_EQ(again, name);
        EXPECT_EQ(back.normalPosition, wp.normalPosition);
    }
}

class WorkspaceTest : public ArrangeWindowTest {
protected:
    void TearDown() override {
        // The write failure is a global switch; turned off here, it cannot reach the next test
        // even if this one stopped early.
        MmioFailWritesAfter(-1, 0);
        ArrangeWindowTest::TearDown();
    }

    // The project's file written where the project says it lives.
    static void SaveInPlace(ProjektInfo* p) {
        // A layout records folder and name, so the file has to lie at exactly that path for
        // loading to find it.
        const std::string path = std::string(p->pi_Folder) + "/" + p->pi_Name;
        ASSERT_EQ(WriteProjectFile(p, path.c_str(), 1), 1);
    }

    static std::string Folder() { return std::filesystem::path(HDDirectory).parent_path(); }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Queues one answer that picks this path, good for a single dialog; saving and then loading
    // takes two calls.
    void ExpectFileDialog(const std::string& path) {
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::FileDialog;
        a.endCode = IDOK;
        a.result = path;
        driver.expect(a);
    }

    // Counts the message boxes alone, since the file dialogs are in the same record.
    int MessageBoxes() const {
        int n = 0;
        for (const auto& r : driver.seen())
            n += r.kind == ModalKind::MessageBox;
        return n;
    }
};

TEST_F(WorkspaceTest, ASavedLayoutReopensTheSavedProjectsAndListsNothingElse) {
    const std::string wave = Folder() + "/tone.wav";
    ASSERT_EQ(
        std::system(
            ("sox -n -r 44100 -c 1 -b 16 '" + wave + "' synth 0.1 sine 440 2>/dev/null").c_str()),
        0);
    ProjektInfo* tone = OpenProjectFile(wave.c_str(), 1, 1, 0, nullptr, 1, 120.0f);
    ASSERT_NE(tone, nullptr);
    ProjektInfo* song = OpenArrangement(3, "Song");
    SaveInPlace(tone);
    SaveInPlace(song);
    const std::string tonePath = std::string(tone->pi_Folder) + "/" + tone->pi_Name;
    const std::string songPath = std::string(song->pi_Folder) + "/" + song->pi_Name;
    const std::string toneName = tone->pi_Name, songName = song->pi_Name;
    // None of these may appear in the layout: an arrangement without a file, two clip projects and
    // an undo clip.
    OpenArrangement(2, "Unsaved");
    ASSERT_NE(CreateClipProjekt(tone, 100), nullptr);
    ASSERT_NE(CreateClipProjekt(song, 100), nullptr);
    ASSERT_NE(CreateUndoClipProjekt(tone), nullptr);

    const std::string layout = Folder() + "/layout.QAV";
    ExpectFileDialog(layout);
    SaveWorkspace();
    const std::string text = Contents(layout);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    // The main window, the tone and the song. A fourth line would mean that one of the unsaved or
    // clip projects was listed.
    EXPECT_EQ(lines, 3) << text;
    // The space after the path makes sure the whole path matches and not just the start of a
    // longer one.
    EXPECT_NE(text.find(tonePath + " "), std::string::npos) << text;
    EXPECT_NE(text.find(songPath + " "), std::string::npos) << text;

    ASSERT_EQ(::CloseAllProjects(), 1);
    Settle();
    // With nothing left open, the projects found after loading must have come from their files.
    ASSERT_EQ(gAppState->as_PhysicalProjectCount + gAppState->as_ArrangementCount, 0);
    ExpectFileDialog(layout);
    LoadWorkspace();
    Settle();
    EXPECT_EQ(MessageBoxes(), 0) << "every listed project is found";
    EXPECT_NE(FindProjektByName(toneName.c_str(), 1), nullptr) << toneName;
    EXPECT_NE(FindProjektByName(songName.c_str(), 2), nullptr) << songName;
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1);
    EXPECT_EQ(gAppState->as_ArrangementCount, 1);
}

TEST_F(WorkspaceTest, AFailedSaveKeepsTheOldLayout) {
    const std::string layout = Folder() + "/layout.QAV";
    const std::string old =
        "MainWindow 0 0 0 0 1 2 3 4 0 1\r\n/old/path.vip 0 0 0 0 0 0 0 0 0 1\r\n";
    { std::ofstream(layout, std::ios::binary) << old; }
    // Makes the writing fail part of the way with a full disk, the case in which overwriting the
    // file directly would have lost the old layout.
    MmioFailWritesAfter(10, ENOSPC);
    ExpectFileDialog(layout);
    driver.expectMessageBox(IDOK);
    SaveWorkspace();
    MmioFailWritesAfter(-1, 0);
    EXPECT_EQ(Contents(layout), old);
    EXPECT_EQ(MessageBoxes(), 1) << "the short write is reported";
    // The same save with the failure switched off, which shows that the failed attempt left
    // nothing behind that blocks a new one.
    ExpectFileDialog(layout);
    SaveWorkspace();
    EXPECT_EQ(Contents(layout).rfind("MainWindow ", 0), 0u);
    EXPECT_NE(Contents(layout), old);
}

TEST_F(WorkspaceTest, PhysicalLinesFirstAndOnlyCompleteLinesApply) {
    EXPECT_EQ(WorkspaceText().rfind("MainWindow ", 0), 0u);
    // The first line feed is also the last character, so there is one line and it is complete.
    EXPECT_EQ(WorkspaceText().find('\n'), WorkspaceText().size() - 1) << "only the main line";
    // The arrangement is opened before the sample, so the order checked below cannot simply be the
    // order of opening.
    ProjektInfo* song = OpenArrangement(3);
    ProjektInfo* tone = OpenSample(2000);
    SaveInPlace(song);
    SaveInPlace(tone);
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
    // All three lines name the same window, so the position tells which of them applied: the last
    // one would have moved it to 60, 70.
    ReadWorkspaceText(layout, true, false);
    WindowPlacement after;
    frame->getPlacement(after);
    // From 30 330 40 240 in the first line, in the order left, right, top, bottom.
    EXPECT_EQ(after.normalPosition, (Rect{30, 40, 330, 240}));
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1) << "the open project is moved, not reopened";
}

} // namespace
