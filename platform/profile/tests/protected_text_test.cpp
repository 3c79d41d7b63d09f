/*
 * Checks the protected form of a text from outside: what it may show, that it can be read back,
 * and which inputs are refused. Each test works in a new temporary folder, and the first
 * ProtectText call creates the key folder and key file there.
 */
#include "platform/profile/protected_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

class ProtectedText : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/protected_text_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(ProtectedText, RoundTripsWithoutShowingThePasswordOrABlank) {
    // Includes an empty text, which still has to give a marked form, and one of 200 characters.
    for (const std::string& plain :
         {std::string("s3cret"), std::string(), std::string("Tqx42-Vbn"), std::string(200, 'x')}) {
        const std::string a = platform::ProtectText(plain, dir_ + "/cfg");
        const std::string b = platform::ProtectText(plain, dir_ + "/cfg");
        ASSERT_TRUE(platform::IsProtectedText(a));
        EXPECT_EQ(a.find(' '), std::string::npos);
        // An empty string is found in every text, so the search would prove nothing.
        if (!plain.empty()) {
            EXPECT_EQ(a.find(plain), std::string::npos);
        }
        EXPECT_NE(a, b); // a fresh nonce each time
        std::string back;
        ASSERT_TRUE(platform::UnprotectText(a, dir_ + "/cfg", &back));
        EXPECT_EQ(back, plain);
    }
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/cfg/protect.key").c_str(), &st), 0);
    // Neither the group nor others may have access to the key file.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(ProtectedText, RefusesPlainChangedForeignAndExposedForms) {
    const std::string folder = dir_ + "/cfg";
    const std::string made = platform::ProtectText("s3cret", folder);
    std::string changed = made, respelt = made;
    // Position 10 lies past the five characters of the mark, among the 16 digits of the nonce, so
    // the tag no longer matches.
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    // The last digit holds two bits of the value and four unused ones.
    respelt.back() = respelt.back() == 'A' ? 'B' : 'A';
    std::string out = "kept";
    // The first text has no mark, the second has a mark with nothing after it, and the last has
    // characters that are not digits of the encoding.
    for (const std::string& text : {std::string("s3cret"), std::string("~pw1~"), changed, respelt,
                                    std::string("~pw1~ not*base64")})
        EXPECT_FALSE(platform::UnprotectText(text, folder, &out)) << text;
    // Another key folder: another user's value.
    platform::ProtectText("x", dir_ + "/other");
    EXPECT_FALSE(platform::UnprotectText(made, dir_ + "/other", &out));
    // A key that others can read is not trusted.
    chmod((folder + "/protect.key").c_str(), 0644);
    EXPECT_FALSE(platform::UnprotectText(made, folder, &out));
    // None of the refusals may have touched the caller's string.
    EXPECT_EQ(out, "kept");
}

} // namespace
