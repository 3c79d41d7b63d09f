// Movies made by ffmpeg in the test: their frames become AVI files in the HD
// folder, their sound AIFF files beside them, and the browser previews them.

#include <filesystem>
#include <fstream>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/movie_import.h"
#include "arranger/audio/import/stream_import.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/files/media/media_loader.h"
#include "libs/paths/paths.h"
#include "platform/media/avi_writer.h"
#include "platform/media/tests/tool_output.h"

namespace fs = std::filesystem;

namespace {

// Runs each movie import against real ffmpeg clips while replaced seams stand in for the
// compressor choice, the video project and the preview drawing. The seam lambdas capture nothing,
// so they report through the static members, which SetUp clears for each test. A test makes a clip
// with Movie, imports or previews it, then compares the paths in made and the files on disk with
// what the command line tools read from them.
class MovieImportTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        current = this;
        made.clear();
        drawn = 0;
        // drawn is raised before it is compared, so its first value is 1 and an escapeAt of 0
        // presses Esc at no frame.
        escapeAt = 0;
        VideoImportSeams seams;
        seams.chooseCompressor = [] { return platform::FindVideoCompressor("MJPG"); };
        seams.createVideoProject = [](const char* path, ProjektInfo*, float,
                                      void*) -> ProjektInfo* {
            made.push_back(path);
            // A project that is not null lets the import end in success, so a null result in a
            // test comes from the conversion itself.
            return current->Physical("video", 100, MEM_RAM);
        };
        seams.isVideoPreviewOpen = [] { return true; };
        seams.drawFrame = [](const uint32_t*, int32_t, int32_t) {
            if (++drawn == escapeAt)
                current->services.SetKeyDown(kKeyEscape, true);
        };
        previousSeams = InstallVideoImportSeams(seams);
        // Read before InstallMovieLoader runs, so that TearDown can put the earlier loader back.
        previousLoader = MovieFileLoader;
        InstallMovieLoader();
        services.SetForeground(true);
    }
    void TearDown() override {
        // The reader goes first, while the seams and the playback fixture it was opened under are
        // still in place.
        CloseVideoReader();
        services.SetKeyDown(kKeyEscape, false);
        MovieFileLoader = previousLoader;
        InstallVideoImportSeams(previousSeams);
        PlaybackTest::TearDown();
    }
    // testsrc 320 x 240 at 25 frames a second with a sine, 4 s.
    std::string Movie(const std::string& sub) {
        const fs::path dir = folder / sub;
        fs::create_directories(dir);
        const std::string file = (dir / "clip.mov").string();
        // The check is an EXPECT because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a string. The clip has 25 x 4 = 100 frames and 44100
        // x 4 = 176400 samples, the numbers the tests look for.
        EXPECT_EQ(RunTool("ffmpeg -y -f lavfi -i testsrc=s=320x240:r=25:d=4 -f lavfi -i "
                          "sine=f=440:d=4:r=44100 -c:v mjpeg -c:a pcm_s16le " +
                          file),
                  0);
        return file;
    }
    std::string Hd(const char* name) const { return (fs::path(HDDirectory) / name).string(); }

    static inline MovieImportTest* current = nullptr;
    static inline std::vector<std::string> made;
    static inline int drawn = 0;
    static inline int escapeAt = 0;
    VideoImportSeams previousSeams;
    ProjektInfo* (*previousLoader)(const char*, ProjektInfo*, int32_t) = nullptr;
};

