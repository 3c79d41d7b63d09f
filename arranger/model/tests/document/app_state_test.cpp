/*
 * Checks what InitDefaults sets up: the record behind gAppState and the global program settings,
 * together with the layout of the mixer channel table. Tests of the fixture run between
 * InitDefaults and FreeAppState. The two lifetime tests call these themselves, because they
 * compare memory counters around the calls or make the allocation fail. In every test a
 * RecordingServices object exists before InitDefaults is called.
 */
#include "arranger/model/core/app_state.h"

#include <gtest/gtest.h>

#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/testing/recording_services.h"
#include "libs/lists/lists.h"

namespace {

class AppStateTest : public ::testing::Test {
protected:
    // A failed start is fatal here, so GoogleTest skips the test body, which would otherwise read
    // through a null gAppState.
    void SetUp() override { ASSERT_EQ(InitDefaults(), 1); }
    void TearDown() override { FreeAppState(); }
    RecordingServices services;
};

TEST_F(AppStateTest, StartsWithTwoPagesNoPoolsAndNoProjects) {
    EXPECT_EQ(gAppState->as_PageCount, 2);
    EXPECT_EQ(gAppState->as_PageLimit, 8);
    EXPECT_EQ(gAppState->as_PageClock, 0);
    EXPECT_EQ(gAppState->as_PlayerNumber, -1);
    EXPECT_EQ(gAppState->as_CursorStripHeight, 22);
    EXPECT_EQ(gAppState->as_BlockPoolCount, 0);
    EXPECT_EQ(gAppState->as_PlayListPoolCount, 0);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount + gAppState->as_ArrangementCount, 0);
    EXPECT_EQ(gAppState->as_UndoHolder, nullptr);
    // The head of an empty list leads straight to its end node, which has no successor, so a null
    // here means that no arrangement is open.
    EXPECT_EQ(gAppState->as_Arrangements.head->succ, nullptr);
}

