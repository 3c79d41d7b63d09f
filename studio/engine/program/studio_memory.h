#pragma once

#include <cstdint>

namespace studio {

// The studio's typed allocator: 23 memory types (0 to 22), each with a byte
// counter. Types 0 to 14 are zero-filled. The caller frees a block with the
// same size and type.
inline constexpr int kStudioMemoryTypes = 23;

// The types the studio uses.
inline constexpr int32_t kMemGeneral = 0;
inline constexpr int32_t kMemVoiceRing = 2;
inline constexpr int32_t kMemTrackRing = 3;
inline constexpr int32_t kMemVisualRing = 4;
inline constexpr int32_t kMemRenderBuffer = 5;
inline constexpr int32_t kMemSequence = 10;
inline constexpr int32_t kMemSample = 14;

// Null for a negative size (internal error) or when no memory is left (a
// message box); a bad type is reported but the block is still returned.
void* MyAllocGlobalPtr(int32_t size, int32_t memType);
void MyFreeGlobalPtr(void* pointer, int32_t size, int32_t memType);

// Bytes currently allocated with a type; 0 for a bad type.
int32_t GetMemoryCounter(int32_t memType);

// Test seam: after `successes` further successful allocations, the next one
// fails as if no memory were left (once). A negative value disarms it.
void FailStudioAllocationAfter(int32_t successes);

} // namespace studio
