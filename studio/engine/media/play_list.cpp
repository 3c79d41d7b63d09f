#include "studio/engine/media/play_list.h"

#include "platform/core/codepage.h"
#include "platform/core/text_line.h"
#include "platform/profile/ini_file.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/id3_tag.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/studio_shell.h"
#include "studio/engine/studio_strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

namespace studio {

namespace {

void CopyLimited(char* out, size_t size, const std::string& text, size_t limit) {
    const size_t n = std::min({text.size(), limit, size - 1});
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

template <size_t N> void CopyField(char (&out)[N], const std::string& text, size_t limit = N - 1) {
    CopyLimited(out, N, text, limit);
}

// A text of a song as a list line holds it: up to a NUL byte, cut to its
// field, without the blanks around it that the line loses when it is read
// back.
template <size_t N> void CopyStored(char (&out)[N], const std::string& text, size_t limit = N - 1) {
    const std::string_view whole(text.data(), strnlen(text.data(), text.size()));
    const std::string_view cut = whole.substr(0, std::min({whole.size(), limit, N - 1}));
    CopyField(out, std::string(platform::Trim(cut)));
}

std::string Text(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

template <size_t N> std::string Text(const char (&field)[N]) {
    return Text(field, N);
}

std::string SongKey(int k) {
    return "Song" + std::to_string(k);
}

void ReadListInfo(const platform::IniFile& ini, FileEntry* info) {
    std::memset(info, 0, sizeof *info);
    CopyField(info->artist, ini.getString("LISTINFO", "Artist", ""), 30);
    CopyField(info->album, ini.getString("LISTINFO", "Album", ""), 30);
    CopyField(info->songTitle, ini.getString("LISTINFO", "SongTitle", ""), 30);
    CopyField(info->year, ini.getString("LISTINFO", "Year", ""), 4);
    CopyField(info->comment, ini.getString("LISTINFO", "Comment", ""), 30);
    info->genre = static_cast<int16_t>(ini.getInt("LISTINFO", "GENRE", 0));
}

// The list's song keys ("Song%d", any case) in the order of their numbers;
// a number missing between them is no end of the list.
std::vector<std::string> SongKeys(const platform::IniFile& ini) {
    std::vector<std::pair<long, std::string>> numbered;
    for (const std::string& key : ini.keys("LIST")) {
        if (key.size() <= 4 || strncasecmp(key.c_str(), "Song", 4) != 0 ||
            key.find_first_not_of("0123456789", 4) != std::string::npos || key.size() > 13)
            continue;
        numbered.emplace_back(std::strtol(key.c_str() + 4, nullptr, 10), key);
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> keys;
    keys.reserve(numbered.size());
    for (auto& n : numbered)
        keys.push_back(std::move(n.second));
    return keys;
}

// A song the list gives no name, title or time gets what the file list shows
// for its file: the name from the path, the tag's title or the name without
// its extension, and the play time of the file.
void CompleteFromFile(FileEntry* e) {
    if (e->name[0] && e->title[0] && e->playTime)
        return;
    const std::string path = Text(e->path);
    const size_t slash = path.find_last_of("/\\");
    if (!e->name[0])
        CopyField(e->name, slash == std::string::npos ? path : path.substr(slash + 1));
    FileEntry probe = *e;
    if (!GetFileEntryType(&probe)) {
        // A setup shows its name without the extension.
        if (!e->title[0] && IsSetupFilePath(e->path)) {
            const std::string name = Text(e->name);
            CopyField(e->title, name.substr(0, name.find_last_of('.')));
        }
        return;
    }
    if (!e->playTime)
        if (CMediaIO* io = GetMediaIO()) {
            io->UpdateEntryPlayTime(&probe);
            e->playTime = probe.playTime;
        }
    if (e->title[0])
        return;
    const std::string name = Text(e->name);
    CopyField(e->title, name.substr(0, name.find_last_of('.')));
    if (probe.fileType == kFileTypeMpeg && ReadId3v1Tag(&probe) && probe.songTitle[0])
        CopyField(e->title, Text(probe.title));
}

// What the list takes: playable files, and setups, which a deck loads.
bool TakesEntry(FileEntry* e) {
    return GetFileEntryType(e) || IsSetupFilePath(e->path);
}

void ShowSaveFailure(int id, const std::string& path, int song) {
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(id), path.c_str(), song);
    if (StudioShell* shell = GetStudioShell())
        shell->MessageBoxId(id, text);
}

void ShowNotWritten(const std::string& path, const std::string& reason) {
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(IDS_FILE_NOT_WRITTEN), path.c_str(),
                  platform::Cp1252FromUtf8(reason).c_str());
    if (StudioShell* shell = GetStudioShell())
        shell->MessageBoxId(IDS_FILE_NOT_WRITTEN, text);
}

} // namespace

std::string EncodeProfileStruct(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * n + 2);
    unsigned sum = 0;
    auto put = [&](uint8_t b) {
        out += digits[b >> 4];
        out += digits[b & 15];
    };
    for (size_t i = 0; i < n; ++i) {
        put(bytes[i]);
        sum += bytes[i];
    }
    put(static_cast<uint8_t>(sum));
    return out;
}

bool DecodeProfileStruct(const std::string& text, uint8_t* bytes, size_t n) {
    if (text.size() != 2 * n + 2)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<uint8_t> out(n + 1);
    for (size_t i = 0; i <= n; ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += out[i];
    if (static_cast<uint8_t>(sum) != out[n])
        return false;
    std::memcpy(bytes, out.data(), n);
    return true;
}

int ReadPlayListSong(const platform::IniFile& ini, const std::string& key, FileEntry* entry) {
    std::memset(entry, 0, sizeof *entry);
    const std::string path = ini.getString("LIST", key, "");
    if (path.empty())
        return 0;
    CopyStored(entry->path, path);
    if (!entry->path[0])
        return 0;
    CopyStored(entry->name, ini.getString("FILENAME", key, ""));
    CopyStored(entry->title, ini.getString("CDDB_NAME", key, ""));
    entry->playTime = static_cast<uint32_t>(ini.getInt("TIME", key, 0));
    uint8_t medium[kMediumIdBytes] = {};
    DecodeProfileStruct(ini.getString("VOLUME", key, ""), medium, sizeof medium);
    DecodeMediumId(medium, &entry->medium);
    CopyStored(entry->artist, ini.getString("ARTIST", key, ""), 30);
    CopyStored(entry->album, ini.getString("ALBUM", key, ""), 30);
    CopyStored(entry->songTitle, ini.getString("SONGTITEL", key, ""), 30);
    CopyStored(entry->year, ini.getString("YEAR", key, ""), 4);
    CopyStored(entry->comment, ini.getString("COMMENT", key, ""), 30);
    entry->genre = static_cast<int16_t>(ini.getInt("GENRE", key, 0));
    return 1;
}

int WritePlayListSong(platform::IniFile& ini, const std::string& key, const FileEntry& entry) {
    if (!ini.setString("LIST", key, platform::Trim(Text(entry.path))))
        return 0;
    uint8_t medium[kMediumIdBytes];
    EncodeMediumId(entry.medium, medium);
    bool ok = ini.setString("FILENAME", key, Text(entry.name));
    ok &= ini.setString("CDDB_NAME", key, Text(entry.title));
    ok &= ini.setInt("TIME", key, static_cast<long>(entry.playTime));
    ok &= ini.setString("VOLUME", key, EncodeProfileStruct(medium, sizeof medium));
    ok &= ini.setString("ARTIST", key, Text(entry.artist));
    ok &= ini.setString("ALBUM", key, Text(entry.album));
    ok &= ini.setString("SONGTITEL", key, Text(entry.songTitle));
    ok &= ini.setString("YEAR", key, Text(entry.year));
    ok &= ini.setString("COMMENT", key, Text(entry.comment));
    ok &= ini.setInt("GENRE", key, static_cast<uint16_t>(entry.genre));
    return ok ? 1 : 0;
}

CPlayList::CPlayList(PlayListBox* box) : box_(box) {
    RemoveAll();
}

CPlayList::~CPlayList() {
    RemoveAll();
}

FileEntry* CPlayList::GetEntry(int index, bool makeCurrent) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    if (makeCurrent)
        current_ = index;
    return entries_[static_cast<size_t>(index)];
}

const FileEntry* CPlayList::PeekEntry(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return entries_[static_cast<size_t>(index)];
}

FileEntry* CPlayList::GetNextEntry() {
    return GetEntry(current_ + 1, true);
}

int CPlayList::SetCurrentIndex(int index) {
    current_ = index >= 0 && index < GetCount() ? index : 0;
    return current_;
}

int CPlayList::GetEntryPath(std::string* out, int index, bool makeCurrent) {
    const FileEntry* e = GetEntry(index, makeCurrent);
    if (!e)
        return 0;
    *out = Text(e->path);
    return 1;
}

int CPlayList::GetEntryText(std::string* out, int index, bool withTime) {
    const FileEntry* e = PeekEntry(index);
    if (!e)
        return 0;
    *out = Text(e->title);
    if (withTime) {
        const uint32_t seconds = e->playTime / 1000;
        char time[32];
        std::snprintf(time, sizeof time, "\t%.2u:%.2u", seconds / 60, seconds % 60);
        *out += time;
    }
    return 1;
}

int CPlayList::AddEntry(const FileEntry& entry, bool sorted) {
    auto* copy = new FileEntry(entry);
    if (!TakesEntry(copy)) {
        delete copy;
        return GetCount();
    }
    int at = GetCount();
    if (sorted && !entries_.empty())
        at = FindSortedPos(copy->name, 0, GetCount());
    entries_.insert(entries_.begin() + at, copy);
    if (!listInfoSet_)
        SetListInfo(*copy);
    return GetCount();
}

int CPlayList::InsertEntry(const FileEntry& entry, int after) {
    auto* copy = new FileEntry(entry);
    const int at = std::clamp(after + 1, 0, GetCount());
    if (TakesEntry(copy)) {
        entries_.insert(entries_.begin() + at, copy);
        if (!listInfoSet_)
            SetListInfo(*copy);
    } else {
        delete copy;
    }
    FillListBox();
    Select(at);
    return GetCount();
}

int CPlayList::InsertEntries(const std::vector<FileEntry>& entries, int after) {
    int at = std::clamp(after + 1, 0, GetCount());
    std::vector<FileEntry*> copies;
    copies.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        auto* copy = new FileEntry(entry);
        if (!TakesEntry(copy)) {
            delete copy;
            continue;
        }
        if (!listInfoSet_)
            SetListInfo(*copy);
        copies.push_back(copy);
    }
    if (copies.empty())
        return after;
    entries_.insert(entries_.begin() + at, copies.begin(), copies.end());
    at += static_cast<int>(copies.size()) - 1;
    FillListBox();
    Select(at);
    return at;
}

