#include "studio/shell/tests/deck_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace studio;
using namespace studio::testing;

namespace {

// The largest difference, both channels, between frames of the output and a
// source scaled by the deck's gain, over the source's frames from..to.
double Deviation(const int16_t* out, const int16_t* source, double gain, size_t from, size_t to) {
    double worst = 0;
    for (size_t i = 2 * from; i < 2 * to; ++i)
        worst = std::max(worst, std::abs(out[i] - gain * source[i]));
    return worst;
}

// The gain at which the output carries a source (least squares).
double Gain(const int16_t* out, const int16_t* source, size_t frames) {
    double os = 0, ss = 0;
    for (size_t i = 0; i < 2 * frames; ++i) {
        os += double(out[i]) * source[i];
        ss += double(source[i]) * source[i];
    }
    return ss > 0 ? os / ss : 0;
}

// A start-up list of two WAVE songs and a tagged MP3, played from the left
// deck through the real timer callback into the file device: at the first
// song's end the right deck plays the second and the left preloads the third.
TEST_F(MediaTest, ListPlayRunsSongOneThenSongTwoOnTheDecks) {
    const std::string c = Folder("c");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/one.wav synth 0.6 sine 440 gain -6");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/two.wav synth 0.8 sine 660 gain -6");
    RunTool("ffmpeg -loglevel error -y -f lavfi -i sine=f=880:d=1 -ac 2 -ar 44100 -c:a libmp3lame "
            "-b:a 128k -id3v2_version 3 -metadata title=Three -metadata artist=Band " +
            c + "/three.mp3");
    const std::string mpl = Path("StartUp.mpl");
    std::ofstream(mpl) << "[LIST]\nSong0=C:/one.wav\nSong1=C:/two.wav\nSong2=C:/three.mp3\n";

    const std::string out = Path("decks.wav");
    uint32_t bufferFrames = 0;
    {
        DeckRig rig(out, shell_);
        bufferFrames = rig.bufferFrames;
        CSetupBank& left = rig.left;
        CSetupBank& right = rig.right;

        SilentBox box;
        CPlayList list(&box);
        list.LoadFromFile(mpl);
        ASSERT_EQ(list.GetCount(), 3);
        list.deckPlayState = [](int d) {
            return static_cast<int>(ProgramDeckBanks().PlayState(d));
        };
        CDeckTransport decks(&list, &ProgramDeckBanks(), DeckView{});

        decks.OnPlay(0);
        ASSERT_EQ(left.GetPlayState(), 1u);
        EXPECT_STREQ(left.GetData()->setupPath, "C:/one.wav");
        EXPECT_STREQ(right.GetData()->setupPath, "C:/two.wav") << "preloaded";

        gTimerRunning = 1;
        size_t ends = 0;
        bool secondEnded = false;
        for (int64_t t = 0; t <= 3000 && !secondEnded; t += 4) {
            for (const int deck : rig.Tick(decks)) {
                if (ends++ == 1) {
                    EXPECT_EQ(deck, 1);
                    secondEnded = true;
                    break;
                }
                EXPECT_EQ(deck, 0);
                decks.OnSongEnded(deck);
                EXPECT_EQ(right.GetPlayState(), 1u);
                EXPECT_EQ(left.GetPlayState(), 0u);
                EXPECT_STREQ(left.GetData()->setupPath, "C:/three.mp3") << "preloaded";
            }
        }
        EXPECT_TRUE(secondEnded);
        gTimerRunning = 0;
        decks.StopBothDecks();
    }
    EXPECT_EQ(ToolOutput("soxi -r " + out), "44100");
    EXPECT_EQ(ToolOutput("soxi -c " + out), "2");
    EXPECT_EQ(
        ToolOutput("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " + out),
        "44100,2");

    const std::vector<uint8_t> bytes = WaveData(out);
    const std::vector<uint8_t> one = WaveData(Path("c/one.wav"));
    const std::vector<uint8_t> two = WaveData(Path("c/two.wav"));
    const auto* v = reinterpret_cast<const int16_t*>(bytes.data());
    const auto* s1 = reinterpret_cast<const int16_t*>(one.data());
    const auto* s2 = reinterpret_cast<const int16_t*>(two.data());
    const size_t n = bytes.size() / 4, n1 = one.size() / 4, n2 = two.size() / 4;
    // A voice fades in over its first 50 frames; the sines begin at 0, so a
    // song starts one frame before the first value that is not 0.
    constexpr size_t kFade = 50;
    auto firstSound = [&](size_t from) {
        while (from < n && v[2 * from] == 0 && v[2 * from + 1] == 0)
            ++from;
        return from;
    };
    const size_t start = firstSound(0) - 1;
    ASSERT_LT(start + n1 + n2, n + bufferFrames);
    const double seconds = std::stod(ToolOutput("soxi -D " + out));
    EXPECT_NEAR((seconds * 44100 - start), double(n1 + n2), bufferFrames);
    const double probed =
        std::stod(ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + out));
    EXPECT_NEAR(probed, seconds, 0.001);

    // Song 1 is in the file whole, sample for sample up to its last frame;
    // after it nothing of it sounds on, and song 2 follows within one buffer,
    // again sample for sample.
    const double gain = Gain(v + 2 * start, s1, n1);
    EXPECT_NEAR(gain, 1.0, 0.01);
    EXPECT_LT(Deviation(v + 2 * start, s1, gain, kFade, n1), 64);
    const size_t joined = firstSound(start + n1) - 1;
    const long gap = static_cast<long>(joined) - static_cast<long>(start + n1);
    ASSERT_GE(gap, 0) << "song 1 sounds on after its end";
    EXPECT_LE(gap, static_cast<long>(bufferFrames)) << "the gap at the change";
    const size_t heard = std::min(n2, n - joined);
    ASSERT_GT(heard, n2 / 2);
    // The crossfader in the middle gives the right deck 63/64 of the level.
    const double right = Gain(v + 2 * joined, s2, heard);
    EXPECT_NEAR(right, gain * 63 / 64, 0.01);
    EXPECT_LT(Deviation(v + 2 * joined, s2, right, kFade, heard), 64)
        << "song 2 alone after song 1, " << gap << " frames after its end";
}

} // namespace
