#include "platform/drives/drives.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile/ini_file.h"

using platform::DriveTable;
using platform::DriveType;

namespace {

constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:40 / /proc rw - proc proc rw\n"
    "51 22 11:0 / /media/user/SONGS\\040CD ro,relatime shared:9 - iso9660 /dev/sr0 ro\n"
    "52 22 8:33 / /media/user/STICK rw shared:10 - vfat /dev/sdc1 rw\n"
    "53 22 8:17 / /srv/data rw shared:11 - ext4 /dev/sdb1 rw\n";

TEST(PlatformDrives, MountTableGivesLettersInOrderAndPinsReplaceThem) {
    platform::IniFile settings;
    settings.parse("[Drives]\nG=/tmp/pinned/\nbad=/x\n");
    DriveTable table = DriveTable::FromMountInfo(kMountInfo, "/home/user", &settings);

    ASSERT_NE(table.find('c'), nullptr);
    EXPECT_EQ(table.find('C')->folder, "/home/user");
    ASSERT_NE(table.find('D'), nullptr);
    EXPECT_EQ(table.find('D')->folder, "/media/user/SONGS CD");
    EXPECT_EQ(table.type('D'), DriveType::CdRom);
    EXPECT_EQ(table.label('D'), "SONGS CD");
    EXPECT_EQ(table.type('E'), DriveType::Removable);
    EXPECT_EQ(table.find('F'), nullptr) << "a fixed disk outside /media gets no letter";
    ASSERT_NE(table.find('G'), nullptr);
    EXPECT_EQ(table.find('G')->folder, "/tmp/pinned");
    EXPECT_EQ(table.type('Z'), DriveType::NoRoot);
}

TEST(PlatformDrives, StoredPathsAreTranslatedThroughTheTable) {
    DriveTable table;
    table.setDrive('C', "/home/u");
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
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(table.translate(c.stored, &out), c.ok) << c.stored;
        EXPECT_EQ(out, c.linux) << c.stored;
    }
    EXPECT_EQ(table.letterOf("/mnt/e/Samples/a.wav"), 'E');
    EXPECT_EQ(table.letterOf("/mnt/elsewhere"), 0);
    EXPECT_EQ(table.letterOf("/home/u"), 'C');
}

TEST(PlatformDrives, ScriptedChangesAndFreeSpace) {
    auto dir = std::filesystem::temp_directory_path() / "brivio-drives-test";
    std::filesystem::create_directories(dir);
    DriveTable table;
    table.setDrive('D', dir.string(), DriveType::CdRom, "DISC");
    uint64_t freeBytes = 0;
    EXPECT_TRUE(table.freeSpace('D', &freeBytes));
    EXPECT_FALSE(table.freeSpace('X', &freeBytes));
    table.setDrive('X', (dir / "missing").string());
    EXPECT_FALSE(table.freeSpace('X', &freeBytes)) << "a folder that is gone is no drive";
    uint32_t before = table.changeCount();
    table.removeDrive('D');
    EXPECT_EQ(table.changeCount(), before + 1);
    EXPECT_EQ(table.find('D'), nullptr);

    DriveTable* previous = platform::InstallDriveTable(&table);
    EXPECT_EQ(&platform::Drives(), &table);
    platform::InstallDriveTable(previous);
    std::filesystem::remove_all(dir);
}

} // namespace
