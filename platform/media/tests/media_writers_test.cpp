/*
 * Checks the audio and video writers, and the readers beside them, against outside tools and known
 * input. Most tests make a tone or picture in memory, write it to a scratch file, then have
 * mpg123, ffprobe, ffmpeg or VideoReader read it back and compare sizes, formats or values. The
 * decoder and stream reader tests go the other way: ffmpeg or sox makes the file and the class
 * under test reads it. A writer has to be opened, fed and finished before its file is examined.
 * Tests that need an optional encoder skip themselves when it is absent.
 */
#include "platform/media/audio_stream_reader.h"
#include "platform/media/avi_writer.h"
#include "platform/media/mp2_writer.h"
#include "platform/media/mp3_encoder.h"
#include "platform/media/mpeg_audio_decoder.h"
#include "platform/media/tests/tool_output.h"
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

#include "platform/core/testing/test_name.h"
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch directory named by process id and test, so that parallel runs do not
// overwrite each other's fixed names such as t.mp3.
class MediaWriters : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("media-writers-" + std::to_string(::getpid()) + "-" +
                                            platform::testing::TestFileName());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code form of remove_all keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // A fatal assertion returns from Run alone, so the calling test goes on to its next line after
    // a failed command.
    static void Run(const std::string& command) { ASSERT_EQ(RunTool(command), 0) << command; }
    static std::string Output(const std::string& command) { return ToolOutput(command); }
    // Interleaved 16-bit sine: i % channels is the channel and i / channels the frame, so the
    // first channel sounds at 440 Hz and the second at 660 Hz, and swapped channels would differ.
    // The cast comes before the multiplication by channels, which keeps the length a whole number
    // of frames.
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
    // The shortest case is 48000 * 0.05 = 2400 frames, two MPEG frames of 1152 and 96 samples
    // over, so most of its last frame is padding that the decoder has to trim.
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
        // encode counts samples per channel, not values: 4800 stereo values are passed as 2400.
        ASSERT_TRUE(e.encode(pcm.data(), static_cast<uint32_t>(pcm.size() / c.channels)));
        ASSERT_TRUE(e.finish());
        Run("mpg123 -q -t " + Path("t.mp3"));
        Run("mpg123 -q -w " + Path("t.wav") + " " + Path("t.mp3"));
        // 44 is the size of the plain WAV header mpg123 writes, and a value takes two bytes: 2400
        // stereo frames must leave exactly 9600 bytes. Encoder delay or padding left in would make
        // the file longer.
        EXPECT_EQ(fs::file_size(Path("t.wav")) - 44, pcm.size() * 2);
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                         "-of csv=p=0 " +
                         Path("t.mp3")),
                  "mp3," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n");
    }
}

