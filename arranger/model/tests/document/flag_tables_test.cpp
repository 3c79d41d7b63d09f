/*
 * Guards the hand-assigned flag constants of projects and objects against collisions. The table
 * lists each flag word with its named bits, and the loop checks one word at a time, so the same
 * value may occur in two different words. A constant that is not entered in the table is not
 * compared with the others.
 */
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"

namespace {

struct Bit {
    const char* name;
    uint32_t value;
};

// Every named bit of a project's and an object's flag words: each is one
// bit, and no bit has two names in its word.
TEST(FlagTablesTest, NoBitHasTwoMeaningsInOneWord) {
    const struct {
        const char* word;
        std::vector<Bit> bits;
    } words[] = {
        {"pi_Flags2",
         {{"PI2_REDRAW_PENDING", PI2_REDRAW_PENDING},
          {"PI2_NOTES_READ_ONLY", PI2_NOTES_READ_ONLY},
          {"PI2_SHOW_NOTES", PI2_SHOW_NOTES},
          {"PI2_NO_WRITE", PI2_NO_WRITE},
          {"PI2_FROM_CD", PI2_FROM_CD},
          {"PI2_TAKES_MARKED", PI2_TAKES_MARKED},
          {"PI2_PLAY_SESSION", PI2_PLAY_SESSION},
          {"PI2_KEEP_FILES", PI2_KEEP_FILES},
          {"PI2_VIDEO_FULL_FRAMES", PI2_VIDEO_FULL_FRAMES},
          {"PI2_VIDEO_FIELD_A", PI2_VIDEO_FIELD_A},
          {"PI2_VIDEO_FIELD_B", PI2_VIDEO_FIELD_B}}},
        {"ple_Flags",
         {{"PLE_SELECTED", PLE_SELECTED},
          {"PLE_RERENDER", PLE_RERENDER},
          {"PLE_LOCK_MARK", PLE_LOCK_MARK},
          {"PLE_BOUNDARY", PLE_BOUNDARY},
          {"PLE_FRESH_COPY", PLE_FRESH_COPY},
          {"PLE_LOOPED", PLE_LOOPED},
          {"PLE_CROSSFADE", PLE_CROSSFADE},
          {"PLE_FOLLOWS_LENGTH", PLE_FOLLOWS_LENGTH},
          {"PLE_PROCESSING", PLE_PROCESSING},
          {"PLE_REDRAW_SECTION", PLE_REDRAW_SECTION},
          {"PLE_REDRAW", PLE_REDRAW},
          {"PLE_FINISHED_MIX", PLE_FINISHED_MIX},
          {"PLE_RIPPLE_KEPT", PLE_RIPPLE_KEPT},
          {"PLE_TEMPO_HANDLE", PLE_TEMPO_HANDLE},
          {"PLE_PREVIEW", PLE_PREVIEW},
          {"PLE_SPECIAL_VIDEO", PLE_SPECIAL_VIDEO}}},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.word);
        std::map<uint32_t, std::string> owner;
        for (const Bit& b : w.bits) {
            // A count of 1 rules out zero as well as masks of several bits, so equal values are
            // the one kind of overlap left to look for.
            EXPECT_EQ(std::popcount(b.value), 1) << b.name;
            // The insertion fails when the value already has an owner. The iterator then points to
            // the earlier entry, so the message can give both names.
            const auto [at, fresh] = owner.emplace(b.value, b.name);
            EXPECT_TRUE(fresh) << b.name << " and " << at->second << " share 0x" << std::hex
                               << b.value;
        }
    }
    // The first object's mark is the drop's own word, away from the notes.
    EXPECT_EQ(std::popcount(PI_DROP_FIRST_OBJECT), 1);
}

} // namespace
