/*
 * Drives the engine's timer procedure by hand on a manual clock and checks the messages it posts
 * to a recording shell. The procedure takes no arguments and finds the engine, the banks, the
 * clock and the shell through globals, which the fixture installs before a test and takes out
 * after it. Tests set up state in a bank or a global, tick, and then look at the posts, whose
 * lparam carries the bank number. The sync play position is also tested directly, and the last
 * test runs the timer on a thread of its own beside the dispatcher.
 */
#include "studio/engine/tests/engine_fixture.h"

#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sync_play.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace studio;
using namespace studio::testing;

namespace {

// Members are destroyed in reverse order, so the clock is declared before the backend that is
// built on it, and both before the engine.
class EngineTimer : public ::testing::Test {
protected:
    // The shell and the clock are in place before the engine is built, and the engine is published
    // only once its device and mix buffers exist. The running flag comes last because the timer
    // procedure acts on all of these.
    void SetUp() override {
        UseSourceStrings();
        SetStudioShell(&shell);
        SetTimerClock(&clock);
        engine = std::make_unique<CSoundEngine>(44100, clock);
        engine->SetDeviceFactory(SystemOf(idle));
        ASSERT_TRUE(engine->OpenDevice());
        ASSERT_TRUE(engine->AllocMixBuffers(engine->GetOutputChannel(0)->bufferSize));
        SetMainEngine(engine.get());
        for (uint32_t b = 0; b < 2; ++b) {
            banks[b].NewSetup(b);
            gSetupBanks[b] = &banks[b];
        }
        gTimerRunning = 1;
    }
    // Undoes the setup from the flag backwards: the timer is switched off first, and the engine is
    // withdrawn from the global before it is freed. Only the globals named here are reset, so a
    // test that changes others has to restore them itself.
    void TearDown() override {
        gTimerRunning = 0;
        gEscapeHeld = 0;
        SetMainEngine(nullptr);
        engine.reset();
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        SetTimerClock(nullptr);
        SetStudioShell(nullptr);
    }
    // One timer period of 4 ms. It does not service the audio backend; tests that need the
    // device's play position to advance do that themselves.
    void Tick() {
        clock.advance(4);
        EngineTimerProc();
    }
    // The shell keeps what it has recorded, so a later call returns the earlier messages as well
    // and counts add up over a test.
    std::vector<platform::Message> Posts(uint32_t msg) { return shell.Posts(msg); }

    TempSettings settings;
    RecordingShell shell;
    platform::ManualClock clock{1000};
    platform::NullAudioBackend idle{clock, false};
    std::unique_ptr<CSoundEngine> engine;
    CSetupBank banks[2];
};

// 500 ms at 120 BPM and 384 ticks per quarter are 384 ticks; the count runs
// down with the clock and the deck is started once.
TEST_F(EngineTimer, DeferredStartCountsDownAndStartsOnce) {
    banks[1].SetStartTime(1, 500);
    // One tick is 4 / 500 of the 384, about 3, which the tolerance of 4 below allows for.
    Tick();
    auto positions = Posts(WM_PLAY_POSITION);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_NEAR(static_cast<double>(positions[0].wparam), 384.0, 4.0);
    EXPECT_EQ(positions[0].lparam, 1);
    // 200 ticks are 800 ms, well past the 500 ms, so a second start request would have time to
    // appear.
    for (int i = 0; i < 200; ++i)
        Tick();
    positions = Posts(WM_PLAY_POSITION);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_LE(positions[i].wparam, positions[i - 1].wparam);
    const auto requests = Posts(WM_ENGINE_DECK_REQUEST);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].wparam, kDeckPlayPause);
    EXPECT_EQ(requests[0].lparam, 1);
    EXPECT_EQ(banks[1].GetData()->startMode, 0u);

    // Start mode 2 asks for kDeckActivate where mode 1 asked for kDeckPlayPause. The 10 ms are
    // over by the third tick.
    banks[0].SetStartTime(2, 10);
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(Posts(WM_ENGINE_DECK_REQUEST).back().wparam, kDeckActivate);
}

// Play state 3 is a sequence that has run out: the timer posts its end and moves it to 4, which
// keeps the next ticks from posting again. The loader's event likewise gives one message, carrying
// the number in gLoaderBank.
TEST_F(EngineTimer, EndsAndLoaderFinishAreReportedOnce) {
    banks[0].SetPlayState(3);
    gLoaderBank = 1;
    gLoaderDone.Set();
    for (int i = 0; i < 5; ++i)
        Tick();
    const auto ends = Posts(WM_SEQUENCE_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].lparam, 0);
    EXPECT_EQ(banks[0].GetPlayState(), 4u);
    const auto loaded = Posts(WM_SETUP_LOADED);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].lparam, 1);
    EXPECT_EQ(gSetupLoaded.load(), 1u);
    // The fixture does not reset this global, so it is cleared here for the tests that follow.
    gSetupLoaded = 0;
}

