#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::fx {

// A plug-in's class id: the name-based (SHA-1, version 5) UUID of its URI in
// the URL namespace, in GUID byte layout (the first three fields
// little-endian), so the same URI always gives the same 16 bytes on file.
std::array<uint8_t, 16> ClassIdOfUri(std::string_view uri);

} // namespace platform::fx
