/*
 * Checks CPlayList in memory and through its saved files. The list pushes rows, the selection and
 * deck marks into a PlayListBox, and a recording box lets the tests see that side while they read
 * the entries directly. Saved and loaded lists are compared with a second route to the same data,
 * either Python's parser or the program's own IniFile, so the fast reader and writer must stay in
 * step with the settings file code. Most songs are bare entries with no file behind them. The test
 * that takes names and times from real files must first register a CMediaIO.
 */
#include "platform/profile/ini_file.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/tests/media_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <strings.h>

namespace studio {
namespace {

using testing::FileBytes;
using testing::MediaTest;
using testing::RunTool;
using testing::ToolOutput;

// Stands in for the list box on the screen and keeps what the list sends to it. The selection
// starts at -2, so a box that was never told a selection differs from one told -1.
class RecordingBox : public PlayListBox {
public:
    void ResetItems() override { items.clear(); }
    // Returns the index of the new row, as a list box does.
    int AddItem(const std::string& text) override {
        items.push_back(text);
        return static_cast<int>(items.size()) - 1;
    }
    int GetItemCount() const override { return static_cast<int>(items.size()); }
    void SetCurSel(int index) override { selected = index; }
    void SetDeckEntry(int entry, int deck) override { marks[deck] = entry; }
    std::vector<std::string> items;
    int selected = -2;
    int marks[2] = {-1, -1};
};

// Makes an entry without touching the disk. The title is the name up to its last dot, and snprintf
// cuts artist and song title to their fields and closes them with a NUL. Texts that fill a field
// completely must therefore be copied in by hand, as ArtistTitlesOfFullFields does.
FileEntry Song(const std::string& name, const char* artist = "", const char* songTitle = "",
               uint32_t ms = 0) {
    FileEntry e;
    ClearFileEntry(&e);
    e.path = "C:/music/" + name;
    SetEntryText(e.name, name);
    SetEntryText(e.title, name.substr(0, name.rfind('.')));
    std::snprintf(e.artist, sizeof e.artist, "%s", artist);
    std::snprintf(e.songTitle, sizeof e.songTitle, "%s", songTitle);
    e.playTime = ms;
    return e;
}

class PlayListTest : public MediaTest {
protected:
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.PeekEntry(i)->name);
        return out;
    }
    void AddSongs(int n) {
        for (int i = 0; i < n; ++i)
            list.AddEntry(Song("s" + std::to_string(i) + ".wav"), false);
    }
    RecordingBox box;
    // The list keeps a pointer to the box, so box must stay declared above it: it is then built
    // first and destroyed last.
    CPlayList list{&box};
};

TEST_F(PlayListTest, TitlesFollowTheArtists) {
    // The time is shown in minutes and seconds without hours: 3725000 ms are 3725 s, which is 62 *
    // 60 + 5, so "62:05".
    list.AddEntry(Song("a.wav", "Band", "One", 3725000), false);
    list.AddEntry(Song("b.mp3", "BAND", "Two"), false);
    list.AddEntry(Song("plain.wav", "band"), false);          // no song title
    list.AddEntry(Song("notes.txt", "Band", "Never"), false); // not playable
    list.FillListBox();
    // Band, BAND and band count as one artist, so the rows show the song titles alone. A song
    // without a song title shows its file name without the ending, and notes.txt was never taken
    // into the list.
    EXPECT_EQ(box.items, (std::vector<std::string>{"One\t62:05", "Two\t00:00", "plain\t00:00"}));
    EXPECT_EQ(list.GetCurrentIndex(), 2) << "a refill leaves the last entry current";
    std::string title;
    list.GetListTitle(&title);
    // The title is artist, dash and album; the album is empty here, so the text ends in blanks.
    EXPECT_EQ(title, "Band  -  ") << "the first song gave the list its information";

    // The entry goes in after index 0, becomes row 1 and is selected. With a second artist in the
    // list the other rows gain their artist too, so an insert has to rebuild all rows and not just
    // add one.
    list.InsertEntry(Song("c.wav", "Other", "Three"), 0);
    EXPECT_EQ(box.items, (std::vector<std::string>{"Band - One\t62:05", "Other - Three\t00:00",
                                                   "BAND - Two\t00:00", "plain\t00:00"}));
    EXPECT_EQ(box.selected, 1);
    // The artist changes twice from row to row here, Band to Other and back to BAND, yet the count
    // is 1. Only zero means a list of one artist.
    EXPECT_EQ(list.CountArtistChanges(), 1);
}

