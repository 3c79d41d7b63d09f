/*
 * Checks the text forms of positions, counts and project titles, and the order in which a string
 * chain keeps its entries. The formatters write into a buffer of kFormatChars that the caller
 * supplies, and the helpers turn the result into a string for comparison. Positions are sample
 * frames; rate, tempo, beats and display unit come from a project record built here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/view/formatting.h"

namespace {

// Fields not set here are zero. At 44100 Hz and 120 BPM a beat lasts 22050 frames and a bar of
// four 88200.
ProjektInfo Project(int32_t unit = 1) {
    ProjektInfo p{};
    std::strcpy(p.pi_Name, "Song");
    p.pi_Kind = KIND_ARRANGEMENT;
    p.pi_Rate = 44100;
    p.pi_Tempo = 120.0;
    p.pi_BeatsPerBar = 4;
    p.pi_GridDivisions = 4;
    p.pi_TicksPerBeat = 96;
    p.pi_TimeFormat = unit;
    return p;
}

std::string Text(void (*format)(int64_t, char*), int64_t n) {
    char text[kFormatChars] = {};
    format(n, text);
    return text;
}

struct Case {
    const char* what;
    std::string got;
    const char* expected;
};

TEST(Formatting, CountsTimesBarsAndUnits) {
    // The last field of a time code counts frames of this global rate, so the expected texts below
    // hold for 25 only.
    TimeCodeFrameRate = 25;
    ProjektInfo p = Project();
    char t[kFormatChars];
    // This and the next two lambdas share the buffer t; each returns a copy, so a later call
    // cannot change an earlier result.
    auto ms = [&](int32_t pos) {
        FormatSampleMs(&p, pos, t);
        return std::string(t);
    };
    auto code = [&](int32_t pos) {
        FormatSampleTime(&p, pos, t);
        return std::string(t);
    };
    auto bar = [&](int32_t pos, int zeroBased) {
        FormatBarNumber(&p, pos, t, zeroBased);
        return std::string(t);
    };
    auto thousands = [](int32_t n) {
        char text[kFormatChars];
        FormatThousands(n, text);
        return std::string(text);
    };
    // One bar at 120 BPM in 4/4 is two seconds: 88200 frames; a tick is
    // 2000 / 384 ms.
    const int32_t oneTickBeforeBar2 = 88200 - 441 / 2;
    // 66150 samples are 1.5 s, or 12.5 frames past the second, cut to 12. 50 s are 2205000
    // samples, which times 1000 no longer fits 32 bits. A tick is about 229.7 samples, so the
    // position 220 before bar 2 already reads as bar 2.
    const Case cases[] = {
        {"0", thousands(0), "0"},
        {"999", thousands(999), "999"},
        {"1000", thousands(1000), "1.000"},
        {"1234567", thousands(1234567), "1.234.567"},
        {"10^9", thousands(1000000000), "1.000.000.000"},
        {"negative: one sign", thousands(-1234567), "-1.234.567"},
        {"most negative", thousands(INT32_MIN), "-2.147.483.648"},
        {"five groups", Text(FormatThousands64, 1234567890123456LL), "1.234.567.890.123.456"},
        {"10^12", Text(FormatThousands64, 1000000000000LL), "1.000.000.000.000"},
        {"position 0", code(0), "00:00"},
        {"1.5 s", code(66150), "01:12"},
        {"61.04 s", code(2691864), "01:01:01"},
        {"one hour", code(3600 * 44100), "01:00:00:00"},
        {"past 48 s in ms", ms(50 * 44100), "50.000 ms"},
        {"hours in ms", ms(INT32_MAX), "48.695.774 ms"},
        {"hours as time code", code(INT32_MAX), "13:31:35:19"},
        {"bar at 0", bar(0, 0), "1"},
        {"bar at 0, zero-based", bar(0, 1), "0"},
        {"one tick before bar 2", bar(oneTickBeforeBar2, 0), "2"},
        {"inside bar 1", bar(44100, 0), "1"},
        {"bar 2", bar(88200, 0), "2"},
        {"bar 2 zero-based", bar(88200, 1), "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(Formatting, PositionFollowsTheDisplayUnit) {
    const struct {
        int32_t unit;
        const char* expected;
    } cases[] = {{0, "kept"},  {1, "44.100"}, {2, "1.000 ms"}, {3, "01:00"},
                 {5, "01:00"}, {6, "1"},      {7, "kept"}};
    // Units 0 and 7 leave the buffer untouched. The position is exactly one second, so its time
    // code ends in 00 at any frame rate.
    for (const auto& c : cases) {
        ProjektInfo p = Project(c.unit);
        char text[kFormatChars] = "kept";
        FormatPosition(&p, 44100, text, 0);
        EXPECT_STREQ(text, c.expected) << "unit " << c.unit;
    }
}

TEST(Formatting, TheTitleNamesTheRateOfSamplesAndArrangements) {
    ProjektInfo p = Project();
    EXPECT_EQ(UpdateProjectInfoText(nullptr), 0);
    EXPECT_EQ(UpdateProjectInfoText(&p), 1);
    EXPECT_STREQ(p.pi_InfoText, "Song 44100 Hz");
    p.pi_Kind = 3;
    UpdateProjectInfoText(&p);
    // Kind 3 gets no rate, only the name between two spaces.
    EXPECT_STREQ(p.pi_InfoText, " Song ");
}

TEST(Formatting, TheStringChainInsertsAtTheHeadAndPastItsEnd) {
    CStringChain head("a");
    head.SetAt(0, "b");
    ASSERT_NE(head.Next(), nullptr);
    EXPECT_EQ(head.Text(), "b");
    // The head is the caller's own object and cannot move, so its old text passes to a new second
    // node.
    EXPECT_EQ(head.Next()->Text(), "a");

    CStringChain one("x");
    one.SetAt(3, "t");
    const CStringChain* n = &one;
    std::string seen;
    for (; n != nullptr; n = n->Next())
        seen += "[" + n->Text() + "]";
    // Index 3 lies past the end: two empty nodes fill the gap, and another empty one follows the
    // new text.
    EXPECT_EQ(seen, "[x][][][t][]");
}

} // namespace
