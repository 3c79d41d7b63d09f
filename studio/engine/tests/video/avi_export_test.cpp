/*
 * Exports a bank's pictures and a generated tone to AVI files, then reads them back with ffprobe
 * and ffmpeg to compare rate, key frames, pixels and samples. The fixture plays a test clip in
 * slot 2, answers the compressor dialog from a queue and keeps a copy of the frames echoed to the
 * monitor. Export makes a whole run: begin, one write per frame with its share of sound, finish.
 * The settings, the dialog, the echo and the byte limit outlive a test, so TearDown resets them.
 * The last test covers how a recorder's command line is split.
 */
#include "studio/engine/video/avi_export.h"

#include "resources/studio/resource.h"
#include "studio/engine/tests/engine_fixture.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/video_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace studio {
namespace {

namespace fs = std::filesystem;

// Collects standard output only; a command whose errors matter has to end in 2>&1. The exit status
// is dropped, so a command that could not start also gives an empty string.
std::string Output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AviExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseSourceStrings();
        SetStudioShell(&shell);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("avi_export_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        bank.NewSetup(0);
        bank.GetSlot(16)->player.videoFlags &= ~kVideoVisualisation;
        const std::string src = (dir / "src.avi").string();
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                               "testsrc=s=64x48:r=25:d=4 -c:v ffv1 '" +
                               src + "'")
                                  .c_str()),
                  0);
        SetupSlot& s = *bank.GetSlot(2);
        s.kind = kSlotVideo;
        ASSERT_TRUE(OpenSlotAviFile(src.c_str(), &s.player, bank.GetData()));
        s.player.videoState = kVideoPlaying;
        settings = GetAviExportSettings();
        GetCompressorChoice() = CompressorChoice{};
        // Each call takes the next fourcc from answers, and an empty queue acts as Cancel. The
        // preview is copied at once, because AviPreviewFrame returns null again after the export
        // has begun.
        SetCompressorDialog([this](CompressorChoice& c) {
            ++asked;
            if (const uint8_t* p = AviPreviewFrame())
                previews.emplace_back(p, p + kFrameHeaderBytes + LayerBytes(320, 240));
            if (answers.empty())
                return false;
            c.fourcc = answers.front();
            answers.erase(answers.begin());
            return true;
        });
        // Only the pixels behind the header are kept, so they can be compared directly with raw
        // decoded video.
        SetAviMonitorEcho([this](const uint8_t* frame) {
            echoed.emplace_back(frame + kFrameHeaderBytes,
                                frame + kFrameHeaderBytes + LayerBytes(320, 240));
        });
    }
    // The dialog and the echo capture this fixture, so they must be gone before it is destroyed.
    void TearDown() override {
        GetAviExportSettings() = settings;
        SetCompressorDialog(nullptr);
        SetAviMonitorEcho(nullptr);
        SetAviByteLimit(0);
        SetStudioShell(nullptr);
        fs::remove_all(dir);
    }
    // Frames of the slots with a tone's audio, a frame's share each.
    std::vector<int16_t> Export(const fs::path& out, int frames, uint32_t rate, uint32_t channels,
                                std::vector<int> forced = {}) {
        std::vector<int16_t> all;
        if (!BeginAviExport(&bank, rate, channels, out.string(), 1000))
            return all;
        const double fps = GetAviExportSettings().frameRate;
        int64_t position = 0;
        for (int i = 0; i < frames; ++i) {
            // The share is the running total less what was already written, so rounding never adds
            // up. At 44100 Hz and 29.97 fps the totals are 1471, 2942 and 4414, which gives shares
            // of 1471, 1471 and 1472.
            const auto n = static_cast<uint32_t>((i + 1) * rate / fps) - uint32_t(position);
            std::vector<int16_t> audio(n * channels);
            // The phase runs on from the samples already kept, so the tone has no jump between
            // frames. It advances with each interleaved sample, so in stereo left and right differ
            // and a swap would show.
            for (uint32_t k = 0; k < audio.size(); ++k)
                audio[k] = int16_t(8000 * std::sin(0.05 * double(all.size() + k)));
            if (std::find(forced.begin(), forced.end(), i) != forced.end()) {
                // A forced key frame as the compressor's caller asks for it.
                EXPECT_EQ(CompressAviFrame(RenderExportFrame(&bank, 320, 240, buffers[0].data(),
                                                             buffers[1].data()),
                                           i, true),
                          1);
                // The answer is the number of sound bytes: at 25 fps in stereo 1764 * 2 * 2 =
                // 7056.
                EXPECT_EQ(WriteAviExportFrame(audio.data(), n, i, position, true, channels),
                          n * channels * 2);
            } else if (WriteAviExportFrame(audio.data(), n, i, position, false, channels) == 0) {
                // A refused frame's sound is not added, so the returned samples are those the
                // writer accepted. The finish call below is still made and must answer 1 then too.
                break;
            }
            all.insert(all.end(), audio.begin(), audio.end());
            position += n;
        }
        EXPECT_EQ(FinishAviExport(out.string()), 1);
        return all;
    }
    std::string Probe(const fs::path& f, const std::string& what) {
        return Output("ffprobe -v error " + what + " '" + f.string() + "'");
    }

    testing::RecordingShell shell;
    fs::path dir;
    CSetupBank bank;
    AviExportSettings settings;
    std::vector<std::string> answers;
    int asked = 0;
    std::vector<std::vector<uint8_t>> previews;
    std::vector<std::vector<uint8_t>> echoed;
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(40 + 320 * 240 * 3),
                                       std::vector<uint8_t>(40 + 320 * 240 * 3)};
};

