/*
 * Drives an up-down control paired with an edit buddy and checks its limits, its number base and
 * the text it writes. The fixture makes both as children of a window that records the position in
 * each WM_VSCROLL, and ties them with UDM_SETBUDDY before a test runs. Tests configure the control
 * by messages, press its arrows through Step, then read the result from the buddy's text and the
 * parent's record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "test_app.h"

using namespace platform;

namespace {

// The parent hears the positions the control reports.
class ScrollParent : public Window {
public:
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override {
        if (msg == WM_VSCROLL)
            positions.push_back(static_cast<int16_t>(HiWord(wparam)));
        return Window::onMessage(msg, wparam, lparam);
    }
    std::vector<int> positions;
};

class UpDownTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ASSERT_TRUE(
            parent.create("parent", WS_OVERLAPPED, Rect::fromSize(0, 0, 200, 100), nullptr));
        buddy = MakeControl("Edit");
        spin = MakeControl("msctls_updown32");
        ASSERT_TRUE(buddy->create("", WS_CHILD, Rect::fromSize(10, 10, 60, 20), &parent, 10));
        ASSERT_TRUE(spin->create("", WS_CHILD, Rect::fromSize(70, 10, 12, 20), &parent, 11));
        // Step and the range test cast with static_cast, so the type is proved once here.
        ASSERT_NE(dynamic_cast<UpDownControl*>(spin.get()), nullptr);
        spin->sendMessage(UDM_SETBUDDY, reinterpret_cast<WParam>(buddy.get()), 0);
    }
    void Step(int delta) { static_cast<UpDownControl*>(spin.get())->step(delta); }

    ScrollParent parent;
    // Declared after the parent, so both children are destroyed before it.
    std::unique_ptr<Window> buddy, spin;
};

TEST_F(UpDownTest, TheRangeHasTheUpperLimitInTheLowWord) {
    spin->sendMessage(UDM_SETRANGE, 0, MakeLParam(60, 5));
    EXPECT_EQ(spin->sendMessage(UDM_GETRANGE), MakeLParam(60, 5));
    auto* control = static_cast<UpDownControl*>(spin.get());
    EXPECT_EQ(control->lower(), 5);
    EXPECT_EQ(control->upper(), 60);
    // Positions outside the range are held at its ends.
    spin->sendMessage(UDM_SETPOS, 0, MakeLParam(99, 0));
    EXPECT_EQ(spin->sendMessage(UDM_GETPOS), 60);
    // The 99 was stored as 60, so 60 comes back as the previous position; the 0 sent now is raised
    // to 5, which the buddy then shows.
    EXPECT_EQ(spin->sendMessage(UDM_SETPOS, 0, MakeLParam(0, 0)), 60) << "the previous";
    EXPECT_EQ(buddy->text(), "5");
}

// Each arrow press steps from what the buddy shows, in the buddy's base,
// and stops at the limits.
TEST_F(UpDownTest, ArrowsStepTheBuddyInItsBase) {
    struct Case {
        int base;
        int lower, upper, position;
        std::string typed; // what the user typed before the steps; empty: none
        std::vector<int> steps;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {10, 0, 99, 97, "", {1, 1, 1, -1}, {"98", "99", "99", "98"}},
        {10, 1, 99, 5, "42", {-1, 1}, {"41", "42"}},
        {10, 0, 60, 1, "", {-1, -1}, {"0", "0"}},
        {16, 0, 300, 9, "", {1, 1, -1}, {"0x000A", "0x000B", "0x000A"}},
        {16, 0, 300, 0, "0x00FF", {1}, {"0x0100"}},
        // Limits given the other way round: up goes towards the upper.
        {10, 10, 0, 5, "", {1, 1}, {"4", "3"}},
    };
    for (const Case& c : cases) {
        spin->sendMessage(UDM_SETRANGE, 0, MakeLParam(c.upper, c.lower));
        // The reply is the previous base, so zero means the base was refused.
        EXPECT_EQ(spin->sendMessage(UDM_SETBASE, static_cast<WParam>(c.base), 0) != 0, true);
        spin->sendMessage(UDM_SETPOS, 0, MakeLParam(c.position, 0));
        // The control is not told of this text: with position 5 and "42" typed, a step of -1 must
        // give 41, not 4.
        if (!c.typed.empty())
            buddy->setText(c.typed);
        parent.positions.clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Step(c.steps[i]);
            EXPECT_EQ(buddy->text(), c.shown[i]) << "base " << c.base << " step " << i;
        }
        // A step stopped at a limit is reported too: the first case shows 99 twice and still
        // yields four positions.
        EXPECT_EQ(parent.positions.size(), c.steps.size());
    }
    EXPECT_EQ(spin->sendMessage(UDM_SETBASE, 8, 0), 0) << "only 10 and 16";
    // The refused 8 leaves the base of the last case in force.
    EXPECT_EQ(spin->sendMessage(UDM_GETBASE), 10);
}

} // namespace
