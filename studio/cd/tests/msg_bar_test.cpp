/*
 * Exercises the progress and text bars without real windows. A maker installed by the fixture
 * gives each bar a fake window that writes what the bar asks of it into a log, and a manual clock
 * replaces real time. Tests act on a bar through its handle and then compare the log with the
 * bar's state. The last tests go one level up, to the window class that owns a bar and to the
 * recorder that stops opening when the bar is cancelled.
 */
#include "studio/cd/cdr/msg_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/cd/testing/recorder_fake.h"
#include "platform/timer/clock.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/tests/cd_test_support.h"

namespace {

using studio::MsgBarRect;

// A bar's window that records what the bar does with it.
struct FakeBarWindow : studio::MsgBarWindow {
    // Kept apart from the window because it must outlive it: the bar destroys its window, and the
    // tests read the log afterwards. All bars of a test write into the same one.
    struct Log {
        bool ownerEnabled = true;
        std::map<int, std::string> lines;
        std::vector<MsgBarRect> fills;
        int erased = 0;
        int pumps = 0;
        bool cancelEnabled = true;
        std::vector<int> animation;
        // Runs inside each pump, which lets a test act as the user at a moment when the code under
        // test is waiting.
        std::function<void()> onPump;
        bool destroyed = false;
    };
    FakeBarWindow(Log& log, int stripWidth) : log(log), width(stripWidth) {}
    ~FakeBarWindow() override { log.destroyed = true; }

    // Returns the state from before the call; the bar needs it to decide whether to enable the
    // owner again at the end.
    bool DisableOwner() override {
        const bool was = log.ownerEnabled;
        log.ownerEnabled = false;
        return was;
    }
    void EnableOwner() override { log.ownerEnabled = true; }
    void SetLine(int id, const std::string& text) override { log.lines[id] = text; }
    void EnableCancelButton(bool enable) override { log.cancelEnabled = enable; }
    bool CancelButtonEnabled() const override { return log.cancelEnabled; }
    // Twice as high as the strip the bar really uses, so the tests can see that the bar sets its
    // own height of 10.
    MsgBarRect StripClientRect() const override { return {0, 0, width, 20}; }
    void FillStrip(const MsgBarRect& r) override { log.fills.push_back(r); }
    void EraseStrip() override { ++log.erased; }
    void PumpMessages() override {
        ++log.pumps;
        if (log.onPump)
            log.onPump();
    }
    void Animate(int action) override { log.animation.push_back(action); }

    Log& log;
    int width;
};

class MsgBarTest : public cdtest::CdTest {
protected:
    void SetUp() override {
        CdTest::SetUp();
        // The maker captures the fixture and fills its log, so TearDown has to remove it before
        // the fixture goes.
        studio::InstallMsgBarWindowMaker(
            [this](platform::Window*, bool progress, studio::MsgBarHandle) {
                made.push_back(progress);
                return std::make_unique<FakeBarWindow>(log, stripWidth);
            });
        studio::SetMsgBarClock(&clock);
    }
    void TearDown() override {
        studio::InstallMsgBarWindowMaker({});
        studio::SetMsgBarClock(nullptr);
        CdTest::TearDown();
    }

    FakeBarWindow::Log log;
    int stripWidth = 170;
    std::vector<bool> made;
    // Time stands still at 1000 until a test moves it, which makes the blinking exact.
    platform::ManualClock clock{1000};
};

TEST_F(MsgBarTest, TheStripFollowsRangeAndPosition) {
    const studio::MsgBarHandle bar = studio::MsgBarCreateProgress(nullptr);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(made, std::vector<bool>{true});
    // The pointer is kept across the following calls and shows the bar's current values; it must
    // not be used after the bar is destroyed.
    const studio::MsgBarState* s = studio::MsgBarGetState(bar);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->strip, (MsgBarRect{0, 0, 170, 10})) << "170 pixels wide, 10 high";
    EXPECT_EQ(s->maximum, 1u);

    // A range of 0 is refused and erases nothing: after both calls the strip was erased just once.
    EXPECT_EQ(studio::MsgBarSetRange(bar, 0), 0);
    EXPECT_EQ(studio::MsgBarSetRange(bar, 1000), 1);
    EXPECT_EQ(log.erased, 1);

