/*
 * Builds TOCs by hand and compares the exact text WriteTocText gives for them, then checks the
 * links behind it. Written() stores a TOC through a CTocText, closes it and loads the same file
 * again, so one expected string covers the lines, their order and the storing together. Entries
 * are made with new and linked into the local toc, whose destructor deletes them. The last two
 * tests leave the file alone and check the index chain, the shift of positions and the numbered
 * line store.
 */
#include "studio/cd/toc/toc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/testing/test_name.h"
#include "studio/cd/toc/toc_text.h"

namespace {

namespace fs = std::filesystem;

class TocWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time from sharing a
        // file.
        path = (fs::temp_directory_path() / ("toc-write-" + std::to_string(::getpid()) + "-" +
                                             platform::testing::TestFileName()))
                   .string();
    }
    void TearDown() override { fs::remove(path); }

    std::string Written(const studio::CToc& toc, bool header) {
        {
            // The inner scope ends the writer before the file is opened again for loading.
            studio::CTocText out(path, studio::CTocText::Mode::Store);
            EXPECT_TRUE(studio::WriteTocText(toc, out, header));
            EXPECT_TRUE(out.Close());
        }
        return studio::CTocText(path, studio::CTocText::Mode::Load).text();
    }

    std::string path;
};

TEST_F(TocWriteTest, TheTimeText) {
    // 449999 is the last value whose minutes fit two digits. From 450000 sectors, 100 minutes, a
    // plus sign takes the place of the tens digit, so 65535 minutes show as +5.
    const struct {
        uint32_t sectors;
        const char* text;
    } cases[] = {{0, "00:00:00"},      {74, "00:00:74"},          {75, "00:01:00"},
                 {4500, "01:00:00"},   {449999, "99:59:74"},      {450000, "+0:00:00"},
                 {553500, "+3:00:00"}, {4500 * 65535, "+5:00:00"}};
    for (const auto& c : cases) {
        char text[9];
        EXPECT_EQ(studio::FormatMsf(c.sectors, text), 8);
        EXPECT_STREQ(text, c.text) << c.sectors;
    }
}

TEST_F(TocWriteTest, DefaultsAreLeftOutAndEntriesWriteTheirLines) {
    studio::CToc toc;
    EXPECT_EQ(Written(toc, true), "TABLE OF CONTENTS (TOC) FILE\r\nKelvor Ondral CD-R\r\n");
    {
        // Nothing differs from the defaults and no header is asked for, so not one line reaches
        // the writer.
        studio::CTocText out(path, studio::CTocText::Mode::Store);
        EXPECT_TRUE(studio::WriteTocText(toc, out, false));
        EXPECT_FALSE(out.Close()) << "an empty text stores nothing";
    }

    toc.startIndex = 3;
    toc.lastSessionMode = 1;
    toc.lastSector = 333000;
    std::strcpy(toc.catalog, "0000012345678");
    toc.title = "Say \"hi\"";
    auto* track = new studio::CTocIndex(&toc);
    track->position = 0;
    // A gap of 150 sectors is 2 seconds, so this entry gives PAUSE AT 00:00:00 and INDEX AT
    // 00:02:00.
    track->length = 150 * studio::kSectorBytes;
    track->preEmphasis = 1;
    track->copyGeneration = 1;
    std::strcpy(track->isrc, "DEA123456789");
    track->title = "\"Quoted\"";
    track->InsertAfter(&toc);
    track->ChainInsert(nullptr);
    auto* file = new studio::CTocFile(&toc);
    file->source = "on the fly";
    file->position = 150 * studio::kSectorBytes;
    file->dataLength = 441000 * 4;
    file->to = 441000;
    file->InsertAfter(track);
    auto* part = new studio::CTocFile(&toc);
    part->source = "b";
    // In samples this is 88200 + 441000 = 529200, the AT of the second FILE line.
    part->position = file->position + 441000 * 4;
    part->dataLength = 1000;
    part->offset = 44;
    part->from = 10;
    part->to = 200;
    part->msbFirst = 1;
    part->InsertAfter(file);
    auto* sub = new studio::CTocSubIndex(&toc);
    sub->position = 375 * studio::kSectorBytes;
    // Linked last but right behind file, so its line comes between the two FILE lines.
    sub->InsertAfter(file);

    EXPECT_EQ(Written(toc, false), "STARTINDEX 3\r\n"
                                   "LASTSESSION FIXED\r\n"
                                   "LASTSECTOR AT 333000\r\n"
                                   "CATALOG 0000012345678\r\n"
                                   "TITLE \"Say \"\"hi\"\"\"\r\n"
                                   "PAUSE AT 00:00:00\r\n"
                                   "INDEX AT 00:02:00 COPYGEN PREEMPHASIS ISRC DEA123456789 "
                                   "\"\"\"Quoted\"\"\"\r\n"
                                   "FILE \"on the fly\" AT 88200 TO 441000\r\n"
                                   "SUBINDEX AT 00:05:00\r\n"
                                   "FILE \"b\" AT 529200 OFFSET 44 FROM 10 TO 200 MSBFIRST\r\n");
    toc.lastSessionMode = 2;
    EXPECT_NE(Written(toc, false).find("LASTSESSION OPEN\r\n"), std::string::npos);
}

