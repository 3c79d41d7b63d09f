/*
 * Tests the media decoder on files made by sox and ffmpeg, and the PCM converter on computed sizes
 * and a calculated sine. Decoder reads at scattered positions are compared with one pass from the
 * start, and the MP3 decode with ffmpeg's own output and ffprobe's duration. The converter tests
 * need no files, while the others need sox, ffmpeg and ffprobe on the path.
 */
#include "platform/media/media_decoder.h"
#include "platform/media/pcm_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class MediaFiles : public ::testing::Test {
protected:
    // Runs once for the whole suite. The tests can share these source files because they only read
    // them and write their own under other names.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("media-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Three seconds of a chirp with noise, so that any misplaced byte shows.
        Run("sox -n -r 44100 -c 2 -b 16 " + Path("src.wav") +
            " synth 3 sine 200-3000 synth 3 pinknoise mix vol 0.5");
        Run("sox " + Path("src.wav") + " " + Path("src.flac"));
        Run("sox " + Path("src.wav") + " -C 3 " + Path("src.ogg"));
        Run("ffmpeg -loglevel error -y -i " + Path("src.wav") + " -c:a libmp3lame -b:a 128k " +
            Path("src.mp3"));
        Run("sox -n -r 22050 -c 1 -b 16 " + Path("mono22.wav") + " synth 1 sine 440");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string Path(const std::string& name) { return (dir_ / name).string(); }
    static void Run(const std::string& command) {
        // A failed ASSERT leaves only this function, so the caller carries on with the next
        // command. The tools' output is discarded, and the message shows the command instead.
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    static std::vector<uint8_t> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Reads 10,000 bytes at a time until a read comes back short. When the length is a multiple of
    // 10,000, a last read of 0 bytes ends the loop.
    static std::vector<uint8_t> DecodeAll(MediaDecoder& d) {
        std::vector<uint8_t> all;
        std::vector<uint8_t> chunk(10000);
        for (uint64_t at = 0;; at += chunk.size()) {
            uint32_t n = d.read(at, chunk.data(), static_cast<uint32_t>(chunk.size()));
            all.insert(all.end(), chunk.begin(), chunk.begin() + n);
            if (n < chunk.size())
                return all;
        }
    }

    static inline fs::path dir_;
};

// Reads at scattered positions, forwards and backwards, give the bytes of a
// decode of the whole file from its start.
TEST_F(MediaFiles, ScatteredReadsEqualTheWholeDecode) {
    for (const char* name : {"src.wav", "src.flac", "src.ogg", "src.mp3"}) {
        SCOPED_TRACE(name);
        MediaDecoder whole;
        ASSERT_TRUE(whole.open(Path(name)));
        EXPECT_EQ(whole.sampleRate(), 44100u);
        EXPECT_EQ(whole.channels(), 2u);
        const std::vector<uint8_t> all = DecodeAll(whole);
        // More than two of the three seconds must come out, so a decode that stops early cannot
        // pass as the reference.
        ASSERT_GT(all.size(), 44100u * 4 * 2);

        MediaDecoder d;
        ASSERT_TRUE(d.open(Path(name)));
        // The fixed seed gives the same positions in every run, so a failure can be repeated.
        std::mt19937 random(7);
        for (int i = 0; i < 25; ++i) {
            const uint32_t bytes = 1 + random() % 30000;
            // At least 1,000 bytes remain after the position, but up to 30,000 are asked for.
            // Reads near the end therefore come back short, which the expected count allows for.
            const uint64_t at = random() % (all.size() - 1000);
            std::vector<uint8_t> got(bytes, 0xEE);
            const uint32_t n = d.read(at, got.data(), bytes);
            const uint64_t expected = std::min<uint64_t>(bytes, all.size() - at);
            ASSERT_EQ(n, expected) << "at " << at;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, all.begin() + at))
                << "at " << at << " bytes " << bytes;
        }
    }
}

