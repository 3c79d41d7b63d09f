/*
 * Opens clips made by ffmpeg as video projects and checks their streams, length, thumbnails and
 * decoded pictures. Make writes a clip into the test folder, CreateVideoProject opens it against
 * the arrangement held by the fixture, and To24 and FfmpegFrame bring our picture and ffmpeg's
 * into the same form for comparison. Messages go to the recording services, where the tests read
 * them. Each project that opens is deleted in the test that made it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/tests/video_fixtures.h"
#include "arranger/video/video_effects.h"
#include "platform/image/tests/pnm.h"

namespace fs = std::filesystem;

namespace {

// Sets up the application defaults on top of VideoTest and frees them in reverse order. A fatal
// failure in SetUp makes googletest skip the test body, so no test runs without the defaults.
class AviVideo : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_EQ(InitDefaults(), 1);
    }
    void TearDown() override {
        FreeAppState();
        VideoTest::TearDown();
    }
    fs::path Make(const std::string& name, const std::string& args) {
        // The arguments carry the inputs and the codec options together, and the output name comes
        // last, as ffmpeg applies options to the file that follows them.
        const fs::path out = dir_ / name;
        const std::string cmd =
            "ffmpeg -nostdin -loglevel fatal -y " + args + " '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    // Frame n as ffmpeg decodes it.
    bool FfmpegFrame(const fs::path& avi, int n, pnm::Frame& out) {
        // Each call reuses one picture file. If ffmpeg fails, the && below keeps the picture of an
        // earlier call from being read as this one.
        const fs::path ppm = dir_ / "ffmpeg.ppm";
        const std::string cmd = "ffmpeg -nostdin -loglevel fatal -y -i '" + avi.string() +
                                "' -vf 'select=eq(n\\," + std::to_string(n) +
                                ")' -frames:v 1 -pix_fmt rgb24 '" + ppm.string() + "'";
        return std::system(cmd.c_str()) == 0 && pnm::ReadPpm(ppm, out);
    }
    // Turns a decoded frame of any supported depth into 24 bits at the same size, so that it can
    // be compared byte by byte. The height may be negative in a header, hence std::abs; the target
    // gets a positive one.
    static pnm::Frame To24(const uint8_t* frame) {
        const FrameHeader h = ReadFrameHeader(frame);
        const int height = std::abs(h.biHeight);
        std::vector<uint8_t> t(40 + std::size_t(FrameStride(h.biWidth)) * height);
        FrameHeader th;
        th.biWidth = h.biWidth;
        th.biHeight = height;
        WriteFrameHeader(t.data(), th);
        EXPECT_EQ(ScaleDibTo24(frame, t.data(), 0, 0, h.biWidth, height), 1);
        pnm::Frame f = pnm::Make(h.biWidth, height);
        // Skips the 40-byte header and copies the rows with their padding, so this relies on
        // pnm::Frame having the same row length as FrameStride.
        std::copy(t.begin() + 40, t.end(), f.pixels.begin());
        return f;
    }
    ProjektInfo* Arrangement() {
        // Hands out the same member each time after a reset, so a project made against it should
        // be deleted before the next call. The rate of 44100 turns 10 seconds of video into the
        // 441000 samples tested below.
        arrangement_ = ProjektInfo{};
        arrangement_.pi_Rate = 44100;
        return &arrangement_;
    }
    RecordingServices services_;
    ProjektInfo arrangement_{};
};

const std::string kVideo10s = "-f lavfi -i testsrc=size=320x240:rate=25:duration=10";
const std::string kSine = "-f lavfi -i sine=frequency=440:duration=10";

TEST_F(AviVideo, StreamsLengthAndThumbnails) {
    const fs::path two = Make("two.avi", kVideo10s + " " + kSine + " -c:v mjpeg -c:a pcm_s16le");
    EXPECT_EQ(GetAviVideoLength(two.c_str()), 10000);
    EXPECT_EQ(GetAviVideoLength((dir_ / "missing.avi").c_str()), -1);
    EXPECT_EQ(AviFileHasAudio(two.c_str()), 1);
    ProjektInfo* p = CreateVideoProject(two.c_str(), Arrangement());
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->pi_Avi, nullptr);
    EXPECT_EQ(p->pi_Avi->streamCount, 2);
    EXPECT_EQ(p->pi_Avi->firstVideoStream, 0);
    EXPECT_EQ(p->pi_Avi->frameWidth, 320);
    EXPECT_EQ(p->pi_Avi->frameHeight, 240);
    EXPECT_EQ(p->pi_Size, 441000);
    EXPECT_TRUE(services_.Texts("MessageBox").empty());
    // Ten seconds: 0, 526, 1052 ... 9994.
    for (int k = 0; k < kVideoThumbnails; ++k)
        EXPECT_EQ(p->pi_Avi->thumbnails[k].timeMs, k * 526);
    // Thumbnail 3 lies at 3 x 526 = 1578 ms. At 80 x 60 it takes 80 x 3 x 60 = 14400 bytes of
    // pixels plus the header.
    const VideoThumbnail* t = MakeThumbnail(p, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 80);
    EXPECT_EQ(t->height, 60);
    EXPECT_EQ(t->bytes, 14400 + 40);
    // A picture lasts 40 ms, and 1580 / 40 and 1578 / 40 both round down to 39, so the time moves
    // to the thumbnail that shows the same picture.
    int32_t time = 1580; // frame 39, as thumbnail 3 at 1578
    EXPECT_EQ(SnapThumbnailTime(p, time), 1);
    EXPECT_EQ(time, 1578);
    // 1700 ms is picture 42, while thumbnails 3 and 4, at 1578 and 2104 ms, show pictures 39 and
    // 52, so the time stays.
    time = 1700;
    EXPECT_EQ(SnapThumbnailTime(p, time), 0);
    // A drawing frame: the first thumbnail at or after the time, made on
    // demand; without thumbnails the exact frame in 24 bits.
    EXPECT_NE(FrameForDrawing(p, 600, true), nullptr);
    // The first thumbnail not before 600 ms is number 2, at 1052 ms, as number 1 lies at 526; the
    // call above filled it.
    EXPECT_FALSE(p->pi_Avi->thumbnails[2].frame.empty());
    const uint8_t* exact = FrameForDrawing(p, 600, false);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(ReadFrameHeader(exact).biBitCount, 24);
    FreeVideoThumbnails(p);
    EXPECT_TRUE(p->pi_Avi->thumbnails[2].frame.empty());
    DeleteProjekt(p);
}

// A file with one video and two sound streams still opens: two streams are kept, and the user is
// told about the third.
TEST_F(AviVideo, ThirdStreamIsReleased) {
    const fs::path three = Make("three.avi", kVideo10s + " " + kSine +
                                                 " -f lavfi -i sine=frequency=880:duration=10 "
                                                 "-map 0 -map 1 -map 2 -c:v mjpeg -c:a pcm_s16le");
    ProjektInfo* p = CreateVideoProject(three.c_str(), Arrangement());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Avi->streamCount, 2);
    EXPECT_EQ(services_.Texts("MessageBox"), std::vector<std::string>{"Too many Streams!"});
    DeleteProjekt(p);
    const fs::path junk = dir_ / "junk.avi";
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("RIFF\x10\0\0\0AVI LIST", f);
    std::fclose(f);
    // A failed load gives null, so there is nothing to delete. Its message is added behind the one
    // from the first half, hence back().
    EXPECT_EQ(CreateVideoProject(junk.c_str(), Arrangement()), nullptr);
    EXPECT_EQ(services_.Texts("MessageBox").back(), "LoadError");
}

// Uncompressed frames decode to exactly what ffmpeg makes of them, from any
// position, forwards and backwards.
TEST_F(AviVideo, FramesEqualFfmpegsDecode) {
    struct Case {
        const char* name;
        const char* args;
        bool exact;
    };
    // The exact rows must match to the byte. The others allow 8 steps, for lossy codecs and for
    // widening 5 bits to 8: 31 becomes 248 by shifting or 255 by repeating the top bits, 7 apart.
    const Case cases[] = {
        {"bgr24.avi", "-c:v rawvideo -pix_fmt bgr24", true},
        {"bgr0.avi", "-c:v rawvideo -pix_fmt bgr0", true},
        {"pal8.avi", "-c:v rawvideo -pix_fmt pal8", true},
        {"rgb555.avi", "-c:v rawvideo -pix_fmt rgb555le", false},
        {"mjpeg.avi", "-c:v mjpeg", false},
        {"mpeg4.avi", "-c:v mpeg4 -g 15", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path avi = Make(c.name, "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 " +
                                              std::string(c.args));
        ProjektInfo* p = CreateVideoProject(avi.c_str(), Arrangement());
        ASSERT_NE(p, nullptr);
        // The order jumps ahead, back, to both ends and into the middle. In the MPEG-4 clip most
        // pictures build on earlier ones, so a decoder that didn't return to a key frame would
        // give wrong pixels after a jump.
        for (int n : {37, 5, 0, 49, 20}) {
            SCOPED_TRACE(n);
            const uint8_t* frame = p->pi_Avi->decoders[0]->Frame(n);
            ASSERT_NE(frame, nullptr);
            pnm::Frame ours = To24(frame);
            pnm::Frame theirs;
            ASSERT_TRUE(FfmpegFrame(avi, n, theirs));
            if (c.exact)
                EXPECT_EQ(pnm::MaxDifference(ours, theirs), 0);
            else
                EXPECT_LE(pnm::MaxDifference(ours, theirs), 8);
        }
        // Two seconds at 25 make pictures 0 to 49, so 50 is the first index past the end.
        EXPECT_EQ(p->pi_Avi->decoders[0]->Frame(50), nullptr);
        DeleteProjekt(p);
    }
}

} // namespace