    // The right edge is width times position over maximum: 170 * 500 / 1000 = 85 and 170 * 200 /
    // 1000 = 34. A step adds to the position, 200 + 300 = 500, and paints only the new part from
    // 34 to 85. A result of 0 means that nothing was painted, as when the position does not
    // change.
    struct Step {
        bool step;
        uint32_t value;
        int painted;
        std::vector<MsgBarRect> fills;
    } steps[] = {
        {false, 500, 1, {{0, 0, 85, 10}}},
        {false, 200, 1, {{0, 0, 34, 10}}}, // back: from the left edge, the rest stays
        {false, 200, 0, {}},
        {true, 300, 1, {{34, 0, 85, 10}}},
        {true, 5000, 1, {{85, 0, 170, 10}}}, // beyond the maximum: the full strip
        {true, 1, 0, {}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.value);
        log.fills.clear();
        EXPECT_EQ(st.step ? studio::MsgBarStep(bar, st.value) : studio::MsgBarSetPos(bar, st.value),
                  st.painted);
        EXPECT_EQ(log.fills, st.fills);
    }
    // The steps to 5300 and beyond were held at the maximum, so the stored position is 1000.
    EXPECT_EQ(s->position, 1000u);

    // A paint fills what lies left of the painted end and leaves the rest
    // to be erased.
    studio::MsgBarSetPos(bar, 0);
    studio::MsgBarSetPos(bar, 500);
    log.fills.clear();
    // False, because the area reaches past the painted end at 85 and the part to its right still
    // needs erasing. The next area ends at 60, is filled over its whole width and gives true.
    EXPECT_FALSE(studio::MsgBarPaintStrip(bar, {40, 0, 170, 20}));
    EXPECT_EQ(log.fills, (std::vector<MsgBarRect>{{40, 0, 85, 10}}));
    log.fills.clear();
    EXPECT_TRUE(studio::MsgBarPaintStrip(bar, {0, 0, 60, 20}));
    EXPECT_EQ(log.fills, (std::vector<MsgBarRect>{{0, 0, 60, 10}}));

    // A new range starts over from the left edge.
    studio::MsgBarSetRange(bar, 10);
    log.fills.clear();
    // 170 * 1 / 10 = 17, painted from 0 although the strip had been filled to 85 under the old
    // range.
    EXPECT_EQ(studio::MsgBarSetPos(bar, 1), 1);
    EXPECT_EQ(log.fills, (std::vector<MsgBarRect>{{0, 0, 17, 10}}));
    studio::MsgBarDestroy(bar);
}

TEST_F(MsgBarTest, CancelOnlyWhileTheButtonIsEnabled) {
    const studio::MsgBarHandle bar = studio::MsgBarCreateProgress(nullptr);
    studio::MsgBarEnableCancel(bar, false);
    // Stands for a press that arrives while the button is grey; it must not set the flag.
    studio::MsgBarCancelPressed(bar);
    EXPECT_EQ(studio::MsgBarIsCancelled(bar), 0);
    EXPECT_FALSE(log.cancelEnabled);

    studio::MsgBarEnableCancel(bar, true);
    studio::MsgBarCancelPressed(bar);
    EXPECT_EQ(studio::MsgBarIsCancelled(bar), 1);
    EXPECT_FALSE(log.cancelEnabled) << "a pressed Cancel greys itself";
    studio::MsgBarCancelPressed(bar);
    EXPECT_EQ(studio::MsgBarIsCancelled(bar), 1);

    EXPECT_EQ(studio::MsgBarEnableCancel(bar, true), 1);
    EXPECT_EQ(studio::MsgBarIsCancelled(bar), 0) << "enabling clears the flag";
    studio::MsgBarDestroy(bar);
}

TEST_F(MsgBarTest, DestroyedAndUnknownHandlesDoNothing) {
    const studio::MsgBarHandle bar = studio::MsgBarCreateText(nullptr);
    EXPECT_FALSE(log.ownerEnabled);
    EXPECT_EQ(studio::MsgBarDestroy(bar), 1);
    EXPECT_TRUE(log.destroyed);
    EXPECT_TRUE(log.ownerEnabled);

    // An owner that was disabled before stays disabled.
    log.ownerEnabled = false;
    const studio::MsgBarHandle second = studio::MsgBarCreateProgress(nullptr);
    EXPECT_NE(second, bar) << "handles are not reused";
    studio::MsgBarDestroy(second);
    EXPECT_FALSE(log.ownerEnabled);

    // Two handles of destroyed bars, the zero handle and one that was never given out. All must be
    // turned down in the same way.
    for (studio::MsgBarHandle h :
         {bar, second, studio::MsgBarHandle{0}, studio::MsgBarHandle{999}}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(studio::MsgBarSetTitle(h, "x"), 0);
        EXPECT_EQ(studio::MsgBarSetText(h, "x"), 0);
        EXPECT_EQ(studio::MsgBarSetRange(h, 10), 0);
        EXPECT_EQ(studio::MsgBarSetPos(h, 5), 0);
        EXPECT_EQ(studio::MsgBarStep(h, 5), 0);
        EXPECT_EQ(studio::MsgBarEnableCancel(h, true), 0);
        EXPECT_EQ(studio::MsgBarIsCancelled(h), 0);
        EXPECT_EQ(studio::MsgBarGetWindow(h), nullptr);
        EXPECT_EQ(studio::MsgBarDestroy(h), 0);
        studio::MsgBarPump(h);
    }
    // Pump returns nothing to check, so the window's own count shows that no dead handle reached
    // it.
    EXPECT_EQ(log.pumps, 0);
}

