/*
 * Checks the list of CD-ROM letters, the drive map with its stored form, and the search for SCSI
 * devices in a sysfs tree. The fixture installs its own drive table in place of the current one
 * and makes a disc image in a scratch folder, which tests then put behind a letter. The functions
 * under test see these drives through the installed table. The letter list is global, so each test
 * has to leave it switched off.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "arranger/tools/cd_drives.h"
#include "platform/cd/testing/cd_image.h"
#include "platform/drives/drives.h"

namespace {

namespace fs = std::filesystem;

class CdDrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart; the removal clears
        // what an earlier run with the same id left.
        dir = fs::path(::testing::TempDir()) / ("cd_drives_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        image = platform::testing::MakeCdImage(dir.string(), "disc", {150, 225});
        table.setDrive('C', (dir / "home").string());
        previous = platform::InstallDriveTable(&table);
    }
    void TearDown() override {
        // The CD setting goes off while the test's table is still installed. The previous table
        // must be back before the fixture, and with it the member table, is destroyed.
        FindCdRomDrives(false);
        platform::InstallDriveTable(previous);
        fs::remove_all(dir);
    }
    // The drive's device is the path of the cue sheet, so several letters can share the one image.
    void PinImage(char letter) {
        platform::Drive cd = platform::MakeDrive(letter, {}, platform::DriveType::CdRom);
        cd.device = image.cue;
        table.setDrive(cd);
    }

    fs::path dir;
    platform::testing::CdImage image;
    platform::DriveTable table;
    platform::DriveTable* previous = nullptr;
};

TEST_F(CdDrivesTest, TheLetterListFollowsTheDriveTableWhileTheCdSettingIsOn) {
    PinImage('R');
    FindCdRomDrives(true);
    EXPECT_EQ(std::string(CdDriveLetters), "r                         ");
    EXPECT_EQ(CdDriveIndex("R:\\track.wav"), 0);
    // Changing the table is enough here, without a second FindCdRomDrives. E sorts before R, so
    // R's index moves from 0 to 1.
    PinImage('E');
    EXPECT_EQ(std::string(CdDriveLetters).substr(0, 3), "er ");
    EXPECT_EQ(CdDriveIndex("r:\\"), 1);
    // C is no CD-ROM drive and still gives 0, the index of the first one, so a 0 alone does not
    // tell that a letter was found.
    EXPECT_EQ(CdDriveIndex("c:\\"), 0);
    table.removeDrive('E');
    EXPECT_EQ(CdDriveIndex("R:"), 0);
    FindCdRomDrives(false);
    EXPECT_EQ(std::string(CdDriveLetters), std::string(26, ' '));
    // With the setting off, a change of the table no longer fills the list.
    PinImage('E');
    EXPECT_EQ(CdDriveIndex("e:"), 0);
    EXPECT_EQ(std::string(CdDriveLetters), std::string(26, ' '));
}

TEST_F(CdDrivesTest, ResetMakesADriveOfEachCdRomLetterAndAPinnedImageIsOne) {
    PinImage('R');
    CMapDrive map;
    map.Reset();
    ASSERT_EQ(map.GetMaxDrives(), 1);
    const TDriveInfo& d = map.GetInfo(0);
    EXPECT_TRUE(d.byLetter());
    EXPECT_EQ(d.letter(), 'R');
    EXPECT_STREQ(d.name, "disc.cue");
    EXPECT_STREQ(CdDriveTypeName(d.type), "Disc image (BIN/CUE)");
    EXPECT_EQ(d.sectorsPerCycle, 27);
    EXPECT_EQ(CdDeviceOf(d), image.cue);
    // The record's reading parameters reach the drive.
    TDriveInfo tuned = d;
    // A cycle of 0 sectors comes out as 27, the same number that Reset puts in the record; the
    // other two values pass through unchanged.
    tuned.sectorsPerCycle = 0;
    tuned.syncSectors = 5;
    tuned.copyMode = 2;
    const platform::CdReadSettings s = CdReadSettingsOf(tuned);
    EXPECT_EQ(s.maxSectors, 27);
    EXPECT_EQ(s.syncSectors, 5);
    EXPECT_EQ(s.mode, 2);
    for (int i = 0; i < kCdDriveTypes; ++i)
        EXPECT_STRNE(CdDriveTypeName(i), "") << i;
    EXPECT_STREQ(CdDriveTypeName(kCdDriveTypes), "");
}

TEST_F(CdDrivesTest, AnAddressFindsTheDeviceOfThatAddressUnderSysfs) {
    const fs::path root = dir / "sys";
    for (const char* a : {"0:0:0:0/block/sda", "1:0:3:0/block/sr0", "2:1:5:1/block/sr1",
                          "2:0:5:1/block/sr2", "4:0:6:0/generic"})
        fs::create_directories(root / "bus/scsi/devices" / a);
    // The folder names read host:channel:target:lun. Host 2, target 5, lun 1 exists on channels 0
    // and 1, and the expected sr2 is the one on channel 0. Address 4:0:6:0 exists but has no block
    // folder, so it gives an empty name like the absent ones.
    const struct {
        int host, target, lun;
        const char* device;
    } cases[] = {{1, 3, 0, "/dev/sr0"}, {2, 5, 1, "/dev/sr2"}, {0, 0, 0, "/dev/sda"},
                 {1, 3, 1, ""},         {4, 6, 0, ""},         {7, 7, 7, ""}};
    for (const auto& c : cases) {
        TDriveInfo d;
        d.hostAdapter = c.host;
        d.target = c.target;
        d.lun = c.lun;
        EXPECT_EQ(CdDeviceOf(d, root.string()), c.device) << c.host << c.target << c.lun;
    }
    EXPECT_EQ(ScsiCdDevice(1, 3, 0, (dir / "nothing").string()), "");
}

TEST_F(CdDrivesTest, TheTableRoundTripsAsAnIniFileAndGarbageLoadsNothing) {
    PinImage('R');
    CMapDrive map;
    map.Reset();
    TDriveInfo scsi;
    scsi.setName("<New Drive>");
    scsi.hostAdapter = 1;
    scsi.target = 4;
    scsi.lun = 2;
    scsi.type = 8;
    scsi.sectorsPerCycle = 40;
    scsi.syncSectors = 9;
    scsi.copyMode = 1;
    map.AppendInfo(scsi);
    const std::string cfg = (dir / "drives.cfg").string();
    ASSERT_TRUE(map.Store(cfg));
    CMapDrive back;
    ASSERT_TRUE(back.Read(cfg));
    ASSERT_EQ(back.GetMaxDrives(), 2);
    EXPECT_STREQ(back.GetInfo(0).name, "disc.cue");
    EXPECT_EQ(back.GetInfo(0).letter(), 'R');
    EXPECT_STREQ(back.GetInfo(1).name, "<New Drive>");
    EXPECT_EQ(back.GetInfo(1).hostAdapter, 1);
    EXPECT_EQ(back.GetInfo(1).target, 4);
    EXPECT_EQ(back.GetInfo(1).lun, 2);
    EXPECT_EQ(back.GetInfo(1).type, 8);
    EXPECT_EQ(back.GetInfo(1).sectorsPerCycle, 40);
    EXPECT_EQ(back.GetInfo(1).syncSectors, 9);
    EXPECT_EQ(back.GetInfo(1).copyMode, 1);
    // Reads one value with the crudini program, which has to be installed, so the file is checked
    // by a parser other than Read. The value goes through a file because std::system returns only
    // a status.
    const auto crudini = [&](const char* section, const char* key) {
        const std::string out = (dir / "value").string();
        std::system(
            ("crudini --get '" + cfg + "' " + section + " " + key + " > '" + out + "'").c_str());
        std::ifstream in(out);
        std::string v;
        std::getline(in, v);
        return v;
    };
    EXPECT_EQ(crudini("Drives", "Count"), "2");
    EXPECT_EQ(crudini("Drive2", "SectorsPerCycle"), "40");
    EXPECT_EQ(crudini("Drive1", "Name"), "disc.cue");

    // The binary text passes its length of 10 explicitly, since a plain literal would end at its
    // first zero byte. SyncSectors 12 is the out of range value; the tables after it use 3.
    const struct {
        const char* what;
        std::string text;
    } bad[] = {
        {"binary", std::string("\x7f"
                               "ELF\x02\x01\x01\0\0\0",
                               10)},
        {"no table", "[Other]\nCount=1\n"},
        {"sync out of range", "[Drives]\nCount=1\n[Drive1]\nName=x\nHostAdapter=0\nTarget=0\n"
                              "Lun=0\nType=0\nSectorsPerCycle=27\nSyncSectors=12\nCopyMode=0\n"},
        {"missing drive", "[Drives]\nCount=2\n[Drive1]\nName=x\nHostAdapter=0\nTarget=0\n"
                          "Lun=0\nType=0\nSectorsPerCycle=27\nSyncSectors=3\nCopyMode=0\n"},
        {"not a number", "[Drives]\nCount=1\n[Drive1]\nName=x\nHostAdapter=zero\nTarget=0\n"
                         "Lun=0\nType=0\nSectorsPerCycle=27\nSyncSectors=3\nCopyMode=0\n"},
    };
    // The map still holds the two drives read before, so a failed Read must leave them in place,
    // even when it fails at the second drive after a good first one.
    for (const auto& b : bad) {
        std::ofstream((dir / "bad.cfg").string(), std::ios::binary) << b.text;
        EXPECT_FALSE(back.Read((dir / "bad.cfg").string())) << b.what;
        EXPECT_EQ(back.GetMaxDrives(), 2) << b.what;
    }
    EXPECT_FALSE(back.Read((dir / "missing.cfg").string()));
    EXPECT_FALSE(back.Read(dir.string()));
    EXPECT_EQ(back.GetMaxDrives(), 2);
}

} // namespace
