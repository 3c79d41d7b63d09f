/*
 * Checks the MIDI player's timing and ordering, the short message lengths and the behaviour
 * without a sequencer. Most player tests set a manual clock and fire a manual timer by hand, so
 * the due times are exact and no real time passes. What the player sends ends up in a loop-back
 * system that stamps it from the same clock. One test uses a real timer thread instead, and the
 * last one depends on the machine and skips itself where a sequencer exists.
 */
#include "platform/midi/midi_out.h"
#include "platform/midi/midi_player.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using namespace platform;

MidiEventRecord Event(uint16_t s, uint16_t ms, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0) {
    MidiEventRecord e;
    e.seconds = s;
    e.milliseconds = ms;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    return e;
}

using Bytes = std::vector<uint8_t>;

class PlayerOnManualClock : public ::testing::Test {
protected:
    PlayerOnManualClock() {
        auto t = std::make_unique<ManualTimer>();
        // The player takes ownership of the timer, so this plain pointer is kept for firing it and
        // is valid only while the player lives.
        timer = t.get();
        player = std::make_unique<MidiPlayer>(loopback, clock, std::move(t));
    }
    // The clock moves first, because the fired callback reads it to decide what is due.
    void at(int64_t ms) {
        clock.set(ms);
        timer->fire();
    }

    // Starting at 5000 rather than 0 shows up any mix-up between clock time and time since
    // startMidi. The player is declared last and so destroyed first, while the clock and loop-back
    // it refers to still exist.
    ManualClock clock{5000};
    LoopbackMidiSystem loopback{clock};
    ManualTimer* timer = nullptr;
    std::unique_ptr<MidiPlayer> player;
};

TEST_F(PlayerOnManualClock, SendsEachEventAtItsDueTimeAfterTimeZeroWithItsBytesIntact) {
    // Queued before the clock starts, as the preload does; a system-exclusive
    // message comes as one record per byte, a tempo event with status 0.
    const std::vector<MidiEventRecord> events = {
        Event(0, 250, 0x90, 60, 100), Event(0, 500, 0x00, 0x07, 0xA1), Event(1, 0, 0xF0, 0xF0),
        Event(1, 0, 0xF0, 0x7E),      Event(1, 0, 0xF0, 0x7F),         Event(1, 0, 0xF0, 0x09),
        Event(1, 0, 0xF0, 0x01),      Event(1, 0, 0xF0, 0xF7),         Event(1, 500, 0x80, 60, 0),
    };
    // The split falls just after the F0 record, so the system-exclusive run spans two jobs and
    // must still go out as one message.
    ASSERT_EQ(player->startMidiJob(3, 0, events.data()), 0);
    ASSERT_EQ(player->startMidiJob(6, 0, events.data() + 3), 0);
    at(5100);
    EXPECT_TRUE(loopback.sent().empty()) << "nothing is sent before startMidi";
    MidiPlayParams params;
    ASSERT_EQ(player->startMidi(0, &params), 0); // time 0 at 5,100
    // 249 ms after time 0, one short of the first event's 250.
    at(5349);
    EXPECT_TRUE(loopback.sent().empty());
    at(5350);
    // 999 ms in, the tempo event due at 500 has been taken from the queue without sending
    // anything.
    at(6099);
    at(6100);
    at(6599);
    at(6600);
    const auto sent = loopback.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].timeMs, 5350);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(sent[1].timeMs, 6100);
    EXPECT_EQ(sent[1].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(sent[2].timeMs, 6600);
    EXPECT_EQ(sent[2].bytes, (Bytes{0x80, 60, 0}));
    // Nine records gave three messages: six were joined into one, and the tempo event was consumed
    // silently.
    EXPECT_EQ(player->queued(), 0u);
}

TEST_F(PlayerOnManualClock, StopDropsTheQueueAndAMissingPortSendsNothing) {
    const MidiEventRecord first[] = {Event(0, 10, 0xC0, 5), Event(0, 20, 0xB0, 7, 90)};
    ASSERT_EQ(player->startMidi(0, nullptr), 0);
    player->startMidiJob(2, 0, first);
    // 10 ms in, only the first event is due; the one at 20 ms is still queued when stopMidi drops
    // it.
    at(5010);
    player->stopMidi();
    EXPECT_EQ(player->queued(), 0u);
    at(5100);
    ASSERT_EQ(loopback.sent().size(), 1u);
    EXPECT_EQ(loopback.sent()[0].bytes, (Bytes{0xC0, 5}));

    // Time 0 is the latest startMidi; a late event goes out at once.
    const MidiEventRecord late[] = {Event(0, 0, 0xE0, 0, 64)};
    // Queued while stopped, then due at 0 ms from the start at 5100. The timer next fires at 5200,
    // and that is the time recorded.
    player->startMidiJob(1, 0, late);
    ASSERT_EQ(player->startMidi(0, nullptr), 0);
    at(5200);
    ASSERT_EQ(loopback.sent().size(), 2u);
    EXPECT_EQ(loopback.sent()[1].timeMs, 5200);

    // The loop-back system has only port 0. The failed open also replaces the working port, so
    // nothing goes out afterwards.
    EXPECT_EQ(player->startMidi(1, nullptr), -1) << "no such port";
    player->startMidiJob(1, 0, late);
    at(6000);
    EXPECT_EQ(loopback.sent().size(), 2u);
    EXPECT_EQ(player->queued(), 1u) << "kept for a later start";
}

