#pragma once

#include "studio/engine/media/file_entry.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class IniFile;
}

namespace studio {

// What the play list needs of the box it fills (the main window's skinned
// play-list box; a recording fake in tests).
class PlayListBox {
public:
    virtual ~PlayListBox() = default;
    virtual void ResetItems() = 0;
    virtual int AddItem(const std::string& text) = 0;
    virtual int GetItemCount() const = 0;
    // Replaces the items with count texts, text(i) the i-th; a box that
    // tells its owner of changes tells it once.
    virtual void FillItems(int count, const std::function<std::string(int)>& text) {
        ResetItems();
        for (int i = 0; i < count; ++i)
            AddItem(text(i));
    }
    virtual void SetCurSel(int index) = 0;
    // Marks the entries the decks play and repaints.
    virtual void SetDeckEntry(int entry, int deck) = 0;
};

// The studio's play list: owned copies of the songs in play order, the entry
// of each deck (0 left, 1 right), the next entry for the idle deck, totals,
// the list's own description and the ".mpl" files. GUI thread only.
class CPlayList {
public:
    explicit CPlayList(PlayListBox* box);
    virtual ~CPlayList();
    CPlayList(const CPlayList&) = delete;
    CPlayList& operator=(const CPlayList&) = delete;

    int GetCount() const { return static_cast<int>(entries_.size()); }
    // Null outside 0..count-1; with makeCurrent the index becomes current.
    FileEntry* GetEntry(int index, bool makeCurrent);
    // The same without making it current, for drawing.
    const FileEntry* PeekEntry(int index) const;
    FileEntry* GetNextEntry();
    int GetCurrentIndex() const { return current_; }
    int SetCurrentIndex(int index);
    int GetEntryPath(std::string* out, int index, bool makeCurrent);
    int GetEntryText(std::string* out, int index, bool withTime);

    int AddEntry(const FileEntry& entry, bool sorted);
    int InsertEntry(const FileEntry& entry, int after);
    // Copies of the playable entries after `after`, in their order, with one
    // refill of the box; the last inserted is selected. Its index, or
    // `after` when none was playable.
    int InsertEntries(const std::vector<FileEntry>& entries, int after);
    void SetEntryTitle(int index, const std::string& text);
    // Refused (0) for n < 1, n > index or an index out of the list.
    int MoveUp(int index, int n);
    // Refused (0) for n < 1 or index + n past the last entry.
    int MoveDown(int index, int n);
    int RemoveEntry(int index);
    void RemoveAll();
    void FillListBox();

    void SetDeckEntry(int index, int deck);
    int GetDeckEntry(int deck) const { return deckEntry_[deck & 1]; }
    // Gives the other deck the entry that follows deck d's, in order or
    // shuffled, unless the other deck is playing.
    void AdvanceDeck(int deck);
    int CountUnplayed();
    void ClearPlayedFlags();

    uint32_t GetTotalTime();
    uint64_t GetEntryBytes(int index);
    uint64_t GetTotalBytes();

    FileEntry* GetListInfo() { return &listInfo_; }
    void SetListInfo(const FileEntry& entry);
    void ResetListInfo();
    bool IsListInfoSet() const { return listInfoSet_; }
    void GetListTitle(std::string* out) const;
    int CountArtistChanges();
    void UseSongTitles();
    void UseArtistTitles();

    // Paths of the studio (drive letters through the drive table). Songs
    // are read in the order of their key numbers, over gaps; a song without
    // a title or a time gets the one of its file.
    void LoadFromFile(const std::string& path);
    void AppendFromFile(const std::string& path);
    // False, after a message, when the file could not be written or a song
    // holds a value no line can hold; the old file then stays.
    [[nodiscard]] bool SaveToFile(const std::string& path);

    int FindSortedPos(const char* name, int low, int high) const;

    bool repeat = false;  // LoopList
    bool shuffle = false; // Shuffle
    // The play state of a deck's setup bank (0 stopped); by default none
    // plays.
    std::function<int(int deck)> deckPlayState;
    void SeedShuffle(uint32_t seed) { random_.seed(seed); }

private:
    void Select(int index);

    PlayListBox* box_;
    std::vector<FileEntry*> entries_;
    int current_ = 0;
    int deckEntry_[2] = {0, 0};
    FileEntry listInfo_{};
    bool listInfoSet_ = false;
    std::mt19937 random_{std::random_device{}()};
};

// A block in the profile-structure text: two hexadecimal digits a byte, then
// the low byte of the bytes' sum. Decoding refuses a text of another length,
// a character that is no digit or a wrong sum.
std::string EncodeProfileStruct(const uint8_t* bytes, size_t n);
bool DecodeProfileStruct(std::string_view text, uint8_t* bytes, size_t n);

// One song's keys of a ".mpl" file. Reading gives 0 when the song's LIST
// value is missing or empty; writing gives 0 when a value could not be
// written (a LIST value that cannot be skips the song's other keys).
int ReadPlayListSong(const platform::IniFile& ini, const std::string& key, FileEntry* entry);
[[nodiscard]] int WritePlayListSong(platform::IniFile& ini, const std::string& key,
                                    const FileEntry& entry);

} // namespace studio
