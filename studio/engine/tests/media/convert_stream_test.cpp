/*
 * Opens audio files and CD tracks as streams of one PCM format and holds the bytes read against an
 * independent source: the WAVE data itself, ffmpeg's decode or the CD image. The audio is
 * generated in the fixture's folders first, and a name under C:/ stands for a file in the folder
 * c. A stream is opened before its length is asked, as ReadWhole sizes its buffer from that
 * length. What ReadWhole returns then serves as the reference for partial reads at other
 * positions.
 */
#include "platform/cd/testing/cd_image.h"
#include "studio/engine/media/convert_stream.h"
#include "studio/engine/tests/media_fixture.h"

#include <cmath>
#include <random>

namespace studio {
namespace {

using testing::FileBytes;
using testing::MediaTest;
using testing::RunTool;
using testing::WaveData;

// Two channels of 16 bits make four bytes a frame, the unit behind the divisions by 4 below; one
// second is 176,400 bytes.
const WaveFormatEx kTarget = MakePcmWaveFormat(44100, 2);

// A read of the whole stream in chunks of an odd size.
std::vector<uint8_t> ReadWhole(CConvertStream& s) {
    std::vector<uint8_t> all(s.GetLength());
    // 9999 is no multiple of 4, so the second chunk starts at byte 3 of frame 2499 and the stream
    // must cope with split frames. The last chunk is cut to what remains: 176,400 bytes take 17
    // full chunks and one of 6,417. The check is an EXPECT because gtest's ASSERT cannot leave a
    // function that returns a value.
    for (uint32_t at = 0; at < all.size(); at += 9999)
        EXPECT_EQ(s.Read(at, std::min<uint32_t>(9999, static_cast<uint32_t>(all.size()) - at),
                         all.data() + at, nullptr),
                  kStreamOk);
    return all;
}

TEST_F(MediaTest, WaveSourcesReadAndConvert) {
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/s44.wav") + " synth 1 sine 300 pinknoise");
    RunTool("sox -n -r 22050 -c 1 -b 16 " + Path("c/m22.wav") + " synth 1 sine 100");

    // Already in the target format: no conversion, byte for byte.
    CConvertStream same;
    ASSERT_EQ(same.Open(2, "C:/s44.wav", kTarget, nullptr), kStreamOk);
    EXPECT_FALSE(same.Converts());
    EXPECT_EQ(same.GetDrive(), 2);
    EXPECT_EQ(same.GetReadSize(), 4u);
    const std::vector<uint8_t> data = WaveData(Path("c/s44.wav"));
    ASSERT_EQ(same.GetLength(), data.size());
    EXPECT_TRUE(ReadWhole(same) == data);

    // 22,050 Hz mono: four times as long, position p of the target is
    // position p / 4 of the source, on both sides.
    CConvertStream mono;
    ASSERT_EQ(mono.Open(2, "C:/m22.wav", kTarget, nullptr), kStreamOk);
    EXPECT_TRUE(mono.Converts());
    const std::vector<uint8_t> source = WaveData(Path("c/m22.wav"));
    // Twice the rate and twice the channels: 44,100 source bytes become 176,400.
    EXPECT_EQ(mono.GetLength(), 4 * source.size());
    const auto* src = reinterpret_cast<const int16_t*>(source.data());
    // Each p is a multiple of 8, an even target frame, so it falls exactly on a source sample: p =
    // 4000 is target frame 1000, source byte 1000 and sample 500. The tolerance of 40 leaves room
    // for the resampling filter.
    for (uint32_t p : {4000u, 40000u, 60000u, 88192u}) {
        int16_t out[2];
        ASSERT_EQ(mono.Read(p, 4, out, nullptr), kStreamOk);
        EXPECT_NEAR(out[0], src[p / 4 / 2], 40) << p;
        EXPECT_EQ(out[0], out[1]);
    }
    // An odd target frame lies between two source samples.
    int16_t between[2];
    // Byte 40004 is target frame 10001, source time 5000.5, so the value must be near the mean of
    // samples 5000 and 5001.
    ASSERT_EQ(mono.Read(40004, 4, between, nullptr), kStreamOk);
    EXPECT_NEAR(between[0], (src[5000] + src[5001]) / 2, 40);

    // 10,000 bytes where 4,000 remain: the data, then 6,000 zero bytes.
    for (CConvertStream* s : {&same, &mono}) {
        // The 0xEE filling proves that Read itself writes the zeros behind the end instead of
        // leaving the buffer as it was.
        std::vector<uint8_t> buffer(10000, 0xEE), last(4000);
        const uint32_t at = s->GetLength() - 4000;
        ASSERT_EQ(s->Read(at, 4000, last.data(), nullptr), kStreamOk);
        ASSERT_EQ(s->Read(at, 10000, buffer.data(), nullptr), kStreamOk);
        EXPECT_EQ(std::count(buffer.begin() + 4000, buffer.end(), 0), 6000);
        EXPECT_TRUE(std::equal(last.begin(), last.end(), buffer.begin()));
        // Running past the end is allowed, but starting at the end is not: there the result is
        // kStreamInvalid, as for a null buffer.
        EXPECT_EQ(s->Read(s->GetLength(), 4, buffer.data(), nullptr), kStreamInvalid);
        EXPECT_EQ(s->Read(0, 4, nullptr, nullptr), kStreamInvalid);
    }

    // A read that starts inside a target frame gives the bytes of the
    // stream at that position, not those of a frame boundary.
    std::vector<uint8_t> aligned(64), inside(62);
    ASSERT_EQ(mono.Read(20000, 64, aligned.data(), nullptr), kStreamOk);
    // Byte 20002 is the right sample of frame 5000, so a read rounded down to the frame would
    // return the left sample first.
    ASSERT_EQ(mono.Read(20002, 62, inside.data(), nullptr), kStreamOk);
    EXPECT_TRUE(std::equal(inside.begin(), inside.end(), aligned.begin() + 2));

    CConvertStream missing;
    EXPECT_EQ(missing.Open(2, "C:/none.wav", kTarget, nullptr), kStreamUnsupported);
    EXPECT_EQ(missing.GetReadSize(), 0u);
    // Close must also work after a failed Open; the drive number passed to Open is then no longer
    // reported.
    missing.Close();
    EXPECT_EQ(missing.GetDrive(), 0xFF);
}

// For WAVE, FLAC, OGG and MP3, converted or not, reads at scattered
// positions give the bytes of a read of the whole stream.
TEST_F(MediaTest, ScatteredReadsEqualTheWholeStream) {
    // The rising tone and the noise keep the signal from repeating, so bytes taken from a wrong
    // position do not match by chance.
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/a.wav") + " synth 2 sine 200-2000 pinknoise");
    RunTool("sox -n -r 48000 -c 2 -b 16 " + Path("c/a.flac") + " synth 2 sine 200-2000 pinknoise");
    RunTool("sox -n -r 22050 -c 1 " + Path("c/a.ogg") + " synth 2 sine 200-2000 pinknoise");
    RunTool("ffmpeg -loglevel error -y -i " + Path("c/a.wav") + " -c:a libmp3lame " +
            Path("c/a.mp3"));
    for (const char* name : {"C:/a.wav", "C:/a.flac", "C:/a.ogg", "C:/a.mp3"}) {
        SCOPED_TRACE(name);
        CConvertStream whole;
        ASSERT_EQ(whole.Open(0, name, kTarget, nullptr), kStreamOk);
        const std::vector<uint8_t> all = ReadWhole(whole);
        // Two seconds should give about 352,800 bytes. The bound catches a decode that stops
        // early, and it keeps the range for the random positions below positive, as a read takes
        // up to 32,000 bytes.
        ASSERT_GT(all.size(), 300000u);
        // A second stream, so the scattered reads do not profit from a decoder that has already
        // run through the file in order.
        CConvertStream s;
        ASSERT_EQ(s.Open(0, name, kTarget, nullptr), kStreamOk);
        std::mt19937 random(3);
        for (int i = 0; i < 20; ++i) {
            const uint32_t bytes = 4 * (1 + random() % 8000);
            // Both numbers count whole frames, and the read ends before the end of the stream, so
            // zero filling plays no part. The fixed seed repeats the same positions in each run.
            const uint32_t at = 4 * (random() % ((all.size() - bytes) / 4));
            std::vector<uint8_t> got(bytes);
            ASSERT_EQ(s.Read(at, bytes, got.data(), nullptr), kStreamOk);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), all.begin() + at)) << at;
        }
    }
}

