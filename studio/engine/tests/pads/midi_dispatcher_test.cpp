/*
 * Feeds packed MIDI messages into a setup bank and checks what comes out: words on a loop-back
 * MIDI port, messages posted to the recording shell, and state left in slots, note lists and
 * engine tracks. The fixture hooks its bank, shell and port into the engine by plain pointers,
 * which are cleared before the objects go. Sent words and posts pile up during a test, so later
 * checks compare with a count taken earlier or with the running total.
 */
#include "studio/engine/tests/engine_fixture.h"

#include "platform/midi/midi_out.h"
#include "studio/engine/setups/setup_bank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace studio;
using namespace studio::testing;

namespace {

// The dispatcher of bank 0 with its MIDI output on the loop-back port.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceStrings();
        SetStudioShell(&shell);
        std::string error;
        port = loopback.open(0, error);
        ASSERT_NE(port, nullptr);
        SetMidiOutSink(port.get());
        bank.NewSetup(0);
        bank.ResetNoteLists();
        gSetupBanks[0] = &bank;
    }
    void TearDown() override {
        SetMidiOutSink(nullptr);
        gSetupBanks[0] = nullptr;
        SetStudioShell(nullptr);
    }
    // A MIDI zone over keys lo..hi on channel 0, out on channel outChannel.
    SetupSlot* Zone(int n, uint32_t lo, uint32_t hi, uint32_t outChannel) {
        // Velocity limits, velocity map and transposition stay as NewSetup left them, so a test
        // changes just the ones it needs.
        SetupSlot* s = bank.GetSlot(n);
        s->active = 1;
        s->kind = kSlotMidiZone;
        s->keyLow = lo;
        s->keyHigh = hi;
        s->midiOutChannel = outChannel;
        return s;
    }
    // Packs each sent message low byte first, so a word compares directly with Msg(): the bytes 91
    // 48 7F become 0x7F4891.
    std::vector<uint32_t> Sent() {
        std::vector<uint32_t> words;
        for (const platform::MidiSent& m : loopback.sent()) {
            uint32_t w = 0;
            for (size_t i = 0; i < m.bytes.size(); ++i)
                w |= static_cast<uint32_t>(m.bytes[i]) << (8 * i);
            words.push_back(w);
        }
        return words;
    }
    void Play(std::initializer_list<uint32_t> messages) {
        for (uint32_t m : messages)
            bank.DispatchMidiEvent(m);
    }

    TempSettings settings;
    RecordingShell shell;
    platform::ManualClock clock;
    // Built from clock, so clock must be declared first; port follows and is therefore destroyed
    // before the system that opened it.
    platform::LoopbackMidiSystem loopback{clock};
    std::unique_ptr<platform::MidiOutPort> port;
    CSetupBank bank;
};

