/*
 * Reads a meminfo-style file line by line and picks one figure only after the last line, so the
 * order of the lines doesn't matter.
 */
#include "platform/core/memory_status.h"

#include <cstdio>

namespace platform {

int64_t AvailableMemoryKb(const char* meminfoPath) {
    std::FILE* f = std::fopen(meminfoPath, "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long long available = -1, free = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1)
            available = kb;
        else if (std::sscanf(line, "MemFree: %lld kB", &kb) == 1)
            free = kb;
    }
    std::fclose(f);
    // An available figure of 0 still wins over the free one.
    return available >= 0 ? available : free;
}

} // namespace platform
