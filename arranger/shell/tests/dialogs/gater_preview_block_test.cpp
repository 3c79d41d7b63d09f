/*
 * Runs the gater preview block by block into two buffers owned by the test and checks where each
 * block lands. SetUp starts the program, fills a new object with a ramp of 4000 samples and points
 * a PlayUnit at it. Each ProcessGaterPreviewBlock call with a project fills one block and moves
 * pu_PlayPosition on, so a value found in a block tells which frame it came from.
 */
#include <vector>

#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/tempo/gater.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/tests/shell_fixture.h"

namespace {

class GaterPreviewBlock : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(theApp.InitInstance("-e"));
        NewProjektParams r = PhysicalRecord("Loop", MEM_RAM, 4000, 1, HDDirectory);
        object = CreateProjekt(&r);
        ASSERT_NE(object, nullptr);
        VPointer* w = CreateShortPointer(TrackAt(object, 0), 0, VP_WRITE, "TEST", __LINE__);
        ASSERT_NE(w, nullptr);
        // Each value occurs once and names its frame: frame 510 holds -1490.
        for (int32_t i = 0; i < 4000; ++i)
            WriteSampleValue(w, static_cast<float>(i - 2000));
        DeleteVPointer(w, "TEST", __LINE__);
        SetGaterDefaults(CurrentGaterPattern());
        ClearGaterPreviewSource();
        unit.pu_Project = object;
        unit.pu_BufferCount = 2;
        // 500 values of two bytes each, exactly the size of one vector in blocks.
        unit.pu_BufferBytes = 2 * 500;
        for (int b = 0; b < 2; ++b)
            unit.pu_OutBlocks[b] = reinterpret_cast<uint8_t*>(blocks[b].data());
    }
    void TearDown() override {
        ClearGaterPreviewSource();
        // The object is deleted while the program instance that it was created under still exists.
        DeleteProjekt(object);
        theApp.ExitInstance();
        ShellTest::TearDown();
    }
    ProjektInfo* object = nullptr;
    PlayUnit unit{};
    std::vector<int16_t> blocks[2] = {std::vector<int16_t>(500), std::vector<int16_t>(500)};
};

// The wave-out buffers are filled in turn; the ring has the one block.
TEST_F(GaterPreviewBlock, BlocksGoRoundTheBuffersAndOnThroughTheObject) {
    struct Case {
        int32_t dsMode;
        // In mode 0 this is the other buffer; in mode 1 it is buffer 0 again, written over frames
        // 0 to 499.
        int second; // the block that holds frames 500 to 999
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case& c : cases) {
        unit.pu_DsMode = c.dsMode;
        unit.pu_PlayPosition = 0;
        unit.pu_CurrentBuffer = 0;
        services.ProcessGaterPreviewBlock(&unit);
        EXPECT_EQ(blocks[0][10], 10 - 2000) << c.dsMode;
        services.ProcessGaterPreviewBlock(&unit);
        EXPECT_EQ(blocks[c.second][10], 510 - 2000) << c.dsMode;
        EXPECT_EQ(unit.pu_PlayPosition, 1000) << c.dsMode;
        EXPECT_EQ(unit.pu_CurrentBuffer, 0) << c.dsMode;
    }
    unit.pu_Project = nullptr;
    // A marker value: without a project the call must leave the buffer untouched.
    blocks[0][0] = 77;
    services.ProcessGaterPreviewBlock(&unit);
    EXPECT_EQ(blocks[0][0], 77);
}

} // namespace
