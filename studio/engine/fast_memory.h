#pragma once

// The processor flags found once at start and the two memory routines the
// studio uses for its large buffers: blocks of 256 KB and more go through
// non-temporal SSE stores when the user enabled the processor optimisation
// ("Intel_PIII"), so they stay out of the caches; everything else takes the
// plain path.

#include <cstddef>
#include <cstdint>

#include "arranger/tools/processor_info.h"

struct ProcessorDescription {
    uint32_t stepping;
    uint32_t model;
    uint32_t family;
    uint32_t mmx;
    uint32_t sse;
    uint32_t signature;
    uint32_t features;
    char vendor[13];
    const char* familyName; // null for families without a name
};

// Fills the description from the identification instruction; without it
// the family is 4 and every flag 0.
void DetectProcessor(ProcessorDescription* out);
// The family's name: 3 "x386", 4 "x486", 5 "Pentium", 6 "Pentium II".
const char* ProcessorFamilyName(uint32_t family);

// The settings loader and the options command: SSE present and Intel_PIII on.
void SetSseOptimisation(bool intelPiii);

// Blocks from this size take the streaming path.
inline constexpr std::size_t kStreamingThreshold = 0x40000;
bool TakesStreamingPath(std::size_t count);

// Non-overlapping copy, and zero fill.
void FastCopy(void* destination, const void* source, std::size_t count);
void FastFill(void* destination, std::size_t count);
