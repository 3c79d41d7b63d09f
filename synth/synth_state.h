#pragma once

// The saved state of an instance (1,036 bytes, little-endian, doubles in IEEE
// 754 double precision), stored as the whole data of the project file's state
// chunk. Only the parameters and the pattern are saved; the pattern length and
// the playback state are not.

#include "synth/host_record.h"
#include "synth/synth_engine.h"

#include <cstdint>

namespace ravlin {

struct TSynthStateRecord {
    uint8_t bytes[kSynthStateSize];
};

// Byte offsets of the fields.
inline constexpr int32_t kStateCutoff = 0;
inline constexpr int32_t kStateEnvelopeDepth = 8;
inline constexpr int32_t kStateResonance = 16;
inline constexpr int32_t kStateAccentAmount = 24;
inline constexpr int32_t kStateFilterAttack = 32;
inline constexpr int32_t kStateDecayTime = 40;
inline constexpr int32_t kStateWaveform = 48;
inline constexpr int32_t kStateTune = 56;
inline constexpr int32_t kStateDistortionMix = 64;
inline constexpr int32_t kStateReserved = 72;
inline constexpr int32_t kStateNotes = 76;   // 64 x 3 characters
inline constexpr int32_t kStateGates = 268;  // 64 x int32
inline constexpr int32_t kStateSlides = 524; // 64 x int32
inline constexpr int32_t kStateAccents = 780;

// Encodes the saved fields of the settings; the reserved word is written as 0.
void PackState(const TSynthSettings& settings, TSynthStateRecord& state);

// Decodes the first `size` bytes of a state into the settings. A field that
// the bytes do not cover whole keeps its value in `settings`, and so does a
// parameter stored as infinity or NaN (a damaged state must not silence the
// voice for good).
void UnpackState(const uint8_t* bytes, int32_t size, TSynthSettings& settings);

} // namespace ravlin