// The options reach the frame headers: channel mode, error protection,
// copyright and original bits; chunks of any size make one stream; the
// half-rate streams take at most 160 kbit/s.
TEST_F(MediaWriters, Mp3OptionsShowInTheFrameHeaders) {
    struct Case {
        uint32_t rate, kbps;
        Mp3Options options;
        // chunkSamples counts the values of both channels: 1152 * 2 = 2304 at 44100 Hz, and 576 *
        // 2 = 1152 at the half rate. headerKbps is what the stream must state, which differs from
        // kbps in the last case: 192 asked, 160 written.
        uint32_t chunkSamples, headerKbps;
        int modeBits;
        bool crc;
    } cases[] = {
        {44100, 128, {Mp3Options::Mode::Stereo, false, false, false}, 2304, 128, 0, false},
        {44100, 192, {Mp3Options::Mode::JointStereo, true, false, false}, 2304, 192, 1, true},
        {22050, 192, {Mp3Options::Mode::Stereo, false, false, false}, 1152, 160, 0, false},
    };
    for (const Case& c : cases) {
        // Rate and bit rate together tell the two 44100 Hz cases apart in a failure: 44100128 and
        // 44100192.
        SCOPED_TRACE(c.rate * 1000 + c.kbps);
        const std::vector<int16_t> pcm = Tone(c.rate, 2, 1.0);
        Mp3Encoder e;
        ASSERT_TRUE(e.open(Path("o.mp3"), c.rate, 2, c.kbps, nullptr, c.options));
        EXPECT_EQ(e.samplesPerChunk(), c.chunkSamples);
        // Uneven pieces: 1, 999 and the rest.
        const uint32_t frames = static_cast<uint32_t>(pcm.size() / 2);
        // Counts are in frames but offsets in values, two to a frame: after 1 + 999 frames the
        // rest starts at value 2000. None of the pieces is a whole chunk, so the encoder has to
        // carry samples from one call to the next.
        ASSERT_TRUE(e.encode(pcm.data(), 1));
        ASSERT_TRUE(e.encode(pcm.data() + 2, 999));
        ASSERT_TRUE(e.encode(pcm.data() + 2000, frames - 1000));
        ASSERT_TRUE(e.finish());
        Run("mpg123 -q -t " + Path("o.mp3"));
        Run("mpg123 -q -w " + Path("o.wav") + " " + Path("o.mp3"));
        EXPECT_EQ(fs::file_size(Path("o.wav")) - 44, pcm.size() * 2);
        std::ifstream in(Path("o.mp3"), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        // The second frame, behind the tag frame of the same size (no
        // padding slot at these rates and bit rates).
        ASSERT_GT(bytes.size(), 1000u);
        // A frame header starts with eight set sync bits. Finding them here and again at the
        // computed offset shows that the frame size below is right before any header field is
        // read.
        ASSERT_EQ(bytes[0], 0xFF);
        const bool mpeg1 = c.rate >= 32000;
        // Frame length in bytes, rounded down: 144 * 128000 / 44100 = 417, 144 * 192000 / 44100 =
        // 626, and 72 * 160000 / 22050 = 522. The factor halves because a half-rate frame holds
        // 576 samples instead of 1152. The size check above keeps the largest offset, 626 + 3,
        // inside the file.
        const size_t at = (mpeg1 ? 144 : 72) * c.headerKbps * 1000 / c.rate;
        ASSERT_EQ(bytes[at], 0xFF);
        EXPECT_EQ((bytes[at + 1] & 1) == 0, c.crc) << "protection bit 0 means a CRC";
        // The top two bits of the fourth header byte are the channel mode: 0 is stereo, 1 joint
        // stereo.
        EXPECT_EQ(bytes[at + 3] >> 6, c.modeBits);
        EXPECT_EQ(bytes[at + 3] & 0x0C, 0) << "copyright and original off";
        EXPECT_EQ(
            Output("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + Path("o.mp3")),
            std::to_string(c.headerKbps * 1000) + "\n");
    }
}

// A stopped encode still finishes with its tag frame: the file plays the
// frames given so far, to the sample.
TEST_F(MediaWriters, Mp3FinishedEarlyPlaysWhatItGot) {
    const std::vector<int16_t> pcm = Tone(44100, 2, 0.2);
    Mp3Encoder e;
    ASSERT_TRUE(e.open(Path("c.mp3"), 44100, 2, 128));
    // For stereo, samplesPerChunk() / 2 turns values into frames: 2304 / 2 = 1152, one chunk out
    // of the 8820 frames at hand.
    ASSERT_TRUE(e.encode(pcm.data(), e.samplesPerChunk() / 2));
    ASSERT_TRUE(e.finish());
    Run("mpg123 -q -t " + Path("c.mp3"));
    Run("mpg123 -q -w " + Path("c.wav") + " " + Path("c.mp3"));
    // 1152 frames of two 16-bit channels, 4 bytes each, make 4608 bytes; the rest of the tone was
    // not given to the encoder.
    EXPECT_EQ(fs::file_size(Path("c.wav")) - 44, 1152u * 4);
}

// Layer II in whole frames of 1,152: the last one padded, an exact multiple
// gets no extra frame; bit rate and MPEG version by the rate.
TEST_F(MediaWriters, Mp2WritesWholeFramesAtItsRate) {
    if (!Mp2Writer::EncoderAvailable())
        GTEST_SKIP() << "no Layer II encoder";
    // kbps is asked for and took is what the writer settles on: at 22050 Hz a request for 192
    // comes down to 160. The frame counts cover a partial last block (44100 and 3000) and an exact
    // multiple (11520).
    struct Case {
        uint32_t rate;
        uint16_t channels;
        uint32_t frames, kbps, took;
    } cases[] = {
        {44100, 2, 44100, 160, 160}, {22050, 2, 1152 * 10, 192, 160}, {48000, 1, 3000, 64, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<int16_t> pcm = Tone(c.rate, c.channels, 1.0);
        // Tone makes one second; this cuts it to the case's length, such as 48000 frames down to
        // 3000.
        pcm.resize(size_t{c.frames} * c.channels);
        std::FILE* f = std::fopen(Path("t.mpg").c_str(), "wb");
        ASSERT_TRUE(f);
        Mp2Writer w;
        // The sink reports success only when every byte was written. It holds the raw FILE
        // pointer, so the file has to stay open until finish() has passed on the last block.
        ASSERT_TRUE(
            w.open([f](const uint8_t* d, int n) { return std::fwrite(d, 1, n, f) == size_t(n); },
                   c.rate, c.channels, c.kbps));
        EXPECT_EQ(w.kbps(), c.took);
        // The first 7 frames fill no block, so they must be kept and joined with the next call's
        // samples.
        ASSERT_TRUE(w.write(pcm.data(), 7));
        ASSERT_TRUE(w.write(pcm.data() + 7 * c.channels, c.frames - 7));
        ASSERT_TRUE(w.finish());
        // Closing writes out stdio's buffer; before that the tools could see a file cut short.
        std::fclose(f);
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,"
                         "bit_rate -of csv=p=0 " +
                         Path("t.mpg")),
                  "mp2," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "," +
                      std::to_string(c.took * 1000) + "\n");
        Run("ffmpeg -v error -y -i " + Path("t.mpg") + " -f s16le " + Path("t.raw"));
        // Rounds up to whole blocks: 44100 frames give 39, 3000 give 3, and 11520 give exactly 10.
        // The decoded length includes the padding, so 3000 mono frames come back as 3456, or 6912
        // bytes.
        const uint32_t blocks = (c.frames + 1151) / 1152;
        EXPECT_EQ(fs::file_size(Path("t.raw")), size_t{blocks} * 1152 * 2 * c.channels);
    }
}

// A sink that refuses all data must make the writer report failure.
TEST_F(MediaWriters, Mp2ReportsAFailedSink) {
    if (!Mp2Writer::EncoderAvailable())
        GTEST_SKIP() << "no Layer II encoder";
    const std::vector<int16_t> pcm = Tone(44100, 2, 1.0);
    Mp2Writer w;
    ASSERT_TRUE(w.open([](const uint8_t*, int) { return false; }, 44100, 2, 160));
    const bool wrote = w.write(pcm.data(), 44100);
    // Either call may be the one that reports it, depending on when the data reaches the sink. The
    // && means finish() is called only if write() claimed success.
    EXPECT_FALSE(wrote && w.finish());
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
        // The .qmp extension names no format, so -f states the container for ffmpeg, and the
        // decoder under test gets no hint from the name.
        Run("ffmpeg -y -f lavfi -i sine=f=330:d=1.5:r=" + std::to_string(c.rate) + " -ac " +
            std::to_string(c.channels) + " -c:a " + c.codec + " -f " + c.container + " " +
            Path("in.qmp"));
        Run("ffmpeg -y -i " + Path("in.qmp") + " -f s16le " + Path("in.raw"));
        std::ifstream raw(Path("in.raw"), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(raw), {}};
        MpegAudioDecoder d;
        ASSERT_TRUE(d.open(Path("in.qmp")));
        std::vector<int16_t> all;
        // Sized for the largest frame, since the length of a frame is known only after it is
        // decoded.
        std::vector<int16_t> frame(kMpegMaxFrameValues);
        MpegFrameInfo info;
        int r;
        while ((r = d.decode(frame.data(), &info)) != kMpegEnd) {
            // Results other than a frame or the end are passed over, and decoding goes on with the
            // next call.
            if (r != kMpegFrame)
                continue;
            EXPECT_EQ(info.rate, c.rate);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(info.layer, c.layer);
            EXPECT_GT(info.frameBytes, 0u);
            // Only the first samplesPerChannel * channels values belong to this frame; the rest of
            // the buffer is left over from before.
            all.insert(all.end(), frame.begin(),
                       frame.begin() + info.samplesPerChannel * info.channels);
        }
        // This must be fatal: memcmp below reads bytes.size() bytes from both buffers.
        ASSERT_EQ(all.size() * 2, bytes.size());
        EXPECT_EQ(std::memcmp(all.data(), bytes.data(), bytes.size()), 0);
    }
}