TEST_F(TocWriteTest, AWriterThatRefusesEndsTheText) {
    studio::CToc toc;
    // An INDEX line here takes at least 42 bytes with its line end, so 3000 of them come to
    // 126,000 bytes or more, past what the writer accepts.
    for (int i = 0; i < 3000; ++i) {
        auto* index = new studio::CTocIndex(&toc);
        index->position = static_cast<uint32_t>(i) * 75 * studio::kSectorBytes;
        index->title = std::string(20, 't');
        // toc.prev is the last entry of the ring, so this appends.
        index->InsertAfter(toc.prev);
    }
    studio::CTocText out(path, studio::CTocText::Mode::Store);
    EXPECT_FALSE(studio::WriteTocText(toc, out, true));
    EXPECT_FALSE(out.Close());
    EXPECT_FALSE(fs::exists(path)) << "no cut TOC is stored";
}

TEST_F(TocWriteTest, TheIndexChainAndTheList) {
    studio::CToc toc;
    auto* a = new studio::CTocIndex(&toc);
    auto* b = new studio::CTocIndex(&toc);
    auto* c = new studio::CTocIndex(&toc);
    for (auto* i : {a, b, c})
        i->InsertAfter(toc.prev);
    // c and then b go in directly after a, which leaves the chain as a, b, c.
    a->ChainInsert(nullptr);
    c->ChainInsert(a);
    b->ChainInsert(a);
    EXPECT_EQ(toc.firstIndex, a);
    EXPECT_EQ(a->chainNext, b);
    EXPECT_EQ(b->chainNext, c);
    // Deleting an index takes it out of the chain and out of the entry list, so b becomes the
    // first of both.
    delete a;
    EXPECT_EQ(toc.firstIndex, b);
    EXPECT_EQ(toc.first(), b);
    EXPECT_EQ(b->chainPrev, nullptr);
    // 4704 bytes are two sectors; b stands before c and keeps its position.
    toc.ShiftFrom(c, 4704);
    EXPECT_EQ(b->position, 0u);
    EXPECT_EQ(c->position, 4704u);
}

TEST_F(TocWriteTest, TheLineStoreKeepsItsLinesByNumber) {
    studio::CTrackItemList lines;
    // The result is 1 for a new line and 0 for the refused number 0 or for a number whose text is
    // replaced.
    EXPECT_EQ(lines.Insert("zero", 0), 0);
    EXPECT_EQ(lines.Insert("three", 3), 1);
    EXPECT_EQ(lines.Insert("one", 1), 1);
    EXPECT_EQ(lines.Insert("two", 2), 1);
    EXPECT_EQ(lines.Insert("THREE", 3), 0);
    EXPECT_EQ(lines.count(), 3);
    std::string order;
    for (auto* i = lines.First(); i != nullptr; i = lines.Next())
        order += i->text + " ";
    EXPECT_EQ(order, "one two THREE ");
    lines.First();
    lines.Next(); // on "two"
    EXPECT_EQ(lines.Remove(2), 1);
    ASSERT_NE(lines.Next(), nullptr);
    EXPECT_EQ(lines.Find(3)->text, "THREE") << "the walk goes on after a removed line";
    EXPECT_EQ(lines.Remove(2), 0);
    EXPECT_EQ(lines.count(), 2);
}

} // namespace
