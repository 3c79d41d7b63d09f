#pragma once

// Typed walks over the lists of lists.h. Every listed record begins with its
// ListNode, so a node and its record share an address; these ranges hand out
// the records and keep the casts in one place.
//
//   for (SampleInfo* t : Tracks(p))                 front to back
//   for (PlayListEntry* e : RemovalSafe(Entries(t))) the body may unlink or free e
//   for (PlayListEntry* e : Reversed(Entries(t)))   back to front
//   for (auto [t, i] : Indexed(Tracks(p)))          with the position
//
// A plain walk reads a node's successor after the body ran, so a body that
// unlinks or frees the current record must use RemovalSafe, which reads it
// before. Neither form survives the removal of the next record.

#include <cstdint>
#include <type_traits>

#include "libs/lists/lists.h"

template <typename T> T* RecordOf(ListNode* node) {
    return reinterpret_cast<T*>(node);
}

template <typename T> const T* RecordOf(const ListNode* node) {
    return reinterpret_cast<const T*>(node);
}

template <typename T> ListNode* NodeOf(T* record) {
    return reinterpret_cast<ListNode*>(const_cast<std::remove_const_t<T>*>(record));
}

struct NodeRangeEnd {};

// Steps along one of the two links; the sentinel at the far end is the node
// whose link in that direction is null.
template <typename T, ListNode* ListNode::*Link> class LinkIterator {
public:
    explicit LinkIterator(ListNode* node) : node_(node) {}
    T* operator*() const { return reinterpret_cast<T*>(node_); }
    LinkIterator& operator++() {
        node_ = node_->*Link;
        return *this;
    }
    bool operator==(NodeRangeEnd) const { return node_->*Link == nullptr; }

private:
    ListNode* node_;
};

template <typename T> class NodeRange {
public:
    using iterator = LinkIterator<T, &ListNode::succ>;

    explicit NodeRange(const ListHead* list) : list_(const_cast<ListHead*>(list)) {}
    iterator begin() const { return iterator(list_->head); }
    NodeRangeEnd end() const { return {}; }
    ListHead* list() const { return list_; }
    bool empty() const { return list_->head->succ == nullptr; }
    // The first or last record, or null for an empty list.
    T* front() const { return empty() ? nullptr : reinterpret_cast<T*>(list_->head); }
    T* back() const { return empty() ? nullptr : reinterpret_cast<T*>(list_->tailpred); }

private:
    ListHead* list_;
};

// The walk that reads each successor before the body runs.
template <typename T> class RemovalSafeRange {
public:
    class iterator {
    public:
        explicit iterator(ListNode* node) : node_(node), next_(node->succ) {}
        T* operator*() const { return reinterpret_cast<T*>(node_); }
        iterator& operator++() {
            node_ = next_;
            next_ = node_->succ;
            return *this;
        }
        bool operator==(NodeRangeEnd) const { return next_ == nullptr; }

    private:
        ListNode* node_;
        ListNode* next_;
    };

    explicit RemovalSafeRange(ListHead* list) : list_(list) {}
    iterator begin() const { return iterator(list_->head); }
    NodeRangeEnd end() const { return {}; }

private:
    ListHead* list_;
};

template <typename T> RemovalSafeRange<T> RemovalSafe(NodeRange<T> range) {
    return RemovalSafeRange<T>(range.list());
}

// Last record first.
template <typename T> class ReversedRange {
public:
    using iterator = LinkIterator<T, &ListNode::pred>;

    explicit ReversedRange(ListHead* list) : list_(list) {}
    iterator begin() const { return iterator(list_->tailpred); }
    NodeRangeEnd end() const { return {}; }

private:
    ListHead* list_;
};

template <typename T> ReversedRange<T> Reversed(NodeRange<T> range) {
    return ReversedRange<T>(range.list());
}

template <typename T> struct IndexedRecord {
    T* record;
    int32_t index;
};

template <typename T> class IndexedRange {
public:
    class iterator {
    public:
        explicit iterator(typename NodeRange<T>::iterator at) : at_(at) {}
        IndexedRecord<T> operator*() const { return {*at_, index_}; }
        iterator& operator++() {
            ++at_;
            ++index_;
            return *this;
        }
        bool operator==(NodeRangeEnd end) const { return at_ == end; }

    private:
        typename NodeRange<T>::iterator at_;
        int32_t index_ = 0;
    };

    explicit IndexedRange(NodeRange<T> range) : range_(range) {}
    iterator begin() const { return iterator(range_.begin()); }
    NodeRangeEnd end() const { return {}; }

private:
    NodeRange<T> range_;
};

template <typename T> IndexedRange<T> Indexed(NodeRange<T> range) {
    return IndexedRange<T>(range);
}

// The record at position index, or null past the last one.
template <typename T> T* RecordAt(NodeRange<T> range, int32_t index) {
    if (index < 0)
        return nullptr;
    for (T* r : range) {
        if (index-- == 0)
            return r;
    }
    return nullptr;
}

// The position of record in the list, or -1 when it is not there.
template <typename T> int32_t IndexOf(NodeRange<T> range, const T* record) {
    for (auto [r, i] : Indexed(range)) {
        if (r == record)
            return i;
    }
    return -1;
}

// The records walked, for lists whose owner keeps no count.
template <typename T> int32_t CountOf(NodeRange<T> range) {
    int32_t n = 0;
    for ([[maybe_unused]] T* r : range)
        ++n;
    return n;
}

// The record after or before record in its list, or null at the list's end
// (and for a record that is in no list).
template <typename T> T* Next(T* record) {
    ListNode* n = NodeOf(record)->succ;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T*>(n) : nullptr;
}

template <typename T> T* Previous(T* record) {
    ListNode* n = NodeOf(record)->pred;
    return n != nullptr && n->pred != nullptr ? reinterpret_cast<T*>(n) : nullptr;
}
