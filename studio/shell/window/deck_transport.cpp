/*
 * Runs the two decks: it loads songs and setups, starts, pauses and stops them, and carries a play
 * list across both. One deck plays while the other is loaded with a coming entry, and OnSongEnded
 * hands over between them. Banks are reached through DeckBanks and the window through optional
 * view callbacks. A setup for one deck loads on a thread while the other plays, and setupLoadIdle_
 * stays 0 until OnSetupLoaded reports it. Shared state decides what Play means: listPlayActive_
 * for list play, dropped_ for a song put on a deck by hand, failedEntry_ for an entry not to be
 * tried again.
 */
#include "studio/shell/window/deck_transport.h"

#include "studio/engine/video/video_slots.h"

#include "studio/engine/media/media_io.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/setups/setup_loader.h"
#include "studio/lists/list_commands.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

namespace studio {

namespace {

// Fetches the bank anew on each call. A deck without a bank answers with 0, false or an empty
// name, and commands to it do nothing, so the transport need not test for one.
class SetupBankDecks final : public DeckBanks {
public:
    uint32_t PlayState(int d) override { return Bank(d) ? Bank(d)->GetPlayState() : 0; }
    void SetPlayState(int d, uint32_t s) override {
        if (Bank(d))
            Bank(d)->SetPlayState(s);
    }
    bool Start(int d) override { return Bank(d) && Bank(d)->Start(); }
    void Stop(int d) override {
        if (Bank(d))
            Bank(d)->Stop();
    }
    bool Holds(int d, const FileEntry& e) override { return Bank(d) && Bank(d)->IsEntryLoaded(&e); }
    bool LoadSetup(int d, const std::string& path) override {
        if (!Bank(d))
            return false;
        // Raised for the length of the load; the video window skips its drawing while it is set.
        gSetupLoading = 1;
        const bool ok = Bank(d)->LoadSetup(path.c_str());
        gSetupLoading = 0;
        return ok;
    }
    bool AddFileEntry(int d, const FileEntry& e) override {
        return Bank(d) && Bank(d)->AddFileEntry(&e, false);
    }
    void ChaseToStart(int d) override {
        if (Bank(d))
            Bank(d)->ChaseSequence(0);
    }
    // Makes the present position the start tick, so that the next start goes on from there. Both
    // fields are handled under the sequence's mutex, and the kept tick is returned for display.
    double KeepPosition(int d) override {
        CSetupBank* b = Bank(d);
        if (!b)
            return 0;
        SetupSequence* q = b->GetSequence();
        std::lock_guard<std::recursive_mutex> lock(q->mutex);
        q->startTick = q->positionTick;
        return q->startTick;
    }
    double PosTicks(int d) override { return Bank(d) ? Bank(d)->GetSongPosTicks() : 0; }
    // An empty deck's setup has a sequence without events, which has no
    // length to show or count down.
    double LengthTicks(int d) override { return HasEvents(d) ? Bank(d)->GetSongLengthTicks() : 0; }
    double PosMs(int d) override { return Bank(d) ? Bank(d)->GetSongPosMs() : 0; }
    double LengthMs(int d) override { return HasEvents(d) ? Bank(d)->GetSongLengthMs() : 0; }
    void FreeSlots(int d) override {
        if (CSetupBank* b = Bank(d)) {
            b->FreeAllSlots();
            b->NewSetup(static_cast<uint32_t>(d & 1));
        }
    }
    // The length is bounded by the array, since a name that fills it entirely would have no
    // terminator.
    std::string SetupName(int d) override {
        CSetupBank* b = Bank(d);
        return b ? std::string(b->GetData()->setupName,
                               strnlen(b->GetData()->setupName, sizeof b->GetData()->setupName))
                 : std::string();
    }
    int32_t MsToNextBar(int d) override {
        CSetupBank* b = Bank(d);
        if (!b || b->GetTicksPerBar() == 0)
            return 0;
        const double perBar = b->GetTicksPerBar();
        // With 1920 ticks per bar and the song at 5000, 1160 ticks of the bar have passed and 760
        // are left; a tick duration of 500 makes that 380 ms. Exactly on a bar line the result is
        // a whole bar, not 0.
        const double left = perBar - std::fmod(b->GetSongPosTicks(), perBar);
        return static_cast<int32_t>(left * b->GetTickDuration() * 0.001);
    }
    void SetStartTime(int d, uint32_t mode, int32_t delayMs) override {
        if (Bank(d))
            Bank(d)->SetStartTime(mode, delayMs);
    }
    // The position is written into every slot of the setup and held to 0 to 127, so 140 is stored
    // as 127.
    void SetCrossfade(int d, int position) override {
        if (CSetupBank* b = Bank(d))
            for (SetupSlot& s : b->GetData()->slots)
                s.crossfadePosition = static_cast<uint32_t>(std::clamp(position, 0, 127));
    }

