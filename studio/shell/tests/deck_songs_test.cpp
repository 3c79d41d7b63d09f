#include "studio/shell/tests/deck_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>

using namespace studio;
using namespace studio::testing;

namespace {

// What a start-up list played from the left deck left behind.
struct Played {
    std::string out;                   // the file device's WAVE
    std::vector<std::string> messages; // every message box, in order
    std::vector<int> endedDecks;       // WM_SEQUENCE_END, in order
    std::vector<int64_t> endedAtMs;
    bool playLit[2] = {false, false};
    std::string songInfo[2];
    std::string length[2];
    int songs = 0;
};

class DeckSongs : public MediaTest {
protected:
    // Plays the list from the left deck through the real timer callback
    // into the file device until the list ends or limitMs passed.
    Played PlayList(const std::string& mplText, int64_t limitMs,
                    const std::function<void(int64_t ms, CSetupBank& left)>& during = {},
                    const std::function<void(int64_t ms, CDeckTransport& decks)>& withDecks = {}) {
        Played p;
        const std::string mpl = Path("StartUp.mpl");
        std::ofstream(mpl) << mplText;
        p.out = Path("decks" + std::to_string(runs_++) + ".wav");
        DeckRig rig(p.out, shell_);
        CSetupBank& left = rig.left;
        CSetupBank& right = rig.right;
        {
            SilentBox box;
            CPlayList list(&box);
            list.LoadFromFile(mpl);
            p.songs = list.GetCount();
            list.deckPlayState = [](int d) {
                return static_cast<int>(ProgramDeckBanks().PlayState(d));
            };
            DeckView view;
            view.setPlayButton = [&p](int d, int state) { p.playLit[d] |= state == 1; };
            view.showLoadingNotice = [&p](int d) { p.songInfo[d] = "<loading>"; };
            view.setSongInfo = [&p](int d, const std::string& text) { p.songInfo[d] = text; };
            view.setLength = [&p](int d, const std::string& text) { p.length[d] = text; };
            view.postNotice = [](uint32_t message, int d) {
                GetStudioShell()->PostMainWindow(message, 0, d);
            };
            CDeckTransport decks(&list, &ProgramDeckBanks(), view);
            decks.OnPlay(0);
            gTimerRunning = 1;
            size_t loaded = 0;
            for (int64_t t = 0; t <= limitMs; t += 4) {
                const auto done = shell_.Posts(WM_SETUP_LOADED);
                for (; loaded < done.size(); ++loaded)
                    decks.OnSetupLoaded(static_cast<int>(done[loaded].lparam));
                if (t > 0 && !decks.ListPlayActive() && left.GetPlayState() == 0 &&
                    right.GetPlayState() == 0)
                    break;
                if (during)
                    during(t, left);
                if (withDecks)
                    withDecks(t, decks);
                for (const int deck : rig.Tick(decks)) {
                    p.endedDecks.push_back(deck);
                    p.endedAtMs.push_back(rig.clock.nowMs());
                    decks.OnSongEnded(deck);
                }
            }
            gTimerRunning = 0;
            decks.StopBothDecks();
        }
        std::lock_guard<std::mutex> lock(shell_.mutex);
        p.messages = shell_.texts;
        p.messages.insert(p.messages.end(), shell_.boxTexts.begin(), shell_.boxTexts.end());
        shell_.texts.clear();
        shell_.boxTexts.clear();
        shell_.posts.clear();
        return p;
    }
    int runs_ = 0;
};

// The frames of a 16-bit stereo WAVE, as one channel's absolute peaks per
// 10 ms, so that where sound is can be told.
std::vector<int> PeaksPer10Ms(const std::string& wave) {
    const std::vector<uint8_t> bytes = WaveData(wave);
    const auto* v = reinterpret_cast<const int16_t*>(bytes.data());
    std::vector<int> peaks;
    for (size_t f = 0; f < bytes.size() / 4; ++f) {
        if (f % 441 == 0)
            peaks.push_back(0);
        peaks.back() =
            std::max({peaks.back(), std::abs(int{v[2 * f]}), std::abs(int{v[2 * f + 1]})});
    }
    return peaks;
}

// Seconds of output up to the last 10 ms that sounds.
double SoundingSeconds(const std::vector<int>& peaks) {
    size_t last = 0;
    for (size_t i = 0; i < peaks.size(); ++i)
        if (peaks[i] > 64)
            last = i + 1;
    return last * 0.01;
}

double Probe(const std::string& file) {
    return std::stod(
        ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + file));
}

std::vector<uint8_t> Mp3Tone(const std::string& path, double seconds) {
    RunTool("ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
            " -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k " + path);
    return FileBytes(path);
}

