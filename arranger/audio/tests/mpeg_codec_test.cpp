// The MPEG audio and WMA export: the encoder's parameters as pure
// functions, and what outside tools read from the files written.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "arranger/audio/mpeg_codec.h"
#include "arranger/audio/stream_import.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "platform/media/tests/tool_output.h"

namespace {

// Exports small generated projects as MP3 and WMA and lets ffprobe, ffmpeg and mpg123 judge the
// files. The fixture fills RAM projects with one sine per channel, the exporters write into the
// test's folder, and the tools' output, the decoded length and a correlation with the project's
// own frames are then checked. The exporters take their settings from globals such as
// ContinueFlag, MSAParamSet and CodecFlags, so a test sets these before the call. Projects are
// kept in a list and deleted in TearDown while the playback fixture is still up.
class MpegCodecTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        ContinueFlag = 1;
        // The default WMA row is 64000 bit/s at 44100 Hz in stereo; a test that wants another row
        // sets it after this.
        MSAParamSet = 42;
    }
    void TearDown() override {
        // A test may leave this at 0 to act out a stop, which would end the exports of later tests
        // too.
        ContinueFlag = 1;
        for (ProjektInfo* p : made)
            DeleteProjekt(p);
        PlaybackTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    static std::string Output(const std::string& command) { return ToolOutput(command); }
    static int Run(const std::string& command) { return RunTool(command); }
    // Channel 0 carries 300 Hz and channel 1 carries 500 Hz, at the same pitch for every sample
    // rate. The peak of 9000 stays well below full scale.
    static int16_t Signal(int32_t frame, int32_t channel, int32_t rate) {
        return static_cast<int16_t>(9000 *
                                    std::sin(2 * M_PI * (300.0 + 200 * channel) * frame / rate));
    }
    // A RAM project of one or two tracks at 8 or 16 bits holding the signal.
    ProjektInfo* Project(int32_t rate, int32_t tracks, int32_t frames, int32_t bits = 16) {
        NewProjektParams r{};
        r.np_Length = frames;
        r.np_Bits = bits;
        r.np_Flags = MEM_RAM;
        r.np_TrackCount = tracks;
        r.np_Name = "song.wav";
        r.np_Folder = HDDirectory;
        r.np_Kind = KIND_PHYSICAL;
        r.np_Rate = rate;
        r.np_MaxPlayChannels = tracks;
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        made.push_back(p);
        int32_t k = 0;
        for (SampleInfo* t : Tracks(p)) {
            for (BlockEntry* b : Blocks(t)) {
                // The frame number counts from the start of the track, not of the block, so the
                // sine runs on without a jump where one block follows another.
                for (int32_t v = b->be_Start; v < b->be_End; ++v) {
                    const int16_t s = Signal(v, k, rate);
                    // 8-bit samples are stored as signed bytes: -9000 / 256 gives -35, which the
                    // cast keeps as the byte 221.
                    if (bits == 8)
                        b->be_Memory[v - b->be_Start] = static_cast<uint8_t>(s / 256);
                    else
                        std::memcpy(b->be_Memory + 2 * (v - b->be_Start), &s, 2);
                }
            }
            ++k;
        }
        return p;
    }
    // The best normalised correlation of the tool's decode of a file with
    // the project's first channel, over lags of up to 4096 frames.
    double Correlation(const std::string& file, ProjektInfo* p) {
        const int32_t channels = ProjectChannels(p);
        // Decoding at the project's own rate and channel count makes one decoded frame match one
        // project frame.
        EXPECT_EQ(Run("ffmpeg -y -i " + file + " -f s16le -ac " + std::to_string(channels) +
                      " -ar " + std::to_string(p->pi_Rate) + " " + Path("d.raw")),
                  0);
        std::ifstream in(Path("d.raw"), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> d(bytes.size() / 2);
        std::memcpy(d.data(), bytes.data(), d.size() * 2);
        std::vector<int16_t> mine(static_cast<size_t>(p->pi_Size) * channels);
        ReadProjectFrames(p, 0, p->pi_Size, mine.data());
        double best = 0;
        // Only a decode that starts late is searched for, since a codec's delay puts silence or
        // padding in front of the sound.
        for (int lag = 0; lag < 4096; lag += 1) {
            double xy = 0, xx = 0, yy = 0;
            // Both bounds count frames, so a decode shorter or longer than the project is compared
            // over the overlap alone. Every third frame is enough and saves two thirds of the
            // work.
            for (size_t f = 0; f + lag < d.size() / channels && f < mine.size() / channels;
                 f += 3) {
                const double x = mine[f * channels], y = d[(f + lag) * channels];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            // Dividing by both energies takes the level out: a decode at half volume still scores
            // 1. Silence on either side is skipped, as it would divide by zero, and an empty
            // decode therefore scores 0.
            if (xx > 0 && yy > 0)
                best = std::max(best, xy / std::sqrt(xx * yy));
        }
        return best;
    }
    std::vector<ProjektInfo*> made;
};

TEST(MpegParameters, WordRecordAndChannelCode) {
    struct Case {
        int32_t rate, channels;
        uint32_t word;
        uint8_t mode;
        int32_t code;
    } cases[] = {
        {22050, 1, 0x0C58, 0x40, 1},
        {48000, 2, 0x40D8, 0x86, 2},
        {16000, 2, 0x8058, 0x86, 2},
        {44100, 2, 0x00D8, 0x86, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MpegParameterWord(c.rate, c.channels), c.word) << c.rate;
        const std::array<uint8_t, 6> record = MpegStreamRecord(c.channels);
        EXPECT_EQ(record, (std::array<uint8_t, 6>{1, 0, 0, 0, c.mode, 0}));
        // Reading the record back must give the channel count it was made for: mode 0x40 gives 1
        // and 0x86 gives 2. The zero mode below gives 0.
        EXPECT_EQ(MpegChannelCode(record), c.code);
    }
    EXPECT_EQ(MpegChannelCode({1, 0, 0, 0, 0, 0}), 0);
    // The refusal test below relies on this rate being turned down.
    EXPECT_FALSE(IsMpegEncoderRate(11025));
    EXPECT_TRUE(IsMpegEncoderRate(24000));
}

TEST(WmaTable, RowsAsTheDialogListsThem) {
    EXPECT_EQ(kWmaFormatTable[37].bitRate, 40000) << "row 37 repeats row 34";
    EXPECT_EQ(kWmaFormatTable[37].channels, 1);
    EXPECT_EQ(kWmaFormatTable[42].bitRate, 64000);
    EXPECT_EQ(kWmaFormatTable[42].rate, 44100);
    EXPECT_EQ(kWmaFormatTable[42].channels, 2);
    EXPECT_EQ(kWmaFormatTable[48].rate, 48000);
}

// Our MP3 starts in players without a gap: mpg123 decodes it without errors
// to the project's length, to the sample, at its rate and channels.
TEST_F(MpegCodecTest, QmpIsGaplessMp3OfTheProject) {
    // Neither length fills whole MP3 frames: 100001 is 86 frames of 1152 samples and 929 over, and
    // 30000 is 52 frames of 576 and 48 over. The exact length comes back only if the player is
    // told how much padding to cut.
    struct Case {
        int32_t rate, tracks, frames;
    } cases[] = {{44100, 2, 100001}, {22050, 1, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ProjektInfo* p = Project(c.rate, c.tracks, c.frames);
        const std::string qmp = Path("song.QMP");
        ASSERT_EQ(EncodeMpegFile(p, qmp.c_str()), 1);
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                         "-of csv=p=0 " +
                         qmp),
                  "mp3," + std::to_string(c.rate) + "," + std::to_string(c.tracks) + "\n");
        EXPECT_EQ(Run("mpg123 -q -t " + qmp), 0);
        ASSERT_EQ(Run("mpg123 -q -w " + Path("back.wav") + " " + qmp), 0);
        // The 44 bytes are the WAV header; behind it the first case must leave 100001 * 2 * 2 =
        // 400004 bytes.
        EXPECT_EQ(std::filesystem::file_size(Path("back.wav")) - 44,
                  static_cast<uintmax_t>(c.frames) * 2 * c.tracks);
        EXPECT_GT(Correlation(qmp, p), 0.9);
    }
}

TEST_F(MpegCodecTest, RefusedRateAndStopLeaveNoFile) {
    ProjektInfo* odd = Project(11025, 1, 5000);
    const std::string qmp = Path("odd.QMP");
    EXPECT_EQ(EncodeMpegFile(odd, qmp.c_str()), 0);
    EXPECT_EQ(services.Texts("MessageBox").at(0), "Falsche SampleRate");
    EXPECT_FALSE(std::filesystem::exists(qmp));

    // This rate is accepted, so the result 0 can come only from the flag. The refused export left
    // nothing at the path, so the same name can be used again.
    ProjektInfo* p = Project(44100, 2, 50000);
    ContinueFlag = 0;
    EXPECT_EQ(EncodeMpegFile(p, qmp.c_str()), 0) << "a stop is no success";
    EXPECT_FALSE(std::filesystem::exists(qmp));
}

TEST_F(MpegCodecTest, WmaTakesTheRowOrTheWritersChoice) {
    // The expected triple is bit rate, sample rate and channels. The first project matches row 42
    // and gets it; the second is 22050 Hz mono, which that row does not fit, so the writer picks
    // 32000 bit/s at the project's own format.
    struct Case {
        int32_t rate, tracks, row;
        std::array<int32_t, 3> took;
    } cases[] = {
        {44100, 2, 42, {64000, 44100, 2}},
        {22050, 1, 42, {32000, 22050, 1}},
        // Below the encoder's least bit rate: raised to it at the row's format.
        {8000, 1, 0, {24000, 8000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ProjektInfo* p = Project(c.rate, c.tracks, c.rate * 2 + 17);
        MSAParamSet = c.row;
        const std::string wma = Path("song.WMA");
        ASSERT_EQ(WriteWmaFile(p, wma.c_str()), 1);
        EXPECT_EQ(
            (std::array<int32_t, 3>{WmaOutputFormat[0], WmaOutputFormat[1], WmaOutputFormat[2]}),
            c.took);
        // Values are counted per channel: the first case has 88217 frames and so 176434 values.
        EXPECT_EQ(WmaValuesWritten, static_cast<int64_t>(c.rate * 2 + 17) * c.tracks);
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                         "-show_entries format=format_name -of csv=p=0 " +
                         wma),
                  "wmav2," + std::to_string(c.took[1]) + "," + std::to_string(c.took[2]) +
                      "\nasf\n");
        EXPECT_GT(Correlation(wma, p), 0.9);
    }
}

// An 8-bit project is widened as it is written: its sound is in the file.
TEST_F(MpegCodecTest, EightBitProjectsWriteTheirSound) {
    ProjektInfo* p = Project(44100, 1, 44100, 8);
    MSAParamSet = 41;
    const std::string wma = Path("eight.WMA");
    ASSERT_EQ(WriteWmaFile(p, wma.c_str()), 1);
    // The count is in samples, not bytes, so 8-bit material gives the same number as 16-bit.
    EXPECT_EQ(WmaValuesWritten, 44100);
    EXPECT_GT(Correlation(wma, p), 0.9);
    ASSERT_EQ(EncodeMpegFile(p, Path("eight.QMP").c_str()), 1);
    EXPECT_GT(Correlation(Path("eight.QMP"), p), 0.9);
}

TEST_F(MpegCodecTest, CodecFlagsChooseTheEncoder) {
    ProjektInfo* p = Project(44100, 2, 20000);
    // The bit 2 selects WMA and wins over the bit 1, which selects MP3. With neither set nothing
    // is written and the path keeps its extension.
    struct Case {
        int32_t flags;
        int result;
        const char* name;
    } cases[] = {{2, 1, "out.WMA"}, {3, 1, "out.WMA"}, {1, 1, "out.QMP"}, {0, 0, "out.snd"}};
    for (const Case& c : cases) {
        CodecFlags = c.flags;
        // The encoder replaces the extension in the caller's buffer, so it needs a writable array
        // rather than the string.
        char path[260];
        std::snprintf(path, sizeof path, "%s", Path("out.snd").c_str());
        EXPECT_EQ(EncodeCompressedFile(p, path), c.result) << c.flags;
        EXPECT_EQ(std::string(path), Path(c.name)) << c.flags;
        EXPECT_EQ(std::filesystem::exists(path), c.result == 1) << c.flags;
    }
    // TearDown does not touch this global, so it is set back here for the tests that follow.
    CodecFlags = 1;
}

} // namespace
