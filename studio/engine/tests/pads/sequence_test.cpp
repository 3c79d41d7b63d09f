#include "studio/engine/tests/engine_fixture.h"

#include "platform/midi/midi_out.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/setups/setup_bank.h"

#include <gtest/gtest.h>

#include <memory>

using namespace studio;
using namespace studio::testing;

namespace {

class Sequence : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceStrings();
        SetStudioShell(&shell);
        SetTimerClock(&clock);
        std::string error;
        port = loopback.open(0, error);
        SetMidiOutSink(port.get());
        bank.NewSetup(0);
        bank.ResetNoteLists();
        gSetupBanks[0] = &bank;
        engine = std::make_unique<CSoundEngine>(44100, clock);
        engine->SetDeviceFactory(SystemOf(idle));
        ASSERT_TRUE(engine->OpenDevice());
        SetMainEngine(engine.get());
    }
    void TearDown() override {
        SetMainEngine(nullptr);
        engine.reset();
        SetMidiOutSink(nullptr);
        gSetupBanks[0] = nullptr;
        SetTimerClock(nullptr);
        SetStudioShell(nullptr);
    }
    void Event(uint32_t index, uint32_t tick, uint32_t message) {
        SetupSequence* q = bank.GetSequence();
        SequenceEvent& e = q->events[index];
        e.bar = static_cast<uint16_t>(tick / 1536);
        e.beat = static_cast<uint16_t>(tick % 1536 / 384);
        e.tick = static_cast<uint16_t>(tick % 384);
        e.message = message;
        q->eventCount = std::max(q->eventCount, index + 1);
    }
    std::vector<uint32_t> NoteOns() {
        std::vector<uint32_t> notes;
        for (const platform::MidiSent& m : loopback.sent())
            if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90)
                notes.push_back(m.bytes[1]);
        return notes;
    }

    TempSettings settings;
    RecordingShell shell;
    platform::ManualClock clock{5000};
    platform::LoopbackMidiSystem loopback{clock};
    std::unique_ptr<platform::MidiOutPort> port;
    platform::NullAudioBackend idle{clock, false};
    std::unique_ptr<CSoundEngine> engine;
    CSetupBank bank;
};

// A latching one-shot pad with TriggerTime 200: a key let go after 50 ms
// leaves it latched, after 500 ms the release passes, and the next press of
// a latched pad becomes its note-off.
TEST_F(Sequence, TriggerTimeOfALatchingPad) {
    SetupSlot* s = bank.GetSlot(1);
    s->active = 1;
    s->kind = kSlotSample;
    s->triggerMode = kTriggerOneShot;
    s->wave.playFlags |= kPlayLatching;
    const uint32_t key = s->rootNote;
    const uint32_t on = Msg(0x90, static_cast<int>(key), 100);
    const uint32_t off = Msg(0x80, static_cast<int>(key), 0);
    const struct {
        int64_t heldMs;
        bool releasePasses;
    } cases[] = {{50, false}, {500, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldMs);
        bank.ResetNoteLists();
        s->wave.stateFlags = 0;
        ASSERT_EQ(bank.ApplyTriggerModes(on), on);
        bank.DispatchMidiEvent(on);
        EXPECT_TRUE(s->wave.stateFlags & kStateOneShotStarted);
        clock.advance(c.heldMs);
        EXPECT_EQ(bank.ApplyTriggerModes(off), c.releasePasses ? off : 0u);
    }
    // Still latched after the swallowed release: the next press stops it.
    bank.ResetNoteLists();
    s->wave.stateFlags = 0;
    bank.DispatchMidiEvent(on);
    clock.advance(50);
    ASSERT_EQ(bank.ApplyTriggerModes(off), 0u);
    EXPECT_EQ(bank.ApplyTriggerModes(on), Msg(0x80, static_cast<int>(key), 0));

    // A tuned slot with the latching flag alone counts nowhere; a velocity
    // outside every range is dropped.
    SetupSlot* tuned = bank.GetSlot(2);
    tuned->active = 1;
    tuned->kind = kSlotSample;
    tuned->wave.playFlags = kPlayLatching;
    EXPECT_EQ(bank.ApplyTriggerModes(Msg(0x90, static_cast<int>(tuned->rootNote), 100)), 0u);
    SetupSlot* zone = bank.GetSlot(3);
    zone->active = 1;
    zone->velocityHigh = 50;
    EXPECT_EQ(bank.ApplyTriggerModes(Msg(0x90, static_cast<int>(zone->rootNote), 100)), 0u);
    EXPECT_NE(bank.ApplyTriggerModes(Msg(0x90, static_cast<int>(zone->rootNote), 40)), 0u);
    EXPECT_EQ(bank.ApplyTriggerModes(Msg(0xF8, 0, 0)), 0u);
    EXPECT_EQ(bank.ApplyTriggerModes(Msg(0xB0, 7, 100)), Msg(0xB0, 7, 100));
}

