/*
 * Sends window messages to the small list controls and checks what they paint and report. The
 * fixture makes a popup owner window that parents the controls. Two helper windows count certain
 * messages before passing them to the base class, so a test can tell whether a paint or a ready
 * message arrived. Colours are read back from the pixels of images, not from the controls' state.
 */
#include "platform/ui/windows/shell_open.h"
#include "studio/lists/small_controls.h"
#include "studio/lists/tests/lists_fixture.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace studio {
namespace {

using platform::Rect;
using platform::Rgb;

class CountingButton : public CColorButton {
public:
    platform::LResult onMessage(uint32_t msg, platform::WParam w, platform::LParam l) override {
        paints += msg == platform::WM_PAINT;
        return CColorButton::onMessage(msg, w, l);
    }
    int paints = 0;
};

class Owner : public platform::Window {
public:
    platform::LResult onMessage(uint32_t msg, platform::WParam w, platform::LParam l) override {
        if (msg == CInPlaceEdit::ReadyMessage())
            ++ready;
        return Window::onMessage(msg, w, l);
    }
    int ready = 0;
};

class SmallControlsTest : public testing::ListsUiTest {
protected:
    // The base fixture is set up before the owner is made. A failed ASSERT here makes GoogleTest
    // skip the test body, so no test runs without its parent window.
    void SetUp() override {
        ListsUiTest::SetUp();
        ASSERT_TRUE(top.create("top", platform::WS_POPUP, Rect::fromSize(0, 0, 200, 100), nullptr));
    }
    Owner top;
};

TEST_F(SmallControlsTest, ColorButtonStatesAndEdges) {
    // The light edge has the fill colour, except on black, where it is white; the other edge is
    // grey. Pressing swaps the two: state 2 pressed has grey at the top and its red fill at the
    // right.
    const struct {
        int state;
        bool pressed;
        platform::ColorRef fill, topEdge, rightEdge;
    } cases[] = {
        {0, false, Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(128, 128, 128)},
        {1, false, Rgb(93, 200, 0), Rgb(93, 200, 0), Rgb(128, 128, 128)},
        {2, true, Rgb(255, 0, 0), Rgb(128, 128, 128), Rgb(255, 0, 0)},
        {-1, false, Rgb(241, 229, 44), Rgb(241, 229, 44), Rgb(128, 128, 128)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        CColorButton button;
        button.SetState(c.state);
        platform::Image image = platform::MakeImage(20, 10);
        platform::Canvas dc(&image);
        button.Draw(dc, Rect{0, 0, 20, 10}, c.pressed);
        EXPECT_EQ(platform::ColorRefFromPixel(image.pixel(10, 5)), c.fill);
        EXPECT_EQ(platform::ColorRefFromPixel(image.pixel(10, 1)), c.topEdge);
        EXPECT_EQ(platform::ColorRefFromPixel(image.pixel(18, 5)), c.rightEdge);
    }

    CountingButton button;
    ASSERT_TRUE(button.create({}, platform::WS_CHILD | platform::WS_VISIBLE,
                              Rect::fromSize(0, 0, 20, 10), &top, 7));
    button.image();
    // The count is taken after image(), so earlier paints do not matter. Setting state 0 must then
    // count as no change for a new button.
    const int painted = button.paints;
    button.SetState(0);
    button.image();
    EXPECT_EQ(button.paints, painted) << "the same state draws nothing";
    // No image() call follows, so the extra paint has to come from SetState itself.
    button.SetState(1);
    EXPECT_GT(button.paints, painted) << "a new state draws at once";
}

TEST_F(SmallControlsTest, LinkOpensItsTextAndEditReportsEnter) {
    const std::string folder = ::testing::TempDir() + "links_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string recorder = folder + "/recorder";
    // The script does nothing but exit with 3, so the click meets a failed launch. The temporary
    // stream closes at the end of this statement, before the file is made executable and run.
    std::ofstream(recorder) << "#!/bin/sh\nexit 3\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    platform::SetShellOpenProgram(recorder);
    CHyperLink link;
    ASSERT_TRUE(link.create("not a target", platform::WS_CHILD | platform::WS_VISIBLE,
                            Rect::fromSize(0, 0, 100, 20), &top, 8));
    link.sendMessage(platform::WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(driver.seen().empty()) << "a failing opener shows no message";
    platform::Image image = link.image();
    // One pixel of pure blue is enough; blended pixels at the edges of the letters do not count.
    bool blue = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue = blue || platform::ColorRefFromPixel(image.pixel(x, y)) == Rgb(0, 0, 255);
    EXPECT_TRUE(blue);
    platform::SetShellOpenProgram({});
    std::filesystem::remove_all(folder);

    CInPlaceEdit edit(&top);
    ASSERT_TRUE(edit.create("title", platform::WS_CHILD | platform::WS_VISIBLE,
                            Rect::fromSize(0, 30, 100, 20), &top, 9));
    EXPECT_FALSE(edit.IsDone());
    edit.sendMessage(platform::WM_KEYDOWN, platform::VK_RETURN, 0);
    EXPECT_TRUE(edit.IsDone());
    EXPECT_EQ(top.ready, 1);
    EXPECT_NE(CInPlaceEdit::ReadyMessage(), CInPlaceEdit::CancelMessage());
}

} // namespace
} // namespace studio