TEST_F(AviExportTest, StreamsCarryTheHandlerRateAndSound) {
    struct Case {
        const char* fourcc;
        double fps;
        const char* rate;
        uint32_t sampleRate, channels;
    } cases[] = {{"FMP4", 25.0, "25/1", 44100, 2},
                 {"MJPG", 29.97, "2997/100", 44100, 2},
                 {"FFV1", 25.0, "25/1", 22050, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        GetAviExportSettings().frameRate = c.fps;
        // One answer for each file: a second question would find the queue empty and count as
        // Cancel.
        answers = {c.fourcc};
        const fs::path out = dir / (std::string(c.fourcc) + ".avi");
        Export(out, 20, c.sampleRate, c.channels);
        const std::string video = Probe(out, "-select_streams v -show_entries "
                                             "stream=codec_tag_string,r_frame_rate,nb_frames,"
                                             "width,height -of compact=p=0:nk=1");
        EXPECT_EQ(video, std::string(c.fourcc) + "|320|240|" + c.rate + "|20\n");
        const std::string audio = Probe(out, "-select_streams a -show_entries "
                                             "stream=codec_name,sample_rate,channels "
                                             "-of compact=p=0:nk=1");
        EXPECT_EQ(audio, "pcm_s16le|" + std::to_string(c.sampleRate) + "|" +
                             std::to_string(c.channels) + "\n");
        // Decodes the whole file and throws the result away; at this log level no output means no
        // decoding error.
        EXPECT_EQ(Output("ffmpeg -nostdin -v error -i '" + out.string() + "' -f null - 2>&1"), "");
    }
}

// Key frames every 15 frames and where forced (which restarts the count).
TEST_F(AviExportTest, KeyFramesComeEveryFifteenAndWhereForced) {
    answers = {"FMP4"};
    const fs::path out = dir / "keys.avi";
    Export(out, 50, 44100, 2, {20});
    const std::string flags =
        Probe(out, "-select_streams v -show_entries packet=flags -of csv=p=0");
    std::vector<int> keys;
    int n = 0;
    // Each line holds the flags of one packet, so n is the frame number. The last line may lack
    // its newline.
    for (size_t at = 0; at < flags.size(); ++n) {
        const size_t end = flags.find('\n', at);
        if (flags[at] == 'K')
            keys.push_back(n);
        at = end == std::string::npos ? flags.size() : end + 1;
    }
    // The forced key at 20 moves the next one from 30 to 20 + 15 = 35. The one after that would be
    // 50, beyond the last frame, 49.
    EXPECT_EQ(keys, (std::vector<int>{0, 15, 20, 35}));
}

// The lossless compressor keeps every rendered picture, the sound is the
// engine's byte for byte.
TEST_F(AviExportTest, PicturesAndSoundComeBackExactly) {
    answers = {"FFV1"};
    const fs::path out = dir / "exact.avi";
    const std::vector<int16_t> sound = Export(out, 8, 44100, 2);
    ASSERT_EQ(echoed.size(), 8u);
    // The echoed frames are bitmaps with the bottom row first, while ffmpeg writes the top row
    // first, hence vflip. The bgr24 format matches their byte order.
    Output("ffmpeg -nostdin -v error -y -i '" + out.string() +
           "' -vf vflip -f rawvideo -pix_fmt bgr24 '" + (dir / "v.raw").string() + "'");
    Output("ffmpeg -nostdin -v error -y -i '" + out.string() + "' -map 0:a -f s16le '" +
           (dir / "a.raw").string() + "'");
    const std::vector<uint8_t> video = Bytes(dir / "v.raw");
    ASSERT_EQ(video.size(), 8u * 320 * 240 * 3);
    // Each picture is 320 * 240 * 3 = 230400 bytes, so picture i starts at i * 230400 in the raw
    // file.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(std::equal(echoed[i].begin(), echoed[i].end(),
                               video.begin() + long(i * echoed[i].size())))
            << i;
    const std::vector<uint8_t> audio = Bytes(dir / "a.raw");
    ASSERT_EQ(audio.size(), sound.size() * 2);
    EXPECT_EQ(std::memcmp(audio.data(), sound.data(), audio.size()), 0);
}

