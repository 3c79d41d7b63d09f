/*
 * Checks the performance counters, the lines and log files made from them, and the monitor window
 * that lists them. The fixture replaces the counters' clock with a number of nanoseconds that the
 * tests move by hand, so durations and rates come out exact without waiting. Counters built inside
 * a test are found by the dump and the monitor without being passed to them, through a list that
 * also holds the program's own counters. Tests that read this shared list therefore look for their
 * own names and do not compare the whole output.
 */
#include <gtest/gtest.h>

#include "platform/ui/drawing/font.h"

#include "platform/ui/drawing/canvas.h"

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/dialogs/perf_monitor.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Gives the tests a clock that stands still until they move it.
class PerfCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPerfCounterClock([this] { return now; });
    }
    // The installed clock reads a member of this fixture, so it has to be taken out before the
    // fixture goes.
    void TearDown() override { SetPerfCounterClock(nullptr); }
    // One timed call of ms milliseconds.
    void Call(CPerfCounter& c, double ms) {
        c.Start();
        // The clock counts nanoseconds: 1.5 ms moves it by 1,500,000. It moves between Start and
        // Stop, so the whole step counts as the call's duration.
        now += static_cast<int64_t>(ms * 1e6);
        c.Stop();
    }
    int64_t now = 5'000'000'000;
};

TEST(ProgramCounters, TheFourteenCountersStandInTheirGroups) {
    const std::map<std::string, std::pair<std::string, int32_t>> expected = {
        {"TimeFunc", {"SoundEngine", 100}},
        {"CallFillMasterBuffer", {"SoundEngine", 100}},
        {"FillMasterBuffer", {"SoundEngine", 100}},
        {"Decompress", {"VideoEngine", 25}},
        {"VideoCapture", {"VideoEngine", 25}},
        {"StretchCopy", {"VideoEngine", 25}},
        {"SingleFX", {"VideoEngine", 25}},
        {"MixFX", {"VideoEngine", 25}},
        {"Paint", {"VideoEngine", 25}},
        {"Blit", {"VideoEngine", 25}},
        {"RenderVisual", {"VideoEngine", 25}},
        {"Vis Calc Aud", {"VideoEngine", 25}},
        {"file IO", {"FileThreads", 3}},
        {"fill thread", {"FileThreads", 3}},
    };
    std::map<std::string, std::pair<std::string, int32_t>> found;
    // Counters with other names are passed over. A missing one leaves the map short, and a wrong
    // group or batch size changes its entry, so both fail the comparison.
    for (const CPerfCounter* c : GetPerfCounters())
        if (expected.count(c->GetName()))
            found[c->GetName()] = {c->GetGroup(), c->GetCallsPerPeriod()};
    EXPECT_EQ(found, expected);
}

TEST(StudioTemplates, TheMainWindowAndTheMonitorHaveTheirTemplates) {
    platform::ResourceModule resources;
    ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
    const platform::DialogTemplate* monitor = resources.script().dialog(IDD_PERF_MONITOR);
    ASSERT_NE(monitor, nullptr);
    // The caption is expected as single-byte text, with F4 for the o with circumflex. The hex
    // escape ends there because the l that follows is no hex digit.
    EXPECT_EQ(monitor->caption, "Contr\xF4le des performances");
    const platform::DialogTemplate* main = resources.script().dialog(IDD_TOLVAR_DIALOG);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->className, "MyNewClass");
}

