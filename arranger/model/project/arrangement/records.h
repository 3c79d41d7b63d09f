#pragma once

// The records behind the list nodes of the program, projects and tracks: the
// typed walks over their lists (see node_range.h for the forms), the casts
// from a node, and the tests of their flag words. Those of the sample records
// alone stand in sample_records.h.

#include <cstdint>
#include <type_traits>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/node_range.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_records.h"
#include "libs/lists/lists.h"

inline PlayListEntry* EntryOf(ListNode* n) {
    return RecordOf<PlayListEntry>(n);
}

inline ProjektInfo* ProjektOf(ListNode* n) {
    return RecordOf<ProjektInfo>(n);
}

// The program's projects.
inline NodeRange<ProjektInfo> PhysicalProjects() {
    return NodeRange<ProjektInfo>(&gAppState->as_PhysicalProjects);
}
inline NodeRange<ProjektInfo> Arrangements() {
    return NodeRange<ProjektInfo>(&gAppState->as_Arrangements);
}

// A project's lists.
inline NodeRange<SampleInfo> Tracks(const ProjektInfo* p) {
    return NodeRange<SampleInfo>(&p->pi_Tracks);
}
inline NodeRange<PlayListEntry> Ranges(const ProjektInfo* p) {
    return NodeRange<PlayListEntry>(&p->pi_Ranges);
}
inline NodeRange<PlayListEntry> Cursors(const ProjektInfo* p) {
    return NodeRange<PlayListEntry>(&p->pi_Cursors);
}
inline NodeRange<ProjektInfo> UndoCopies(const ProjektInfo* p) {
    return NodeRange<ProjektInfo>(&p->pi_UndoCopies);
}

// A track's or sample's lists.
inline NodeRange<PlayListEntry> Entries(const SampleInfo* t) {
    return NodeRange<PlayListEntry>(&t->si_Entries);
}
inline NodeRange<PlayListEntry> EnvelopePoints(const SampleInfo* t) {
    return NodeRange<PlayListEntry>(&t->si_PlayEntries);
}

// Track index of the project, or null past its last track (and without a
// project).
inline SampleInfo* TrackAt(const ProjektInfo* p, int32_t index) {
    return p != nullptr ? RecordAt(Tracks(p), index) : nullptr;
}

inline SampleInfo* FirstTrack(const ProjektInfo* p) {
    return p != nullptr ? Tracks(p).front() : nullptr;
}

// Every object of an arrangement with its track: the tracks in order, each
// track's objects in order. Each successor is read before the body runs, so
// the body may unlink or free the object it is given (not the next one).
struct TrackObject {
    SampleInfo* track;
    PlayListEntry* entry;
};

class ObjectRange {
public:
    class iterator {
    public:
        explicit iterator(ListNode* track) : track_(track) {
            if (track_->succ != nullptr) {
                entry_ = TrackOf(track_)->si_Entries.head;
                SkipEmptyTracks();
            }
        }
        TrackObject operator*() const { return {TrackOf(track_), EntryOf(entry_)}; }
        iterator& operator++() {
            entry_ = next_;
            SkipEmptyTracks();
            return *this;
        }
        bool operator==(NodeRangeEnd) const { return track_->succ == nullptr; }

    private:
        void SkipEmptyTracks() {
            while (entry_->succ == nullptr) {
                track_ = track_->succ;
                if (track_->succ == nullptr)
                    return;
                entry_ = TrackOf(track_)->si_Entries.head;
            }
            next_ = entry_->succ;
        }
        ListNode* track_;
        ListNode* entry_ = nullptr;
        ListNode* next_ = nullptr;
    };

    explicit ObjectRange(const ProjektInfo* p) : tracks_(&p->pi_Tracks) {}
    iterator begin() const { return iterator(tracks_->head); }
    NodeRangeEnd end() const { return {}; }

private:
    const ListHead* tracks_;
};

inline ObjectRange Objects(const ProjektInfo* p) {
    return ObjectRange(p);
}

// The objects on all tracks of an arrangement; 0 for any other project.
inline int32_t CountArrangementObjects(const ProjektInfo* p) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT) {
        return 0;
    }
    int32_t count = 0;
    for (SampleInfo* t : Tracks(p)) {
        count += t->si_EntryCount;
    }
    return count;
}

// Flag tests of the records.

inline bool IsArrangement(const ProjektInfo* p) {
    return p != nullptr && p->pi_Kind == KIND_ARRANGEMENT;
}

inline bool IsSelected(const PlayListEntry* e) {
    return (e->ple_Flags & PLE_SELECTED) != 0;
}

// The video tests of an object (its stretch, the frame step at the marker,
// its menu) look only at the bit that a video sample's word consists of, so
// they let a tempo loop through as well.
inline bool IsVideoSource(const PlayListEntry* e) {
    return e->ple_Sample != nullptr && (e->ple_Sample->si_Flags & SI_KIND_VIDEO) != 0;
}

// The same walks for callers that pass a function: f(track, index) or
// f(track) for every track of p.
template <typename F> void ForEachTrack(const ProjektInfo* p, F&& f) {
    for (auto [t, i] : Indexed(Tracks(p))) {
        if constexpr (std::is_invocable_v<F&, SampleInfo*, int32_t>)
            f(t, i);
        else
            f(t);
    }
}

// f(track, entry) or f(entry) for every object of p, as Objects walks them.
template <typename F> void ForEachEntry(const ProjektInfo* p, F&& f) {
    for (auto [t, e] : Objects(p)) {
        if constexpr (std::is_invocable_v<F&, SampleInfo*, PlayListEntry*>)
            f(t, e);
        else
            f(e);
    }
}

// f(entry) for every object of track t; f may unlink or free its entry.
template <typename F> void ForEachEntry(const SampleInfo* t, F&& f) {
    for (PlayListEntry* e : RemovalSafe(Entries(t)))
        f(e);
}
