// Compressed and container media imported through the stream readers:
// fixtures made by ffmpeg and sox in the test, the projects compared with
// the tools' own decodes.

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/mpeg_codec.h"
#include "arranger/audio/import/stream_import.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_loader.h"
#include "libs/paths/paths.h"
#include "platform/media/avi_writer.h"
#include "platform/media/tests/tool_output.h"

namespace {

class StreamImportTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        MediaImport().ContinueFlag = 1;
        MaxWaveLen = 2097152;
        previousSeams = InstallVideoImportSeams({});
    }
    void TearDown() override {
        InstallVideoImportSeams(previousSeams);
        for (ProjektInfo* p : imported)
            DeleteProjekt(p);
        PlaybackTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    static void Run(const std::string& command) { ASSERT_EQ(RunTool(command), 0) << command; }
    static std::string Output(const std::string& command) { return ToolOutput(command); }
    // The tool's decode of a file as 16-bit values at its rate and channels.
    std::vector<int16_t> ToolDecode(const std::string& file, int channels, int rate) {
        const std::string raw = Path("tool.raw");
        Run("ffmpeg -y -i " + file + " -f s16le -ac " + std::to_string(channels) + " -ar " +
            std::to_string(rate) + " " + raw);
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> values(bytes.size() / 2);
        std::memcpy(values.data(), bytes.data(), values.size() * 2);
        return values;
    }
    // Our decode is the tool's once the decoder's priming is aligned: at
    // most one MPEG frame apart at the start and as long within a frame; past
    // the first frames the values differ by the rounding of the float
    // decoders at most. A silent gap in the import would differ by far more.
    static void ExpectAlignedEqual(const std::vector<int16_t>& got,
                                   const std::vector<int16_t>& want, int channels) {
        const size_t frame = 1152 * static_cast<size_t>(channels);
        ASSERT_LE(got.size(), want.size() + frame);
        ASSERT_GE(got.size() + frame, want.size());
        ASSERT_GT(want.size(), 4 * frame);
        int best = INT32_MAX;
        for (size_t skip = 0; skip <= frame && skip < got.size(); skip += channels) {
            const size_t n = std::min(got.size() - skip, want.size());
            int worst = 0;
            for (size_t i = 2 * frame; i + frame < n && worst <= best; ++i)
                worst = std::max(worst, std::abs(got[i + skip] - want[i]));
            best = std::min(best, worst);
        }
        EXPECT_LE(best, 2) << "no alignment within a frame gives the tool's values";
    }
    // The project's values interleaved as the file's frames.
    static std::vector<int16_t> ProjectValues(ProjektInfo* p) {
        const int32_t channels = ProjectChannels(p);
        std::vector<int16_t> values(static_cast<size_t>(p->pi_Size) * channels);
        EXPECT_EQ(ReadProjectFrames(p, 0, p->pi_Size, values.data()), p->pi_Size);
        return values;
    }
    ProjektInfo* Import(const std::string& file, int32_t forceHd = 0) {
        GetFileNamePart(file.c_str(), CurrentFileName);
        int32_t length = 0, channels = 0;
        ProjektInfo* p = ImportStreamFile(file.c_str(), &length, &channels, forceHd);
        if (p != nullptr)
            imported.push_back(p);
        return p;
    }
    std::vector<ProjektInfo*> imported;
    VideoImportSeams previousSeams;
};

