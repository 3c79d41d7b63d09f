// A deck rendered to AVI through the studio_avi_render harness: a setup with
// a tone pad and two video pads, its file checked with ffprobe and ffmpeg.

#include "studio/engine/media/media_io.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace studio {
namespace {

using testing::MediaTest;
using testing::RunTool;
using testing::ToolOutput;

const std::string kHarness = BRIVIO_BINARY_DIR "/tests/studio_avi_render";
const std::string kWaveHarness = BRIVIO_BINARY_DIR "/tests/studio-render";

class AviRenderTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        SetMediaIO(&io_);
    }
    void TearDown() override {
        SetMediaIO(nullptr);
        MediaTest::TearDown();
    }
    // Slot 0 a one-shot tone (note 36), slots 1 and 2 video pads (notes 40
    // and 41) stamped one into the other; all three start at 0 and stop at
    // a bar.
    void SaveSetup(uint32_t mode) {
        RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/tone.wav") + " synth 3 sine 440");
        RunTool("ffmpeg -nostdin -y -f lavfi -i testsrc=s=160x120:r=25:d=4 -c:v mjpeg " +
                Path("c/a.avi"));
        RunTool("ffmpeg -nostdin -y -f lavfi -i smptebars=s=160x120:r=25:d=4 -c:v mpeg4 " +
                Path("c/b.avi"));
        gSlotSettings.mixFormat = mode == 4 ? 3 : mode;
        CSetupBank bank;
        bank.NewSetup(0);
        FileEntry entry;
        ASSERT_EQ(io_.FillFileEntry("C:/tone.wav", &entry), 1);
        ASSERT_TRUE(bank.AssignEntryToSlot(0, &entry));
        SetupSlot* tone = bank.GetSlot(0);
        tone->triggerMode = kTriggerOneShot;
        tone->wave.playFlags = (tone->wave.playFlags & kPlayGlobalMemory) | kPlayNoTempo;
        for (int n : {1, 2}) {
            SetupSlot& s = *bank.GetSlot(n);
            s.kind = kSlotVideo;
            s.active = 1;
            s.keyLow = s.keyHigh = s.rootNote = 39 + uint32_t(n);
            std::snprintf(s.filePath, sizeof s.filePath, "C:\\%s", n == 1 ? "a.avi" : "b.avi");
            s.player.videoFlags = 2;
            s.player.effectWords[0] = n == 2 ? 1u << 10 : 0;
        }
        SetupSequence& q = bank.GetData()->sequence;
        const uint32_t messages[] = {0x7F2490, 0x7F2890, 0x7F2990};
        for (uint32_t m : messages)
            q.events[q.eventCount++] = {0, 0, 0, 0, m};
        for (uint32_t m : messages)
            q.events[q.eventCount++] = {1, 0, 0, 0, (m & 0xFF00u) | 0x80};
        ASSERT_TRUE(bank.SaveSetup(("C:/deck" + std::to_string(mode) + ".tvs").c_str()));
        bank.FreeAllSlots();
        gSlotSettings.mixFormat = 1;
    }
    int Render(uint32_t mode, const std::string& out, const std::string& options,
               std::string* printed, const std::string& harness = kHarness) {
        const std::string command =
            harness + " '" + Path("c/deck" + std::to_string(mode) + ".tvs") + "' '" + out +
            "' --drive C=" + Path("c") + " " + options + " > " + Path("harness.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        *printed = ToolOutput("cat " + Path("harness.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Probe(const std::string& f, const std::string& what) {
        return ToolOutput("ffprobe -v error " + what + " -of compact=p=0:nk=1 '" + f + "'");
    }
    CMediaIO io_{false};
};

// A bar at 120 BPM is 2 s: 50 frames of the two pads and 2 s of the tone,
// in stereo at 44.1 kHz or mono at 22.05 kHz.
TEST_F(AviRenderTest, ADeckRendersToAnAviOfItsPadsAndItsSound) {
    const struct {
        uint32_t mode;
        const char* audio;
    } modes[] = {{1, "pcm_s16le|44100|2"}, {4, "pcm_s16le|22050|1"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        SaveSetup(m.mode);
        const std::string out = Path("deck" + std::to_string(m.mode) + ".avi");
        std::string printed;
        ASSERT_EQ(
            Render(m.mode, out, "--compressor FFV1 --mode " + std::to_string(m.mode), &printed), 0)
            << printed;
        EXPECT_EQ(Probe(out, "-select_streams v -show_entries "
                             "stream=codec_tag_string,width,height,r_frame_rate"),
                  "FFV1|320|240|25/1");
        EXPECT_EQ(
            Probe(out, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
            m.audio);
        const std::string video =
            Probe(out, "-select_streams v -count_packets -show_entries stream=nb_read_packets");
        EXPECT_NEAR(std::atof(video.c_str()), 50, 1) << video;
        EXPECT_EQ(ToolOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"), "");
        // Two seconds of sound, and a picture that is not black.
        const std::string level =
            ToolOutput("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -f s16le - | wc -c");
        const long perSecond = m.mode == 4 ? 22050 * 2 : 44100 * 4;
        EXPECT_NEAR(std::atol(level.c_str()), 2 * perSecond, perSecond / 20) << level;
        const std::string mean = ToolOutput("ffmpeg -nostdin -v error -i '" + out +
                                            "' -vf 'select=eq(n\\,10),format=gray' -frames:v 1 -f "
                                            "rawvideo - | od -An -tu1 -w1 -v | "
                                            "awk '{s+=$1} END {print (s > 0)}'");
        EXPECT_EQ(mean, "1");
    }
}

// The AVI holds the sound of the deck's WAVE render, as long, and as many
// pictures as the render wrote, the last frame cut short by the end
// included; the mpeg4 compressor keys every 15th and the NTSC rate is
// stored as 2997/100.
TEST_F(AviRenderTest, TheAviIsAsLongAsTheWaveAndHoldsEveryWrittenFrame) {
    SaveSetup(1);
    std::string printed;
    const std::string wave = Path("deck1.wav");
    ASSERT_EQ(Render(1, wave, "", &printed, kWaveHarness), 0) << printed;
    const std::string waveSamples = ToolOutput("soxi -s '" + wave + "'");
    const struct {
        const char* compressor;
        const char* fps;
        const char* rate;
    } cases[] = {{"FFV1", "25", "25/1"}, {"MJPG", "29.97", "2997/100"}, {"FMP4", "29.97", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compressor);
        const std::string out = Path(std::string(c.compressor) + ".avi");
        ASSERT_EQ(Render(1, out, std::string("--compressor ") + c.compressor + " --fps " + c.fps,
                         &printed),
                  0)
            << printed;
        const size_t at = printed.find("framesWritten ");
        ASSERT_NE(at, std::string::npos) << printed;
        const long written = std::atol(printed.c_str() + at + 14);
        EXPECT_GT(written, 0);
        EXPECT_EQ(Probe(out, "-select_streams v -show_entries stream=nb_frames"),
                  std::to_string(written));
        // ffprobe guesses mpeg4's rate from its own headers: the stored rate
        // is the same for every compressor.
        if (*c.rate) {
            EXPECT_EQ(Probe(out, "-select_streams v -show_entries stream=r_frame_rate"), c.rate);
        }
        // The sound's length in samples, which is its duration at the rate.
        EXPECT_EQ(Probe(out, "-select_streams a -show_entries stream=nb_frames"), waveSamples);
        EXPECT_EQ(
            ToolOutput("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -f s16le - | md5sum"),
            ToolOutput("sox '" + wave + "' -t raw - | md5sum"));
        if (std::string(c.compressor) == "FMP4") {
            std::string keys, expected;
            const std::string flags = Probe(out, "-select_streams v -show_entries packet=flags");
            long n = 0;
            for (size_t from = 0; from <= flags.size(); ++n) {
                const size_t end = std::min(flags.find('\n', from), flags.size());
                if (flags.compare(from, 1, "K") == 0)
                    keys += std::to_string(n) + " ";
                from = end + 1;
            }
            for (long k = 0; k < written; k += 15)
                expected += std::to_string(k) + " ";
            EXPECT_EQ(keys, expected);
        }
    }
}

// The program to run after the render gets the file as one argument in the
// place of "/$", and the rest of its arguments as written.
TEST_F(AviRenderTest, TheProgramAfterTheRenderGetsItsArguments) {
    SaveSetup(1);
    const std::string script = Path("record me.sh"), args = Path("args.txt");
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.part' && mv '%s.part' '%s'\n",
                     args.c_str(), args.c_str(), args.c_str());
        std::fclose(f);
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    }
    const std::string out = Path("recorded.avi");
    std::string printed;
    ASSERT_EQ(
        Render(1, out, "--compressor MJPG --program '\"" + script + "\" -v /$ --to=x'", &printed),
        0)
        << printed;
    // The program runs on after the render returns: wait for what it wrote.
    for (int i = 0; i < 1000 && !std::filesystem::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ToolOutput("cat '" + args + "'"), "-v\n" + out + "\n--to=x");
}

// A 1 MB limit finishes the file with its one message; the render fails.
TEST_F(AviRenderTest, TheSizeLimitStopsTheRender) {
    SaveSetup(1);
    const std::string out = Path("limited.avi");
    std::string printed;
    EXPECT_EQ(Render(1, out, "--compressor FFV1 --limit 1000000", &printed), 1) << printed;
    EXPECT_NE(printed.find("message 12257"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("rendu s'arr"), std::string::npos) << printed; // no second message
    EXPECT_EQ(ToolOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"), "");
}

} // namespace
} // namespace studio
