#pragma once

// The sample records behind list nodes: the casts from a node, the typed
// walks over the page cache and a sample's blocks (see node_range.h for the
// forms), and the tests of a sample's flag words.

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/node_range.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/lists/lists.h"

inline SampleInfo* TrackOf(ListNode* n) {
    return RecordOf<SampleInfo>(n);
}

inline BlockEntry* BlockOf(ListNode* n) {
    return RecordOf<BlockEntry>(n);
}

inline PageEntry* PageOf(ListNode* n) {
    return RecordOf<PageEntry>(n);
}

// The program's page cache.
inline NodeRange<PageEntry> Pages() {
    return NodeRange<PageEntry>(&gAppState->as_Pages);
}

// A sample's blocks.
inline NodeRange<BlockEntry> Blocks(const SampleInfo* s) {
    return NodeRange<BlockEntry>(&s->si_Blocks);
}

// Flag tests of the sample records.

inline bool IsLocked(const SampleInfo* t) {
    return (t->si_TrackFlags & TF_LOCKED) != 0;
}

inline bool IsStereo(const SampleInfo* s) {
    return (s->si_Flags & SI_STEREO) != 0;
}

inline bool IsTempoLoop(const SampleInfo* s) {
    return (s->si_Flags & SI_TEMPO_LOOP) != 0;
}

// The kinds of samples without data are whole flag words: these compare the
// word, as the file code does.
inline bool IsVideoKind(const SampleInfo* s) {
    return s != nullptr && s->si_Flags == SI_KIND_VIDEO;
}
inline bool IsPictureKind(const SampleInfo* s) {
    return s != nullptr && s->si_Flags == SI_PICTURE;
}
inline bool IsSynthKind(const SampleInfo* s) {
    return s != nullptr && s->si_Flags == SI_SYNTH;
}

// A synthesizer object's source, by its bit: the test of the renderer, the
// synthesizer host and the editing commands.
inline bool IsSynthSample(const SampleInfo* s) {
    return s != nullptr && (s->si_Flags & SI_SYNTH) != 0;
}