// No compressor, or the refused one, brings the choice back, each time
// with the first picture to preview; Cancel deletes the file.
TEST_F(AviExportTest, TheChoiceComesBackAndCancelLeavesNoFile) {
    // The first two are turned down and MJPG is accepted, which makes three questions in one
    // BeginAviExport call.
    answers = {"msvc", "DIB ", "MJPG"};
    const fs::path out = dir / "chosen.avi";
    ASSERT_EQ(BeginAviExport(&bank, 44100, 2, out.string(), 1000), 1);
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(previews.size(), 3u);
    const std::vector<uint8_t>& first = previews[0];
    // A 24-bit bitmap header of the export's size, its image size filled in.
    std::vector<uint8_t> header(kFrameHeaderBytes);
    WriteFrameHeader(header.data(), 320, 240);
    const uint32_t image = LayerBytes(320, 240);
    // Offset 20 is the image size field, biSizeImage, of a Windows bitmap header.
    std::memcpy(header.data() + 20, &image, 4);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), first.begin()));
    // A black picture would match the header as well, so at least one pixel byte must be set.
    EXPECT_TRUE(std::any_of(first.begin() + kFrameHeaderBytes, first.end(),
                            [](uint8_t v) { return v != 0; }));
    EXPECT_TRUE(previews[1] == first && previews[2] == first);
    EXPECT_EQ(AviPreviewFrame(), nullptr);
    EXPECT_EQ(FinishAviExport(out.string()), 1);
    // The test's dialog sets only the fourcc, so these are the values an export runs with when the
    // user changes nothing else.
    EXPECT_EQ(GetCompressorChoice().keyFrameEvery, 15);
    EXPECT_EQ(GetCompressorChoice().quality, -1);

    // With no answers the first question is cancelled. That is the user's own choice, so no
    // message box may appear.
    answers = {};
    const fs::path cancelled = dir / "cancelled.avi";
    EXPECT_EQ(BeginAviExport(&bank, 44100, 2, cancelled.string(), 1000), 0);
    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_TRUE(shell.boxes.empty());
}

// At the size limit the file is finished, one message says why and the
// writer answers 0 so the render stops.
TEST_F(AviExportTest, TheSizeLimitFinishesTheFileWithOneMessage) {
    answers = {"FFV1"};
    // The sound alone is sure to reach this limit: 200 frames at 25 fps are 8 seconds, or 1411200
    // bytes, against 1048576, however small the pictures get.
    SetAviByteLimit(1 << 20);
    const fs::path out = dir / "limit.avi";
    Export(out, 200, 44100, 2);
    EXPECT_EQ(shell.boxes, std::vector<int>{IDS_AVI_SIZE_LIMIT});
    EXPECT_LT(echoed.size(), 200u);
    // The limit is no exact cap: the finished file may run past it by up to 512 KB.
    EXPECT_LE(fs::file_size(out), (1u << 20) + 512u * 1024);
    EXPECT_EQ(Output("ffmpeg -nostdin -v error -i '" + out.string() + "' -f null - 2>&1"), "");
}

TEST(RecorderArgumentsTest, TheFileNameTakesItsPlaceAsOneArgument) {
    // The mark may be "/$" or "\$", and text joined to it stays joined, as in "/$.wav". Without a
    // mark the name goes last. Quotes group words and are removed, while the blank in the file
    // name does not split it. An empty command gives no arguments at all, not even the file.
    struct Case {
        const char* command;
        std::vector<std::string> args;
    } cases[] = {
        {"enc.exe /$ -q", {"enc.exe", "/tmp/a b.avi", "-q"}},
        {"enc.exe", {"enc.exe", "/tmp/a b.avi"}},
        {"enc \\$ --out=x", {"enc", "/tmp/a b.avi", "--out=x"}},
        {"\"my enc\" -i /$.wav", {"my enc", "-i", "/tmp/a b.avi.wav"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecorderArguments(c.command, "/tmp/a b.avi"), c.args) << c.command;
    // A file name that holds the mark itself is put in once.
    EXPECT_EQ(RecorderArguments("enc /$ -q", "/tmp/$x/$.avi"),
              (std::vector<std::string>{"enc", "/tmp/$x/$.avi", "-q"}));
}

} // namespace
} // namespace studio