void CPlayList::SetEntryTitle(int index, const std::string& text) {
    FileEntry* e = GetEntry(index, false);
    if (!e)
        return;
    CopyField(e->title, text);
    FillListBox();
}

int CPlayList::MoveUp(int index, int n) {
    if (index < 1 || index >= GetCount() || n < 1 || n > index)
        return 0;
    FileEntry* e = entries_[static_cast<size_t>(index)];
    entries_.erase(entries_.begin() + index);
    entries_.insert(entries_.begin() + (index - n), e);
    FillListBox();
    Select(index - n);
    return 1;
}

int CPlayList::MoveDown(int index, int n) {
    if (index < 0 || n < 1 || index >= GetCount() - n)
        return 0;
    FileEntry* e = entries_[static_cast<size_t>(index)];
    entries_.erase(entries_.begin() + index);
    entries_.insert(entries_.begin() + (index + n), e);
    FillListBox();
    Select(index + n);
    return 1;
}

int CPlayList::RemoveEntry(int index) {
    if (index < 0 || index >= GetCount())
        return GetCount();
    delete entries_[static_cast<size_t>(index)];
    entries_.erase(entries_.begin() + index);
    FillListBox();
    const int rows = box_ ? box_->GetItemCount() : GetCount();
    Select(index < rows ? index : rows - 1);
    if (entries_.empty())
        RemoveAll();
    return GetCount();
}

