#include "libs/lists/lists.h"

void NewList(ListHead* list) {
    list->head = EndSentinel(list);
    list->tail = nullptr;
    list->tailpred = StartSentinel(list);
}

void RemoveNode(ListNode* node) {
    node->pred->succ = node->succ;
    node->succ->pred = node->pred;
}

ListNode* RemHead(ListHead* list) {
    ListNode* first = list->head;
    if (first->succ == nullptr) {
        return nullptr;
    }
    RemoveNode(first);
    return first;
}

ListNode* RemTail(ListHead* list) {
    ListNode* last = list->tailpred;
    if (last->pred == nullptr) {
        return nullptr;
    }
    RemoveNode(last);
    return last;
}

void AddHead(ListNode* previous, ListNode* node) {
    ListNode* next = previous->succ;
    node->succ = next;
    node->pred = previous;
    next->pred = node;
    previous->succ = node;
}

void AddTail(ListHead* list, ListNode* node) {
    AddHead(list->tailpred, node);
}

ListNode* InsertNode(ListHead* list, ListNode* node, ListNode* previous) {
    if (previous == nullptr) {
        AddHead(list, node);
        return StartSentinel(list);
    }
    if (previous->succ == nullptr) {
        AddTail(list, node);
    } else {
        AddHead(previous, node);
    }
    return previous;
}

void AppendList(ListHead* to, ListHead* from) {
    ListNode* first = from->head;
    if (first->succ == nullptr) {
        return;
    }
    ListNode* last = from->tailpred;
    ListNode* tail = to->tailpred;
    tail->succ = first;
    first->pred = tail;
    last->succ = EndSentinel(to);
    to->tailpred = last;
    NewList(from);
}
