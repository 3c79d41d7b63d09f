/*
 * Checks ID3v1 tags, MP3 play times and the file entries filled from them. The first tests build
 * and parse the 128 tag bytes in memory. The others encode short tones with ffmpeg, or lay out
 * bare frame headers by hand, and compare the results with ffprobe, mutagen, the id3v2 tool or a
 * worked formula. An entry is cleared before its fields are set, and its path must be set before a
 * tag is read from or written to a file.
 */
#include "studio/engine/media/id3_tag.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/tests/media_fixture.h"

#include <cmath>
#include <cstring>

namespace studio {
namespace {

using testing::FileBytes;
using testing::MediaTest;
using testing::RunTool;
using testing::ToolOutput;
using testing::WriteBytes;

// An entry that holds just tag texts and a genre; a test that works on a file sets the path
// afterwards. The texts are copied without a length check, so each must fit its field together
// with the final zero.
FileEntry TagEntry(const char* title, const char* artist, const char* album, const char* year,
                   const char* comment, int16_t genre) {
    FileEntry e;
    ClearFileEntry(&e);
    std::strcpy(e.songTitle, title);
    std::strcpy(e.artist, artist);
    std::strcpy(e.album, album);
    std::strcpy(e.year, year);
    std::strcpy(e.comment, comment);
    e.genre = genre;
    return e;
}

// Takes the full width, zeros included, so that the padding is compared as well as the text.
std::string Field(const uint8_t* tag, int offset, int width) {
    return std::string(reinterpret_cast<const char*>(tag) + offset, static_cast<size_t>(width));
}

// The padding expected of the writer: one blank, then zeros. "Test" in 30 bytes is the text, a
// blank and 25 zeros, and an empty text still gets its blank. A text that fills the field, such as
// "2001" in 4 bytes, stays as it is.
std::string Padded(const std::string& text, int width) {
    std::string out = text;
    if (out.size() < static_cast<size_t>(width))
        out += ' ';
    out.resize(static_cast<size_t>(width), '\0');
    return out;
}

TEST(Id3v1Tag, BytesWritten) {
    // Fills the title field exactly, leaving room for neither blank nor zero.
    const std::string thirty(30, 'T');
    // The genre cases: -1, no genre, is written as 3, while 17 and 200 go into the byte unchanged.
    const struct {
        FileEntry entry;
        std::string title, artist, year;
        uint8_t genre;
    } cases[] = {
        {TagEntry("Test", "", "", "", "", -1), Padded("Test", 30), Padded("", 30), Padded("", 4),
         3},
        {TagEntry("", "", "", "", "", 17), Padded("", 30), Padded("", 30), Padded("", 4), 17},
        {TagEntry(thirty.c_str(), "Abba", "", "2001", "", 200), thirty, Padded("Abba", 30), "2001",
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        uint8_t tag[kId3v1Bytes];
        MakeId3v1Tag(c.entry, tag);
        // The fields checked here cover the 128 bytes without a gap: 3 + 30 + 30 + 30 + 4 + 30 +
        // 1. The buffer starts uninitialised, so a byte that the writer forgets would show.
        EXPECT_EQ(Field(tag, 0, 3), "TAG");
        EXPECT_EQ(Field(tag, 3, 30), c.title);
        EXPECT_EQ(Field(tag, 33, 30), c.artist);
        EXPECT_EQ(Field(tag, 63, 30), Padded("", 30));
        EXPECT_EQ(Field(tag, 93, 4), c.year);
        EXPECT_EQ(Field(tag, 97, 30), Padded("", 30));
        EXPECT_EQ(tag[127], c.genre);
    }
}

TEST(Id3v1Tag, BytesRead) {
    uint8_t tag[kId3v1Bytes] = {};
    std::memcpy(tag, "TAG", 3);
    // Blanks that run to the end of the field are padding and are cut on reading.
    std::memcpy(tag + 3, "Blank padded                  ", 30);
    std::memcpy(tag + 33, "Zero padded ", 12); // the blank before the zeros stays
    std::memcpy(tag + 93, "1999", 4);
    std::memcpy(tag + 97, "Comment", 7);
    // Byte 126 is the last of the comment field. The text ends at the first zero, so the 5 must
    // not appear in it.
    tag[126] = 5; // a track number behind the comment's zero
    tag[127] = 200;
    FileEntry e;
    ClearFileEntry(&e);
    ASSERT_TRUE(ParseId3v1Tag(tag, &e));
    EXPECT_STREQ(e.songTitle, "Blank padded");
    EXPECT_STREQ(e.artist, "Zero padded ");
    EXPECT_STREQ(e.album, "");
    EXPECT_STREQ(e.year, "1999");
    EXPECT_STREQ(e.comment, "Comment");
    // The genre byte is read as signed: 200 - 256 = -56. Writing it back gives 200 again, so a
    // genre beyond the named ones survives a round trip.
    EXPECT_EQ(e.genre, -56);
    uint8_t again[kId3v1Bytes];
    MakeId3v1Tag(e, again);
    EXPECT_EQ(again[127], 200);
    // Without the leading "TAG" the 128 bytes are no tag.
    tag[0] = 'X';
    EXPECT_FALSE(ParseId3v1Tag(tag, &e));
}

// The names are compared letter by letter, as they stand in the table. Numbers 0 to 125 have one;
// from 126 on the result is null, which a caller must expect because the byte can hold up to 255.
TEST(Id3v1Tag, GenreNames) {
    EXPECT_STREQ(GetId3GenreName(0), "Blues");
    EXPECT_STREQ(GetId3GenreName(17), "Rock");
    EXPECT_STREQ(GetId3GenreName(40), "AlternRock");
    EXPECT_STREQ(GetId3GenreName(67), "Psychadelic");
    EXPECT_STREQ(GetId3GenreName(85), "Bebob");
    EXPECT_STREQ(GetId3GenreName(123), "Acapella");
    EXPECT_STREQ(GetId3GenreName(125), "Dance Hall");
    EXPECT_EQ(GetId3GenreName(126), nullptr);
    EXPECT_EQ(GetId3GenreName(255), nullptr);
}

// Adds to the media fixture an encoder for test songs and two outside judges: ffprobe for the play
// time and Python for the tags.
class Mp3Test : public MediaTest {
protected:
    // An MP3 file made by ffmpeg from a 6-second tone.
    std::string Encode(const std::string& name, const std::string& options) {
        // Written to the folder c, so that a test can also open the file by its C:/ name. The
        // shell splits the options, so a metadata value must not contain blanks.
        const std::string path = Path("c/" + name);
        RunTool("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=6 -ac 2 -ar 44100 "
                "-c:a libmp3lame " +
                options + " " + path);
        return path;
    }
    static double ProbeMs(const std::string& path) {
        // ffprobe prints seconds; GetMp3PlayTime and the entries count milliseconds.
        return std::stod(ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                    path)) *
               1000;
    }
    // The script stands between double quotes on the shell's command line, so it must use single
    // quotes itself. This interpreter needs the mutagen module.
    static std::string Python(const std::string& script) {
        return ToolOutput("/usr/bin/python3 -c \"" + script + "\"");
    }
};

TEST_F(Mp3Test, PlayTimeAgainstTheProbe) {
    const std::string longText(3000, 'x');
    // Without a Xing header the time has to come from the bit rate and the size; the last three
    // cases keep ffmpeg's header. The 3,000-character comment makes an ID3v2 tag that moves the
    // first audio frame well into the file.
    const struct {
        const char* name;
        std::string options;
    } cases[] = {
        {"cbr128.mp3", "-b:a 128k -write_xing 0 -id3v2_version 0"},
        {"cbr192.mp3", "-b:a 192k -write_xing 0 -id3v2_version 0"},
        {"cbr128v2.mp3", "-b:a 128k -write_xing 0 -id3v2_version 3 -metadata comment=" + longText},
        {"cbr192info.mp3", "-b:a 192k -id3v2_version 4 -metadata title=Info"},
        {"vbr.mp3", "-q:a 6 -id3v2_version 0"},
        {"vbrv2.mp3", "-q:a 2 -id3v2_version 3 -metadata comment=" + longText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Encode(c.name, c.options);
        uint64_t ms = 0;
        ASSERT_EQ(GetMp3PlayTime(path.c_str(), &ms), 1);
        const double probe = ProbeMs(path);
        EXPECT_NEAR(static_cast<double>(ms), probe, probe * 0.01);
    }
    // The preset 7 shows that a failed call leaves the caller's value alone.
    uint64_t ms = 7;
    EXPECT_EQ(GetMp3PlayTime(Path("c/missing.mp3").c_str(), &ms), 0);
    EXPECT_EQ(ms, 7u);
}

// A 128 kbit/s, 44.1 kHz frame header; frames of 417 bytes.
void PutFrame(std::vector<uint8_t>& bytes, size_t at) {
    // 144 * 128000 / 44100 is 417.96, and with the padding bit clear the frame has 417 bytes. The
    // next header must therefore follow at exactly that distance.
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x00};
    std::copy(header, header + 4, bytes.begin() + static_cast<long>(at));
}

TEST_F(Mp3Test, ConstantBitRateFormula) {
    // The time is the bytes from the first true frame to the end, times 8, divided by 128 kbit/s,
    // with the fraction dropped. From 0 this is 16,000,000 / 128 = 125,000 ms; from 417 it is
    // 124,973.9, so 124,973. In the last case the header at 30 lies inside the tag and must not
    // count, so the start is 3000 and the result 124,812.
    const struct {
        std::vector<size_t> frames;
        size_t id3v2; // size of a leading ID3v2 tag
        int result;
        uint64_t ms;
    } cases[] = {
        {{0, 417, 834}, 0, 1, 125000},
        {{417, 834}, 0, 1, 124973},
        {{0}, 0, 0, 0},                                          // no next frame: a false header
        {{30, 3000, 3417}, 2900, 1, (2000000 - 3000) * 8 / 128}, // behind a long ID3v2 tag
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(2000000, 0);
        if (c.id3v2) {
            // The size in an ID3v2 header leaves out the header's own 10 bytes and is stored with
            // 7 bits to a byte. For 2,900 the body is 2,890 = 22 * 128 + 74, stored as 0, 0, 22,
            // 74.
            const size_t body = c.id3v2 - 10;
            const uint8_t head[10] = {'I',
                                      'D',
                                      '3',
                                      3,
                                      0,
                                      0,
                                      static_cast<uint8_t>(body >> 21 & 0x7F),
                                      static_cast<uint8_t>(body >> 14 & 0x7F),
                                      static_cast<uint8_t>(body >> 7 & 0x7F),
                                      static_cast<uint8_t>(body & 0x7F)};
            std::copy(head, head + 10, bytes.begin());
        }
        for (size_t at : c.frames)
            PutFrame(bytes, at);
        const std::string path = Path("c/frames.mp3");
        WriteBytes(path, bytes);
        uint64_t ms = 0;
        SCOPED_TRACE(c.frames.front());
        EXPECT_EQ(GetMp3PlayTime(path.c_str(), &ms), c.result);
        // On failure just the result code is checked, not the time.
        if (c.result) {
            EXPECT_EQ(ms, c.ms);
        }
    }
}

TEST_F(Mp3Test, TagsAgainstOtherReaders) {
    const std::string path = Encode("tagged.mp3", "-b:a 128k -id3v2_version 0");
    FileEntry e = TagEntry("Night Drive", "The Band", "First Album", "2001", "Fine", 17);
    e.path = path.c_str();
    ASSERT_EQ(WriteId3v1Tag(&e), 1);

    // Reads the last 128 bytes of the file, where an ID3v1 tag must lie. mutagen strips the
    // padding and turns genre 17 into its name.
    const std::string fields = Python("from mutagen.id3 import ParseID3v1; "
                                      "f = ParseID3v1(open('" +
                                      path +
                                      "', 'rb').read()[-128:]); "
                                      "print('|'.join([str(f[k]) for k in ('TIT2', 'TPE1', 'TALB', "
                                      "'TDRC')] + f['TCON'].genres))");
    EXPECT_EQ(fields, "Night Drive|The Band|First Album|2001|Rock");
    const std::string listing = ToolOutput("id3v2 -l " + path);
    for (const char* want : {"Title  : Night Drive", "Artist: The Band", "Album  : First Album",
                             "Year: 2001", "Genre: Rock (17)"})
        EXPECT_NE(listing.find(want), std::string::npos) << want << "\n" << listing;

    // A tag that mutagen writes.
    const std::string other = Encode("other.mp3", "-b:a 128k -id3v2_version 0");
    // Appended to a file that ffmpeg left without a tag, so these bytes become the last 128. Jazz
    // must come back as number 8.
    Python("from mutagen.id3 import MakeID3v1, TIT2, TPE1, TALB, TDRC, TCON; "
           "f = open('" +
           other +
           "', 'ab'); "
           "f.write(MakeID3v1({'TIT2': TIT2(text=['Other Song']), 'TPE1': TPE1(text=['Someone']), "
           "'TALB': TALB(text=['Later']), 'TDRC': TDRC(text=['1987']), "
           "'TCON': TCON(text=['Jazz'])}))");
    FileEntry read;
    ClearFileEntry(&read);
    read.path = other.c_str();
    ASSERT_EQ(ReadId3v1Tag(&read), 1);
    EXPECT_STREQ(read.songTitle, "Other Song");
    EXPECT_STREQ(read.artist, "Someone");
    EXPECT_STREQ(read.album, "Later");
    EXPECT_STREQ(read.year, "1987");
    EXPECT_EQ(read.genre, 8);
    // The display title is put together from the artist and the song title.
    EXPECT_STREQ(read.title.c_str(), "Someone - Other Song");

    FileEntry nothing;
    ClearFileEntry(&nothing);
    nothing.path = other.c_str();
    EXPECT_EQ(WriteId3v1Tag(&nothing), 0) << "no texts and no genre";
    nothing.path = Path("c/missing.mp3").c_str();
    // With a genre set there is something to write, so the refusal below can come just from the
    // missing file.
    nothing.genre = 17;
    EXPECT_EQ(WriteId3v1Tag(&nothing), 0) << "a missing file is not created";
    EXPECT_FALSE(std::filesystem::exists(Path("c/missing.mp3")));
    EXPECT_EQ(ReadId3v1Tag(&nothing), 0);
}

TEST_F(Mp3Test, FileEntriesOfTaggedSongs) {
    // The two tags disagree on the title, "V2" against "Song", and the artist and genre stand in
    // the ID3v1 tag alone. This shows which tag each field is taken from.
    const std::string path = Encode("song.mp3", "-b:a 128k -id3v2_version 3 -metadata title=V2");
    FileEntry tags = TagEntry("Song", "Artist", "", "", "", 13);
    tags.path = path.c_str();
    ASSERT_EQ(WriteId3v1Tag(&tags), 1);
    CMediaIO io(false);
    FileEntry e;
    ASSERT_EQ(io.FillFileEntry("C:/song.mp3", &e), 1);
    // The ID3v2 title wins; the ID3v1 tag gives the rest.
    EXPECT_STREQ(e.songTitle, "V2");
    // rfind with position 0 tests for a prefix, so what follows the artist is left open.
    EXPECT_EQ(std::string(e.title).rfind("Artist", 0), 0u) << e.title;
    EXPECT_EQ(e.genre, 13);
    EXPECT_NEAR(e.playTime, ProbeMs(path), ProbeMs(path) * 0.01);
    // Clearing the time first proves that UpdateEntryPlayTime works it out from the file again;
    // the tone lasts 6,000 ms.
    e.playTime = 0;
    EXPECT_TRUE(io.UpdateEntryPlayTime(&e));
    EXPECT_GT(e.playTime, 5900u);
}

// The title, artist and album of what encoders write by default: ID3v2.3
// and 2.4, FLAC and Vorbis comments; an ID3v1 tag alone still reads.
TEST_F(Mp3Test, TagsOfTheCommonKindsReachTheEntry) {
    const std::string tags = "-metadata title=Sunrise -metadata artist=Band -metadata album=First";
    const struct {
        const char* name;
        const char* options;
        const char* title;
        const char* artist;
        const char* album;
    } cases[] = {
        {"v23.mp3", "-c:a libmp3lame -id3v2_version 3", "Sunrise", "Band", "First"},
        {"v24.mp3", "-c:a libmp3lame -id3v2_version 4", "Sunrise", "Band", "First"},
        {"comments.flac", "-c:a flac", "Sunrise", "Band", "First"},
        {"comments.ogg", "-c:a libvorbis", "Sunrise", "Band", "First"},
        {"only-v1.mp3", "-c:a libmp3lame -id3v2_version 0", "Sunrise", "Band", "First"},
    };
    CMediaIO io(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunTool("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 " +
                std::string(c.options) + " " + tags + " " + Path(std::string("c/") + c.name));
        // With ID3v2 switched off ffmpeg writes no tag at all, as its ID3v1 output is off by
        // default, so the id3v2 tool adds one with the same texts.
        if (std::strstr(c.options, "-id3v2_version 0"))
            RunTool("id3v2 -1 -t Sunrise -a Band -A First " + Path(std::string("c/") + c.name));
        FileEntry e;
        ASSERT_EQ(io.FillFileEntry(("C:/" + std::string(c.name)).c_str(), &e), 1);
        EXPECT_STREQ(e.songTitle, c.title);
        EXPECT_STREQ(e.artist, c.artist);
        EXPECT_STREQ(e.album, c.album);
        // Whatever the kind of tag, the display title must come out the same: "Band - Sunrise".
        EXPECT_EQ(std::string(e.title), std::string(c.artist) + " - " + c.title);
    }
}

} // namespace
} // namespace studio