TEST_F(AppStateTest, ProgramSettingsGetTheirStartValues) {
    struct Case {
        const char* what;
        int64_t value;
        int64_t expected;
    };
    // All values are widened to 64 bits so that one loop can compare them. Settings with several
    // parts are packed into decimal digits: 80100100 stands for the reverb values 80, 100 and 100,
    // 80300 for the echo values 80 and 300, and 10002000 for a filter frequency of 1000 with a
    // bandwidth of 2000.
    const Case cases[] = {
        {"play buffer", PlayBufferLength, 8192},
        {"TestBuffer1", TestBuffer1, 4096},
        {"TestBuffer2", TestBuffer2, 2048},
        {"StudioBuffer", StudioBuffer, 8192},
        {"StudioBufferDirectSound", StudioBufferDirectSound, 8192},
        {"PlayBufferNumber", PlayBufferNumber, 2},
        {"record buffer", RecordBufferLength, 8192},
        {"record buffers", RecordBufferNumber, 4},
        {"preview buffer", PreviewBufferLength, 8192},
        {"RecordRateIndex", RecordRateIndex, 3},
        {"undo depth", UndoDepth, 10},
        {"TimeCodeFrameRate", TimeCodeFrameRate, 25},
        {"MaxWaveLen", MaxWaveLen, 2097152},
        {"display word 0", ObjectDisplayOptions[0], 0x53},
        {"display word 1", ObjectDisplayOptions[1], 2},
        {"normalise", NormalizeLevel, 100},
        {"reverb", ReverbParams[0] * 1000000LL + ReverbParams[1] * 1000 + ReverbParams[2],
         80100100},
        {"echo", EchoParams[0] * 1000LL + EchoParams[1], 80300},
        {"filter", FilterFrequency * 10000LL + FilterBandwidth, 10002000},
        {"mix format", MixSampleFormat, 1},
        {"video pixels", VideoPixelSize, 50},
        {"ListBoxNumber", ListBoxNumber, 1},
        {"MSAParamSet", MSAParamSet, 42},
        {"CodecFlags", CodecFlags, 1},
        {"Flags", OptionFlags, 0},
        {"view colour 1", ViewColours[0], 0xC0C0C0},
        {"view colour 4", ViewColours[3], 0xC0C0C0},
        {"view colour 5", ViewColours[4], 0xFFFFFF},
        {"view colour 6", ViewColours[5], 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.what;
    }
    EXPECT_DOUBLE_EQ(SyncFX, 1.0);
    EXPECT_DOUBLE_EQ(VideoFactor, 1.0);
    EXPECT_STREQ(VipDirectory, "VIP");
    // These three paths only have to contain the given part, so the folders in front of it may
    // differ between machines. VipDirectory above is compared whole.
    EXPECT_NE(std::string(HDDirectory).find("/hdp"), std::string::npos);
    EXPECT_NE(std::string(MP3EncoderPath).find("MP3/BladeEnc.exe"), std::string::npos);
    EXPECT_NE(std::string(PlaySessionFile).find("HDP/PlaySession.wav"), std::string::npos);
}

TEST_F(AppStateTest, MixerTableRowsHoldTheirLayouts) {
    const MixerChannelRow& r3 = MixerChannelTable[3];
    EXPECT_EQ(r3.mc_TrackCount, 8);
    EXPECT_EQ(r3.mc_TrackFlags[0], 0x801);
    EXPECT_EQ(r3.mc_TrackFlags[7], 0x1001);
    EXPECT_EQ(r3.mc_Groups[5].mg_First, 0);
    EXPECT_EQ(r3.mc_Groups[8].mg_End, 8);
    EXPECT_EQ(MixerChannelTable[0].mc_Groups[0].mg_Channels, 1);
    EXPECT_EQ(MixerChannelTable[10].mc_TrackFlags[3], 0x81);
    EXPECT_EQ(MixerChannelTable[12].mc_TrackCount, 32);
    EXPECT_EQ(MixerChannelTable[12].mc_Groups[1].mg_End, 16);
    EXPECT_EQ(MixerChannelTable[7].mc_OutputFlags, 0xA2u);
    // Reads row 6 as plain 32-bit words, so words 81 to 84 are bytes 324 to 339 of the row. A
    // member added, removed or resized before them would shift the flags and change the sum.
    const int32_t* words = reinterpret_cast<const int32_t*>(&MixerChannelTable[6]);
    EXPECT_EQ(words[81] + words[82] + words[83] + words[84], 4); // the four level flags
}

TEST(AppStateLifetime, FreeAppStateReturnsPagesAndRecordOnly) {
    RecordingServices services;
    // The counters may already hold amounts from elsewhere, so the test compares differences and
    // not absolute values.
    const int32_t pagesBefore = GetMemTypeCounter(MemPage);
    const int32_t stateBefore = GetMemTypeCounter(MemAppState);
    ASSERT_EQ(InitDefaults(), 1);
    // Two pages of 32768 bytes, 65536 in all, matching the page count of 2 that a fresh state
    // reports.
    EXPECT_EQ(GetMemTypeCounter(MemPage) - pagesBefore, 2 * 32768);
    FreeAppState();
    EXPECT_EQ(gAppState, nullptr);
    EXPECT_EQ(GetMemTypeCounter(MemPage), pagesBefore);
    EXPECT_EQ(GetMemTypeCounter(MemAppState), stateBefore);
}

TEST(AppStateLifetime, NoMemoryForTheRecordFailsTheStart) {
    RecordingServices services;
    // With 0 not even the first allocation succeeds. InitDefaults must then return 0 and leave
    // gAppState null, so there is nothing to free afterwards.
    FailAllocationAfter(0);
    EXPECT_EQ(InitDefaults(), 0);
    EXPECT_EQ(gAppState, nullptr);
    // Switches the failure off again. It is global, so later tests in the same process would
    // otherwise run out of memory.
    FailAllocationAfter(-1);
}

} // namespace
