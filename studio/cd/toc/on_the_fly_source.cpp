/*
 * Renders a play list into the caller's buffers as one unbroken run of bytes. Begin switches the
 * engine to disc rendering, gets the first song onto deck 0 and starts the off-line render;
 * OnTheFlyRender then draws blocks from that bank and calls StartEntry when a song's bytes are
 * used up. entryLeft_ sets where a track ends, while songDone_ says that the rest of it is
 * silence, so a short or unreadable song does not shift the tracks after it. StopRendering undoes
 * Begin, both at the end and before a rewind.
 */
#include "studio/cd/toc/on_the_fly_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/engine/setups/setup_bank.h"

namespace studio {
namespace {

CSetupBank* LeftBank() {
    return gSetupBanks[0].load();
}

} // namespace

void CdSourceDecks::StopDeck(int deck) {
    // Only the lowest bit of deck picks the bank, so an index outside the two banks cannot occur.
    if (CSetupBank* bank = gSetupBanks[deck & 1].load())
        bank->Stop();
}

bool CdSourceDecks::LoadEntryToDeck(const FileEntry& entry, int deck, bool freeFirst) {
    CSetupBank* bank = gSetupBanks[deck & 1].load();
    if (bank == nullptr)
        return false;
    // Freed as the deck frees itself: the slots back to a new setup's, so a
    // song that failed to load leaves no slot of its own to the next one.
    const auto empty = [&] {
        bank->FreeAllSlots();
        bank->NewSetup(static_cast<uint32_t>(deck & 1));
    };
    if (freeFirst)
        empty();
    if (IsSetupFilePath(entry.path.c_str()))
        return bank->LoadSetup(entry.path.c_str());
    // Type and play time are filled into a copy, since the caller's entry is const.
    FileEntry typed = entry;
    if (!GetFileEntryType(&typed))
        return false;
    // An entry without a play time has it measured before it goes into the bank.
    if (typed.playTime == 0)
        if (CMediaIO* io = GetMediaIO())
            io->UpdateEntryPlayTime(&typed);
    if (bank->AddFileEntry(&typed, false))
        return true;
    empty();
    return false;
}

void CdSourceDecks::PlayPauseDeck(int deck) {
    // Starts a deck whose play state is 0; in another state the deck is left as it is.
    if (CSetupBank* bank = gSetupBanks[deck & 1].load(); bank && bank->GetPlayState() == 0)
        (void)bank->Start();
}

COnTheFlySource::COnTheFlySource(CPlayList* list, CdSourceDecks* decks)
    : list_(list), decks_(decks != nullptr ? decks : &ownDecks_) {}

COnTheFlySource::~COnTheFlySource() {
    if (rendering_)
        OnTheFlyEnd();
}

bool COnTheFlySource::OnTheFlyBegin(platform::MessageTarget* owner) {
    return Begin(owner, false);
}

bool COnTheFlySource::Rewind() {
    StopRendering();
    return Begin(owner_, true);
}

// The checks come before the engine is touched, so a missing entry, bank or channel returns false
// with nothing to undo. Without reload, a first song that the bank already holds is kept; a rewind
// loads it again. A first song that fails to load still lets the render begin, with songDone_ set
// so that its bytes are silence.
bool COnTheFlySource::Begin(platform::MessageTarget* owner, bool reload) {
    owner_ = owner;
    index_ = 0;
    listEnded_ = false;
    FileEntry* entry = list_ != nullptr ? list_->GetEntry(0, true) : nullptr;
    bank_ = LeftBank();
    CSoundEngine* engine = GetMainEngine();
    channel_ = engine != nullptr ? engine->GetOutputChannel(0) : nullptr;
    if (entry == nullptr || bank_ == nullptr || channel_ == nullptr)
        return false;
    engine->SetDiscRender(true);
    decks_->StopDeck(0);
    // Rounds down to whole samples of 4 bytes: 1003 bytes become 1000.
    entryLeft_ = list_->GetEntryBytes(0) / 4 * 4;
    // Always the left deck, whichever is current: the render below reads
    // from it.
    songDone_ =
        !((!reload && bank_->IsEntryLoaded(entry)) || decks_->LoadEntryToDeck(*entry, 0, true));
    if (!BeginOfflineRender(bank_)) {
        engine->SetDiscRender(false);
        return false;
    }
    rendering_ = true;
    return true;
}

bool COnTheFlySource::StartEntry(int index) {
    // Entries without bytes are passed over in this loop without touching the deck. When the list
    // runs out, index_ stays one past the last entry.
    for (index_ = index;; ++index_) {
        FileEntry* entry = list_->GetEntry(index_, true);
        if (entry == nullptr) {
            listEnded_ = true;
            return false;
        }
        entryLeft_ = list_->GetEntryBytes(index_) / 4 * 4;
        if (entryLeft_ == 0)
            continue;
        decks_->StopDeck(0);
        // A song that no longer loads keeps its track, as silence.
        songDone_ = !decks_->LoadEntryToDeck(*entry, 0, true);
        if (songDone_)
            return true;
        ClearChannelRenderState(&channel_->render);
        // Set after the clearing, because OnTheFlyRender takes a zero here as the end of the song.
        channel_->render.renderActive = 1;
        decks_->PlayPauseDeck(0);
        return true;
    }
}

uint32_t COnTheFlySource::OnTheFlyRender(void* buffer, uint32_t count) {
    if (buffer == nullptr || !rendering_)
        return count;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t filled = 0;
    while (filled < count && !listEnded_) {
        if (entryLeft_ == 0) {
            if (!StartEntry(index_ + 1))
                break;
            continue;
        }
        // The smaller of the room in the buffer and the song's rest, in whole samples. With count
        // 10 and 4000 bytes left, the first pass takes 8; the 2 that remain round to 0, which ends
        // the loop, and they are filled with silence below.
        const auto wanted =
            static_cast<uint32_t>(std::min<uint64_t>(count - filled, entryLeft_) & ~uint64_t{3});
        if (wanted == 0)
            break;
        uint32_t rendered = 0;
        if (!songDone_) {
            const int32_t left =
                bank_->RenderBlock(out + filled, static_cast<int32_t>(wanted), channel_);
            // RenderBlock's result is the bytes it did not fill. It is held between 0 and wanted
            // so that the padding stays inside this block: wanted 4096 with 1096 left over gives
            // 3000 rendered bytes, 1096 of silence and a finished song.
            const uint32_t unfilled =
                std::min<uint32_t>(static_cast<uint32_t>(std::max(left, 0)), wanted);
            rendered = wanted - unfilled;
            if (unfilled != 0 || !channel_->render.renderActive)
                songDone_ = true;
        }
        // A song shorter than its play time is padded to its track's end.
        std::memset(out + filled + rendered, 0, wanted - rendered);
        filled += wanted;
        entryLeft_ -= wanted;
    }
    // After the last song the recorder gets silence, never stale bytes.
    std::memset(out + filled, 0, count - filled);
    return count;
}

void COnTheFlySource::StopRendering() {
    // Calling this twice does no harm: the off-line render is ended only while rendering_ is set.
    if (rendering_ && bank_ != nullptr)
        EndOfflineRender(bank_);
    rendering_ = false;
    if (CSoundEngine* engine = GetMainEngine())
        engine->SetDiscRender(false);
}

int COnTheFlySource::OnTheFlyEnd() {
    StopRendering();
    return 1;
}

} // namespace studio
