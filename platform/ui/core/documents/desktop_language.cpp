/*
 * Reads the environment afresh at each call and reduces the chosen locale to a bare language code,
 * which DesktopKeepsBuiltInTexts compares.
 */
#include "platform/ui/core/documents/desktop_language.h"

#include <cctype>
#include <cstdlib>

namespace platform {

std::string DesktopLanguage() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    if (value == nullptr)
        return {};
    std::string code;
    // Cutting at the first separator makes "de_CH.UTF-8" into "de", and "C.UTF-8" into "c", which
    // the test below still catches.
    for (const char* p = value; *p && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p)
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (code == "c" || code == "posix")
        return {};
    return code;
}

bool DesktopKeepsBuiltInTexts() {
    const std::string code = DesktopLanguage();
    return code == "fr" || code == "de";
}

} // namespace platform