// An MP3 converted to the engine's format is ffmpeg's decode of it, and its
// length is the probed play time within one frame.
TEST_F(MediaTest, Mp3MatchesTheToolsDecode) {
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/b.wav") + " synth 1.5 sine 440 pinknoise");
    RunTool("ffmpeg -loglevel error -y -i " + Path("c/b.wav") + " -c:a libmp3lame " +
            Path("c/b.mp3"));
    RunTool("ffmpeg -loglevel error -y -i " + Path("c/b.mp3") + " -f s16le -ar 44100 -ac 2 " +
            Path("c/b.raw"));
    CConvertStream s;
    // The file on disk is b.mp3: the name is found whatever its case.
    ASSERT_EQ(s.Open(0, "C:/B.MP3", kTarget, nullptr), kStreamOk);
    const std::vector<uint8_t> tool = FileBytes(Path("c/b.raw"));
    const std::vector<uint8_t> all = ReadWhole(s);
    // The stream may be longer than ffmpeg's output, but the surplus must be zeros. This check
    // comes first because the comparisons below step tool.size() bytes into the stream's data.
    ASSERT_GE(all.size(), tool.size());
    EXPECT_TRUE(std::equal(tool.begin(), tool.end(), all.begin()));
    EXPECT_EQ(std::count(all.begin() + tool.size(), all.end(), 0),
              static_cast<long>(all.size() - tool.size()));
    const double probed = std::stod(testing::ToolOutput(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + Path("c/b.mp3")));
    // Both sides count sample frames; 1152 is what one MPEG-1 Layer III frame holds.
    EXPECT_NEAR(s.GetLength() / 4.0, probed * 44100, 1152);
}

