/*
 * Keeps a pressed flag for each of 256 virtual keys and one foreground flag for the whole process.
 * Atomics let threads share them without a lock, but relaxed order promises nothing about other
 * data.
 */
#include "platform/ui/core/key_state.h"

#include <array>
#include <atomic>

namespace platform {

namespace {
std::array<std::atomic<bool>, 256> g_keys{};
std::atomic<bool> g_foreground{true};
} // namespace

void SetAsyncKeyState(uint32_t virtualKey, bool down) {
    // Codes from 256 up are ignored here and read as not pressed.
    if (virtualKey < g_keys.size())
        g_keys[virtualKey].store(down, std::memory_order_relaxed);
}

bool IsAsyncKeyDown(uint32_t virtualKey) {
    return virtualKey < g_keys.size() && g_keys[virtualKey].load(std::memory_order_relaxed);
}

void ReleaseAllKeys() {
    for (std::atomic<bool>& k : g_keys)
        k.store(false, std::memory_order_relaxed);
}

void SetAppForeground(bool foreground) {
    g_foreground.store(foreground, std::memory_order_relaxed);
}

bool IsAppForeground() {
    return g_foreground.load(std::memory_order_relaxed);
}

} // namespace platform