// Each fixture imports with the tool's rate and channels, and its values are
// the tool's decode; a mono stream has no silence inserted between blocks.
TEST_F(StreamImportTest, ImportedValuesAreTheToolsDecode) {
    struct Case {
        const char* name;
        const char* make;
        int rate;
        int channels;
    } cases[] = {
        {"cbr.mp3", "-f lavfi -i sine=f=440:d=3 -ac 2 -c:a libmp3lame -b:a 128k", 44100, 2},
        {"vbr.mp3", "-f lavfi -i sine=f=300:d=2.5 -ac 2 -c:a libmp3lame -q:a 4 -write_xing 0",
         44100, 2},
        {"mono.mp3", "-f lavfi -i sine=f=500:d=2:r=22050 -ac 1 -c:a libmp3lame -b:a 64k", 22050, 1},
        {"tune.wma", "-f lavfi -i sine=f=700:d=2 -ac 2 -c:a wmav2 -b:a 128k", 44100, 2},
        {"clip.mpg",
         "-f lavfi -i testsrc=s=64x48:d=2 -f lavfi -i sine=d=2:r=48000 -ac 2 -c:v "
         "mpeg1video -c:a mp2 -shortest",
         48000, 2},
        {"deep.wav", "-f lavfi -i sine=f=800:d=1.5:r=32000 -ac 2 -c:a pcm_s24le", 32000, 2},
        {"float.wav", "-f lavfi -i sine=f=900:d=1:r=44100 -ac 1 -c:a pcm_f32le", 44100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(c.name);
        Run(std::string("ffmpeg -y ") + c.make + " " + file);
        ProjektInfo* p = Import(file);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pi_Rate, c.rate);
        EXPECT_EQ(ProjectChannels(p), c.channels);
        EXPECT_EQ(p->pi_TrackCount, c.channels);
        const std::vector<int16_t> want = ToolDecode(file, c.channels, c.rate);
        ExpectAlignedEqual(ProjectValues(p), want, c.channels);
    }
}

// Either way the project reads back as the tool's decode: an HD project
// longer than the pages held in memory keeps what went back to its files.
TEST_F(StreamImportTest, LongStreamsGoToDiskShortOnesStayInRam) {
    struct Case {
        double seconds;
        bool hd;
    } cases[] = {{30, true}, {10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::string file = Path("long" + std::to_string(int(c.seconds)) + ".mp3");
        Run("ffmpeg -y -f lavfi -i sine=d=" + std::to_string(c.seconds) +
            " -ac 2 -c:a libmp3lame " + file);
        ProjektInfo* p = Import(file);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->pi_TrackCount, 2);
        const bool hd = (FirstTrack(p)->si_Flags & MEM_DISK) != 0;
        EXPECT_EQ(hd, c.hd);
        if (c.hd) {
            const std::string name = "long" + std::to_string(int(c.seconds)) + ".HDP";
            EXPECT_STREQ(p->pi_Name, name.c_str());
            EXPECT_EQ(std::string(p->pi_Folder).rfind(HDDirectory, 0), 0u);
        }
        EXPECT_NEAR(p->pi_Size, c.seconds * 44100, 1152);
        ExpectAlignedEqual(ProjectValues(p), ToolDecode(file, 2, 44100), 2);
    }
    // The same file once more finds its project in the HD folder: without a
    // new name from the user nothing is imported and nothing overwritten.
    const std::string again = Path("long30.mp3");
    ProjektInfo* first = imported.front();
    ASSERT_EQ(SaveProjekt(first, 0), 1);
    const auto saved =
        std::filesystem::last_write_time(std::filesystem::path(first->pi_Folder) / first->pi_Name);
    EXPECT_EQ(Import(again), nullptr);
    EXPECT_EQ(services.Texts("RunFileDialog").size(), 1u);
    EXPECT_EQ(
        std::filesystem::last_write_time(std::filesystem::path(first->pi_Folder) / first->pi_Name),
        saved);
}

// Unsigned 8-bit data come in as 16-bit values: 0x80 is silence.
TEST_F(StreamImportTest, EightBitMiddleIsZero) {
    const std::string file = Path("eight.wav");
    Run("sox -D -n -r 8000 -c 1 -b 8 -e unsigned " + file + " trim 0 0.5");
    ProjektInfo* p = Import(file);
    ASSERT_NE(p, nullptr);
    const std::vector<int16_t> values = ProjectValues(p);
    ASSERT_EQ(values.size(), 4000u);
    EXPECT_EQ(std::count(values.begin(), values.end(), int16_t{0}), 4000);
}