// Playback queues the due events for the GUI thread, which dispatches them;
// the end is reached after the last event.
TEST_F(Sequence, TicksQueueTheDueEvents) {
    SetupSlot* zone = bank.GetSlot(0);
    zone->active = 1;
    zone->keyLow = 0;
    zone->keyHigh = 127;
    Event(0, 0, Msg(0x90, 60, 100));
    Event(1, 384, Msg(0x90, 62, 100));
    Event(2, 1536 + 384, Msg(0x90, 64, 100));
    bank.GetSequence()->playState = 1;
    bank.PlaySequenceTickAt(1000);
    EXPECT_EQ(bank.DrainSequenceEvents(), 1);
    // 384 ticks are 500 ms at 120 BPM.
    bank.PlaySequenceTickAt(1499);
    EXPECT_EQ(bank.DrainSequenceEvents(), 0);
    bank.PlaySequenceTickAt(1500);
    EXPECT_EQ(bank.DrainSequenceEvents(), 1);
    bank.PlaySequenceTickAt(3500);
    EXPECT_EQ(bank.DrainSequenceEvents(), 1);
    EXPECT_EQ(bank.GetPlayState(), 3u);
    EXPECT_EQ(NoteOns(), (std::vector<uint32_t>{60, 62, 64}));
    EXPECT_FALSE(shell.Posts(WM_PLAY_POSITION).empty());
}

// Starting at tick 10,000 sends again the note held from 9,000, whose sample
// slot starts that far into its sample.
TEST_F(Sequence, ChaseResendsHeldNotes) {
    SetupSlot* s = bank.GetSlot(5);
    s->triggerMode = kTriggerOneShot;
    SetupSlot* zone = bank.GetSlot(0);
    zone->active = 1;
    zone->keyLow = 0;
    zone->keyHigh = 127;
    Event(0, 8000, Msg(0x90, 70, 90));
    Event(1, 8500, Msg(0x80, 70, 0));
    Event(2, 9000, Msg(0x90, static_cast<int>(s->rootNote), 100));
    Event(3, 9500, Msg(0x90, 71, 100));
    Event(4, 9700, Msg(0x90, 71, 0));
    Event(5, 12000, Msg(0x80, static_cast<int>(s->rootNote), 0));
    bank.ChaseSequence(10000);
    EXPECT_EQ(NoteOns(), (std::vector<uint32_t>{s->rootNote}));
    EXPECT_EQ(s->startOffsetValid, 1u);
    EXPECT_EQ(s->startOffsetMs, static_cast<int32_t>(1000 * bank.GetTickDuration() / 1000));
    EXPECT_EQ(bank.GetSequence()->eventIndex, 5u);
    EXPECT_EQ(bank.GetSongPosTicks(), 10000.0);
}

