/*
 * Runs a table of locale settings through DesktopLanguage() and DesktopKeepsBuiltInTexts(). Each
 * row is written to the real process environment by a scoped guard, both functions are called
 * while the guard lives, and the guard's destructor restores the environment before the next row
 * starts. The environment belongs to the whole process, so nothing else may change these variables
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ui/core/documents/desktop_language.h"

namespace {

// Sets the three locale variables for one case and puts the caller's back.
class LocaleVariables {
public:
    LocaleVariables(const char* all, const char* messages, const char* lang) {
        const char* values[3] = {all, messages, lang};
        for (int i = 0; i < 3; ++i) {
            const char* old = std::getenv(kNames[i]);
            // An unset variable is kept as nullopt and an empty one as "", so the destructor can
            // tell them apart. The text is copied because setenv may invalidate the pointer getenv
            // returned.
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            if (values[i])
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
    }
    ~LocaleVariables() {
        for (int i = 0; i < 3; ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    // Same order as the constructor's arguments and as saved_; the loops pair them by index.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved_[3];
};

struct LocaleCase {
    const char* all;
    const char* messages;
    const char* lang;
    const char* language;
    bool builtIn;
};

TEST(DesktopLanguageTest, TheFirstSetVariableNamesTheLanguage) {
    const LocaleCase cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "en", false},
        {nullptr, nullptr, "fr_FR.UTF-8", "fr", true},
        {nullptr, nullptr, "de_DE", "de", true},
        {nullptr, nullptr, "fr_CA.UTF-8@euro", "fr", true},
        {nullptr, nullptr, "it_IT.UTF-8", "it", false},
        // LC_MESSAGES before LANG, LC_ALL before both; empty ones do not count.
        {nullptr, "de_AT.UTF-8", "en_GB.UTF-8", "de", true},
        {"en_US.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "en", false},
        {"", "", "fr_BE.UTF-8", "fr", true},
        {"FR_fr", nullptr, nullptr, "fr", true},
        // No language at all: the English texts.
        {nullptr, nullptr, "C.UTF-8", "", false},
        {nullptr, nullptr, "POSIX", "", false},
        {nullptr, nullptr, nullptr, "", false},
    };
    for (const LocaleCase& c : cases) {
        // Must be a named object: a temporary would restore the environment before the checks
        // below.
        LocaleVariables vars(c.all, c.messages, c.lang);
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") +
                     " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(platform::DesktopLanguage(), c.language);
        EXPECT_EQ(platform::DesktopKeepsBuiltInTexts(), c.builtIn);
    }
}

} // namespace