// Texts that fill their whole fields, without a closing NUL: the artist
// compare and the "artist - song" titles stop at the fields' ends.
TEST_F(PlayListTest, ArtistTitlesOfFullFields) {
    const std::string a31(31, 'a'), b31(31, 'b');
    FileEntry full = Song("full.wav", "", "", 1000);
    // 31 bytes fill the field to its last byte, so a plain C string function would run on into the
    // next field.
    std::memcpy(full.artist, a31.data(), 31);
    std::memcpy(full.songTitle, b31.data(), 31);
    FileEntry upper = full;
    std::memset(upper.artist, 'A', 31);
    list.AddEntry(full, false);
    list.AddEntry(upper, false);
    EXPECT_EQ(list.CountArtistChanges(), 0) << "the same artist in another case";
    list.AddEntry(Song("other.wav", "Other", "Song", 2000), false);
    EXPECT_EQ(list.CountArtistChanges(), 1);
    list.FillListBox();
    // In the combined form each part is held to 30 characters. The song title alone, in the list
    // of one artist below, keeps all 31.
    EXPECT_EQ(box.items, (std::vector<std::string>{
                             a31.substr(0, 30) + " - " + b31.substr(0, 30) + "\t00:01",
                             std::string(30, 'A') + " - " + b31.substr(0, 30) + "\t00:01",
                             "Other - Song\t00:02"}));
    // Alone, one artist: the song titles, up to the field's end.
    CPlayList one{&box};
    one.AddEntry(full, false);
    one.FillListBox();
    EXPECT_EQ(box.items, (std::vector<std::string>{b31 + "\t00:01"}));
}

TEST_F(PlayListTest, SortedAddsAndPercentSigns) {
    for (const char* n : {"m.wav", "B.wav", "z%s%n.wav", "a.wav", "Q.wav"})
        list.AddEntry(Song(n), true);
    // The order ignores case. By byte values B.wav and Q.wav would come before a.wav. The percent
    // signs must come through as plain text, which fails if a name is ever used as a format.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.wav", "B.wav", "m.wav", "Q.wav", "z%s%n.wav"}));
    std::string path;
    EXPECT_EQ(list.GetEntryPath(&path, 4, false), 1);
    EXPECT_EQ(path, "C:/music/z%s%n.wav");
    EXPECT_EQ(list.GetEntryPath(&path, 5, false), 0);
    EXPECT_EQ(list.GetEntry(-1, true), nullptr);
}

