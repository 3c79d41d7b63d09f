#include "platform/media/audio_stream_reader.h"
#include "platform/media/avi_writer.h"
#include "platform/media/mp3_encoder.h"
#include "platform/media/mpeg_audio_decoder.h"
#include "platform/media/video_reader.h"
#include "platform/media/wma_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class MediaWriters : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("media-writers-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static void Run(const std::string& command) {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    static std::string Output(const std::string& command) {
        std::string text;
        if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
            char buffer[512];
            while (size_t n = std::fread(buffer, 1, sizeof buffer, p))
                text.append(buffer, n);
            ::pclose(p);
        }
        return text;
    }
    static std::vector<int16_t> Tone(uint32_t rate, int channels, double seconds) {
        std::vector<int16_t> v(static_cast<size_t>(rate * seconds) * channels);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int16_t>(
                8000 * std::sin(2 * M_PI * (440.0 + 220 * (i % channels)) * (i / channels) / rate));
        return v;
    }
    fs::path dir_;
};

// The LAME tag carries the delay and padding: mpg123 decodes the file
// without errors to exactly the frames given, at the rate and channels.
TEST_F(MediaWriters, Mp3IsGaplessToTheSample) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
        double seconds;
    } cases[] = {{44100, 2, 2.3}, {22050, 1, 1.0}, {48000, 2, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<int16_t> pcm = Tone(c.rate, c.channels, c.seconds);
        Mp3Encoder e;
        ASSERT_TRUE(e.open(Path("t.mp3"), c.rate, c.channels, 128));
        ASSERT_TRUE(e.encode(pcm.data(), static_cast<uint32_t>(pcm.size() / c.channels)));
        ASSERT_TRUE(e.finish());
        Run("mpg123 -q -t " + Path("t.mp3"));
        Run("mpg123 -q -w " + Path("t.wav") + " " + Path("t.mp3"));
        EXPECT_EQ(fs::file_size(Path("t.wav")) - 44, pcm.size() * 2);
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                         "-of csv=p=0 " +
                         Path("t.mp3")),
                  "mp3," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n");
    }
}

// Our frame decoder gives ffmpeg's values and each frame's format, for every
// layer.
TEST_F(MediaWriters, MpegFramesDecodeAsTheTool) {
    struct Case {
        const char* codec;
        const char* container;
        int layer;
        uint32_t rate;
        int channels;
    } cases[] = {{"libmp3lame", "mp3", 3, 22050, 1},
                 {"mp2", "mp2", 2, 48000, 2},
                 {"libmp3lame", "mp3", 3, 44100, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        Run("ffmpeg -y -f lavfi -i sine=f=330:d=1.5:r=" + std::to_string(c.rate) + " -ac " +
            std::to_string(c.channels) + " -c:a " + c.codec + " -f " + c.container + " " +
            Path("in.qmp"));
        Run("ffmpeg -y -i " + Path("in.qmp") + " -f s16le " + Path("in.raw"));
        std::ifstream raw(Path("in.raw"), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(raw), {}};
        MpegAudioDecoder d;
        ASSERT_TRUE(d.open(Path("in.qmp")));
        std::vector<int16_t> all;
        std::vector<int16_t> frame(kMpegMaxFrameValues);
        MpegFrameInfo info;
        int r;
        while ((r = d.decode(frame.data(), &info)) != kMpegEnd) {
            if (r != kMpegFrame)
                continue;
            EXPECT_EQ(info.rate, c.rate);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(info.layer, c.layer);
            EXPECT_GT(info.frameBytes, 0u);
            all.insert(all.end(), frame.begin(),
                       frame.begin() + info.samplesPerChannel * info.channels);
        }
        ASSERT_EQ(all.size() * 2, bytes.size());
        EXPECT_EQ(std::memcmp(all.data(), bytes.data(), bytes.size()), 0);
    }
}

TEST_F(MediaWriters, WmaTakesTheFormatOrItsOwnChoice) {
    if (!WmaWriter::EncoderAvailable())
        GTEST_SKIP() << "no WMA encoder";
    struct Case {
        uint32_t inRate;
        uint16_t inChannels;
        WmaFormat wanted, took;
    } cases[] = {
        {44100, 2, {64000, 44100, 2}, {64000, 44100, 2}},
        {22050, 1, {0, 0, 0}, {32000, 22050, 1}},
        {8000, 1, {5000, 8000, 1}, {kWmaMinBitRate, 8000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.bitRate);
        const std::vector<int16_t> pcm = Tone(c.inRate, c.inChannels, 1.0);
        WmaWriter w;
        ASSERT_TRUE(w.open(Path("t.wma"), c.inRate, c.inChannels, c.wanted));
        EXPECT_EQ(w.outputFormat(), c.took);
        ASSERT_TRUE(w.write(pcm.data(), static_cast<uint32_t>(pcm.size() * 2)));
        ASSERT_TRUE(w.finish());
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                         "-show_entries format=format_name -of csv=p=0 " +
                         Path("t.wma")),
                  "wmav2," + std::to_string(c.took.rate) + "," + std::to_string(c.took.channels) +
                      "\nasf\n");
    }
}

