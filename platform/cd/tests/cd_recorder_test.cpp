/*
 * Checks the recorder layer without burning a disc: the byte layout of the session descriptor, the
 * choice of a recorder by name, and the libburn side. ThreeTracks supplies one descriptor both to
 * the encoding test and to the burn job test, so a change to it affects the expected numbers in
 * both. The libburn list tests run a real drive scan and expect a machine without a recorder.
 */
#include "platform/cd/cd_recorder.h"

#include <gtest/gtest.h>
#include <libburn/libburn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/cd/burn_job.h"

namespace {

using platform::SessionDescriptor;

// Reads four bytes, lowest first. The top byte is widened before its shift so that it cannot reach
// the sign bit of an int.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

SessionDescriptor ThreeTracks() {
    SessionDescriptor d;
    d.dao = 0xFF;
    d.closing = 1;
    // 13 digits and the terminating zero make 14 bytes.
    std::memcpy(d.catalog, "1234567890123", 14);
    d.leadIn = 4500;
    d.leadOut = 6750;
    // Four different bytes make the byte order visible: 0x04 must come first, at 28, and 0x01
    // last, at 31.
    d.needed = 0x01020304;
    d.available = 360000;
    d.firstTrack = 5;
    d.trackCount = 3;
    d.tracks[0] = {450, 0, 150, 0, 0x11, {}, "DEA123456789", 0, 5};
    d.tracks[1] = {375, 75, 0, 0, 0x10 | 1 << 8 | platform::kTrackCopyBit, {225}, "", 0x02, 6};
    d.tracks[2] = {413, 0, 0, 150, 0x10 | platform::kTrackGeneration, {}, "", 0, 7};
    return d;
}

TEST(SessionDescriptor, EncodesFieldByFieldLittleEndian) {
    const SessionDescriptor d = ThreeTracks();
    const std::vector<uint8_t> b = platform::EncodeSessionDescriptor(d);
    // A header of 44 bytes and 99 track records of 436 bytes: 44 + 43164 = 43208. The size does
    // not depend on how many tracks are used.
    ASSERT_EQ(b.size(), 43208u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "1234567890123");
    EXPECT_EQ(Word(b, 20), 4500u);
    EXPECT_EQ(Word(b, 24), 6750u);
    EXPECT_EQ(b[28], 0x04);
    EXPECT_EQ(b[31], 0x01);
    EXPECT_EQ(Word(b, 32), 360000u);
    EXPECT_EQ(b[40], 5);
    EXPECT_EQ(b[41], 3);
    // The second track's record, right after the header and one whole record.
    const size_t t1 = 44 + 436;
    EXPECT_EQ(Word(b, t1), 375u);
    EXPECT_EQ(Word(b, t1 + 4), 75u);
    EXPECT_EQ(Word(b, t1 + 16), 0x10110u);
    EXPECT_EQ(Word(b, t1 + 20), 225u);
    EXPECT_EQ(b[t1 + 428], 0x02);
    EXPECT_EQ(b[t1 + 429], 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[44 + 412])), "DEA123456789");
    EXPECT_EQ(Word(b, 44 + 2 * 436 + 12), 150u);

    SessionDescriptor back;
    ASSERT_TRUE(platform::DecodeSessionDescriptor(b, &back));
    // Encoding the decoded copy again compares every encoded byte at once.
    EXPECT_EQ(platform::EncodeSessionDescriptor(back), b);
    // One byte short is refused.
    EXPECT_FALSE(platform::DecodeSessionDescriptor(std::vector<uint8_t>(43207), &back));
}

TEST(CdRecorderChoice, EnvironmentOverridesTheProfile) {
    ::setenv("TRACVEL_CDR_TEST", "image:/tmp/x", 1);
    EXPECT_EQ(platform::ResolveCdrChoice("none", "TRACVEL_CDR_TEST"), "image:/tmp/x");
    ::setenv("TRACVEL_CDR_TEST", "", 1);
    // A variable that is set but empty counts as not set, so the profile's word stands.
    EXPECT_EQ(platform::ResolveCdrChoice("none", "TRACVEL_CDR_TEST"), "none");
    // With both empty the choice falls to "auto".
    EXPECT_EQ(platform::ResolveCdrChoice("", "TRACVEL_CDR_TEST"), "auto");
    ::unsetenv("TRACVEL_CDR_TEST");
    std::string notice;
    // The capital letter shows that case does not matter. "None" still gives an object, one that
    // lists no devices.
    auto none = platform::CreateCdRecorderSystem("None", notice);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(notice.empty());
    platform::CdrDeviceList list;
    EXPECT_EQ(none->DevGetDevList(&list), 0);
    EXPECT_EQ(list.count, 0u);
    // An unknown word also gives an object to call, and the notice names the word.
    auto odd = platform::CreateCdRecorderSystem("laser", notice);
    ASSERT_NE(odd, nullptr);
    EXPECT_NE(notice.find("laser"), std::string::npos);
}

TEST(Libburn, NoDriveGivesAnEmptyList) {
    auto burn = platform::CreateLibburnRecorder();
    platform::CdrDeviceList list;
    // Starts wrong on purpose, so a list left untouched fails the test.
    list.count = 9;
    EXPECT_EQ(burn->DevGetDevList(&list), 0);
    // The test machines have no recorder.
    EXPECT_EQ(list.count, 0u);
}

// libburn's drive scan runs on a thread that rebuilds its table of drives; a
// list that returned before it ended had a drive opened next swept away under
// its writer.
TEST(Libburn, TheListWaitsForTheScanToEnd) {
    auto burn = platform::CreateLibburnRecorder();
    platform::CdrDeviceList list;
    // Linux shows one entry per thread of the process in this folder.
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    for (int k = 0; k < 3; ++k) {
        const auto before = threads();
        EXPECT_EQ(burn->DevGetDevList(&list), 0);
        // A scan thread still running after the call would raise the count.
        EXPECT_EQ(threads(), before) << k;
    }
}

TEST(Libburn, TheJobFollowsTheDescriptor) {
    const platform::BurnJobSummary job = platform::DescribeBurnJob(ThreeTracks());
    EXPECT_EQ(job.sessions, 1);
    EXPECT_EQ(job.startTrack, 5);
    ASSERT_EQ(job.tracks.size(), 3u);
    // Track 3 takes its 150-sector field; the pauses are libburn's pre-gaps.
    const int sectors[] = {450, 375, 413 + 150};
    const int modes[] = {BURN_AUDIO | BURN_PREEMPHASIS, BURN_AUDIO | BURN_COPY,
                         BURN_AUDIO | BURN_SCMS};
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(job.tracks[t].sectors, sectors[t]) << t;
        // Masked to the four bits under test; other mode bits may be set freely.
        EXPECT_EQ(job.tracks[t].mode & (BURN_AUDIO | BURN_PREEMPHASIS | BURN_COPY | BURN_SCMS),
                  modes[t])
            << t;
    }
}

} // namespace