// Both folders hold a clip.mov, so the two imports compete for one name in the HD folder. A
// different source has to get a numbered name, while the first source finds its own file again.
TEST_F(MovieImportTest, AMovieBecomesAVideoObjectAndAnotherFoldersMovieANewFile) {
    const std::string first = Movie("a");
    ProjektInfo* p = LoadMediaFile(first.c_str(), 0, nullptr, 120.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p->pi_MoviePath), first) << "the sound's source";
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], Hd("clip.AVI"));
    // The whole output is compared, so a second stream, which would add a line, fails the test
    // too.
    EXPECT_EQ(ToolOutput("ffprobe -v error -count_frames -of csv=p=0 -show_entries "
                         "stream=codec_type,width,height,nb_read_frames " +
                         Hd("clip.AVI")),
              "video,320,240,100\n");
    // Kept so that a later write to the first file shows up as a changed time.
    const auto firstTime = fs::last_write_time(Hd("clip.AVI"));

    const std::string second = Movie("b");
    ASSERT_NE(LoadMediaFile(second.c_str(), 0, nullptr, 120.0f, nullptr), nullptr);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1], Hd("clip_2.AVI"));
    EXPECT_EQ(fs::last_write_time(Hd("clip.AVI")), firstTime) << "the first import stays";

    // The same movie again takes its own file.
    ASSERT_NE(LoadVideoFile(first.c_str(), nullptr, 0), nullptr);
    // The last entry was clip_2.AVI before this load, so the check passes only if the project seam
    // was called again with the first file's path.
    EXPECT_EQ(made.back(), Hd("clip.AVI"));
    EXPECT_FALSE(fs::exists(Hd("clip_3.AVI")));
    EXPECT_EQ(services.Texts("MessageBox").size(), 0u);
}

// Each case runs through two entry points, LoadVideoFile and ImportDirectShowFile, which must
// agree on whether a project and a file are left behind.
TEST_F(MovieImportTest, AnInterruptedOrFailedConversionMakesAProjectOnlyWhenKept) {
    struct Case {
        const char* name;
        int answer; // 1 keeps, 0 drops the part
        bool hdIsAFile;
        bool project;
        bool file;
    };
    const Case cases[] = {
        {"Esc, then No", 0, false, false, false},
        {"Esc, then Yes", 1, false, true, true},
        {"the HD folder is a file", 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c is a reference into the array, so the pointer difference is the case's index: hd-0,
        // hd-1 and hd-2. A folder per case keeps the files of one out of the next.
        const fs::path hd = folder / (std::string("hd-") + std::to_string(&c - cases));
        if (c.hdIsAFile)
            std::ofstream(hd) << "x";
        else
            fs::create_directories(hd);
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", hd.c_str());
        const std::string movie = Movie("m");
        made.clear();
        services.Clear();
        drawn = 0;
        escapeAt = c.hdIsAFile ? 0 : 7;
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(road == 0 ? "movie" : "container import");
            // The previous conversion left Esc down and drawn at 7. Without both resets the second
            // road would start with the key held and never meet frame 7 again.
            services.SetKeyDown(kKeyEscape, false);
            drawn = 0;
            services.AnswerNext(c.answer);
            int32_t length = 0, channels = 0;
            std::error_code ec;
            // Removes the first road's result, so the checks below see only what this road made.
            // The error code overload keeps a failure, as when the HD folder is a file, from
            // throwing.
            fs::remove(hd / "clip.AVI", ec);
            ProjektInfo* p = road == 0 ? LoadVideoFile(movie.c_str(), nullptr, 0) : [&] {
                // The container road takes the movie under an AVI name.
                const std::string avi = (folder / "m" / "clip.avi").string();
                // Later cases find the copy of an earlier one, and copy_file reports an error for
                // an existing target without this option.
                fs::copy_file(movie, avi, fs::copy_options::overwrite_existing);
                return ImportDirectShowFile(avi.c_str(), &length, &channels, nullptr, 120.0f,
                                            nullptr);
            }();
            EXPECT_EQ(p != nullptr, c.project);
            EXPECT_EQ(fs::exists(hd / "clip.AVI"), c.file);
            if (c.file) {
                // Esc goes down while frame 7 is drawn, and that frame still belongs to the kept
                // part.
                EXPECT_EQ(ToolOutput("ffprobe -v error -count_frames -of csv=p=0 -show_entries "
                                     "stream=nb_read_frames " +
                                     (hd / "clip.AVI").string()),
                          "7\n");
            }
            if (!c.hdIsAFile) {
                // The texts add up over the two roads, since Clear runs once per case: one
                // question after the first road, two after the second.
                EXPECT_EQ(services.Texts("MessageDlg").size(), std::size_t(road + 1));
            }
        }
    }
}