    void ReleaseHeldSlots(int d) override {
        if (CSetupBank* b = Bank(d))
            b->ReleaseHeldSlots();
    }
    void ResetRearmedVideoSlots(int d) override {
        if (CSetupBank* b = Bank(d))
            for (SetupSlot& s : b->GetData()->slots)
                if (s.kind == kSlotVideo && (s.player.videoFlags & kVideoRearm))
                    ResetSlot(&s);
    }
    void SeekPercent(int d, double percent) override {
        if (CSetupBank* b = Bank(d))
            b->SeekPercent(static_cast<float>(percent));
    }
    // Returns 0 when nothing was toggled, 2 when the flag is now set and 1 when it is now clear.
    // Only sample slots with the sync trigger have this switch.
    int TogglePadHold(int d, int slot) override {
        CSetupBank* b = Bank(d);
        if (!b || slot < 0 || slot >= kSlotsPerBank)
            return 0;
        SetupSlot& s = b->GetData()->slots[slot];
        if (s.kind != kSlotSample || s.triggerMode != kTriggerSync)
            return 0;
        s.wave.playFlags ^= kPlaySyncRestart;
        return (s.wave.playFlags & kPlaySyncRestart) ? 2 : 1;
    }

private:
    // The mask keeps the index within the two banks, so any deck number is accepted: 2 means deck
    // 0 and 3 means deck 1.
    static CSetupBank* Bank(int d) { return gSetupBanks[d & 1].load(); }
    static bool HasEvents(int d) { return Bank(d) && Bank(d)->GetSequence()->eventCount > 0; }
};

} // namespace

DeckBanks& ProgramDeckBanks() {
    static SetupBankDecks banks;
    return banks;
}

// Returns 0 or 1 for a control in that deck's drop list, and -1 for one in neither.
int DeckOfControl(int id) {
    for (int d = 0; d < 2; ++d)
        if (std::find(std::begin(kDeckDropControls[d]), std::end(kDeckDropControls[d]), id) !=
            std::end(kDeckDropControls[d]))
            return d;
    return -1;
}

bool IsSetupFileName(const std::string& path) {
    return IsSetupFilePath(path.c_str());
}

// The list and the banks are used, not owned. The list may be null, which the entry points test;
// the banks are used without a test and must be there.
CDeckTransport::CDeckTransport(CPlayList* list, DeckBanks* banks, DeckView view)
    : list_(list), banks_(banks), view_(std::move(view)) {
    // The monitor shows the current deck's videos from the start.
    gVideoDeck = static_cast<uint32_t>(currentDeck_);
}

CDeckTransport::~CDeckTransport() {
    // Comes before the join because this thread can answer nothing while it waits there. The join
    // is needed as the loader uses banks_ through this object, and destroying a std::thread that
    // is still joinable ends the program.
    RefuseLoaderRequests();
    if (loader_.joinable())
        loader_.join();
}

void CDeckTransport::Scroll() {
    if (view_.scrollToDecks)
        view_.scrollToDecks();
}

// States 2 and 3 are left alone. State 0 is not turned away, because PlayPauseDeck may have left
// the deck there with a kept position that a stop has to forget.
void CDeckTransport::StopDeck(int deck) {
    const uint32_t state = banks_->PlayState(deck);
    if (state == 2 || state == 3)
        return;
    // A stop forgets the kept position: the deck starts again from the
    // beginning, which its slider and time show.
    {
        std::lock_guard<std::mutex> lock(gPlayPositionMutex);
        banks_->Stop(deck);
    }
    if (state == 1 || state == 4)
        SetPlayButton(deck, 0);
    if (view_.postPosition)
        view_.postPosition(deck, 0);
    if (view_.resetPreviewVideo)
        view_.resetPreviewVideo();
}

void CDeckTransport::HaltDeck(int deck) {
    StopDeck(deck);
    if (view_.setStopButton)
        view_.setStopButton(deck, 0);
}

void CDeckTransport::StopBothDecks() {
    StopDeck(0);
    StopDeck(1);
}

void CDeckTransport::PlayPauseDeck(int deck) {
    const uint32_t state = banks_->PlayState(deck);
    if (state == 0) {
        // The button follows the result of the start, so a deck that could not start shows it
        // released.
        SetPlayButton(deck, banks_->Start(deck) ? 1 : 0);
        return;
    }
    if (state != 1 && state != 2)
        return;
    banks_->Stop(deck);
    SetPlayButton(deck, 0);
    std::lock_guard<std::mutex> lock(gPlayPositionMutex);
    // This is what makes a pause out of a stop: the next start continues here, whereas StopDeck
    // posts 0 instead.
    const double kept = banks_->KeepPosition(deck);
    if (view_.postPosition)
        view_.postPosition(deck, static_cast<int>(kept));
}

void CDeckTransport::TogglePlayDeck(int deck) {
    PlayPauseDeck(deck);
    // Sets the button again from the state the bank really has, which also covers the states
    // PlayPauseDeck ignores.
    SetPlayButton(deck, banks_->PlayState(deck) == 1 ? 1 : 0);
}

void CDeckTransport::SetPlayButton(int deck, int state) {
    // Remembered even without a view, because OnSetupEnded uses it to decide whether to play on.
    playPressed_[deck & 1] = state == 1;
    if (view_.setPlayButton)
        view_.setPlayButton(deck, state);
}

// Makes the deck the current one and, during list play, starts it and fills the other.
// PlayPauseDeck toggles, so a deck that is already playing would be paused; stopBothFirst rules
// that out for PlayListEntryInSync.
void CDeckTransport::ActivateDeck(int deck, bool stopBothFirst) {
    if (stopBothFirst)
        StopBothDecks();
    currentDeck_ = deck & 1;
    gVideoDeck = static_cast<uint32_t>(currentDeck_);
    // The pedals of the old deck's keys are let go at the next pedal release.
    gSustainResetPending = 1;
    if (listPlayActive_)
        PlayPauseDeck(deck);
    // Done before QueueNextListEntry, so that the list is at this deck's entry when it is asked
    // for the next one.
    if (list_)
        list_->SetCurrentIndex(list_->GetDeckEntry(deck));
    if (listPlayActive_)
        QueueNextListEntry();
}

// Changes only which deck is current; nothing is started or stopped. Choosing the current deck
// again returns early and leaves its video slots as they are.
void CDeckTransport::SwitchToDeck(int deck) {
    deck &= 1;
    if (deck == currentDeck_)
        return;
    currentDeck_ = deck;
    gVideoDeck = static_cast<uint32_t>(deck);
    gSustainResetPending = 1;
    banks_->ResetRearmedVideoSlots(deck);
}

void CDeckTransport::ReleaseDeckKeys(int deck) {
    banks_->ReleaseHeldSlots(deck & 1);
}

int CDeckTransport::TogglePadHold(int slot) {
    return banks_->TogglePadHold(currentDeck_, slot);
}

// False means that the load failed here. True also covers an entry the deck already holds, a file
// of no known kind, which is passed over, and a setup whose background load has only begun.
// Callers that record failures therefore do not see one that happens on the loader thread.
bool CDeckTransport::LoadEntryToDeck(const FileEntry& entry, int deck, bool freeFirst) {
    dropped_[deck & 1] = false;
    if (view_.showLoadingNotice)
        view_.showLoadingNotice(deck);
    const bool otherPlays = Plays(deck ^ 1);
    // Tested before anything is freed, so a song the deck already holds is not thrown away and
    // loaded again.
    if (banks_->Holds(deck, entry))
        return true;
    if (freeFirst)
        banks_->FreeSlots(deck);
    // Works on a copy because the type and play time are filled in below and the caller's entry is
    // const.
    FileEntry typed = entry;
    if (GetFileEntryType(&typed)) {
        // A list written without play times still gives the song its length.
        if (typed.playTime == 0)
            if (CMediaIO* io = GetMediaIO())
                io->UpdateEntryPlayTime(&typed);
        if (!banks_->AddFileEntry(deck, typed)) {
            EmptyDeck(deck);
            return false;
        }
        // The fader position lives in the slots, so it has to be set again after a load. For a
        // background load OnSetupLoaded does this.
        if (view_.crossfader)
            banks_->SetCrossfade(deck, view_.crossfader());
        if (view_.postNotice)
            view_.postNotice(WM_SETUP_LOADED, deck);
        return true;
    }
    if (!IsSetupFileName(entry.path))
        return true;
    // Beside a playing deck the setup loads in the background; else here.
    if (otherPlays) {
        StartSetupLoader(entry, deck);
        return true;
    }
    if (!banks_->LoadSetup(deck, entry.path))
        return false;
    if (view_.crossfader)
        banks_->SetCrossfade(deck, view_.crossfader());
    if (view_.postNotice)
        view_.postNotice(WM_SETUP_LOADED, deck);
    return true;
}

void CDeckTransport::EmptyDeck(int deck) {
    // Freed first, so that the length and position shown below are those of the empty deck.
    banks_->FreeSlots(deck);
    SetPlayButton(deck, 0);
    // The empty text takes the loading notice's place.
    if (view_.setSongInfo)
        view_.setSongInfo(deck, std::string());
    UpdateLengthDisplay(deck);
    OnPlayPosition(deck, 0);
}

void CDeckTransport::StartSetupLoader(const FileEntry& entry, int deck) {
    // Waits for an earlier load to end; assigning to a std::thread that is still joinable would
    // end the program.
    if (loader_.joinable())
        loader_.join();
    // Marked busy before the thread starts, so no caller can find the loader idle while it already
    // works.
    setupLoadIdle_ = 0;
    loaderDeck_ = deck & 1;
    loaderPath_ = entry.path;
    gLoaderBank = loaderDeck_;
    // The thread gets its own copies of path and deck, so the members can change without touching
    // a running load. The done event is set whether or not the load succeeded.
    loader_ = std::thread([this, path = loaderPath_, deck = loaderDeck_] {
        RunAsSetupLoader([&] { (void)banks_->LoadSetup(deck, path); });
        gLoaderDone.Set();
    });
}

void CDeckTransport::OnLoaderFinished() {
    setupLoadIdle_ = 1;
}

void CDeckTransport::OnSetupLoaded(int deck) {
    deck &= 1;
    // Only a notice for the deck being loaded ends the busy state. A notice for the other deck,
    // whose song was loaded directly, leaves it.
    if (!SetupLoadIdle() && deck == loaderDeck_) {
        OnLoaderFinished();
        if (view_.crossfader)
            banks_->SetCrossfade(deck, view_.crossfader());
    }
    if (view_.setSongInfo)
        view_.setSongInfo(deck, banks_->SetupName(deck));
    UpdateLengthDisplay(deck);
    // A deck that waits shows its new song from the start.
    if (banks_->PlayState(deck) == 0)
        OnPlayPosition(deck, 0);
}

void CDeckTransport::OnSetupEnded(int deck) {
    deck &= 1;
    if (view_.postNotice) {
        view_.postNotice(WM_SYNC_LOOPS_CHANGED, deck);
        view_.postNotice(WM_SETUP_LOADED, deck);
    }
    // If the button was still pressed, the deck goes on with its list entry, in time with the
    // other deck.
    if (playPressed_[deck])
        PlayListEntryInSync(deck);
}

// Makes sure the deck has its list entry and returns it, or null if there is none or it failed. A
// setup loading in the background counts as loaded here, so the deck may not be ready yet. The
// list must not be null.
FileEntry* CDeckTransport::LoadDeckEntry(int deck, bool markPlayed) {
    dropped_[deck & 1] = false;
    const int index = list_->GetDeckEntry(deck);
    FileEntry* e = index >= 0 ? list_->GetEntry(index, true) : nullptr;
    if (!e)
        return nullptr;
    if (!banks_->Holds(deck, *e)) {
        // An entry that failed on this deck is not tried again until Play or a double click resets
        // the index to -1.
        if (index == failedEntry_[deck & 1])
            return nullptr;
        StopDeck(deck);
        if (!LoadEntryToDeck(*e, deck, false)) {
            failedEntry_[deck & 1] = index;
            return nullptr;
        }
    }
    if (markPlayed)
        e->played = 1;
    return e;
}

void CDeckTransport::PlayListEntryInSync(int deck) {
    deck &= 1;
    if (!list_ || list_->GetCount() == 0) {
        PlayPauseDeck(deck);
        Scroll();
        return;
    }
    listPlayActive_ = true;
    if (LoadDeckEntry(deck, false)) {
        // If the other deck is silent, this one takes over at once. If it plays, this one is set
        // to start at the other's next bar, but only when no setup is still loading.
        const int other = deck ^ 1;
        if (!Plays(other))
            ActivateDeck(deck, true);
        else if (SetupLoadIdle())
            banks_->SetStartTime(deck, 1, banks_->MsToNextBar(other));
    }
    Scroll();
}

void CDeckTransport::PlayListEntryOnDeck(int deck) {
    if (CSoundEngine* engine = GetMainEngine())
        if (engine->IsOutputReleased() && !engine->RestoreOutput())
            return;
    if (list_ && list_->GetCount() > 0) {
        listPlayActive_ = true;
        if (!LoadDeckEntry(deck, true)) {
            listPlayActive_ = false;
            SetPlayButton(deck, 0);
            Scroll();
            return;
        }
    }
    PlayPauseDeck(deck);
    if (list_) {
        // The deck's place in the list moves on only after its song was started, since
        // LoadDeckEntry reads that place. The other deck is then loaded so that it can follow.
        list_->AdvanceDeck(deck);
        PreloadOtherDeck(deck);
    }
    Scroll();
}

void CDeckTransport::PreloadOtherDeck(int deck) {
    const int other = deck ^ 1;
    // A song dropped there waits for its own Play; the list takes the deck
    // when its turn comes.
    if (!listPlayActive_ || banks_->PlayState(other) != 0 || dropped_[other])
        return;
    const int index = list_->GetDeckEntry(other);
    // A failure is noted for that deck, so the same entry is not loaded again at each start.
    if (const FileEntry* e = list_->PeekEntry(index))
        if (!banks_->Holds(other, *e) && index != failedEntry_[other] &&
            !LoadEntryToDeck(*e, other, false))
            failedEntry_[other] = index;
}

// Loads the entry after the current one onto the deck that is not current. At the end of the list,
// looped songs go back to entry 0; otherwise list play ends.
void CDeckTransport::QueueNextListEntry() {
    if (!list_)
        return;
    const int other = currentDeck_ ^ 1;
    if (FileEntry* next = list_->GetNextEntry()) {
        // Read after GetNextEntry, so a failure is recorded under the index the list has reached
        // by then.
        const int index = list_->GetCurrentIndex();
        if (banks_->Holds(other, *next))
            setupLoadIdle_ = 1;
        else if (index != failedEntry_[other] && !LoadEntryToDeck(*next, other, false))
            failedEntry_[other] = index;
        Scroll();
        return;
    }
    if (view_.loopSongs && view_.loopSongs()) {
        FileEntry* first = list_->GetEntry(0, false);
        if (!first || banks_->Holds(other, *first)) {
            setupLoadIdle_ = 1;
            return;
        }
        if (!LoadEntryToDeck(*first, other, false))
            failedEntry_[other] = 0;
        return;
    }
    listPlayActive_ = false;
}

bool CDeckTransport::LoadDroppedEntry(const FileEntry& entry, int deck) {
    deck &= 1;
    StopDeck(deck);
    // LoadEntryToDeck clears the flag itself, so it is set from the result afterwards. While set,
    // Play leaves the list alone and PreloadOtherDeck does not replace the song.
    dropped_[deck] = LoadEntryToDeck(entry, deck, false);
    return dropped_[deck];
}

void CDeckTransport::OnPlay(int deck) {
    if (dropped_[deck & 1]) {
        // Not while its setup still loads beside the other deck.
        if (SetupLoadIdle() || loaderDeck_ != (deck & 1))
            PlayPauseDeck(deck);
        else
            SetPlayButton(deck, 0);
        Scroll();
        return;
    }
    // Play gives entries that failed before another chance; -1 matches no entry.
    failedEntry_[0] = failedEntry_[1] = -1;
    if (list_)
        list_->ClearPlayedFlags();
    PlayListEntryOnDeck(deck);
}

void CDeckTransport::OnStop(int deck, bool ctrl) {
    StopDeck(deck);
    if (ctrl)
        StopDeck(deck ^ 1);
}

void CDeckTransport::OnPlayListDblClk(int index, bool ctrl) {
    if (ctrl || !SetupLoadIdle() || !list_ || index < 0)
        return;
    // A double click on the entry a deck is playing stops just that deck. Any other entry stops
    // both and starts on deck 0.
    if (list_->GetDeckEntry(0) == index && Plays(0)) {
        StopDeck(0);
        return;
    }
    if (list_->GetDeckEntry(1) == index && Plays(1)) {
        StopDeck(1);
        return;
    }
    StopBothDecks();
    failedEntry_[0] = failedEntry_[1] = -1;
    list_->SetDeckEntry(index, 0);
    list_->ClearPlayedFlags();
    PlayListEntryOnDeck(0);
}

void CDeckTransport::OnSongEnded(int deck) {
    deck &= 1;
    const int other = deck ^ 1;
    // Without list play the song either loops, by going back to its start and being set to state
    // 1, or the deck is halted.
    if (!listPlayActive_ || !list_) {
        if (view_.loopSongs && view_.loopSongs()) {
            banks_->ChaseToStart(deck);
            banks_->SetPlayState(deck, 1);
        } else {
            HaltDeck(deck);
        }
        return;
    }
    if (banks_->PlayState(other) != 0) {
        StopDeck(deck);
        // The other deck already runs, so this one only gets its next entry. In a list of 5, entry
        // 4 gives 5, which wraps to 0.
        int next = list_->GetDeckEntry(deck) + 1;
        if (next >= list_->GetCount())
            next = 0;
        list_->SetDeckEntry(next, deck);
        Scroll();
        return;
    }
    StopDeck(deck);
    if (list_->CountUnplayed() == 0) {
        // With the list looped the pass starts again as with shuffle; a
        // plain list ends here.
        if (list_->shuffle || list_->repeat) {
            // Cleared before the next song starts, because starting it marks its entry as played.
            list_->ClearPlayedFlags();
            list_->AdvanceDeck(deck);
            PlayListEntryOnDeck(other);
        } else {
            listPlayActive_ = false;
        }
        return;
    }
    if (list_->GetDeckEntry(other) != 0 || list_->shuffle || list_->repeat)
        PlayListEntryOnDeck(other);
    list_->AdvanceDeck(other);
    Scroll();
}

// Carries out a deck request given as a number; unknown ones are ignored. Activation does not stop
// the decks first.
void CDeckTransport::OnDeckRequest(uint32_t request, int deck) {
    switch (request) {
    case kDeckHalt:
        HaltDeck(deck);
        break;
    case kDeckPlayPause:
        PlayPauseDeck(deck);
        break;
    case kDeckActivate:
        ActivateDeck(deck, false);
        break;
    default:
        break;
    }
}

void CDeckTransport::UpdateDeckTime(int deck) {
    ShowDeckTime(deck, banks_->PosTicks(deck), banks_->PosMs(deck));
}

void CDeckTransport::OnPlayPosition(int deck, double posTicks) {
    // A stop posts 0 while the bank still holds where it was.
    const double lengthTicks = banks_->LengthTicks(deck);
    // Takes the time in proportion to the ticks: 960 of 3840 ticks in a song of 8000 ms gives 2000
    // ms. A deck without events has length 0 and shows 0 instead of dividing by it.
    const double ms = lengthTicks > 0 ? posTicks * banks_->LengthMs(deck) / lengthTicks : 0;
    ShowDeckTime(deck, posTicks, ms);
}

void CDeckTransport::ShowDeckTime(int deck, double posTicks, double posMs) {
    const DeckTimes t = MakeDeckTimes(posTicks, banks_->LengthTicks(deck), posMs,
                                      banks_->LengthMs(deck), view_.sliderMax);
    if (view_.setSlider)
        view_.setSlider(deck, t.slider);
    if (view_.setTime)
        view_.setTime(deck, t.remaining);
}

void CDeckTransport::SeekDeck(int deck, int position, int maximum) {
    // Only a playing deck can be moved. The test of maximum also keeps the clamp's bounds in order
    // and the division below defined.
    if (maximum <= 0 || !Plays(deck))
        return;
    // Position 150 of 600 is 25 percent; a position beyond the maximum counts as 100.
    banks_->SeekPercent(deck & 1, std::clamp(position, 0, maximum) * 100.0 / maximum);
    UpdateDeckTime(deck & 1);
}

void CDeckTransport::UpdateLengthDisplay(int deck) {
    // Only the length is taken from the result, so the position arguments are 0 and the slider and
    // remaining time stay as shown.
    const DeckTimes t = MakeDeckTimes(0, 0, 0, banks_->LengthMs(deck), view_.sliderMax);
    if (view_.setLength)
        view_.setLength(deck, t.length);
}

} // namespace studio
