#pragma once

#include <cstdint>

namespace platform {

// Kilobytes the system can still give the program (MemAvailable, else
// MemFree of /proc/meminfo); -1 when it cannot be read.
int64_t AvailableMemoryKb(const char* meminfoPath = "/proc/meminfo");

} // namespace platform