// Songs that play, and songs that cannot be opened, each alone in a start-up
// list on the left deck.
TEST_F(DeckSongs, SongTable) {
    const std::string c = Folder("c");
    const std::string outside = Folder("elsewhere");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/tone.wav synth 0.5 sine 440 gain -6");
    RunTool("sox -n -r 44100 -c 2 -b 16 '" + outside +
            "/Linux Song.wav' synth 0.5 sine 440 gain -6");
    WriteBytes(c + "/empty.wav", {});
    std::vector<uint8_t> noise(20000);
    std::mt19937 random(7);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    WriteBytes(c + "/random.mp3", noise);
    const std::vector<uint8_t> mp3 = Mp3Tone(c + "/whole.mp3", 2);
    // Cut short: its header still promises the whole length.
    WriteBytes(c + "/cut.mp3", std::vector<uint8_t>(mp3.begin(), mp3.begin() + mp3.size() / 2));
    // 4 KB of zeros before the first frame header.
    std::vector<uint8_t> zeros(4096);
    zeros.insert(zeros.end(), mp3.begin(), mp3.end());
    WriteBytes(c + "/zeros.mp3", zeros);
    // A free-format first frame (bit-rate index 0): its length is not in its
    // header.
    std::vector<uint8_t> free = mp3;
    size_t first = 0;
    if (free.size() > 10 && std::equal(free.begin(), free.begin() + 3, "ID3"))
        first =
            10 + (size_t{free[6]} << 21 | size_t{free[7]} << 14 | size_t{free[8]} << 7 | free[9]);
    ASSERT_EQ(free[first], 0xFF);
    free[first + 2] &= 0x0F;
    WriteBytes(c + "/free.mp3", free);
    const double whole = Probe(c + "/whole.mp3");
    const double cutData =
        std::stod(ToolOutput("ffmpeg -v error -i " + c + "/cut.mp3 -f s16le - | wc -c")) / 176400;
    ASSERT_GT(Probe(c + "/cut.mp3"), cutData + 0.5) << "the header promises more than there is";

    struct Case {
        std::string path;
        double seconds; // sound expected; 0: the file cannot be opened
        const char* name;
    } cases[] = {
        {"C:\\tone.wav", 0.5, nullptr},       {outside + "/Linux Song.wav", 0.5, nullptr},
        {"C:/missing.wav", 0, "missing.wav"}, {"C:/empty.wav", 0, "empty.wav"},
        {"C:/random.mp3", 0, "random.mp3"},   {"C:/cut.mp3", cutData, nullptr},
        {"C:/zeros.mp3", whole, nullptr},     {"C:/free.mp3", whole, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        const Played p = PlayList("[LIST]\nSong0=" + k.path + "\n", 4000);
        ASSERT_EQ(p.songs, 1);
        const std::vector<int> peaks = PeaksPer10Ms(p.out);
        if (k.seconds == 0) {
            std::string all;
            for (const std::string& m : p.messages)
                all += "[" + m + "]";
            EXPECT_EQ(p.messages.size(), 1u) << all;
            if (p.messages.empty())
                continue;
            EXPECT_NE(p.messages[0].find(k.name), std::string::npos) << p.messages[0];
            EXPECT_EQ(p.messages[0].find("could not open file"), std::string::npos)
                << "in the program's language: " << p.messages[0];
            EXPECT_FALSE(p.playLit[0]);
            EXPECT_EQ(p.songInfo[0], "") << "the notice goes and no title stays";
            EXPECT_EQ(SoundingSeconds(peaks), 0);
            continue;
        }
        EXPECT_TRUE(p.messages.empty()) << p.messages.front();
        EXPECT_TRUE(p.playLit[0]);
        EXPECT_EQ(p.endedDecks, std::vector<int>{0});
        EXPECT_NEAR(SoundingSeconds(peaks), k.seconds, 0.06);
        // The deck ends where the sound ends, and nothing but silence
        // follows it.
        if (p.endedAtMs.empty())
            continue;
        EXPECT_NEAR(p.endedAtMs[0] * 0.001, k.seconds, 0.25);
        const size_t after = static_cast<size_t>(k.seconds * 100) + 2;
        size_t loud = 0;
        for (size_t i = after; i < peaks.size() && !loud; ++i)
            loud = peaks[i] > 64 ? i : 0;
        EXPECT_EQ(loud, 0u) << "sound at " << loud * 0.01 << " s";
        EXPECT_NE(ToolOutput("sox " + p.out + " -n stat 2>&1 | grep 'Maximum amplitude'"), "");
    }
}

// A start-up list of an MP3, a FLAC and an Ogg song, started on the left
// deck: the decks take turns and all three sound, one after the other.
TEST_F(DeckSongs, EveryKindOfTheMediaRoadPlaysInTurn) {
    const std::string c = Folder("c");
    RunTool(
        "ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=1 -ac 2 -ar 44100 -c:a libmp3lame " +
        c + "/one.mp3");
    RunTool("ffmpeg -loglevel error -y -f lavfi -i sine=f=660:d=1 -ac 2 -ar 44100 " + c +
            "/two.flac");
    RunTool("ffmpeg -loglevel error -y -f lavfi -i sine=f=880:d=1 -ac 2 -ar 44100 -c:a libvorbis " +
            c + "/three.ogg");
    const Played p =
        PlayList("[LIST]\nSong0=C:/one.mp3\nSong1=C:/two.flac\nSong2=C:/three.ogg\n", 6000);
    ASSERT_EQ(p.songs, 3);
    EXPECT_TRUE(p.messages.empty()) << p.messages.front();
    EXPECT_EQ(p.endedDecks, (std::vector<int>{0, 1, 0}));
    const std::vector<int> peaks = PeaksPer10Ms(p.out);
    EXPECT_NEAR(SoundingSeconds(peaks), 3.0, 0.15);
    // Sound all through: no song is skipped or cut.
    size_t silent = 0;
    for (size_t i = 5; i + 5 < static_cast<size_t>(SoundingSeconds(peaks) * 100); ++i)
        silent += peaks[i] <= 64;
    EXPECT_LE(silent, 10u) << "the changes leave short gaps at most";
}

// Zero crossings per second of the left channel over a span of the output.
double Frequency(const std::string& wave, double from, double to) {
    const std::vector<uint8_t> bytes = WaveData(wave);
    const auto* v = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t a = static_cast<size_t>(from * 44100), b = static_cast<size_t>(to * 44100);
    size_t crossings = 0;
    for (size_t f = a + 1; f < b && 2 * f < bytes.size() / 2; ++f)
        crossings += (v[2 * f - 2] < 0) != (v[2 * f] < 0);
    return crossings / 2.0 / (to - from);
}

// The pitch knob moves a playing song's pitch and speed with its sequence:
// 20 % up sounds 20 % higher and the song ends that much sooner.
TEST_F(DeckSongs, PitchMovesThePlayingSong) {
    const std::string c = Folder("c");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "/tone.wav synth 2 sine 441 gain -6");
    const Played p =
        PlayList("[LIST]\nSong0=C:/tone.wav\n", 4000, [](int64_t ms, CSetupBank& left) {
            if (ms == 500)
                left.SetPitch(20.0);
        });
    EXPECT_TRUE(p.messages.empty());
    ASSERT_EQ(p.endedDecks, std::vector<int>{0});
    EXPECT_NEAR(Frequency(p.out, 0.1, 0.4), 441, 5);
    EXPECT_NEAR(Frequency(p.out, 0.8, 1.4), 441 * 1.2, 5);
    const double end = 0.5 + 1.5 / 1.2;
    EXPECT_NEAR(p.endedAtMs[0] * 0.001, end, 0.1);
    EXPECT_NEAR(SoundingSeconds(PeaksPer10Ms(p.out)), end, 0.1);
}

