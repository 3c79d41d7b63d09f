/*
 * Drops audio CD tracks on an arrangement and checks the sample project that results, using a disc
 * image registered as drive E. Drop passes the entry text to the arrangement's view and reads the
 * outcome from the active physical project, which it clears beforehand. The sound files are then
 * compared with the image's sectors, channel by channel. Project names contain the disc's serial
 * number, so the fixture's serial has to match the disc in the drive whenever a path is built. The
 * remaining tests cover a cancelled copy, a full drive and the setting that leads to the record
 * dialog.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/shell/frame/media/cd_drop.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "libs/paths/paths.h"
#include "platform/cd/cd_drive.h"
#include "platform/cd/testing/cd_image.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "resources/arranger/shell_ids.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so a missing sound file shows up as a failed
// comparison.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One channel (0 left, 1 right) of a track's sectors, as 16-bit values.
std::vector<uint8_t> Channel(const platform::testing::CdImage& image, int32_t track,
                             int32_t sectors, int channel) {
    std::vector<uint8_t> out;
    const size_t from = static_cast<size_t>(image.starts[track]) * 2352;
    // A CD audio sector has 2352 bytes, which is 588 stereo frames of 4 bytes. Starting at byte 0
    // or 2 and stepping by 4 picks the two bytes of one channel's value from each frame.
    for (size_t i = from + 2 * channel; i < from + size_t(sectors) * 2352; i += 4) {
        out.push_back(image.bytes[i]);
        out.push_back(image.bytes[i + 1]);
    }
    return out;
}

class CdDropTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::path(::testing::TempDir()) / ("cd_drop_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // At 75 sectors a second, 4575 sectors last 61 s and 4425 last 59 s, which agrees with the
        // lengths in the entry texts the tests drop.
        image = platform::testing::MakeCdImage(folder.string(), "disc", {4575, 4425}, 300);
        platform::Drive cd = platform::MakeDrive('E', std::string(), platform::DriveType::CdRom);
        cd.device = image.cue;
        platform::Drives().setDrive(cd);
        serial = platform::CdDrive::Open(image.cue)->discSerial();
        savedFrameRate = TimeCodeFrameRate;
    }
    void TearDown() override {
        // Cleared here as well, because a failed assertion can leave a test before it resets the
        // hook, and the next copy would then be cancelled.
        CdCopyBlockHook = nullptr;
        platform::Drives().removeDrive('E');
        TimeCodeFrameRate = savedFrameRate;
        ArrangeWindowTest::TearDown();
        fs::remove_all(folder);
    }
    ProjektInfo* Drop(ProjektInfo* song, const char* entry) {
        // Cleared first so that a null result means that this drop made no project active,
        // whatever was active before.
        gAppState->as_ActivePhysicalProject = nullptr;
        platform::Window* view = ViewOf(song);
        DropCdTrack(entry, 'E', 0, view, view->clientToScreen({120, 40}));
        return gAppState->as_ActivePhysicalProject;
    }
    std::string HdpPath(const char* entry) const {
        return (fs::path(HDDirectory) / (CdSampleName(entry, serial) + ".HDP")).string();
    }
    std::string SampleFile(const char* entry, int n) const {
        char out[kMaxPath] = {};
        // The name is built in code page 1252 and has to be converted to UTF-8 before the file can
        // be opened by it.
        EXPECT_TRUE(MakeSampleFileNameFor(HdpPath(entry).c_str(), n, out, MEM_DISK, 2));
        return platform::Utf8FromCp1252(out);
    }

    fs::path folder;
    platform::testing::CdImage image;
    uint32_t serial = 0;
    int32_t savedFrameRate = 25;
};

TEST(CdSampleNames, TrackLengthAndDiscMakeTheName) {
    EXPECT_EQ(CdSampleName("01    01:00\t ", 0x1234ABCDu), "CD01_01_00_1234ABCD");
    // The serial is padded to eight hexadecimal digits, so 7 becomes 00000007 and the names keep
    // one length.
    EXPECT_EQ(CdSampleName("12    59:07\t ", 7u), "CD12_59_07_00000007");
}

TEST_F(CdDropTest, ATrackIsGrabbedOnceIntoATwoTrackProjectOfItsChannels) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    const int32_t formatBefore = song->pi_TimeFormat;
    ProjektInfo* p = Drop(song, "01    01:01\t ");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_TrackCount, 2);
    // 4575 sectors of 588 frames are 2,690,100 frames, exactly 61 s at 44,100 Hz.
    EXPECT_EQ(p->pi_Size, 4575 * 588);
    EXPECT_EQ(p->pi_Rate, 44100);
    EXPECT_EQ(std::string(p->pi_Name), CdSampleName("01    01:01\t ", serial) + ".HDP");
    for (int n = 0; n < 2; ++n) {
        const std::vector<uint8_t> bytes = ReadAll(SampleFile("01    01:01\t ", n));
        EXPECT_TRUE(bytes == Channel(image, 0, 4575, n)) << "channel " << n << " " << bytes.size();
    }
    // 61 s: the arrangement counts in time code at 25 frames.
    EXPECT_EQ(song->pi_TimeFormat, kTimeCode24);
    EXPECT_EQ(TimeCodeFrameRate, 25);
    (void)formatBefore;
    EXPECT_TRUE(driver.seen().empty());

    // The same track again: the open project, no second copy.
    EXPECT_EQ(Drop(song, "01    01:01\t "), p);
    EXPECT_TRUE(driver.seen().empty());

    // Another disc of the same layout in the drive: a project of its own
    // with its own sound.
    const platform::testing::CdImage other =
        platform::testing::MakeCdImage(folder.string(), "other", {4575, 4425}, 300, 1);
    platform::Drive cd = platform::MakeDrive('E', std::string(), platform::DriveType::CdRom);
    cd.device = other.cue;
    platform::Drives().setDrive(cd);
    const uint32_t otherSerial = platform::CdDrive::Open(other.cue)->discSerial();
    // The entry text is the same for both discs, so the serial is what keeps the second drop from
    // finding the first disc's project.
    ASSERT_NE(otherSerial, serial);
    ProjektInfo* q = Drop(song, "01    01:01\t ");
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(std::string(q->pi_Name), CdSampleName("01    01:01\t ", otherSerial) + ".HDP");
    // SampleFile builds its path from this member, which must name the new disc before the file is
    // read.
    serial = otherSerial;
    EXPECT_TRUE(ReadAll(SampleFile("01    01:01\t ", 0)) == Channel(other, 0, 4575, 0));
}

TEST_F(CdDropTest, ACancelledCopyLeavesNoFileAndA59SecondTrackKeepsTheTimeDisplay) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    // Runs from within the copy and cancels through the copy dialog if one is open, as the user's
    // button would.
    CdCopyBlockHook = [] {
        if (CAudioCopyDlg* dlg = CAudioCopyDlg::Open())
            dlg->onCancel();
    };
    platform::ScriptedModalDriver::Answer box;
    box.kind = platform::ModalKind::MessageBox;
    box.inspect = [](platform::ModalRequest& r) {
        // The text is in code page 1252. The literal is split because the e after \xE9 would
        // otherwise be read as one more hexadecimal digit.
        EXPECT_EQ(r.text, "L'action a \xE9t\xE9 annul\xE9"
                          "e par l'utilisateur!");
    };
    driver.expect(box);
    EXPECT_EQ(Drop(song, "02    00:59\t "), nullptr);
    EXPECT_EQ(driver.pending(), 0u);
    // Nothing of the grab is left in the HD folder.
    for (const auto& e : fs::directory_iterator(HDDirectory))
        EXPECT_EQ(e.path().filename().string().find("CD02_"), std::string::npos) << e.path();

    // Without this the second drop would be cancelled too.
    CdCopyBlockHook = nullptr;
    // A known value to compare with afterwards: the 59 s track leaves it alone, whereas the 61 s
    // track in the test above switches the display to time code.
    song->pi_TimeFormat = 1;
    ProjektInfo* p = Drop(song, "02    00:59\t ");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Size, 4425 * 588);
    EXPECT_EQ(song->pi_TimeFormat, 1);
}

TEST_F(CdDropTest, ADriveWithoutRoomForTheTrackAsksBeforeCopying) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    // The first track holds 4575 * 2352 = 10,760,400 bytes of sound, more than this scripted
    // figure leaves room for.
    platform::ScriptFreeSpace(1000);
    platform::ScriptedModalDriver::Answer ask;
    ask.templateId = IDD_MESSAGE;
    ask.endCode = platform::IDCANCEL;
    ask.inspect = [](platform::ModalRequest& r) {
        // Searching backwards from position 0 can match at the start only, so this tests the
        // message's first words.
        EXPECT_EQ(r.value(IDC_MESSAGE_TEXT).rfind("Le lecteur", 0), 0u)
            << r.value(IDC_MESSAGE_TEXT);
        EXPECT_NE(r.value(IDC_MESSAGE_TEXT).find(" 1.000 "), std::string::npos);
    };
    driver.expect(ask);
    EXPECT_EQ(Drop(song, "01    01:01\t "), nullptr);
    platform::ScriptFreeSpace(-1);
    EXPECT_EQ(driver.pending(), 0u);
    for (const auto& e : fs::directory_iterator(HDDirectory))
        EXPECT_EQ(e.path().filename().string().find("CD01_"), std::string::npos) << e.path();
}

TEST_F(CdDropTest, TheRecordSettingSendsTheTrackToTheRecordDialog) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    const uint32_t saved = OptionFlags2;
    OptionFlags2 |= 0x10;
    RecordFromCdRequest = 0;
    driver.expectDialog(102, platform::IDCANCEL);
    EXPECT_EQ(Drop(song, "01    01:01\t "), nullptr);
    EXPECT_EQ(driver.pending(), 0u);
    // The request remains set although the dialog was cancelled, so the test clears it by hand
    // below.
    EXPECT_EQ(RecordFromCdRequest, 1);
    EXPECT_FALSE(fs::exists(HdpPath("01    01:01\t ")));
    OptionFlags2 = saved;
    RecordFromCdRequest = 0;
}

} // namespace
