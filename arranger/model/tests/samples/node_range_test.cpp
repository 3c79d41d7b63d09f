/*
 * Checks the walks over linked lists, forwards, Reversed, Indexed and RemovalSafe, plus the
 * lookups that answer null or -1 when there is nothing to find. The first fixture links small
 * records that it owns itself. The second builds a project whose tracks each hold a list of
 * entries and checks Objects, which walks both levels as one sequence. The lists only point at
 * records, so the fixture must keep these alive while a list is walked.
 */
#include "arranger/model/core/node_range.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "arranger/model/project/arrangement/records.h"

namespace {

struct Item {
    ListNode node;
    int value;
};

class NodeRangeTest : public ::testing::Test {
protected:
    // Numbers the items from 1, so a value cannot be mistaken for an index. At most 4 fit, and a
    // second call would link the same nodes again.
    void Fill(int count) {
        for (int i = 0; i < count; ++i) {
            items[i].value = i + 1;
            AddTail(&list, &items[i].node);
        }
    }

    std::vector<int> Values() const {
        std::vector<int> v;
        for (const Item* item : range)
            v.push_back(item->value);
        return v;
    }

    ListHead list = [] {
        ListHead l;
        NewList(&l);
        return l;
    }();
    Item items[4];
    // Refers to list by address, so it sees nodes added or removed later without being rebuilt.
    NodeRange<Item> range{&list};
};

TEST_F(NodeRangeTest, EveryFormWalksItsOrderAndAnEmptyListNone) {
    for (Item* item : range)
        ADD_FAILURE() << item->value;
    for (Item* item : Reversed(range))
        ADD_FAILURE() << item->value;
    for (Item* item : RemovalSafe(range))
        ADD_FAILURE() << item->value;
    EXPECT_TRUE(range.empty());
    EXPECT_EQ(range.front(), nullptr);
    EXPECT_EQ(range.back(), nullptr);
    EXPECT_EQ(RecordAt(range, 0), nullptr);

    Fill(4);
    EXPECT_EQ(Values(), (std::vector<int>{1, 2, 3, 4}));
    std::vector<int> back;
    for (Item* item : Reversed(range))
        back.push_back(item->value);
    EXPECT_EQ(back, (std::vector<int>{4, 3, 2, 1}));
    std::vector<std::pair<int, int32_t>> indexed;
    for (auto [item, i] : Indexed(range))
        indexed.emplace_back(item->value, i);
    EXPECT_EQ(indexed, (std::vector<std::pair<int, int32_t>>{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
    EXPECT_EQ(CountOf(range), 4);
}

TEST_F(NodeRangeTest, PositionsAndNeighboursEndWithNull) {
    // The fourth item stays unlinked and serves as the stranger that IndexOf must answer with -1.
    Fill(3);
    EXPECT_EQ(range.front(), &items[0]);
    EXPECT_EQ(range.back(), &items[2]);
    EXPECT_EQ(RecordAt(range, 2), &items[2]);
    EXPECT_EQ(RecordAt(range, 3), nullptr);
    EXPECT_EQ(RecordAt(range, -1), nullptr);
    EXPECT_EQ(IndexOf(range, &items[1]), 1);
    EXPECT_EQ(IndexOf(range, &items[3]), -1);
    EXPECT_EQ(Next(&items[1]), &items[2]);
    EXPECT_EQ(Next(&items[2]), nullptr);
    EXPECT_EQ(Previous(&items[1]), &items[0]);
    EXPECT_EQ(Previous(&items[0]), nullptr);
}

TEST_F(NodeRangeTest, TheRemovalSafeWalkGoesOnAfterTheBodyUnlinksItsRecord) {
    Fill(4);
    std::vector<int> seen;
    // The walk has to fetch the following node before the body runs, since the links of 2 and 4
    // are null by the time it moves on.
    for (Item* item : RemovalSafe(range)) {
        seen.push_back(item->value);
        if (item->value % 2 == 0) {
            RemoveNode(&item->node);
            // A freed record's links are garbage.
            item->node = {nullptr, nullptr};
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Values(), (std::vector<int>{1, 3}));
    for (Item* item : RemovalSafe(range)) {
        RemoveNode(&item->node);
        item->node = {nullptr, nullptr};
    }
    EXPECT_TRUE(range.empty());
}

// Tracks with the starts of their objects; the records are only linked.
class ObjectsTest : public ::testing::Test {
protected:
    void Build(const std::vector<std::vector<int32_t>>& starts) {
        NewList(&projekt->pi_Tracks);
        for (const auto& objects : starts) {
            // The list keeps the address of each record. Holding the records by unique_ptr leaves
            // those addresses unchanged when the vector grows.
            auto& t = tracks.emplace_back(std::make_unique<SampleInfo>());
            NewList(&t->si_Entries);
            AddTail(&projekt->pi_Tracks, &t->si_Node);
            for (int32_t start : objects) {
                auto& e = entries.emplace_back(std::make_unique<PlayListEntry>());
                e->ple_Start = start;
                AddTail(&t->si_Entries, &e->ple_Node);
            }
        }
    }

    std::vector<std::pair<int32_t, int32_t>> Walked() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (auto [track, e] : Objects(projekt.get()))
            out.emplace_back(IndexOf(Tracks(projekt.get()), track), e->ple_Start);
        return out;
    }

    std::unique_ptr<ProjektInfo> projekt = std::make_unique<ProjektInfo>();
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    std::vector<std::unique_ptr<PlayListEntry>> entries;
};

TEST_F(ObjectsTest, EveryObjectOnceInTrackOrderPastEmptyTracks) {
    using Walk = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        std::vector<std::vector<int32_t>> starts;
        Walk walked;
    };
    // Covers no tracks, only empty ones, and empty ones before, between and after the filled. In
    // the third case tracks 1 and 4 hold objects, so the walk starts at track 1 and skips 2 and 3.
    const Case cases[] = {
        {{}, {}},
        {{{}, {}}, {}},
        {{{}, {10, 20}, {}, {}, {30}}, {{1, 10}, {1, 20}, {4, 30}}},
        {{{5}, {}}, {{0, 5}}},
    };
    for (const Case& c : cases) {
        // This destroys records that the project's list still points at, so Build must start the
        // list afresh before any walk.
        tracks.clear();
        entries.clear();
        Build(c.starts);
        EXPECT_EQ(Walked(), c.walked) << c.starts.size() << " tracks";
    }
}

TEST_F(ObjectsTest, TheBodyMayUnlinkTheObjectItIsGiven) {
    Build({{1, 2, 3}, {}, {4}});
    for (auto [track, e] : Objects(projekt.get())) {
        // Takes away the first two objects of track 0 and the only object of the last track,
        // leaving just 3.
        if (e->ple_Start != 3) {
            RemoveNode(&e->ple_Node);
            e->ple_Node = {nullptr, nullptr};
        }
    }
    EXPECT_EQ(Walked(), (std::vector<std::pair<int32_t, int32_t>>{{0, 3}}));
}

} // namespace
