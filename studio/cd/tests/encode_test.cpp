// The encoder back-ends on a source rendering a known PCM: the streams'
// formats and lengths, the settings words, the pass with Esc and Stop, and
// the faults of the block arithmetic, silent failures and output names.

#include "libs/encoder_output/encoder_output.h"
#include "platform/media/tests/tool_output.h"
#include "studio/cd/encode/encode_backends.h"
#include "studio/cd/encode/encode_formats.h"
#include "studio/cd/encode/output_name.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/testing/test_name.h"
#include <sys/resource.h>
#include <unistd.h>

namespace studio {
namespace {

namespace fs = std::filesystem;

// Stands in for the window layer. Only boxes raised by id are recorded, in call order, so a test
// can check both which message came up and how often. Each box is answered with 1 at once, so no
// test waits for a user.
class CountingShell : public StudioShell {
public:
    std::vector<int> ids;
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    int MessageBoxId(int id, const std::string&) override {
        ids.push_back(id);
        return 1;
    }
    int MessageBoxStr(const std::string&) override { return 1; }
    void InternalError(const std::string&, const char*, int) override {}
};

// Esc or Stop after this many passes; every pass counted.
class StopHost : public RenderHost {
public:
    // A negative value never stops. Otherwise the request turns on at the pump after this count:
    // with stopAt = 1 the first pump leaves 1 > 1 false, and the second makes it 2 > 1.
    long stopAt = -1;
    long pumps = 0;
    void PumpEvents() override { ++pumps; }
    bool StopRequested() override { return stopAt >= 0 && pumps > stopAt; }
};

using PcmSource = MemoryRenderSource;

class EncodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error;
    }
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("encode-" + std::to_string(::getpid()) + "-" + platform::testing::TestFileName());
        // Process ids are reused, so an old folder may still be there. The checks that a file does
        // or does not exist need an empty one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetStudioShell(&shell_);
        SetRenderHost(&host_);
        // The flag is global, so a cancelled run in one test would otherwise carry over into the
        // next.
        gRenderCancelled = 0;
    }
    void TearDown() override {
        // The globals point at members of this fixture, so they are cleared before it is
        // destroyed. The WMA check is reset here too, in case a test ended early with its own
        // check in place.
        SetRenderHost(nullptr);
        SetStudioShell(nullptr);
        SetWmaEncoderCheck(nullptr);
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The 440 + 660 Hz chord from sox, as 16-bit interleaved values.
    std::vector<int16_t> Chord(uint32_t rate, uint32_t frames) {
        // The "s" suffix makes sox count the length in samples, so the file holds exactly the
        // frames asked for. The remix puts both sines on both channels, so the result is
        // interleaved stereo with two values a frame: 1,000 frames give 2,000 values. The checks
        // here are EXPECTs because ASSERT cannot be used in a function that returns a value.
        const std::string raw = Path("chord.raw");
        const std::string r = std::to_string(rate);
        EXPECT_EQ(RunTool("sox -r " + r + " -c 2 -n -r " + r + " -c 2 -b 16 -e signed -t raw " +
                          raw + " synth " + std::to_string(frames) +
                          "s sine 440 sine 660 remix 1,2 1,2 gain -6"),
                  0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> pcm(bytes.size() / 2);
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
        EXPECT_EQ(pcm.size(), size_t{frames} * 2);
        return pcm;
    }
    // codec,rate,channels,bit rate of the first stream.
    static std::string Probe(const std::string& file) {
        // p=0 drops the section name, so the output is just the fields and a line end, which is
        // why callers compare with a trailing newline.
        return ToolOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,"
                          "bit_rate -of csv=p=0 '" +
                          file + "'");
    }
    // Decodes to raw 16-bit samples beside the file and derives the count from the size: 4,608
    // bytes in stereo are 1,152 frames. The channel count must be the stream's own, as ffmpeg is
    // not told to convert it. A failed decode gives 0, the same as an empty stream.
    static size_t DecodedFrames(const std::string& file, uint16_t channels) {
        const std::string raw = file + ".s16";
        if (RunTool("ffmpeg -v error -y -i '" + file + "' -f s16le '" + raw + "'") != 0)
            return 0;
        return fs::file_size(raw) / (2u * channels);
    }
    fs::path dir_;
    CountingShell shell_;
    StopHost host_;
};

