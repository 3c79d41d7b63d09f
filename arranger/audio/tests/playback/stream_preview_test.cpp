// The stream preview through the file device, in wave-out and ring modes:
// the stream's values, then silence, and the unit stops by itself; a second
// start of the same file stops it, another file replaces it.

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/files/media/media_kind.h"
#include "platform/audio/null_backend.h"

namespace {

// Plays sox and ffmpeg test files through the stream preview on manual clocks, timers and devices,
// so no real sound hardware or waiting is involved. Each test installs a playback environment of
// its own locals, starts a preview by path and reads the outcome from the shared state behind
// Playback(). With the file device the recorded values are compared with the source; the other
// tests look only at flags, the open preview and drawn frames. Units must be closed and the
// frame's queue pumped before the environment is reset, because it points at those locals.
class StreamPreviewTest : public PlaybackTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        // Goes before the base class, which closes the units and resets the environment; a test
        // that left early on a failed assertion may still have a preview open.
        CloseStreamPreview();
        PlaybackTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    std::string Tone(const std::string& name, double seconds, int channels) {
        const std::string path = Path(name);
        // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The two sines give a stereo file different channels, so swapped channels would show up
        // in the comparison.
        EXPECT_EQ(std::system(("sox -D -n -r 44100 -b 16 -c " + std::to_string(channels) + " " +
                               path + " synth " + std::to_string(seconds) +
                               " sine 300 sine 500 vol 0.5 >/dev/null 2>&1")
                                  .c_str()),
                  0);
        return path;
    }
    // Numbers the recordings of one test; googletest builds a new fixture object for each test, so
    // it starts at 0 again.
    int records = 0;
    static std::vector<int16_t> WaveValues(const std::string& path) { return ReadWaveData(path); }

    // Plays the preview of a file through the file device until it stops,
    // and returns what the device recorded.
    std::vector<int16_t> Record(bool ring, const std::string& source) {
        // A recording of its own each time: the device goes on with a file.
        const std::string out = Path("out" + std::to_string(++records) + ".wav");
        platform::ManualClock clock;
        platform::FileAudioBackend backend(out, clock, false);
        platform::ManualTimer timer;
        InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
        if (ring) {
            EXPECT_EQ(EnableDirectSoundOutput(), 1);
            OptionFlags2 |= OPT2_RING_OUTPUT;
        }
        StartStreamPreview(source.c_str());
        EXPECT_NE(Playback().CurrentStreamPreview, nullptr);
        EXPECT_EQ(Playback().PlayingFlag.load(), 1);
        // Each round is 5 ms of manual time, so a 0.7 s tone needs roughly 140 rounds and the
        // limit of 5000 only keeps a preview that never ends from hanging the test. Pump()
        // delivers the wave-out done messages, while the timer drives the ring, so one loop serves
        // both modes.
        for (int i = 0; i < 5000 && Playback().PlayingFlag.load(); ++i) {
            clock.advance(5);
            PollPlayPosition(&Playback().PlayUnits[0]);
            backend.service();
            timer.fire();
            Pump();
        }
        EXPECT_EQ(Playback().PlayingFlag.load(), 0) << "the preview ends by itself";
        // Running out of data clears only PlayingFlag; the preview object stays until this check
        // closes it.
        CheckStreamPreviewEnd();
        EXPECT_EQ(Playback().CurrentStreamPreview, nullptr) << "and is closed at the next check";
        StopPreviewPlay();
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
        return ReadWaveData(out);
    }
};

TEST_P(StreamPreviewTest, TheStreamThenSilenceAndTheUnitStops) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const std::string source = Tone("tone" + std::to_string(channels) + ".wav", 0.7, channels);
        const std::vector<int16_t> want = WaveValues(source);
        const std::vector<int16_t> got = Record(GetParam(), source);
        // Must be an ASSERT: the three-iterator std::equal below reads want.size() values from got
        // without checking its end.
        ASSERT_GE(got.size(), want.size()) << "values lost at the end";
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
        const auto tail = got.begin() + static_cast<std::ptrdiff_t>(want.size());
        EXPECT_EQ(std::count(tail, got.end(), int16_t{0}), got.end() - tail)
            << "behind the stream only silence";
        // The tail is counted in values, so it is divided by the channels to compare frames.
        EXPECT_LT((got.end() - tail) / channels, 2 * PreviewBufferLength) << "and not for long";
        EXPECT_EQ(CurrentFileFormat.kind, 105);
        // The estimate of the stream's length, within its rounding.
        EXPECT_NEAR(CurrentFileFormat.length, static_cast<int32_t>(want.size()) / channels, 1);
    }
}