TEST_F(PerfCounterTest, ABatchReportsAfterItsSizeOfCalls) {
    CPerfCounter c("Paint", 3, "VideoEngine");
    c.Stop(); // without a start: nothing
    EXPECT_EQ(c.GetCount(), 0u);
    // Calls of 2, 4 and 6 ms fill the batch of three: minimum 2, average 12 / 3 = 4, maximum 6.
    // After two of them the batch must not be ready yet.
    Call(c, 2);
    Call(c, 4);
    EXPECT_FALSE(c.BatchReady());
    Call(c, 6);
    EXPECT_TRUE(c.BatchReady());
    EXPECT_FLOAT_EQ(c.LastMinMs(), 2);
    EXPECT_FLOAT_EQ(c.LastAverageMs(), 4);
    EXPECT_FLOAT_EQ(c.LastMaxMs(), 6);
    // Calls of one length: the minimum is the maximum.
    for (int i = 0; i < 3; ++i)
        Call(c, 1.5);
    EXPECT_FLOAT_EQ(c.LastMinMs(), c.LastMaxMs());
    // Without rate mode the rate follows from the average.
    c.SetRateMode(false, false);
    // A new batch of three is run after the mode change. Its average of 2 ms gives 1000 / 2 = 500
    // calls a second.
    for (int i = 0; i < 3; ++i)
        Call(c, 2);
    EXPECT_FLOAT_EQ(c.CallsPerSecond(), 500);
}

TEST_F(PerfCounterTest, TheRateIsMeasuredOverWallTime) {
    CPerfCounter c("TimeFunc", 100, "SoundEngine");
    now += 2'000'000'000; // the first start sets the measuring point
    c.Start();
    c.Stop();
    // Start and Stop see the same time here, so the calls last nothing and the rate can come only
    // from the spacing of the starts. One start in 4 ms is 250 a second, which is also what 251 /
    // 1.004 gives.
    for (int i = 0; i < 250; ++i) {
        now += 4'000'000;
        c.Start();
        c.Stop();
    }
    now += 4'000'000;
    c.Start(); // 1.004 s after the first: 251 calls in it
    c.Stop();
    EXPECT_NEAR(c.CallsPerSecond(), 251 / 1.004, 0.01);
}

TEST_F(PerfCounterTest, LinesAreGroupedAndFormatted) {
    CPerfCounter a("TimeFunc", 100, "SoundEngine"), b("Paint", 25, "VideoEngine"),
        d("FillMasterBuffer", 100, "soundengine"), idle("Blit", 25, "VideoEngine");
    std::vector<CPerfCounter*> all = {&a, &b, &d, &idle};
    // The Blit counter gets no call, so the active-only list leaves it out: three counters and two
    // group headings make five lines. With no flags the same four counters give four lines,
    // without headings.
    for (CPerfCounter* c : {&a, &b, &d})
        Call(*c, 1);
    const std::vector<PerfLine> lines = BuildDisplayList(all, kPerfActiveOnly | kPerfGroupByName);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].counter, nullptr);
    EXPECT_EQ(lines[0].group, "SoundEngine");
    EXPECT_EQ(lines[1].counter, &a);
    EXPECT_EQ(lines[2].counter, &d); // same group, whatever the case
    EXPECT_EQ(lines[3].group, "VideoEngine");
    EXPECT_EQ(lines[4].counter, &b);
    EXPECT_EQ(BuildDisplayList(all, 0).size(), 4u);
    // The monitor pads the name to ten characters and right-aligns the batch size in four. The
    // dump line below pads the name to 25 instead.
    EXPECT_EQ(FormatMonitorLine(a).substr(0, 18), "TimeFunc  \t[ 100]:");
    EXPECT_NE(FormatMonitorLine(a).find(" Cps\t : "), std::string::npos);
    EXPECT_NE(FormatMonitorLine(a).find("% realtime"), std::string::npos);
    EXPECT_EQ(FormatDumpLine(b).substr(0, 31), "Paint                    [25] \t");
    // One call of a batch of 100 has been made, so there is no finished average to derive a rate
    // from and the line shows 0.
    a.SetRateMode(false, false);
    EXPECT_NE(FormatMonitorLine(a).find("    0 Cps"), std::string::npos);
}

