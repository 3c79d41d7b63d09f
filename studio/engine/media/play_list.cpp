/*
 * Keeps an ordered list of songs, each a heap copy the list owns, and stores it as a text file of
 * sections in which a song has the same key everywhere, such as Song3 under LIST and under TIME.
 * Loading parses the file in two passes, completes missing texts and times from the audio files
 * and drops what no deck can take; saving builds the whole text in memory before it touches the
 * file. Many methods walk the songs through GetEntry and so move the shared current index.
 * FillListBox must follow a change for the screen to show it.
 */
#include "studio/engine/media/play_list.h"

#include "platform/core/codepage.h"
#include "platform/core/text_line.h"
#include "platform/profile/ini_file.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/id3_tag.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <strings.h>
#include <unordered_map>
#include <utility>

namespace studio {

namespace {

// The size must be at least 1, since size - 1 is unsigned and the last byte is kept for the
// terminating NUL.
void CopyLimited(char* out, size_t size, std::string_view text, size_t limit) {
    const size_t n = std::min({text.size(), limit, size - 1});
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

template <size_t N> void CopyField(char (&out)[N], std::string_view text, size_t limit = N - 1) {
    CopyLimited(out, N, text, limit);
}

// A text of a song as a list line holds it: up to a NUL byte, cut to its
// field, without the blanks around it that the line loses when it is read
// back.
template <size_t N> void CopyStored(char (&out)[N], std::string_view text, size_t limit = N - 1) {
    // Bytes after a NUL are dropped first, so that the limit and the trim work only on text that
    // counts.
    const std::string_view whole(text.data(), strnlen(text.data(), text.size()));
    const std::string_view cut = whole.substr(0, std::min({whole.size(), limit, N - 1}));
    // Trimming comes after the cut, so a text can end up shorter than its limit: with limit 4, two
    // blanks and 1999 are cut to two blanks and 19, and stored as 19.
    CopyField(out, platform::Trim(cut));
}

// The long texts: as a char field would hold them, up to a zero byte and
// cut to what the file forms keep.
void CopyField(std::string& out, std::string_view text, size_t limit = kEntryTextChars) {
    const std::string_view whole(text.data(), strnlen(text.data(), text.size()));
    out.assign(whole.substr(0, std::min({whole.size(), limit, kEntryTextChars})));
}

void CopyStored(std::string& out, std::string_view text, size_t limit = kEntryTextChars) {
    const std::string_view whole(text.data(), strnlen(text.data(), text.size()));
    CopyField(out,
              platform::Trim(whole.substr(0, std::min({whole.size(), limit, kEntryTextChars}))));
}

const std::string& Text(const std::string& field) {
    return field;
}

void Append(std::string& out, const std::string& field) {
    out += field;
}

std::string Text(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

template <size_t N> std::string Text(const char (&field)[N]) {
    return Text(field, N);
}

// Written without leading zeros, the form that ListFileReader::Slot looks up by number instead of
// by name.
std::string SongKey(int k) {
    return "Song" + std::to_string(k);
}

template <size_t N> void Append(std::string& out, const char (&field)[N]) {
    out.append(field, strnlen(field, N));
}

// A song's fields in the order of the list's sections, each appending its
// value as the program holds it.
struct SongField {
    // The append function adds to what the string already holds, so a caller that reuses one
    // string must clear it between fields.
    const char* section;
    void (*append)(const FileEntry&, std::string&);
};

// LIST has to stay first: WritePlayListSong takes entry 0 as the path, without which a song does
// not exist. SaveToFile writes the sections in this order too.
constexpr SongField kSongFields[] = {
    {"LIST", [](const FileEntry& e, std::string& out) { out += platform::Trim(Text(e.path)); }},
    {"FILENAME", [](const FileEntry& e, std::string& out) { Append(out, e.name); }},
    {"CDDB_NAME", [](const FileEntry& e, std::string& out) { Append(out, e.title); }},
    {"TIME", [](const FileEntry& e, std::string& out) { out += std::to_string(long(e.playTime)); }},
    {"VOLUME",
     [](const FileEntry& e, std::string& out) {
         // The identity goes out as hex digits, because raw bytes could include a line break,
         // which a key line cannot hold.
         uint8_t medium[kMediumIdBytes];
         EncodeMediumId(e.medium, medium);
         out += EncodeProfileStruct(medium, sizeof medium);
     }},
    {"ARTIST", [](const FileEntry& e, std::string& out) { Append(out, e.artist); }},
    {"ALBUM", [](const FileEntry& e, std::string& out) { Append(out, e.album); }},
    {"SONGTITEL", [](const FileEntry& e, std::string& out) { Append(out, e.songTitle); }},
    {"YEAR", [](const FileEntry& e, std::string& out) { Append(out, e.year); }},
    {"COMMENT", [](const FileEntry& e, std::string& out) { Append(out, e.comment); }},
    {"GENRE",
     [](const FileEntry& e, std::string& out) {
         // Going through uint16_t writes a genre of -1 as 65535; the readers cast the number back
         // to int16_t, which gives -1 again.
         out += std::to_string(long(static_cast<uint16_t>(e.genre)));
     }},
};

// A key line as the settings file writes it, the value in UTF-8; false,
// and nothing written, for a value no line can hold.
bool AppendKeyLine(std::string& out, std::string_view key, std::string_view value) {
    // The whole value is checked before out grows, so a refusal never leaves half a line behind.
    bool ascii = true;
    for (const char c : value) {
        if (c == '\r' || c == '\n')
            return false;
        ascii &= static_cast<uint8_t>(c) < 0x80;
    }
    out += key;
    out += '=';
    if (ascii)
        out += value;
    else
        out += platform::Utf8FromCp1252(value);
    out += '\n';
    return true;
}

void AppendSection(std::string& out, std::string_view name) {
    // A blank line separates sections, with none before the first.
    if (!out.empty())
        out += '\n';
    out += '[';
    out += name;
    out += "]\n";
}

// A list file read as the settings file reads it (sections and keys found
// without regard to case, the first of duplicate sections or keys the one
// that counts, values trimmed and unquoted, UTF-8 to the program's code
// page) without holding its lines: a pass for the list info and the song
// keys, a pass for the songs' other keys, each line used as it goes by.
class ListFileReader {
public:
    // False when the file cannot be read (it then reads as an empty list).
    bool Read(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return false;
        // LIST may stand anywhere in the file, even after TIME or ARTIST. The first pass therefore
        // finds all songs, and the second can attach the other fields to them whatever the order
        // of the sections.
        for (pass_ = 0; pass_ < 2; ++pass_) {
            std::rewind(f);
            ReadLines(f);
        }
        std::fclose(f);
        return true;
    }

    // Filled from LISTINFO in the first pass; it stays blank when the file has no such section or
    // cannot be read.
    FileEntry info{};
    // The songs in the order of their numbers, each already read.
    std::vector<std::unique_ptr<FileEntry>> TakeSongs() {
        // Numbers can repeat, since Song1 and Song01 are different keys with the same number; a
        // stable sort keeps such songs in file order. Sorting also makes the indexes held in the
        // slots stale, so this must come after Read.
        std::stable_sort(songs_.begin(), songs_.end(),
                         [](const Song& a, const Song& b) { return a.number < b.number; });
        std::vector<std::unique_ptr<FileEntry>> out;
        out.reserve(songs_.size());
        for (Song& song : songs_) {
            // Songs without an entry are placeholders for LIST keys that name no song; an empty
            // path is left when the value was blank.
            if (!song.entry || !song.entry->path[0])
                continue;
            // A song without a VOLUME line gets the identity that zero bytes decode to, the same
            // result ReadPlayListSong gives.
            if (!(song.set & (1u << kVolume))) {
                const uint8_t none[kMediumIdBytes] = {};
                DecodeMediumId(none, &song.entry->medium);
            }
            out.push_back(std::move(song.entry));
        }
        songs_.clear();
        return out;
    }

private:
    // The values serve three ways: as indexes into the names of SectionOf, as bit numbers in seen_
    // and as bit numbers in Song::set. A new section must therefore be added at the same place in
    // both lists.
    enum Field : uint8_t {
        kList,
        kFileName,
        kCddbName,
        kTime,
        kVolume,
        kArtist,
        kAlbum,
        kSongTitle,
        kYear,
        kComment,
        kGenre,
        kSongFields,
        // Shares the value 11 with the count of song fields, which is also the place of LISTINFO
        // in the names of SectionOf.
        kListInfo = kSongFields,
        kOther
    };
    struct Song {
        long number = 0;
        // Null for a LIST key that is not of the Song<number> form.
        std::unique_ptr<FileEntry> entry;
        uint16_t set = 0; // the fields a key has given
    };

    void ReadLines(std::FILE* f) {
        // Each pass starts its own record of sections and keys seen, or the second would take
        // every section for a repeat. The songs and their slots stay, because the second pass
        // needs them.
        section_ = kOther;
        seen_ = 0;
        infoSet_ = 0;
        std::string line;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            for (size_t at = 0; at < n;) {
                // Without a line end in the rest of the buffer, stop becomes n and the piece is
                // kept in line until a later read brings the end.
                const char* end = static_cast<const char*>(std::memchr(buffer + at, '\n', n - at));
                const size_t stop = end ? static_cast<size_t>(end - buffer) : n;
                if (end && line.empty()) {
                    // A line wholly inside the buffer is used where it lies.
                    Line(std::string_view(buffer + at, stop - at));
                    at = stop + 1;
                    continue;
                }
                // Reached by a line that crosses a buffer edge: its first part is stored here, the
                // next read appends the rest, and only then is it parsed.
                line.append(buffer + at, stop - at);
                at = stop + (end ? 1 : 0);
                if (end) {
                    Line(line);
                    line.clear();
                }
            }
        }
        // The last line may lack a line end and would otherwise be lost.
        if (!line.empty())
            Line(line);
    }

    static Field SectionOf(std::string_view name) {
        static constexpr const char* kNames[] = {"LIST",   "FILENAME", "CDDB_NAME", "TIME",
                                                 "VOLUME", "ARTIST",   "ALBUM",     "SONGTITEL",
                                                 "YEAR",   "COMMENT",  "GENRE",     "LISTINFO"};
        // The length is compared first because the view has no terminating NUL; it also stops LIST
        // from matching the start of LISTINFO.
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (name.size() == std::strlen(kNames[i]) &&
                strncasecmp(name.data(), kNames[i], name.size()) == 0)
                return static_cast<Field>(i);
        return kOther;
    }

    void Line(std::string_view raw) {
        // Removes the carriage return of files with CR LF line ends.
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        const std::string_view t = platform::Trim(raw);
        if (!t.empty() && t.front() == '[') {
            // For [LIST] the bracket closes at 5, so 4 characters from position 1 are taken. With
            // no closing bracket the rest of the line is the name.
            const size_t close = t.find(']');
            const Field field = SectionOf(
                platform::Trim(t.substr(1, close == std::string_view::npos ? close : close - 1)));
            // Only the first block of a name counts.
            const bool first = field == kOther || !(seen_ & (1u << field));
            if (field != kOther)
                seen_ |= 1u << field;
            // A repeated section is treated like an unknown one, so its keys are skipped until the
            // next header.
            section_ = first ? field : kOther;
            return;
        }
        if (section_ == kOther || t.empty() || t.front() == ';')
            return;
        // Each pass reads only its own sections' keys: the list and the
        // list info first, the songs' other keys after.
        if ((section_ == kList || section_ == kListInfo) != (pass_ == 0))
            return;
        // Only the first equals sign splits the line, so a path may contain more: Song3=a=b.mp3
        // gives the key Song3 and the value a=b.mp3.
        const size_t equals = t.find('=');
        if (equals == std::string_view::npos)
            return;
        const std::string_view key = platform::Trim(t.substr(0, equals));
        if (key.empty())
            return;
        // The line's first '=' is the trimmed line's: a blank is no '='.
        std::string_view value = platform::Trim(t.substr(equals + 1));
        // One matching pair of quotes is removed; a lone quote is left because it needs two
        // characters to make a pair. Blanks inside the quotes survive here, though CopyStored
        // trims them later for song texts.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (section_ == kListInfo) {
            ListInfo(key, FromFile(value));
            return;
        }
        // The pointer may lead into byNumber_, which a later call to Slot can move, so it must be
        // used before the next call.
        int* slotOf = Slot(key);
        if (section_ == kList) {
            // A repeated LIST key is ignored, and the song keeps the path of its first line.
            if (*slotOf >= 0)
                return;
            *slotOf = static_cast<int>(songs_.size());
            // Only keys of the form Song<number> are songs.
            if (key.size() <= 4 || key.size() > 13 || !SongPrefix(key) ||
                !AllDigits(key.substr(4))) {
                // The empty song takes up an index, so the key counts as seen; its lines in other
                // sections then find no entry and are dropped.
                songs_.push_back({});
                return;
            }
            Song song;
            // The length check leaves at most 9 digits, and 999999999 fits even a 32-bit long.
            // strtol needs a terminated string, hence the copy.
            song.number = std::strtol(std::string(key.substr(4)).c_str(), nullptr, 10);
            song.entry = std::make_unique<FileEntry>();
            *song.entry = FileEntry{};
            // Sets bit 0, the bit of kList, as the path has just been given.
            song.set = 1;
            CopyStored(song.entry->path, FromFile(value));
            songs_.push_back(std::move(song));
            return;
        }
        // A key that LIST does not have belongs to no song.
        if (*slotOf < 0)
            return;
        Song& song = songs_[static_cast<size_t>(*slotOf)];
        if (!song.entry || (song.set & (1u << section_)))
            return;
        // Marked even when the value turns out empty or unreadable, so a later duplicate cannot
        // replace it.
        song.set |= static_cast<uint16_t>(1u << section_);
        SongField(*song.entry, section_, FromFile(value));
    }

    // Where the song of a key is noted (-1 for none yet): keys written as
    // the list writes them ("Song" and a number without leading zeros, in
    // any case) by their number, any other by the key without case.
    int* Slot(std::string_view key) {
        // A single digit may be 0, but longer numbers must start with 1 to 9. Song0 and Song10
        // pass, while Song01 goes to the lookup by name and stays a separate key.
        if (key.size() > 4 && key.size() <= 11 && SongPrefix(key) &&
            key[4] >= (key.size() == 5 ? '0' : '1') && AllDigits(key.substr(4))) {
            size_t number = 0;
            for (const char c : key.substr(4))
                number = number * 10 + static_cast<size_t>(c - '0');
            // Caps the memory one odd key can claim: the table is as long as the highest number,
            // not the count of songs, and stays under two million slots. Higher numbers are looked
            // up by name.
            if (number < 1000000) {
                // Only the list's own keys make room; another section's key
                // past them has no song.
                if (number >= byNumber_.size()) {
                    if (pass_ > 0) {
                        // Reset at each use because the caller gets a writable pointer to this
                        // shared slot.
                        none_ = -1;
                        return &none_;
                    }
                    // At least doubling keeps rising keys cheap: Song0 to Song4 grow the table to
                    // 1, 2, 4 and then 8 slots. New slots hold -1, meaning no song yet.
                    byNumber_.resize(std::max(number + 1, 2 * byNumber_.size()), -1);
                }
                return &byNumber_[number];
            }
        }
        // Folding the case makes differently cased spellings share one slot; try_emplace leaves an
        // index that is already there untouched.
        std::string folded(key);
        for (char& c : folded)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return &byName_.try_emplace(std::move(folded), -1).first->second;
    }

    // Whether the key starts with "Song" in any case (at least 4 bytes).
    static bool SongPrefix(std::string_view key) {
        // A byte or'ed with 0x20 is a lower-case letter only for that
        // letter in either case.
        return (key[0] | 0x20) == 's' && (key[1] | 0x20) == 'o' && (key[2] | 0x20) == 'n' &&
               (key[3] | 0x20) == 'g';
    }

    static bool AllDigits(std::string_view v) {
        return std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // The value in the program's code page: the line's own bytes when they
    // are ASCII, else a conversion kept until the next value.
    std::string_view FromFile(std::string_view v) {
        for (const char c : v)
            if (static_cast<uint8_t>(c) >= 0x80) {
                converted_ = platform::Cp1252FromUtf8(v);
                return converted_;
            }
        return v;
    }

    // The leading number of a value as the settings file reads it: a sign,
    // then digits, held at the ends of a long; no digits give 0.
    static long IntOf(std::string_view v) {
        const char* p = v.data();
        const char* const end = p + v.size();
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        // The negative range reaches one further than the positive one, so the limit for the
        // magnitude depends on the sign.
        const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1
                                             : static_cast<unsigned long>(LONG_MAX);
        unsigned long n = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            const auto digit = static_cast<unsigned>(*p - '0');
            // Tested before multiplying, so n never overflows. With a limit of 2147483647 and n at
            // 214748364, a next digit of 7 still fits, while 8 returns the end of the range.
            if (n > (limit - digit) / 10)
                return negative ? LONG_MIN : LONG_MAX;
            n = n * 10 + digit;
        }
        // The magnitude of LONG_MIN does not fit a long, so it cannot be negated like the others
        // and is returned by name.
        if (negative)
            return n == static_cast<unsigned long>(LONG_MAX) + 1 ? LONG_MIN : -static_cast<long>(n);
        return static_cast<long>(n);
    }

    static void SongField(FileEntry& e, Field field, std::string_view v) {
        switch (field) {
        case kFileName:
            CopyStored(e.name, v);
            break;
        case kCddbName:
            CopyStored(e.title, v);
            break;
        case kTime:
            e.playTime = static_cast<uint32_t>(IntOf(v));
            break;
        case kVolume: {
            // Starts as zeros because a failed decode leaves the bytes alone; damaged VOLUME text
            // thus counts as zero bytes.
            uint8_t medium[kMediumIdBytes] = {};
            DecodeProfileStruct(v, medium, sizeof medium);
            DecodeMediumId(medium, &e.medium);
            break;
        }
        case kArtist:
            CopyStored(e.artist, v, 30);
            break;
        case kAlbum:
            CopyStored(e.album, v, 30);
            break;
        case kSongTitle:
            CopyStored(e.songTitle, v, 30);
            break;
        case kYear:
            CopyStored(e.year, v, 4);
            break;
        case kComment:
            CopyStored(e.comment, v, 30);
            break;
        case kGenre:
            e.genre = static_cast<int16_t>(IntOf(v));
            break;
        default:
            break;
        }
    }

    void ListInfo(std::string_view key, std::string_view v) {
        static constexpr const char* kKeys[] = {"Artist", "Album",   "SongTitle",
                                                "Year",   "Comment", "GENRE"};
        // Keys that match none of these names, such as the Playtime that SaveToFile writes, are
        // ignored.
        for (size_t i = 0; i < std::size(kKeys); ++i) {
            if (key.size() != std::strlen(kKeys[i]) ||
                strncasecmp(key.data(), kKeys[i], key.size()) != 0 || (infoSet_ & (1u << i)))
                continue;
            // The first of repeated keys counts, as it does for songs. These texts are copied with
            // CopyField, so blanks that stood inside quotes are kept.
            infoSet_ |= 1u << i;
            switch (i) {
            case 0:
                CopyField(info.artist, v, 30);
                break;
            case 1:
                CopyField(info.album, v, 30);
                break;
            case 2:
                CopyField(info.songTitle, v, 30);
                break;
            case 3:
                CopyField(info.year, v, 4);
                break;
            case 4:
                CopyField(info.comment, v, 30);
                break;
            default:
                info.genre = static_cast<int16_t>(v.empty() ? 0 : IntOf(v));
                break;
            }
        }
    }

    // 0 while LIST and LISTINFO are read, 1 while the songs' other sections are.
    int pass_ = 0;
    Field section_ = kOther;
    // One bit for each known section met in this pass.
    uint32_t seen_ = 0;
    uint32_t infoSet_ = 0;
    // In file order, placeholders included, until TakeSongs sorts them; the slots hold indexes
    // into it, so nothing may be removed while lines are still read.
    std::vector<Song> songs_;
    // Index into songs_ by song number, or -1.
    std::vector<int> byNumber_;
    std::string converted_;
    int none_ = -1;
    // The same index for keys that byNumber_ does not cover, by the key in lower case.
    std::unordered_map<std::string, int> byName_;
};

// A song the list gives no name, title or time gets what the file list shows
// for its file: the name from the path, the tag's title or the name without
// its extension, and the play time of the file.
void CompleteFromFile(FileEntry* e) {
    // A song the list describes fully needs neither its play time nor its tag read from the file,
    // which keeps loading a long list quick.
    if (e->name[0] && e->title[0] && e->playTime)
        return;
    const std::string path = Text(e->path);
    const size_t slash = path.find_last_of("/\\");
    if (!e->name[0])
        CopyField(e->name, slash == std::string::npos ? path : path.substr(slash + 1));
    // Works on a copy, so whatever the type check, the play time and the tag reading store does
    // not spill into the entry; only the time and the title are taken over.
    FileEntry probe = *e;
    if (!GetFileEntryType(&probe)) {
        // A setup shows its name without the extension.
        if (!e->title[0] && IsSetupFilePath(e->path.c_str())) {
            const std::string name = Text(e->name);
            // Without a dot find_last_of gives npos, and substr then keeps the whole name.
            CopyField(e->title, name.substr(0, name.find_last_of('.')));
        }
        return;
    }
    // With no manager set, the time stays 0.
    if (!e->playTime)
        if (CMediaIO* io = GetMediaIO()) {
            io->UpdateEntryPlayTime(&probe);
            e->playTime = probe.playTime;
        }
    if (e->title[0])
        return;
    const std::string name = Text(e->name);
    CopyField(e->title, name.substr(0, name.find_last_of('.')));
    // The name set above is the fallback; the tag replaces it only for an MPEG file whose tag
    // gives a song title.
    if (probe.fileType == kFileTypeMpeg && ReadId3v1Tag(&probe) && probe.songTitle[0])
        CopyField(e->title, Text(probe.title));
}

// What the list takes: playable files, and setups, which a deck loads.
bool TakesEntry(FileEntry* e) {
    // The type check also stores the type code in the entry, so callers pass the copy they are
    // about to keep.
    return GetFileEntryType(e) || IsSetupFilePath(e->path.c_str());
}

void ShowSaveFailure(int id, const std::string& path, int song) {
    char text[1024];
    // Both arguments are passed for each message; printf ignores those a text does not use.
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

// Two hex digits for each byte, then two for the low byte of their sum: 01 and FF add up to 256,
// whose low byte is 0, so the text is 01FF00.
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

// Writes to bytes only after the length, the digits and the checksum all agree. On false the
// caller's bytes keep their old content, which is why callers clear them first.
bool DecodeProfileStruct(std::string_view text, uint8_t* bytes, size_t n) {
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
    // The medium's block fits on the stack; a longer one goes to the heap.
    uint8_t small[128];
    // One byte more than n is needed, as the checksum is decoded into the same block.
    std::vector<uint8_t> large(n + 1 > sizeof small ? n + 1 : 0);
    uint8_t* out = large.empty() ? small : large.data();
    // Runs to n inclusive, so that the last round reads the checksum's two digits.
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
    std::memcpy(bytes, out, n);
    return true;
}

// Reads one song by its key from a settings file, with the same cuts and trims as ListFileReader.
// The entry is cleared first, so after a result of 0 it holds no song.
int ReadPlayListSong(const platform::IniFile& ini, const std::string& key, FileEntry* entry) {
    *entry = FileEntry{};
    const std::string path = ini.getString("LIST", key, "");
    if (path.empty())
        return 0;
    CopyStored(entry->path, path);
    // A value of blanks only is not empty above but becomes so when CopyStored trims it.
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

// Returns 1 only when all fields were stored. A refused path ends the work at once, while another
// refused field is left out and the rest are still tried.
int WritePlayListSong(platform::IniFile& ini, const std::string& key, const FileEntry& entry) {
    std::string value;
    bool ok = true;
    // The loop variable has to be a reference, as its address is compared with the first table
    // entry to recognise the path.
    for (const SongField& field : kSongFields) {
        value.clear();
        field.append(entry, value);
        const bool set = ini.setString(field.section, key, value);
        // Without its path the song is not in the list at all.
        if (!set && &field == &kSongFields[0])
            return 0;
        ok &= set;
    }
    return ok ? 1 : 0;
}

// The box may be null, in which case the list works without a display; the destructor does not
// delete it.
CPlayList::CPlayList(PlayListBox* box) : box_(box) {
    RemoveAll();
}

CPlayList::~CPlayList() {
    RemoveAll();
}

// With makeCurrent set, a valid index also becomes the current one; an index out of range gives
// null and leaves the current one as it was.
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

// At the end of the list this gives null and the current index stays on the last song, so further
// calls give null too.
FileEntry* CPlayList::GetNextEntry() {
    return GetEntry(current_ + 1, true);
}

int CPlayList::SetCurrentIndex(int index) {
    // An index out of range falls back to 0, also in an empty list, where 0 is no valid index;
    // GetEntry still checks it.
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
        // The play time is in milliseconds. 125000 shows as 02:05 after a tab, and minutes run
        // past 59, so 3725000 shows as 62:05.
        const uint32_t seconds = e->playTime / 1000;
        char time[32];
        std::snprintf(time, sizeof time, "\t%.2u:%.2u", seconds / 60, seconds % 60);
        *out += time;
    }
    return 1;
}

// The result is the count whether or not the entry was taken, so a refusal shows only as an
// unchanged count. The box is not refilled here, which lets a caller add many songs and call
// FillListBox once.
int CPlayList::AddEntry(const FileEntry& entry, bool sorted) {
    auto* copy = new FileEntry(entry);
    if (!TakesEntry(copy)) {
        delete copy;
        return GetCount();
    }
    int at = GetCount();
    // Finds the right place only if the songs are already in order of name, without regard to
    // case.
    if (sorted && !entries_.empty())
        at = FindSortedPos(copy->name.c_str(), 0, GetCount());
    entries_.insert(entries_.begin() + at, copy);
    if (!listInfoSet_)
        SetListInfo(*copy);
    return GetCount();
}

int CPlayList::InsertEntry(const FileEntry& entry, int after) {
    auto* copy = new FileEntry(entry);
    // An after of -1 inserts at the front, and one past the end appends.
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

// Inserts the accepted songs as one block, in their given order, and returns the index of the
// last: with after 2 and three songs taken they land at 3 to 5 and the result is 5. When none is
// taken, after comes back unchanged and the box is left alone.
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
    // Refuses a move past the front instead of shortening it. The entry itself is not copied, so
    // pointers to it stay valid.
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
    // Comparing with the count less n avoids adding a large n to index, which could overflow.
    if (index < 0 || n < 1 || index >= GetCount() - n)
        return 0;
    FileEntry* e = entries_[static_cast<size_t>(index)];
    entries_.erase(entries_.begin() + index);
    // The song is already out of the list here, so index + n is its final place: moving B by 2 in
    // A B C D leaves A C D, and inserting at 3 gives A C D B.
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
    // Selects the song that moved into the gap, or the last row when the last song was removed.
    Select(index < rows ? index : rows - 1);
    // Emptying the list also brings back the default list info, so the next song added can supply
    // it again.
    if (entries_.empty())
        RemoveAll();
    return GetCount();
}

// Frees the songs but leaves the box as it is; a caller that shows the list must refill it.
void CPlayList::RemoveAll() {
    for (FileEntry* e : entries_)
        delete e;
    entries_.clear();
    ResetListInfo();
    current_ = 0;
}

void CPlayList::FillListBox() {
    // Songs by different artists are shown with the artist in front, songs by one artist by title
    // alone. This rewrites the stored titles, and the walks leave the current index on the last
    // song.
    if (CountArtistChanges() > 0)
        UseArtistTitles();
    else
        UseSongTitles();
    if (box_)
        box_->FillItems(GetCount(), [this](int i) {
            std::string text;
            GetEntryText(&text, i, true);
            return text;
        });
}

void CPlayList::Select(int index) {
    if (box_)
        box_->SetCurSel(index);
}

void CPlayList::SetDeckEntry(int index, int deck) {
    // Only the lowest bit of the deck counts, so the index is 0 or 1 for whatever number is
    // passed.
    deckEntry_[deck & 1] = index;
    if (box_)
        box_->SetDeckEntry(index, deck & 1);
}

// Chooses the song after the given deck's own and hands it to the other deck, provided that one is
// idle. Without shuffle the songs go in order and wrap: from index 4 of 5 songs, next becomes 5
// and then 0.
void CPlayList::AdvanceDeck(int deck) {
    const int d = deck & 1, other = d ^ 1;
    const int cur = deckEntry_[d];
    // When no callback is set, the other deck is taken to be idle.
    if (deckPlayState && deckPlayState(other) != 0)
        return;
    const int count = GetCount();
    int next = cur + 1;
    if (shuffle) {
        // A uniform draw among the unplayed entries other than the deck's
        // own; when there is none the pass is over.
        auto candidates = [&] {
            std::vector<int> out;
            // The scan moves the current index, which is why the drawn song is made current
            // afterwards. It only reads the played flags; marking a song as played is left to
            // others.
            for (int i = 0; i < count; ++i)
                if (i != cur && !GetEntry(i, true)->played)
                    out.push_back(i);
            return out;
        };
        std::vector<int> pool = candidates();
        // All other songs have been played. Without repeat both decks keep their entries; with
        // repeat the flags are cleared and a new pass begins.
        if (pool.empty()) {
            if (!repeat)
                return;
            ClearPlayedFlags();
            pool = candidates();
        }
        // Still empty after clearing when the deck's song is the only one, which is then played
        // again.
        if (pool.empty()) {
            next = cur;
        } else {
            // Both bounds of the distribution are inclusive, hence the size less 1; the pool is
            // known not to be empty here.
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
    // A sum of milliseconds in 32 bits, which has room for about 49 days.
    uint32_t total = 0;
    for (int i = 0; i < GetCount(); ++i)
        total += GetEntry(i, true)->playTime;
    return total;
}

uint64_t CPlayList::GetEntryBytes(int index) {
    const FileEntry* e = GetEntry(index, true);
    // Computed as a double because the product outgrows 32 bits: 180000 ms times 176400 is
    // 31752000000, and the factor 0.001 makes it 31752000 bytes.
    return e ? static_cast<uint64_t>(e->playTime * 176400.0 * 0.001) : 0;
}

uint64_t CPlayList::GetTotalBytes() {
    uint64_t total = 0;
    for (int i = 0; i < GetCount(); ++i)
        total += GetEntryBytes(i);
    return total;
}

// Once set, the info is no longer replaced by songs added later; ResetListInfo opens it again.
void CPlayList::SetListInfo(const FileEntry& entry) {
    listInfo_ = entry;
    listInfoSet_ = true;
}

void CPlayList::ResetListInfo() {
    listInfo_ = FileEntry{};
    std::strcpy(listInfo_.artist, "My");
    std::strcpy(listInfo_.album, "Album");
    listInfoSet_ = false;
}

void CPlayList::GetListTitle(std::string* out) const {
    *out = Text(listInfo_.artist) + "  -  " + Text(listInfo_.album);
}

// Counts the songs whose artist differs from the first song's, not the changes between neighbours:
// artists A, B, B give 2. Case is ignored, and an empty list or a single song gives 0.
int CPlayList::CountArtistChanges() {
    if (entries_.empty())
        return 0;
    const FileEntry* first = GetEntry(0, true);
    int n = 0;
    // The field's text ends at its NUL or its end, as Text() holds it.
    for (int i = 1; i < GetCount(); ++i)
        n += strncasecmp(GetEntry(i, true)->artist, first->artist, sizeof first->artist) != 0;
    return n;
}

void CPlayList::UseSongTitles() {
    for (int i = 0; i < GetCount(); ++i) {
        FileEntry* e = GetEntry(i, true);
        // A song without a tag title keeps the title it has.
        if (e->songTitle[0])
            CopyField(e->title,
                      std::string_view(e->songTitle, strnlen(e->songTitle, sizeof e->songTitle)));
    }
}

void CPlayList::UseArtistTitles() {
    for (int i = 0; i < GetCount(); ++i) {
        FileEntry* e = GetEntry(i, true);
        // With either part missing the title stays as it is, so no text with a bare dash is made.
        if (!e->artist[0] || !e->songTitle[0])
            continue;
        // "artist - song", each cut to 30 characters, made in place.
        const size_t a = strnlen(e->artist, 30), s = strnlen(e->songTitle, 30);
        // The longest text is 30 + 3 + 30 = 63 characters. It needs no terminating NUL, as the
        // view carries its length.
        char text[64];
        std::memcpy(text, e->artist, a);
        std::memcpy(text + a, " - ", 3);
        std::memcpy(text + a + 3, e->songTitle, s);
        CopyField(e->title, std::string_view(text, a + 3 + s));
    }
}

// Replaces the list. Since the old info is cleared as well, the file's own list info is taken; a
// file that cannot be read leaves an empty list.
void CPlayList::LoadFromFile(const std::string& path) {
    RemoveAll();
    listInfoSet_ = false;
    AppendFromFile(path);
}

void CPlayList::AppendFromFile(const std::string& path) {
    ListFileReader reader;
    (void)reader.Read(SystemFilePath(path)); // an unreadable list adds nothing
    // When songs are appended to a list that already has its info, the file's info is ignored.
    if (!listInfoSet_)
        SetListInfo(reader.info);
    std::vector<std::unique_ptr<FileEntry>> songs = reader.TakeSongs();
    // With the room reserved, push_back below cannot fail after release has given up ownership, so
    // no song can leak.
    entries_.reserve(entries_.size() + songs.size());
    for (std::unique_ptr<FileEntry>& song : songs) {
        CompleteFromFile(song.get());
        // A refused song is freed by its unique_ptr when the vector goes away.
        if (!TakesEntry(song.get()))
            continue;
        entries_.push_back(song.release());
        if (!listInfoSet_)
            SetListInfo(*entries_.back());
    }
    FillListBox();
}

bool CPlayList::SaveToFile(const std::string& path) {
    const std::string file = SystemFilePath(path);
    if (file.empty()) {
        ShowNotWritten(path, std::strerror(ENOENT));
        return false;
    }
    // The text is line for line what the settings file would write for the
    // same keys set in the same order, made in one pass over the songs.
    std::string text;
    // Only these three keys of the list info are saved. The play time is for other readers of the
    // file, as loading ignores it here.
    AppendSection(text, "LISTINFO");
    (void)AppendKeyLine(text, "Artist", Text(listInfo_.artist));
    (void)AppendKeyLine(text, "Album", Text(listInfo_.album));
    (void)AppendKeyLine(text, "Playtime", std::to_string(static_cast<long>(GetTotalTime())));
    constexpr size_t kFields = std::size(kSongFields);
    // The songs are walked once but the file is grouped by section, so each section's lines
    // collect in a string of their own.
    std::string sections[kFields];
    // A value no line can hold (a path with a line break) would lose the
    // song, and every song after it on reading: nothing is written.
    int bad = GetCount();
    std::string value;
    for (int k = 0; k < bad; ++k) {
        // Keys follow the present order and start at 0, so songs that were moved or removed leave
        // no gaps in the numbers.
        const std::string key = SongKey(k);
        for (size_t f = 0; f < kFields; ++f) {
            value.clear();
            kSongFields[f].append(*entries_[static_cast<size_t>(k)], value);
            if (!AppendKeyLine(sections[f], key, value))
                bad = k;
        }
    }
    if (bad < GetCount()) {
        // Makes the offending song current; the message counts from 1, hence bad + 1. An existing
        // file keeps its content.
        current_ = bad;
        ShowSaveFailure(IDS_PLAY_LIST_NOT_SAVED, path, bad + 1);
        return false;
    }
    if (GetCount() > 0)
        current_ = GetCount() - 1;
    for (size_t f = 0; f < kFields; ++f) {
        AppendSection(text, kSongFields[f].section);
        text += sections[f];
    }
    std::string error;
    if (!platform::SaveFileSafely(file, text, error)) {
        ShowSaveFailure(IDS_PLAY_LIST_WRITE_FAILED, path, 0);
        return false;
    }
    return true;
}

// A halving search over low up to but not including high. For d in a, c, e it compares with c,
// then with e, leaves the range 1 to 2, and answers 2, between c and e. The list must already be
// sorted by name without regard to case.
int CPlayList::FindSortedPos(const char* name, int low, int high) const {
    // Covers an empty list, where there is no entry to compare with.
    if (low >= GetCount())
        return low;
    if (high - low < 2)
        return strcasecmp(name, entries_[static_cast<size_t>(low)]->name.c_str()) < 0 ? low : high;
    const int mid = low + (high - low) / 2;
    const int order = strcasecmp(name, entries_[static_cast<size_t>(mid)]->name.c_str());
    // A new song goes in front of the equal name met here, so equal names have no fixed order
    // among themselves.
    if (order == 0)
        return mid;
    return order > 0 ? FindSortedPos(name, mid, high) : FindSortedPos(name, low, mid);
}

} // namespace studio