void CPlayList::RemoveAll() {
    for (FileEntry* e : entries_)
        delete e;
    entries_.clear();
    ResetListInfo();
    current_ = 0;
}

void CPlayList::FillListBox() {
    if (box_)
        box_->ResetItems();
    if (CountArtistChanges() > 0)
        UseArtistTitles();
    else
        UseSongTitles();
    for (int i = 0; i < GetCount(); ++i) {
        std::string text;
        GetEntryText(&text, i, true);
        if (box_)
            box_->AddItem(text);
    }
}

void CPlayList::Select(int index) {
    if (box_)
        box_->SetCurSel(index);
}

void CPlayList::SetDeckEntry(int index, int deck) {
    deckEntry_[deck & 1] = index;
    if (box_)
        box_->SetDeckEntry(index, deck & 1);
}

void CPlayList::AdvanceDeck(int deck) {
    const int d = deck & 1, other = d ^ 1;
    const int cur = deckEntry_[d];
    if (deckPlayState && deckPlayState(other) != 0)
        return;
    const int count = GetCount();
    int next = cur + 1;
    if (shuffle) {
        // A uniform draw among the unplayed entries other than the deck's
        // own; when there is none the pass is over.
        auto candidates = [&] {
            std::vector<int> out;
            for (int i = 0; i < count; ++i)
                if (i != cur && !GetEntry(i, true)->played)
                    out.push_back(i);
            return out;
        };
        std::vector<int> pool = candidates();
        if (pool.empty()) {
            if (!repeat)
                return;
            ClearPlayedFlags();
            pool = candidates();
        }
        if (pool.empty()) {
            next = cur;
        } else {
            next = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random_)];
            current_ = next;
        }
    }
    if (next >= count || next < 0)
        next = 0;
    SetDeckEntry(next, other);
}

int CPlayList::CountUnplayed() {
    int n = 0;
    for (int i = 0; i < GetCount(); ++i)
        n += GetEntry(i, true)->played ? 0 : 1;
    return n;
}

