/*
 * Checks list helpers that mostly take plain numbers and return small structs: each test feeds
 * literal inputs and compares the result field by field. The play list texts need a real
 * CPlayList, so a box that does nothing is put behind it. Only the last test touches the disk and
 * the environment.
 */
#include "platform/profile/folders.h"
#include "studio/lists/list_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace studio {
namespace {

// CPlayList reports to a box; this one ignores what it is told and holds zero items, so the texts
// under test depend on the entries alone.
class NoBox : public PlayListBox {
public:
    void ResetItems() override {}
    int AddItem(const std::string&) override { return 0; }
    int GetItemCount() const override { return 0; }
    void SetCurSel(int) override {}
    void SetDeckEntry(int, int) override {}
};

TEST(ListCommands, ListInfoTexts) {
    // The meter is the percentage of 80 minutes with the fraction cut off, and it is not capped at
    // 100: 125,900 of 4,800,000 ms is 2.6, so 2. The time drops the part of a second, so 125.9 s
    // reads 02 : 05. In the last row the sum 4,000,000,000 still fits 32 bits, but the product
    // with 100 does not.
    const struct {
        std::vector<uint32_t> times;
        int meter;
        const char* time;
    } cases[] = {
        {{}, 0, "00 : 00"},
        {{125900}, 2, "02 : 05"},
        {{4800000}, 100, "80 : 00"},
        // Beyond 42,949 ms a 32-bit total x 100 would overflow.
        {{3000000000u, 1000000000u}, 83333, "66666 : 40"},
    };
    for (const auto& c : cases) {
        NoBox box;
        CPlayList list(&box);
        for (uint32_t t : c.times) {
            FileEntry e;
            ClearFileEntry(&e);
            e.path = "C:/a.wav";
            std::strcpy(e.artist, "Band");
            e.playTime = t;
            list.AddEntry(e, false);
        }
        const ListInfoTexts texts = MakeListInfoTexts(list);
        EXPECT_EQ(texts.meter, c.meter);
        EXPECT_EQ(texts.time, c.time);
        // The entries carry only an artist, so nothing follows the dash; an empty list gets the
        // fixed title.
        EXPECT_EQ(texts.title, c.times.empty() ? "My  -  Album" : "Band  -  ");
    }
}

TEST(ListCommands, ScrollersAndMarkers) {
    // The range is the rows that do not fit, 100 - 10 = 90, and the thumb is the page's share of
    // the track, 200 x 10 / 100 = 20. For 1000 rows that share would be 2, so the minimum of 15
    // applies. With fewer rows than a page the thumb fills the track.
    EXPECT_EQ(ScaleScroller(100, 10, 200).range, 90);
    EXPECT_EQ(ScaleScroller(100, 10, 200).thumb, 20);
    EXPECT_EQ(ScaleScroller(1000, 10, 200).thumb, 15);
    EXPECT_EQ(ScaleScroller(5, 10, 200).range, 0);
    EXPECT_EQ(ScaleScroller(5, 10, 200).thumb, 200);

    const int entries[2] = {30, 2};
    const bool playing[2] = {true, false};
    // With the flag set the top row becomes 25, which brings the playing entry 30 into the page of
    // 10; without it the top stays at 0.
    DeckMarkers m = PlaceDeckMarkers(0, 10, entries, playing, true, 9);
    EXPECT_EQ(m.top, 25);
    EXPECT_EQ(m.marker[0], 4);
    EXPECT_EQ(m.marker[1], 32);
    m = PlaceDeckMarkers(0, 10, entries, playing, false, 9);
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.marker[0], 0);
    EXPECT_EQ(m.marker[1], 7);
}

TEST(ListCommands, DeckTimes) {
    // The slider comes from the ticks, 500 / 1000 of 1000 steps, and the texts from the
    // milliseconds: 125,900 - 62,950 leaves 62.95 s, shown as 01 : 02.
    const struct {
        double posTicks, lengthTicks, posMs, lengthMs;
        int slider;
        const char *remaining, *length;
    } cases[] = {
        {0, 1000, 0, 125900, 0, "02 : 05", "02 : 05"},
        {500, 1000, 62950, 125900, 500, "01 : 02", "02 : 05"},
        {10, 0, 0, 0, 0, "00 : 00", "00 : 00"}, // no length: no division
    };
    for (const auto& c : cases) {
        const DeckTimes t = MakeDeckTimes(c.posTicks, c.lengthTicks, c.posMs, c.lengthMs, 1000);
        EXPECT_EQ(t.slider, c.slider);
        EXPECT_EQ(t.remaining, c.remaining);
        EXPECT_EQ(t.length, c.length);
    }
}

TEST(ListCommands, StartUpListFromTheDataFolderFirst) {
    const std::string root = ::testing::TempDir() + "startup_" + std::to_string(::getpid());
    // Must be set before DataFolder is asked, or the test would write to the user's own data
    // folder.
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    const std::string data = platform::DataFolder("Tracvel");
    const std::string program = platform::ProgramFolder() + "/StartUp.mpl";
    // A start-up list beside the program would be found too, so the empty answer can be expected
    // only where there is none.
    if (!std::filesystem::exists(program)) {
        EXPECT_EQ(FindStartUpList(), "");
    }
    std::ofstream(data + "/StartUp.mpl") << "[LISTINFO]\n";
    EXPECT_EQ(FindStartUpList(), data + "/StartUp.mpl");
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace studio
