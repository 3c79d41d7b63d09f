/*
 * Tests the AVI reader on files that ffmpeg makes and on patched copies of them, so ffmpeg must be
 * on the path. The fixture keeps the files in a temporary folder, and its byte helpers find a
 * chunk by its four-letter tag and overwrite 32-bit values in place. The file tests cover streams,
 * sample tables and key frames, then a hand-built OpenDML index, then damaged and cut files. The
 * last test needs no file: it checks the mapping between sample numbers and milliseconds on
 * streams built from a rate and a scale alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/testing/test_name.h"
#include "platform/media/avi_file.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class AviFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that go on at the same time out of each other's folders.
        dir_ = fs::path(::testing::TempDir()) /
               ("avi_" + std::to_string(::getpid()) + "_" + platform::testing::TestFileName());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // An AVI made by ffmpeg from its test sources.
    fs::path Make(const std::string& name, const std::string& args) {
        const fs::path out = dir_ / name;
        const std::string cmd =
            "ffmpeg -nostdin -loglevel fatal -y " + args + " '" + out.string() + "'";
        // An ASSERT cannot stand in a function that returns a value, so a failed command is
        // recorded here and the test goes on to fail at the open.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }

    static std::vector<uint8_t> Bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path Write(const std::string& name, const std::vector<uint8_t>& b) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    }
    // Looks at every byte position from the given one, not only at chunk starts, so a match inside
    // sample data counts too. Gives npos when the tag is absent.
    static std::size_t Find(const std::vector<uint8_t>& b, const char* tag, std::size_t from = 0) {
        for (std::size_t i = from; i + 4 <= b.size(); ++i)
            if (std::memcmp(&b[i], tag, 4) == 0)
                return i;
        return std::string::npos;
    }
    // Least significant byte first, as RIFF stores its numbers. The caller makes sure that four
    // bytes exist at the position.
    static void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }

    fs::path dir_;
};

// Ten seconds at 25 frames a second make the 250 samples that the tests below expect.
const char* kVideo10s = "-f lavfi -i testsrc=size=320x240:rate=25:duration=10";
const char* kSine = "-f lavfi -i sine=frequency=440:duration=10";

// Each case differs in codec, pixel depth or number of streams but has the same picture size, rate
// and length, so one set of checks serves them all.
TEST_F(AviFileTest, StreamsOfFfmpegFiles) {
    struct Case {
        const char* name;
        std::string args;
        const char* handler; // empty: uncompressed
        int streams;
        bool audio;
    };
    const Case cases[] = {
        {"mjpeg.avi", std::string(kVideo10s) + " " + kSine + " -c:v mjpeg -c:a pcm_s16le", "MJPG",
         2, true},
        {"mpeg4.avi", std::string(kVideo10s) + " -c:v mpeg4 -g 15", "FMP4", 1, false},
        {"pal8.avi", std::string(kVideo10s) + " -c:v rawvideo -pix_fmt pal8", "", 1, false},
        {"rgb555.avi", std::string(kVideo10s) + " -c:v rawvideo -pix_fmt rgb555le", "", 1, false},
        {"bgr24.avi", std::string(kVideo10s) + " -c:v rawvideo -pix_fmt bgr24", "", 1, false},
        {"bgr0.avi", std::string(kVideo10s) + " -c:v rawvideo -pix_fmt bgr0", "", 1, false},
        {"three.avi",
         std::string(kVideo10s) + " " + kSine +
             " -f lavfi -i sine=frequency=880:duration=10 "
             "-map 0 -map 1 -map 2 -c:v mjpeg -c:a pcm_s16le",
         "MJPG", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = Make(c.name, c.args);
        uint32_t err = 1;
        auto file = AviFile::Open(p.string(), &err);
        ASSERT_TRUE(file) << std::hex << err;
        EXPECT_EQ(err, kAviOk);
        EXPECT_EQ(file->StreamCount(), c.streams);
        for (int n = 0; n < file->StreamCount(); ++n) {
            EXPECT_EQ(file->Stream(n).Index(), n);
            EXPECT_EQ(file->Stream(n).Path(), p.string());
        }
        const int v = file->FindStream(kAviStreamVideo);
        ASSERT_EQ(v, 0);
        const AviStreamInfo& i = file->Stream(v).Info();
        // Compared as a quotient, since different pairs of rate and scale can express the same 25
        // frames a second.
        EXPECT_EQ(double(i.rate) / i.scale, 25.0);
        EXPECT_EQ(i.length, 250u);
        EXPECT_EQ(i.frameRight - i.frameLeft, 320);
        EXPECT_EQ(i.frameBottom - i.frameTop, 240);
        EXPECT_EQ(file->Stream(v).Samples().size(), 250u);
        if (*c.handler) {
            // The handler code is read as its four bytes in memory, which spell the letters in
            // order.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&i.handler), 4), c.handler);
        }
        EXPECT_EQ(file->FindStream(kAviStreamAudio) >= 0, c.audio);
        EXPECT_TRUE(file->Stream(v).Samples().front().key);
        // The stream copy outlives the file and reads its samples.
        auto copy = file->CopyStream(v);
        file.reset();
        std::vector<uint8_t> data;
        // 249 is the last of the 250 samples; 250 is the first number past them and must fail.
        ASSERT_TRUE(copy->ReadSample(249, data));
        EXPECT_EQ(data.size(), copy->Samples()[249].size);
        EXPECT_FALSE(copy->ReadSample(250, data));
    }
    // mpeg4 with -g 15: key frames every 15, found from any frame.
    auto f = AviFile::Open((dir_ / "mpeg4.avi").string());
    ASSERT_TRUE(f);
    // Frame 29 is the last of the group that starts at 15, while frame 30 is a key frame itself
    // and is its own answer.
    EXPECT_EQ(f->Stream(0).KeyFrameAtOrBefore(29), 15);
    EXPECT_EQ(f->Stream(0).KeyFrameAtOrBefore(30), 30);
    EXPECT_FALSE(f->Stream(0).Samples()[16].key);
}

// ffmpeg writes OpenDML indexes only past 1 GB, so the test turns a small
// file into one: the stream's reserved JUNK becomes its super index, an
// ix00 chunk after the RIFF holds the samples, and idx1 is hidden.
TEST_F(AviFileTest, OpenDmlIndexes) {
    const fs::path p = Make("odml.avi", std::string(kVideo10s) + " -c:v mpeg4 -g 15");
    auto plain = AviFile::Open(p.string());
    ASSERT_TRUE(plain);
    const std::vector<AviSample>& samples = plain->Stream(0).Samples();
    ASSERT_EQ(samples.size(), 250u);
    std::vector<uint8_t> b = Bytes(p);
    // Searching from strf finds the padding that follows the stream's format, the place where the
    // super index goes.
    const std::size_t junk = Find(b, "JUNK", Find(b, "strf"));
    const std::size_t idx1 = Find(b, "idx1");
    ASSERT_NE(junk, std::string::npos);
    ASSERT_NE(idx1, std::string::npos);
    // Renaming the tag keeps the chunk's size and every offset after it, and leaves the new index
    // as the only source of samples.
    std::memcpy(&b[idx1], "JUNK", 4);
    const std::size_t ix = b.size();
    // A 24-byte index header and 8 bytes for each entry: 24 + 8 * 250 = 2,024 bytes, with the
    // chunk's own 8-byte header on top.
    const uint32_t ixBytes = uint32_t(24 + 8 * samples.size());
    // The zero fill also leaves the index's 64-bit base offset at 0, so the entries below can hold
    // offsets from the start of the file.
    b.resize(ix + 8 + ixBytes, 0);
    std::memcpy(&b[ix], "ix00", 4);
    Put32(b, ix + 4, ixBytes);
    Put32(b, ix + 8, 2 | (1u << 24)); // two longs per entry, index of chunks
    Put32(b, ix + 12, uint32_t(samples.size()));
    std::memcpy(&b[ix + 16], "00dc", 4);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        Put32(b, ix + 32 + 8 * k, uint32_t(samples[k].offset));
        // The top bit of the size marks a sample that is not a key frame, the reverse of a key
        // flag.
        Put32(b, ix + 36 + 8 * k, samples[k].size | (samples[k].key ? 0 : 0x80000000u));
    }
    // The super index needs its 24-byte header and one entry of 16 bytes. With less room the
    // writes below would run into the next chunk.
    ASSERT_GE(b[junk + 4] | (b[junk + 5] << 8), 24 + 16);
    std::memcpy(&b[junk], "indx", 4);
    Put32(b, junk + 8, 4); // four longs per entry, index of indexes
    Put32(b, junk + 12, 1);
    std::memcpy(&b[junk + 16], "00dc", 4);
    // The single entry: the 64-bit file offset of the ix00 chunk in two halves, its size with the
    // 8-byte chunk header (2,032), and the number of frames it covers.
    Put32(b, junk + 32, uint32_t(ix));
    Put32(b, junk + 36, 0);
    Put32(b, junk + 40, ixBytes + 8);
    Put32(b, junk + 44, uint32_t(samples.size()));
    auto odml = AviFile::Open(Write("odml_only.avi", b).string());
    ASSERT_TRUE(odml);
    ASSERT_EQ(odml->Stream(0).Samples().size(), 250u);
    // Offsets, sizes and key flags must equal those read through idx1 from the untouched file.
    for (std::size_t s = 0; s < 250; ++s) {
        EXPECT_EQ(odml->Stream(0).Samples()[s].offset, samples[s].offset);
        EXPECT_EQ(odml->Stream(0).Samples()[s].size, samples[s].size);
        EXPECT_EQ(odml->Stream(0).Samples()[s].key, samples[s].key);
    }
    // An index chunk pointing past the file is damage.
    Put32(b, junk + 32, uint32_t(b.size() + 100));
    EXPECT_FALSE(AviFile::Open(Write("odml_bad.avi", b).string()));
}

// Each case overwrites one 32-bit value in a fresh copy of a good file, so a refusal can come only
// from that field. The good file is opened first to show that it is accepted unpatched.
TEST_F(AviFileTest, DamagedFilesAreRefused) {
    const fs::path good =
        Make("good.avi",
             "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v rawvideo -pix_fmt bgr24");
    const std::vector<uint8_t> b = Bytes(good);
    ASSERT_TRUE(AviFile::Open(good.string()));
    // A chunk's data starts 8 bytes after its tag, hence the + 8 in the positions below. An idx1
    // entry has 16 bytes: chunk id, flags, offset and size. So + 16 * 3 + 8 is the offset field of
    // the fourth entry, and + 12 the size field of the first. The unknown stream's id is stored as
    // the letters 07db, stream 7 in a file that has one.
    const std::size_t strf = Find(b, "strf"), idx1 = Find(b, "idx1"), strh = Find(b, "strh");
    const std::size_t avih = Find(b, "avih");
    struct Case {
        const char* name;
        std::size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"wider than 16384", strf + 8 + 4, 16385},
        {"higher than 16384", strf + 8 + 8, 20000},
        {"index entry outside movi", idx1 + 8 + 16 * 3 + 8, 0x7FFFFFF0},
        {"index entry too long", idx1 + 8 + 12, 0x10000000},
        {"index entry of 4 GB", idx1 + 8 + 12, 0xFFFFFFFF},
        {"index entry whose chunk header wraps", idx1 + 8 + 12, 0xFFFFFFF8},
        {"index of an unknown stream", idx1 + 8, 0x62643730},
        {"index size past the file", idx1 + 4, 0x7FFFFFF0},
        {"stream header past its list", strh + 4, 0x00FFFFFF},
        {"main header too short", avih + 4, 8},
        {"zero rate", strh + 8 + 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> d = b;
        // Put32 does no check of its own, so the position is checked here.
        ASSERT_LT(c.at + 4, d.size());
        Put32(d, c.at, c.value);
        uint32_t err = 0;
        EXPECT_FALSE(AviFile::Open(Write("bad.avi", d).string(), &err));
        EXPECT_EQ(err, kAviErrBadFormat);
    }
    // Cut files: every length refused or read, never past the end.
    for (std::size_t n :
         {std::size_t(0), std::size_t(11), std::size_t(100), strf, idx1 + 20, b.size() - 5}) {
        std::vector<uint8_t> d(b.begin(), b.begin() + std::ptrdiff_t(n));
        auto f = AviFile::Open(Write("cut.avi", d).string());
        if (!f)
            continue;
        // When a cut file does open, each sample it lists must end within the bytes that are left.
        for (const AviSample& s : f->Stream(0).Samples())
            EXPECT_LE(s.offset + int64_t(s.size), int64_t(n));
    }
    uint32_t err = 0;
    EXPECT_FALSE(AviFile::Open((dir_ / "missing.avi").string(), &err));
    // A missing file has its own error code, apart from that of a damaged one.
    EXPECT_EQ(err, kAviErrFileOpen);
}

// Turning a sample number into a time and back must give the same sample. At 30,000/1,001, sample
// 7 starts at 233.57 ms, so its time is 234; 233 still belongs to sample 6.
TEST(AviTime, SampleOfTimeOfSampleIsTheSample) {
    struct Rate {
        uint32_t rate, scale;
    };
    for (const Rate& r : {Rate{25, 1}, Rate{30000, 1001}, Rate{24, 1}, Rate{1000, 1},
                          Rate{44100, 1}, Rate{2997, 100}, Rate{15, 1}, Rate{1, 3}}) {
        AviStreamInfo i;
        i.rate = r.rate;
        i.scale = r.scale;
        const AviStream s(i);
        // Samples shorter than a millisecond share their first millisecond.
        const bool wholeMs = uint64_t(r.scale) * 1000 >= r.rate;
        for (int64_t n = 0; n < 5000; n += 7) {
            const int64_t t = s.TimeOfSample(n);
            if (!wholeMs)
                continue;
            ASSERT_EQ(s.SampleAtTime(t), n) << r.rate << "/" << r.scale << " " << n;
            // The first whole millisecond of the sample: a millisecond
            // earlier lies in the sample before.
            if (n > 0) {
                ASSERT_EQ(s.SampleAtTime(t - 1), n - 1);
            }
        }
    }
    AviStreamInfo i;
    i.rate = 25;
    i.scale = 1;
    const AviStream s(i);
    // At 25 frames a second a sample lasts 40 ms: 250 * 40 = 10,000 and 13 * 40 = 520. Sample 13
    // runs to 559, so 526 lies in it, and a time before the start gives -1.
    EXPECT_EQ(s.TimeOfSample(250), 10000);
    EXPECT_EQ(s.TimeOfSample(13), 520);
    EXPECT_EQ(s.SampleAtTime(526), 13);
    EXPECT_EQ(s.SampleAtTime(-1), -1);
}

} // namespace
