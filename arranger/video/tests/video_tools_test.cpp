/*
 * The avi_thumbs program is run as a separate process on a clip made by ffmpeg, and its printed
 * list is compared with the expected times and frames. ImageMagick's identify then reports on the
 * BMP files it wrote, and a last run checks the exit status for a clip that does not exist.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "arranger/video/tests/video_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Returns what the command writes to standard output, read in pieces until the pipe ends. If the
// pipe cannot be opened the result is empty, and pclose is then not called.
std::string Output(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p.get()))
        out += buf;
    return out;
}

using VideoTools = VideoTest;

// The thumbnails of ten seconds at 25 frames a second: 20 BMPs of 80 x 60
// in 24 bits, from frame 0 to frame 249.
TEST_F(VideoTools, ThumbnailsOfAClip) {
    const fs::path clip = dir_ / "clip.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel fatal -y -f lavfi -i "
                           "testsrc=size=320x240:rate=25:duration=10 -c:v mpeg4 -g 15 '" +
                           clip.string() + "'")
                              .c_str()),
              0);
    const std::string tool = BRIVIO_BINARY_DIR "/tests/avi_thumbs";
    const std::string listing =
        Output(tool + " '" + clip.string() + "' '" + (dir_ / "t").string() + "'");
    // Ten seconds in 19 steps are 526 ms each, rounded down, so the last time is 19 * 526 = 9994
    // ms. Frames round down too: 526 ms * 25 / 1000 = 13.15 gives frame 13, and 249.85 gives 249.
    EXPECT_NE(listing.find("thumb00.bmp 0 ms frame 0\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("thumb01.bmp 526 ms frame 13\n"), std::string::npos);
    EXPECT_NE(listing.find("thumb02.bmp 1052 ms frame 26\n"), std::string::npos);
    EXPECT_NE(listing.find("thumb19.bmp 9994 ms frame 249\n"), std::string::npos);
    const std::string info =
        Output("identify -format '%w %h %[channels] %z\\n' '" + (dir_ / "t").string() + "'/*.bmp");
    int lines = 0;
    for (std::size_t at = 0; (at = info.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 20) << info;
    EXPECT_EQ(info.find("80 60 srgb 8\n"), 0u) << info;
    // The argument is a set of characters, not a text to match: a 4 or a 2 in any line would be
    // found.
    EXPECT_EQ(info.find_first_not_of("80 60 srgb 8\n"), std::string::npos) << info;
    EXPECT_NE(std::system((tool + " '" + (dir_ / "missing.avi").string() + "' '" +
                           (dir_ / "u").string() + "' 2>/dev/null")
                              .c_str()),
              0);
}

} // namespace