// Letting go of the position slider moves the playing song there: a song
// whose second half is another tone, moved at 0.5 s to its middle, back from
// its second half to its first, or to its end, sounds the new place within
// 0.1 s, whether or not the options let a start overwrite the queued output.
TEST_F(DeckSongs, ThePositionSliderMovesTheSong) {
    const std::string c = Folder("c");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c +
            "/halves.wav synth 2 sine 441 gain -6 : synth 2 sine 882 gain -6");
    const struct {
        int64_t atMs;
        int position;         // of 200
        double before, after; // 0: silence
    } cases[] = {{500, 100, 441, 882}, {2500, 20, 882, 441}, {1000, 200, 441, 0}};
    for (const uint32_t overwrite : {0u, 1u})
        for (const auto& k : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "at " << k.atMs << " to " << k.position << " overwrite " << overwrite);
            const Played p = PlayList("[LIST]\nSong0=C:/halves.wav\n", k.atMs + 600, {},
                                      [&k, overwrite](int64_t ms, CDeckTransport& decks) {
                                          if (ms == 0)
                                              GetMainEngine()->SetBufferMode(overwrite);
                                          if (ms == k.atMs)
                                              decks.SeekDeck(0, k.position, 200);
                                      });
            EXPECT_TRUE(p.messages.empty());
            const double at = k.atMs * 0.001;
            EXPECT_NEAR(Frequency(p.out, at - 0.15, at - 0.02), k.before, 5);
            if (k.after > 0) {
                EXPECT_NEAR(Frequency(p.out, at + 0.1, at + 0.35), k.after, 5);
            } else {
                const std::vector<int> peaks = PeaksPer10Ms(p.out);
                EXPECT_NEAR(SoundingSeconds(peaks), at, 0.1);
                ASSERT_EQ(p.endedDecks, std::vector<int>{0});
                EXPECT_NEAR(p.endedAtMs[0] * 0.001, at, 0.1);
            }
        }
}

} // namespace
