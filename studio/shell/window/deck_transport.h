#pragma once

#include "studio/engine/media/play_list.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace studio {

class CSetupBank;

// What the transport does to the decks' setup banks; the program's are the
// two of gSetupBanks.
class DeckBanks {
public:
    virtual ~DeckBanks() = default;
    virtual uint32_t PlayState(int deck) = 0;
    virtual void SetPlayState(int deck, uint32_t state) = 0;
    virtual bool Start(int deck) = 0;
    virtual void Stop(int deck) = 0;
    virtual bool Holds(int deck, const FileEntry& entry) = 0;
    virtual bool AddFileEntry(int deck, const FileEntry& entry) = 0;
    virtual void ChaseToStart(int deck) = 0;
    // Keeps the present position as the one a later start resumes from;
    // the position in ticks.
    virtual double KeepPosition(int deck) = 0;
    virtual double PosTicks(int deck) = 0;
    virtual double LengthTicks(int deck) = 0;
    virtual double PosMs(int deck) = 0;
    virtual double LengthMs(int deck) = 0;
    // Frees every slot and starts a new, empty setup on the deck.
    virtual void FreeSlots(int deck) = 0;
    // The name of what the deck holds: the song's title or the setup's name.
    virtual std::string SetupName(int deck) = 0;
    // Milliseconds until the deck's sequence reaches its next bar.
    virtual int32_t MsToNextBar(int deck) = 0;
    // A deferred start (mode 1 play, 2 activation) after delayMs.
    virtual void SetStartTime(int deck, uint32_t mode, int32_t delayMs) = 0;
    // Every slot of the deck takes the crossfader's position (0-127).
    virtual void SetCrossfade(int deck, int position) = 0;
    virtual void ReleaseHeldSlots(int deck) = 0;
    // The deck's video slots that re-arm on a deck change start afresh.
    virtual void ResetRearmedVideoSlots(int deck) = 0;
    // Toggles the hold of a sync sample pad; 2 now held, 1 released, 0 when
    // the slot is no such pad.
    virtual int TogglePadHold(int deck, int slot) = 0;
    // A setup file into the deck's bank; false, with a message shown, when
    // it cannot be read.
    virtual bool LoadSetup(int /*deck*/, const std::string& /*path*/) { return false; }
    // Moves a playing deck to the percentage of its song.
    virtual void SeekPercent(int /*deck*/, double /*percent*/) {}
};
DeckBanks& ProgramDeckBanks();

// The main window's side of the decks: buttons, texts and the play list's
// scrolling.
struct DeckView {
    std::function<void(int deck, int state)> setPlayButton;
    std::function<void(int deck, int state)> setStopButton;
    std::function<void(int deck, int position)> postPosition;
    std::function<void(int deck, const std::string& text)> setTime;
    std::function<void(int deck, const std::string& text)> setLength;
    std::function<void(int deck, int position)> setSlider;
    std::function<void()> scrollToDecks;
    // A stopped deck takes the video preview off the monitor.
    std::function<void()> resetPreviewVideo;
    std::function<void(int deck)> showLoadingNotice;
    // The deck's song-info text in the deck colour.
    std::function<void(int deck, const std::string& text)> setSongInfo;
    // Posts a deck notice (WM_SYNC_LOOPS_CHANGED, WM_SETUP_LOADED) with the deck.
    std::function<void(uint32_t message, int deck)> postNotice;
    std::function<bool()> loopSongs;
    // The crossfader knob's value, which a newly loaded deck takes.
    std::function<int()> crossfader;
    int sliderMax = 1000;
};

// The two decks' transport: loading list entries, play and pause, stop,
// list play alternating between the decks, and the engine's song ends and
// requests. GUI thread; the setup loader runs on its own thread.
class CDeckTransport {
public:
    CDeckTransport(CPlayList* list, DeckBanks* banks, DeckView view);
    ~CDeckTransport();
    CDeckTransport(const CDeckTransport&) = delete;
    CDeckTransport& operator=(const CDeckTransport&) = delete;

