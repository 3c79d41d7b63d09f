/*
 * Drives the recorder code against a fake recorder that logs the device calls by name and fails
 * those a test names. The base fixture's shell supplies the user's answers to message boxes and
 * keeps their texts. A CCdRecorder opens its device in the constructor; writing then goes through
 * BeginWrite, SetSession and the write calls to EndWrite. The tests check this order, the handle
 * of -1 after a failure, and that the fake has no device left open.
 */
#include "studio/cd/cdr/cdr_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cd/testing/recorder_fake.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/messages.h"
#include "studio/cd/tests/cd_test_support.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace {

namespace fs = std::filesystem;

class CdrDeviceTest : public cdtest::CdTest {
protected:
    void SetUp() override {
        CdTest::SetUp();
        studio::SetCdRecorderSystem(&fake);
    }
    std::string Texts(int id) { return Text(id); }

    platform::testing::FakeCdRecorder fake;
};

TEST_F(CdrDeviceTest, TheBufferSizeIsClampedAndRecorded) {
    // The size is given in KB and passed on in bytes. Zero and negative values become 3072 KB, or
    // 3145728 bytes; 10 KB is raised to 65536 bytes; 2048 KB passes unchanged; 4000000 KB is cut
    // to 1073741824 bytes.
    const struct {
        long kb;
        uint32_t bytes;
    } cases[] = {{-5, 3145728}, {0, 3145728}, {10, 65536}, {2048, 2097152}, {4000000, 1073741824}};
    for (const auto& c : cases) {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before SetCdrIoParams reads it.
        std::ofstream(studio::CdrWinIniPath())
            << "[DeviceIO]\nMaxBufferMemKB=" << c.kb << "\nPolledScsiIO=7\n";
        fake.calls.clear();
        studio::SetCdrIoParams(nullptr);
        EXPECT_EQ(fake.Calls("DevSetIOParms"),
                  std::vector<std::string>{"DevSetIOParms 1 1 " + std::to_string(c.bytes)})
            << c.kb;
    }
    std::ofstream(studio::CdrWinIniPath()) << "[DeviceIO]\nMaxBufferMemKB=-5\n";
    studio::SetCdrIoParams(nullptr);
    // The recorded value is read with crudini, a separate program, to check the file on disk
    // rather than the profile code's own view of it. The -5 is stored as the 3072 KB used in its
    // place.
    const std::string command =
        "crudini --get '" + studio::StudioIniPath() + "' DeviceIO MaxBufferMemKB";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    ::pclose(p);
    EXPECT_EQ(std::string(line), "3072\n");
    EXPECT_EQ(studio::GetStudioProfileInt("DeviceIO", "PolledScsiIO", -1), 0);
    EXPECT_EQ(studio::GetStudioProfileInt("DeviceIO", "UseAspiWin", -1), 1);
}

// Counts the questions and answers each with index 1, the second recorder in the list.
class NeverAsked : public studio::CdrDriveChooser {
public:
    int Choose(const studio::CdrDeviceList&) override {
        ++asked;
        return 1;
    }
    int asked = 0;
};

TEST_F(CdrDeviceTest, ChoosingARecorder) {
    NeverAsked chooser;
    studio::SetCdrDriveChooser(&chooser);
    // Letter 0 states no wish, so a single recorder is taken without a question. A letter that no
    // recorder has gives null, while 255 gives the single recorder again.
    const studio::CdrDeviceEntry* one = studio::SelectCdrDrive(nullptr, 0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->letter, 'R');
    EXPECT_EQ(chooser.asked, 0);
    EXPECT_EQ(studio::SelectCdrDrive(nullptr, 'Q'), nullptr);
    EXPECT_EQ(studio::SelectCdrDrive(nullptr, 255), one);
    // The list is loaded once.
    EXPECT_EQ(fake.Calls("DevGetDevList").size(), 1u);

    fake.devices.count = 2;
    fake.devices.entries[1].letter = 'S';
    // Setting the system again makes the next selection load the list anew; without it the second
    // recorder would not be seen.
    studio::SetCdRecorderSystem(&fake);
    const studio::CdrDeviceEntry* chosen = studio::SelectCdrDrive(nullptr, 0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->letter, 'S');
    EXPECT_EQ(chooser.asked, 1);

    fake.devices.count = 0;
    studio::SetCdRecorderSystem(&fake);
    EXPECT_EQ(studio::SelectCdrDrive(nullptr, 0), nullptr);
    ASSERT_EQ(shell.texts.size(), 1u);
    EXPECT_EQ(shell.texts[0], Texts(IDS_CDR_NO_RECORDER));
}

TEST_F(CdrDeviceTest, OpeningRetriesOnlyWhenTheUserSaysSo) {
    fake.FailOn("DevOpen");
    // 4 is Retry and 2 is Cancel: two retries after the first attempt make three calls of DevOpen.
    shell.answers = {4, 4, 2};
    studio::CCdRecorder recorder(nullptr, 'R');
    EXPECT_EQ(fake.Calls("DevOpen").size(), 3u);
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(recorder.handle(), -1);
    EXPECT_EQ(shell.texts.size(), 3u);
}

TEST_F(CdrDeviceTest, CancelDuringTheOpeningClosesTheRecorder) {
    studio::HeadlessCdrBar bar;
    // The cancel arrives at the bar's third pump, during the opening; the empty fake.open shows
    // that no device was left open.
    bar.cancelAtPump = 3;
    studio::CCdRecorder recorder(&bar, 'R');
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(recorder.handle(), -1);
    EXPECT_TRUE(fake.open.empty());
    EXPECT_EQ(bar.texts[0], Texts(IDS_CDR_WAITING));
}

