/*
 * Checks VideoReader on two generated clips whose pictures show their own frame number as the
 * width of a red bar. Both are made once for the suite and only read by the tests. One test reads
 * in order, seeks about and runs off the end; the other opens files that have no video or do not
 * exist.
 */
#include "platform/media/video_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class VideoFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("video-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // A counter picture: frame n shows a red bar of n x 4 pixels on
        // black, so a wrong frame shows in its pixels.
        const std::string source =
            "ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=96x64:r=25:d=2 -vf "
            "\"format=rgb24,geq=r='if(lt(X,4*N+4),255,0)':g=0:b=0\" ";
        // Every MJPEG picture stands alone, while the MPEG-1 clip has a key picture only about
        // every 12 frames, so a seek there has to decode forwards from an earlier one.
        Run(source + "-c:v mjpeg -q:v 2 " + Path("bars.avi"));
        Run(source + "-c:v mpeg1video -q:v 2 -g 12 -f mpeg " + Path("bars.mpg"));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string Path(const std::string& name) { return (dir_ / name).string(); }
    static void Run(const std::string& command) {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    // Width of the red bar on the picture's middle row.
    static int BarWidth(const std::vector<uint32_t>& rgb, int width, int height) {
        const uint32_t* row = rgb.data() + (height / 2) * width;
        int n = 0;
        // Counts from the left edge up to the first pixel that is not red. The limits are wide
        // because lossy compression shifts the colours.
        while (n < width && ((row[n] >> 16) & 0xFF) > 128 && (row[n] & 0xFF) < 100)
            ++n;
        return n;
    }

    // Static because the suite's static setup fills it before any test object exists.
    static inline fs::path dir_;
};

// Frames come at the picture size in 0x00RRGGBB, in order, and a seek
// forwards or backwards gives the frame asked for.
TEST_F(VideoFiles, FramesInOrderAndSeeks) {
    for (const char* name : {"bars.avi", "bars.mpg"}) {
        SCOPED_TRACE(name);
        VideoReader r;
        ASSERT_TRUE(r.open(Path(name)));
        EXPECT_EQ(r.width(), 96);
        EXPECT_EQ(r.height(), 64);
        // Two seconds at 25 frames a second are 50 frames, each lasting 10000000 / 25 = 400000
        // units of 100 ns.
        EXPECT_EQ(r.frameCount(), 50);
        EXPECT_EQ(r.frameTime100ns(), 400000);
        std::vector<uint32_t> rgb(r.frameBytes() / 4);
        for (int n = 0; n < 5; ++n) {
            ASSERT_TRUE(r.readFrame(rgb.data()));
            EXPECT_NEAR(BarWidth(rgb, 96, 64), 4 * n + 4, 1) << n;
        }
        EXPECT_EQ(r.position(), 5);
        // Jumps forwards, backwards, to the first frame and to the last, each from wherever the
        // read before it ended.
        for (int64_t target : {int64_t{37}, int64_t{13}, int64_t{0}, int64_t{49}, int64_t{20}}) {
            ASSERT_TRUE(r.seek(target)) << target;
            EXPECT_EQ(r.position(), target);
            ASSERT_TRUE(r.readFrame(rgb.data())) << target;
            // Frame 13 has a bar of 56 pixels and frame 20 one of 84. From frame 23 on the bar
            // fills the picture, so the 152 computed for frame 37 is held at 96.
            const int expected = std::min<int>(96, 4 * static_cast<int>(target) + 4);
            EXPECT_NEAR(BarWidth(rgb, 96, 64), expected, 1) << target;
        }
        // Frame 49 is the last: one read succeeds, the next reports the end, and 50 is already out
        // of range for a seek.
        ASSERT_TRUE(r.seek(49));
        ASSERT_TRUE(r.readFrame(rgb.data()));
        EXPECT_FALSE(r.readFrame(rgb.data()));
        EXPECT_FALSE(r.seek(50));
    }
}

// A file with sound alone is refused with a reason, the error argument may be left out, and the
// reader stays closed afterwards.
TEST_F(VideoFiles, AudioOnlyAndMissingAreRefused) {
    Run("ffmpeg -loglevel error -y -f lavfi -i sine=d=1 " + Path("tone.wav"));
    VideoReader r;
    std::string error;
    EXPECT_FALSE(r.open(Path("tone.wav"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(r.open(Path("missing.avi")));
    EXPECT_FALSE(r.isOpen());
}

} // namespace
} // namespace platform