TEST_F(MsgBarTest, TextBarsBlinkTheirLineAndTakeNoProgress) {
    const studio::MsgBarHandle bar = studio::MsgBarCreateText(nullptr);
    EXPECT_EQ(studio::MsgBarSetText(bar, "second"), 0);
    EXPECT_EQ(studio::MsgBarSetRange(bar, 10), 0);
    EXPECT_EQ(studio::MsgBarSetPos(bar, 5), 0);
    // Uses count because operator[] would create the entry it looks for.
    EXPECT_EQ(log.lines.count(studio::kMsgBarLine2), 0u);

    const std::string long_(80, 'a');
    EXPECT_EQ(studio::MsgBarSetTitle(bar, long_), 1);
    EXPECT_EQ(log.lines[studio::kMsgBarLine1], long_);
    // The window receives all 80 characters, but the bar keeps only the first 63 for itself.
    EXPECT_EQ(studio::MsgBarGetState(bar)->text, std::string(63, 'a'));

    const std::string kept(63, 'a');
    // The line changes once more than 700 has passed since the last change: from 1000 nothing
    // happens at 1700, it goes blank at 1701, returns at 2402 and is blank again at 3103. What
    // returns is the kept text of 63 characters, not the 80 first shown.
    struct Beat {
        int64_t at;
        std::string line;
    } beats[] = {{1700, long_}, {1701, ""}, {2000, ""}, {2402, kept}, {3103, ""}};
    for (const Beat& b : beats) {
        SCOPED_TRACE(b.at);
        clock.set(b.at);
        studio::MsgBarPump(bar);
        EXPECT_EQ(log.lines[studio::kMsgBarLine1], b.line);
    }
    studio::MsgBarDestroy(bar);
}

TEST_F(MsgBarTest, ABarWithoutAWindowIsReportedAndNotMade) {
    Listen();
    // Removes the fixture's maker, so creating the bar fails. The window object is still
    // constructed and only reports the failure.
    studio::InstallMsgBarWindowMaker({});
    studio::CDlgTemplateProgressWnd wnd(nullptr);
    EXPECT_FALSE(wnd.HasBar());
    ASSERT_EQ(cdtest::gHeard.size(), 1u);
    EXPECT_EQ(cdtest::gHeard[0], "Erreur interne ou inattendue (CreateDialog() failed in "
                                 "MsgBarCreate()) !");
    // Callers need not test HasBar before each call: without a bar the text calls do nothing and
    // Pump returns false.
    wnd.SetMsgText(IDS_CDR_WAITING);
    wnd.SetMsgText2(IDS_CDR_WAITING);
    EXPECT_FALSE(wnd.Pump());
}

TEST_F(MsgBarTest, TheWindowsFormatTheirLinesAndStopTheRecorderOnCancel) {
    {
        studio::CDlgTemplateProgressWnd wnd(nullptr);
        ASSERT_TRUE(wnd.HasBar());
        wnd.SetMsgText(IDS_CDR_WRITING_TRACK, {studio::MsgArg::Num(7)});
        EXPECT_EQ(log.lines[studio::kMsgBarLine1], "Ecriture sur piste 7");
        // One string of 64 characters at most.
        wnd.SetMsgText2(IDS_CDR_NO_SPACE,
                        {studio::MsgArg::Str("12:00:00"), studio::MsgArg::Str("10:00:00")});
        EXPECT_EQ(log.lines[studio::kMsgBarLine2].size(), 63u);
        wnd.OpenAnimation();
        wnd.PlayAnimation();
        wnd.StopAnimation();
        EXPECT_EQ(log.animation, (std::vector<int>{0, 1, 2}));
    }
    // Leaving the scope destroyed the window object, and its bar with it.
    EXPECT_TRUE(log.destroyed);

    // The user presses Cancel while the recorder opens.
    platform::testing::FakeCdRecorder fake;
    studio::SetCdRecorderSystem(&fake);
    studio::CDlgTemplateProgressWnd wnd(nullptr);
    studio::MsgBarHandle bar = wnd.bar();
    // The handle is captured by value, and the press happens in the bar's next pump, which the
    // recorder's constructor triggers.
    log.onPump = [bar] { studio::MsgBarCancelPressed(bar); };
    // The constructor shows the waiting text, pumps the bar and sees the cancel before it touches
    // the device, which is why no DevOpen call is recorded.
    studio::CCdRecorder recorder(&wnd, 'R');
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_EQ(log.lines[studio::kMsgBarLine1], Text(IDS_CDR_WAITING));
    EXPECT_TRUE(fake.Calls("DevOpen").empty());
    EXPECT_TRUE(wnd.Cancelled());
}

} // namespace
