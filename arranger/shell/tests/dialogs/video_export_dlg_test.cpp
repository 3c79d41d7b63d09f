/*
 * Drives the video export dialog as a modeless window through the command messages that clicks
 * would send, then checks what its controls show and what OK stores. Both tests start from default
 * export settings and a known external encoder command, because these live in globals outside the
 * dialog and would carry over from one test to the next. The first test checks the proposed values
 * and the controls that depend on a choice; the second feeds bad input, then valid input, and
 * reads the stored settings.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "arranger/shell/dialogs/video/video_export_dlg.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "arranger/video/avi_export.h"
#include "platform/ui/core/messages/messages.h"

namespace {

// Sends just the click notice. Where a test moves a size or rate choice, it sets the check states
// with checkButton before the press.
void Press(platform::Dialog& dlg, int id) {
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(id, platform::BN_CLICKED), 0);
}

// A missing control counts as disabled, so an expected false does not prove that the control
// exists.
bool Enabled(platform::Dialog& dlg, int id) {
    platform::Window* w = dlg.getItem(id);
    return w != nullptr && w->isEnabled();
}

class VideoExportDlgTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        GetAviExportSettings() = AviExportSettings{};
        std::snprintf(ExternAVIEncoderPath, sizeof ExternAVIEncoderPath, "enc /$ -q");
        ExternAVIEncoderOn = 0;
    }
};

TEST_F(VideoExportDlgTest, WithoutAVideoThePreviewSizeAndFifteenAreProposed) {
    CVideoExportDlg dlg(nullptr, nullptr);
    // Has to be set before the window is made. Type 2 shows as button 461, and in the next test
    // button 460 comes back as type 1.
    dlg.frameType = 2;
    ASSERT_TRUE(dlg.createModeless());
    EXPECT_EQ(dlg.isButtonChecked(445), 1);
    EXPECT_EQ(dlg.isButtonChecked(450), 1);
    EXPECT_FALSE(Enabled(dlg, IDC_VIDEO_USER_WIDTH));
    EXPECT_FALSE(Enabled(dlg, IDC_VIDEO_USER_RATE));
    EXPECT_EQ(dlg.getItemText(IDC_VIDEO_PREVIEW_SIZE), "( 320 x 240 )");
    EXPECT_EQ(dlg.isButtonChecked(IDC_VIDEO_CHANGED_FRAMES), 1);
    EXPECT_EQ(dlg.isButtonChecked(IDC_VIDEO_PREVIEW_CHANGED), 1);
    EXPECT_EQ(dlg.isButtonChecked(461), 1);
    EXPECT_EQ(dlg.getItemText(IDC_VIDEO_EXTERNAL), "enc /$ -q");

    Press(dlg, IDC_VIDEO_ALL_FRAMES);
    EXPECT_EQ(dlg.isButtonChecked(IDC_VIDEO_PREVIEW_CHANGED), 0);
    EXPECT_FALSE(Enabled(dlg, IDC_VIDEO_PREVIEW_CHANGED));
    Press(dlg, IDC_VIDEO_CHANGED_FRAMES);
    EXPECT_EQ(dlg.isButtonChecked(IDC_VIDEO_PREVIEW_CHANGED), 1);
    EXPECT_TRUE(Enabled(dlg, IDC_VIDEO_PREVIEW_CHANGED));
    dlg.endDialog(platform::IDCANCEL);
}

TEST_F(VideoExportDlgTest, OkTakesTheSizeAndRateAndRefusesZero) {
    CVideoExportDlg dlg(nullptr, nullptr);
    ASSERT_TRUE(dlg.createModeless());
    dlg.checkButton(445, 0);
    dlg.checkButton(446, 1);
    Press(dlg, 446);
    EXPECT_TRUE(Enabled(dlg, IDC_VIDEO_USER_WIDTH));
    dlg.setItemText(IDC_VIDEO_USER_WIDTH, "720");
    dlg.setItemText(IDC_VIDEO_USER_HEIGHT, "0");
    dlg.checkButton(450, 0);
    dlg.checkButton(454, 1);
    Press(dlg, 454);
    dlg.setItemText(IDC_VIDEO_USER_RATE, "12.5");
    dlg.checkButton(459, 0);
    dlg.checkButton(460, 1);
    dlg.checkButton(IDC_VIDEO_EXTERNAL_ON, 1);
    Press(dlg, platform::IDOK);
    EXPECT_FALSE(dlg.ended()) << "a height of 0 keeps the dialog open";
    // The height is now valid and the rate is broken, so this second refusal can come only from
    // the rate.
    dlg.setItemText(IDC_VIDEO_USER_HEIGHT, "576");
    dlg.setItemText(IDC_VIDEO_USER_RATE, "fast");
    Press(dlg, platform::IDOK);
    EXPECT_FALSE(dlg.ended()) << "a rate that is no number keeps it open";
    dlg.setItemText(IDC_VIDEO_USER_RATE, "12.5");
    Press(dlg, platform::IDOK);
    ASSERT_TRUE(dlg.ended());
    const AviExportSettings& s = GetAviExportSettings();
    EXPECT_EQ(s.width, 720);
    EXPECT_EQ(s.height, 576);
    EXPECT_DOUBLE_EQ(s.frameRate, 12.5);
    // The stream rate counts hundredths of a frame: 12.5 * 100 = 1250.
    EXPECT_EQ(AviStreamRate(s.frameRate), 1250u);
    EXPECT_EQ(s.externalOn, 1);
    EXPECT_EQ(ExternAVIEncoderOn, 1) << "kept in the program's settings";
    EXPECT_EQ(s.externalCommand, "enc /$ -q");
    EXPECT_EQ(dlg.frameType, 1);
}

} // namespace
