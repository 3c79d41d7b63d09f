/*
 * Plays a generated clip under a hand-driven clock and checks position, picture and recorded sound
 * against ffmpeg, ImageMagick and sox. Time passes only when the test advances the clock, so
 * positions and frame numbers can be compared exactly. The order matters: the player is cued,
 * played, stopped and closed, and the audio backend is destroyed before its sound file is
 * measured. A second test checks how the name of a sound output is turned into the one used for
 * movies.
 */
#include "platform/media/movie_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/audio/null_backend.h"
#include "platform/media/tests/tool_output.h"
#include "platform/timer/clock.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("movie-player-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        movie = (dir / "clip.avi").string();
        // Eight seconds at 25 frames a second with a 440 Hz tone. FFV1 is lossless and bgr0 avoids
        // a change of colour format, so a shown picture can be compared pixel by pixel.
        ASSERT_EQ(RunTool("ffmpeg -y -f lavfi -i testsrc=s=320x240:r=25:d=8 -f lavfi -i "
                          "sine=f=440:d=8:r=44100 -c:v ffv1 -pix_fmt bgr0 -g 10 -c:a pcm_s16le " +
                          movie),
                  0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A picture as a binary PPM for compare.
    std::string WritePpm(const std::vector<uint32_t>& rgb, int w, int h, const char* name) {
        const std::string path = (dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        // Pixels are 0x00RRGGBB while PPM wants the bytes red, green, blue, so each one is taken
        // apart from the top down.
        for (uint32_t p : rgb) {
            const unsigned char c[3] = {static_cast<unsigned char>(p >> 16),
                                        static_cast<unsigned char>(p >> 8),
                                        static_cast<unsigned char>(p)};
            std::fwrite(c, 1, 3, f);
        }
        std::fclose(f);
        return path;
    }

    fs::path dir;
    std::string movie;
};

TEST_F(MoviePlayerTest, PlaysFromWhereItWasCuedAsTheClockMovesAndWritesItsSound) {
    ManualClock clock(1000);
    const std::string sound = (dir / "out.video.wav").string();
    auto backend = std::make_unique<FileAudioBackend>(sound, clock, false);
    MoviePlayer player(clock);
    ASSERT_TRUE(player.open(movie));
    EXPECT_EQ(player.width(), 320);
    EXPECT_EQ(player.lengthMs(), 8000);
    player.setSoundOutput(backend.get());
    player.seek(3000);
    ASSERT_TRUE(player.update(10000));
    std::vector<uint32_t> pixels;
    int64_t number = -1;
    ASSERT_TRUE(player.currentFrame(pixels, &number));
    // 3 s * 25 frames/s = frame 75, shown before play() is called.
    EXPECT_EQ(number, 75) << "cued at 3 s";
    player.play();
    // The clock moves first and service() then lets the backend catch up with the two seconds that
    // passed.
    clock.advance(2000);
    backend->service();
    EXPECT_EQ(player.positionMs(), 5000);
    ASSERT_TRUE(player.update(10000));
    ASSERT_TRUE(player.currentFrame(pixels, &number));
    // 3000 + 2000 ms is 5 s, and 5 * 25 = 125.
    EXPECT_EQ(number, 125);
    player.stop();
    EXPECT_EQ(player.positionMs(), 5000);
    clock.advance(500);
    EXPECT_EQ(player.positionMs(), 5000) << "stopped";
    // pixels is the test's own vector, so frame 125 can still be compared after the player is
    // closed.
    player.close();

    const std::string shown = WritePpm(pixels, 320, 240, "shown.ppm");
    const std::string want = (dir / "want.png").string();
    ASSERT_EQ(RunTool("ffmpeg -y -i " + movie + " -vf 'select=eq(n\\,125)' -frames:v 1 " + want),
              0);
    // AE counts the differing pixels and compare prints it on stderr. ToolOutput adds 2>/dev/null
    // to the end of the command; the final cat takes that redirection, so the count still comes
    // through the pipe.
    EXPECT_EQ(ToolOutput("compare -metric AE " + shown + " " + want + " null: 2>&1 | cat"), "0");
    // The backend goes before the file is measured, and after player.close(), since the player was
    // given a bare pointer to it.
    backend.reset();
    // Only the stretch from 3 s to 5 s was played, so the file lasts two seconds.
    EXPECT_EQ(ToolOutput("soxi -D " + sound), "2.000000\n");
    // The sound is the movie's from 3 s on, not silence.
    const std::string level =
        ToolOutput("sox " + sound + " -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'");
    // ffmpeg's sine source has an amplitude of 1/8, hence 0.125. An empty answer counts as 0, so a
    // missing tool fails the check instead of making stod throw.
    EXPECT_NEAR(std::stod(level.empty() ? "0" : level), 0.125, 0.01);
}

// ".video" goes in front of the extension. A dot in a directory name is no extension, so
// "/x.y/out" gets it at the end; choices without "file:" come back unchanged.
TEST(MovieSoundChoice, AFileChoiceWritesBesideTheProgramsFile) {
    EXPECT_EQ(MovieSoundChoice("file:/x/out.wav"), "file:/x/out.video.wav");
    EXPECT_EQ(MovieSoundChoice("file:/x.y/out"), "file:/x.y/out.video");
    EXPECT_EQ(MovieSoundChoice("pulse"), "pulse");
    EXPECT_EQ(MovieSoundChoice("auto"), "auto");
}

} // namespace
} // namespace platform
