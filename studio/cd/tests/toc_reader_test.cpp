/*
 * Runs TOC text through the reader and writer and compares the entry lists that come out. One
 * group of tests feeds short texts to ReadTocDocument and flattens the resulting CToc into a
 * string, or checks which messages were shown when the text is refused. The last test goes the
 * other way: it builds random TOCs, writes them to a file, loads and parses that file, and
 * compares both sides field by field. Messages reach the tests through a shell object that each
 * test installs and removes, and the expected texts come from the same string resources the reader
 * uses.
 */
#include "studio/cd/toc/toc_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/messages.h"
#include "studio/cd/toc/toc_text.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace {

using studio::CToc;
using studio::CTocEntry;
using studio::kSectorBytes;
using studio::MsgArg;

// Stands in for the application's shell so that no window opens. Only texts passed to
// MessageBoxStyled are kept, in the order shown; the other calls answer with a fixed value or do
// nothing and leave no trace in texts.
class BoxShell : public studio::StudioShell {
public:
    std::vector<std::string> texts;
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    int MessageBoxId(int, const std::string&) override { return 1; }
    int MessageBoxStr(const std::string&) override { return 1; }
    int MessageBoxStyled(const std::string& text, const std::string&, uint32_t) override {
        texts.push_back(text);
        return 1;
    }
    void InternalError(const std::string&, const char*, int) override {}
};

// What the reader made, one line an entry.
std::string Entries(const CToc& toc) {
    // Gives kind@position+length per entry, in bytes, and for a file also its source and its
    // from-to range in samples. "3@352800+400 a 0-100;" is a file 352800 bytes in, 400 bytes long,
    // playing 100 samples of 4 bytes each.
    std::string out;
    for (const CTocEntry* e = toc.first(); e != nullptr; e = toc.after(e)) {
        out += std::to_string(e->kind) + "@" + std::to_string(e->position) + "+" +
               std::to_string(e->length);
        // The kind decides the cast: only an entry marked kFile may be read as a CTocFile, since
        // static_cast checks nothing.
        if (e->kind == CTocEntry::kFile) {
            const auto* f = static_cast<const studio::CTocFile*>(e);
            out += " " + f->source + " " + std::to_string(f->from) + "-" + std::to_string(f->to);
        }
        out += ";";
    }
    return out;
}

class TocReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The strings are loaded once for the whole suite. The tests build their expected messages
        // with MsgLoadString, and one looks for the French wording itself, so they depend on this
        // resource file.
        ASSERT_TRUE(studio::LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc"));
    }
    void SetUp() override { studio::SetStudioShell(&shell); }
    // The installed pointer refers to a member of the fixture, so it has to be withdrawn before
    // the fixture is destroyed.
    void TearDown() override { studio::SetStudioShell(nullptr); }

    // Builds the text expected for an error on a given line. The line number is the first argument
    // and the offending word, when there is one, the second; the order has to match the
    // placeholders in the resource string.
    static std::string Message(int id, uint16_t line, const char* token = nullptr) {
        studio::MsgArgs args{MsgArg::Num(line)};
        if (token != nullptr)
            args.push_back(MsgArg::Str(token));
        return studio::MsgLoadString(id, 2, args);
    }

    // googletest makes a new fixture for each test, so texts starts empty in each; a test that
    // reads several documents clears it itself.
    BoxShell shell;
};

TEST_F(TocReaderTest, LinesAreCutAndCounted) {
    const std::string text =
        "  INDEX\tAT   0 \r\n\n; note\nTITLE \"x\"\n" + std::string(600, 'a') + "\nLAST";
    size_t pos = 0;
    int number = 0;
    std::string line;
    std::vector<std::pair<int, std::string>> got;
    while (studio::ReadTocLine(text, pos, line, number))
        got.emplace_back(number, line);
    ASSERT_EQ(got.size(), 4u);
    // Runs of white space shrink to one space and leading ones vanish, but the one before the line
    // end stays, so callers must expect a trailing space.
    EXPECT_EQ(got[0], std::make_pair(1, std::string("INDEX AT 0 ")));
    EXPECT_EQ(got[1], std::make_pair(4, std::string("TITLE \"x\"")));
    EXPECT_EQ(got[2].first, 5);
    // A line keeps at most 511 characters. The other 89 are dropped rather than handed out as a
    // line of their own, as LAST still gets number 6.
    EXPECT_EQ(got[2].second, std::string(511, 'a'));
    EXPECT_EQ(got[3], std::make_pair(6, std::string("LAST")));
}

