/*
 * Tests the drive table against literal mount text and temporary folders, so that no result
 * depends on the media of the machine. The cases go from building a table, through path
 * translation and free space, to the order in which a listener hears changes. Folders on disk
 * carry the process id in their names and are removed at the end of their test. The last case
 * starts a real mount watcher and only checks that it runs.
 */
#include "platform/drives/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/profile/ini_file.h"

using platform::DriveTable;
using platform::DriveType;

namespace {

// Lines in the format of /proc/self/mountinfo, where a space in a mount point is written as octal
// \040; the C++ literal doubles the backslash. Two mounts lie under /media and should get letters;
// root, proc and the ext4 disk at /srv/data should not.
constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:40 / /proc rw - proc proc rw\n"
    "51 22 11:0 / /media/user/SONGS\\040CD ro,relatime shared:9 - iso9660 /dev/sr0 ro\n"
    "52 22 8:33 / /media/user/STICK rw shared:10 - vfat /dev/sdc1 rw\n"
    "53 22 8:17 / /srv/data rw shared:11 - ext4 /dev/sdb1 rw\n";

TEST(PlatformDrives, MountTableGivesLettersInOrderAndPinsReplaceThem) {
    platform::IniFile settings;
    // The pins cover a folder with a trailing slash, a key that is not a single letter, the
    // "cdrom:" prefix in both cases, and a ".CUE" path that counts as an optical drive without any
    // prefix.
    settings.parse("[Drives]\nG=/tmp/pinned/\nbad=/x\nR=cdrom:/tmp/discs/disc.cue\n"
                   "S=CDROM:/dev/sr3\nT=/tmp/other.CUE\n");
    DriveTable table = DriveTable::FromMountInfo(kMountInfo, "/home/user", &settings);

    ASSERT_NE(table.find('c'), nullptr);
    EXPECT_EQ(table.find('C')->folder, "/home/user");
    ASSERT_NE(table.find('D'), nullptr);
    // The iso9660 mount comes first in the text and so takes D, with \040 decoded to a space; the
    // vfat stick after it takes E.
    EXPECT_EQ(table.find('D')->folder, "/media/user/SONGS CD");
    EXPECT_EQ(table.type('D'), DriveType::CdRom);
    EXPECT_EQ(table.label('D'), "SONGS CD");
    EXPECT_EQ(table.type('E'), DriveType::Removable);
    EXPECT_EQ(table.find('F'), nullptr) << "a fixed disk outside /media gets no letter";
    ASSERT_NE(table.find('G'), nullptr);
    // The slash that ended the pinned path is gone, so joining a stored path to the folder cannot
    // double it.
    EXPECT_EQ(table.find('G')->folder, "/tmp/pinned");
    EXPECT_EQ(table.type('Z'), DriveType::NoRoot);
    // Pinned CD-ROM drives: an image or a device, with no folder.
    for (const auto& [letter, device] :
         {std::pair{'R', "/tmp/discs/disc.cue"}, std::pair{'S', "/dev/sr3"},
          std::pair{'T', "/tmp/other.CUE"}}) {
        ASSERT_NE(table.find(letter), nullptr) << letter;
        EXPECT_EQ(table.type(letter), DriveType::CdRom) << letter;
        EXPECT_EQ(table.find(letter)->device, device) << letter;
        EXPECT_EQ(table.find(letter)->folder, "") << letter;
    }
}

TEST(PlatformDrives, StoredPathsAreTranslatedThroughTheTable) {
    DriveTable table;
    table.setDrive('C', "/home/u");
    // A lower-case letter and a trailing slash on purpose: the cases below expect both to be
    // normalised.
    table.setDrive('e', "/mnt/e/");
    struct Case {
        const char* stored;
        bool ok;
        const char* linux;
    } cases[] = {
        {"C:\\HDP\\song.hdp", true, "/home/u/HDP/song.hdp"},
        {"e:/Samples\\loop.wav", true, "/mnt/e/Samples/loop.wav"},
        {"E:", true, "/mnt/e"},
        {"Q:\\x.wav", false, ""},
        {"relative\\name.wav", true, "relative/name.wav"},
        {"/plain/linux/path", true, "/plain/linux/path"},
    };
    // A missing letter must leave out empty, while paths without a letter succeed and only have
    // their separators turned.
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(table.translate(c.stored, &out), c.ok) << c.stored;
        EXPECT_EQ(out, c.linux) << c.stored;
    }
    EXPECT_EQ(table.letterOf("/mnt/e/Samples/a.wav"), 'E');
    // "/mnt/elsewhere" starts with the characters of "/mnt/e" but is not inside it, so the match
    // has to end at a path component.
    EXPECT_EQ(table.letterOf("/mnt/elsewhere"), 0);
    EXPECT_EQ(table.letterOf("/home/u"), 'C');
}

