#pragma once

#include <cstdint>

namespace studio {

// The studio's typed allocator: 23 memory types (0 to 22), each with a byte
// counter. Types 0 to 14 are zero-filled. The caller frees a block with the
// same size and type. Types used here: 2 voice rings, 3 track rings, 4 the
// visualisation ring, 5 the render buffer, 14 sample data.
inline constexpr int kStudioMemoryTypes = 23;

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