TEST_F(EncodeTest, EveryBackEndWritesItsStreamAtTheSongsLength) {
    struct Case {
        int code; // 2, 4, 16, or 8 with the row
        int32_t setting;
        uint32_t rate;
        const char* probe; // codec,rate,channels,bit rate
    } cases[] = {
        {kEncodeBladeMp3, 128, 44100, "mp3,44100,2,128000"},
        {kEncodeMp3, 128, 44100, "mp3,44100,2,128000"},
        {kEncodeMp2, 9, 44100, "mp2,44100,2,160000"},
        {kEncodeBladeMp3, 192, 22050, "mp3,22050,2,160000"},
        {kEncodeMp3, 192, 22050, "mp3,22050,2,160000"},
        {kEncodeMp2, 10, 22050, "mp2,22050,2,160000"},
        {kEncodeWma, 42, 44100, "wmav2,44100,2,64000"},
        {kEncodeWma, 46, 44100, "wmav2,44100,2,64000"},
        {kEncodeWma, 0, 44100, "wmav2,8000,1,24000"},
        {kEncodeWma, 19, 44100, "wmav2,22050,1,24000"},
        {kEncodeWma, 35, 44100, "wmav2,44100,2,40000"},
    };
    for (const Case& c : cases) {
        // 3 s, 3 s and 100 frames, an exact multiple of 1,152 frames.
        for (const uint32_t frames : {3 * c.rate, 3 * c.rate + 100, 1152u * 100}) {
            SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.setting) + " at " +
                         std::to_string(c.rate) + ", " + std::to_string(frames) + " frames");
            PcmSource source(Chord(c.rate, frames), c.rate, 2);
            const char* ext = c.code == kEncodeMp2 ? "mpg" : c.code == kEncodeWma ? "wma" : "mp3";
            const std::string out = Path(std::string("song.") + ext);
            EncodeStatus status = EncodeStatus::Failed;
            // This back-end gets the name of the song's WAV, yet the stream is looked for in
            // song.mp3, so the row also checks that it replaces the extension itself.
            if (c.code == kEncodeBladeMp3)
                status = EncodeBladeMp3(Path("song.wav"), c.setting, source);
            else if (c.code == kEncodeMp3)
                status = EncodeMp3(out, c.setting, source);
            else if (c.code == kEncodeMp2)
                status = EncodeMp2(out, c.setting, source);
            else
                status = EncodeWma(out, c.setting, source);
            // The checks below read the finished file, so a failure here ends the whole test,
            // later rows included.
            ASSERT_EQ(status, EncodeStatus::Done);
            EXPECT_FALSE(source.Running()) << "the run flag clears at the song's end";
            EXPECT_EQ(Probe(out), std::string(c.probe) + "\n");
            // Takes the rate and channels out of the expected text, skipping the codec up to the
            // first comma: "wmav2,8000,1,24000" gives 8000 and 1. They may differ from the
            // source's, since a WMA row can resample and mix down.
            const auto [outRate, outChannels] = [&] {
                unsigned r = 0, ch = 0;
                std::sscanf(c.probe, "%*[^,],%u,%u", &r, &ch);
                return std::pair<uint32_t, uint16_t>(r, static_cast<uint16_t>(ch));
            }();
            const size_t decoded = DecodedFrames(out, outChannels);
            // Rounds up to whole blocks: 132,300 frames become 115 blocks, or 132,480 frames,
            // while 115,200 stay at exactly 100 blocks. The exact multiple is the length that
            // would show a needless extra block.
            const size_t blocks = (frames + 1151) / 1152 * 1152;
            if (c.code == kEncodeBladeMp3) {
                EXPECT_EQ(decoded, frames) << "to the sample";
            } else if (c.code != kEncodeWma) {
                EXPECT_EQ(decoded, blocks) << "whole blocks, no extra one";
            } else {
                // Scales the length to the stream's rate: 132,300 frames at 44,100 Hz should
                // decode to about 24,000 at 8,000 Hz.
                const double expected = double(frames) * outRate / c.rate;
                EXPECT_NEAR(double(decoded), expected, 2048.0) << "one encoder frame";
            }
            if (c.code != kEncodeMp2 && c.code != kEncodeWma) {
                // A second, independent decoder reads the MP3 through in test mode, without
                // playing it.
                EXPECT_EQ(RunTool("mpg123 -q -t '" + out + "'"), 0);
            }
            EXPECT_FALSE(gRenderCancelled);
        }
    }
}