TEST(PlatformDrives, ScriptedChangesAndFreeSpace) {
    auto dir = std::filesystem::temp_directory_path() /
               ("brivio-drives-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    DriveTable table;
    table.setDrive('D', dir.string(), DriveType::CdRom, "DISC");
    uint64_t freeBytes = 0;
    EXPECT_TRUE(table.freeSpace('D', &freeBytes));
    EXPECT_FALSE(table.freeSpace('X', &freeBytes));
    // Setting a drive does not need the folder to exist; the query on it is what fails.
    table.setDrive('X', (dir / "missing").string());
    EXPECT_FALSE(table.freeSpace('X', &freeBytes)) << "a folder that is gone is no drive";
    // Read after both setDrive calls, so the difference counts the removal alone.
    uint32_t before = table.changeCount();
    table.removeDrive('D');
    EXPECT_EQ(table.changeCount(), before + 1);
    EXPECT_EQ(table.find('D'), nullptr);

    DriveTable* previous = platform::InstallDriveTable(&table);
    EXPECT_EQ(&platform::Drives(), &table);
    // The table is a local of this test, so the previous one goes back before it is destroyed.
    platform::InstallDriveTable(previous);
    std::filesystem::remove_all(dir);
}

// The 16-digit case keeps the last eight digits, 89ABCDEF, while the long UUID keeps its first
// eight, 9A2E5F3C. Text without hex digits gives 0, the value for an unknown serial.
TEST(PlatformDrives, SerialsFromUuids) {
    const struct {
        const char* uuid;
        uint32_t serial;
    } cases[] = {
        {"ABCD-1234", 0xABCD1234u},
        {"0123456789ABCDEF", 0x89ABCDEFu},
        {"9a2e5f3c-1b7d-4c1e-8f00-112233445566", 0x9A2E5F3Cu},
        {"", 0},
        {"--", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SerialFromUuid(c.uuid), c.serial) << c.uuid;
}

// Scripted media come and go: the listener hears each change, a drive whose
// folder is gone holds no medium, and an update from a fresh table is told as
// the removals and arrivals it makes.
TEST(PlatformDrives, VolumesAndChangeNotices) {
    auto dir = std::filesystem::temp_directory_path() /
               ("brivio-drives-volume-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "cd");
    std::filesystem::create_directories(dir / "Stick/Samples");
    DriveTable table;
    std::vector<std::pair<char, platform::DriveChange>> heard;
    table.setChangeListener([&](char l, platform::DriveChange c) { heard.push_back({l, c}); });
    platform::Drive cd = platform::MakeDrive('E', (dir / "cd").string(), DriveType::CdRom, "SONGS");
    // A serial other than 0 is already known, so volumeInfo has no need to ask libblkid about a
    // device.
    cd.serial = 0x1234;
    cd.fileSystem = "iso9660";
    table.setDrive(cd);
    platform::VolumeInfo v;
    ASSERT_TRUE(table.volumeInfo('e', &v));
    EXPECT_EQ(v.label, "SONGS");
    EXPECT_EQ(v.serial, 0x1234u);
    EXPECT_EQ(v.fileSystem, "iso9660");
    EXPECT_FALSE(table.volumeInfo('F', &v));
    // The drive stays in the table and only its folder goes, as when a disc is taken out; this
    // tells the listener nothing.
    std::filesystem::remove(dir / "cd");
    EXPECT_FALSE(table.volumeInfo('E', &v)) << "no folder, no medium";

    DriveTable fresh;
    fresh.setDrive('F', (dir / "Stick").string(), DriveType::Removable, "STICK");
    // The fresh table lacks E and adds F, so the update is heard as one removal followed by one
    // arrival.
    table.update(fresh);
    using C = platform::DriveChange;
    const std::vector<std::pair<char, C>> expected = {
        {'E', C::Arrival}, {'E', C::RemoveComplete}, {'F', C::Arrival}};
    EXPECT_EQ(heard, expected);
    table.update(fresh);
    EXPECT_EQ(heard.size(), 3u) << "an unchanged table tells nothing";

    std::string out;
    // Neither the file nor a STICK folder inside the drive exists here; the call still returns
    // true because the letter is known.
    ASSERT_TRUE(table.translateExisting("f:\\STICK\\..\\stick\\samples\\new.wav", &out));
    // Made after the lookup above in the same drive, so the next call has to find an entry that
    // was not there before.
    std::ofstream((dir / "Stick/Samples/Loop.WAV").string()) << "x";
    ASSERT_TRUE(table.translateExisting("F:\\samples\\loop.wav", &out));
    EXPECT_EQ(out, (dir / "Stick/Samples/Loop.WAV").string());
    ASSERT_TRUE(table.translateExisting("F:/SAMPLES/none.wav", &out));
    // Although Samples exists, the result keeps the caller's SAMPLES: without a match for the
    // whole path, no component is corrected.
    EXPECT_EQ(out, (dir / "Stick/SAMPLES/none.wav").string()) << "nothing matches: as translated";
    std::filesystem::remove_all(dir);
}

// The watcher's destructor has to stop its thread for this test to end. The call count is not
// checked, since mounts of the machine may change meanwhile.
TEST(PlatformDrives, MountWatcherStartsAndStops) {
    int calls = 0;
    platform::MountWatcher watcher([&] { ++calls; });
    EXPECT_TRUE(watcher.running());
}

} // namespace