// Every compressor of the table writes an AVI that reads back at its size
// and frame count, with the picture kept.
TEST_F(MediaWriters, AviOfEveryCompressorReadsBack) {
    const std::vector<VideoCompressor> list = VideoCompressors();
    ASSERT_GE(list.size(), 2u);
    EXPECT_STREQ(list[0].fourcc, "FMP4");
    EXPECT_STREQ(list[1].fourcc, "MJPG");
    const int w = 64, h = 48;
    for (const VideoCompressor& c : list) {
        SCOPED_TRACE(c.fourcc);
        AviWriter a;
        ASSERT_TRUE(a.open(Path("t.avi"), w, h, 25, 1, &c));
        std::vector<uint32_t> rgb(w * h);
        for (int n = 0; n < 10; ++n) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    rgb[y * w + x] = x < 4 * n + 8 ? 0x00FF0000 : 0x00000000;
            ASSERT_TRUE(a.writeFrame(rgb.data()));
        }
        EXPECT_EQ(a.framesWritten(), 10);
        ASSERT_TRUE(a.finish());
        VideoReader r;
        ASSERT_TRUE(r.open(Path("t.avi")));
        EXPECT_EQ(r.width(), w);
        EXPECT_EQ(r.height(), h);
        EXPECT_EQ(r.frameCount(), 10);
        ASSERT_TRUE(r.seek(7));
        ASSERT_TRUE(r.readFrame(rgb.data()));
        const uint32_t* row = rgb.data() + (h / 2) * w;
        EXPECT_GT((row[4 * 7 + 8 - 3] >> 16) & 0xFF, 160u);
        EXPECT_LT((row[4 * 7 + 8 + 3] >> 16) & 0xFF, 90u);
    }
}

// A stream reader's blocks carry their valid length and a seek is exact to
// the frame.
TEST_F(MediaWriters, StreamBlocksAndFrameSeek) {
    Run("sox -n -r 8000 -c 1 -b 16 " + Path("ramp.wav") + " synth 1 sine 100-3000");
    std::ifstream in(Path("ramp.wav"), std::ios::binary);
    std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    const int16_t* source = reinterpret_cast<const int16_t*>(file.data() + 44);
    AudioStreamReader r;
    ASSERT_TRUE(r.open(Path("ramp.wav")));
    EXPECT_EQ(r.format().rate, 8000u);
    EXPECT_EQ(r.format().channels, 1u);
    EXPECT_TRUE(r.hasDuration());
    EXPECT_EQ(r.duration100ns() * 8000 / 10000000, 8000);
    std::vector<int16_t> block(2500);
    uint32_t valid = 0, total = 0;
    while (r.readBlock(block.data(), 5000, &valid))
        total += valid;
    EXPECT_EQ(total, 16000u);
    EXPECT_EQ(valid, 0u);
    r.seekFrame(7777);
    ASSERT_TRUE(r.readBlock(block.data(), 5000, &valid));
    EXPECT_EQ(valid, 446u);
    EXPECT_EQ(block[0], source[7777]);
    EXPECT_EQ(block[222], source[7999]);
}

} // namespace
} // namespace platform