// A stream that gives more than its header announced (a second file behind
// the first one's frame count) keeps its tail: the project grows past the
// estimate and ends at the frames delivered.
TEST_F(StreamImportTest, FramesPastTheAnnouncedDurationAreKept) {
    const std::string full = Path("full.flac"), cut = Path("cut.flac");
    Run("ffmpeg -y -f lavfi -i sine=f=440:d=2 -ac 1 " + full);
    // The stream header announces half of the samples the frames hold.
    std::ifstream in(full, std::ios::binary);
    std::vector<char> b{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(b.size(), 26u);
    const uint64_t total = (static_cast<uint64_t>(b[21] & 15) << 32) |
                           (static_cast<uint64_t>(static_cast<uint8_t>(b[22])) << 24) |
                           (static_cast<uint64_t>(static_cast<uint8_t>(b[23])) << 16) |
                           (static_cast<uint64_t>(static_cast<uint8_t>(b[24])) << 8) |
                           static_cast<uint8_t>(b[25]);
    ASSERT_EQ(total, 88200u);
    const uint64_t half = total / 2;
    b[21] = static_cast<char>((b[21] & 0xF0) | ((half >> 32) & 15));
    for (int k = 0; k < 4; ++k)
        b[22 + k] = static_cast<char>(half >> (24 - 8 * k));
    std::ofstream(cut, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));

    CAudioStreamReader reader;
    ASSERT_EQ(reader.Open(cut.c_str()), 0);
    StreamFormat f{};
    reader.GetFormat(&f);
    EXPECT_EQ(f.sf_Duration * 44100 / 10000000, 44100) << "the header's length";
    reader.Close();
    int32_t length = 0;
    int32_t channels = 0;
    GetFileNamePart(cut.c_str(), CurrentFileName);
    ProjektInfo* p = ImportStreamFile(cut.c_str(), &length, &channels, 0);
    ASSERT_NE(p, nullptr);
    imported.push_back(p);
    EXPECT_EQ(length, 44100);
    const std::vector<int16_t> want = ToolDecode(cut, 1, 44100);
    ASSERT_EQ(want.size(), 88200u);
    EXPECT_EQ(p->pi_Size, 88200);
    EXPECT_TRUE(ProjectValues(p) == want);
}

