/*
 * Drives CDirectDrawOutput against a MemorySurface, so that frames and error messages can be
 * compared without touching a real screen. The fixture installs a factory, builds a
 * CDirectDrawManager that takes its surface from it, and registers that manager, through which the
 * outputs open; gMade lets the tests look into the same surface. One test follows frames and the
 * hold on the screen, the other makes the opening steps fail in turn.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/messages/modal_driver.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/video/direct_draw.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// Borrowed pointer: the unique_ptr from the factory owns the surface, so this is good just as long
// as that owner keeps it.
MemorySurface* gMade = nullptr;
std::unique_ptr<FullScreenSurface> MakeMemory() {
    // The 16 comes back as extra bytes at the end of a row: with 4 bytes a pixel the expected
    // pitch is 320 * 4 + 16 = 1296.
    auto s = std::make_unique<MemorySurface>(SurfaceFormat{32, 0}, 16);
    gMade = s.get();
    return s;
}
std::unique_ptr<FullScreenSurface> MakeNone() {
    return nullptr;
}

class DirectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        std::string error;
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error;
        InstallModalDriver(&driver);
        // The factory has to stand before the manager is built, because the constructor already
        // asks it for the surface; the check on gMade relies on that.
        SetFullScreenFactory(&MakeMemory);
        manager = std::make_unique<CDirectDrawManager>();
        SetDirectDrawManager(manager.get());
        ASSERT_NE(gMade, nullptr);
    }
    void TearDown() override {
        // Unregistered before it is destroyed, so the global pointer does not outlive the manager.
        SetDirectDrawManager(nullptr);
        manager.reset();
        SetFullScreenFactory(nullptr);
        InstallModalDriver(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        gMade = nullptr;
    }
    ScriptedModalDriver driver;
    std::unique_ptr<CDirectDrawManager> manager;
    Window owner;
};

TEST_F(DirectDrawTest, AFrameShowsUprightInTheSurfaceAndTheSecondFlipWaitsForThePaint) {
    CDirectDrawOutput out;
    ASSERT_TRUE(out.Open(&owner, -1, {10, 10}));
    EXPECT_EQ(gMade->owner(), &owner);
    uint32_t w = 0, h = 0;
    out.GetSize(&w, &h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    // The frame's last stored row is the picture's top.
    std::vector<uint8_t> frame(320 * 3 * 240, 0);
    // A row takes 320 * 3 = 960 bytes, so row 239 starts at 229440. Its first pixel must land at
    // byte 0 of the surface, widened from three bytes to four with a zero.
    uint8_t* top = frame.data() + 239 * 960;
    top[0] = 1, top[1] = 2, top[2] = 3;
    EXPECT_EQ(out.Blit(frame.data()), 0);
    const std::vector<uint8_t>& f = gMade->front();
    EXPECT_EQ(gMade->pitch(), 320 * 4 + 16);
    EXPECT_EQ((std::vector<uint8_t>(f.begin(), f.begin() + 4)), (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(out.Blit(frame.data()), kSurfaceStillDrawing);
    gMade->markPainted();
    EXPECT_EQ(out.Blit(frame.data()), 0);
    // A second output is refused silently while the first holds the device.
    CDirectDrawOutput second;
    EXPECT_FALSE(second.Open(&owner, -1, {10, 10}));
    // Closing an output that was refused must leave the first one's hold on the screen alone.
    second.Close();
    EXPECT_TRUE(gMade->holdsScreen());
    out.Close();
    EXPECT_FALSE(gMade->holdsScreen());
    EXPECT_TRUE(driver.seen().empty());
    CDirectDrawOutput third;
    EXPECT_TRUE(third.Open(&owner, 0, {}));
}

TEST_F(DirectDrawTest, EachFailedStepShowsItsMessageOnceAndCloseGivesTheScreenBack) {
    const std::string ddraw = LoadResString(59230);
    struct Case {
        SurfaceStep step;
        int times;
        std::string text; // empty: the open succeeds without a message
    };
    // The code is shown in hex and then as its low 16 bits in decimal: 0x4005 is 16389. The
    // display mode gets a second try, so one failure passes unseen and two bring up a different
    // text without a code.
    const Case cases[] = {
        {SurfaceStep::Exclusive, 1, ddraw + "\r\nError Code: 80004005 - 16389 \n line 81"},
        {SurfaceStep::DisplayMode, 1, ""},
        {SurfaceStep::DisplayMode, 2, LoadResString(59308)},
        {SurfaceStep::CreateSurface, 1, ddraw + "\r\nError Code: 80004005 - 16389 \n line 122"},
        {SurfaceStep::BackBuffer, 1, ddraw + "\r\nError Code: 80004005 - 16389 \n line 133"},
    };
    for (const Case& c : cases) {
        // The driver keeps its record across the cases; this mark separates the messages of the
        // current one.
        const size_t before = driver.seen().size();
        gMade->failNext(c.step, kSurfaceFailed, c.times);
        if (!c.text.empty())
            driver.expectMessageBox(IDOK);
        CDirectDrawOutput out;
        const bool opened = out.Open(&owner, -1, {});
        std::vector<std::string> shown;
        for (size_t k = before; k < driver.seen().size(); ++k)
            shown.push_back(driver.seen()[k].text);
        if (c.text.empty()) {
            EXPECT_TRUE(opened) << "a mode that fails once is tried again";
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_FALSE(opened) << c.text;
            EXPECT_EQ(shown, std::vector<std::string>{c.text});
        }
        out.Close();
        EXPECT_FALSE(gMade->holdsScreen()) << c.text;
        EXPECT_EQ(gMade->owner(), nullptr) << c.text;
    }
    // Without a device the creation is reported and every open fails.
    SetFullScreenFactory(&MakeNone);
    const size_t before = driver.seen().size();
    // Queued before the manager is built, since the constructor itself shows the message.
    driver.expectMessageBox(IDOK);
    CDirectDrawManager none;
    ASSERT_EQ(driver.seen().size(), before + 1);
    EXPECT_EQ(driver.seen()[before].text, ddraw + "\r\nError Code: 80004005 - 16389 \n line 594");
    SetDirectDrawManager(&none);
    CDirectDrawOutput out;
    EXPECT_FALSE(out.Open(&owner, -1, {}));
    // The local manager dies with this test, so the fixture's own is registered again first.
    SetDirectDrawManager(manager.get());
}

} // namespace
} // namespace studio::testing
