// The CD document over the image recorder: the play list's burn TOC loaded
// and written in copies, each the whole list, the write options' Cancel, a
// damaged TOC file, and the write log with its summary.

// The engine's headers before the window system's, whose keywords would
// clash with the setup bank's fields.
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"

#include "studio/cd/cdr/dialogs/cd_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cd/cd_recorder.h"
#include "platform/profile/folders.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/cdr_ids.h"
#include "resources/studio/resource.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/dialogs/cdr_dialogs.h"
#include "studio/cd/cdr/msg_bar.h"
#include "studio/cd/cdr/write_log.h"
#include "studio/cd/toc/on_the_fly_source.h"
#include "studio/cd/toc/play_list_toc.h"
#include "studio/cd/toc/toc.h"

namespace studio {
namespace {

using testing::FileBytes;
using testing::RunTool;

// Records text, title and style of the styled boxes and answers OK at once, so a test can check
// their order and nothing waits for a user.
class BoxShell : public testing::RecordingShell {
public:
    struct Box {
        std::string text, title;
        uint32_t style;
    };
    std::vector<Box> styled;
    int MessageBoxStyled(const std::string& text, const std::string& title,
                         uint32_t style) override {
        styled.push_back({text, title, style});
        return platform::IDOK;
    }
};

// Runs WriteCdFromTocFile from end to end with an image recorder in place of a drive. A test calls
// Prepare, queues the answer to the write options if that dialog is expected, runs the write, and
// then compares disc images, log and boxes.
class CdDocumentTest : public testing::MediaTest {
protected:
    // The order matters: the box shell goes in after the base setup so that it is the one in
    // force, the resources are loaded before a dialog needs its template, and the device is opened
    // before the buffer size of output channel 0 is used.
    void SetUp() override {
        MediaTest::SetUp();
        SetStudioShell(&boxes_);
        platform::EnsureUiApplication();
        platform::ResourceError error;
        ASSERT_TRUE(resources_.load(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error.text();
        platform::SetCurrentResources(&resources_);
        platform::InstallModalDriver(&driver_);
        InstallCdrDialogs(nullptr);
        SetMediaIO(&io_);
        engine_.SetDeviceFactory(testing::SystemOf(system_));
        ASSERT_TRUE(engine_.OpenDevice());
        ASSERT_TRUE(engine_.AllocMixBuffers(engine_.GetOutputChannel(0)->bufferSize));
        SetMainEngine(&engine_);
        bank_.NewSetup(0);
        bank_.ResetNoteLists();
        gSetupBanks[0] = &bank_;
        discs_ = Folder("discs");
    }
    // First checks what the test left behind: unmet or unused dialog answers, a callback still
    // registered, or a render still marked busy. Then it closes the global log and unhooks the
    // global pointers, because the members they refer to die with the fixture.
    void TearDown() override {
        EXPECT_TRUE(driver_.failures().empty())
            << (driver_.failures().empty() ? "" : driver_.failures().front());
        EXPECT_EQ(driver_.pending(), 0u);
        EXPECT_EQ(MsgRegisterCallback(nullptr, nullptr), 0) << "no callback left";
        EXPECT_EQ(engine_.IsRenderBusy(), 0u) << "the source ended";
        GetCdrWriteLog().Close(true);
        SetCdRecorderSystem(nullptr);
        bank_.FreeAllSlots();
        gSetupBanks[0] = nullptr;
        SetMainEngine(nullptr);
        SetMediaIO(nullptr);
        InstallMsgBarWindowMaker({});
        SetCdrMessageSink({});
        platform::InstallModalDriver(nullptr);
        platform::SetCurrentResources(nullptr);
        MediaTest::TearDown();
    }
    // Makes a 44,100 Hz, 16-bit stereo file with sox in the fixture's "c" folder and describes it
    // through its "C:/" path. At 4 bytes a sample, 1.2 seconds are 52,920 samples or 211,680
    // bytes.
    FileEntry Song(const std::string& name, const std::string& synth) {
        RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/" + name) + " synth " + synth);
        FileEntry e{};
        EXPECT_EQ(io_.FillFileEntry(("C:/" + name).c_str(), &e), 1);
        return e;
    }
    // Two songs, their burn TOC, and the image recorder with these discs.
    std::string Prepare(const std::string& discs) {
        list_.AddEntry(Song("one.wav", "1.2 sine 440 gain -6"), false);
        list_.AddEntry(Song("two.wav", "0.9 square 220 gain -12"), false);
        EXPECT_TRUE(WriteOnTheFlyToc(Path("ListName.tcx"), list_));
        // The temporary stream is closed at the end of this statement, so the disc sequence is on
        // disk before the image recorder is created for that folder.
        std::ofstream(discs_ + "/recorder.ini") << "[Discs]\nSequence=" << discs << "\n";
        image_ = platform::CreateImageRecorder(discs_);
        SetCdRecorderSystem(image_.get());
        return Path("ListName.TCX");
    }
    // Queues one answer for the write options dialog. TearDown expects no answer to be pending, so
    // a test that queues one also demands that the dialog appears.
    void AnswerWriteOptions(int code, const std::string& copies) {
        platform::ScriptedModalDriver::Answer a;
        a.templateId = IDD_CDR_WRITE_OPTIONS;
        a.endCode = code;
        a.values = {{IDC_WOPT_COPIES, copies}};
        driver_.expect(a);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes_.styled)
            t.push_back(b.text);
        return t;
    }
    // Numbers count the discs written, not the copies tried: with "blank,closed,blank" the third
    // copy is disc 2.
    std::string Disc(int n) const { return discs_ + "/disc" + std::to_string(n) + ".bin"; }
    std::string LogText() const {
        std::ifstream in(GetCdrWriteLog().path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Members are destroyed in reverse order, so the clock and audio backend, declared before the
    // engine, outlive it.
    BoxShell boxes_;
    platform::ScriptedModalDriver driver_;
    platform::ResourceModule resources_;
    CMediaIO io_{false};
    CPlayList list_{nullptr};
    platform::ManualClock clock_;
    platform::NullAudioBackend system_{clock_, false};
    CSoundEngine engine_{44100, clock_};
    CSetupBank bank_;
    std::string discs_;
    std::unique_ptr<platform::CdRecorderSystem> image_;
};

TEST_F(CdDocumentTest, EveryCopyIsTheWholeListAndADiscNotBlankIsToldInTheLog) {
    const std::string toc = Prepare("blank,closed,blank");
    AnswerWriteOptions(platform::IDOK, "3");
    COnTheFlySource source(&list_);
    // The result 1 does not mean that the copies succeeded: it comes back here with one copy
    // refused, and also after Cancel. The tests get 0 when the TOC file is damaged or absent.
    EXPECT_EQ(WriteCdFromTocFile(nullptr, toc, source), 1);

    const std::vector<uint8_t> first = FileBytes(Disc(1));
    // Rounds down to whole stereo samples of 4 bytes: 10 bytes would count as 8.
    const uint64_t audio = list_.GetTotalBytes() / 4 * 4;
    // Has to be an ASSERT, since the ranges searched below would run past the end of a shorter
    // image.
    ASSERT_GE(first.size(), kOnTheFlyStartSamples * 4 + audio);
    const auto sounding = [&](uint64_t from, uint64_t to) {
        return std::any_of(first.begin() + static_cast<ptrdiff_t>(from),
                           first.begin() + static_cast<ptrdiff_t>(to),
                           [](uint8_t b) { return b != 0; });
    };
    // Byte offsets in the image: the audio begins after the start samples, and split is where the
    // first song ends. Sound on both sides of split shows that neither song was left out.
    const uint64_t start = kOnTheFlyStartSamples * 4,
                   split = start + list_.GetEntryBytes(0) / 4 * 4;
    EXPECT_TRUE(sounding(start, split) && sounding(split, start + audio)) << "both songs";
    EXPECT_EQ(FileBytes(Disc(2)), first) << "the third copy, on the second disc written";
    EXPECT_FALSE(std::filesystem::exists(Disc(3)));

    const std::string log = LogText();
    EXPECT_NE(log.find(MsgLoadString(IDS_CDR_DISC_NOT_BLANK, 1, {})), std::string::npos) << log;
    // The loading lines count from 0, so 0, 1 and 2 show that the run went on to the third copy
    // after the closed disc.
    for (uint32_t i : {0u, 1u, 2u})
        EXPECT_NE(log.find(MsgLoadString(IDS_CDR_LOADING_DISC, 1, {MsgArg::Num(i)})),
                  std::string::npos)
            << i;
    const std::vector<std::string> shown = BoxTexts();
    ASSERT_EQ(shown.size(), 2u) << "the summary and the end, nothing during the write";
    EXPECT_EQ(shown[0], MsgLoadString(IDS_CDR_COPIES_FAILED, 1,
                                      {MsgArg::Num(3), MsgArg::Str("CDR-Log.txt")}));
    // The mask 0xF0 keeps the icon bits of the box style and drops the button bits.
    EXPECT_EQ(boxes_.styled[0].style & 0xF0, platform::MB_ICONHAND);
    EXPECT_EQ(shown[1], LoadResString(IDS_CDR_FINISHED));
    EXPECT_EQ(boxes_.styled[1].title, "Kelvor Ondral");
}

TEST_F(CdDocumentTest, OneCopyLogsItsDateLineAndSummarisesSuccess) {
    const std::string toc = Prepare("blank");
    AnswerWriteOptions(platform::IDOK, "1");
    COnTheFlySource source(&list_);
    EXPECT_EQ(WriteCdFromTocFile(nullptr, toc, source), 1);
    EXPECT_TRUE(std::filesystem::exists(Disc(1)));
    EXPECT_EQ(GetCdrWriteLog().path(), platform::DataFolder("Tracvel") + "/CDR-Log.txt");
    EXPECT_FALSE(GetCdrWriteLog().isOpen());
    const std::string log = LogText();
    // The leading line break makes sure that the date stands at the start of a log line.
    const size_t date = log.find("\nDate ");
    ASSERT_NE(date, std::string::npos) << log;
    int day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
    char file[64] = {};
    // Seven counts the converted fields: six numbers and the file name. %63[^:] stops at the colon
    // and leaves room in the 64 bytes for the terminator.
    EXPECT_EQ(std::sscanf(log.c_str() + date, "\nDate %d.%d.%d, Temps %d:%d:%d, Fichier %63[^:]:",
                          &day, &month, &year, &h, &m, &s, file),
              7)
        << log;
    EXPECT_GE(year, 2024);
    EXPECT_STREQ(file, "ListName.TCX");
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[0],
              MsgLoadString(IDS_CDR_COPIES_DONE, 1, {MsgArg::Num(1), MsgArg::Str("CDR-Log.txt")}));
}

// With the dialog cancelled the closing box still appears, but no summary, which the comparison
// with a one-element list proves. Opening drive 'R' again checks that the first recorder object
// let go of it.
TEST_F(CdDocumentTest, CancelInTheWriteOptionsClosesTheRecorderWithoutABox) {
    const std::string toc = Prepare("blank");
    AnswerWriteOptions(platform::IDCANCEL, "1");
    COnTheFlySource source(&list_);
    EXPECT_EQ(WriteCdFromTocFile(nullptr, toc, source), 1);
    EXPECT_FALSE(std::filesystem::exists(Disc(1)));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{LoadResString(IDS_CDR_FINISHED)});
    HeadlessCdrBar bar;
    CCdRecorder again(&bar, 'R');
    EXPECT_TRUE(again.isOpen()) << "the recorder was closed";
}

TEST_F(CdDocumentTest, ADamagedTocFileEndsBeforeAnyRecorderIsOpened) {
    const std::string toc = Prepare("blank");
    std::vector<uint8_t> bytes = FileBytes(toc);
    ASSERT_GT(bytes.size(), 40u);
    // Flips a single bit and leaves the length as it was, so the damage can be noticed only from
    // the contents. The size check above keeps index 30 inside the file.
    bytes[30] ^= 0x01;
    testing::WriteBytes(toc, bytes);
    COnTheFlySource source(&list_);
    EXPECT_EQ(WriteCdFromTocFile(nullptr, toc, source), 0);
    // The one box names the file without its folder. No dialog answer is queued, as the run must
    // end before the write options.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              MsgLoadString(IDS_TOC_NO_AUDIO, 1, {MsgArg::Str("ListName.TCX")})});
    EXPECT_FALSE(std::filesystem::exists(Disc(1)));
    EXPECT_EQ(WriteCdFromTocFile(nullptr, Path("none.TCX"), source), 0);
}

} // namespace
} // namespace studio