// A ".qmp" file is MPEG audio at its own rate; the loader sends kind 105
// files through the importer.
TEST_F(StreamImportTest, QmpImportsAtItsOwnRateThroughTheLoader) {
    InstallStreamImporter();
    const std::string file = Path("voice.qmp");
    Run("ffmpeg -y -f lavfi -i sine=f=330:d=1.2:r=22050 -ac 1 -c:a libmp3lame -f mp3 " + file);
    int32_t length = 0, channels = 0;
    ProjektInfo* p = DecodeMpegFile(file.c_str(), &length, &channels, 0);
    ASSERT_NE(p, nullptr);
    imported.push_back(p);
    EXPECT_EQ(p->pi_Rate, 22050);
    EXPECT_EQ(channels, 1);
    ExpectAlignedEqual(ProjectValues(p), ToolDecode(file, 1, 22050), 1);

    // Decoded into an HD project longer than the pages held in memory.
    const std::string longer = Path("speech.qmp");
    Run("ffmpeg -y -f lavfi -i sine=f=330:d=10:r=22050 -ac 1 -c:a libmp3lame -f mp3 " + longer);
    GetFileNamePart(longer.c_str(), CurrentFileName);
    ProjektInfo* hd = DecodeMpegFile(longer.c_str(), &length, &channels, 1);
    ASSERT_NE(hd, nullptr);
    imported.push_back(hd);
    EXPECT_TRUE(FirstTrack(hd)->si_Flags & MEM_DISK);
    ExpectAlignedEqual(ProjectValues(hd), ToolDecode(longer, 1, 22050), 1);

    const std::string mp3 = Path("drop.mp3");
    Run("ffmpeg -y -f lavfi -i sine=d=0.5 -c:a libmp3lame " + mp3);
    ProjektInfo* loaded = LoadMediaFile(mp3.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(loaded, nullptr);
    imported.push_back(loaded);
    EXPECT_EQ(loaded->pi_Rate, 44100);
    StreamFileImporter = nullptr;
}

TEST_F(StreamImportTest, MissingOrSilentFilesGiveNoProject) {
    std::ofstream(Path("text.mp3")) << "no sound";
    EXPECT_EQ(Import(Path("text.mp3")), nullptr);
    EXPECT_EQ(Import(Path("missing.mp3")), nullptr);
    EXPECT_TRUE(services.Texts("MessageBox").empty());
}

TEST_F(StreamImportTest, GrowthStopsAtTheSizeLimit) {
    NewProjektParams r{};
    r.np_Length = 100;
    r.np_Bits = 16;
    r.np_Flags = MEM_RAM;
    r.np_TrackCount = 2;
    r.np_Name = "grow";
    r.np_Folder = HDDirectory;
    r.np_Kind = KIND_PHYSICAL;
    r.np_Rate = 44100;
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    imported.push_back(p);
    EXPECT_EQ(GrowObjectSamples(p, 5000), 1);
    EXPECT_EQ(p->pi_Size, 5000);
    EXPECT_EQ(FirstTrack(p)->si_Length, 5000);
    // 2 tracks x 2 bytes: 535,000,001 frames are 2,140,000,004 bytes.
    EXPECT_EQ(GrowObjectSamples(p, 535000001), 0);
    EXPECT_EQ(p->pi_Size, 5000);
}

// The conversion of a video container: one video stream of the source's
// size and frame count in the HD folder, made by the chosen compressor; Esc
// ends it with the frames so far.
TEST_F(StreamImportTest, VideoBecomesAnAviInTheHdFolder) {
    const std::string file = Path("movie.mpg");
    Run("ffmpeg -y -f lavfi -i testsrc=s=96x64:r=25:d=2 -f lavfi -i sine=d=2 -c:v mpeg1video "
        "-c:a mp2 " +
        file);
    static int drawn;
    static RecordingServices* keys;
    drawn = 0;
    keys = &services;
    VideoImportSeams seams;
    seams.chooseCompressor = [] { return platform::FindVideoCompressor("MJPG"); };
    static std::string made;
    seams.createVideoProject = [](const char* path, ProjektInfo*, float, void*) -> ProjektInfo* {
        made = path;
        return nullptr;
    };
    InstallVideoImportSeams(seams);
    int32_t length = 0, channels = 0;
    EXPECT_EQ(ImportDirectShowFile(file.c_str(), &length, &channels, nullptr, 120.0f, nullptr),
              nullptr);
    const std::string avi = (std::filesystem::path(HDDirectory) / "movie.AVI").string();
    EXPECT_EQ(made, avi);
    EXPECT_EQ(Output("ffprobe -v error -count_frames -of compact=p=0:nk=1 -show_entries "
                     "stream=codec_name,codec_type,width,height,nb_read_frames " +
                     avi),
              "mjpeg|video|96|64|50\n");

    seams.drawFrame = [](const uint32_t*, int32_t, int32_t) {
        if (++drawn == 7)
            keys->SetKeyDown(0x1B, true);
    };
    seams.isVideoPreviewOpen = [] { return true; };
    InstallVideoImportSeams(seams);
    CVideoImportReader reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0);
    ASSERT_EQ(reader.PrepareVideoWrite(), 0);
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", Path("stopped.mpg").c_str());
    EXPECT_EQ(reader.ConvertToAvi(path, sizeof path), 0);
    services.SetKeyDown(0x1B, false);
    EXPECT_EQ(Output("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of "
                     "csv=p=0 " +
                     std::string(path)),
              "7\n");
}

} // namespace
