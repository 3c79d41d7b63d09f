// MIDI objects played with an arrangement through the file device: the
// loop-back port receives exactly the bytes and times computed from the
// objects, on the manual clock that runs the audio.

#include <filesystem>
#include <ostream>
#include <sstream>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/midi_fixture.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "platform/audio/null_backend.h"

namespace {

// One message as the port got it: its time in milliseconds from the start of play, and its raw
// bytes. The defaulted comparison lets whole lists be checked at once, so order, time and content
// must all match.
struct Sent {
    int64_t ms;
    std::vector<uint8_t> bytes;
    bool operator==(const Sent&) const = default;
};

// gtest finds this by its name and argument type when a comparison fails. The cast to int keeps a
// byte from printing as a character, and the return to decimal keeps the next message's time
// readable: {2500, {0x90, 60, 100}} prints as "2500: 90 3c 64".
void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.ms << ":";
    for (uint8_t b : s.bytes) {
        *os << " " << std::hex << int{b} << std::dec;
    }
}

constexpr int32_t kSecond = 44100;

// One row of the table: how the object is placed and changed, and what the port must then receive.
// Positions, lengths and fades count audio frames, while stopMs and the expected times are
// milliseconds. The defaults are neutral, so a row names only what it changes.
struct PlayCase {
    const char* name;
    std::vector<TickEvent> events; // division 96: 192 ticks a second at 120 BPM
    int32_t start = 0;
    int32_t sourceStart = 0;
    int32_t frames = 4 * kSecond;
    int32_t fadeIn = 0;
    int32_t fadeOut = 0;
    int32_t volume = 65535;
    int32_t trackVolume = 0x7FFF;
    int32_t transpose = 0;
    double sync = 1.0;
    int32_t loopEnd = 0;  // looped object when above 0
    int32_t rangeEnd = 0; // a looping play range [0, rangeEnd) when above 0
    int64_t stopMs = 0;   // stop a looping play here
    std::vector<Sent> expected;
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

// At 192 ticks a second, tick 480 is 2500 ms and tick 576 is 3000 ms.
const std::vector<TickEvent> kNote = {{480, 0x90, 60, 100}, {576, 0x80, 60, 0}};

PlayCase Case(const char* name) {
    PlayCase c;
    c.name = name;
    c.events = kNote;
    return c;
}

std::vector<PlayCase> Cases() {
    std::vector<PlayCase> cases;
    auto add = [&](PlayCase c) { cases.push_back(std::move(c)); };
    {
        PlayCase c = Case("Tick480IsTwoSecondsFiveHundred");
        c.expected = {{2500, {0x90, 60, 100}}, {3000, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("ObjectPlacedLaterAndCut");
        // The entry starts at 1 s and skips 2 s of its source, so the note at 2.5 s sounds at 1 +
        // 2.5 - 2 = 1.5 s.
        c.start = kSecond;
        c.sourceStart = 2 * kSecond;
        c.frames = 2 * kSecond;
        c.expected = {{1500, {0x90, 60, 100}}, {2000, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("SyncFactorDoublesEveryTime");
        // Both expected times lie past 4000 ms, the entry's length at factor 1, so the entry's end
        // has to move with the factor as well.
        c.sync = 2.0;
        c.expected = {{5000, {0x90, 60, 100}}, {6000, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("FadeInScalesTheVelocity");
        // The note starts 2.5 s into a 4 s fade: 100 x 2.5 / 4 = 62.5, cut to 62.
        c.fadeIn = 4 * kSecond;
        c.expected = {{2500, {0x90, 60, 62}}, {3000, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("FadeOutScalesTheVelocity");
        // The fade covers the last 2 s of a 4 s entry. At 2.5 s there is 1.5 s left, so the
        // velocity is 100 x 1.5 / 2 = 75.
        c.fadeOut = 2 * kSecond;
        c.expected = {{2500, {0x90, 60, 75}}, {3000, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("EntryAndTrackVolumes");
        // A track volume of 0 stands for half, not for silence: 100 x 0.5 for the entry x 0.5 for
        // the track gives 25.
        c.volume = 32768;
        c.trackVolume = 0;
        c.expected = {{2500, {0x90, 60, 25}}, {3000, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("Transposed");
        c.transpose = 12;
        c.expected = {{2500, {0x90, 72, 100}}, {3000, {0x80, 72, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("TransposedOffTheKeyboardIsNotPlayed");
        // Key 5 would become -7, so its note-on and note-off are both dropped. Key 70 becomes 58
        // at 600 / 192 = 3.125 s, and having no note-off in the file it is ended with the entry at
        // 4000 ms.
        c.events = {{480, 0x90, 5, 100}, {576, 0x80, 5, 0}, {600, 0x90, 70, 100}};
        c.transpose = -12;
        c.expected = {{3125, {0x90, 58, 100}}, {4000, {0x80, 58, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("LoopedObjectRepeatsPerPeriod");
        c.events = {{48, 0x90, 60, 100}, {96, 0x80, 60, 0}};
        c.frames = 3 * kSecond;
        // Three periods of 1 s fit into the 3 s entry, so the pair at 250 and 500 ms comes again
        // 1000 and 2000 ms later.
        c.loopEnd = kSecond;
        c.expected = {{250, {0x90, 60, 100}}, {500, {0x80, 60, 0}},    {1250, {0x90, 60, 100}},
                      {1500, {0x80, 60, 0}},  {2250, {0x90, 60, 100}}, {2500, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("NoteOffAtTheEntryEnd");
        c.frames = 114660; // 2.6 s
        c.expected = {{2500, {0x90, 60, 100}}, {2600, {0x80, 60, 0}}};
        add(c);
    }
    {
        PlayCase c = Case("NoteOffAtTheRangeWrapAndTheNextPassLater");
        c.rangeEnd = 119070; // 2.7 s
        // The range wraps at 2700 and 5400 ms, and each wrap ends the held note. The second pass
        // plays it at 2700 + 2500 = 5200 ms, and the stop comes just after the second wrap.
        c.stopMs = 5500;
        c.expected = {{2500, {0x90, 60, 100}},
                      {2700, {0x80, 60, 0}},
                      {5200, {0x90, 60, 100}},
                      {5400, {0x80, 60, 0}}};
        add(c);
    }
    return cases;
}

class MidiPlayback : public MidiObjectTest {
protected:
    // Plays the arrangement through the file device one millisecond at a
    // time, the MIDI player's timer firing after each; at is called at each
    // millisecond.
    void Play(ProjektInfo* song, int64_t stopMs, const std::function<void(int64_t)>& at = {}) {
        const std::string path = (folder / "out.wav").string();
        std::filesystem::remove(path);
        platform::FileAudioBackend backend(path, clock, false);
        platform::ManualTimer timer;
        // The backend and the timer are locals of this function, so the environment is emptied
        // again at its end, after the play units are closed.
        InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
        ASSERT_EQ(PlayDocument(song, 0, 0), 1);
        // The limit of 20000 ms keeps a play that does not end from hanging the test; the flag
        // check after the loop then reports it.
        for (int64_t ms = 1; ms < 20000 && Playback().PlayingFlag.load(); ++ms) {
            // The clock moves first, so the audio and the MIDI timer work at the same new time.
            // The callback and the stop come last and act after that millisecond's output.
            clock.advance(1);
            backend.service();
            Pump();
            PollPlayPosition(&Playback().PlayUnits[0]);
            midiTimer->fire();
            if (at) {
                at(ms);
            }
            if (stopMs > 0 && ms == stopMs) {
                StopPlayback();
            }
        }
        EXPECT_EQ(Playback().PlayingFlag.load(), 0);
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
    }

    std::vector<Sent> SentSinceStart() const {
        std::vector<Sent> out;
        for (const platform::MidiSent& s : ports.sent()) {
            out.push_back({s.timeMs - startMs, s.bytes});
        }
        return out;
    }

    // The parameterised test sets this before it plays. The two single tests leave it at 0, so
    // their times count from the clock's zero.
    int64_t startMs = 0;
};

class MidiPlayCases : public MidiPlayback, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(MidiPlayCases, SendsTheObjectsBytesAtTheirTimes) {
    const PlayCase& c = GetParam();
    SyncFX = c.sync;
    ProjektInfo* song = Arrangement(1, 2, 10 * kSecond);
    ProjektInfo* object = LoadObject(WriteMidi({c.events}), song);
    ASSERT_NE(object, nullptr);
    PlayListEntry* e = Place(song, 0, object, c.start, c.sourceStart, c.frames);
    e->ple_Volume = c.volume;
    e->ple_FadeIn = c.fadeIn;
    e->ple_FadeOut = c.fadeOut;
    e->ple_Transpose = c.transpose;
    // The tempo the tick arithmetic of the table rests on: 2 beats of 96 ticks a second.
    e->ple_Tempo = 120.0f;
    if (c.loopEnd > 0) {
        e->ple_Flags |= PLE_LOOPED;
        e->ple_LoopStart = 0;
        e->ple_LoopEnd = c.loopEnd;
    }
    TrackAt(song, 0)->si_Volume = c.trackVolume;
    PlayWholeOnce(song);
    if (c.rangeEnd > 0) {
        // Replaces the single pass set up just above, so it has to follow that call.
        song->pi_PlayFlags = 0;
        song->pi_MarkedRange.mr_End = c.rangeEnd;
    }
    startMs = clock.nowMs();
    Play(song, c.stopMs);
    EXPECT_EQ(SentSinceStart(), c.expected);
    // A stop sends nothing by itself: only a play to its end leaves no note.
    for (int t = 0; t < kMidiTracks && c.stopMs == 0; ++t) {
        EXPECT_EQ(CountSoundingNotes(t), 0) << "track " << t;
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Objects, MidiPlayCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MidiPlayback, TwoObjectsOnTwoTracksMergeInTime) {
    ProjektInfo* song = Arrangement(1, 2, 10 * kSecond);
    ProjektInfo* a = LoadObject(WriteMidi({kNote}, 96, "a.mid"), song);
    // Tick 96 is 0.5 s, which with the start at 2 s falls on 2500 ms, the same time as the other
    // object's note. The expected list puts track 0 first on such a tie.
    ProjektInfo* b =
        LoadObject(WriteMidi({{{96, 0x91, 40, 80}, {192, 0x81, 40, 0}}}, 96, "b.mid"), song);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int t = 0; t < 2; ++t) {
        TrackAt(song, t)->si_Volume = 0x7FFF;
    }
    Place(song, 0, a, 0, 0, 4 * kSecond)->ple_Volume = 65535;
    Place(song, 1, b, 2 * kSecond, 0, 4 * kSecond)->ple_Volume = 65535;
    PlayWholeOnce(song);
    Play(song, 0);
    const std::vector<Sent> expected = {{2500, {0x90, 60, 100}},
                                        {2500, {0x91, 40, 80}},
                                        {3000, {0x80, 60, 0}},
                                        {3000, {0x81, 40, 0}}};
    EXPECT_EQ(SentSinceStart(), expected);
}

TEST_F(MidiPlayback, HeldNoteEndsWhenItsObjectIsDeletedDuringPlay) {
    ProjektInfo* song = Arrangement(1, 2, 10 * kSecond);
    // Tick 24 is 125 ms and tick 576 is 3000 ms, so the note is sounding when its object goes at
    // 1000 ms.
    ProjektInfo* object = LoadObject(WriteMidi({{{24, 0x90, 60, 100}, {576, 0x80, 60, 0}}}), song);
    ASSERT_NE(object, nullptr);
    PlayListEntry* e = Place(song, 0, object, 0, 0, 4 * kSecond);
    e->ple_Volume = 65535;
    TrackAt(song, 0)->si_Volume = 0x7FFF;
    PlayWholeOnce(song);
    Play(song, 0, [&](int64_t ms) {
        if (ms == 1000) {
            DeletePlayListEntry(TrackAt(song, 0), e);
        }
    });
    const std::vector<Sent> sent = SentSinceStart();
    // Exactly two messages: the note-off the file holds at 3000 ms must not follow the early one.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Sent{125, {0x90, 60, 100}}));
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x80, 60, 0}));
    EXPECT_GE(sent[1].ms, 1000) << "not before the deletion";
    EXPECT_LT(sent[1].ms, 2000) << "within the buffers mixed ahead, not at the file's note-off";
    EXPECT_EQ(CountSoundingNotes(0), 0);
}

} // namespace