TEST_F(PlayListTest, MovesAndRemovals) {
    AddSongs(4);
    const struct {
        bool up;
        int index, n, result;
        std::vector<std::string> names;
    } cases[] = {
        {true, 0, 1, 0, {"s0.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {true, 2, 0, 0, {"s0.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {true, 2, 3, 0, {"s0.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {true, 2, -1, 0, {"s0.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {false, 3, 1, 0, {"s0.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {false, 1, 0, 0, {"s0.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {false, 1, 3, 0, {"s0.wav", "s1.wav", "s2.wav", "s3.wav"}},
        {true, 3, 2, 1, {"s0.wav", "s3.wav", "s1.wav", "s2.wav"}},
        {false, 0, 2, 1, {"s3.wav", "s1.wav", "s0.wav", "s2.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + (c.up ? " up " : " down ") + std::to_string(c.n));
        EXPECT_EQ(c.up ? list.MoveUp(c.index, c.n) : list.MoveDown(c.index, c.n), c.result);
        EXPECT_EQ(Names(), c.names);
        // The selection follows the moved entry, and it is checked only after a move that took
        // place.
        if (c.result) {
            EXPECT_EQ(box.selected, c.up ? c.index - c.n : c.index + c.n);
        }
    }
    // Row 3 was the last, so the selection cannot stay at its index and steps back to 2. Both
    // results checked here equal the number of entries left, 3 now and 0 at the end.
    EXPECT_EQ(list.RemoveEntry(3), 3);
    EXPECT_EQ(box.selected, 2) << "the new last row";
    list.RemoveEntry(0);
    list.RemoveEntry(0);
    EXPECT_EQ(list.RemoveEntry(0), 0);
    std::string title;
    list.GetListTitle(&title);
    // Removing the last entry also drops the list information, so the title goes back to its
    // default and the next first song can supply it again.
    EXPECT_EQ(title, "My  -  Album");
    EXPECT_FALSE(list.IsListInfoSet());
}

TEST_F(PlayListTest, ARunOfEntriesGoesInAfterTheIndexInItsOrder) {
    AddSongs(2);
    const std::vector<FileEntry> run = {Song("a.wav"), Song("notes.txt"), Song("set.tvs"),
                                        Song("b.mp3")};
    // The result is the index of the last entry put in. notes.txt is left out, so the three others
    // take 1, 2 and 3. A .tvs setup counts as playable.
    EXPECT_EQ(list.InsertEntries(run, 0), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"s0.wav", "a.wav", "set.tvs", "b.mp3", "s1.wav"}));
    EXPECT_EQ(box.selected, 3);
    EXPECT_EQ(box.items.size(), 5u);
    // Before the first entry, and nothing playable at all.
    EXPECT_EQ(list.InsertEntries({Song("c.wav")}, -1), 0);
    EXPECT_EQ(list.PeekEntry(0)->name, std::string("c.wav"));
    // With nothing to insert the given index comes back unchanged, so a caller can use the result
    // as the next place to insert.
    EXPECT_EQ(list.InsertEntries({Song("x.txt")}, 3), 3);
    EXPECT_EQ(list.GetCount(), 6);
}

TEST_F(PlayListTest, AdvanceInOrder) {
    AddSongs(3);
    int otherState = 0;
    // The list asks this callback whether a deck is busy: 0 is idle, and anything else keeps its
    // entry from being replaced.
    list.deckPlayState = [&](int deck) { return deck == 1 ? otherState : 0; };
    list.SetDeckEntry(2, 0);
    // AdvanceDeck(0) chooses the next entry for deck 1, not for deck 0. Deck 0 is on the last
    // entry, 2, so deck 1 gets 0, with repeat or without. Deck 1 is set to 1 before each round so
    // that the change shows.
    for (bool repeat : {false, true}) {
        list.repeat = repeat;
        list.SetDeckEntry(1, 1);
        list.AdvanceDeck(0);
        EXPECT_EQ(list.GetDeckEntry(1), 0) << "the order wraps";
    }
    otherState = 1;
    list.SetDeckEntry(1, 1);
    list.AdvanceDeck(0);
    EXPECT_EQ(list.GetDeckEntry(1), 1) << "the other deck is busy";
    EXPECT_EQ(box.marks[1], 1);
}

TEST_F(PlayListTest, ShuffleEndsItsPasses) {
    // A draw takes an unplayed entry other than the one on deck 0. If there is none, the other
    // deck changes only with repeat on. The last row leaves just entry 2 to draw, since 0 and 3
    // are played and 1 is on deck 0, so its result does not depend on chance.
    const struct {
        int count;
        bool repeat;
        std::vector<int> played; // -1: all
        int deck0;
        int expect; // the other deck's entry afterwards; -2: any unplayed but deck 0's
    } cases[] = {
        {1, false, {}, 0, 7},        // a single entry has no draw: nothing changes
        {1, true, {}, 0, 0},         // with repeat the other deck gets it again
        {4, false, {-1}, 1, 7},      // the pass is over
        {4, true, {-1}, 1, -2},      // a new pass
        {4, false, {0, 2, 3}, 1, 7}, // only the deck's own entry is unplayed
        {4, false, {0, 3}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.repeat ? " repeat" : ""));
        list.RemoveAll();
        AddSongs(c.count);
        list.shuffle = true;
        list.repeat = c.repeat;
        for (int i : c.played)
            for (int k = 0; k < c.count; ++k)
                if (i == -1 || i == k)
                    list.GetEntry(k, false)->played = 1;
        list.SetDeckEntry(c.deck0, 0);
        // 7 lies outside each of these lists and so cannot be drawn. Finding it afterwards proves
        // that deck 1 was left alone.
        list.SetDeckEntry(7, 1);
        list.AdvanceDeck(0);
        if (c.expect == -2) {
            EXPECT_NE(list.GetDeckEntry(1), c.deck0);
            EXPECT_LT(list.GetDeckEntry(1), c.count);
            // A new pass clears the played marks of the whole list, the deck 0 entry included.
            EXPECT_EQ(list.CountUnplayed(), c.count);
        } else {
            EXPECT_EQ(list.GetDeckEntry(1), c.expect);
        }
    }
}

TEST_F(PlayListTest, ShuffleOfThreeHundredStaysInTheList) {
    AddSongs(300);
    list.shuffle = list.repeat = true;
    // A fixed seed makes the run of draws the same each time.
    list.SeedShuffle(3);
    std::set<int> firstPass;
    int deck = 0;
    list.SetDeckEntry(0, 0);
    // The starting entry counts as played, so the first pass has 299 others to draw, which is the
    // limit used in the loop.
    list.GetEntry(0, false)->played = 1;
    for (int i = 0; i < 900; ++i) {
        const int before = list.GetDeckEntry(deck);
        // The draw for one deck is made from the other, so the decks swap roles at each step, as
        // in a running mix.
        list.AdvanceDeck(deck);
        deck ^= 1;
        const int got = list.GetDeckEntry(deck);
        ASSERT_GE(got, 0);
        ASSERT_LT(got, 300);
        // This must also hold where a pass ends and the marks are cleared, since the entry on the
        // playing deck is then free to be drawn again. 900 draws cross such an end more than once.
        ASSERT_NE(got, before);
        if (i < 299) {
            EXPECT_TRUE(firstPass.insert(got).second) << "drawn twice in one pass: " << got;
        }
        list.GetEntry(got, false)->played = 1;
    }
    EXPECT_EQ(firstPass.size(), 299u);
}

TEST_F(PlayListTest, TotalBytesOfSevenHoursPassFourGigabytes) {
    for (int i = 0; i < 7; ++i)
        list.AddEntry(Song("h.wav", "", "", 3600000), false);
    // An hour is 3600 s * 176400 bytes = 635040000 bytes, and seven of them are 4445280000, above
    // the 4294967295 that 32 bits hold. The sum must be built in 64 bits.
    EXPECT_EQ(list.GetTotalBytes(), uint64_t{7} * 635040000u);
}

TEST_F(PlayListTest, Totals) {
    list.AddEntry(Song("a.wav", "", "", 1000), false);
    list.AddEntry(Song("b.wav", "", "", 2500), false);
    EXPECT_EQ(list.GetTotalTime(), 3500u);
    // Bytes follow from the play time alone, at 176400 a second: 2500 ms give 441000.
    EXPECT_EQ(list.GetEntryBytes(1), 441000u);
    EXPECT_EQ(list.GetTotalBytes(), 176400u + 441000u);
    EXPECT_EQ(list.GetCurrentIndex(), 1);
}

TEST(ProfileStruct, HexWithSum) {
    const uint8_t bytes[3] = {0x01, 0xAB, 0xFF};
    // The last byte is the low byte of the sum of the data: 0x01 + 0xAB + 0xFF = 0x1AB, so AB.
    // Decoding takes hex digits in either case.
    EXPECT_EQ(EncodeProfileStruct(bytes, 3), "01ABFFAB");
    uint8_t back[3] = {};
    EXPECT_TRUE(DecodeProfileStruct("01abffab", back, 3));
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
    // In turn: a wrong sum, a missing sum, a byte too many, a character that is no hex digit, and
    // no text at all.
    for (const char* bad : {"01ABFFAC", "01ABFF", "01ABFFAB00", "01ABFGAB", ""})
        EXPECT_FALSE(DecodeProfileStruct(bad, back, 3)) << bad;
}

class PlayListFileTest : public PlayListTest {
protected:
    // Gives the host path of a file on drive C, so File("out.mpl") and "C:/out.mpl" are the same
    // file.
    std::string File(const std::string& name) { return Path("c/" + name); }
};

TEST_F(PlayListFileTest, RoundTrip) {
    FileEntry a = Song("a 100%.wav", "Band", "First", 61000);
    std::strcpy(a.medium.label, "MUSIC");
    a.medium.serial = 0x12345678;
    a.medium.discData[3] = 9;
    std::strcpy(a.medium.fileSystem, "ext4");
    std::strcpy(a.album, "Album");
    std::strcpy(a.year, "1999");
    std::strcpy(a.comment, "c");
    a.genre = 17;
    FileEntry b = Song("b.mp3", "Band", "", 2000);
    // A genre of -1 is written as an unsigned 16-bit number, which is the 65535 expected in the
    // file.
    b.genre = -1;
    list.AddEntry(a, false);
    list.AddEntry(b, false);
    // The first song has already supplied the artist. Of the changes made here only the album is
    // written: the file keeps no song title or genre for the list, so both come back unset after
    // loading.
    FileEntry info = *list.GetListInfo();
    std::strcpy(info.album, "Best");
    std::strcpy(info.songTitle, "not kept");
    info.genre = 5;
    list.SetListInfo(info);
    ASSERT_TRUE(list.SaveToFile("C:/out.mpl"));

    // Python's parser is a reader that shares no code with the program. Key case is kept and
    // interpolation is off, so that the percent sign in the song's name is not treated as a
    // reference.
    const std::string read =
        ToolOutput("/usr/bin/python3 -c \"import configparser; c = configparser.ConfigParser("
                   "strict=False, interpolation=None); c.optionxform = str; c.read('" +
                   File("out.mpl") +
                   "'); print(c.sections()); print(dict(c['LISTINFO'])); "
                   "print(c['LIST']['Song0'], c['VOLUME']['Song0'][:10], c['GENRE']['Song1'], "
                   "c['SONGTITEL']['Song0'], c['TIME']['Song1'])\"");
    // Playtime is the sum of the songs, 61000 + 2000. The volume starts with the label in hex: 4D
    // 55 53 49 43 is "MUSIC".
    EXPECT_EQ(read, "['LISTINFO', 'LIST', 'FILENAME', 'CDDB_NAME', 'TIME', 'VOLUME', 'ARTIST', "
                    "'ALBUM', 'SONGTITEL', 'YEAR', 'COMMENT', 'GENRE']\n"
                    "{'Artist': 'Band', 'Album': 'Best', 'Playtime': '63000'}\n"
                    "C:/music/a 100%.wav 4D55534943 65535 First 2000");

    RecordingBox other;
    CPlayList back(&other);
    back.LoadFromFile("C:/out.mpl");
    ASSERT_EQ(back.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const FileEntry& want = i ? b : a;
        const FileEntry& got = *back.PeekEntry(i);
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(got.path.c_str(), want.path.c_str());
        EXPECT_STREQ(got.name.c_str(), want.name.c_str());
        EXPECT_EQ(got.playTime, want.playTime);
        // The medium is stored as a whole block, so serial, disc data and file system must return
        // byte for byte.
        EXPECT_EQ(std::memcmp(&got.medium, &want.medium, sizeof got.medium), 0);
        EXPECT_STREQ(got.artist, want.artist);
        EXPECT_STREQ(got.album, want.album);
        EXPECT_STREQ(got.songTitle, want.songTitle);
        EXPECT_STREQ(got.year, want.year);
        EXPECT_STREQ(got.comment, want.comment);
        EXPECT_EQ(got.genre, want.genre);
        // Played marks are not part of the file, so a loaded list starts as unplayed.
        EXPECT_EQ(got.played, 0);
    }
    EXPECT_STREQ(back.PeekEntry(0)->title.c_str(), "First") << "the refill chose the song title";
    EXPECT_STREQ(back.GetListInfo()->album, "Best");
    EXPECT_STREQ(back.GetListInfo()->songTitle, "");
    EXPECT_EQ(back.GetListInfo()->genre, 0);
    EXPECT_EQ(other.items.size(), 2u);
}

// The list is read line by line without the settings file; an odd file
// must give what the settings file's reading gives: keys and sections in
// any case, the first of duplicates, quotes, blanks, CR LF, numbers with
// junk or out of range, keys that are no songs and songs without a path.
TEST_F(PlayListFileTest, OddFilesReadAsTheSettingsFileReadsThem) {
    const std::string text =
        "; a comment\nstray=1\n[listinfo]\nArtist = \"Band X\"\nartist=Second\r\nGENRE=+12\n"
        "[ List ] trailing\nsong2 = C:/music/b.wav\nSong1=C:/music/a.wav\n"
        "SONG1=C:/music/dup.wav\nSong007=C:/music/c.wav\r\nSong7= 'C:/music/d.wav'\n"
        "Notes=C:/music/x.wav\nSong3=\nSong12345678901=C:/music/long.wav\n=C:/music/e.wav\n"
        "[FILENAME]\nsong1='a name.wav'\nSong1=other.wav\nsong2=b.wav\nSong007=c.wav\n"
        "Song7=d.wav\n[CDDB_NAME]\nSong1=A\nSong2=B\nsong007=C\nSong7=D\n"
        "[TIME]\nSong1=61000x\nsong2=-5\nSong007=99999999999999999999\nSong7=7\n"
        "[LIST]\nSong4=C:/music/late.wav\n[ARTIST]\nSong1=Caf\xc3\xa9\nSong2=\"  \"\n"
        "[VOLUME]\nSong2=01ABFFAC\n[GENRE]\nSong1=-1\nSong7=abc\n[YEAR]\nSong1=19999\n";
    // Binary mode keeps the mixed line ends of the text as they are written here.
    std::ofstream(File("odd.mpl"), std::ios::binary) << text;
    list.LoadFromFile("C:/odd.mpl");

    // The expected songs are worked out from the same text by IniFile and ReadPlayListSong. A
    // change to how either side reads a line has to be made on both.
    platform::IniFile ini;
    ini.parse(text);
    std::vector<std::pair<long, std::string>> numbered;
    for (const std::string& key : ini.keys("LIST"))
        if (key.size() > 4 && key.size() <= 13 && strncasecmp(key.c_str(), "Song", 4) == 0 &&
            key.find_first_not_of("0123456789", 4) == std::string::npos)
            numbered.emplace_back(std::strtol(key.c_str() + 4, nullptr, 10), key);
    // Song007 and Song7 are different keys with the same number 7, and the stable sort keeps them
    // in file order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FileEntry> want;
    for (const auto& [number, key] : numbered) {
        FileEntry e;
        if (ReadPlayListSong(ini, key, &e))
            want.push_back(e);
    }
    // The four are Song1, song2, Song007 and Song7. Song3 has no path, and Song4 stands in a
    // second [LIST] section, which is not read.
    ASSERT_EQ(want.size(), 4u);
    ASSERT_EQ(list.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const FileEntry& got = *list.PeekEntry(i);
        const FileEntry& w = want[size_t(i)];
        SCOPED_TRACE(w.path);
        EXPECT_STREQ(got.path.c_str(), w.path.c_str());
        EXPECT_STREQ(got.name.c_str(), w.name.c_str());
        EXPECT_STREQ(got.title.c_str(), w.title.c_str());
        EXPECT_EQ(got.playTime, w.playTime);
        EXPECT_EQ(std::memcmp(&got.medium, &w.medium, sizeof got.medium), 0);
        EXPECT_STREQ(got.artist, w.artist);
        EXPECT_STREQ(got.year, w.year);
        EXPECT_EQ(got.genre, w.genre);
    }
    EXPECT_STREQ(list.PeekEntry(0)->name.c_str(), "a name.wav");
    // The file holds the letter as the two UTF-8 bytes C3 A9, while the entry keeps it as the
    // single byte E9.
    EXPECT_STREQ(list.PeekEntry(0)->artist, "Caf\xe9");
    EXPECT_STREQ(list.GetListInfo()->artist, "Band X");
    EXPECT_EQ(list.GetListInfo()->genre, 12);
}

// The list is written in one buffer; it must be line for line what the
// settings writer makes of the same keys.
TEST_F(PlayListFileTest, TheSavedTextIsTheSettingsWritersOwn) {
    // The accented letters are single bytes above 0x7F, so the writer's conversion of the text is
    // compared as well. A genre below -1 and a repeated entry cover further odd values.
    FileEntry a = Song("caf\xe9 \xe0.wav", "Caf\xe9", "Ch\xe2teau", 61000);
    a.medium.serial = 7;
    a.genre = -3;
    FileEntry b = Song("plain.mp3", "", "", 0);
    for (const FileEntry& e : {a, b, a})
        list.AddEntry(e, false);
    FileEntry info = *list.GetListInfo();
    std::strcpy(info.artist, "\xc9lan");
    list.SetListInfo(info);
    ASSERT_TRUE(list.SaveToFile("C:/one.mpl"));
    // Saving walks the whole list and must not move the current entry.
    EXPECT_EQ(list.GetCurrentIndex(), 2);

    platform::IniFile ini;
    // The values are set in the order in which the saved file has them, because the two texts are
    // compared whole. Playtime counts the first song twice: 61000 + 0 + 61000.
    ASSERT_TRUE(ini.setString("LISTINFO", "Artist", "\xc9lan"));
    ASSERT_TRUE(ini.setString("LISTINFO", "Album", ""));
    ASSERT_TRUE(ini.setInt("LISTINFO", "Playtime", 122000));
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(WritePlayListSong(ini, "Song" + std::to_string(k), *list.PeekEntry(k)), 1);
    std::ifstream in(File("one.mpl"), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, ini.text());
}

TEST_F(PlayListFileTest, ListsEndAndAppend) {
    std::ofstream(File("gap.mpl")) << "[LISTINFO]\nArtist=Gap\nAlbum=List\nGENRE=4\n"
                                      "[LIST]\nSong0=C:/a.wav\nSong1=\nSong2=C:/c.wav\n";
    std::ofstream(File("skip.mpl")) << "[LIST]\nSong0=C:/x.txt\nSong1=C:/y.mp3\n"
                                       "Song2=C:\\sets\\Live Set.TVS\n"
                                       "[VOLUME]\nSong1=00FF\n[LISTINFO]\nArtist=Skip\n";
    list.LoadFromFile("C:/gap.mpl");
    ASSERT_EQ(list.GetCount(), 2) << "an empty Song1 is skipped, Song2 still read";
    EXPECT_STREQ(list.PeekEntry(0)->path.c_str(), "C:/a.wav");
    EXPECT_STREQ(list.PeekEntry(1)->path.c_str(), "C:/c.wav");
    EXPECT_EQ(list.GetListInfo()->genre, 4);
    list.AppendFromFile("C:/skip.mpl");
    ASSERT_EQ(list.GetCount(), 4) << "the unplayable Song0 is skipped, Song1 and the setup read";
    EXPECT_STREQ(list.PeekEntry(2)->path.c_str(), "C:/y.mp3");
    EXPECT_STREQ(list.PeekEntry(3)->title.c_str(), "Live Set") << "a setup shows its name";
    EXPECT_EQ(box.items.back(), "Live Set\t00:00");
    // The stored block is too short to be a whole medium, so none of it is used, while the song
    // itself is kept.
    EXPECT_EQ(list.PeekEntry(2)->medium.serial, 0u) << "a damaged VOLUME leaves the block zero";
    EXPECT_STREQ(list.GetListInfo()->artist, "Gap") << "appending keeps the list information";

    // Loading empties the list and its information even when the file does not exist, so nothing
    // of the previous list remains.
    list.LoadFromFile("C:/missing.mpl");
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_STREQ(list.GetListInfo()->artist, "");
}

// A song's texts come in as a saved line gives them back: without the blanks
// around them, up to a NUL byte, cut to their field.
TEST_F(PlayListFileTest, SongTextsReadAsTheirSavedLinesReadBack) {
    // The field keeps 30 characters, 29 letters and the blank. A saved line loses a blank at its
    // end when it is read, so the load must drop it at once, or the artist would change on the
    // next round trip.
    const std::string longArtist = std::string(29, 'a') + " tail"; // a blank at the cut
    struct Case {
        const char* what;
        std::string line;
        const char* path;
    } cases[] = {
        {"tab and NUL", std::string("Song0=C:/a.tvs\t\0\n", 17), "C:/a.tvs"},
        {"text after a NUL", std::string("Song0=C:/a.tvs\0 C:/b.tvs\n", 25), "C:/a.tvs"},
        {"blanks inside quotes", "Song0=\" C:/a.tvs \"\n", "C:/a.tvs"},
        {"only blanks before a NUL", std::string("Song0=\" \t\0\"\nSong1=C:/b.tvs\n", 27),
         "C:/b.tvs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(File("odd.mpl"), std::ios::binary)
            << "[LIST]\n"
            << c.line << "[ARTIST]\nSong0=" << longArtist << "\n";
        list.LoadFromFile("C:/odd.mpl");
        ASSERT_EQ(list.GetCount(), 1);
        // The first round checks the trimmed path, the second one that saving and loading again no
        // longer changes anything.
        EXPECT_STREQ(list.PeekEntry(0)->path.c_str(), c.path);
        ASSERT_TRUE(list.SaveToFile("C:/odd-saved.mpl"));
        RecordingBox backBox;
        CPlayList back(&backBox);
        back.LoadFromFile("C:/odd-saved.mpl");
        ASSERT_EQ(back.GetCount(), 1);
        EXPECT_STREQ(back.PeekEntry(0)->path.c_str(), list.PeekEntry(0)->path.c_str());
        EXPECT_STREQ(back.PeekEntry(0)->artist, list.PeekEntry(0)->artist);
    }
}

// Songs in key order over gaps and missing keys, every kind the decks play,
// and names and times from the files where the list has none.
TEST_F(PlayListFileTest, SongsOfEveryKindAndWhatTheirFilesTell) {
    const std::string c = File("");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + c + "tone.wav synth 1.5 sine 440");
    RunTool("sox -n -r 44100 -c 2 " + c + "tone.flac synth 2 sine 440");
    RunTool("ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=2.5 -c:a libvorbis " + c +
            "tone.ogg");
    RunTool("ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=1 -ac 2 -c:a libmp3lame " + c +
            "tagged.mp3");
    // Writes only the short ID3v1 tag at the end of the file, so the title and artist expected
    // below must be read from there.
    RunTool("id3v2 -1 -t Tagged -a Band " + c + "tagged.mp3");
    std::ofstream(File("kinds.mpl")) << "[LIST]\nSong3=C:/tone.ogg\nSong0=C:/tone.wav\n"
                                        "Song12=C:/tagged.mp3\nsong1=C:\\tone.flac\n"
                                        "Other=C:/not-a-song.wav\n"
                                        "[CDDB_NAME]\nSong1=Named\n[TIME]\nSong3=9000\n";
    CMediaIO io(false);
    // The list reaches the files through this registered object. It must be set before the load
    // and taken back before io goes out of scope, or the pointer would outlive the object.
    SetMediaIO(&io);
    list.LoadFromFile("C:/kinds.mpl");
    SetMediaIO(nullptr);
    ASSERT_EQ(list.GetCount(), 4);
    // The rows stand in order of the key numbers, so Song12 comes after Song3. What the list says
    // wins over the file: Named replaces the file's name, and 9000 ms replaces the real 2500. Only
    // missing values are read from the file.
    const struct {
        const char* name;
        const char* title;
        uint32_t ms;
    } want[] = {
        {"tone.wav", "tone", 1500},
        {"tone.flac", "Named", 2000},
        {"tone.ogg", "tone", 9000},
        {"tagged.mp3", "Band - Tagged", 1000},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].name);
        const FileEntry& e = *list.PeekEntry(i);
        EXPECT_STREQ(e.name.c_str(), want[i].name);
        EXPECT_STREQ(e.title.c_str(), want[i].title);
        // Encoders fill up the last frame, so a length may be a little off. An MPEG frame of 1152
        // samples is about 26 ms at 44100 Hz.
        EXPECT_NEAR(e.playTime, want[i].ms, 60);
    }
    EXPECT_EQ(box.items.front().substr(0, 8), "tone\t00:");
}

// A song whose path holds a line break cannot be written: the save fails
// with a message naming the list and leaves the old file as it was.
TEST_F(PlayListFileTest, AValueNoLineCanHoldFailsTheSave) {
    list.AddEntry(Song("a.wav"), false);
    ASSERT_TRUE(list.SaveToFile("C:/kept.mpl"));
    const std::vector<uint8_t> before = FileBytes(File("kept.mpl"));
    for (const char* bad : {"C:/music/b\r.wav", "C:/music/c\n.wav"}) {
        SCOPED_TRACE(bad);
        CPlayList broken(nullptr);
        FileEntry e = Song("b.wav");
        SetEntryText(e.path, bad);
        broken.AddEntry(e, false);
        // A good song after the bad one shows that one unwritable value stops the whole save and
        // is not skipped over.
        broken.AddEntry(Song("c.wav"), false);
        shell_.boxTexts.clear();
        EXPECT_FALSE(broken.SaveToFile("C:/kept.mpl"));
        ASSERT_EQ(shell_.boxTexts.size(), 1u);
        EXPECT_NE(shell_.boxTexts[0].find("C:/kept.mpl"), std::string::npos) << shell_.boxTexts[0];
        // The old file must be the same byte for byte, so the save may not open it for writing
        // before all values are known to fit.
        EXPECT_EQ(FileBytes(File("kept.mpl")), before);
    }
    // A title with a line break is refused as well, not dropped.
    FileEntry titled = Song("d.wav");
    // The path of this song is fine, so the refusal can only come from the title.
    SetEntryText(titled.title, "two\nlines");
    CPlayList other(nullptr);
    other.AddEntry(titled, false);
    EXPECT_FALSE(other.SaveToFile("C:/kept.mpl"));
    EXPECT_EQ(FileBytes(File("kept.mpl")), before);
}

// A file that cannot be written (its folder is a file) says so in the
// program's language and leaves nothing behind.
TEST_F(PlayListFileTest, AFileThatCannotBeWrittenIsToldInTheProgramsWords) {
    std::ofstream(File("plain")) << "x";
    list.AddEntry(Song("a.wav"), false);
    shell_.boxTexts.clear();
    EXPECT_FALSE(list.SaveToFile("C:/plain/list.mpl"));
    ASSERT_EQ(shell_.boxTexts.size(), 1u);
    // The text uses one byte for each accented letter. The literal is split after \xE9 because the
    // c that follows is a hex digit and would be read as part of the escape.
    EXPECT_EQ(shell_.boxTexts[0], "La liste \"C:/plain/list.mpl\" n'a pas pu \xEAtre \xE9"
                                  "crite : le disque est plein ou prot\xE9g\xE9. L'ancien fichier "
                                  "est conserv\xE9.");
}

} // namespace
} // namespace studio
