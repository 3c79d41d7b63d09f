/*
 * Checks the code page conversions on literal byte strings: round trips, characters without a
 * place in the code page, and bytes that are not UTF-8.
 */
#include "platform/core/codepage.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* cp1252;
    const char* utf8;
};

TEST(Codepage, ConvertsBothWays) {
    // The letter c after \xE9 is written as \x63, since a plain c would be read as one more hex
    // digit of the escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xE9\x63riture m\xEAme", "\xC3\xA9\x63riture m\xC3\xAAme"},
        {"\x80 \x9C \x85", "\xE2\x82\xAC \xC5\x93 \xE2\x80\xA6"},
        {"C:\\HDP\\Track1.wav\xB0", "C:\\HDP\\Track1.wav\xC2\xB0"},
        {"\x81\x8D", "\xC2\x81\xC2\x8D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Utf8FromCp1252(c.cp1252), c.utf8) << c.cp1252;
        EXPECT_EQ(platform::Cp1252FromUtf8(c.utf8), c.cp1252) << c.cp1252;
    }
}

TEST(Codepage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // The sequences are three and four bytes long, yet each gives a single '?'.
    EXPECT_EQ(platform::Cp1252FromUtf8("\xE2\x86\x92 \xF0\x9F\x8E\xB5"), "? ?");
}

TEST(Codepage, BytesThatAreNotUtf8StayAsTheyAre) {
    // A file name or settings line written in the code page itself.
    EXPECT_EQ(platform::Cp1252FromUtf8("caf\xE9"), "caf\xE9");
    // An overlong form is not taken as a character.
    EXPECT_EQ(platform::Cp1252FromUtf8("\xC0\xAF"), "\xC0\xAF");
}

TEST(Codepage, NamesKeepEveryCharacterOrAreRefused) {
    EXPECT_EQ(platform::Utf8ToCodePage("caf\xC3\xA9.wav"), "caf\xE9.wav");
    EXPECT_EQ(platform::Utf8ToCodePage("\xE2\x82\xAC.wav"), "\x80.wav");
    EXPECT_EQ(platform::Utf8ToCodePage("caf\xE9"), "caf\xE9");
    // An empty name is a converted empty string, not a refusal.
    EXPECT_EQ(platform::Utf8ToCodePage(""), "");
    // The literal is split because the b would otherwise extend the escape \x92.
    EXPECT_EQ(platform::Utf8ToCodePage("a\xE2\x86\x92"
                                       "b.wav"),
              std::nullopt);
    EXPECT_EQ(platform::Utf8ToCodePage("\xF0\x9F\x8E\xB5"), std::nullopt);
}

} // namespace
