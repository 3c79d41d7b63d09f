/*
 * Runs CdDrive against disc images made on the spot, so no hardware is needed. The fixture writes
 * a cue sheet and its data file into a temporary folder; each test opens the cue through
 * CdDrive::Open and compares what the drive tells with the known layout. Several tests then
 * rename, remove or rewrite the files under an open drive to play a disc change.
 */
#include "platform/cd/cd_drive.h"
#include "platform/cd/testing/cd_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The image has audio tracks of 300 and 200 sectors and a data track of 100, so tracks start at 0,
// 300 and 500 and the lead-out is at 600. The tests below count on these numbers.
class CdImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("cd-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        image_ = testing::MakeCdImage(dir_.string(), "disc", {300, 200}, 100);
    }
    void TearDown() override {
        // With an error code remove_all reports trouble here instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    testing::CdImage image_;
};

// Returns what the command prints on standard output. The exit status is dropped, and a command
// that cannot be started gives empty text, so callers judge by the text alone.
std::string RunText(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0)
        out.append(chunk.data(), n);
    ::pclose(p);
    return out;
}

TEST_F(CdImageTest, TheImageIsADiscForTheToolsAndForTheDrive) {
    // An independent tool reads the same cue sheet first, so a wrong image is told apart from a
    // wrong drive. Its error output is merged in to show up in the failure message.
    const std::string listing =
        RunText("cd-info --no-device-info --no-cddb --cue-file " + image_.cue + " 2>&1");
    EXPECT_NE(listing.find("Track List (1 - 3)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("000300 audio"), std::string::npos) << listing;
    EXPECT_NE(listing.find("000500 data"), std::string::npos) << listing;

    auto drive = CdDrive::Open(image_.cue);
    ASSERT_NE(drive, nullptr);
    ASSERT_TRUE(drive->hasDisc());
    ASSERT_EQ(drive->trackCount(), 3);
    const struct {
        int track;
        int32_t start, length;
        uint32_t data;
    } expected[] = {{1, 0, 300, 0}, {2, 300, 200, 0}, {3, 500, 100, 1}};
    for (const auto& e : expected) {
        CdTrackInfo info;
        ASSERT_TRUE(drive->trackInfo(e.track, &info));
        EXPECT_EQ(info.startSector, e.start);
        EXPECT_EQ(info.lengthSectors, e.length);
        EXPECT_EQ(info.dataTrack, e.data);
        EXPECT_EQ(info.channels, 2);
    }
    // Track numbers start at 1, so 0 is refused.
    EXPECT_FALSE(drive->trackInfo(0, nullptr));
    EXPECT_EQ(drive->leadOutSector(), 600);
    EXPECT_EQ(drive->discLabel(), "Audio CD");
    EXPECT_NE(drive->discSerial(), 0u);

    // Track 2 read in chunks equals the image's bytes.
    std::vector<uint8_t> track(200 * kCdSectorBytes);
    // Reads 26 sectors at a time; 200 is 7 * 26 + 18, so the last read asks for 18.
    for (int32_t s = 0; s < 200; s += 26)
        ASSERT_EQ(
            drive->readSectors(300 + s, std::min(26, 200 - s), track.data() + s * kCdSectorBytes),
            std::min(26, 200 - s));
    EXPECT_TRUE(
        std::equal(track.begin(), track.end(), image_.bytes.begin() + 300 * kCdSectorBytes));
    EXPECT_EQ(drive->lastError(), kCdOk);
    // Sectors 590 to 609 run past the lead-out at 600. The read is refused as a whole, not
    // shortened to the 10 sectors that exist.
    EXPECT_EQ(drive->readSectors(590, 20, track.data()), 0);
    EXPECT_EQ(drive->lastError(), kCdErrRange);
}

TEST_F(CdImageTest, TheSerialTellsDiscsOfOneLayoutApartAndStaysForTheSameDisc) {
    // Same track lengths, different last argument: the layouts agree, so the serials must differ
    // for another reason than the table of contents.
    const testing::CdImage other = testing::MakeCdImage(dir_.string(), "other", {300, 200}, 100, 1);
    auto first = CdDrive::Open(image_.cue);
    auto second = CdDrive::Open(other.cue);
    ASSERT_TRUE(first && first->hasDisc() && second && second->hasDisc());
    EXPECT_EQ(first->leadOutSector(), second->leadOutSector());
    EXPECT_NE(first->discSerial(), second->discSerial());
    // The same disc again, in another drive or after a refresh.
    const uint32_t serial = first->discSerial();
    EXPECT_EQ(CdDrive::Open(image_.cue)->discSerial(), serial);
    ASSERT_TRUE(first->refresh());
    EXPECT_EQ(first->discSerial(), serial);
    uint8_t data[16];
    first->discData(data);
    // Bytes 12 to 15 hold the serial, lowest byte first. The cast keeps the top byte's shift out
    // of the sign bit of an int.
    EXPECT_EQ(data[12] | data[13] << 8 | data[14] << 16 | uint32_t(data[15]) << 24, serial);
}

TEST_F(CdImageTest, AnImageThatGoesAwayIsADriveWithoutDisc) {
    auto drive = CdDrive::Open(image_.cue);
    ASSERT_NE(drive, nullptr);
    // Only the cue sheet goes. The drive object lives on, and refresh() has to forget the disc it
    // knew.
    fs::remove(image_.cue);
    EXPECT_FALSE(drive->refresh());
    EXPECT_FALSE(drive->hasDisc());
    EXPECT_EQ(drive->trackCount(), 0);
    uint8_t sector[kCdSectorBytes];
    EXPECT_EQ(drive->readSectors(0, 1, sector), 0);
    EXPECT_EQ(drive->lastError(), kCdErrNoDisc);
    uint8_t data[16];
    drive->discData(data);
    // Without a disc all 16 bytes are written as zero, not left as they were.
    EXPECT_EQ(std::count(data, data + 16, 0), 16);
}

// An image names itself and offers the speeds of a small drive; the speed
// set is what it reports, even one it does not list.
TEST_F(CdImageTest, AnImageIdentifiesItselfAndOffersItsSpeedTable) {
    std::unique_ptr<CdDrive> drive = CdDrive::Open(image_.cue);
    ASSERT_NE(drive, nullptr);
    const CdDriveIdentity id = drive->identity();
    EXPECT_EQ(id.vendor, "IMAGE");
    EXPECT_EQ(id.model, "disc.cue");
    EXPECT_EQ(drive->speedCount(), 0) << "the table is read on request";
    drive->refreshSpeeds();
    // One times playing speed is 75 sectors of 2352 bytes a second, 176400; the next two are
    // double and four times that.
    const std::vector<uint32_t> expected = {176400, 352800, 705600, kCdSpeedReserved,
                                            kCdSpeedMaximum};
    ASSERT_EQ(drive->speedCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(drive->speedAt(static_cast<int>(i)), expected[i]) << i;
    // The table has indexes 0 to 4; an index off either end answers 0.
    EXPECT_EQ(drive->speedAt(5), 0u);
    EXPECT_EQ(drive->speedAt(-1), 0u);
    EXPECT_EQ(drive->currentSpeed(), kCdSpeedMaximum);
    // 1000000 is not in the table and must still be reported back unchanged.
    for (uint32_t speed : {352800u, 1000000u, kCdSpeedMaximum}) {
        drive->setSpeed(speed);
        EXPECT_EQ(drive->currentSpeed(), speed);
    }
}

// The media-changed query of an image follows its two files: a change is
// told once, and refresh() reads what is there then.
TEST_F(CdImageTest, AnImageTellsEachChangeOfItsFilesOnce) {
    std::unique_ptr<CdDrive> drive = CdDrive::Open(image_.cue);
    ASSERT_NE(drive, nullptr);
    // Opening counts as having seen the files, so a fresh drive tells no change.
    EXPECT_FALSE(drive->mediaChanged());
    // The steps build on each other: each starts from the files the one before left, so their
    // order matters.
    const struct {
        const char* what;
        std::function<void()> change;
        bool disc;
    } steps[] = {
        {"bin gone", [&] { fs::rename(image_.bin, image_.bin + ".away"); }, false},
        {"bin back", [&] { fs::rename(image_.bin + ".away", image_.bin); }, true},
        {"cue gone", [&] { fs::remove(image_.cue); }, false},
        {"other disc",
         [&] {
             testing::MakeCdImage(dir_.string(), "disc", {100, 100, 100});
         },
         true},
    };
    for (const auto& s : steps) {
        s.change();
        EXPECT_TRUE(drive->mediaChanged()) << s.what;
        // The result is not checked, because some steps leave no disc. The read below tells
        // whether there is one.
        drive->refresh();
        EXPECT_FALSE(drive->mediaChanged()) << s.what;
        uint8_t sector[kCdSectorBytes];
        EXPECT_EQ(drive->readSectors(0, 1, sector) == 1, s.disc) << s.what;
    }
    EXPECT_EQ(drive->trackCount(), 3);
    // An image has no tray.
    EXPECT_FALSE(drive->openTray());
    EXPECT_FALSE(drive->closeTray());
}

TEST_F(CdImageTest, TheCopyPermitFlagComesFromTheCueSheet) {
    std::string cue;
    {
        // The inner block closes the file before it is written again below.
        std::ifstream in(image_.cue);
        cue.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t second = cue.find("TRACK 02");
    ASSERT_NE(second, std::string::npos);
    // A FLAGS line belongs to the TRACK line above it, so it goes right after that line's end.
    cue.insert(cue.find('\n', second) + 1, "    FLAGS DCP\n");
    // The unnamed stream is flushed and closed at the end of this statement, before the drive
    // opens the file.
    std::ofstream(image_.cue) << cue;
    std::unique_ptr<CdDrive> drive = CdDrive::Open(image_.cue);
    CdTrackInfo one, two;
    ASSERT_TRUE(drive->trackInfo(1, &one));
    ASSERT_TRUE(drive->trackInfo(2, &two));
    EXPECT_EQ(one.copyPermit, 0u);
    EXPECT_EQ(two.copyPermit, 1u);
}

} // namespace
} // namespace platform
