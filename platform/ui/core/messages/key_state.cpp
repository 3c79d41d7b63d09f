#include "platform/ui/core/messages/key_state.h"

#include <array>
#include <atomic>

namespace platform {

namespace {
std::array<std::atomic<bool>, 256> g_keys{};
std::atomic<bool> g_foreground{true};
std::array<std::atomic<bool>, 256> g_keyCodes{};
} // namespace

void SetAsyncKeyState(uint32_t virtualKey, bool down) {
    if (virtualKey < g_keys.size())
        g_keys[virtualKey].store(down, std::memory_order_relaxed);
}

bool IsAsyncKeyDown(uint32_t virtualKey) {
    return virtualKey < g_keys.size() && g_keys[virtualKey].load(std::memory_order_relaxed);
}

void ReleaseAllKeys() {
    for (std::atomic<bool>& k : g_keys)
        k.store(false, std::memory_order_relaxed);
    for (std::atomic<bool>& k : g_keyCodes)
        k.store(false, std::memory_order_relaxed);
}

void SetAppForeground(bool foreground) {
    g_foreground.store(foreground, std::memory_order_relaxed);
}

bool IsAppForeground() {
    return g_foreground.load(std::memory_order_relaxed);
}

bool NoteKeyCode(uint32_t keyCode, bool down) {
    if (keyCode == 0 || keyCode >= g_keyCodes.size())
        return false;
    return g_keyCodes[keyCode].exchange(down, std::memory_order_relaxed);
}

ScanCode ScanCodeFromX11(uint32_t keyCode) {
    if (keyCode < 8)
        return {};
    const uint32_t code = keyCode - 8;
    // The evdev codes of the extended keys and the PC codes they send.
    struct Extended {
        uint32_t evdev, pc;
    };
    static constexpr Extended kExtended[] = {
        {96, 0x1C},  // keypad Enter
        {97, 0x1D},  // right Ctrl
        {98, 0x35},  // keypad /
        {99, 0x37},  // Print
        {100, 0x38}, // right Alt
        {102, 0x47}, // Home
        {103, 0x48}, // Up
        {104, 0x49}, // Page Up
        {105, 0x4B}, // Left
        {106, 0x4D}, // Right
        {107, 0x4F}, // End
        {108, 0x50}, // Down
        {109, 0x51}, // Page Down
        {110, 0x52}, // Insert
        {111, 0x53}, // Delete
        {119, 0x45}, // Pause
        {125, 0x5B}, // left system key
        {126, 0x5C}, // right system key
        {127, 0x5D}, // menu key
    };
    for (const Extended& e : kExtended)
        if (e.evdev == code)
            return {e.pc, true};
    if (code <= 88)
        return {code, false};
    return {};
}

} // namespace platform