TEST_F(CdrDeviceTest, DiscTracksFollowTheDiscToc) {
    {
        studio::CCdRecorder recorder(nullptr, 'R');
        ASSERT_TRUE(recorder.isOpen());
        EXPECT_EQ(recorder.GetDiscTracks(), nullptr);
    }
    fake.conf.lastTrack = 2;
    // The table is indexed by track number and entry 0 is not a track, so two tracks need three
    // entries.
    fake.toc.resize(3);
    fake.toc[1] = {1, 1, 1, 0x10, 0, 1000};
    fake.toc[2] = {1, 2, 1, 0x14, 1000, 500};
    // The first read fails once and GetDiscTracks reads again by itself, hence two calls in the
    // log. Asking again later returns the same list.
    fake.FailOn("DevGetToc", 1);
    fake.calls.clear();
    studio::CCdRecorder recorder(nullptr, 'R');
    const studio::CDiscTrack* t = recorder.GetDiscTracks();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(fake.Calls("DevGetToc").size(), 2u);
    EXPECT_EQ(recorder.trackCount(), 2);
    EXPECT_EQ(t->track, 1);
    EXPECT_TRUE(t->audio());
    EXPECT_EQ(t->length, 1000u);
    ASSERT_NE(t->next, nullptr);
    EXPECT_EQ(t->next->track, 2);
    EXPECT_EQ(t->next->start, 1000u);
    EXPECT_EQ(t->next->next, nullptr);
    EXPECT_EQ(recorder.GetDiscTracks(), t);
}

TEST_F(CdrDeviceTest, AFailedReOpenReleasesTheRecorder) {
    // BeginWrite and EndWrite both reopen the device. For "end" the failure is set after
    // BeginWrite has succeeded, so that it hits the second reopening.
    for (const char* call : {"begin", "end"}) {
        fake.failures.clear();
        studio::CCdRecorder recorder(nullptr, 'R');
        ASSERT_TRUE(recorder.isOpen());
        const bool atEnd = std::string(call) == "end";
        if (atEnd) {
            ASSERT_TRUE(recorder.BeginWrite());
        }
        fake.FailOn("DevReOpen");
        if (atEnd) {
            EXPECT_FALSE(recorder.EndWrite());
        } else {
            EXPECT_FALSE(recorder.BeginWrite());
        }
        EXPECT_FALSE(recorder.isOpen()) << call;
        EXPECT_EQ(recorder.handle(), -1) << call;
        EXPECT_TRUE(fake.open.empty()) << call;
    }
}

TEST_F(CdrDeviceTest, WritingNeedsAnAcceptedSession) {
    studio::CCdRecorder recorder(nullptr, 'R');
    // Before a session is accepted a write returns -1, and SetSession itself gives null until
    // BeginWrite has succeeded.
    EXPECT_EQ(recorder.WriteAudio("abcd", 4), -1);
    platform::SessionDescriptor d;
    d.trackCount = 1;
    EXPECT_EQ(recorder.SetSession(d), nullptr);
    ASSERT_TRUE(recorder.BeginWrite());
    ASSERT_NE(recorder.SetSession(d), nullptr);
    EXPECT_EQ(recorder.WriteAudio("abcd", 4), 4);
    EXPECT_EQ(recorder.WriteSilence(8), 8);
    fake.FailOn("DevWrite");
    EXPECT_EQ(recorder.WriteAudio("abcd", 4), -1);
    // 4 bytes of audio and 8 of silence; the failed write added nothing.
    EXPECT_EQ(fake.data.size(), 12u);
    EXPECT_NE(shell.texts.back().find(fake.errorText), std::string::npos);
}

TEST_F(CdrDeviceTest, SelfTest) {
    // A recorder without the self test, or a user who declines with 2, still gives true, with no
    // test run. An answer of 1 runs it, and just a test that fails gives false.
    const struct {
        uint32_t caps;
        bool fails;
        std::deque<int> answers;
        bool result;
        std::vector<int> texts;
        size_t tests;
    } cases[] = {
        {0, false, {}, true, {IDS_CDR_SELFTEST_NONE}, 0},
        {platform::kCdrCapSelfTest, false, {2}, true, {IDS_CDR_SELFTEST_ASK}, 0},
        {platform::kCdrCapSelfTest,
         false,
         {1},
         true,
         {IDS_CDR_SELFTEST_ASK, IDS_CDR_SELFTEST_OK},
         1},
        {platform::kCdrCapSelfTest,
         true,
         {1},
         false,
         {IDS_CDR_SELFTEST_ASK, IDS_CDR_SELFTEST_FAILED},
         1},
    };
    for (const auto& c : cases) {
        fake.conf.capabilities = c.caps;
        fake.failures.clear();
        if (c.fails)
            fake.FailOn("DevSelftest");
        fake.calls.clear();
        shell.texts.clear();
        shell.answers = c.answers;
        studio::HeadlessCdrBar bar;
        studio::CCdRecorder recorder(&bar, 'R');
        EXPECT_EQ(recorder.SelfTest(&bar), c.result);
        std::vector<std::string> want;
        for (int id : c.texts)
            want.push_back(Texts(id));
        EXPECT_EQ(shell.texts, want);
        EXPECT_EQ(fake.Calls("DevSelftest").size(), c.tests);
        // Cancel is disabled once a test has run and stays enabled when there was none.
        EXPECT_EQ(bar.cancelEnabled, c.tests == 0);
    }
}

} // namespace