// Layers and ranges: every slot tests the message's own velocity; ranges are
// inclusive, a zero map entry rejects; velocity 0 is a note-off carrying the
// played velocity.
TEST_F(Dispatcher, LayersRangesAndTheMidiOutWords) {
    // This slot adds 50 to the velocity and stops at 127, so 100 goes out as 127 and 10 as 60.
    SetupSlot* a = Zone(0, 60, 72, 1);
    a->velocityOffset = 50;
    a->transpose = 12;
    // This slot takes key 60 alone, up to velocity 100, and its map blocks velocity 90, so presses
    // at 101 and 90 reach only the first slot.
    SetupSlot* b = Zone(1, 60, 60, 2);
    b->velocityHigh = 100;
    b->velocityMap[90] = 0;
    // The rows run in order on one bank: the releases in the second and fourth rows expect the
    // velocities of the presses just before them.
    const struct {
        uint32_t message;
        std::vector<uint32_t> words;
    } cases[] = {
        {Msg(0x90, 60, 100), {Msg(0x91, 72, 127), Msg(0x92, 60, 100)}},
        {Msg(0x90, 60, 0), {Msg(0x81, 72, 127), Msg(0x82, 60, 100)}},
        {Msg(0x90, 72, 10), {Msg(0x91, 84, 60)}},
        {Msg(0x80, 72, 0), {Msg(0x81, 84, 60)}},
        {Msg(0x90, 73, 10), {}},
        {Msg(0x90, 60, 101), {Msg(0x91, 72, 127)}},
        {Msg(0x90, 60, 90), {Msg(0x91, 72, 127)}},
        {Msg(0x91, 60, 90), {}},
        {Msg(0xF8, 0, 0), {}},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        bank.DispatchMidiEvent(c.message);
        const std::vector<uint32_t> all = Sent();
        const std::vector<uint32_t> now(all.begin() + static_cast<long>(seen), all.end());
        EXPECT_EQ(now, c.words) << std::hex << c.message;
        seen = all.size();
    }
    // A transposition past key 127 plays nothing; program 127 has no entry.
    a->transpose = 60;
    // 70 + 60 is 130, and key 70 lies outside the second slot's range.
    Play({Msg(0x90, 70, 100)});
    EXPECT_EQ(Sent().size(), seen);
    std::strcpy(bank.GetData()->controlBlock[5], "C:/five.wav");
    // Entry 5 has text, entry 6 was not filled and 127 is past the table, so one post results,
    // with the channel in wparam and a pointer to the text in lparam.
    Play({Msg(0xC3, 5, 0), Msg(0xC0, 127, 0), Msg(0xC0, 6, 0)});
    const auto programs = shell.Posts(WM_PROGRAM_CHANGE);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].wparam, 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(programs[0].lparam), "C:/five.wav");
}

