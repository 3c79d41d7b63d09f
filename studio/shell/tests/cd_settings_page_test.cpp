/*
 * Runs the CD page of the options sheet, on drives made from disc images, and checks what it
 * shows, what it applies to the drive and what lands in the ini file. The fixture installs
 * resources, a modal driver and a drive table for the whole program; a test adds its drives, opens
 * the media manager and hands RunSheet a lambda that acts as the user while the sheet is up. Most
 * checks of the result then go past the page, to the manager or to the file read afresh. The last
 * test needs none of this and records the messages sent to a bare window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cd/testing/cd_image.h"
#include "platform/drives/drives.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/options_ids.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/dialogs/cd_settings_page.h"
#include "studio/shell/dialogs/options_sheet.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// Drive numbers count from A = 0, so D is 3, the value the first test finds stored as "drivenum".
constexpr int kDriveD = 3, kDriveE = 4;

// The installed resources, driver and drive table are members of the fixture, and the program
// holds bare pointers to them, so TearDown has to withdraw each one before the members are
// destroyed.
class CdSettingsPageTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        fs::create_directories(root / "c");
        // C is a fixed disk, so the table is never empty, yet it holds no CD drive until a test
        // adds one.
        drives.setDrive('C', (root / "c").string(), DriveType::Fixed, "DISK");
        previous = InstallDriveTable(&drives);
    }
    // The manager goes first, while the drive table and the resources it worked with are still
    // installed. The driver's checks come last: a box that no test expected, or an expected one
    // that never came up, fails the test here even when its own checks passed.
    void TearDown() override {
        io.reset();
        InstallDriveTable(previous);
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        EXPECT_EQ(driver.pending(), 0u);
        ControlFixture::TearDown();
    }
    // A CD drive on a disc image of its own.
    void AddImageDrive(char letter, const std::string& name, uint32_t seed) {
        // The name serves for the folder and for the cue file the page lists: "disc" gives the row
        // "D: IMAGE - disc.cue". Two drives in one test need different names, or they would share
        // a folder.
        fs::create_directories(root / name);
        const CdImage image =
            platform::testing::MakeCdImage((root / name).string(), name, {300, 200}, 0, seed);
        Drive d = MakeDrive(letter, (root / "none").string(), DriveType::CdRom, "");
        d.device = image.cue;
        drives.setDrive(d);
    }
    // Kept out of SetUp so that a test can put its drives into the table before the manager is
    // made.
    void OpenManager() { io = std::make_unique<CMediaIO>(false); }
    // Loads the file anew on each call, so it sees what has really been written at that moment,
    // even in the middle of a sheet's run. The two fallback texts tell a missing file from a
    // missing key when a check fails.
    std::string IniValue(const std::string& section, const char* key) {
        IniFile ini;
        if (!ini.load(StudioIniPath()))
            return "<no file>";
        return ini.getString(section, key, "<missing>");
    }
    // Null when the page has no such item or the item is no combo box. Rows turns that into an
    // empty list; the other callers use the pointer unchecked.
    static ComboBoxControl* Combo(Dialog& page, int id) {
        return dynamic_cast<ComboBoxControl*>(page.getItem(id));
    }
    static std::vector<std::string> Rows(Dialog& page, int id) {
        std::vector<std::string> rows;
        if (ComboBoxControl* c = Combo(page, id))
            for (int i = 0; i < c->getCount(); ++i)
                rows.push_back(c->getLBText(i));
        return rows;
    }
    static void PickDrive(Dialog& page, int row) {
        Combo(page, IDC_CD_DRIVE)->setCurSel(row);
        // Setting the selection from code sends no notification, as in Windows, so the command a
        // user's pick would cause is sent by hand. Without it the page would not learn of the
        // change.
        page.sendMessage(WM_COMMAND, MakeCommandWParam(IDC_CD_DRIVE, CBN_SELENDOK), 0);
    }
    // Runs a sheet of the CD page and a plain second page to leave to;
    // the message boxes it shows are answered OK.
    int RunSheet(CCdSettingsPage& page, int endCode, std::function<void(ModalRequest&)> inspect,
                 bool cdPageFirst = true, int boxes = 0) {
        PropertySheet sheet("Options", nullptr);
        PropertyPage other(IDD_OPTIONS_DS);
        if (cdPageFirst) {
            sheet.addPage(&page);
            sheet.addPage(&other);
        } else {
            sheet.addPage(&other);
            sheet.addPage(&page);
        }
        // The answer is matched to the template of the page the sheet opens on, which is why it
        // follows cdPageFirst.
        ScriptedModalDriver::Answer a;
        a.templateId = cdPageFirst ? IDD_CD_SETTINGS : IDD_OPTIONS_DS;
        a.endCode = endCode;
        // Called from within doModal, so capturing the locals by reference is sound. The member
        // sheet is set here for the test's lambda and cleared after the run, because the sheet
        // itself dies with this function.
        a.inspect = [&](ModalRequest& r) {
            this->sheet = &sheet;
            inspect(r);
        };
        // The sheet's answer is queued before those of the boxes, since they appear while it is
        // running. In driver.seen() the sheet is therefore entry 0 and the first box entry 1.
        driver.expect(a);
        for (int i = 0; i < boxes; ++i)
            driver.expectMessageBox(IDOK);
        const int result = sheet.doModal();
        this->sheet = nullptr;
        return result;
    }
    using CdImage = platform::testing::CdImage;

    ResourceModule resources;
    ScriptedModalDriver driver;
    DriveTable drives;
    // The table that was installed before the test, put back by TearDown.
    DriveTable* previous = nullptr;
    std::unique_ptr<CMediaIO> io;
    PropertySheet* sheet = nullptr;
};

// An image drive lists as "IMAGE" with its file, with the speeds of its
// table; what OK takes is applied to the drive and stored.
TEST_F(CdSettingsPageTest, AnImageDriveShowsItsRowsAndOkStoresThePage) {
    AddImageDrive('D', "disc", 0);
    OpenManager();
    CCdSettingsPage page(io.get());
    const int result = RunSheet(page, IDOK, [&](ModalRequest& r) {
        EXPECT_EQ(Rows(page, IDC_CD_DRIVE), (std::vector<std::string>{"D: IMAGE - disc.cue"}));
        EXPECT_EQ(Rows(page, IDC_CD_SPEED),
                  (std::vector<std::string>{" 1.0 X", " 2.0 X", " 4.0 X", "Reserved", "Maximum"}));
        EXPECT_EQ(Rows(page, IDC_CD_MODE),
                  (std::vector<std::string>{"Normal", "SectorSync", "Burst"}));
        EXPECT_EQ(Rows(page, IDC_CD_SPINUP_MODE),
                  (std::vector<std::string>{"always", "first track", "never"}));
        EXPECT_EQ(r.value(IDC_CD_DRIVE), "0");
        EXPECT_EQ(r.value(IDC_CD_SPEED), "4") << "an image runs at its maximum";
        EXPECT_EQ(r.value(IDC_CD_SECTORS), "26");
        EXPECT_EQ(r.value(IDC_CD_SYNC), "3");
        EXPECT_EQ(r.value(IDC_CD_MODE), "0");
        // These are row numbers, not speeds: row 2 is " 4.0 X", stored below as 4 * 176400 =
        // 705600 bytes per second.
        r.setValue(IDC_CD_SPEED, "2");
        r.setValue(IDC_CD_SECTORS, "13");
        r.setValue(IDC_CD_SYNC, "5");
        r.setValue(IDC_CD_SPINUP_TIME, "7");
        r.setValue(IDC_CD_MODE, "2");
        r.setValue(IDC_CD_AUDIO_TEST, "1");
        r.setValue(IDC_CD_SPINUP_MODE, "2");
        r.setValue(IDC_CD_C2, "1");
        r.setValue(IDC_CD_SPIN_DOWN, "1");
        r.setValue(IDC_CD_NO_STRICT, "1");
    });
    EXPECT_EQ(result, IDOK);
    const struct {
        const char* key;
        const char* value;
    } stored[] = {{"drivenum", "3"},    {"speed", "705600"}, {"maxSektors", "13"},
                  {"syncSectors", "5"}, {"SpinUpTime", "7"}, {"mode", "2"},
                  {"da_test", "1"},     {"SpinUpMode", "2"}, {"useC2", "1"},
                  {"spinDown", "1"},    {"lazyCheck", "1"}};
    for (const auto& s : stored)
        EXPECT_EQ(IniValue("DAC_DRIVE0", s.key), s.value) << s.key;
    // The file alone would not show that the running drive took the new speed, so the manager is
    // asked as well.
    CdDriveDescriptor d;
    int drive = -1;
    ASSERT_TRUE(io->FindCdDrive(0, &drive, &d));
    EXPECT_EQ(d.drive->currentSpeed(), 705600u);
    EXPECT_EQ(d.flag, 1);
}

// A drive speed that is none of the rows selects none and is applied as the
// maximum; a mode the combo has no row for is written back as it was.
TEST_F(CdSettingsPageTest, UnlistedSpeedAndModesAreKept) {
    AddImageDrive('D', "disc", 0);
    OpenManager();
    // Mode 7 and daTest -3 lie outside the combos' rows, and 1000000 falls between 4.0 X (705600)
    // and the maximum. Spin-up mode 2 does have a row and shows that listed values still select
    // theirs.
    CdReadSettings odd;
    odd.mode = 7;
    odd.daTest = -3;
    odd.spinUpMode = 2;
    ASSERT_TRUE(io->SetCdDriveInfo(0, kDriveD, odd, 1000000, 0));
    CCdSettingsPage page(io.get());
    // The lambda only looks and sets nothing, so whatever is stored afterwards is what OK makes of
    // an untouched page.
    RunSheet(page, IDOK, [&](ModalRequest& r) {
        EXPECT_EQ(r.value(IDC_CD_SPEED), "-1");
        EXPECT_EQ(r.value(IDC_CD_MODE), "-1");
        EXPECT_EQ(r.value(IDC_CD_AUDIO_TEST), "-1");
        EXPECT_EQ(r.value(IDC_CD_SPINUP_MODE), "2");
    });
    EXPECT_EQ(IniValue("DAC_DRIVE0", "speed"), "-1") << "0xFFFFFFFF, the maximum";
    EXPECT_EQ(IniValue("DAC_DRIVE0", "mode"), "7");
    EXPECT_EQ(IniValue("DAC_DRIVE0", "da_test"), "-3");
    CdDriveDescriptor d;
    ASSERT_TRUE(io->FindCdDrive(0, nullptr, &d));
    EXPECT_EQ(d.drive->currentSpeed(), kCdSpeedMaximum);
}

// A stream open on the drive refuses the leave with its message and the
// page keeps its rows; once closed the leave applies, and coming back lists
// the drive once.
TEST_F(CdSettingsPageTest, AnOpenStreamKeepsThePageWithItsRows) {
    AddImageDrive('D', "disc", 0);
    OpenManager();
    FileEntry track;
    ASSERT_EQ(io->FillFileEntry("D:/Track01.cda", &track), 1);
    StreamRecord record;
    ASSERT_EQ(io->OpenStream(&track, &record, nullptr), kStreamOk);
    CCdSettingsPage page(io.get());
    // One box is allowed, for the refused leave; the second leave must pass silently. The sheet
    // ends with Cancel, so the 17 in the file can only come from leaving the page.
    RunSheet(
        page, IDCANCEL,
        [&](ModalRequest& r) {
            r.setValue(IDC_CD_SECTORS, "17");
            EXPECT_FALSE(sheet->setActivePage(1));
            EXPECT_EQ(sheet->activeIndex(), 0);
            EXPECT_EQ(Rows(page, IDC_CD_DRIVE), (std::vector<std::string>{"D: IMAGE - disc.cue"}));
            EXPECT_NE(Combo(page, IDC_CD_DRIVE)->getItemData(0), 0u) << "the row keeps its record";
            EXPECT_EQ(r.value(IDC_CD_SECTORS), "17");
            io->CloseStream(record.stream);
            EXPECT_TRUE(sheet->setActivePage(1));
            EXPECT_EQ(IniValue("DAC_DRIVE0", "maxSektors"), "17");
            EXPECT_TRUE(sheet->setActivePage(0));
            EXPECT_EQ(Rows(page, IDC_CD_DRIVE), (std::vector<std::string>{"D: IMAGE - disc.cue"}));
            EXPECT_EQ(r.value(IDC_CD_SECTORS), "17");
        },
        true, 1);
    // Stops the test before entry 1 is read from a list that may be too short.
    ASSERT_GE(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].text, LoadResString(IDS_CD_DRIVE_IN_USE));
}

// An empty number is refused by the framework's own message alone; nothing
// is applied and the rows stay usable.
TEST_F(CdSettingsPageTest, AnEmptyNumberRefusesTheLeaveAndStoresNothing) {
    AddImageDrive('D', "disc", 0);
    OpenManager();
    CCdSettingsPage page(io.get());
    RunSheet(
        page, IDCANCEL,
        [&](ModalRequest& r) {
            // The 13 is valid and only the sync field is empty. That the file still holds 26
            // afterwards shows that one bad field holds back the good ones too.
            r.setValue(IDC_CD_SECTORS, "13");
            r.setValue(IDC_CD_SYNC, "");
            EXPECT_FALSE(sheet->setActivePage(1));
            EXPECT_EQ(sheet->activeIndex(), 0);
            EXPECT_EQ(Combo(page, IDC_CD_DRIVE)->getCount(), 1);
            EXPECT_NE(Combo(page, IDC_CD_DRIVE)->getItemData(0), 0u);
        },
        true, 1);
    ASSERT_EQ(driver.seen().size(), 2u) << "one message";
    EXPECT_NE(driver.seen()[1].text, LoadResString(IDS_CD_DRIVE_IN_USE));
    EXPECT_EQ(IniValue("DAC_DRIVE0", "maxSektors"), "26");
    EXPECT_EQ(IniValue("DAC_DRIVE0", "syncSectors"), "3");
}

// Picking drive B applies what was shown for A to A, then shows B's own
// values; with A in use the pick is undone without a word.
TEST_F(CdSettingsPageTest, PickingAnotherDriveAppliesTheShownOneFirst) {
    AddImageDrive('D', "first", 0);
    AddImageDrive('E', "second", 1);
    OpenManager();
    // B differs from the defaults in both sectors and speed, so the page cannot pass by still
    // showing A's values.
    CdReadSettings b;
    b.maxSectors = 40;
    ASSERT_TRUE(io->SetCdDriveInfo(1, kDriveE, b, 176400, 0));
    FileEntry track;
    ASSERT_EQ(io->FillFileEntry("D:/Track01.cda", &track), 1);
    StreamRecord record;
    CCdSettingsPage page(io.get());
    // No box is announced to RunSheet, so a message at the refused pick would be caught by the
    // driver's checks in TearDown.
    RunSheet(page, IDCANCEL, [&](ModalRequest& r) {
        EXPECT_EQ(Rows(page, IDC_CD_DRIVE),
                  (std::vector<std::string>{"D: IMAGE - first.cue", "E: IMAGE - second.cue"}));
        r.setValue(IDC_CD_SECTORS, "11");
        ASSERT_EQ(io->OpenStream(&track, &record, nullptr), kStreamOk);
        PickDrive(page, 1);
        EXPECT_EQ(r.value(IDC_CD_DRIVE), "0") << "back to the drive in use";
        EXPECT_EQ(r.value(IDC_CD_SECTORS), "11");
        EXPECT_EQ(IniValue("DAC_DRIVE0", "maxSektors"), "26");
        io->CloseStream(record.stream);
        PickDrive(page, 1);
        EXPECT_EQ(IniValue("DAC_DRIVE0", "maxSektors"), "11");
        // A's 11 must go to A's section alone, although B's row was already selected when it was
        // applied.
        EXPECT_EQ(IniValue("DAC_DRIVE1", "maxSektors"), "40");
        EXPECT_EQ(r.value(IDC_CD_DRIVE), "1");
        EXPECT_EQ(r.value(IDC_CD_SECTORS), "40");
        EXPECT_EQ(r.value(IDC_CD_SPEED), "0") << "single speed";
        PickDrive(page, 0);
        EXPECT_EQ(r.value(IDC_CD_SECTORS), "11") << "A shows what it was given";
    });
    EXPECT_EQ(IniValue("DAC_DRIVE1", "maxSektors"), "40") << "Cancel applies nothing";
}

// Only the fixed disk C is in the table. The CD page comes second here, so the sheet opens on the
// plain page, and the attempt to switch must fail without a message box.
TEST_F(CdSettingsPageTest, WithoutACdDriveThePageIsNotShown) {
    OpenManager();
    CCdSettingsPage page(io.get());
    RunSheet(
        page, IDCANCEL,
        [&](ModalRequest&) {
            EXPECT_FALSE(sheet->setActivePage(1));
            EXPECT_EQ(sheet->activeIndex(), 0);
            EXPECT_FALSE(page.isVisible());
            EXPECT_TRUE(sheet->page(0)->isVisible());
        },
        false);
}

// The options sheet puts its CD page after the caller's pages.
TEST_F(CdSettingsPageTest, TheOptionsSheetEndsWithTheCdPage) {
    AddImageDrive('D', "disc", 0);
    OpenManager();
    // The options sheet is given no manager and takes the program's, so it is installed here and
    // withdrawn before the fixture destroys it.
    SetMediaIO(io.get());
    OptiPropSheet options(nullptr);
    PropertyPage first(IDD_OPTIONS_DS);
    options.addPage(&first);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_OPTIONS_DS;
    a.endCode = IDCANCEL;
    a.inspect = [&](ModalRequest&) {
        ASSERT_EQ(options.pageCount(), 2);
        EXPECT_EQ(options.page(1), &options.cdSettingsPage());
        // \xE8 is the single Latin-1 byte for e with a grave accent; the title is not UTF-8.
        EXPECT_EQ(options.page(1)->title(), "Param\xE8tres CD");
        EXPECT_TRUE(options.setActivePage(1));
        EXPECT_EQ(Rows(options.cdSettingsPage(), IDC_CD_DRIVE),
                  (std::vector<std::string>{"D: IMAGE - disc.cue"}));
    };
    driver.expect(a);
    options.doModal();
    SetMediaIO(nullptr);
}

// The sheet's own buttons speak the program's language, as message boxes do.
TEST_F(CdSettingsPageTest, TheSheetsButtonsTakeTheProgramsWords) {
    AddImageDrive('D', "disc", 0);
    OpenManager();
    // "Okay" differs from the usual caption, so a button that kept its own text would be noticed.
    // The function is set for the whole program and has to be cleared at the end, or later tests
    // would get these words.
    SetButtonTexts([](int code) { return std::string(code == IDCANCEL ? "Cancel" : "Okay"); });
    CCdSettingsPage page(io.get());
    RunSheet(page, IDCANCEL, [&](ModalRequest&) {
        PropertySheet* sheet = page.sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->getItemText(IDCANCEL), "Cancel");
        EXPECT_EQ(sheet->getItemText(IDOK), "Okay");
    });
    SetButtonTexts(nullptr);
}

// The page's three number edits are the buddies of up-down controls with
// their ranges, in base 10.
TEST_F(CdSettingsPageTest, TheNumberEditsHaveUpDownBuddies) {
    AddImageDrive('D', "disc", 0);
    OpenManager();
    CCdSettingsPage page(io.get());
    RunSheet(page, IDCANCEL, [&](ModalRequest& r) {
        const struct {
            int spin, edit, lower, upper;
        } spins[] = {{IDC_CD_SECTORS_SPIN, IDC_CD_SECTORS, 1, 99},
                     {IDC_CD_SYNC_SPIN, IDC_CD_SYNC, 0, 99},
                     {IDC_CD_SPINUP_TIME_SPIN, IDC_CD_SPINUP_TIME, 0, 60}};
        for (const auto& s : spins) {
            auto* spin = dynamic_cast<UpDownControl*>(page.getItem(s.spin));
            ASSERT_NE(spin, nullptr) << s.spin;
            EXPECT_EQ(spin->buddy(), page.getItem(s.edit));
            EXPECT_EQ(spin->lower(), s.lower);
            EXPECT_EQ(spin->upper(), s.upper);
            EXPECT_EQ(spin->base(), 10);
        }
        // Steps the control rather than the edit, to show that the buddy link really carries the
        // value: 26 becomes 27 in the edit.
        auto* sectors = dynamic_cast<UpDownControl*>(page.getItem(IDC_CD_SECTORS_SPIN));
        sectors->step(1);
        EXPECT_EQ(r.value(IDC_CD_SECTORS), "27") << "from the drive's 26";
    });
}

// The three messages, in order, with the upper limit in the low word.
TEST(SetupSpinControl, SendsRangeBaseAndPositionInOrder) {
    // Keeps only messages from WM_USER up, where the up-down control's own messages lie, so
    // ordinary window messages cannot disturb the comparison. Each one is still passed on to
    // Window.
    struct Recorder : Window {
        LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override {
            if (msg >= WM_USER)
                seen.push_back({msg, wparam, lparam});
            return Window::onMessage(msg, wparam, lparam);
        }
        struct Sent {
            uint32_t msg;
            WParam wparam;
            LParam lparam;
            bool operator==(const Sent&) const = default;
        };
        std::vector<Sent> seen;
    } spin;
    // Lower limit 2, upper limit 300, base 16, position 45. The range travels in one value, 300 +
    // 2 * 65536 = 131372; four different numbers make any swapped argument show.
    SetupSpinControl(&spin, 2, 300, 16, 45);
    const std::vector<Recorder::Sent> expected = {
        {UDM_SETRANGE, 0, static_cast<LParam>(300 | (2 << 16))},
        {UDM_SETBASE, 16, 0},
        {UDM_SETPOS, 0, 45}};
    EXPECT_EQ(spin.seen, expected);
}

} // namespace
} // namespace studio::testing
