/*
 * Tests characters against a fixed list, independent of the locale; Trim only narrows the view and
 * copies nothing.
 */
#include "platform/core/text_line.h"

namespace platform {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace platform