// The SFX options, each on a slot of its own, over one series of keys.
TEST_F(Dispatcher, SfxOptions) {
    // In the first two rows the opening key sits at the end of the range: 0 cannot be a new
    // highest nor 127 a new lowest, so neither sounds. Legato with 1 needs one key already held,
    // so 60 is silent and 62 plays. Staccato with 1 refuses a key while another is held, so 62 is
    // silent and 64 plays after both releases.
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t x;
        std::vector<uint32_t> messages;
        std::vector<int> played; // keys sent as note-ons
    } cases[] = {
        {"highest only", 0x2, 0, {Msg(0x90, 0, 100), Msg(0x90, 5, 100), Msg(0x90, 3, 100)}, {5}},
        {"lowest only",
         0x1,
         0,
         {Msg(0x90, 127, 100), Msg(0x90, 50, 100), Msg(0x90, 60, 100)},
         {50}},
        {"legato x=1", 0x1000, 1, {Msg(0x90, 60, 100), Msg(0x90, 62, 100)}, {62}},
        {"staccato x=1",
         0x800,
         1,
         {Msg(0x90, 60, 100), Msg(0x90, 62, 100), Msg(0x80, 60, 0), Msg(0x80, 62, 0),
          Msg(0x90, 64, 100)},
         {60, 64}},
        {"third only",
         0x4000,
         3,
         {Msg(0x90, 1, 9), Msg(0x90, 2, 9), Msg(0x90, 3, 9), Msg(0x90, 4, 9), Msg(0x90, 5, 9),
          Msg(0x90, 6, 9)},
         {3, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The legato row ends with two keys still down; without a new setup and empty note lists
        // they would block the staccato row.
        bank.NewSetup(0);
        bank.ResetNoteLists();
        SetupSlot* s = Zone(4, 0, 127, 0);
        s->sfxFlags = c.flags;
        // Each row sets a single option, so x can go into both limit fields; the zeroed counter
        // makes the first press number one.
        s->playingMannerValue = c.x;
        s->noteNumberX = c.x;
        s->noteNumberCounter = 0;
        const size_t before = Sent().size();
        for (uint32_t m : c.messages)
            bank.DispatchMidiEvent(m);
        std::vector<int> played;
        const std::vector<uint32_t> all = Sent();
        for (size_t i = before; i < all.size(); ++i)
            if ((all[i] & 0xF0) == 0x90)
                played.push_back(static_cast<int>((all[i] >> 8) & 0x7F));
        EXPECT_EQ(played, c.played);
    }
    // A sustain message sets the note counter back.
    SetupSlot* s = bank.GetSlot(4);
    // Slot 4 still has the last row's counting option, and the counter must take this restart
    // value, not zero.
    s->noteNumberRestart = 2;
    Play({Msg(0xB0, 64, 127)});
    EXPECT_EQ(s->noteNumberCounter, 2u);
}

// Notes the pedal holds are freed with all their bookkeeping at the pedal's
// release: 600 of them in a row leave the pool whole and keys still sound.
TEST_F(Dispatcher, PedalHeldNotesDoNotLeakThePool) {
    SetupSlot* s = bank.GetSlot(2);
    s->active = 1;
    s->kind = kSlotSample;
    s->keyLow = 0;
    s->keyHigh = 127;
    // 0x800 with a limit of 8 refuses keys once that many count as held, so a count that the
    // pedal's release failed to lower would soon silence the slot.
    s->sfxFlags = 0x1 | 0x800;
    s->playingMannerValue = 8;
    SetupData* d = bank.GetData();
    for (int i = 0; i < 600; ++i) {
        // The key goes up while the pedal is down, so its note stays held until the pedal message
        // below.
        Play({Msg(0xB0, 64, 127), Msg(0x90, 30 + i % 40, 100), Msg(0x80, 30 + i % 40, 0)});
        ASSERT_NE(FindHeldNote(255, 0, &d->heldNotes), nullptr) << "held by the pedal";
        Play({Msg(0xB0, 64, 0)});
    }
    EXPECT_EQ(d->notePoolCount, kNotePoolSize);
    EXPECT_EQ(s->noteCounter, 0);
    Play({Msg(0x90, 20, 100)});
    EXPECT_NE(FindHeldNote(20, 0, &d->heldNotes), nullptr);
    // One sounding key takes two pool entries.
    EXPECT_EQ(d->notePoolCount, kNotePoolSize - 2);
}

TEST_F(Dispatcher, Controllers) {
    SetupSlot* thru = Zone(3, 0, 127, 5);
    thru->sfxFlags = 0x10 | 0x20;
    // The last message is on channel 1, which the slot does not listen to, so three words go out,
    // with their data bytes unchanged.
    Play({Msg(0xB0, 64, 100), Msg(0xB0, 1, 33), Msg(0xE0, 0x10, 0x40), Msg(0xB1, 64, 0)});
    // The pedal is stored as fully down: 100 becomes 127 here, while the forwarded word keeps 100.
    EXPECT_EQ(bank.GetData()->channelState[0], 127);
    EXPECT_EQ(bank.GetData()->channelState[1], 0);
    const std::vector<uint32_t> expected = {Msg(0xB5, 64, 100), Msg(0xB5, 1, 33),
                                            Msg(0xE5, 0x10, 0x40)};
    EXPECT_EQ(Sent(), expected);
    thru->sfxFlags = 0x10 | 0x10000;
    thru->controllerTarget = 200;
    thru->storedValueIndex = 3;
    Play({Msg(0xB0, 2, 44)});
    EXPECT_EQ(thru->storedValues[3], 44) << "a controller above 127 is kept, not sent";
    EXPECT_EQ(Sent().size(), 3u);

    // The crossfader sets the position of the first 16 slots of both banks.
    CSetupBank right;
    right.NewSetup(1);
    gSetupBanks[1] = &right;
    Play({Msg(0xB0, 16, 10)});
    EXPECT_EQ(bank.GetSlot(0)->crossfadePosition, 10u);
    EXPECT_EQ(right.GetSlot(15)->crossfadePosition, 10u);
    EXPECT_EQ(right.GetSlot(16)->crossfadePosition, 63u);
    // TearDown clears only entry 0, and this bank is a local, so its entry has to be emptied
    // before the test ends.
    gSetupBanks[1] = nullptr;

    // The pedal release after a deck change clears all 16 channels.
    Play({Msg(0xB7, 64, 127)});
    // While this is set, a pedal release on channel 0 also clears the other channels, and serving
    // it sets the flag back to 0.
    gSustainResetPending = 1;
    Play({Msg(0xB0, 64, 0)});
    EXPECT_EQ(bank.GetData()->channelState[7], 0);
    EXPECT_EQ(gSustainResetPending.load(), 0u);
    // Neither the crossfader message nor the pedal on channel 7 sent a word, so the total is 20.
    EXPECT_EQ(Sent().size(), 3u + 1u + 16u)
        << "the slot's pedal thru, then the reset of every channel";
}

// Controller 7 sets the level of the unmuted sample slots that send on its
// channel; controller 70 the filter of the bank's engine track of the channel.
TEST_F(Dispatcher, VolumeAndFilterControllers) {
    CSoundEngine engine(44100, clock);
    SetMainEngine(&engine);
    SetupSlot* slots[3] = {bank.GetSlot(4), bank.GetSlot(5), bank.GetSlot(6)};
    for (SetupSlot* s : slots) {
        s->active = 1;
        s->kind = kSlotSample;
        s->midiOutChannel = 2;
        s->wave.volume = 32768;
        s->wave.level = 32768;
        s->wave.stateFlags = kStateSyncUnmuted;
    }
    slots[1]->wave.stateFlags = 0;
    slots[2]->midiOutChannel = 3;
    engine.GetTrack(2)->active = 1;
    Play({Msg(0xB2, 7, 64), Msg(0xB2, 70, 32)});
    // The level drops by the distance from full, 127 - 64 = 63: 63 * 32768 / 127 is 16254 in whole
    // numbers, which leaves 16514.
    EXPECT_EQ(slots[0]->wave.level, 32768u - 63u * 32768u / 127u);
    EXPECT_EQ(slots[1]->wave.level, 32768u) << "a muted loop keeps its level";
    EXPECT_EQ(slots[2]->wave.level, 32768u) << "another channel";
    EXPECT_EQ(engine.GetTrack(2)->filterController, 32);
    // 32 * 16384 / 127 gives 4128, while the track of the next channel stays at 16384.
    EXPECT_EQ(engine.GetTrack(2)->cutoff, 32 * 16384 / 127);
    EXPECT_EQ(engine.GetTrack(3)->cutoff, 16384);
    // The engine is a local, so the global must let go of it before it is destroyed.
    SetMainEngine(nullptr);
}

TEST_F(Dispatcher, VideoSlotsPostTheirNotes) {
    SetupSlot* v = bank.GetSlot(16);
    v->active = 1;
    Play({Msg(0x90, 47, 99), Msg(0x80, 47, 0)});
    const auto on = shell.Posts(WM_VIDEO_NOTE_ON);
    const auto off = shell.Posts(WM_VIDEO_NOTE_OFF);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(off.size(), 1u);
    // The slot index, 16, sits in the upper half of wparam.
    EXPECT_EQ(on[0].wparam, 16u << 16);
    EXPECT_EQ(on[0].lparam, static_cast<intptr_t>(Msg(0x90, 47, 99)));
    // The off message has a zero status byte and carries the velocity of the press, 99, not the 0
    // of the release.
    EXPECT_EQ(off[0].lparam, static_cast<intptr_t>(Msg(0x00, 47, 99)));
}

// A start or stop of the bank lets go of the video pads a hold keeps, with
// no note-off.
TEST_F(Dispatcher, StartAndStopReleaseHeldVideoPads) {
    // The hold state is set up anew in each pass, because the stop in the first pass has already
    // cleared it.
    for (bool start : {false, true}) {
        SCOPED_TRACE(start ? "start" : "stop");
        SlotPlayerPart& p = bank.GetSlot(16)->player;
        p.holdFlags = 1;
        p.lastVelocity = 99;
        p.lastNote = 47;
        const size_t offs = shell.Posts(WM_VIDEO_NOTE_OFF).size();
        start ? bank.Start() : bank.Stop();
        EXPECT_EQ(p.holdFlags, 0u);
        EXPECT_EQ(p.lastVelocity, 0u);
        EXPECT_EQ(p.lastNote, 0u);
        EXPECT_EQ(shell.Posts(WM_VIDEO_NOTE_OFF).size(), offs);
    }
}

} // namespace