TEST_F(TocReaderTest, TextsReadIntoEntriesOrTheirMessage) {
    // A row that should succeed fills only the first four fields. A row that should fail leaves
    // entries empty and names the first message, its line and, if the message quotes one, the
    // word.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::string entries; // when ok
        int message = 0;     // the first box, when not ok
        uint16_t line = 0;
        const char* token = nullptr;
    };
    // The result shared by several rows: an index at 0 without length, then 441000 samples, which
    // at 4 bytes each make 1764000 bytes.
    const std::string track = "1@0+0;3@0+1764000 a 0-441000;";
    // A plain number after INDEX AT counts sectors, but after FILE AT it counts samples. Sector
    // 150 is 150 * 2352 = 352800 bytes, and so is sample 88200 at 4 bytes each; 00:02:00 is the
    // same point, with 75 frames to the second. An index that falls inside a file splits it there:
    // 0-441000 becomes 0-88200 and 88200-441000. The first index ends up at 0 wherever the text
    // puts it, and an empty text still yields one index.
    const Case cases[] = {
        {"lower case and sectors", "index at 0\nfile a to 441000\nindex at 150\n", true,
         "1@0+0;3@0+352800 a 0-88200;1@352800+0;3@352800+1411200 a 88200-441000;"},
        {"the same in mm:ss:ff", "INDEX AT 00:00:00\nFILE a TO 441000\nINDEX AT 00:02:00\n", true,
         "1@0+0;3@0+352800 a 0-88200;1@352800+0;3@352800+1411200 a 88200-441000;"},
        {"file address in samples", "INDEX AT 0\nFILE a AT 00:02:00 TO 100\n", true,
         "1@0+0;3@352800+400 a 0-100;"},
        {"the same as a number", "INDEX AT 0\nFILE a AT 88200 TO 100\n", true,
         "1@0+0;3@352800+400 a 0-100;"},
        {"comment at the end", "INDEX AT 0 ; first\nFILE a TO 441000 ;\n", true, track},
        {"one index alone", "INDEX AT 00:02:00\n", true, "1@0+0;"},
        {"nothing", "", true, "1@0+0;"},
        {"indexes that meet merge", "INDEX AT 0\nINDEX AT 0\nFILE a TO 441000\n", true, track},
        {"a pause before the index", "FILE a AT 88200 TO 100\nINDEX AT 150\nPAUSE AT 75\n", true,
         "1@0+352800;3@352800+400 a 0-100;"},
        {"seconds past 59", "INDEX AT 1:60:00\n", false, "", IDS_TOC_NUMBER_TOO_LARGE, 1},
        {"no frames", "INDEX AT 01:02\n", false, "", IDS_TOC_BAD_NUMBER, 1},
        {"a stray word", "INDEX AT 0 LOUD\n", false, "", IDS_TOC_BAD_TOKENS, 1},
        {"no AT", "\nINDEX 0\n", false, "", IDS_TOC_MISSING_TOKEN, 2, "AT"},
        {"minutes past the limit", "INDEX AT 70000:00:00\n", false, "", IDS_TOC_NUMBER_TOO_LARGE,
         1},
        {"a byte position past 32 bits", "INDEX AT 65535:00:00\n", false, "",
         IDS_TOC_NUMBER_TOO_LARGE, 1},
        {"last sector past 32 bits", "LASTSECTOR AT 2147483648\n", false, "",
         IDS_TOC_NUMBER_TOO_LARGE, 1},
        {"FROM on the program's source", "INDEX AT 0\nFILE a FROM 10 TO 100\n", false, "",
         IDS_TOC_BAD_FRAME, 2, "FROM"},
        {"a file without a name", "FILE \"\"\n", false, "", IDS_TOC_NO_FILE_NAME, 1, "FILE"},
        {"fourteen catalog digits", "CATALOG 12345678901234\n", false, "", IDS_TOC_BAD_CATALOG, 1},
        {"a lower-case ISRC", "INDEX AT 0 ISRC DEa123456789\n", false, "", IDS_TOC_BAD_ISRC, 1},
        {"an open quote", "INDEX AT 0 \"title\n", false, "", IDS_TOC_QUOTE_EXPECTED, 1},
        {"a pause with no index behind", "INDEX AT 0\nFILE a TO 100\nPAUSE AT 1\n", false, "",
         IDS_TOC_BAD_PAUSE, 3, "PAUSE"},
        {"a file before the first index", "FILE a TO 100\nINDEX AT 150\nFILE b AT 88200 TO 9\n",
         false, "", IDS_TOC_NO_FIRST_INDEX, 0},
    };
    for (const Case& c : cases) {
        // Boxes left from the previous row would otherwise be taken for this row's first message.
        shell.texts.clear();
        CToc toc;
        EXPECT_EQ(studio::ReadTocDocument(c.text, toc), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(Entries(toc), c.entries) << c.name;
            // The message after << is evaluated only when the expectation fails, so texts[0] is
            // not touched while the vector is empty.
            EXPECT_TRUE(shell.texts.empty()) << c.name << ": " << shell.texts[0];
            continue;
        }
        // A refused text shows at least two boxes: the specific cause first and a general one
        // last. Stopping here also keeps front() and back() off an empty vector.
        ASSERT_GE(shell.texts.size(), 2u) << c.name;
        // A missing first index concerns the document as a whole, so its message takes no line
        // number.
        const std::string want = c.message == IDS_TOC_NO_FIRST_INDEX
                                     ? studio::MsgLoadString(c.message, 1, {})
                                     : Message(c.message, c.line, c.token);
        EXPECT_EQ(shell.texts.front(), want) << c.name;
        EXPECT_EQ(shell.texts.back(), studio::MsgLoadString(IDS_TOC_BAD_VERSION, 1, {})) << c.name;
    }
}