TEST_F(PlayerOnManualClock, EventsQueuedOutOfOrderGoOutByTimeAndEqualTimesInQueuedOrder) {
    ASSERT_EQ(player->startMidi(0, nullptr), 0); // time 0 at 5,000
    const MidiEventRecord later[] = {Event(0, 30, 0x90, 3, 1), Event(0, 40, 0x90, 4, 1)};
    const MidiEventRecord earlier[] = {Event(0, 10, 0x90, 1, 1), Event(0, 30, 0x80, 3, 0),
                                       Event(0, 20, 0x90, 2, 1)};
    player->startMidiJob(2, 0, later);
    player->startMidiJob(3, 0, earlier);
    // At 15 ms only the 10 ms event goes out, leaving a sent entry at the front of the queue when
    // the next job is inserted.
    at(5015);
    player->startMidiJob(1, 0, later + 1); // queued while others wait
    at(5100);
    std::vector<Bytes> sent;
    for (const MidiSent& m : loopback.sent()) {
        sent.push_back(m.bytes);
    }
    // Sorted by due time: 10, 20, 30, 30, 40, 40. At 30 ms the 0x90 comes before the 0x80 because
    // its job was queued first.
    EXPECT_EQ(
        sent,
        (std::vector<Bytes>{
            {0x90, 1, 1}, {0x90, 2, 1}, {0x90, 3, 1}, {0x80, 3, 0}, {0x90, 4, 1}, {0x90, 4, 1}}));
    EXPECT_EQ(player->queued(), 0u);
}

TEST(MidiPlayer, SendsFromItsOwnTimerThread) {
    ManualClock clock;
    LoopbackMidiSystem loopback(clock);
    // Declared after the clock and the loop-back, so its destructor stops the timer thread before
    // they are destroyed.
    MidiPlayer player(loopback, clock, std::make_unique<PeriodicTimer>());
    const MidiEventRecord events[] = {Event(0, 5, 0x90, 64, 1), Event(0, 5, 0x80, 64, 0)};
    ASSERT_EQ(player.startMidi(0, nullptr), 0);
    player.startMidiJob(2, 0, events);
    // The manual clock stands still until this step, so both events are queued before either can
    // fall due.
    clock.advance(5);
    while (loopback.sent().size() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto sent = loopback.sent();
    EXPECT_EQ(sent[0].bytes[0], 0x90) << "equal times keep their order";
    EXPECT_EQ(sent[1].bytes[0], 0x80);
}

TEST(MidiOut, ShortMessageLengthsFollowTheStatus) {
    struct Case {
        uint8_t status;
        int length;
    };
    // The values sit on both sides of the range borders: 0xDF is the last status with one data
    // byte, and 0xE1 has two again. 0x40 is a data byte, hence 0.
    for (const Case& c :
         {Case{0x90, 3}, Case{0xB3, 3}, Case{0xC0, 2}, Case{0xDF, 2}, Case{0xE1, 3}, Case{0xF0, 0},
          Case{0xF2, 3}, Case{0xF3, 2}, Case{0xF8, 1}, Case{0x40, 0}}) {
        // The conversion to int prints the status as a number instead of a character.
        EXPECT_EQ(MidiShortLength(c.status), c.length) << int{c.status};
    }
}

TEST(MidiOut, WithoutASequencerTheSystemListsNoPortsAndRaisesNoError) {
    auto system = CreateRtMidiOutSystem();
    const auto ports = system->ports();
    if (access("/dev/snd/seq", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a sequencer (" << ports.size() << " ports)";
    }
    EXPECT_TRUE(ports.empty());
    std::string error;
    // Even port 0 fails, and the reason comes from the missing sequencer, before the port number
    // is looked at.
    EXPECT_EQ(system->open(0, error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
