#pragma once

// The play list as the recorder's source while a CD is written from the
// burn TOC: the songs rendered one after the other, off-line, through the
// left deck's setup bank, each request filled whole. Every song takes
// exactly the bytes the TOC gives it (its play time), cut or padded with
// silence, so each track starts where its index says. The render carries
// the songs' own level, not the listening level. GUI thread; the engine
// timer stays idle meanwhile.

#include <cstdint>

#include "studio/cd/toc/toc.h"

namespace platform {
class MessageTarget;
}

namespace studio {

class CPlayList;
class CSetupBank;
struct FileEntry;
struct OutputChannel;

// What the source needs of the decks: in the program the main window's
// transport; by default the banks themselves.
class CdSourceDecks {
public:
    virtual ~CdSourceDecks() = default;
    virtual void StopDeck(int deck);
    // False when the song or setup could not be read (its message shown).
    virtual bool LoadEntryToDeck(const FileEntry& entry, int deck, bool freeFirst);
    virtual void PlayPauseDeck(int deck);
};

class COnTheFlySource : public CdAudioSource {
public:
    // decks null: the banks themselves.
    COnTheFlySource(CPlayList* list, CdSourceDecks* decks = nullptr);
    ~COnTheFlySource() override;
    COnTheFlySource(const COnTheFlySource&) = delete;
    COnTheFlySource& operator=(const COnTheFlySource&) = delete;

    // Loads the list's first song into the left deck and starts its render;
    // false for an empty list, or when no song of it could be read.
    bool OnTheFlyBegin(platform::MessageTarget* owner);
    // count bytes into buffer, on into the next songs where one's bytes
    // are done and as silence after the last; no buffer passes over
    // nothing. Returns count.
    uint32_t OnTheFlyRender(void* buffer, uint32_t count);
    // Stops the deck and the render; 1.
    int OnTheFlyEnd();

    uint32_t Render(void* buffer, uint32_t count) override { return OnTheFlyRender(buffer, count); }
    // The next copy: from the first song again, its render state cleared
    // and the deck loaded afresh.
    bool Rewind() override;

    int entryIndex() const { return index_; }
    platform::MessageTarget* owner() const { return owner_; }

private:
    bool Begin(platform::MessageTarget* owner, bool reload);
    // The entry at index loaded and started, or silence for its bytes when
    // it does not load; false when the list has run out.
    bool StartEntry(int index);
    void StopRendering();

    CPlayList* list_;
    CdSourceDecks* decks_;
    CdSourceDecks ownDecks_;
    platform::MessageTarget* owner_ = nullptr;
    CSetupBank* bank_ = nullptr;
    OutputChannel* channel_ = nullptr;
    int index_ = 0;
    // What is left of the current song's bytes, and whether its render has
    // ended (the rest is silence).
    uint64_t entryLeft_ = 0;
    bool songDone_ = false;
    bool rendering_ = false;
    bool listEnded_ = false;
};

} // namespace studio
