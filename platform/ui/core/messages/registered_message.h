#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Registered window messages: the first registration of a name (without
// regard to ASCII case) gives a new number from 0xC000 up, every later one
// the same number. Any thread. 0 for an empty name or when the numbers are
// used up.
uint32_t RegisterWindowMessage(std::string_view name);

inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;

} // namespace platform