TEST_F(TocReaderTest, HeaderFieldsAndIndexOptions) {
    CToc toc;
    // Doubled quotes inside a quoted title stand for one quote, so the title reads A "B". The
    // options after INDEX AT 0 share one line, with the title last.
    ASSERT_TRUE(studio::ReadTocDocument("STARTINDEX 4\nCATALOG 123\nLASTSESSION open\n"
                                        "LASTSECTOR AT 1000\nTITLE \"A \"\"B\"\"\"\n"
                                        "INDEX AT 0 COPYPROT PREEMPHASIS ISRC DEA123456789 \"T\"\n"
                                        "FILE a TO 100\n",
                                        toc));
    EXPECT_EQ(toc.startIndex, 4);
    // A short catalog number is filled with zeros on the left to 13 digits.
    EXPECT_STREQ(toc.catalog, "0000000000123");
    EXPECT_EQ(toc.lastSessionMode, 2);
    EXPECT_EQ(toc.lastSector, 1000u);
    EXPECT_EQ(toc.title, "A \"B\"");
    // The checks below dereference firstIndex, so the test has to stop here if it is null.
    ASSERT_NE(toc.firstIndex, nullptr);
    EXPECT_EQ(toc.firstIndex->copyProtected, 1);
    EXPECT_EQ(toc.firstIndex->preEmphasis, 1);
    EXPECT_EQ(toc.firstIndex->copyGeneration, 0);
    EXPECT_STREQ(toc.firstIndex->isrc, "DEA123456789");
    EXPECT_EQ(toc.firstIndex->title, "T");

    shell.texts.clear();
    CToc overlapping;
    ASSERT_TRUE(studio::ReadTocDocument("INDEX AT 0\nFILE a TO 1000\nFILE b AT 500 TO 1000\n",
                                        overlapping));
    // File a covers samples 0-1000, bytes 0-4000. File b asks to start at sample 500, so its first
    // 500 samples are cut: it starts at byte 4000 and plays 500-1000, which is 2000 bytes.
    EXPECT_EQ(Entries(overlapping), "1@0+0;3@0+4000 a 0-1000;3@4000+2000 b 500-1000;");
    ASSERT_EQ(shell.texts.size(), 1u) << "a shortened file is told and the reading goes on";
    EXPECT_NE(shell.texts[0].find("Le fichier b se superpose"), std::string::npos);
}