TEST_P(StreamPreviewTest, SameFileStopsAnotherReplaces) {
    platform::ManualClock clock;
    platform::NullAudioBackend backend(clock, false);
    platform::ManualTimer timer;
    InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
    if (GetParam()) {
        ASSERT_EQ(EnableDirectSoundOutput(), 1);
        OptionFlags2 |= OPT2_RING_OUTPUT;
    }
    // The clock is never advanced in this test, so neither tone can run out and every change of
    // state comes from a start. One file is stereo and the other mono, which lets pu_Channels tell
    // which of them the unit plays.
    const std::string a = Tone("a.wav", 2, 2), b = Tone("b.wav", 2, 1);
    StartStreamPreview(a.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    EXPECT_EQ(Playback().PlayingFlag.load(), 1);
    StartStreamPreview(b.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    char name[260];
    Playback().CurrentStreamPreview->GetFileName(name, sizeof name);
    EXPECT_EQ(std::string(name), b);
    EXPECT_EQ(Playback().PlayingFlag.load(), 1);
    EXPECT_EQ(Playback().PlayUnits[0].pu_Channels, 1u);
    StartStreamPreview(b.c_str());
    EXPECT_EQ(Playback().CurrentStreamPreview, nullptr);
    EXPECT_EQ(Playback().PlayingFlag.load(), 0);
    EXPECT_EQ(Playback().PlayState.load(), 0);
    // A file that is no media starts nothing.
    std::ofstream(Path("text.mp3")) << "words";
    // The temporary ofstream is closed at the end of its statement, so the text is on disk before
    // this start.
    StartStreamPreview(Path("text.mp3").c_str());
    EXPECT_EQ(Playback().CurrentStreamPreview, nullptr);
    EXPECT_EQ(Playback().PlayingFlag.load(), 0);
    CloseAllPlayUnits();
    Pump();
    InstallPlaybackEnvironment({});
}

// A video preview draws one frame a tick of the file list's timer, only
// while the program is in front, and closes at the end of the stream; a
// video container without pictures is previewed as audio.
TEST_F(StreamPreviewTest, VideoFramesFollowTheTimer) {
    platform::ManualClock clock;
    platform::NullAudioBackend backend(clock, false);
    platform::ManualTimer timer;
    InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
    const std::string movie = Path("movie.mpg");
    // 25 frames a second for 0.4 s gives the 10 frames counted below.
    ASSERT_EQ(std::system(("ffmpeg -y -f lavfi -i testsrc=s=64x48:r=25:d=0.4 -c:v mpeg1video " +
                           movie + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // Static so that the lambda can reach it without a capture, and therefore set to 0 separately
    // for repeated runs in one process.
    static int drawn;
    drawn = 0;
    VideoImportSeams seams;
    // Adds 1 only for a picture of the movie's own width, 64.
    seams.drawFrame = [](const uint32_t*, int32_t width, int32_t) { drawn += width == 64; };
    const VideoImportSeams previous = InstallVideoImportSeams(seams);
    StartStreamPreview(movie.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    EXPECT_TRUE(Playback().CurrentStreamPreview->HasVideo());
    EXPECT_EQ(Playback().PlayingFlag.load(), 0) << "a video preview plays no sound";
    CheckStreamPreviewEnd();
    CheckStreamPreviewEnd();
    EXPECT_EQ(drawn, 2);
    services.SetForeground(false);
    CheckStreamPreviewEnd();
    EXPECT_EQ(drawn, 2) << "nothing while the program is behind others";
    services.SetForeground(true);
    // Two frames are already drawn, so eight remain before the close; the limit of 20 stops the
    // loop if the preview never closes.
    for (int i = 0; i < 20 && Playback().CurrentStreamPreview != nullptr; ++i)
        CheckStreamPreviewEnd();
    EXPECT_EQ(drawn, 10);
    EXPECT_EQ(Playback().CurrentStreamPreview, nullptr);

    const std::string sound = Path("sound.mpg");
    ASSERT_EQ(std::system(("ffmpeg -y -f lavfi -i sine=d=0.5 -c:a mp2 -f mpeg " + sound +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    StartStreamPreview(sound.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    EXPECT_FALSE(Playback().CurrentStreamPreview->HasVideo());
    EXPECT_EQ(Playback().PlayingFlag.load(), 1);
    CloseStreamPreview();
    InstallVideoImportSeams(previous);
    CloseAllPlayUnits();
    Pump();
    InstallPlaybackEnvironment({});
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamPreviewTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Becomes the suffix of the test name, where googletest accepts only
                             // letters, digits and underscores.
                             return std::string(info.param ? "Ring" : "WaveOut");
                         });

} // namespace