TEST_F(EncodeTest, SettingsWordsAndTheirRefusals) {
    struct Case {
        int layer;
        uint32_t rate;
        uint16_t channels;
        int32_t setting;
        int64_t word;
    } cases[] = {
        {3, 44100, 2, 128, 0x00B9}, {3, 22050, 1, 64, 0x0C35}, {2, 48000, 2, 9, 0x40D9},
        {3, 11025, 2, 128, -1},     {3, 44100, 2, 100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The result is wider than the 32-bit word, so -1 can mean a refusal without clashing with
        // a real word.
        const int64_t word = c.layer == 3 ? Layer3SettingsWord(c.rate, c.channels, c.setting)
                                          : Layer2SettingsWord(c.rate, c.channels, c.setting);
        EXPECT_EQ(word, c.word);
        if (word >= 0) {
            // Decoding must give back what went in, so the two directions cannot drift apart
            // unnoticed.
            const MpegStreamSettings s = DecodeSettingsWord(static_cast<uint32_t>(word));
            EXPECT_EQ(s.layer, c.layer);
            EXPECT_EQ(s.rate, c.rate);
            EXPECT_EQ(s.mono, c.channels == 1);
            continue;
        }
        // Only the refused rows get here. The refusal has to come before any rendering and leave
        // no file behind. The PCM is just filler, as none of it is rendered.
        PcmSource source(Chord(44100, 1000), c.rate, c.channels);
        EXPECT_EQ(EncodeMp3(Path("refused.mp3"), c.setting, source), EncodeStatus::Failed);
        EXPECT_FALSE(fs::exists(Path("refused.mp3")));
        EXPECT_EQ(source.renders, 0);
    }
    EXPECT_EQ(FormatRecordChannels(MpegFormatRecord(2)), 2);
    EXPECT_EQ(FormatRecordChannels(MpegFormatRecord(1)), 1);
}

// Esc during the first chunk: the MP3 holds that chunk and plays; the run
// is cancelled and the run flag cleared.
TEST_F(EncodeTest, EscDuringTheFirstBlockLeavesAPlayableFile) {
    PcmSource source(Chord(44100, 44100), 44100, 2);
    // The first pump lets the run go on and the second raises the request, by which time one chunk
    // has been rendered. So 1,152 of the 44,100 frames are expected in the file.
    host_.stopAt = 1;
    EXPECT_EQ(EncodeBladeMp3(Path("esc.wav"), 128, source), EncodeStatus::Cancelled);
    EXPECT_TRUE(gRenderCancelled);
    EXPECT_FALSE(source.Running());
    EXPECT_EQ(source.renders, 1);
    EXPECT_EQ(RunTool("mpg123 -q -t '" + Path("esc.mp3") + "'"), 0);
    EXPECT_EQ(DecodedFrames(Path("esc.mp3"), 2), 1152u);
}

// Esc is read before the waiting events are dispatched, Stop after them.
TEST_F(EncodeTest, ThePassReadsEscBeforeItDispatchesAndStopAfter) {
    // Stop is raised inside PumpEvents, as a click waiting in the queue would be. A pass that read
    // Stop only before dispatching would miss it and go on.
    class OrderHost : public RenderHost {
    public:
        bool esc = false, stopInPump = false, stop = false;
        int pumps = 0;
        void PumpEvents() override {
            ++pumps;
            stop = stop || stopInPump;
        }
        bool EscDown() override { return esc; }
        bool StopPressed() override { return stop; }
        bool StopRequested() override { return esc || stop; }
    };
    struct Case {
        const char* what;
        bool esc, stopInPump;
        bool goesOn;
        // The pump count proves the order: 0 for Esc means the pass ended before dispatching, 1
        // for Stop means the events went out first.
        int pumps;
    } cases[] = {
        {"nothing", false, false, true, 1},
        {"Esc held", true, false, false, 0},
        {"Stop clicked among the events", false, true, false, 1},
    };
    for (const Case& c : cases) {
        OrderHost host;
        host.esc = c.esc;
        host.stopInPump = c.stopInPump;
        SetRenderHost(&host);
        // Without this the Stop row would start with the flag left set by the Esc row.
        gRenderCancelled = 0;
        PcmSource source(Chord(44100, 4410), 44100, 2);
        EXPECT_EQ(EncodePass(source), c.goesOn) << c.what;
        EXPECT_EQ(host.pumps, c.pumps) << c.what;
        EXPECT_EQ(gRenderCancelled != 0, !c.goesOn) << c.what;
        EXPECT_EQ(source.Running(), c.goesOn) << c.what;
    }
    // Each OrderHost ends with its turn of the loop, so the global goes back to the fixture's
    // host, which outlives the test body.
    SetRenderHost(&host_);
}

TEST_F(EncodeTest, TheMendedFaults) {
    // A left-over of -4 renders nothing past the block (run under ASan) and
    // FillPcmFrames reports no more frames than asked.
    {
        PcmSource source(Chord(44100, 3000), 44100, 2);
        // A block of 1,152 stereo frames is 4,608 bytes. Subtracting -4 as it stands would give
        // 4,612, one frame past the buffer, so the count is held at 4,608. At the other end, a
        // left-over of 5,000 gives 0 and not -392.
        source.forcedLeftOver = -4;
        std::vector<int16_t> pcm(kPcmBlockBytes / 2);
        PcmBlock block{2, 1152, pcm.data()};
        EXPECT_EQ(FillPcmFrames(block, source), 1152u);
        EXPECT_EQ(RenderedBytes(4608, -4), 4608);
        EXPECT_EQ(RenderedBytes(4608, 5000), 0);
        EXPECT_EQ(EncodeBladeMp3(Path("minus.mp3"), 128, source), EncodeStatus::Done);
    }
    // A bank that never plays ends in one pass, failed, for every back-end.
    for (int code : {kEncodeBladeMp3, kEncodeMp3, kEncodeMp2, kEncodeWma}) {
        SCOPED_TRACE(code);
        PcmSource source(Chord(44100, 3000), 44100, 2);
        source.playState = 0;
        // The host is shared by all four turns, so its count must restart for the limit of one
        // pump to apply to each back-end.
        host_.pumps = 0;
        const std::string out = Path("idle.x");
        const EncodeStatus s = code == kEncodeBladeMp3 ? EncodeBladeMp3(out, 128, source)
                               : code == kEncodeMp3    ? EncodeMp3(out, 128, source)
                               : code == kEncodeMp2    ? EncodeMp2(out, 9, source)
                                                       : EncodeWma(out, 42, source);
        EXPECT_EQ(s, EncodeStatus::Failed);
        // A back-end that waited for the bank to start would keep pumping, so the count shows that
        // it gave up at once.
        EXPECT_LE(host_.pumps, 1);
        EXPECT_EQ(source.renders, 0);
    }
    // No WMA encoder: 12194 once a song, and the next song goes on.
    {
        SetWmaEncoderCheck([] { return false; });
        PcmSource first(Chord(44100, 3000), 44100, 2);
        EXPECT_EQ(EncodeWma(Path("a.wma"), 42, first), EncodeStatus::Failed);
        // Comparing the whole list shows that the message came exactly once and that no other id
        // was raised. The size check after the next song shows that nothing was added.
        EXPECT_EQ(shell_.ids, std::vector<int>{12194});
        SetWmaEncoderCheck(nullptr);
        PcmSource next(Chord(44100, 3000), 44100, 2);
        EXPECT_EQ(EncodeWma(Path("b.wma"), 42, next), EncodeStatus::Done);
        EXPECT_EQ(shell_.ids.size(), 1u);
    }
    // An unwritable file: a folder in its place, then a size limit.
    {
        // A folder of the same name makes opening for writing fail even for root, which permission
        // bits would not.
        fs::create_directories(Path("taken.mp3"));
        fs::create_directories(Path("taken.mpg"));
        fs::create_directories(Path("taken.wma"));
        for (int code : {kEncodeBladeMp3, kEncodeMp3, kEncodeMp2, kEncodeWma}) {
            SCOPED_TRACE(code);
            PcmSource source(Chord(44100, 3000), 44100, 2);
            const EncodeStatus s = code == kEncodeBladeMp3
                                       ? EncodeBladeMp3(Path("taken.wav"), 128, source)
                                   : code == kEncodeMp3 ? EncodeMp3(Path("taken.mp3"), 128, source)
                                   : code == kEncodeMp2 ? EncodeMp2(Path("taken.mpg"), 9, source)
                                                        : EncodeWma(Path("taken.wma"), 42, source);
            EXPECT_EQ(s, EncodeStatus::Failed);
        }
        // Rendered before the limit is set, because child processes inherit it and sox's raw file
        // of 529,200 bytes would not fit.
        const std::vector<int16_t> pcm = Chord(44100, 44100 * 3);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the encoder can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered, so the old value can be restored without privileges.
        // Three seconds at 128 kbps take about 48,000 bytes, so such an MP3 opens normally and
        // fails partway.
        small.rlim_cur = 20000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Results are gathered first and judged after the limit is lifted, so that the test's own
        // output is not cut short by it.
        std::vector<EncodeStatus> got;
        for (int code : {kEncodeBladeMp3, kEncodeMp3, kEncodeMp2, kEncodeWma}) {
            PcmSource source(pcm, 44100, 2);
            got.push_back(code == kEncodeBladeMp3 ? EncodeBladeMp3(Path("big.wav"), 128, source)
                          : code == kEncodeMp3    ? EncodeMp3(Path("big.mp3"), 128, source)
                          : code == kEncodeMp2    ? EncodeMp2(Path("big.mpg"), 9, source)
                                                  : EncodeWma(Path("big.wma"), 128, source));
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        // Restored after the limit, so that no write can meet the small limit with the default
        // action back in force.
        std::signal(SIGXFSZ, previous);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], EncodeStatus::Failed) << i;
        EXPECT_TRUE(fs::exists(Path("big.mp3"))) << "a failed song keeps what it wrote";
    }
}

