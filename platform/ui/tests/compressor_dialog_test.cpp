/*
 * Runs the compressor dialog against scripted answers, once accepted and once cancelled, and
 * checks what reaches the caller's answer. The second run starts from the first one's result.
 */
#include <gtest/gtest.h>

#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/dialogs/compressor_dialog.h"

namespace platform {
namespace {

// The answer takes the chosen row, its interval and its quality (percent to
// 1..10000); Cancel leaves it as it was.
TEST(CompressorDialogTest, TheChoiceComesBackOrStaysAfterCancel) {
    ScriptedModalDriver driver;
    InstallModalDriver(&driver);
    const std::vector<CompressorOption> options = {
        {"FMP4", "MPEG-4"}, {"MJPG", "Motion JPEG"}, {"FFV1", "FFV1"}};
    CompressorAnswer answer{"MJPG", 15, -1};
    // Row 2 counts from zero and is FFV1; 50 percent becomes 50 * 100 = 5000.
    driver.expect(
        {ModalKind::Dialog,
         kCompressorDialogId,
         1,
         {{kCompressorList, "2"}, {kCompressorKeyFrames, "30"}, {kCompressorQuality, "50"}},
         "",
         [](ModalRequest& r) { EXPECT_EQ(r.caption, "Compression vid\xE9o"); }});
    EXPECT_TRUE(ChooseCompressorDialog(nullptr, options, nullptr, answer));
    EXPECT_EQ(answer.fourcc, "FFV1");
    EXPECT_EQ(answer.keyFrameEvery, 30);
    EXPECT_EQ(answer.quality, 5000);

    driver.expectDialog(kCompressorDialogId, 2, {{kCompressorList, "0"}});
    // Row 0 was chosen before Cancel, so FFV1 staying shows that the choice was dropped.
    EXPECT_FALSE(ChooseCompressorDialog(nullptr, options, nullptr, answer));
    EXPECT_EQ(answer.fourcc, "FFV1");
    EXPECT_TRUE(driver.failures().empty());
    // The driver is a local, so it is uninstalled before it goes.
    InstallModalDriver(nullptr);
}

} // namespace
} // namespace platform
