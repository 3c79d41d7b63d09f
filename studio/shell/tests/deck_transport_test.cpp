/*
 * Runs the real CDeckTransport and CPlayList against in-memory banks and a view whose callbacks
 * only record what they receive. A test presses a button or reports an engine event through the
 * transport's On... methods, then reads the bank's fields and the recorded view values. No clock
 * runs: a test moves a song by writing pos, and lets it run out by writing state 4 before it
 * reports the end. Posted notices and positions are recorded but not delivered, so a test that
 * needs their effect calls the handler itself. The video deck and the setup loader's variables are
 * process-wide and outlive a fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "studio/engine/output/engine_timer.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"
#include "studio/shell/window/deck_transport.h"

namespace studio::testing {
namespace {

// Two banks that hold one song each: the path loaded, a play state and a
// position.
class FakeBanks : public DeckBanks {
public:
    // In state, 0 is halted, 1 is playing and 4 is what the tests write for a song that has
    // reached its end. The -1 in startDelay and crossfade means the setter has not been called,
    // which a real value of 0 could not show.
    struct Deck {
        std::string path;
        uint32_t state = 0;
        double pos = 0, kept = 0, lengthMs = 0;
        int starts = 0, chases = 0, frees = 0;
        uint32_t startMode = 0;
        int32_t startDelay = -1, toNextBar = 0, crossfade = -1;
    } deck[2];
    uint32_t PlayState(int d) override { return deck[d].state; }
    void SetPlayState(int d, uint32_t s) override { deck[d].state = s; }
    // A deck without a path refuses to start and keeps its state, which is how the transport meets
    // a bank without data.
    bool Start(int d) override {
        if (deck[d].path.empty())
            return false;
        deck[d].state = 1;
        ++deck[d].starts;
        return true;
    }
    void Stop(int d) override { deck[d].state = 0; }
    // Only the path is compared, so two entries made by Song() with the same name count as the
    // same song.
    bool Holds(int d, const FileEntry& e) override { return deck[d].path == e.path; }
    // Replaces the song and rewinds it but leaves state and lengthMs alone; a test that needs a
    // length sets it on the deck itself.
    bool AddFileEntry(int d, const FileEntry& e) override {
        deck[d].path = e.path;
        deck[d].pos = 0;
        return true;
    }
    void ChaseToStart(int d) override {
        deck[d].pos = 0;
        ++deck[d].chases;
    }
    // The copy in kept lets a test tell a pause, which keeps the position, from a plain change of
    // state.
    double KeepPosition(int d) override { return deck[d].kept = deck[d].pos; }
    // Ticks and milliseconds are the same number in this fake, so one pos and one lengthMs drive
    // both the slider and the time text.
    double PosTicks(int d) override { return deck[d].pos; }
    double LengthTicks(int d) override { return deck[d].lengthMs; }
    double PosMs(int d) override { return deck[d].pos; }
    double LengthMs(int d) override { return deck[d].lengthMs; }
    // Clearing the path makes Holds() fail for the old song and Start() refuse until another entry
    // is added.
    void FreeSlots(int d) override {
        deck[d].path.clear();
        ++deck[d].frees;
    }
    std::string SetupName(int d) override { return deck[d].path; }
    int32_t MsToNextBar(int d) override { return deck[d].toNextBar; }
    // Only records the request. The deck is not started, so its state stays as the test left it.
    void SetStartTime(int d, uint32_t mode, int32_t delayMs) override {
        deck[d].startMode = mode;
        deck[d].startDelay = delayMs;
    }
    void SetCrossfade(int d, int position) override { deck[d].crossfade = position; }
    void ReleaseHeldSlots(int) override {}
    void ResetRearmedVideoSlots(int) override {}
    int TogglePadHold(int, int) override { return 0; }
};

// Satisfies the list's need for a box while holding no rows; the tests read entries and deck
// markers from the list itself.
class NoBox : public PlayListBox {
public:
    void ResetItems() override {}
    int AddItem(const std::string&) override { return 0; }
    int GetItemCount() const override { return 0; }
    void SetCurSel(int) override {}
    void SetDeckEntry(int, int) override {}
};

// The slash before the name matters: On() cuts the path there to get the bare name back.
FileEntry Song(const std::string& name) {
    FileEntry e{};
    e.path = "c:/music/" + name;
    e.title = name;
    e.playTime = 1000;
    return e;
}

class DeckTransportTest : public ::testing::Test {
protected:
    explicit DeckTransportTest() : list(&box) {
        // The list asks the same fake decks that the transport drives, so both see one play state.
        list.deckPlayState = [this](int d) { return static_cast<int>(banks.deck[d].state); };
        DeckView view;
        view.setPlayButton = [this](int d, int s) { play[d] = s; };
        view.setStopButton = [this](int d, int s) { stop[d] = s; };
        view.postPosition = [this](int d, int p) { posted.push_back({d, p}); };
        view.setTime = [this](int d, const std::string& t) { time[d] = t; };
        view.setLength = [this](int d, const std::string& t) { length[d] = t; };
        view.setSlider = [this](int d, int p) { slider[d] = p; };
        view.loopSongs = [this] { return loopSongs; };
        // A fixed position that differs from the untouched -1, so a load that passes the
        // crossfader on can be recognised.
        view.crossfader = [] { return 90; };
        view.showLoadingNotice = [this](int d) { info[d] = "loading"; };
        view.setSongInfo = [this](int d, const std::string& t) { info[d] = t; };
        view.postNotice = [this](uint32_t m, int d) { notices.push_back({m, d}); };
        view.resetPreviewVideo = [this] { ++previewResets; };
        transport = std::make_unique<CDeckTransport>(&list, &banks, view);
    }
    // A deck made current moves the process's video deck: the next test's
    // monitor must show the deck it expects.
    ~DeckTransportTest() override { gVideoDeck = videoDeck; }
    // Names count from 1 but entries from 0, so entry 2 is song3.wav. Entries are appended; a test
    // that fills in a loop must empty the list first.
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            list.AddEntry(Song("song" + std::to_string(i + 1) + ".wav"), false);
    }
    // With an empty path rfind gives npos, and npos + 1 wraps to 0, so the result is an empty
    // string instead of an exception.
    std::string On(int d) { return banks.deck[d].path.substr(banks.deck[d].path.rfind('/') + 1); }

    // The order of these members matters: list is built with the address of box, and transport,
    // declared after list and banks, is destroyed before them.
    NoBox box;
    CPlayList list;
    FakeBanks banks;
    bool loopSongs = false;
    // -1 means the view was never told anything, so an expected 0 proves that the callback ran.
    int play[2] = {-1, -1}, stop[2] = {-1, -1}, slider[2] = {-1, -1};
    std::string time[2], length[2], info[2];
    std::vector<std::pair<uint32_t, int>> notices;
    std::vector<std::pair<int, int>> posted;
    int previewResets = 0;
    std::unique_ptr<CDeckTransport> transport;
    // Initialised before the constructor body creates the transport, which itself moves the video
    // deck, so this holds the value from before the test.
    const uint32_t videoDeck = gVideoDeck.load();
};

TEST_F(DeckTransportTest, PlayOnAnEmptyListPausesOrStartsWhatTheDeckHolds) {
    transport->OnPlay(0);
    EXPECT_EQ(banks.deck[0].state, 0u);
    EXPECT_EQ(play[0], 0) << "a bank without data keeps Play released";
    EXPECT_FALSE(transport->ListPlayActive());
    banks.deck[0].path = "c:/music/held.wav";
    transport->OnPlay(0);
    EXPECT_EQ(banks.deck[0].state, 1u);
    EXPECT_EQ(play[0], 1);
    // Play on a playing deck pauses it: 480 has to reach both the bank, as the kept position, and
    // the view.
    banks.deck[0].pos = 480;
    transport->OnPlay(0);
    EXPECT_EQ(banks.deck[0].state, 0u);
    EXPECT_EQ(banks.deck[0].kept, 480);
    EXPECT_EQ(posted.back(), std::make_pair(0, 480));
}

TEST_F(DeckTransportTest, ListPlayAlternatesTheDecksAndPreloadsTheNextSong) {
    Fill(3);
    transport->OnPlay(0);
    EXPECT_EQ(On(0), "song1.wav");
    EXPECT_EQ(banks.deck[0].state, 1u);
    EXPECT_EQ(On(1), "song2.wav") << "the idle deck preloads";
    EXPECT_EQ(banks.deck[1].state, 0u);

    // Deck 1 already holds song2 and only has to start. Deck 0 is halted and loaded with entry 2,
    // song3, ready for the next change.
    banks.deck[0].state = 4;
    transport->OnSongEnded(0);
    EXPECT_EQ(banks.deck[1].state, 1u);
    EXPECT_EQ(On(1), "song2.wav");
    EXPECT_EQ(banks.deck[0].state, 0u);
    EXPECT_EQ(list.GetDeckEntry(0), 2) << "the ended deck receives the song after";
    EXPECT_EQ(On(0), "song3.wav");
    EXPECT_EQ(play[0], 0);
}

TEST_F(DeckTransportTest, CtrlStopStopsBothDecks) {
    banks.deck[0].state = banks.deck[1].state = 1;
    transport->OnStop(0, false);
    EXPECT_EQ(banks.deck[0].state, 0u);
    EXPECT_EQ(banks.deck[1].state, 1u);
    // The first stop halted this deck, so it is set playing again to show that Ctrl on deck 1's
    // button reaches deck 0 too.
    banks.deck[0].state = 1;
    transport->OnStop(1, true);
    EXPECT_EQ(banks.deck[0].state, 0u);
    EXPECT_EQ(banks.deck[1].state, 0u);
}

TEST_F(DeckTransportTest, WithBothDecksPlayingOnlyTheEndedDecksMarkerMovesAndWraps) {
    Fill(3);
    transport->OnPlay(0);
    // The arguments are entry, then deck: the left deck stands on the last of three entries and
    // the right deck on the middle one.
    list.SetDeckEntry(2, 0);
    list.SetDeckEntry(1, 1);
    banks.deck[0].state = 4;
    banks.deck[1].state = 1;
    transport->OnSongEnded(0);
    EXPECT_EQ(list.GetDeckEntry(0), 0) << "the last entry wraps to the first";
    EXPECT_EQ(list.GetDeckEntry(1), 1);
    EXPECT_EQ(banks.deck[1].state, 1u);
}

TEST_F(DeckTransportTest, OutsideListPlayASongEndHaltsOrLoopsBySetting) {
    struct Case {
        bool loop;
        uint32_t state;
        int chases;
    } cases[] = {{false, 0, 0}, {true, 1, 1}};
    for (const Case& c : cases) {
        loopSongs = c.loop;
        // A fresh deck brings chases back to 0, so each case counts only its own return to the
        // start.
        banks.deck[1] = {};
        banks.deck[1].path = "c:/music/a.wav";
        banks.deck[1].state = 4;
        transport->OnSongEnded(1);
        EXPECT_EQ(banks.deck[1].state, c.state) << c.loop;
        EXPECT_EQ(banks.deck[1].chases, c.chases) << c.loop;
    }
    EXPECT_EQ(stop[1], 0) << "a halt releases Stop";
}

TEST_F(DeckTransportTest, TimesAndSliderFollowTheSong) {
    // The slider runs to 1000: 62950 of 125900 ms gives 500. The 62950 ms left are 62 whole
    // seconds, shown as 01 : 02, with the fraction dropped. A length of 0 must give zeros, not a
    // division by zero.
    struct Case {
        double pos, lengthMs;
        int slider;
        const char *remaining, *length;
    } cases[] = {{0, 125900, 0, "02 : 05", "02 : 05"},
                 {62950, 125900, 500, "01 : 02", "02 : 05"},
                 {0, 0, 0, "00 : 00", "00 : 00"}};
    for (const Case& c : cases) {
        banks.deck[0].pos = c.pos;
        banks.deck[0].lengthMs = c.lengthMs;
        transport->UpdateDeckTime(0);
        transport->UpdateLengthDisplay(0);
        EXPECT_EQ(slider[0], c.slider) << c.lengthMs;
        EXPECT_EQ(time[0], c.remaining);
        EXPECT_EQ(length[0], c.length);
    }
}

// A stop, of a playing or a paused deck, puts its slider and time back to
// the start, where the deck starts again.
TEST_F(DeckTransportTest, StopTakesTheSliderAndTimeBackToTheStartAndEndsTheVideoPreview) {
    banks.deck[0].path = "c:/music/held.wav";
    banks.deck[0].lengthMs = 10000;
    for (const bool pausedFirst : {false, true}) {
        SCOPED_TRACE(pausedFirst);
        transport->OnPlay(0);
        ASSERT_EQ(banks.deck[0].state, 1u);
        banks.deck[0].pos = 4000;
        if (pausedFirst)
            transport->OnPlay(0);
        // A pause posts its own position, 4000 here, so the record is emptied to leave just what
        // the stop posts.
        posted.clear();
        previewResets = 0;
        transport->OnStop(0, false);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0], std::make_pair(0, 0));
        // The video preview leaves the monitor with the stop.
        EXPECT_EQ(previewResets, 1);
        // Hands the posted position on by hand, as nothing delivers it here. At 0 the full 10000
        // ms remain, hence 00 : 10.
        transport->OnPlayPosition(0, posted[0].second);
        EXPECT_EQ(slider[0], 0);
        EXPECT_EQ(time[0], "00 : 10");
    }
}

// A song dropped on a deck beside a filled play list is what that deck's
// Play plays (and pauses), the other deck's list play leaves it there, and
// the list takes the deck back when list play reaches it.
TEST_F(DeckTransportTest, ADroppedSongIsWhatThePlayButtonPlays) {
    Fill(3);
    for (const int d : {0, 1}) {
        SCOPED_TRACE(d);
        transport->StopBothDecks();
        ASSERT_TRUE(transport->LoadDroppedEntry(Song("caf\xc3\xa9.mp3"), d));
        transport->OnPlay(d);
        EXPECT_EQ(On(d), "caf\xc3\xa9.mp3");
        EXPECT_EQ(banks.deck[d].state, 1u);
        EXPECT_EQ(play[d], 1);
        banks.deck[d].pos = 300;
        transport->OnPlay(d);
        EXPECT_EQ(banks.deck[d].state, 0u);
        EXPECT_EQ(banks.deck[d].kept, 300);
        // The other deck plays its list entry, or the song dropped on it
        // before.
        transport->OnPlay(d ^ 1);
        // Four bytes cut the two-byte last letter in half, so the right side holds only its first
        // byte.
        EXPECT_EQ(On(d ^ 1).substr(0, 4), d == 0 ? "song" : "caf\xc3");
        EXPECT_EQ(On(d), "caf\xc3\xa9.mp3");
        transport->OnPlay(d);
        EXPECT_EQ(On(d), "caf\xc3\xa9.mp3");
        EXPECT_EQ(banks.deck[d].state, 1u);
    }
    transport->StopBothDecks();
    // Both decks hold a dropped song by now; choosing an entry in the list replaces the left one.
    transport->OnPlayListDblClk(0, false);
    EXPECT_EQ(On(0), "song1.wav");
    // At the end of the left deck's song the list moves on to the right.
    banks.deck[0].state = 4;
    transport->OnSongEnded(0);
    EXPECT_EQ(On(1).substr(0, 4), "song");
    EXPECT_EQ(banks.deck[1].state, 1u);
}

TEST_F(DeckTransportTest, DoubleClickOnTheRightDecksEntryStopsIt) {
    Fill(3);
    transport->OnPlay(0);
    // Marker and bank are set to agree: entry 1 belongs to the right deck, which is playing that
    // very song.
    list.SetDeckEntry(1, 1);
    banks.deck[1].path = "c:/music/song2.wav";
    banks.deck[1].state = 1;
    transport->OnPlayListDblClk(1, false);
    EXPECT_EQ(banks.deck[1].state, 0u);
    EXPECT_EQ(banks.deck[0].state, 1u);
    transport->OnPlayListDblClk(2, false);
    EXPECT_EQ(On(0), "song3.wav") << "another entry starts on the left deck";
    EXPECT_EQ(banks.deck[0].state, 1u);
    transport->OnPlayListDblClk(2, true);
    EXPECT_EQ(banks.deck[0].state, 1u) << "not with Ctrl held";
}

TEST_F(DeckTransportTest, AtTheEndOfTheListShuffleOrLoopStartAgainAndAPlainListEnds) {
    struct Case {
        bool shuffle, repeat, goesOn;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        list.RemoveAll();
        banks.deck[0] = {};
        banks.deck[1] = {};
        Fill(2);
        list.shuffle = c.shuffle;
        list.repeat = c.repeat;
        // A fixed seed gives the same shuffled order on every run.
        list.SeedShuffle(7);
        transport->OnPlay(0);
        banks.deck[0].state = 4;
        transport->OnSongEnded(0);
        ASSERT_EQ(banks.deck[1].state, 1u);
        // Both entries have now been played, so this second end is the one where shuffle and
        // repeat decide.
        banks.deck[1].state = 4;
        transport->OnSongEnded(1);
        EXPECT_EQ(banks.deck[0].state, c.goesOn ? 1u : 0u) << c.shuffle << c.repeat;
        EXPECT_EQ(transport->ListPlayActive(), c.goesOn);
        if (c.goesOn) {
            // The new pass has already started one of the two songs, which leaves one.
            EXPECT_EQ(list.CountUnplayed(), 1) << "a new pass";
        }
    }
}

TEST_F(DeckTransportTest, TheEnginesRequestsHaltPlayAndActivate) {
    banks.deck[0].path = "c:/music/a.wav";
    banks.deck[1].path = "c:/music/b.wav";
    banks.deck[0].state = banks.deck[1].state = 1;
    transport->OnDeckRequest(kDeckHalt, 0);
    transport->OnDeckRequest(kDeckHalt, 1);
    EXPECT_EQ(banks.deck[0].state, 0u);
    EXPECT_EQ(banks.deck[1].state, 0u);
    EXPECT_EQ(stop[0], 0);
    EXPECT_EQ(stop[1], 0);
    // The deck was halted just above, so the request starts it; with an empty list it plays the
    // song the deck holds.
    transport->OnDeckRequest(kDeckPlayPause, 1);
    EXPECT_EQ(banks.deck[1].state, 1u);
    transport->OnDeckRequest(kDeckActivate, 1);
    EXPECT_EQ(transport->CurrentDeck(), 1);
}

// Left current by an earlier transport, the video deck follows a new one's
// current deck.
TEST_F(DeckTransportTest, ANewTransportShowsTheVideosOfItsCurrentDeck) {
    transport->OnDeckRequest(kDeckActivate, 1);
    ASSERT_EQ(gVideoDeck.load(), 1u);
    // No callbacks are set: creating a transport is enough to move the video deck.
    DeckView view;
    CDeckTransport fresh(&list, &banks, view);
    EXPECT_EQ(fresh.CurrentDeck(), 0);
    EXPECT_EQ(gVideoDeck.load(), 0u);
}

TEST_F(DeckTransportTest, ASetupBesideAPlayingDeckGoesToTheLoaderAndLeavesTheDeck) {
    FileEntry setup = Song("live.TVS");
    banks.deck[1].path = "c:/music/b.wav";
    banks.deck[1].state = 1;
    banks.deck[0].path = "c:/music/a.wav";
    // Must come before the load, or the wait below could return on the signal of an earlier one.
    gLoaderDone.Reset();
    EXPECT_TRUE(transport->LoadEntryToDeck(setup, 0, false));
    EXPECT_FALSE(transport->SetupLoadIdle());
    EXPECT_EQ(transport->LoaderPath(), "c:/music/live.TVS");
    gLoaderDone.Wait();
    EXPECT_EQ(gLoaderBank.load(), 0);
    // Called by hand in place of the loader's notice; the transport then counts as idle and
    // accepts the load as finished.
    transport->OnLoaderFinished();
    EXPECT_TRUE(transport->SetupLoadIdle());
    EXPECT_EQ(On(0), "a.wav");
}

TEST_F(DeckTransportTest, ALoadShowsTheNoticeFreesTheSlotsWhenAskedAndPostsTheSongInfo) {
    // In the last case the deck already holds the song: the notice still shows, but nothing is
    // freed, loaded or posted, even though freeing was asked for.
    struct Case {
        bool held, freeFirst;
        int frees;
        size_t posted;
    } cases[] = {{false, false, 0, 1}, {false, true, 1, 1}, {true, true, 0, 0}};
    for (const Case& c : cases) {
        banks.deck[0] = {};
        notices.clear();
        info[0].clear();
        if (c.held)
            banks.deck[0].path = "c:/music/a.wav";
        EXPECT_TRUE(transport->LoadEntryToDeck(Song("a.wav"), 0, c.freeFirst));
        EXPECT_EQ(info[0], "loading") << c.held << c.freeFirst;
        EXPECT_EQ(banks.deck[0].frees, c.frees);
        EXPECT_EQ(banks.deck[0].crossfade, c.held ? -1 : 90) << "the song takes the crossfader";
        EXPECT_EQ(On(0), "a.wav");
        ASSERT_EQ(notices.size(), c.posted);
    }
    // The song-info notice gives the deck its name and length.
    banks.deck[0].lengthMs = 61000;
    // Counted from here, 21000 ms would remain and the time would read 00 : 21; the expected 01 :
    // 01 shows that the old position is ignored.
    banks.deck[0].pos = 40000; // where the song before stood
    transport->OnSetupLoaded(0);
    EXPECT_EQ(info[0], "c:/music/a.wav");
    EXPECT_EQ(length[0], "01 : 01");
    EXPECT_EQ(time[0], "01 : 01") << "a waiting deck shows its song from the start";
    EXPECT_EQ(slider[0], 0);
}

TEST_F(DeckTransportTest, TheSetupEndStartsAPressedDeckAgainInStepWithTheOther) {
    struct Case {
        bool pressed, otherPlays;
        uint32_t state, startMode;
        int32_t delay;
    } cases[] = {
        {false, true, 0, 0, -1}, // Play released: only the notices
        {true, true, 4, 1, 750}, // at the other deck's next bar
        {true, false, 1, 0, -1}, // alone: the deck becomes current and plays
    };
    for (const Case& c : cases) {
        list.RemoveAll();
        Fill(2);
        banks.deck[0] = {};
        banks.deck[1] = {};
        notices.clear();
        transport->OnPlay(1);
        banks.deck[1].state = 4;
        if (!c.pressed)
            transport->OnStop(1, false);
        // Set again because OnStop in the released case has put the deck back to 0.
        banks.deck[1].state = 4;
        banks.deck[0].path = "c:/music/other.wav";
        banks.deck[0].state = c.otherPlays ? 1 : 0;
        banks.deck[0].toNextBar = 750;
        // Loading the decks through OnPlay posts notices too; they are dropped so that the first
        // two below come from the setup's end.
        notices.clear();
        transport->OnSetupEnded(1);
        ASSERT_GE(notices.size(), 2u);
        EXPECT_EQ(notices[0], std::make_pair(WM_SYNC_LOOPS_CHANGED, 1));
        EXPECT_EQ(notices[1], std::make_pair(WM_SETUP_LOADED, 1));
        // With the other deck playing, its 750 ms to the next bar become the delay. The state
        // stays 4 because the fake only notes the timing. Alone, no start time is set and the deck
        // starts at once.
        EXPECT_EQ(banks.deck[1].startMode, c.startMode) << c.pressed << c.otherPlays;
        EXPECT_EQ(banks.deck[1].startDelay, c.delay);
        if (c.pressed && !c.otherPlays) {
            EXPECT_EQ(banks.deck[1].state, 1u);
            EXPECT_EQ(transport->CurrentDeck(), 1);
        }
    }
}

} // namespace
} // namespace studio::testing
