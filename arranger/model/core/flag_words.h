#pragma once

// Flag words that the GUI thread and the ring renderer both change bit by
// bit: a project's pi_PlayFlags, a track's si_TrackFlags and a mixer block's
// mb_Flags. A mute, a solo or a transport switch changes them without the
// engine lock while the renderer sets and clears its own bits, so a plain
// read-modify-write on either side could undo the other side's change. Both
// sides change these words only through these calls, and the renderer reads
// them with ReadFlagWord; the records keep their layout.

#include <atomic>
#include <cstdint>

// Returns the word as it was.
inline uint32_t SetFlagBits(uint32_t& word, uint32_t bits) {
    return std::atomic_ref<uint32_t>(word).fetch_or(bits, std::memory_order_relaxed);
}

inline uint32_t ClearFlagBits(uint32_t& word, uint32_t bits) {
    return std::atomic_ref<uint32_t>(word).fetch_and(~bits, std::memory_order_relaxed);
}

inline uint32_t ReadFlagWord(const uint32_t& word) {
    // atomic_ref needs a modifiable object; the load changes nothing.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_relaxed);
}