TEST_F(MediaTest, CdTrackStreams) {
    const platform::testing::CdImage image =
        platform::testing::MakeCdImage(Folder("disc"), "disc", {10, 12, 10, 10, 10, 10, 40}, 20);
    // An independent reader confirms that the image has eight tracks before the stream code is
    // tested on it.
    EXPECT_NE(testing::ToolOutput("cd-info --no-device-info --no-cddb --cue-file " + image.cue)
                  .find("CD-ROM Track List (1 - 8)"),
              std::string::npos);
    auto drive = platform::CdDrive::Open(image.cue);
    ASSERT_NE(drive, nullptr);
    // The descriptor borrows the drive. Both are declared before the streams, so they are
    // destroyed after them.
    CdDriveDescriptor cd;
    cd.drive = drive.get();

    CConvertStream track;
    ASSERT_EQ(track.Open(3, "D:/Track07.cda", kTarget, &cd), kStreamOk);
    EXPECT_FALSE(track.Converts());
    // One CD audio sector: 588 frames of four bytes, already in the target format.
    EXPECT_EQ(track.GetReadSize(), 2352u);
    ASSERT_EQ(track.GetLength(), 40u * 2352);
    const std::vector<uint8_t> bytes = ReadWhole(track);
    testing::WriteBytes(Path("track07.raw"), bytes);
    const size_t offset = static_cast<size_t>(image.starts[6]) * 2352;
    // cmp skips to track 7 in the image, index 6 in starts, and compares as many bytes as the
    // stream gave; exit code 0 means they are equal.
    EXPECT_EQ(
        std::system(("cmp -s -i " + std::to_string(offset) + ":0 -n " +
                     std::to_string(bytes.size()) + " " + image.bin + " " + Path("track07.raw"))
                        .c_str()),
        0);

    // 100 bytes into sector 5: its last 2,252 bytes come first.
    std::vector<uint8_t> got(5000);
    // The 5,000 bytes cross two sector borders: 2,252 from sector 5, 2,352 from sector 6 and 396
    // from sector 7.
    ASSERT_EQ(track.Read(5 * 2352 + 100, 5000, got.data(), nullptr), kStreamOk);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), image.bytes.begin() + offset + 5 * 2352 + 100));

    CConvertStream data, none, noDrive;
    // Track 8 exists but does not open as audio, and track 9 is beyond the last; both give the
    // same result. A null descriptor is told apart by kStreamNoMemory.
    EXPECT_EQ(data.Open(3, "D:/Track08.cda", kTarget, &cd), kStreamUnsupported);
    EXPECT_EQ(none.Open(3, "D:/Track09.cda", kTarget, &cd), kStreamUnsupported);
    EXPECT_EQ(noDrive.Open(3, "D:/Track01.cda", kTarget, nullptr), kStreamNoMemory);
}

} // namespace
} // namespace studio
