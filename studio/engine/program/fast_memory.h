#pragma once

// The processor flags found once at start and the two memory routines the
// studio uses for its large buffers: blocks of 256 KB and more go through
// non-temporal SSE stores when the user enabled the processor optimisation
// ("Intel_PIII"), so they stay out of the caches; everything else takes the
// plain path.

#include <cstddef>
#include <cstdint>

#include "libs/processor/processor_info.h"

// The settings loader and the options command: SSE present and Intel_PIII on.
void SetSseOptimisation(bool intelPiii);

// Blocks from this size take the streaming path.
inline constexpr std::size_t kStreamingThreshold = 0x40000;
bool TakesStreamingPath(std::size_t count);

// Non-overlapping copy, and zero fill.
void FastCopy(void* destination, const void* source, std::size_t count);
void FastFill(void* destination, std::size_t count);