TEST_F(Sequence, StartAndStop) {
    EXPECT_FALSE(bank.Start()) << "no events";
    EXPECT_EQ(bank.GetPlayState(), 0u);
    Event(0, 0, Msg(0x90, 60, 100));
    EXPECT_TRUE(bank.Start());
    EXPECT_EQ(bank.GetPlayState(), 1u);
    EXPECT_FALSE(shell.Posts(WM_SYNC_LOOPS_CHANGED).empty());
    EXPECT_TRUE(bank.Stop());
    EXPECT_EQ(bank.GetPlayState(), 0u);
    EXPECT_EQ(bank.GetSequence()->startTick, 0.0);
    // The stop released the held notes: a note-off, then a sustain-off.
    EXPECT_EQ(shell.Posts(platform::MM_MIM_DATA).back().lparam, 0x40B0);
}

TEST_F(Sequence, RecordingWritesTheEventsAtTheirTick) {
    bank.GetSequence()->playState = 2;
    bank.PlaySequenceTickAt(0);
    bank.DispatchMidiEvent(Msg(0x90, 61, 100));
    bank.DispatchMidiEvent(Msg(0x80, 61, 0));
    bank.PlaySequenceTickAt(500);
    SetupSequence* q = bank.GetSequence();
    ASSERT_EQ(q->eventCount, 2u);
    EXPECT_EQ(q->events[0].message, Msg(0x90, 61, 100));
    EXPECT_EQ(q->events[1].tick, 384);
    EXPECT_EQ(q->lengthTicks, 384.0);
    EXPECT_FALSE(shell.Posts(WM_RECORD_POSITION).empty());
}

// The clean-up of older sequences: doubled note-ons, controllers 103 and
// 104 and note-offs the pad's mode does not want go; other notes stay.
TEST_F(Sequence, NormalizeSequence) {
    SetupSlot* s = bank.GetSlot(4);
    s->kind = kSlotSample;
    s->triggerMode = kTriggerOneShot;
    const int pad = static_cast<int>(s->rootNote); // 40
    Event(0, 0, Msg(0x90, pad, 100));
    Event(1, 0, Msg(0x90, pad, 100));  // same time: removed
    Event(2, 10, Msg(0x80, pad, 0));   // no open note-on any more: removed
    Event(3, 20, Msg(0x90, 99, 100));  // no sample slot: stays
    Event(4, 30, Msg(0xB0, 104, 100)); // removed, marks the next note-on
    Event(5, 40, Msg(0x90, pad, 100));
    Event(6, 50, Msg(0x80, pad, 0)); // flag bit 0 and no 0x8: closes, stays
    Event(7, 60, Msg(0x90, pad, 100));
    Event(8, 70, Msg(0x90, pad, 100)); // another time: becomes a note-off
    bank.NormalizeSequence();
    SetupSequence* q = bank.GetSequence();
    std::vector<uint32_t> left;
    for (uint32_t i = 0; i < q->eventCount; ++i)
        left.push_back(q->events[i].message);
    const std::vector<uint32_t> expected = {Msg(0x90, pad, 100), Msg(0x90, 99, 100),
                                            Msg(0x90, pad, 100), Msg(0x80, pad, 0),
                                            Msg(0x90, pad, 100), Msg(0x90, pad, 0)};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(q->events[2].flags, 1);
}

TEST_F(Sequence, SourcesOfTheMainWindow) {
    SetupSlot* zone = bank.GetSlot(0);
    zone->active = 1;
    zone->keyLow = 0;
    zone->keyHigh = 127;
    OnMidiInData(10, Msg(0x80, 50, 1), 1, 90);   // a key with a velocity: a note-on at 90
    OnMidiInData(1000, Msg(0x90, 51, 7), 1, 90); // straight, unchanged
    OnMidiInData(11, Msg(0x90, 52, 1), 0, 90);   // no right bank
    const auto sent = loopback.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 50, 90}));
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x90, 51, 7}));
}

} // namespace
