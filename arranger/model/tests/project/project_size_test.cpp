/*
 * Checks that the size reported for a project is its frames times bytes per value times channels,
 * creating and deleting one project per table row.
 */
#include <gtest/gtest.h>

#include "arranger/model/edit/range_edits.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

using ProjectSizeTest = ModelTest;

// The size the project information shows: the sound's bytes, whatever the
// project is kept in.
TEST_F(ProjectSizeTest, FramesTimesBytesPerValueTimesChannels) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t bits;
        int32_t frames;
        int32_t tracks;
        int64_t bytes;
    };
    // A stereo flag and a second track each double the size: 1000 frames of 16 bits come to 1000 *
    // 2 * 2 = 4000 either way.
    const Case cases[] = {
        {"16-bit mono in memory", MEM_RAM, 16, 88200, 1, 176400},
        {"16-bit mono on disk", MEM_DISK, 16, 88200, 1, 176400},
        {"16-bit mono wave on disk", MEM_DISK | SI_WAVE, 16, 88200, 1, 176400},
        {"16-bit stereo track", MEM_RAM | SI_STEREO, 16, 1000, 1, 4000},
        {"two 16-bit mono tracks", MEM_RAM, 16, 1000, 2, 4000},
        {"8-bit mono", MEM_RAM, 8, 1000, 1, 1000},
        {"empty", MEM_RAM, 16, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewProjektParams r = Physical("Size", c.flags, c.frames, c.tracks);
        // The depth is set in the record before creation, because Physical is given only flags,
        // frames and tracks.
        r.np_Bits = c.bits;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(GetProjectSizeBytes(p), c.bytes);
        DeleteProjekt(p);
    }
}

} // namespace