// Esc asks the main window to halt both decks and mixes nothing; an offline
// render leaves the timer idle.
TEST_F(EngineTimer, EscapeAndOfflineRenders) {
    // A normal tick first, so that the count taken next is that of a working timer.
    Tick();
    const uint64_t mixes = engine->GetMixCount();
    gEscapeHeld = 1;
    Tick();
    const auto halts = Posts(WM_ENGINE_DECK_REQUEST);
    ASSERT_EQ(halts.size(), 2u);
    EXPECT_EQ(halts[0].wparam, kDeckHalt);
    EXPECT_EQ(halts[0].lparam, 0);
    EXPECT_EQ(halts[1].lparam, 1);
    EXPECT_EQ(engine->GetMixCount(), mixes);
    gEscapeHeld = 0;

    // An end and a start due after 4 ms are both left waiting during the render. None of the five
    // ticks posts for them, and the two deck requests counted below are still those of Esc.
    engine->SetRenderBusy(1);
    banks[0].SetPlayState(3);
    banks[1].SetStartTime(1, 4);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(engine->GetMixCount(), mixes);
    EXPECT_TRUE(Posts(WM_SEQUENCE_END).empty());
    EXPECT_EQ(Posts(WM_ENGINE_DECK_REQUEST).size(), 2u);
    // The end was held back, not lost: the first tick after the render reports it.
    engine->SetRenderBusy(0);
    Tick();
    EXPECT_EQ(Posts(WM_SEQUENCE_END).size(), 1u);
    gTimerRunning = 0;
    banks[0].SetPlayState(3);
    Tick();
    EXPECT_EQ(banks[0].GetPlayState(), 3u) << "the timer is not running";
}

// The position of a sync play counts from its first tick, in ticks within
// sixteen quarters.
TEST(SyncPlayPosition, CountsFromTheFirstClockInSixteenQuarters) {
    CSetupBank bank;
    bank.NewSetup(0);
    SetupData& d = *bank.GetData();
    // 16 quarters of 96 ticks make a cycle of 1536. For 44100 elapsed units, 44100 * 1000 / 44 is
    // 1,002,272 ticks, and 652 full cycles leave 800. The last row gives 100,000,000 ticks and
    // position 256, although 4,400,000 * 1000 does not fit in 32 bits.
    d.sequence.tickDurationUs = 44;
    d.sequence.ticksPerQuarter = 96;
    struct Case {
        uint32_t baseline, clock, position;
    } cases[] = {
        {5000, 5000, 0},
        {0, 44100, 800},                         // 1,002,272 ticks into cycles of 1536
        {0xFFFFFF00u, 0xFFFFFF00u + 44100, 800}, // the clock wrapped
        // Past 2^32 / 1000 elapsed units the position goes on counting.
        {0, 4400000, static_cast<uint32_t>(4400000ull * 1000 / 44 % 1536)},
    };
    for (const Case& c : cases) {
        // With the flag clear, the next call takes its clock value as the baseline and must answer
        // 0; position starts at 1 so that this 0 is seen to be written.
        gSyncBaselineTaken = 0;
        uint32_t position = 1;
        ASSERT_TRUE(SyncPlayPosition(d, c.baseline, &position));
        EXPECT_EQ(position, 0u);
        ASSERT_TRUE(SyncPlayPosition(d, c.clock, &position));
        EXPECT_EQ(position, c.position) << c.baseline << " " << c.clock;
    }
    // The position is a quotient by the tick duration and a remainder by the cycle length, so a
    // zero in either has no answer and the call returns false.
    d.sequence.tickDurationUs = 0;
    EXPECT_FALSE(SyncPlayPosition(d, 6000, nullptr));
    d.sequence.tickDurationUs = 44;
    d.sequence.ticksPerQuarter = 0;
    EXPECT_FALSE(SyncPlayPosition(d, 6000, nullptr));
    gSyncBaselineTaken = 0;
}