TEST_F(MovieImportTest, TheSoundBecomesAnAiffFileNamedAfterTheMovie) {
    const std::string movie = Movie("a");
    char out[kMaxPath] = "";
    ASSERT_EQ(ConvertMovieToAiff(movie.c_str(), out, sizeof out), 0);
    const std::string aiff = (folder / "a" / "clip.aiff").string();
    EXPECT_EQ(std::string(out), aiff);
    EXPECT_EQ(ToolOutput("soxi -t " + aiff), "aiff\n");
    EXPECT_EQ(ToolOutput("soxi -b " + aiff), "16\n");
    // Rate, channels and sample count are joined line by line. The first two come from the movie,
    // the last is 4 s at 44100.
    EXPECT_EQ(ToolOutput("soxi -r " + aiff) + ToolOutput("soxi -c " + aiff) +
                  ToolOutput("soxi -s " + aiff),
              ToolOutput("ffprobe -v error -select_streams a:0 -of csv=p=0 -show_entries "
                         "stream=sample_rate " +
                         movie) +
                  ToolOutput("ffprobe -v error -select_streams a:0 -of csv=p=0 -show_entries "
                             "stream=channels " +
                             movie) +
                  "176400\n");
    // Both sides are decoded to the same raw 16-bit form before hashing, so the container and its
    // byte order play no part in the comparison.
    EXPECT_EQ(ToolOutput("ffmpeg -v error -i " + aiff + " -f s16le - | md5sum"),
              ToolOutput("ffmpeg -v error -i " + movie + " -vn -f s16le - | md5sum"))
        << "the movie's sound as it is";

    // Again from the same movie: the same file; another sound of that name
    // stays and the new one takes the next name.
    ASSERT_EQ(ConvertMovieToAiff(movie.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), aiff);
    const std::string other = (folder / "b" / "clip.aiff").string();
    // Movie also creates folder b, so it has to run before the other sound can be written there.
    const std::string movieB = Movie("b");
    std::ofstream(other) << "another sound";
    // The call returns no project here, yet the sound file is still made, as the check of
    // clip_2.aiff shows.
    EXPECT_EQ(LoadQuickTimeFile(movieB.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(ToolOutput("cat " + other), "another sound");
    EXPECT_EQ(ToolOutput("soxi -s " + (folder / "b" / "clip_2.aiff").string()), "176400\n");

    std::ofstream(folder / "silent.mov") << "no movie";
    EXPECT_EQ(ConvertMovieToAiff((folder / "silent.mov").c_str(), out, sizeof out), 1);
    EXPECT_FALSE(fs::exists(folder / "silent.aiff"));
}

// Previewing works as a toggle per file: another file replaces the running preview, the same file
// ends it.
TEST_F(MovieImportTest, PreviewingTheFileBeingPreviewedEndsThePreview) {
    const std::string a = Movie("a");
    const std::string b = Movie("b");
    PreviewVideoFile(a.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    EXPECT_TRUE(Playback().CurrentStreamPreview->HasVideo());
    CheckStreamPreviewEnd();
    // The count is exactly 1, so opening the preview drew nothing through the seam and the single
    // timer call drew one frame.
    EXPECT_EQ(drawn, 1) << "the timer draws the next frame";
    PreviewVideoFile(b.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    char name[260];
    Playback().CurrentStreamPreview->GetFileName(name, sizeof name);
    EXPECT_EQ(std::string(name), b);
    PreviewVideoFile(b.c_str());
    EXPECT_EQ(Playback().CurrentStreamPreview, nullptr);
    EXPECT_EQ(InitQuickTime(), 1);
    EXPECT_EQ(ExitQuickTime(), 0);
}

} // namespace