// A TOC of tracks whose files start at their index points, so that reading
// back splits nothing.
void Generate(std::mt19937& random, CToc& toc) {
    // Only values the text form can carry are drawn here, as anything else would make the round
    // trip differ without a reader error.
    toc.startIndex = static_cast<uint16_t>(1 + random() % 3);
    toc.lastSessionMode = static_cast<uint8_t>(random() % 3);
    if (random() % 2)
        std::snprintf(toc.catalog, sizeof toc.catalog, "%013u", static_cast<unsigned>(random()));
    if (random() % 2)
        toc.title = "Disc \"" + std::to_string(random() % 100) + "\"";
    // The running byte position. Each index gap and file starts where the one before ended, so the
    // entries leave no holes or overlaps. Six tracks of the greatest lengths stay near 60 million
    // bytes, well inside 32 bits.
    uint32_t at = 0;
    studio::CTocIndex* previous = nullptr;
    const int tracks = 1 + static_cast<int>(random() % 6);
    for (int t = 0; t < tracks; ++t) {
        auto* index = new studio::CTocIndex(&toc);
        index->position = at;
        // The first index gets a fixed gap of 150 sectors, two seconds; later ones get 0 to 299
        // sectors, so an index without length is covered too.
        index->length = (t == 0 ? 150 : static_cast<uint32_t>(random() % 300)) * kSectorBytes;
        index->copyProtected = static_cast<int32_t>(random() % 2);
        index->copyGeneration = static_cast<int32_t>(random() % 2);
        index->preEmphasis = static_cast<int32_t>(random() % 2);
        if (random() % 2)
            std::snprintf(index->isrc, sizeof index->isrc, "DEA%02u%07u",
                          static_cast<unsigned>(random() % 100),
                          static_cast<unsigned>(random() % 10000000));
        if (random() % 2)
            index->title = "Track \"" + std::to_string(t) + "\" ;x";
        // Inserting after toc.prev each time makes the list grow at its end, in order of position.
        index->InsertAfter(toc.prev);
        // Indexes are also linked among themselves, apart from the list of all entries; the first
        // has no predecessor and passes null.
        index->ChainInsert(previous);
        previous = index;
        at += index->length;
        const int pieces = 1 + static_cast<int>(random() % 2);
        for (int p = 0; p < pieces; ++p) {
            // A second file in a track gets a sub-index at its start, so no two files follow each
            // other without a point between them.
            if (p > 0) {
                auto* sub = new studio::CTocSubIndex(&toc);
                sub->position = at;
                if (random() % 2)
                    sub->title = "Part " + std::to_string(p);
                sub->InsertAfter(toc.prev);
            }
            auto* file = new studio::CTocFile(&toc);
            file->source = "song " + std::to_string(t) + "-" + std::to_string(p);
            file->position = at;
            // 588 samples of 4 bytes are 2352 bytes, one sector. Whole sectors keep the next index
            // or sub-index on a position that sector-based times can express.
            file->to = (1 + static_cast<uint32_t>(random() % 2000)) * 588;
            file->dataLength = file->to * 4;
            file->length = file->to * 4;
            file->msbFirst = static_cast<int32_t>(random() % 2);
            file->InsertAfter(toc.prev);
            at += file->length;
        }
    }
}

std::string Everything(const CToc& toc) {
    // Puts the header and the fields of each entry into one string, so a single comparison covers
    // the whole TOC. A field not added here, such as lastSector, is not compared in the round
    // trip.
    std::string out = std::to_string(toc.startIndex) + " " + std::to_string(toc.lastSessionMode) +
                      " " + toc.catalog + " " + toc.title + "|";
    for (const CTocEntry* e = toc.first(); e != nullptr; e = toc.after(e)) {
        out += std::to_string(e->kind) + "@" + std::to_string(e->position) + "+" +
               std::to_string(e->length);
        if (e->kind == CTocEntry::kIndex) {
            const auto* i = static_cast<const studio::CTocIndex*>(e);
            // The three flags stand side by side without a separator, which stays clear because
            // Generate gives them only 0 or 1.
            out += " " + std::to_string(i->copyProtected) + std::to_string(i->copyGeneration) +
                   std::to_string(i->preEmphasis) + " " + i->isrc + " " + i->title;
        } else if (e->kind == CTocEntry::kSubIndex) {
            out += " " + static_cast<const studio::CTocSubIndex*>(e)->title;
        } else if (e->kind == CTocEntry::kFile) {
            const auto* f = static_cast<const studio::CTocFile*>(e);
            out += " " + f->source + " " + std::to_string(f->from) + "-" + std::to_string(f->to) +
                   " " + std::to_string(f->msbFirst);
        }
        out += ";";
    }
    return out;
}

TEST_F(TocReaderTest, WrittenTocsReadBackTheSame) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("toc-round-" + std::to_string(::getpid()) + ".toc"))
                                 .string();
    // A fixed seed gives the same 40 TOCs on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        CToc toc;
        Generate(random, toc);
        {
            studio::CTocText out(path, studio::CTocText::Mode::Store);
            ASSERT_TRUE(studio::WriteTocText(toc, out, true));
            ASSERT_TRUE(out.Close());
        }
        const std::string text = studio::CTocText(path, studio::CTocText::Mode::Load).text();
        CToc back;
        studio::CTrackItemList lines;
        studio::ReadTocLines(text, lines);
        ASSERT_TRUE(studio::ParseTocText(back, lines, true)) << text;
        EXPECT_EQ(Everything(back), Everything(toc)) << text;
        // texts is not cleared between rounds, so a message in one round also fails the rounds
        // after it.
        EXPECT_TRUE(shell.texts.empty()) << text;
    }
    std::filesystem::remove(path);
}

} // namespace
