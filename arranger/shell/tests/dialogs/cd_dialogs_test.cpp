/*
 * Tests the CD dialogs against disc images on disk instead of a real drive. A fixture builds a
 * four-track image with sox, pins its cue sheet as drive R and drives the dialogs by control id,
 * while a scripted modal driver answers the message boxes, dialogs and file pickers they raise. An
 * answer has to be queued before the click that needs it, and a pending count of zero afterwards
 * shows it was used. Grabbed files, placed objects and played sound are then compared with the
 * image's own bytes. A second fixture adds a file audio device and a manual clock, so that
 * playback can be stepped and read back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/shell/dialogs/media/cd_dialogs.h"
#include "arranger/shell/frame/media/cd_drop.h"
#include "arranger/shell/host/cd_audio.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "libs/paths/paths.h"
#include "platform/audio/null_backend.h"
#include "platform/cd/cd_drive.h"
#include "platform/cd/testing/cd_image.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/timer/clock.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/window.h"
#include "resources/arranger/resource.h"
#include "resources/arranger/shell_ids.h"

namespace {

namespace fs = std::filesystem;
using platform::ModalKind;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// Stereo frames in one sector: 2352 bytes at 4 bytes a frame. Sector counts times this give
// arrangement positions, so 225 sectors span 132300 frames.
constexpr int32_t kFrames = 588;

// A file that is missing or can't be opened gives an empty vector, not an error, so callers check
// sizes or contents themselves.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Collects what the command writes to standard output, in chunks of up to 4096 bytes. The exit
// status is dropped, and a command that can't be started yields an empty string.
std::string RunText(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0)
        out.append(chunk.data(), n);
    ::pclose(p);
    return out;
}

// A disc image of sines made by sox, one track per second count, with a
// data track after the track of index dataAfter (1-based, 0 for none).
platform::testing::CdImage MakeSineImage(const fs::path& folder, const std::string& name,
                                         const std::vector<int>& seconds,
                                         const std::vector<int>& hertz, int dataAfter = 0) {
    // Seconds turn into whole sectors, 75 for each, so no padding is needed: {2, 3, 4, 5} gives
    // tracks of 150, 225, 300 and 375 sectors, starting at 0, 150, 375 and 675. With dataAfter 2,
    // {2, 3, 4} puts 100 data sectors at 375 as track 3 and moves the last sine to 475.
    platform::testing::CdImage image;
    image.cue = (folder / (name + ".cue")).string();
    image.bin = (folder / (name + ".bin")).string();
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    int track = 1;
    // Adds one track to both the cue text and the byte image. The start sector comes from the
    // image's size before the append, so the order inside matters: taking it after the insert
    // would give the track's end.
    auto add = [&](const char* mode, const std::vector<uint8_t>& bytes) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", track++, mode);
        const int32_t at = static_cast<int32_t>(image.bytes.size() / 2352);
        cue += line;
        cue += "    INDEX 01 " + platform::testing::CdMsf(at) + "\n";
        image.starts.push_back(at);
        image.bytes.insert(image.bytes.end(), bytes.begin(), bytes.end());
    };
    for (size_t i = 0; i < seconds.size(); ++i) {
        const fs::path raw = folder / (name + std::to_string(i) + ".raw");
        const std::string command = "sox -D -n -r 44100 -c 2 -b 16 -e signed -t raw '" +
                                    raw.string() + "' synth " + std::to_string(seconds[i]) +
                                    " sine " + std::to_string(hertz[i]) + " gain -3";
        // Raw output at 44100 Hz, 16 bits and two channels has the layout of audio sectors and no
        // header, so it goes into the image unchanged. Dither is off (-D), which keeps random
        // noise out of the samples. A failing sox fails the test but doesn't end it.
        EXPECT_EQ(std::system(command.c_str()), 0);
        add("AUDIO", ReadAll(raw));
        fs::remove(raw);
        // dataAfter counts from 1 and i from 0, so the default 0 never matches and no data track
        // is added.
        if (static_cast<int>(i) + 1 == dataAfter) {
            std::vector<uint8_t> data(size_t{100} * 2352);
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = platform::testing::CdPatternByte(k);
            add("MODE1/2352", data);
        }
    }
    std::ofstream(image.cue) << cue;
    std::ofstream(image.bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()),
               static_cast<std::streamsize>(image.bytes.size()));
    return image;
}

// One channel of a run of sectors as 16-bit values.
std::vector<uint8_t> Channel(const platform::testing::CdImage& image, int32_t from, int32_t sectors,
                             int channel) {
    std::vector<uint8_t> out;
    // The two channels alternate in 2-byte samples, so the walk starts 2 bytes later for channel 1
    // and steps over a whole frame each time. A sector yields 1176 bytes per channel: 225 sectors
    // give 264600.
    for (size_t i = size_t(from) * 2352 + 2 * channel; i < size_t(from + sectors) * 2352; i += 4) {
        out.push_back(image.bytes[i]);
        out.push_back(image.bytes[i + 1]);
    }
    return out;
}

// Owns the temporary folder, the image and the open track list, and puts back the global state the
// tests change. A test that wants another disc calls Pin before OpenTracks, since the dialog is
// built from the drive as it is listed at that moment.
class CdDialogsTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // The process id keeps test processes that run side by side out of each other's folders.
        folder = fs::path(::testing::TempDir()) / ("cd_dialogs_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        image = MakeSineImage(folder, "disc", {2, 3, 4, 5}, {440, 550, 660, 880});
        Pin(image.cue);
        // Grabbed files are numbered from this counter, so starting at 1 lets the tests expect
        // names beginning with CDTracks1.
        CdGrabCounter = 1;
        savedFlags = OptionFlags;
    }
    void TearDown() override {
        // Play stops before the track list goes. The hook, flags, free space and drive are global
        // and are reset here as well, because a failed ASSERT leaves a test before its own
        // cleanup.
        StopCdAudio();
        tracks.reset();
        CdCopyBlockHook = nullptr;
        OptionFlags = savedFlags;
        platform::ScriptFreeSpace(-1);
        platform::Drives().removeDrive('R');
        ArrangeWindowTest::TearDown();
        fs::remove_all(folder);
    }
    // Makes the cue file the device of a CD-ROM drive with letter R. Tests call it again with
    // another cue to change the disc they work on.
    void Pin(const std::string& cue) {
        platform::Drive cd = platform::MakeDrive('R', std::string(), platform::DriveType::CdRom);
        cd.device = cue;
        platform::Drives().setDrive(cd);
    }
    // Looks the drive up by letter because its index isn't fixed. With no drive R the test is
    // marked as failed and a default entry is returned, so the caller still runs on.
    TDriveInfo DriveR() {
        CMapDrive map;
        map.Reset();
        for (int i = 0; i < map.GetMaxDrives(); ++i)
            if (map.GetInfo(i).letter() == 'R')
                return map.GetInfo(i);
        ADD_FAILURE() << "no drive R";
        return {};
    }
    // Assigning the new dialog destroys the one before it. Rows, Select and Click use this dialog,
    // so it has to be called first.
    CCdTrackListDlg& OpenTracks() {
        tracks = std::make_unique<CCdTrackListDlg>(g_pMainFrame, DriveR());
        EXPECT_TRUE(tracks->createModeless());
        return *tracks;
    }
    platform::ListBoxControl* Rows() const {
        return dynamic_cast<platform::ListBoxControl*>(tracks->getItem(1003));
    }
    std::vector<std::string> RowTexts() const {
        std::vector<std::string> out;
        for (int i = 0; i < Rows()->getCount(); ++i)
            out.push_back(Rows()->getText(i));
        return out;
    }
    // Takes track numbers from 1 and turns them into rows from 0. Earlier selections are cleared
    // first, so exactly the given tracks end up selected.
    void Select(const std::vector<int>& trackNumbers) {
        for (int i = 0; i < Rows()->getCount(); ++i)
            Rows()->setSel(i, false);
        for (int n : trackNumbers)
            Rows()->setSel(n - 1, true);
    }
    // Sends the same command message a button press would, so the dialog's own handler does the
    // work. The tests look at the outcome as soon as this returns.
    void Click(int id) {
        tracks->sendMessage(platform::WM_COMMAND,
                            platform::MakeCommandWParam(id, platform::BN_CLICKED), 0);
    }

public:
    // Public because the case table's lambdas call it through a CdDialogsTest reference. Each test
    // is a derived class, and C++ doesn't let it reach a protected member through a reference to
    // the base.
    fs::path HdFile(const std::string& name) const { return fs::path(HDDirectory) / name; }

protected:
    // Name of one channel's wave file, 0 for left and 1 for right. The two bytes at the end are
    // the degree sign in UTF-8.
    static std::string Deg(const std::string& base, int n) {
        return base + ".S" + std::to_string(n) + "\xC2\xB0";
    }
    // The objects of the arrangement's first track from a position on.
    static std::vector<PlayListEntry*> ObjectsFrom(ProjektInfo* song, int32_t from) {
        // The loop goes over every track of the song, and each channel has an entry of its own, so
        // two stereo objects come back as four entries.
        std::vector<PlayListEntry*> out;
        for (SampleInfo* t : Tracks(song))
            for (PlayListEntry* e : Entries(t))
                if (e->ple_Start >= from)
                    out.push_back(e);
        return out;
    }
    // Queues a message box answer that also checks the text. The expected string is captured by
    // value, since the check runs later, when the box appears and this function has returned.
    void ExpectText(uint32_t id) {
        ScriptedModalDriver::Answer box;
        box.kind = ModalKind::MessageBox;
        const std::string want = LoadResString(id);
        box.inspect = [want](ModalRequest& r) { EXPECT_EQ(r.text, want); };
        driver.expect(box);
    }

    fs::path folder;
    platform::testing::CdImage image;
    std::unique_ptr<CCdTrackListDlg> tracks;
    uint32_t savedFlags = 0;
};

TEST_F(CdDialogsTest, ThePinnedImageIsADriveByLetterInTheDriveList) {
    CDriveListDlg list(g_pMainFrame);
    ASSERT_TRUE(list.createModeless());
    auto* rows = dynamic_cast<platform::ListBoxControl*>(list.getItem(1001));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->getCount(), 1);
    EXPECT_EQ(rows->getText(0), "disc.cue\tLaufwerk R:\tDisc image (BIN/CUE)");
    // A new SCSI drive through the configuration, and its row.
    driver.expectDialog(
        IDD_CD_DRIVE_CONFIG, platform::IDOK,
        {{1009, "Changer"}, {1010, "1"}, {1011, "3"}, {1012, "0"}, {1017, "30"}, {1018, "4"}});
    // The dialog answer queued above is used up inside this call, which opens the configuration
    // for a new drive and adds its row on OK.
    list.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(1023, platform::BN_CLICKED),
                     0);
    EXPECT_EQ(driver.pending(), 0u);
    ASSERT_EQ(rows->getCount(), 2);
    EXPECT_EQ(rows->getText(1), "Changer\t01\t03\t00\tMMC (ATAPI/SATA)");
    // The row text doesn't show the value typed into control 1017, so it is read from the drive
    // map.
    EXPECT_EQ(list.drives().GetInfo(1).sectorsPerCycle, 30);
    list.destroy();
}

TEST_F(CdDialogsTest, TheTrackRowsMatchTheDiscsTableOfContents) {
    const platform::testing::CdImage withData =
        MakeSineImage(folder, "data", {2, 3, 4}, {440, 550, 660}, 2);
    // Runs once on an audio-only disc and once on one with a data track in the middle. The cast
    // gives both pointers the same const type, which the braced list needs.
    for (const platform::testing::CdImage* disc :
         {static_cast<const platform::testing::CdImage*>(&image), &withData}) {
        Pin(disc->cue);
        OpenTracks();
        const std::vector<std::string> rows = RowTexts();
        // cd-info's rows: "  n: MSF  LSN type green copy ...".
        std::istringstream info(
            RunText("cd-info --no-device-info --cue-file '" + disc->cue + "' 2>/dev/null"));
        std::vector<std::array<std::string, 4>> toc;
        std::string line;
        while (std::getline(info, line)) {
            int n = 0;
            char msf[16], type[16], green[16], copy[16];
            long lsn = 0;
            // Only lines with all six fields count as table rows, which drops cd-info's headings
            // and other text.
            if (std::sscanf(line.c_str(), " %d: %15s %ld %15s %15s %15s", &n, msf, &lsn, type,
                            green, copy) == 6)
                toc.push_back({std::to_string(n), std::to_string(lsn), type, copy});
        }
        // The lead-out closes the table and is where the last track ends. The dialog doesn't list
        // it, hence one row fewer than the table, and toc[i + 1] exists for each row.
        ASSERT_EQ(toc.back()[2], "leadout");
        ASSERT_EQ(rows.size() + 1, toc.size()) << disc->cue;
        for (size_t i = 0; i < rows.size(); ++i) {
            // A second is 75 sectors and a minute 4500. Track 2 starts at sector 150 and runs for
            // 225, so it is expected as 00:02 and 00:03. The last column is the reverse of
            // cd-info's word: "no" there becomes "Yes" in the row.
            const long start = std::stol(toc[i][1]);
            const long length = std::stol(toc[i + 1][1]) - start;
            char want[96];
            std::snprintf(want, sizeof want, "%.2d\t %.2ld:%.2ld \t%.2ld:%.2ld \t%s\t%s\t",
                          std::stoi(toc[i][0]), start / 4500, start % 4500 / 75, length / 4500,
                          length % 4500 / 75, toc[i][2] == "audio" ? "Audio" : "Data",
                          toc[i][3] == "no" ? "Yes" : "No");
            EXPECT_EQ(rows[i], want) << i;
        }
        tracks->destroy();
    }
}

TEST_F(CdDialogsTest, TheSelectionShowsItsTimeAndTheBytesItNeeds) {
    const platform::testing::CdImage minute =
        platform::testing::MakeCdImage(folder.string(), "minute", {4500, 300});
    Pin(minute.cue);
    OpenTracks();
    Select({1});
    EXPECT_EQ(tracks->UpdateSelectionInfo(), 10666687);
    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
    // and the "e" of "es" would become part of it.
    EXPECT_EQ(tracks->getItemText(321),
              "Chansons CD s\xE9lectionn\xE9"
              "es: 1\nTotal time:  1:00\nmanque m\xE9moire: 10.666.687 Bytes");
    // This button selects both tracks: 4500 + 300 sectors are 64 whole seconds, shown as 1:04. The
    // next one clears the selection, which brings the bytes needed back to 0.
    Click(1033);
    EXPECT_NE(tracks->getItemText(321).find(": 2\nTotal time:  1:04\n"), std::string::npos);
    Click(1034);
    EXPECT_EQ(tracks->UpdateSelectionInfo(), 0);
    // Whole seconds, a 128th for the overview, and 64 bits beyond 2 GB.
    const struct {
        int64_t sectors;
        int64_t bytes;
    } cases[] = {{0, 0},
                 {74, 0},
                 {75, 177778},
                 {4499, 10488909},
                 {4500, 10666687},
                 {900000, 2133337500},
                 {1000000, 2370315740}};
    // The sum is whole seconds times 176400 bytes, plus a 128th, rounded down. For 4499 sectors
    // that is 59 seconds, so 10407600 + 81309 = 10488909, while 74 sectors are no full second and
    // need 0. The last case passes 2^31, which a signed 32-bit result couldn't hold.
    for (const auto& c : cases)
        EXPECT_EQ(CdBytesNeeded(c.sectors), c.bytes) << c.sectors;
}

TEST_F(CdDialogsTest, GrabbingTwoTracksPlacesThemBackToBackAtTheArrangementsEnd) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    CurrentProjekt = song;
    // Taken before the grab, because the new objects move the end of the arrangement.
    const int32_t end = GetArrangementEnd(song);
    OpenTracks();
    Select({2, 4});
    Click(1030);
    EXPECT_TRUE(driver.seen().empty()) << driver.seen().front().text;
    for (const std::string& f :
         {std::string("CDTracks1.HDP"), Deg("CDTracks1", 0), Deg("CDTracks1", 1)})
        EXPECT_TRUE(fs::exists(HdFile(f))) << f;
    for (int n = 0; n < 2; ++n) {
        // Tracks 2 and 4 joined, one channel at a time: 600 sectors make 705600 bytes. They are
        // compared with the tail of the file, so whatever header stands before the samples plays
        // no part.
        std::vector<uint8_t> want = Channel(image, image.starts[1], 225, n);
        const std::vector<uint8_t> four = Channel(image, image.starts[3], 375, n);
        want.insert(want.end(), four.begin(), four.end());
        const std::vector<uint8_t> got = ReadAll(HdFile(Deg("CDTracks1", n)));
        ASSERT_GE(got.size(), want.size()) << n;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.end() - want.size())) << n;
    }
    const std::vector<PlayListEntry*> placed = ObjectsFrom(song, end);
    ASSERT_EQ(placed.size(), 4u) << "two objects of two channels";
    // Keyed by start position, the left and right entries of an object fall together, leaving one
    // span per object.
    std::map<int32_t, int32_t> spans;
    for (PlayListEntry* e : placed)
        spans[e->ple_Start] = e->ple_End;
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans.begin()->first, end);
    EXPECT_EQ(spans.begin()->second, end + 225 * kFrames);
    EXPECT_EQ(std::next(spans.begin())->first, end + 225 * kFrames);
    EXPECT_EQ(std::next(spans.begin())->second, end + 600 * kFrames);
    for (PlayListEntry* e : placed) {
        // What each object sounds: the source of its span, by its zero
        // crossings.
        const bool first = e->ple_Start == end;
        // Both objects draw on the same pair of files, so the second one's source starts where the
        // first one's ends, at frame 132300, and runs on for 220500 frames.
        EXPECT_EQ(e->ple_SourceStart, first ? 0 : 225 * kFrames);
        EXPECT_EQ(e->ple_SourceEnd - e->ple_SourceStart, (first ? 225 : 375) * kFrames);
    }
    // The next grab makes the next files.
    Select({1});
    Click(1030);
    EXPECT_TRUE(fs::exists(HdFile("CDTracks2.HDP")));
    EXPECT_TRUE(fs::exists(HdFile(Deg("CDTracks2", 0))));
}

TEST_F(CdDialogsTest, AGrabThatEndsEarlyKeepsTheTracksBeforeOrNothing) {
    const platform::testing::CdImage withData =
        MakeSineImage(folder, "data", {2, 3, 4}, {440, 550, 660}, 2);
    // Each case breaks the grab at a known point. 375 kept sectors are tracks 1 and 2 (150 + 225).
    // The read error comes from cutting the bin to 475 sectors, 100 into track 3; it stays cut for
    // the last case, which needs only the first 375. That last case puts a directory where the
    // right channel's file belongs, so the file can't be opened.
    const struct {
        const char* what;
        bool dataImage;
        std::vector<int> selection;
        std::function<void(CdDialogsTest&)> before;
        uint32_t message;    // the message shown, 0 for none
        int32_t keptSectors; // -1: nothing of the grab is left
    } cases[] = {
        {"data track", true, {1, 2, 3, 4}, nullptr, IDS_CD_DATA_TRACK, 375},
        {"cancel in track 3",
         false,
         {1, 2, 3, 4},
         [](CdDialogsTest&) {
             CdCopyBlockHook = [] {
                 CAudioCopyDlg* dlg = CAudioCopyDlg::Open();
                 // The hook runs during the copy of earlier tracks too, so it cancels only once
                 // the dialog's text names track 3. By then tracks 1 and 2 are complete.
                 if (dlg != nullptr && dlg->text() == "Copier chanson CD No. 3")
                     dlg->onCancel();
             };
         },
         IDS_DAC_CANCELLED,
         375},
        {"cancel in track 1",
         false,
         {1, 2},
         [](CdDialogsTest&) {
             CdCopyBlockHook = [] {
                 if (CAudioCopyDlg* dlg = CAudioCopyDlg::Open())
                     dlg->onCancel();
             };
         },
         IDS_DAC_CANCELLED,
         -1},
        {"read error in track 3",
         false,
         {1, 2, 3},
         [bin = image.bin](CdDialogsTest&) { fs::resize_file(bin, (size_t{375} + 100) * 2352); },
         IDS_DAC_READ,
         375},
        {"right file refused",
         false,
         {1, 2},
         [](CdDialogsTest& t) { fs::create_directories(t.HdFile(Deg("CDTracks1", 1))); },
         IDS_CD_WAVE_OPEN_ERROR,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* song = OpenArrangement(2, c.what);
        ASSERT_NE(song, nullptr);
        CurrentProjekt = song;
        const int32_t end = GetArrangementEnd(song);
        Pin(c.dataImage ? withData.cue : image.cue);
        OpenTracks();
        Select(c.selection);
        // Runs after the list is open, so the rows are built from the undamaged image and the
        // trouble only starts with the grab.
        if (c.before)
            c.before(*this);
        if (c.message != 0)
            ExpectText(c.message);
        Click(1030);
        // Cleared at once, or the hook would cancel the grabs of the cases that follow.
        CdCopyBlockHook = nullptr;
        EXPECT_EQ(driver.pending(), 0u);
        // The right channel's name isn't checked here, because in the refused case the test's own
        // directory holds it. That directory is removed below; where there is none, the call does
        // nothing.
        if (c.keptSectors < 0) {
            for (const std::string& f : {std::string("CDTracks1.HDP"), Deg("CDTracks1", 0)})
                EXPECT_FALSE(fs::exists(HdFile(f))) << f;
            EXPECT_TRUE(ObjectsFrom(song, end).empty());
            fs::remove_all(HdFile(Deg("CDTracks1", 1)));
        } else {
            const std::vector<uint8_t> left = ReadAll(HdFile(Deg("CDTracks1", 0)));
            const std::vector<uint8_t> want =
                Channel(c.dataImage ? withData : image, 0, c.keptSectors, 0);
            ASSERT_GE(left.size(), want.size());
            // Comparing the end of the file also shows that nothing of the unfinished track is
            // left behind the kept ones.
            EXPECT_TRUE(std::equal(want.begin(), want.end(), left.end() - want.size()))
                << left.size() << " " << want.size();
            int32_t last = end;
            for (PlayListEntry* e : ObjectsFrom(song, end))
                last = std::max(last, e->ple_End);
            EXPECT_EQ(last, end + c.keptSectors * kFrames);
            // Two whole tracks of two channels. A partly copied third track would add entries and
            // move the last end.
            EXPECT_EQ(ObjectsFrom(song, end).size(), 4u);
        }
        tracks->destroy();
        if (theApp.DocTemplate())
            theApp.DocTemplate()->closeAllDocuments();
        // The next case expects the name CDTracks1 again, so this case's files go and the counter
        // returns to 1. The new driver drops any answers and seen boxes of this case.
        for (const auto& e : fs::directory_iterator(HDDirectory))
            if (e.path().filename().string().rfind("CDTracks", 0) == 0)
                fs::remove_all(e.path());
        CdGrabCounter = 1;
        driver = ScriptedModalDriver();
    }
}

TEST_F(CdDialogsTest, The22kHzConvertHalvesAndTooLittleSpaceAsks) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    CurrentProjekt = song;
    const int32_t end = GetArrangementEnd(song);
    OpenTracks();
    Select({1, 2});
    // Too little room: the question, and no grab on Annuler.
    platform::ScriptFreeSpace(1000);
    ScriptedModalDriver::Answer ask;
    ask.templateId = IDD_MESSAGE;
    ask.endCode = platform::IDCANCEL;
    ask.inspect = [](ModalRequest& r) {
        EXPECT_NE(r.value(IDC_MESSAGE_TEXT).find(" 1.000 "), std::string::npos);
        // Tracks 1 and 2 last 5 seconds: 882000 bytes plus a 128th, rounded down, are 888890,
        // shown with dots between the thousands like the 1000 bytes free.
        EXPECT_NE(r.value(IDC_MESSAGE_TEXT).find("888.890"), std::string::npos)
            << r.value(IDC_MESSAGE_TEXT);
    };
    driver.expect(ask);
    Click(1030);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_FALSE(fs::exists(HdFile("CDTracks1.HDP")));
    // Takes the scripted shortage away. Otherwise the next grab would ask about space again, with
    // no answer queued for that.
    platform::ScriptFreeSpace(-1);
    // At 22 kHz, Convert: the frames of both objects halved.
    OptionFlags |= 0x80000;
    driver.expectDialog(0, 1);
    Click(1030);
    EXPECT_EQ(driver.pending(), 0u);
    std::map<int32_t, int32_t> spans;
    for (PlayListEntry* e : ObjectsFrom(song, end))
        spans[e->ple_Start] = e->ple_End;
    ASSERT_EQ(spans.size(), 2u);
    // 150 sectors are 88200 frames, halved to 44100. The second object starts right there and ends
    // at 110250, half of 375 sectors, so converting leaves no gap between them.
    EXPECT_EQ(spans.begin()->second - spans.begin()->first, 150 * kFrames / 2);
    EXPECT_EQ(std::next(spans.begin())->first, end + 150 * kFrames / 2);
    EXPECT_EQ(std::next(spans.begin())->second, end + 375 * kFrames / 2);
}

TEST_F(CdDialogsTest, TheMediaTimerFollowsTheImageWithinHalfASecond) {
    OpenTracks();
    EXPECT_EQ(tracks->getItemText(1022), "CD introduit");
    EXPECT_EQ(Rows()->getCount(), 4);
    // Moving only the bin away stands for taking the disc out; the cue sheet stays in place and
    // the drive stays pinned.
    fs::rename(image.bin, image.bin + ".out");
    // No message is sent to the dialog. Moving the fixture's clock by 500 ms is enough for it to
    // notice the change, both here and when the disc comes back.
    clock.advance(500);
    EXPECT_EQ(tracks->getItemText(1022), "Pas de CD");
    EXPECT_EQ(Rows()->getCount(), 0);
    EXPECT_EQ(tracks->getItemText(321), "");
    fs::rename(image.bin + ".out", image.bin);
    clock.advance(500);
    EXPECT_EQ(tracks->getItemText(1022), "CD introduit");
    EXPECT_EQ(Rows()->getCount(), 4);
    // An image has no tray.
    EXPECT_FALSE(tracks->getItem(1031)->isEnabled());
    EXPECT_FALSE(tracks->getItem(1032)->isEnabled());
}

TEST_F(CdDialogsTest, TheConfigurationRefusesFewerThanTwiceTheSyncSectors) {
    TDriveInfo info = DriveR();
    // With 6 sync sectors, 10 is below the minimum of 12 and is refused, while 12 is just enough.
    // The pair 2 and 1 keeps that rule but is still refused, with another message whose text isn't
    // checked.
    const struct {
        const char* sectors;
        const char* sync;
        bool closes;
    } cases[] = {{"10", "6", false}, {"12", "6", true}, {"2", "1", false}, {"999", "9", true}};
    for (const auto& c : cases) {
        CDriveConfigDlg dlg(g_pMainFrame, info);
        ASSERT_TRUE(dlg.createModeless());
        dlg.setItemText(1017, c.sectors);
        dlg.setItemText(1018, c.sync);
        if (std::string(c.sectors) == "10")
            ExpectText(IDS_CD_SYNC_SECTORS);
        else if (!c.closes)
            driver.expectMessageBox(platform::IDOK);
        dlg.onOK();
        EXPECT_EQ(dlg.ended(), c.closes) << c.sectors;
        EXPECT_EQ(driver.pending(), 0u) << c.sectors;
        if (c.closes) {
            // The dialog writes accepted values back into the entry it was given. A refusal leaves
            // the dialog open, so destroy closes it in those cases.
            EXPECT_EQ(info.sectorsPerCycle, std::atoi(c.sectors));
            EXPECT_EQ(info.syncSectors, std::atoi(c.sync));
        }
        dlg.destroy();
    }
}

TEST_F(CdDialogsTest, TheSetupFileRoundTripsAndGarbageIsRefusedWithAMessage) {
    CDriveListDlg list(g_pMainFrame);
    ASSERT_TRUE(list.createModeless());
    list.drives().GetInfo(0).syncSectors = 7;
    const std::string cfg = (folder / "mine").string();
    ScriptedModalDriver::Answer save;
    save.kind = ModalKind::FileDialog;
    save.result = cfg;
    driver.expect(save);
    list.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(1008, platform::BN_CLICKED),
                     0);
    ASSERT_TRUE(fs::exists(cfg + ".cfg"));
    // An outside tool reads the value, so the file is shown to be a proper ini file and not just
    // something the dialog itself can load. Drive 0 of the map is section Drive1, and .cfg was
    // added to the chosen name.
    EXPECT_EQ(RunText("crudini --get '" + cfg + ".cfg' Drive1 SyncSectors"), "7\n");
    // Clears the 7 from memory, so that the 7 found after the second load can only have come from
    // the file.
    list.drives().Reset();
    std::ofstream(folder / "garbage.cfg") << "\x01\x02 not a table\n[Drive1]\nTarget=x\n";
    // The garbage goes first: it has to leave one drive with 3 sync sectors, and the good file
    // must still load after the refusal.
    for (const auto& [file, message] : std::vector<std::pair<std::string, uint32_t>>{
             {(folder / "garbage.cfg").string(), IDS_CD_SETUP_READ_ERROR}, {cfg + ".cfg", 0}}) {
        ScriptedModalDriver::Answer load;
        load.kind = ModalKind::FileDialog;
        load.result = file;
        driver.expect(load);
        if (message != 0)
            ExpectText(message);
        list.sendMessage(platform::WM_COMMAND,
                         platform::MakeCommandWParam(1025, platform::BN_CLICKED), 0);
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_EQ(list.drives().GetMaxDrives(), 1);
        EXPECT_EQ(list.drives().GetInfo(0).syncSectors, message != 0 ? 3 : 7);
    }
    list.destroy();
}

TEST_F(CdDialogsTest, ADamagedCueSheetSaysSoAndIsLeftAsItWas) {
    const std::string garbage = "FILE \"disc.bin\" BINARY\n  TRACK 01 NONSENSE\n    INDEX 77\n";
    // Overwrites the sheet after it was pinned, so the damage is only met when the track list
    // opens. The box is therefore queued before OpenTracks.
    std::ofstream(image.cue) << garbage;
    ScriptedModalDriver::Answer box;
    box.kind = ModalKind::MessageBox;
    box.inspect = [&](ModalRequest& r) {
        EXPECT_NE(r.text.find(image.cue), std::string::npos) << r.text;
        // The word is cut before its accented ending, so the check doesn't depend on how that
        // letter is encoded.
        EXPECT_NE(r.text.find("endommag"), std::string::npos) << r.text;
    };
    driver.expect(box);
    OpenTracks();
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(tracks->getItemText(1022), "Pas de CD");
    const std::vector<uint8_t> cue = ReadAll(image.cue);
    EXPECT_EQ(std::string(cue.begin(), cue.end()), garbage);
}

// The track list's play on the file device, moved by the test's clock.
class CdPlayTest : public CdDialogsTest {
protected:
    void SetUp() override {
        CdDialogsTest::SetUp();
        saved = CurrentPlaybackEnvironment();
        out = std::make_unique<platform::FileAudioBackend>((folder / "played.wav").string(),
                                                           audioClock, false);
        // The environment holds a plain pointer to the file device, which this fixture owns. The
        // device must therefore outlive any play, and TearDown closes it before putting the saved
        // environment back.
        InstallPlaybackEnvironment({out.get(), g_pMainFrame, nullptr, nullptr});
        disc = platform::testing::MakeCdImage(folder.string(), "pattern", {400, 300});
        Pin(disc.cue);
    }
    void TearDown() override {
        CloseOutput();
        InstallPlaybackEnvironment(saved);
        CdDialogsTest::TearDown();
    }
    // Ends the play and closes the file device, which then holds what was
    // played; the units' devices go before the backend they play on.
    void CloseOutput() {
        // Must come before Played, as the file is complete only once the device is gone. No play
        // may start afterwards, because the environment still names this device until TearDown.
        // TearDown calls this again, and resetting the empty pointer then does nothing.
        StopCdAudio();
        StopPreviewPlay();
        CloseAllPlayUnits();
        out.reset();
    }
    // One period is 10 ms, or 441 frames and 1764 bytes. The clock moves first, then the device
    // takes up the time that has passed, then waiting events are handled, so a longer stretch has
    // to go in these small steps.
    void Run(int periods) {
        for (int i = 0; i < periods; ++i) {
            audioClock.advance(10);
            out->service();
            platform::UiApplication::processEvents();
        }
    }
    // The frames the file holds (after its 44-byte header).
    std::vector<uint8_t> Played() {
        const std::vector<uint8_t> all = ReadAll(folder / "played.wav");
        return all.size() > 44 ? std::vector<uint8_t>(all.begin() + 44, all.end())
                               : std::vector<uint8_t>();
    }

    // Declared before the device that is built on it, so it is destroyed after it.
    platform::ManualClock audioClock;
    std::unique_ptr<platform::FileAudioBackend> out;
    PlaybackEnvironment saved;
    platform::testing::CdImage disc;
};

TEST_F(CdPlayTest, PlayThenStopSoundsAPrefixOfTheTrack) {
    OpenTracks();
    Select({1});
    Click(1026);
    ASSERT_TRUE(CdAudioPlaying());
    Run(60);
    Click(1027);
    EXPECT_FALSE(CdAudioPlaying());
    CloseOutput();
    const std::vector<uint8_t> played = Played();
    size_t sound = played.size();
    // Drops silence from the end in whole frames of 4 bytes, so that only sound is compared with
    // the track.
    while (sound >= 4 && played[sound - 1] == 0 && played[sound - 2] == 0 &&
           played[sound - 3] == 0 && played[sound - 4] == 0)
        sound -= 4;
    // 60 periods are about 105840 bytes. The lower bound, a quarter of a second, shows that
    // something really played; the upper one, the track's 940800 bytes, that the stop cut it
    // short.
    ASSERT_GT(sound, size_t{44100});
    ASSERT_LT(sound, size_t{400} * 2352);
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + sound, disc.bytes.begin()));
}

TEST_F(CdPlayTest, PauseThenResumeGoesOnWithNoGapAndNoRepeat) {
    OpenTracks();
    Select({1});
    Click(1026);
    Run(40);
    Click(1028);
    EXPECT_TRUE(CdAudioPaused());
    Run(30);
    Click(1029);
    EXPECT_FALSE(CdAudioPaused());
    Run(200);
    CloseOutput();
    const std::vector<uint8_t> played = Played();
    // The sound, with the silence of the pause taken out, is the track from
    // its start on.
    std::vector<uint8_t> sound;
    size_t silentFrames = 0;
    for (size_t i = 0; i + 4 <= played.size(); i += 4) {
        // Silent frames are counted and left out, so the comparison with the track and the check
        // for a gap stay separate.
        if (played[i] == 0 && played[i + 1] == 0 && played[i + 2] == 0 && played[i + 3] == 0) {
            ++silentFrames;
            continue;
        }
        sound.insert(sound.end(), played.begin() + i, played.begin() + i + 4);
    }
    // The file device keeps what was played: the pause leaves no mark.
    EXPECT_EQ(silentFrames, 0u);
    // 240 periods of 10 ms of sound: the 30 of the pause played nothing.
    EXPECT_NEAR(static_cast<double>(sound.size()), 240 * 1764.0, 8 * 1764.0);
    // The bytes must follow the track from its start without a break. A piece skipped or repeated
    // on resuming would shift everything after it and fail here.
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), disc.bytes.begin()));
}

TEST_F(CdPlayTest, AnArrangementsPlayStopsTheCd) {
    ProjektInfo* song = OpenArrangement(2);
    ASSERT_NE(song, nullptr);
    OpenTracks();
    Select({2});
    Click(1026);
    ASSERT_TRUE(CdAudioPlaying());
    // Space stops the track; the next starts the arrangement alone.
    TogglePlayback(song, 0);
    // The first toggle only stops the CD and doesn't start the arrangement. It takes the second
    // one to fill play unit 0 with the mix.
    EXPECT_FALSE(CdAudioPlaying());
    TogglePlayback(song, 0);
    EXPECT_EQ(Playback().PlayUnits[0].pu_SourceKind, SRC_MIX);
    EXPECT_FALSE(CdAudioPlaying());
    StopPlayback();

    // A track stopped with its own button leaves nothing playing: the next
    // Space starts the arrangement at once.
    Click(1026);
    ASSERT_TRUE(CdAudioPlaying());
    Click(1027);
    EXPECT_FALSE(CdAudioPlaying());
    TogglePlayback(song, 0);
    // A single toggle is enough this time: had the stop button left the CD counted as playing,
    // this toggle would have been spent on stopping it.
    EXPECT_NE(Playback().PlayingFlag.load(), 0);
    EXPECT_EQ(Playback().PlayUnits[0].pu_SourceKind, SRC_MIX);
    StopPlayback();
}

} // namespace
