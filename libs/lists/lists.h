#pragma once

// Doubly linked lists of one fixed shape. A head is three words: head (the
// first node), tail (always null) and tailpred (the last node). Seen as nodes,
// the head holds two overlapping sentinels: the start sentinel begins at the
// head word, the end sentinel at the tail word. A walk runs from head until it
// meets the node whose succ is null (the end sentinel). Lists do not count
// their nodes; each owner keeps a count beside the head.
//
// The sentinels are a head seen as a node, so the same words are read both as
// ListHead and as ListNode fields; may_alias keeps the optimiser from
// assuming the two types never overlap.

struct [[gnu::may_alias]] ListNode {
    ListNode* succ;
    ListNode* pred;
};

struct [[gnu::may_alias]] ListHead {
    ListNode* head;
    ListNode* tail;
    ListNode* tailpred;
};

static_assert(sizeof(ListHead) == 3 * sizeof(ListNode*));

// The node that starts at the head word: its succ is the first node.
inline ListNode* StartSentinel(ListHead* list) {
    return reinterpret_cast<ListNode*>(&list->head);
}

// The node that starts at the tail word: its succ is null and its pred is the
// last node. Passing it to InsertNode appends.
inline ListNode* EndSentinel(ListHead* list) {
    return reinterpret_cast<ListNode*>(&list->tail);
}

// Makes the list empty: head points at the tail word, tailpred at the head.
void NewList(ListHead* list);

// Unlinks the node from whatever list holds it; the node's own links stay.
void RemoveNode(ListNode* node);

// Unlinks and returns the first or last node; null for an empty list.
ListNode* RemHead(ListHead* list);
ListNode* RemTail(ListHead* list);

// Links node right after previous. With the start sentinel of a list (or the
// list itself) as previous the node becomes the first node.
void AddHead(ListNode* previous, ListNode* node);
inline void AddHead(ListHead* list, ListNode* node) {
    AddHead(StartSentinel(list), node);
}

// Links node as the last node.
void AddTail(ListHead* list, ListNode* node);

// Moves every node of from to the end of to; from is left empty.
void AppendList(ListHead* to, ListHead* from);

// Links node after previous; null makes it the first node, the end sentinel
// the last. Returns previous, or the list's start sentinel when it was null.
ListNode* InsertNode(ListHead* list, ListNode* node, ListNode* previous);