void CPlayList::ClearPlayedFlags() {
    for (int i = 0; i < GetCount(); ++i)
        GetEntry(i, true)->played = 0;
}

uint32_t CPlayList::GetTotalTime() {
    uint32_t total = 0;
    for (int i = 0; i < GetCount(); ++i)
        total += GetEntry(i, true)->playTime;
    return total;
}

uint64_t CPlayList::GetEntryBytes(int index) {
    const FileEntry* e = GetEntry(index, true);
    return e ? static_cast<uint64_t>(e->playTime * 176400.0 * 0.001) : 0;
}

uint64_t CPlayList::GetTotalBytes() {
    uint64_t total = 0;
    for (int i = 0; i < GetCount(); ++i)
        total += GetEntryBytes(i);
    return total;
}

void CPlayList::SetListInfo(const FileEntry& entry) {
    listInfo_ = entry;
    listInfoSet_ = true;
}

void CPlayList::ResetListInfo() {
    std::memset(&listInfo_, 0, sizeof listInfo_);
    std::strcpy(listInfo_.artist, "My");
    std::strcpy(listInfo_.album, "Album");
    listInfoSet_ = false;
}

void CPlayList::GetListTitle(std::string* out) const {
    *out = Text(listInfo_.artist) + "  -  " + Text(listInfo_.album);
}

int CPlayList::CountArtistChanges() {
    if (entries_.empty())
        return 0;
    const std::string first = Text(GetEntry(0, true)->artist);
    int n = 0;
    for (int i = 1; i < GetCount(); ++i)
        n += strcasecmp(Text(GetEntry(i, true)->artist).c_str(), first.c_str()) != 0 ? 1 : 0;
    return n;
}

void CPlayList::UseSongTitles() {
    for (int i = 0; i < GetCount(); ++i) {
        FileEntry* e = GetEntry(i, true);
        if (e->songTitle[0])
            CopyField(e->title, Text(e->songTitle));
    }
}

void CPlayList::UseArtistTitles() {
    for (int i = 0; i < GetCount(); ++i) {
        FileEntry* e = GetEntry(i, true);
        if (e->artist[0] && e->songTitle[0])
            CopyField(e->title,
                      Text(e->artist).substr(0, 30) + " - " + Text(e->songTitle).substr(0, 30));
    }
}

void CPlayList::LoadFromFile(const std::string& path) {
    RemoveAll();
    platform::IniFile ini;
    (void)ini.load(SystemFilePath(path)); // an unreadable list reads as an empty one
    FileEntry info;
    ReadListInfo(ini, &info);
    SetListInfo(info);
    AppendFromFile(path);
}

void CPlayList::AppendFromFile(const std::string& path) {
    platform::IniFile ini;
    (void)ini.load(SystemFilePath(path)); // an unreadable list adds nothing
    if (!listInfoSet_) {
        FileEntry info;
        ReadListInfo(ini, &info);
        SetListInfo(info);
    }
    for (const std::string& key : SongKeys(ini)) {
        FileEntry e;
        if (!ReadPlayListSong(ini, key, &e))
            continue;
        CompleteFromFile(&e);
        AddEntry(e, false);
    }
    FillListBox();
}

bool CPlayList::SaveToFile(const std::string& path) {
    const std::string file = SystemFilePath(path);
    if (file.empty()) {
        ShowNotWritten(path, std::strerror(ENOENT));
        return false;
    }
    platform::IniFile ini;
    ini.setString("LISTINFO", "Artist", Text(listInfo_.artist));
    ini.setString("LISTINFO", "Album", Text(listInfo_.album));
    ini.setInt("LISTINFO", "Playtime", static_cast<long>(GetTotalTime()));
    for (int k = 0; k < GetCount(); ++k) {
        // A value no line can hold (a path with a line break) would lose the
        // song, and every song after it on reading: nothing is written.
        if (!WritePlayListSong(ini, SongKey(k), *GetEntry(k, true))) {
            ShowSaveFailure(IDS_PLAY_LIST_NOT_SAVED, path, k + 1);
            return false;
        }
    }
    if (!ini.saveAs(file)) {
        ShowSaveFailure(IDS_PLAY_LIST_WRITE_FAILED, path, 0);
        return false;
    }
    return true;
}

int CPlayList::FindSortedPos(const char* name, int low, int high) const {
    if (low >= GetCount())
        return low;
    if (high - low < 2)
        return strcasecmp(name, entries_[static_cast<size_t>(low)]->name) < 0 ? low : high;
    const int mid = low + (high - low) / 2;
    const int order = strcasecmp(name, entries_[static_cast<size_t>(mid)]->name);
    if (order == 0)
        return mid;
    return order > 0 ? FindSortedPos(name, mid, high) : FindSortedPos(name, low, mid);
}

} // namespace studio