    void StopDeck(int deck);
    void HaltDeck(int deck);
    void StopBothDecks();
    void PlayPauseDeck(int deck);
    void TogglePlayDeck(int deck);
    void ActivateDeck(int deck, bool stopBothFirst);
    // Makes the deck current without the list play's steps; nothing when it
    // already is.
    void SwitchToDeck(int deck);
    void ReleaseDeckKeys(int deck);
    // A pad of the current deck; what TogglePadHold of the banks answers.
    int TogglePadHold(int slot);
    // False when the song cannot be opened: its message has been shown and
    // the deck is left empty and unlit.
    [[nodiscard]] bool LoadEntryToDeck(const FileEntry& entry, int deck, bool freeFirst);
    void PlayListEntryOnDeck(int deck);
    // A song or setup dropped on the deck: it is stopped and loads the
    // entry, which its Play button then plays (not the list's entry) until
    // the play list gives the deck an entry again. False as LoadEntryToDeck.
    [[nodiscard]] bool LoadDroppedEntry(const FileEntry& entry, int deck);
    void QueueNextListEntry();
    void StartSetupLoader(const FileEntry& entry, int deck);

    void OnPlay(int deck);
    void OnStop(int deck, bool ctrl);
    void OnPlayListDblClk(int index, bool ctrl);
    void OnSongEnded(int deck);
    // WM_SETUP_ENDED: the setup on the deck has played to its end.
    void OnSetupEnded(int deck);
    // WM_SETUP_LOADED: a song or setup is in the deck (also the loader's end).
    void OnSetupLoaded(int deck);
    void PlayListEntryInSync(int deck);
    // The engine timer's posted requests (halt, deferred play, activation).
    void OnDeckRequest(uint32_t request, int deck);
    // The loader thread has finished with the deck.
    void OnLoaderFinished();
    void UpdateDeckTime(int deck);
    // WM_PLAY_POSITION: the position the notice carries, in ticks.
    void OnPlayPosition(int deck, double posTicks);
    void UpdateLengthDisplay(int deck);
    // The deck's position slider was let go (or pushed past an end) at
    // position of maximum: the playing deck moves there.
    void SeekDeck(int deck, int position, int maximum);

    int CurrentDeck() const { return currentDeck_; }
    bool ListPlayActive() const { return listPlayActive_; }
    bool SetupLoadIdle() const { return setupLoadIdle_.load() != 0; }
    bool PlayPressed(int deck) const { return playPressed_[deck & 1]; }
    // The path and deck the loader works on.
    const std::string& LoaderPath() const { return loaderPath_; }

private:
    bool Plays(int deck) { return (banks_->PlayState(deck) & 1) != 0; }
    void SetPlayButton(int deck, int state);
    void ShowDeckTime(int deck, double posTicks, double posMs);
    // Loads the deck's list entry unless the deck holds it; the entry.
    FileEntry* LoadDeckEntry(int deck, bool markPlayed);
    void Scroll();
    // In list play the idle deck holds the song that follows.
    void PreloadOtherDeck(int deck);
    void EmptyDeck(int deck);

    CPlayList* list_;
    DeckBanks* banks_;
    DeckView view_;
    int currentDeck_ = 0;
    bool listPlayActive_ = false;
    std::atomic<uint32_t> setupLoadIdle_{1};
    std::string loaderPath_;
    int loaderDeck_ = 0;
    bool playPressed_[2] = {false, false};
    // The list entry each deck could not open, so that list play does not
    // try it (and say so) again until the user starts a deck.
    int failedEntry_[2] = {-1, -1};
    // The deck holds what was dropped on it rather than its list entry.
    bool dropped_[2] = {false, false};
    std::thread loader_;
};

// The deck (0 left, 1 right) whose Play button or display text (length,
// time, pitch, song info) the main window's control id is; -1 for others.
int DeckOfControl(int id);
// The main window's controls of a deck that take dropped songs and setups.
inline constexpr int kDeckDropControls[2][5] = {{1281, 1794, 1795, 1805, 1799},
                                                {1302, 1524, 1804, 1806, 1800}};

// Whether a file name names a setup (".tvs", any case).
bool IsSetupFileName(const std::string& path);

} // namespace studio
