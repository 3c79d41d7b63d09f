// The bounce's writes, made on a thread of their own beside the mix: a long
// mix (more blocks than the writer holds at a time) in every file layout, and
// writes that fail at the first, a middle or the last block, reported on the
// calling thread once, in the write's words.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/files/project/open_projects.h"
#include "platform/mmio/mmio.h"

namespace {

// The rate the test tone is computed for.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 1024;
// 40 blocks and a part of one.
constexpr int32_t kLength = 40 * kBlock + 300;

// Builds short songs and bounces them into the fixture's folder, so the tests can look at the
// files the bounce leaves there.
class MixWriterTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // Both buffer sizes are set to kBlock, so that the length of 41260 frames comes to 40
        // blocks and a part of 300 frames.
        StudioBuffer = kBlock;
        StudioBufferDirectSound = kBlock;
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
    }

    // Row 0 gives one track and mono output, row 1 two tracks and stereo output. The second track
    // starts 100 frames late with an object 100 frames shorter, so both end at kLength.
    ProjektInfo* Song(int32_t row) {
        ProjektInfo* tone = Source("tone", kLength, 1, [](int32_t f, int32_t) {
            return static_cast<int16_t>(9000.0 * std::sin(2.0 * M_PI * 440.0 * f / kRate));
        });
        const int32_t tracks = row == 0 ? 1 : 2;
        ProjektInfo* song = Arrangement(row, tracks, kLength);
        for (int t = 0; t < tracks; ++t) {
            Place(song, t, tone, t * 100, 0, kLength - t * 100);
        }
        PlayWholeOnce(song);
        return song;
    }

    std::vector<std::string> WaveFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            // Takes any extension that begins with .WA in capitals.
            if (e.path().extension().string().rfind(".WA", 0) == 0) {
                names.push_back(e.path().string());
            }
        }
        // A directory is listed in no fixed order. The comparison needs one, since it takes the
        // first name as the left channel's file.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MixWriterTest, ALongMixReachesItsFilesWholeInEveryLayout) {
    struct Case {
        const char* name;
        int32_t row;
        int32_t separate;
        size_t files;
    };
    for (const Case& c : {Case{"mono", 0, 0, 1}, Case{"one stereo file", 1, 0, 1},
                          Case{"left and right files", 1, 1, 2}}) {
        SCOPED_TRACE(c.name);
        ProjektInfo* song = Song(c.row);
        // The same song played through the file device is the reference, taken before the bounce.
        const std::vector<int16_t> render = RenderToFile(song, kLength);
        ASSERT_GE(render.size(), static_cast<size_t>(kLength) * (c.row == 0 ? 1 : 2));
        song->pi_MarkedRange.mr_Start = 0;
        song->pi_MarkedRange.mr_End = kLength;
        services.AcceptFileDialog((folder / (std::string("Long") + std::to_string(c.row) +
                                             std::to_string(c.separate) + ".HDP"))
                                      .string());
        ASSERT_EQ(BounceArrangement(song, 0, c.separate), 1)
            << ::testing::PrintToString(services.Texts("MessageBox"));
        // Puts the project the bounce made active in front of the fixture's other projects.
        projects.insert(projects.begin(), gAppState->as_ActivePhysicalProject);
        KeepOpenProjects();
        const std::vector<std::string> files = WaveFiles();
        ASSERT_EQ(files.size(), c.files);
        const int32_t outChannels = c.row == 0 ? 1 : 2;
        for (size_t k = 0; k < files.size(); ++k) {
            const std::vector<int16_t> values = ReadWaveData(files[k]);
            const int32_t channels = c.files == 1 ? outChannels : 1;
            ASSERT_EQ(values.size(), static_cast<size_t>(kLength) * channels) << files[k];
            int differences = 0;
            for (int32_t f = 0; f < kLength; ++f) {
                for (int32_t ch = 0; ch < channels; ++ch) {
                    // With two files, file k holds channel k. For k = 1, value 10 of the file is
                    // compared with value 21 of the render.
                    const auto source = static_cast<int32_t>(c.files == 2 ? k : ch);
                    differences += values[static_cast<size_t>(f * channels + ch)] !=
                                   render[static_cast<size_t>(f * outChannels + source)];
                }
            }
            EXPECT_EQ(differences, 0) << files[k];
        }
        // Without this the next layout's count would include these files.
        for (const std::string& f : files) {
            std::filesystem::remove(f);
        }
    }
}

TEST_F(MixWriterTest, AFailedWriteIsReportedOnceOnTheCallingThreadAndStopsTheBounce) {
    struct Case {
        const char* name;
        int64_t budget; // bytes written before every write fails
    };
    // A stereo frame of 16-bit values takes 4 bytes, so a block is 4096. The last part holds 1200
    // bytes, and a budget of 200 past 40 blocks ends inside it.
    const int64_t blockBytes = int64_t{kBlock} * 4;
    for (const Case& c : {Case{"the first block", 100}, Case{"a middle block", 17 * blockBytes},
                          Case{"the last block", 40 * blockBytes + 200}}) {
        SCOPED_TRACE(c.name);
        ProjektInfo* song = Song(1);
        song->pi_MarkedRange.mr_Start = 0;
        song->pi_MarkedRange.mr_End = kLength;
        // Drops the calls of the case before, so that its report is not taken for this one's.
        services.Clear();
        services.AcceptFileDialog((folder / "Fail.HDP").string());
        // Set after the song is built, so that the failure meets the bounce and not the making of
        // its sources.
        platform::MmioFailWritesAfter(c.budget, EFBIG);
        const int32_t done = BounceArrangement(song, 0, 0);
        // Lifts the limit at once, as it would otherwise hold for the next case too.
        platform::MmioFailWritesAfter(-1, 0);
        EXPECT_EQ(done, 0);
        // A bounce that fails must leave no wave file behind, not even a partial one.
        EXPECT_TRUE(WaveFiles().empty());
        ExpectOneWriteReportFirst("Fail.WAV", EFBIG);
    }
}

} // namespace
