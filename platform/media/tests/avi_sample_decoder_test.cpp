/*
 * Checks the AVI sample decoder's frames against ffmpeg's own decode of the same file, so ffmpeg
 * must be on the path. The fixture makes small AVIs in a temporary folder, and Decoded has ffmpeg
 * dump all their frames as raw 24-bit rows. The first test asks for frames in a scattered order
 * and compares each with its slice of the dump; the second checks which streams give no decoder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/media/avi_sample_decoder.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class AviSampleDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("avi_decoder_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Make(const std::string& name, const std::string& args) {
        const fs::path out = dir_ / name;
        const std::string cmd =
            "ffmpeg -nostdin -loglevel fatal -y " + args + " '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    // ffmpeg's decode of every frame, bottom row first.
    std::vector<uint8_t> Decoded(const fs::path& avi) {
        // One name serves each codec in turn; the -y below lets ffmpeg replace the dump before it.
        const fs::path raw = dir_ / "frames.raw";
        const std::string cmd = "ffmpeg -nostdin -loglevel fatal -y -i '" + avi.string() +
                                "' -vf vflip -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(raw, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

// Each frame, in any order, is ffmpeg's decode of it: compressed streams from
// their key frames, uncompressed ones in their stored depth.
TEST_F(AviSampleDecoderTest, FramesInAnyOrderAreTheDecodedFrames) {
    const char* codecs[] = {"-c:v ffv1 -pix_fmt bgr0", "-c:v mpeg4 -g 4 -bf 0 -q:v 1",
                            "-c:v rawvideo -pix_fmt bgr24", "-c:v rawvideo -pix_fmt rgb555le",
                            "-c:v rawvideo -pix_fmt bgra"};
    for (const char* codec : codecs) {
        SCOPED_TRACE(codec);
        const fs::path avi =
            Make("src.avi", std::string("-f lavfi -i testsrc=s=62x48:r=25:d=0.4 ") + codec);
        const std::vector<uint8_t> expected = Decoded(avi);
        // A row of 62 pixels has 186 bytes, padded to 188 in the decoder's frame as rows are
        // aligned to four bytes. The dump has no padding, so the two need separate row steps.
        const std::size_t stride = 188, rowBytes = 62 * 3;
        // 0.4 seconds at 25 frames a second make 10 frames.
        ASSERT_EQ(expected.size(), 62u * 3 * 48 * 10);
        std::unique_ptr<AviFile> file = AviFile::Open(avi.string());
        ASSERT_TRUE(file);
        std::unique_ptr<AviSampleDecoder> d = AviSampleDecoder::Open(file->CopyStream(0));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Width(), 62);
        EXPECT_EQ(d->Height(), 48);
        // The order steps forward, skips ahead, goes back from 7 to 3, repeats 3 and reaches the
        // last frame. With -g 4, going back to 3 means decoding again from an earlier key frame.
        for (int n : {0, 1, 2, 7, 3, 3, 9, 5}) {
            const uint8_t* f = d->Frame(n);
            ASSERT_TRUE(f) << n;
            const bool lossy = std::string(codec).find("mpeg4") != std::string::npos;
            std::size_t wrong = 0, error = 0;
            for (int row = 0; row < 48; ++row)
                for (std::size_t i = 0; i < rowBytes; ++i) {
                    // The pixels follow a 40-byte header at the start of the frame.
                    const int got = f[40 + row * stride + i];
                    const int want = expected[std::size_t(n) * 62 * 3 * 48 + row * rowBytes + i];
                    wrong += got != want;
                    error += std::size_t(std::abs(got - want));
                }
            // The 4:2:0 codec's colours come through another conversion
            // than ffmpeg's: near, not equal.
            if (lossy)
                EXPECT_LT(error, 62u * 3 * 48 * 4) << n;
            else
                EXPECT_EQ(wrong, 0u) << n;
        }
        // Frames are numbered 0 to 9, so both neighbours of that range give null.
        EXPECT_EQ(d->Frame(10), nullptr);
        EXPECT_EQ(d->Frame(-1), nullptr);
    }
}

TEST_F(AviSampleDecoderTest, OnlyVideoStreamsOpen) {
    const fs::path avi = Make("sound.avi", "-f lavfi -i sine=d=0.2 -c:a pcm_s16le");
    std::unique_ptr<AviFile> file = AviFile::Open(avi.string());
    ASSERT_TRUE(file);
    // The file's only stream is sound, so stream 0 is not video.
    EXPECT_EQ(AviSampleDecoder::Open(file->CopyStream(0)), nullptr);
    EXPECT_EQ(AviSampleDecoder::Open(nullptr), nullptr);
}

} // namespace
