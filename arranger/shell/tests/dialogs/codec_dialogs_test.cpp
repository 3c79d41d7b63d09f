// The compressor choice (template 332) and the "MS Audio Codec" dialog
// (template 475), answered by the scripted modal driver.

#include <gtest/gtest.h>

#include "arranger/audio/import/mpeg_codec.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/shell/dialogs/media/codec_dialogs.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "resources/arranger/resource.h"

namespace {

using namespace platform;

class CodecDialogsTest : public ShellTest {};

// The list shows MPEG-4 part 2 first, then Motion JPEG, then the rest; none
// is preferred, so the dialog asks, and its choice is the one taken.
TEST_F(CodecDialogsTest, CompressorListAndChoice) {
    CCompressorSelectDlg probe(kVideoCompressorKind, nullptr);
    EXPECT_EQ(probe.EnumerateCompressors(), nullptr);
    ASSERT_GE(probe.Listed().size(), 3u);
    EXPECT_STREQ(probe.Listed()[0].friendlyName, "MPEG-4 part 2");
    EXPECT_STREQ(probe.Listed()[1].friendlyName, "Motion JPEG");

    std::vector<std::string> shown;
    ScriptedModalDriver::Answer a{
        ModalKind::Dialog, IDD_COMPRESSOR_SELECT, IDOK, {{483, "1"}}, {}, [&](ModalRequest& r) {
            for (int i = 0; i < 3; ++i)
                shown.push_back(r.value(483));
        }};
    driver.expect(a);
    const VideoCompressor* chosen = ChooseVideoCompressor();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->fourcc, "MJPG");
    driver.expectDialog(IDD_COMPRESSOR_SELECT, IDCANCEL);
    EXPECT_EQ(ChooseVideoCompressor(), nullptr) << "Cancel converts uncompressed";
    EXPECT_EQ(driver.pending(), 0u);
}

// The rows as the list shows them; OK stores the chosen row and the Auto
// Play box, Cancel keeps the setting; without a project the information
// fields and the protection buttons are grey.
TEST_F(CodecDialogsTest, AudioCodecStoresTheRowOnOkOnly) {
    EXPECT_EQ(CAudioCodecDlg::FormatRowText(42), "64 kbps, 44100 Hz, 2 chan");
    EXPECT_EQ(CAudioCodecDlg::FormatRowText(0), "5 kbps, 8000 Hz, 1 chan");
    MSAParamSet = 42;
    WmaAutoPlay = 1;
    std::string rows, title, rights, autoPlay;
    bool grey = true;
    ScriptedModalDriver::Answer cancel{ModalKind::Dialog,
                                       IDD_AUDIO_CODEC,
                                       IDCANCEL,
                                       {{IDC_CODEC_FORMAT, "7"}, {IDC_CODEC_AUTO_PLAY, "0"}},
                                       {},
                                       [&](ModalRequest& r) {
                                           rows = r.value(IDC_CODEC_FORMAT);
                                           rights = r.value(IDC_CODEC_RIGHTS);
                                       }};
    driver.expect(cancel);
    RunAudioCodecDlg();
    EXPECT_EQ(MSAParamSet, 42);
    EXPECT_EQ(WmaAutoPlay, 1);
    EXPECT_EQ(rows, "7");
    EXPECT_EQ(rights.size(), 8u) << "today as MM/DD/YY";

    driver.expectDialog(IDD_AUDIO_CODEC, IDOK,
                        {{IDC_CODEC_FORMAT, "45"}, {IDC_CODEC_AUTO_PLAY, "0"}});
    RunAudioCodecDlg();
    EXPECT_EQ(MSAParamSet, 45);
    EXPECT_EQ(WmaAutoPlay, 0);
    MSAParamSet = 42;

    CAudioCodecDlg dlg(nullptr, 3, nullptr);
    ASSERT_TRUE(dlg.createModeless());
    auto* box = dynamic_cast<ComboBoxControl*>(dlg.getItem(IDC_CODEC_FORMAT));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getCount(), kWmaFormatRows);
    EXPECT_EQ(box->getCurSel(), 3);
    box->setCurSel(44);
    dlg.sendMessage(WM_COMMAND, MakeCommandWParam(IDC_CODEC_FORMAT, CBN_SELCHANGE), 0);
    int row = -1;
    dlg.GetFormatIndex(&row);
    EXPECT_EQ(row, 44);
    for (int id : {IDC_CODEC_TITLE, IDC_CODEC_AUTHOR, IDC_CODEC_NO_LOCK, IDC_CODEC_PORTABLE})
        grey = grey && !dlg.getItem(id)->isEnabled();
    EXPECT_TRUE(grey);
    EXPECT_EQ(dlg.isButtonChecked(IDC_CODEC_NO_LOCK), 1);
    title = dlg.getItemText(IDC_CODEC_TITLE);
    EXPECT_EQ(title, "");
    dlg.destroy();
}

} // namespace
