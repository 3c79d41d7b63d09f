#include "libs/lists/lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    ListNode node;
    int value;
};

// Values from head to the end sentinel, checking every back link on the way.
std::vector<int> Walk(ListHead* list) {
    std::vector<int> values;
    ListNode* previous = StartSentinel(list);
    for (ListNode* n = list->head; n->succ != nullptr; n = n->succ) {
        EXPECT_EQ(n->pred, previous);
        values.push_back(reinterpret_cast<Item*>(n)->value);
        previous = n;
    }
    EXPECT_EQ(list->tailpred, previous);
    return values;
}

class ListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        NewList(&list);
        for (int i = 0; i < 4; ++i) {
            items[i].value = i + 1;
        }
    }

    ListHead list;
    Item items[4];
};

TEST_F(ListsTest, EmptyListHeadPointsAtItsOwnSentinels) {
    EXPECT_EQ(list.head, EndSentinel(&list));
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.tailpred, StartSentinel(&list));
    EXPECT_EQ(static_cast<void*>(StartSentinel(&list)), static_cast<void*>(&list));
    EXPECT_EQ(EndSentinel(&list)->pred, StartSentinel(&list));
    EXPECT_TRUE(Walk(&list).empty());
}

TEST_F(ListsTest, RemoveFromEmptyListGivesNullAndKeepsItEmpty) {
    EXPECT_EQ(RemHead(&list), nullptr);
    EXPECT_EQ(RemTail(&list), nullptr);
    EXPECT_EQ(list.head, EndSentinel(&list));
    EXPECT_EQ(list.tailpred, StartSentinel(&list));
}

TEST_F(ListsTest, AddTailOnEmptyListMakesTheNodeFirstAndLast) {
    AddTail(&list, &items[0].node);
    EXPECT_EQ(list.head, &items[0].node);
    EXPECT_EQ(list.tailpred, &items[0].node);
    EXPECT_EQ(items[0].node.pred, StartSentinel(&list));
    EXPECT_EQ(items[0].node.succ, EndSentinel(&list));
    EXPECT_EQ(list.tail, nullptr);
}

TEST_F(ListsTest, AddHeadAndAddTailBuildOrder) {
    AddTail(&list, &items[1].node);
    AddHead(&list, &items[0].node);
    AddTail(&list, &items[3].node);
    AddHead(&items[1].node, &items[2].node); // right after item 2
    EXPECT_EQ(Walk(&list), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ListsTest, InsertNodeAtBothEndsAndInBetween) {
    AddTail(&list, &items[1].node);
    AddTail(&list, &items[2].node);

    EXPECT_EQ(InsertNode(&list, &items[0].node, nullptr), StartSentinel(&list));
    EXPECT_EQ(Walk(&list), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(InsertNode(&list, &items[3].node, EndSentinel(&list)), EndSentinel(&list));
    EXPECT_EQ(Walk(&list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.tail, nullptr);

    RemoveNode(&items[2].node);
    EXPECT_EQ(InsertNode(&list, &items[2].node, &items[1].node), &items[1].node);
    EXPECT_EQ(Walk(&list), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ListsTest, InsertNodeAtEndSentinelOfEmptyListAppends) {
    InsertNode(&list, &items[0].node, EndSentinel(&list));
    EXPECT_EQ(Walk(&list), (std::vector<int>{1}));
}

TEST_F(ListsTest, RemovingUnlinksAndReturnsTheEnds) {
    for (Item& item : items) {
        AddTail(&list, &item.node);
    }
    EXPECT_EQ(RemHead(&list), &items[0].node);
    EXPECT_EQ(RemTail(&list), &items[3].node);
    RemoveNode(&items[1].node);
    EXPECT_EQ(items[1].node.succ, &items[2].node); // its own links stay
    EXPECT_EQ(Walk(&list), (std::vector<int>{3}));
    EXPECT_EQ(RemTail(&list), &items[2].node);
    EXPECT_EQ(RemHead(&list), nullptr);
}

TEST_F(ListsTest, AppendListMovesEveryNodeToTheEndAndEmptiesTheSource) {
    ListHead other;
    NewList(&other);
    AppendList(&list, &other);
    EXPECT_TRUE(Walk(&list).empty()) << "nothing to move";
    AddTail(&other, &items[0].node);
    AddTail(&other, &items[1].node);
    AppendList(&list, &other);
    EXPECT_EQ(Walk(&list), (std::vector<int>{1, 2})) << "into an empty list";
    EXPECT_TRUE(Walk(&other).empty());
    AddTail(&other, &items[2].node);
    AddTail(&other, &items[3].node);
    AppendList(&list, &other);
    EXPECT_EQ(Walk(&list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(Walk(&other).empty());
}

} // namespace
