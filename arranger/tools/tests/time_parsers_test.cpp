/*
 * Checks how typed digits, time codes and musical positions become sample counts. Each test takes
 * its ProjektInfo from one helper and walks a table of texts with expected results, among them
 * unreadable, negative and very large input. The frame rate is a program-wide variable, so the
 * time code test changes it and puts it back.
 */
#include <gtest/gtest.h>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/tools/time_parsers.h"

namespace {

ProjektInfo Project(int32_t rate = 44100, double tempo = 120.0, int32_t ticks = 96) {
    ProjektInfo p{};
    p.pi_Rate = rate;
    p.pi_Tempo = tempo;
    p.pi_BeatsPerBar = 4;
    p.pi_TicksPerBeat = ticks;
    return p;
}

TEST(TimeParsers, DigitsAndMilliseconds) {
    // The minus in "-250" is not a digit and is dropped, so 250 ms gives 11025 samples. 4294967296
    // is 2 to the power 32, which would wrap to 0 if it were not held.
    struct Case {
        const char* text;
        int32_t digits, samples;
    } cases[] = {
        {"1.234.567", 1234567, 54444404},
        {"1.234 ms", 1234, 54419},
        {"no digits", 0, 0},
        {"", 0, 0},
        {"-250", 250, 11025},
        {"99999999999", 2147483647, 2147483647},
        {"4294967296", 2147483647, 2147483647},
    };
    const ProjektInfo p = Project();
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDigitsOnly(c.text), c.digits) << c.text;
        EXPECT_EQ(SamplesFromMilliseconds(&p, c.text), c.samples) << c.text;
    }
    const ProjektInfo noRate = Project(0);
    EXPECT_EQ(SamplesFromMilliseconds(&noRate, "1000"), 0);
    EXPECT_EQ(ParseDigitsOnly(nullptr), 0);
}

TEST(TimeParsers, TimeCodeFieldsFromTheRight) {
    // EXPECT_EQ lets the test run on after a mismatch, so the line that restores this value is
    // still reached.
    const int32_t savedRate = TimeCodeFrameRate;
    // Frames become whole milliseconds first: 5 frames at 30 are 166 ms, and 166 x 44.1 is cut to
    // 7320 samples.
    struct Case {
        int32_t fps;
        const char* text;
        int32_t samples;
    } cases[] = {
        {25, "1:00:00:00", 158760000},
        {25, "0:0:1:0", 44100},
        {25, "12", 21168},
        {30, "5", 7320},
        {25, "1:0", 44100},
        {25, "9:1:0:0:0", 158760000}, // fields past the hours are ignored
        {25, "-0:0:1:0", -44100},
        {25, " -12", -21168},
        {25, "x:y", 0},
        {0, "5", 0},
        {25, "999999:0:0:0", 2147483647},
    };
    const ProjektInfo p = Project();
    for (const Case& c : cases) {
        TimeCodeFrameRate = c.fps;
        EXPECT_EQ(SamplesFromTimeCode(&p, c.text), c.samples) << c.fps << " " << c.text;
    }
    TimeCodeFrameRate = savedRate;
}

TEST(TimeParsers, MusicalPositionsAndLengths) {
    // At tempo 120 a beat is 500 ms, so 48 of 96 ticks are 250 ms or 11025 samples. Read as a
    // length, "1:1:48" adds a bar of 2000 ms and a beat of 500 ms, which makes 2750 ms or 121275
    // samples.
    struct Case {
        const char* text;
        bool length;
        double tempo;
        int32_t ticksPerBeat, samples;
    } cases[] = {
        {"1:1:48", false, 120, 96, 11025},
        {"1:1:48", true, 120, 96, 121275},
        {"1:1:0", false, 120, 96, 0},
        {"2:1:0", false, 120, 96, 88200},
        {"1:0:0", true, 120, 96, 88200},
        {"48", false, 120, 96, 11025}, // one number is ticks
        {"0:1:0", false, 120, 96, 0},  // before the start
        {"1:1:48", false, 0, 96, 0},
        {"1:1:48", false, -120, 96, 0},
        {"1:1:48", false, 120, 0, 0},
        {"1:1:48", false, 120, -96, 0},
        {"99999999999:1:0", false, 120, 96, 2147483647},
    };
    for (const Case& c : cases) {
        const ProjektInfo p = Project(44100, c.tempo, c.ticksPerBeat);
        EXPECT_EQ(SamplesFromMusicalPosition(&p, c.text, c.length), c.samples)
            << c.text << " " << c.length << " " << c.tempo << " " << c.ticksPerBeat;
    }
    const ProjektInfo noRate = Project(0);
    EXPECT_EQ(SamplesFromMusicalPosition(&noRate, "2:1:0", false), 0);
}

} // namespace