// The timer posts the current bank's sync play position while no song plays,
// and the next sync play after a stop starts again at 0.
TEST_F(EngineTimer, SyncPlayOfTheCurrentBankReportsItsPosition) {
    gSyncBaselineTaken = 0;
    // Both banks run a sync play, and gVideoDeck decides which one is reported.
    gVideoDeck = 1;
    SetupData* d = banks[1].GetData();
    d->syncRunning = 1;
    banks[0].GetData()->syncRunning = 1;
    Tick();
    auto positions = Posts(WM_PLAY_POSITION);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].wparam, 0u);
    EXPECT_EQ(positions[0].lparam, 1);

    const CDSoundBuffer* clockOut = engine->GetOutputChannel(0)->playClock.get();
    ASSERT_NE(clockOut, nullptr);
    // Written out instead of using Tick because the backend must be serviced between the clock
    // step and the timer, so that the timer sees the play position of that moment.
    for (int i = 0; i < 50; ++i) {
        clock.advance(4);
        idle.service();
        EngineTimerProc();
    }
    // Works out the expected position from the same play clock and the baseline the timer took.
    // The product stays within 32 bits as long as elapsed is below about 4.29 million.
    const uint32_t elapsed = static_cast<uint32_t>(clockOut->GetPosition()) - gSyncBaseline;
    positions = Posts(WM_PLAY_POSITION);
    ASSERT_EQ(positions.size(), 51u);
    EXPECT_EQ(positions.back().wparam, elapsed * 1000u /
                                           static_cast<uint32_t>(d->sequence.tickDurationUs) %
                                           (16u * d->sequence.ticksPerQuarter));
    for (const auto& p : positions)
        EXPECT_EQ(p.lparam, 1) << "only the current bank";

    d->sequence.playState = 4; // a song has ended and is still in the deck
    const size_t before = Posts(WM_PLAY_POSITION).size();
    Tick();
    EXPECT_EQ(Posts(WM_PLAY_POSITION).size(), before);
    d->sequence.playState = 0;

    banks[1].StopSyncLoops();
    Tick();
    EXPECT_EQ(Posts(WM_PLAY_POSITION).size(), before) << "the sync play stopped";
    for (int i = 0; i < 20; ++i)
        Tick();
    // The position is 0 again only if the stop made the timer drop its old baseline; otherwise the
    // time since the first start would be counted.
    d->syncRunning = 1;
    Tick();
    EXPECT_EQ(Posts(WM_PLAY_POSITION).back().wparam, 0u);
    gVideoDeck = 0;
    gSyncBaselineTaken = 0;
}

} // namespace

namespace {

// The timer thread ticks, queues the sequence's events and mixes, while the
// GUI thread drains the queue through the dispatcher, which starts and
// releases voices of sample pads.
TEST_F(EngineTimer, TicksWhileTheGuiThreadDispatches) {
    // The pad refers to these samples by a bare pointer, so the vector must outlive every use;
    // 4000 samples of two bytes are the 8000 bytes stated below.
    std::vector<int16_t> sample(4000, 500);
    SetupSlot* pad = banks[0].GetSlot(9);
    pad->active = 1;
    pad->kind = kSlotSample;
    pad->keyLow = 0;
    pad->keyHigh = 127;
    pad->wave.sampleData = reinterpret_cast<uint8_t*>(sample.data());
    pad->wave.sampleBytes = 8000;
    pad->wave.playFlags = kPlayNoTempo;
    banks[0].ResetNoteLists();
    SetupSequence* q = banks[0].GetSequence();
    for (uint32_t i = 0; i < 400; ++i) {
        // Even entries are note-ons and odd ones the note-off of the same key, with velocity 100.
        // Entry 5 has key 40 + 2 = 42 and becomes 0x642A80. The keys run from 40 to 59 and then
        // repeat.
        q->events[i].message = (i % 2 ? 0x80u : 0x90u) | ((40 + i / 2 % 20) << 8) | (100u << 16);
    }
    q->eventCount = 400;
    // Set last, when the events and their count are complete, since this is what makes the timer
    // play the sequence.
    q->playState = 1;
    std::atomic<bool> done{false};
    std::thread timer([&] {
        for (int i = 0; i < 300; ++i) {
            clock.advance(4);
            idle.service();
            EngineTimerProc();
        }
        done = true;
    });
    int dispatched = 0;
    while (!done.load() || dispatched < 400) {
        dispatched += banks[0].DrainSequenceEvents();
        if (done.load() && dispatched < 400 && banks[0].DrainSequenceEvents() == 0)
            break;
        std::this_thread::yield();
    }
    // After the join this thread alone uses the bank and the engine; the drain that follows
    // collects events queued since the last one.
    timer.join();
    dispatched += banks[0].DrainSequenceEvents();
    EXPECT_EQ(dispatched, 400);
    EXPECT_EQ(banks[0].GetPlayState(), 4u);
    EXPECT_EQ(Posts(WM_SEQUENCE_END).size(), 1u);
    // A full pool means that every note entry taken by a note-on has been given back.
    EXPECT_EQ(banks[0].GetData()->notePoolCount, kNotePoolSize);
    EXPECT_GT(engine->GetMixCount(), 0u) << "the timer thread mixed";
    {
        // Voices may still refer to the pad's samples, so active ones are set to stop and the rest
        // to 0 before the pointer is cleared and the vector goes out of scope.
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        for (int v = 0; v < kEngineVoices; ++v)
            engine->GetVoice(v)->state = engine->GetVoice(v)->active ? kVoiceStop : 0u;
    }
    pad->wave.sampleData = nullptr;
}

} // namespace
