#pragma once

#include <string_view>

namespace platform {

// Blanks between the words of a text line: space, tab, carriage return,
// form feed and vertical tab (not the line feed that ends the line).
bool IsBlank(char c);

// The line without its leading and trailing blanks.
std::string_view Trim(std::string_view s);

} // namespace platform
