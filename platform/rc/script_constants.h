#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The value of a constant that scripts use without defining it: window,
// dialog and control style names, menu type and state names, virtual-key
// names and the standard dialog button ids.
std::optional<long> BuiltInConstant(std::string_view name);

} // namespace platform
