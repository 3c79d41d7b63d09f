/*
 * Fills a sample project with four named cursors, deletes some by position and name, and compares
 * what is left with a table. The cursor count must follow the list after each deletion. Deleting
 * the current cursor must also clear the project's pointer to it, which would otherwise lead to a
 * freed entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

using CursorDeletionTest = SongAndTakeTest;

// Joins name and position, as in "Beat@100", because two cursors share each name and the name
// alone would not tell which one was left.
std::vector<std::string> Names(ProjektInfo* p) {
    std::vector<std::string> out;
    for (PlayListEntry* c : Cursors(p))
        out.push_back(std::string(c->ple_Name) + "@" + std::to_string(c->ple_SourceStart));
    return out;
}

TEST_F(CursorDeletionTest, ARangeTakesItsEndsAndANameMustContainTheText) {
    // Both bounds belong to the range: 100 to 300 takes the cursors at 100 and 300, while 101 to
    // 299 takes none. A null text accepts every name.
    const struct {
        int32_t from, to;
        const char* text;
        std::vector<std::string> left;
    } cases[] = {
        {100, 300, nullptr, {"Beat@0", "Intro@400"}},
        {0, 400, "Beat", {"Intro@300", "Intro@400"}},
        {300, 400, "Intro", {"Beat@0", "Beat@100"}},
        {101, 299, nullptr, {"Beat@0", "Beat@100", "Intro@300", "Intro@400"}},
        {0, 1000, "eat", {"Intro@300", "Intro@400"}},
    };
    for (const auto& c : cases) {
        // Starts each case from the same four cursors, without those left by the case before.
        DeleteAllRangesAndCursors(take);
        NewCursorEntry(take, {0, "Beat"});
        NewCursorEntry(take, {100, "Beat"});
        NewCursorEntry(take, {300, "Intro"});
        NewCursorEntry(take, {400, "Intro"});
        take->pi_CurrentCursor = FindCursorEntry(take, "Beat");
        DeleteCursorsInRange(take, c.from, c.to, c.text);
        EXPECT_EQ(Names(take), c.left) << c.from << " " << c.to;
        EXPECT_EQ(take->pi_CursorCount, static_cast<int32_t>(c.left.size()));
        EXPECT_GT(services.Count("DrawCursorMarks"), 0);
    }
    // The last case left two cursors, both named "Intro", so deleting one of them leaves a count
    // of 1.
    PlayListEntry* intro = FindCursorEntry(take, "Intro");
    take->pi_CurrentCursor = intro;
    DeleteCursorEntry(take, intro);
    EXPECT_EQ(take->pi_CurrentCursor, nullptr);
    EXPECT_EQ(take->pi_CursorCount, 1);
}

} // namespace