TEST_F(PerfCounterTest, TwoDumpsOfADayAppendToOneFile) {
    // The process id keeps runs at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("perf_dump_" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    CPerfCounter c("file IO", 3, "FileThreads");
    Call(c, 1);
    std::tm day{};
    // Years count from 1900 and months from 0, so 126 and 11 stand for December 2026, the date
    // expected in the file name.
    day.tm_year = 126;
    day.tm_mon = 11;
    day.tm_mday = 27;
    day.tm_hour = 12;
    const std::time_t t = std::mktime(&day);
    ASSERT_TRUE(DumpPerfCounters("", t, 12));
    // A dump also resets the counters, so this one no longer counts as used.
    EXPECT_FALSE(c.Used());
    ASSERT_TRUE(DumpPerfCounters("", t + 60, -1));
    const fs::path file = root / "Tracvel" / "Profil_2026_12_27.log";
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // Searching backwards from position 0 tests for a prefix. The first dump's heading must still
    // open the file after the second dump, whose time is one minute later.
    EXPECT_EQ(
        text.rfind("Dumping current state of PerformanceCounter to File \t\t27.12.2026 12:00:00\n",
                   0),
        0u);
    EXPECT_NE(text.find("   file IO                  [3] \t: "), std::string::npos);
    EXPECT_NE(text.find("Performance: CPU Usage 12%\n \t\t Dump finished\n\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("27.12.2026 12:01:00"), std::string::npos);
    fs::remove_all(root);
}

TEST_F(PerfCounterTest, TheMonitorShowsOneLineACounterAndForgetsIdleOnes) {
    platform::EnsureUiApplication();
    CPerfCounter tick("TimeFunc", 100, "SoundEngine"), rare("fill thread", 3, "FileThreads");
    Call(tick, 1);
    Call(rare, 1);
    CPerfMonitorDlg monitor;
    monitor.Toggle();
    ASSERT_TRUE(monitor.isVisible());
    std::vector<std::string> shown;
    // The monitor lists the program's other counters too, so the lines of interest are picked out.
    // Twelve characters reach just past the padded name, the tab and the opening bracket.
    for (const std::string& l : monitor.Lines())
        if (l.find("TimeFunc") != std::string::npos || l.find("fill thread") != std::string::npos ||
            l.find("-----") != std::string::npos)
            shown.push_back(l.substr(0, 12));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "TimeFunc  \t["), shown.end());
    // The client height, without the frame, is 18 pixels a line plus 5.
    EXPECT_EQ(monitor.windowRect().height() - monitor.nonClientMargins().top -
                  monitor.nonClientMargins().bottom,
              static_cast<int>(monitor.Lines().size()) * 18 + 5);
    // Not started again: the busy counter (batch above 3) leaves the list,
    // the rare one stays.
    monitor.Refresh();
    bool tickShown = false, rareShown = false;
    for (const std::string& l : monitor.Lines()) {
        tickShown |= l.find("TimeFunc") != std::string::npos;
        rareShown |= l.find("fill threa\t") != std::string::npos; // names cut to 10
    }
    EXPECT_FALSE(tickShown);
    EXPECT_TRUE(rareShown);
    monitor.Toggle();
    EXPECT_FALSE(monitor.isVisible());
}

TEST_F(PerfCounterTest, TheMonitorStandsBesideTheWindowAndHoldsItsWidestLine) {
    platform::EnsureUiApplication();
    // The long group name makes a heading wider than the counter lines, so a width taken from the
    // counters alone would fail here.
    CPerfCounter wide("CallFillMasterBuffer", 100, "A group whose name is far wider than any line");
    Call(wide, 1);
    CPerfMonitorDlg monitor;
    const platform::Rect window = platform::Rect::fromSize(0, 0, 300, 200);
    monitor.Toggle(window);
    ASSERT_TRUE(monitor.isVisible());
    EXPECT_EQ(monitor.windowRect().left, window.right);
    platform::Canvas measure;
    measure.selectFont(&platform::DefaultGuiFont());
    const platform::Rect m = monitor.nonClientMargins();
    const int client = monitor.windowRect().width() - m.left - m.right;
    // The texts are measured in the default GUI font, and each must fit the client width with 5
    // pixels to spare.
    for (const std::string& l : monitor.Lines())
        EXPECT_GE(client, 5 + measure.textExtent(l).cx) << l;
}

} // namespace
} // namespace studio