// The decode of an MP3 is ffmpeg's own, and its length is the probed play
// time within one frame of 1,152 samples.
TEST_F(MediaFiles, Mp3MatchesTheToolsDecodeAndLength) {
    // Raw 16-bit stereo at 44,100 Hz has no header, so the bytes compare directly with the
    // decoder's.
    Run("ffmpeg -loglevel error -y -i " + Path("src.mp3") + " -f s16le -ar 44100 -ac 2 " +
        Path("mp3.raw"));
    const std::vector<uint8_t> tool = ReadFile(Path("mp3.raw"));
    MediaDecoder d;
    ASSERT_TRUE(d.open(Path("src.mp3")));
    const std::vector<uint8_t> all = DecodeAll(d);
    // Checked apart from the contents, so that a wrong length is reported as two numbers.
    ASSERT_EQ(all.size(), tool.size());
    EXPECT_TRUE(all == tool);

    FILE* probe = ::popen(
        ("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Path("src.mp3")).c_str(),
        "r");
    ASSERT_NE(probe, nullptr);
    double seconds = 0;
    EXPECT_EQ(std::fscanf(probe, "%lf", &seconds), 1);
    ::pclose(probe);
    // A stereo frame of 16-bit samples has 4 bytes, so the division gives frames to set against
    // seconds * 44,100.
    EXPECT_NEAR(static_cast<double>(d.lengthBytes() / 4), seconds * 44100, 1152.0);
}

TEST_F(MediaFiles, NotAudioIsRefused) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // open.
    std::ofstream(Path("text.mp3")) << "no audio in here";
    MediaDecoder d;
    std::string error;
    EXPECT_FALSE(d.open(Path("text.mp3"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(d.open(Path("missing.ogg")));
    EXPECT_FALSE(d.isOpen());
}

// Each case goes forward with targetSize and back with sourceSize. In the second, 1,001 bytes hold
// 500 whole frames and the odd byte is dropped, so the way back gives 1,000. In the fourth, 4,002
// bytes are 1,000 frames, which make 500 mono frames or 1,000 bytes and lead back to 4,000.
TEST(PcmConverter, SizesBothWaysInWholeBlocks) {
    struct Case {
        PcmShape from, to;
        uint64_t sourceBytes, targetBytes, backBytes;
    } cases[] = {
        {{22050, 1, 16}, {44100, 2, 16}, 1000, 4000, 1000},
        {{22050, 1, 16}, {44100, 2, 16}, 1001, 4000, 1000},
        {{48000, 2, 16}, {44100, 2, 16}, 48000 * 4, 44100 * 4, 48000 * 4},
        {{44100, 2, 16}, {22050, 1, 16}, 4002, 1000, 4000},
        {{11025, 1, 8}, {44100, 2, 16}, 100, 1600, 100},
    };
    for (const Case& c : cases) {
        PcmConverter conv;
        ASSERT_TRUE(conv.open(c.from, c.to));
        uint64_t t = 0, s = 0;
        ASSERT_TRUE(conv.targetSize(c.sourceBytes, &t));
        EXPECT_EQ(t, c.targetBytes) << c.from.rate << "->" << c.to.rate;
        ASSERT_TRUE(conv.sourceSize(t, &s));
        EXPECT_EQ(s, c.backBytes);
    }
    PcmConverter bad;
    EXPECT_FALSE(bad.open({44100, 2, 24}, {44100, 2, 16}));
    EXPECT_FALSE(bad.open({0, 2, 16}, {44100, 2, 16}));
    uint64_t out;
    // A refused open leaves the converter closed, so it has no sizes to give.
    EXPECT_FALSE(bad.targetSize(4, &out));
}

// Upsampling keeps the signal's phase: the first target frame is the instant
// of the first source frame, and both channels get the mono signal.
TEST(PcmConverter, ConvertsMonoToStereoInPlaceInTime) {
    std::vector<int16_t> mono(2205);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 441.0 * i / 22050));
    PcmConverter conv;
    ASSERT_TRUE(conv.open({22050, 1, 16}, {44100, 2, 16}));
    // 2,205 frames become 4,410 at twice the rate, or 8,820 values in stereo and 17,640 bytes, the
    // capacity passed below.
    std::vector<int16_t> out(2205 * 4);
    uint32_t written = 0;
    ASSERT_TRUE(conv.convert(mono.data(), 4410, out.data(), 2205 * 8, &written));
    // The resampler may end up to 64 bytes short, which is 16 stereo frames.
    EXPECT_GE(written, 2205u * 8 - 64);
    double worst = 0;
    // Leaves out the first 200 frames and the last 410, where the filter reaches past the ends of
    // the signal.
    for (size_t k = 200; k < 4000; ++k) {
        const double expected = 10000 * std::sin(2 * M_PI * 441.0 * k / 44100);
        worst = std::max(worst, std::abs(out[2 * k] - expected));
        EXPECT_EQ(out[2 * k], out[2 * k + 1]);
    }
    // A shift of one target frame would change the sine by up to about 628 (10,000 * 2 * pi * 441
    // / 44,100), so the limit of 100 catches even that.
    EXPECT_LT(worst, 100.0);
}

} // namespace
} // namespace platform