TEST_F(EncodeTest, OutputNamesStayInsideTheFolderAndNeverRepeat) {
    // One object serves every row and remembers the names it has given out, so the order of the
    // rows matters: the second "Intro" becomes "Intro (2)" only because the first came before it.
    EncodeRunNames names;
    const std::string folder = Path("") + "/";
    // The preset "Default", in any letter case, names the file after the title; another preset
    // uses its own name and the two-digit entry number, as in Party01. In titles, leading spaces
    // and dots go and unsuitable characters become underscores: "../x" loses its dots and ends as
    // "_x".
    struct Case {
        const char* preset;
        const char* title;
        int entry;
        const char* name;
    } cases[] = {
        {"Default", "AC/DC: Live?", 1, "AC_DC_ Live_.mp3"}, {"default", "../x", 2, "_x.mp3"},
        {"DEFAULT", "Mr. Jones", 3, "Mr. Jones.mp3"},       {"Default", "Intro", 4, "Intro.mp3"},
        {"Default", "Intro", 5, "Intro (2).mp3"},           {"Party", "ignored", 1, "Party01.mp3"},
        {"Default", " .hidden\t", 6, "hidden_.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.Next(folder, c.preset, c.title, c.entry, "mp3"), folder + c.name)
            << c.title;
    // The last argument is the song being read. Its name counts as taken although this run has not
    // given it out and no such file is on disk.
    EXPECT_EQ(names.Next(folder, "Default", "Song", 7, "wav", folder + "Song.wav"),
              folder + "Song (2).wav")
        << "never over the song being read";
    // The dot in the folder name must not be taken for the start of an extension. In the next
    // check only the last dot of the file name counts.
    EXPECT_EQ(WithExtension("/a.b/name", "mp3"), "/a.b/name.mp3");
    EXPECT_EQ(WithExtension("/a/Mr. Jones.wav", "mp3"), "/a/Mr. Jones.mp3");
}

TEST_F(EncodeTest, TheEncoderOutputFileReportsShortWrites) {
    ASSERT_EQ(OpenEncoderOutput(Path("out.bin").c_str()), 0);
    // The refused open must leave the first file usable: the write and close that follow still go
    // to out.bin.
    EXPECT_EQ(OpenEncoderOutput(Path("second.bin").c_str()), -1) << "one file at a time";
    // The length goes in as the bytes to write and comes back as the bytes written, so a caller
    // can detect a short write. With no file open it falls from 3 to 0.
    int32_t length = 5;
    EXPECT_EQ(WriteEncoderOutput("hello", &length), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(CloseEncoderOutput(), 0);
    EXPECT_EQ(fs::file_size(Path("out.bin")), 5u);
    length = 3;
    EXPECT_EQ(WriteEncoderOutput("abc", &length), -13) << "no file open";
    EXPECT_EQ(length, 0);
    // The first file is closed by now, so this -1 comes from the missing folder and not from the
    // one-file rule.
    EXPECT_EQ(OpenEncoderOutput(Path("no/such/folder.bin").c_str()), -1);
}

TEST(WmaFormats, TheTableAndItsLines) {
    EXPECT_EQ(WmaFormatLine(42), "64 kbps, 44100 Hz, 2 chan");
    // The line shows the table's figure, which need not be the stream's: row 0 reads 5 kbps, while
    // the file probed for that setting has 24,000 bits a second.
    EXPECT_EQ(WmaFormatLine(0), "5 kbps, 8000 Hz, 1 chan");
    // Two rows can read alike, so the text alone does not identify a row.
    EXPECT_EQ(WmaFormatLine(34), WmaFormatLine(37));
    EXPECT_EQ(WmaFormatLine(48), "160 kbps, 48000 Hz, 2 chan");
    // An index just past row 48 gives an empty line.
    EXPECT_EQ(WmaFormatLine(49), "");
}

} // namespace
} // namespace studio