// A zero format leaves the choice to the writer, and a bit rate that is too low is raised to the
// minimum.
TEST_F(MediaWriters, WmaTakesTheFormatOrItsOwnChoice) {
    if (!WmaWriter::EncoderAvailable())
        GTEST_SKIP() << "no WMA encoder";
    struct Case {
        uint32_t inRate;
        uint16_t inChannels;
        // wanted goes into open() and took is what outputFormat() must then say: all zeros become
        // 32000 bit/s at the input's own rate and channels, and 5000 bit/s becomes kWmaMinBitRate.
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
        // Unlike the MP2 and MP3 encoders, write() here takes a length in bytes, hence two per
        // value.
        ASSERT_TRUE(w.write(pcm.data(), static_cast<uint32_t>(pcm.size() * 2)));
        ASSERT_TRUE(w.finish());
        // ffprobe prints the stream's fields on one line and the container's name on the next, so
        // one string checks both.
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
    // The order of the table is fixed here as well as its content: FMP4 comes first, then MJPG.
    EXPECT_STREQ(list[0].fourcc, "FMP4");
    EXPECT_STREQ(list[1].fourcc, "MJPG");
    const int w = 64, h = 48;
    for (const VideoCompressor& c : list) {
        SCOPED_TRACE(c.fourcc);
        AviWriter a;
        ASSERT_TRUE(a.open(Path("t.avi"), w, h, 25, 1, &c));
        std::vector<uint32_t> rgb(w * h);
        for (int n = 0; n < 10; ++n) {
            // A red area on black whose right edge moves 4 pixels a frame: it is at x = 8 in frame
            // 0 and x = 44 in frame 9, inside the 64 pixel width, so each frame can be told from
            // its neighbours.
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
        // Frame 7 has its edge at 4 * 7 + 8 = 36. The middle row is sampled at x = 33, which must
        // still be red, and at x = 39, which must be dark; the 3 pixels and the loose limits allow
        // for the blur of lossy compression.
        const uint32_t* row = rgb.data() + (h / 2) * w;
        EXPECT_GT((row[4 * 7 + 8 - 3] >> 16) & 0xFF, 160u);
        EXPECT_LT((row[4 * 7 + 8 + 3] >> 16) & 0xFF, 90u);
    }
}

// A stream reader's blocks carry their valid length and a seek is exact to
// the frame.
TEST_F(MediaWriters, StreamBlocksAndFrameSeek) {
    // A one second sweep at 8000 Hz: the pitch changes all the time, so samples from a wrong
    // position are unlikely to match.
    Run("sox -n -r 8000 -c 1 -b 16 " + Path("ramp.wav") + " synth 1 sine 100-3000");
    std::ifstream in(Path("ramp.wav"), std::ios::binary);
    std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    // Skips the 44 byte WAV header. source points into file, which therefore has to outlive it.
    const int16_t* source = reinterpret_cast<const int16_t*>(file.data() + 44);
    AudioStreamReader r;
    ASSERT_TRUE(r.open(Path("ramp.wav")));
    EXPECT_EQ(r.format().rate, 8000u);
    EXPECT_EQ(r.format().channels, 1u);
    EXPECT_TRUE(r.hasDuration());
    // One second is 10000000 units of 100 ns, which the sum turns back into 8000 frames.
    EXPECT_EQ(r.duration100ns() * 8000 / 10000000, 8000);
    // 2500 values are the 5000 bytes asked for in each read; readBlock counts bytes.
    std::vector<int16_t> block(2500);
    uint32_t valid = 0, total = 0;
    // 16000 bytes do not divide by 5000, so a short block must report only its valid part for the
    // total to be right. The read that fails at the end sets valid to 0.
    while (r.readBlock(block.data(), 5000, &valid))
        total += valid;
    EXPECT_EQ(total, 16000u);
    EXPECT_EQ(valid, 0u);
    r.seekFrame(7777);
    ASSERT_TRUE(r.readBlock(block.data(), 5000, &valid));
    // From frame 7777 there are 8000 - 7777 = 223 frames left, 446 bytes; the last of them is
    // block[222], frame 7999.
    EXPECT_EQ(valid, 446u);
    EXPECT_EQ(block[0], source[7777]);
    EXPECT_EQ(block[222], source[7999]);
}

} // namespace
} // namespace platform
