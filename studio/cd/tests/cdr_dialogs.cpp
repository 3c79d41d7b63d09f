// The CD writing's windows offscreen: the message bar dialogs, the results
// window and the four CD-R dialogs filled from a fake recorder.

#include "studio/cd/cdr/dialogs/cdr_dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cd/testing/recorder_fake.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/msg_bar.h"
#include "studio/cd/tests/cd_test_support.h"

namespace studio {
namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// Sends the command a control would send to its parent. The call returns after the window has
// handled it, so a test can check the effect on its next line.
void Command(platform::Window& w, int id, int code = platform::BN_CLICKED) {
    w.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(id, code), 0);
}

// A missing control counts as disabled, and in Shown as hidden, so a wrong id fails a check that
// expects true instead of crashing the test.
bool Enabled(platform::Dialog& dlg, int id) {
    return dlg.getItem(id) != nullptr && dlg.getItem(id)->isEnabled();
}

// Looks at the control's own style bit, so the answer does not depend on whether the dialog around
// it is on the screen.
bool Shown(platform::Dialog& dlg, int id) {
    return dlg.getItem(id) != nullptr && (dlg.getItem(id)->style() & platform::WS_VISIBLE) != 0;
}

// Cuts the text to size - 1 characters and ends it with a zero: a size of 9 holds up to 8
// characters.
void Name(char* field, size_t size, const char* text) {
    std::snprintf(field, size, "%s", text);
}

class CdrDialogs : public cdtest::CdTest {
protected:
    void SetUp() override {
        CdTest::SetUp();
        platform::EnsureUiApplication();
        platform::ResourceError error;
        ASSERT_TRUE(resources_.load(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error.text();
        platform::SetCurrentResources(&resources_);
        platform::InstallModalDriver(&driver);
        SetCdRecorderSystem(&fake);
        // Connects the real dialogs to the recorder code. SelectCdrDrive and the bar windows need
        // it, because they open their windows through what is installed here.
        InstallCdrDialogs(nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(driver.failures().empty())
            << (driver.failures().empty() ? "" : driver.failures().front());
        EXPECT_EQ(driver.pending(), 0u);
        InstallMsgBarWindowMaker({});
        // A test's sink can refer to its local variables, which are gone by now, so it is emptied
        // before anything else can print a message.
        SetCdrMessageSink({});
        platform::InstallModalDriver(nullptr);
        platform::SetCurrentResources(nullptr);
        CdTest::TearDown();
    }
    // Runs the dialog with a look at it before it ends with endCode.
    void Run(platform::Dialog& dlg, int templateId, int endCode,
             std::function<void(ModalRequest&)> look) {
        // The look runs inside doModal, while the controls exist, and the driver then ends the
        // dialog with endCode. A look may therefore capture the test's locals by reference.
        ScriptedModalDriver::Answer a;
        a.templateId = templateId;
        a.endCode = endCode;
        a.inspect = std::move(look);
        driver.expect(a);
        EXPECT_EQ(dlg.doModal(), endCode);
    }

    ScriptedModalDriver driver;
    platform::ResourceModule resources_;
    platform::testing::FakeCdRecorder fake;
};

TEST_F(CdrDialogs, WriteOptionsOfferTheRecordersSpeeds) {
    // Speeds are a bit mask in which bit n - 1 stands for n times speed: 0x3 is 1x and 2x, and
    // 0x8B is 1x, 2x, 4x and 8x. The current speed counts 75 for 1x, so 300 is 4x. The caller's
    // mask is applied too. A current speed that is not on offer, such as 225 (3x) or 0, gives way
    // to the highest one left: 8 for 0x8B, but 2 when the caller allows 0x3.
    const struct Case {
        const char* name;
        uint32_t speeds, speed, caps;
        uint16_t allowed;
        bool x1, x2, x4, maxShown, maxEnabled;
        int checked;
        uint16_t chosen;
    } cases[] = {
        {"1x and 2x", 0x3, 150, platform::kCdrCapSpeed, 0xFFFF, true, true, false, false, false,
         IDC_WOPT_SPEED2, 2},
        {"up to 8x", 0x8B, 0, platform::kCdrCapSpeed, 0xFFFF, true, true, true, true, true,
         IDC_WOPT_SPEED_MAX, 8},
        {"3x is not offered", 0x8B, 225, platform::kCdrCapSpeed, 0xFFFF, true, true, true, true,
         true, IDC_WOPT_SPEED_MAX, 8},
        {"the caller allows 1x and 2x", 0x8B, 300, platform::kCdrCapSpeed, 0x3, true, true, false,
         false, false, IDC_WOPT_SPEED2, 2},
        {"no choice of speed", 0x8B, 300, 0, 0xFFFF, false, false, false, true, false,
         IDC_WOPT_SPEED4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.conf.speeds = c.speeds;
        fake.conf.speed = c.speed;
        fake.conf.capabilities = c.caps;
        fake.conf.simulate = 1;
        CCdRecorder recorder(nullptr, 'R');
        ASSERT_TRUE(recorder.isOpen());
        CWriteOptionsDlg dlg(nullptr, c.allowed, &recorder, true);
        Run(dlg, IDD_CDR_WRITE_OPTIONS, IDCANCEL, [&](ModalRequest& r) {
            EXPECT_EQ(r.caption, "Options d'enregistrement");
            EXPECT_EQ(Enabled(dlg, IDC_WOPT_SPEED1), c.x1);
            EXPECT_EQ(Enabled(dlg, IDC_WOPT_SPEED2), c.x2);
            EXPECT_EQ(Enabled(dlg, IDC_WOPT_SPEED4), c.x4);
            EXPECT_EQ(Shown(dlg, IDC_WOPT_SPEED_MAX), c.maxShown);
            // MAX is shown when there is a speed above 4x; its enabled state matters just then.
            // Without the speed capability it stays visible but disabled, and the recorder's
            // current speed is still the checked one.
            if (c.maxShown) {
                EXPECT_EQ(Enabled(dlg, IDC_WOPT_SPEED_MAX), c.maxEnabled);
            }
            for (int id : {IDC_WOPT_SPEED1, IDC_WOPT_SPEED2, IDC_WOPT_SPEED4, IDC_WOPT_SPEED_MAX})
                EXPECT_EQ(r.value(id), id == c.checked ? "1" : "0") << id;
            EXPECT_EQ(dlg.m_speed, c.chosen);
            EXPECT_EQ(r.value(IDC_WOPT_SIMULATE), "1");
            EXPECT_EQ(r.value(IDC_WOPT_KEEP_OPEN), "1");
            EXPECT_EQ(r.value(IDC_WOPT_COPIES), "1");
            EXPECT_TRUE(Enabled(dlg, IDOK));
        });
    }

    // The buttons choose; MAX is the highest speed.
    fake.conf.speeds = 0x8B;
    fake.conf.speed = 75;
    fake.conf.capabilities = platform::kCdrCapSpeed;
    CCdRecorder recorder(nullptr, 'R');
    CWriteOptionsDlg dlg(nullptr, 0xFFFF, &recorder, false);
    // A click changes m_speed at once, and the checked button follows it. The other fields are set
    // in the controls here and looked up in the members after OK has closed the dialog.
    Run(dlg, IDD_CDR_WRITE_OPTIONS, IDOK, [&](ModalRequest& r) {
        EXPECT_EQ(r.value(IDC_WOPT_SPEED1), "1");
        Command(dlg, IDC_WOPT_SPEED_MAX);
        EXPECT_EQ(dlg.m_speed, 8);
        EXPECT_EQ(r.value(IDC_WOPT_SPEED_MAX), "1");
        EXPECT_EQ(r.value(IDC_WOPT_SPEED1), "0");
        Command(dlg, IDC_WOPT_SPEED4);
        EXPECT_EQ(dlg.m_speed, 4);
        EXPECT_EQ(r.value(IDC_WOPT_SPEED4), "1");
        r.setValue(IDC_WOPT_SIMULATE, "0");
        r.setValue(IDC_WOPT_KEEP_OPEN, "1");
        r.setValue(IDC_WOPT_COPIES, "3");
    });
    EXPECT_EQ(dlg.m_speed, 4);
    EXPECT_EQ(dlg.m_simulate, 0);
    EXPECT_EQ(dlg.m_keepOpen, 1);
    EXPECT_EQ(dlg.m_copies, 3);
}

TEST_F(CdrDialogs, WriteOptionsRefuseBadCopiesAndAMissingConfiguration) {
    CCdRecorder recorder(nullptr, 'R');
    CWriteOptionsDlg dlg(nullptr, 0xFFFF, &recorder, false);
    Run(dlg, IDD_CDR_WRITE_OPTIONS, IDCANCEL, [&](ModalRequest& r) {
        // Two numbers just outside the range of 1 to 100 and a text that is no number. Each
        // refusal opens a message box, whose answer must be scripted before onOK, because the box
        // opens inside that call. The dialog has to stay open afterwards.
        for (const char* refused : {"101", "0", "abc"}) {
            SCOPED_TRACE(refused);
            r.setValue(IDC_WOPT_COPIES, refused);
            driver.expectMessageBox(IDOK);
            dlg.onOK();
            EXPECT_FALSE(dlg.ended());
        }
        r.setValue(IDC_WOPT_COPIES, "100");
    });
    ASSERT_GE(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].text, "Veuillez entrer un nombre de copies compris entre 1 et 100.");

    // Without a configuration the dialog cannot be confirmed.
    fake.FailOn("DevGetConf");
    CCdRecorder broken(nullptr, 'R');
    CWriteOptionsDlg none(nullptr, 0xFFFF, &broken, false);
    Run(none, IDD_CDR_WRITE_OPTIONS, IDCANCEL, [&](ModalRequest& r) {
        EXPECT_FALSE(Enabled(none, IDOK));
        EXPECT_EQ(r.value(IDC_WOPT_SIMULATE), "1");
        // onOK is called directly, past the disabled button, to show that the missing
        // configuration also stops it there.
        none.onOK();
        EXPECT_FALSE(none.ended());
    });
}

TEST_F(CdrDialogs, SeveralRecordersAreChosenFromTheList) {
    fake.devices.count = 2;
    fake.devices.entries[0].host = 1;
    fake.devices.entries[0].target = 2;
    // The second recorder starts as a copy of the first, so it differs in just the fields set
    // below.
    fake.devices.entries[1] = fake.devices.entries[0];
    fake.devices.entries[1].target = 5;
    fake.devices.entries[1].letter = 'S';
    Name(fake.devices.entries[1].vendor, 9, "OTHER");
    Name(fake.devices.entries[1].product, 17, "BURNER 52X");

    ScriptedModalDriver::Answer a;
    a.templateId = IDD_CDR_DRIVE_SELECT;
    a.endCode = IDOK;
    // The value is the row in the list; row 1 is the recorder with the letter S.
    a.values = {{IDC_DRIVE_LIST, "1"}};
    a.inspect = [](ModalRequest& r) { EXPECT_EQ(r.caption, "S\xE9lectionner lecteur de CD"); };
    driver.expect(a);
    const CdrDeviceEntry* chosen = SelectCdrDrive(nullptr, 0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->letter, 'S');

    // The dialog is now run by itself to see its lines. Host 1 and target 5 become "01/05/", each
    // with two digits, and tabs separate the address, the letter and the name. No line is selected
    // at the start.
    CDriveSelectDlg dlg(fake.devices, nullptr);
    Run(dlg, IDD_CDR_DRIVE_SELECT, IDOK, [&](ModalRequest& r) {
        auto* list = dynamic_cast<platform::ListBoxControl*>(dlg.getItem(IDC_DRIVE_LIST));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), 2);
        EXPECT_EQ(list->getText(0), "01/02/00\tR:\tFAKE RECORDER");
        EXPECT_EQ(list->getText(1), "01/05/00\tS:\tOTHER BURNER 52X");
        EXPECT_EQ(r.value(IDC_DRIVE_LIST), "-1");
        // A double click takes the line at once.
        list->setCurSel(0);
        // The notification code of the double click ends the dialog from inside the look, with the
        // same result as OK, which is what Run expects of doModal.
        Command(dlg, IDC_DRIVE_LIST, platform::LBN_DBLCLK);
        EXPECT_TRUE(dlg.ended());
    });
    EXPECT_EQ(dlg.m_nSelected, 0);

    // Cancel chooses none.
    driver.expectDialog(IDD_CDR_DRIVE_SELECT, IDCANCEL, {{IDC_DRIVE_LIST, "1"}});
    // Row 1 is selected in this script too, but a cancelled choice gives null.
    EXPECT_EQ(SelectCdrDrive(nullptr, 0), nullptr);
}

// The disc a case puts in the recorder, and the texts the dialog shows for it.
struct DiscCase {
    uint8_t type, flags, lastTrack, firstSession, lastSession;
    // free is what the disc can still take and toc the length to be written, both in frames. The
    // toc goes to the dialog, not to the recorder, and 0 means that none is loaded.
    uint32_t writable, free, toc;
    std::vector<platform::CdrTocEntry> tracks; // indexed by number from 1
};

// What the dialog's fields must hold; an empty string means that the field is left blank.
struct DiscTexts {
    std::string typeText, tracksText, sessions, state, freeText, remaining;
};

TEST_F(CdrDialogs, DiscInformationDescribesTheDisc) {
    // A hex escape takes in every hex digit that follows, so "\xE9" directly before an "e" would
    // be read as one longer number. The literal is split there to end the escape.
    const char* const noToc = "Aucune TOC charg\xE9"
                              "e";
    const char* const closed = " du disque est non inscriptible,\nprot\xE9g\xE9 en \xE9"
                               "criture ou ferm\xE9";
    // 75 frames make a second: 10000 frames are 133 seconds and 25 frames, or 02:13:25. What
    // remains is free minus toc, so 10000 - 12000 gives -2000, shown as -00:26:50. Sessions are
    // counted where tracks exist: the data disc is at session 2 but shows 1, because its second
    // session is empty. A protected disc is described as closed although its writable value is 1,
    // and its free and remaining fields stay blank.
    const struct Case {
        const char* name;
        DiscCase disc;
        DiscTexts shown;
    } cases[] = {
        {"blank",
         {0, 0, 0, 1, 1, 1, 360000, 0, {}},
         {"disque (nouveau) vide", "0", "0",
          " du disque est inscriptible,\n session 1 ouverte et vide",
          "360000 trames audio\n80:00:00 MSF", noToc}},
        {"audio, last session open",
         {1,
          0,
          3,
          1,
          1,
          1,
          10000,
          12000,
          {{1, 1, 1, 16, 0, 100}, {1, 2, 1, 16, 100, 100}, {1, 3, 1, 16, 200, 100}}},
         {"disque audio-num\xE9rique (DA)", "3", "1",
          " du disque est inscriptible,\nsession 1 non encore finalis\xE9"
          "e",
          "10000 trames audio\n02:13:25 MSF", "-2000 trames audio \n-00:26:50 MSF"}},
        {"data",
         {1, 0, 1, 1, 2, 1, 4500, 1500, {{1, 1, 1, 4, 0, 100}}},
         {"disque de donn\xE9"
          "es, format inconnu",
          "1", "1", " du disque est inscriptible,\n session 2 ouverte et vide",
          "4500 trames audio\n01:00:00 MSF", "3000 trames audio\n00:40:00 MSF"}},
        {"protected",
         {2,
          platform::kCdrDiscProtected,
          2,
          1,
          2,
          1,
          0,
          1000,
          {{1, 1, 1, 16, 0, 100}, {2, 2, 1, 16, 100, 100}}},
         {"disque multi-session, format inconnu", "2", "2", closed, "", ""}},
        {"blank, no session yet",
         {0, 0, 0, 1, 0, 1, 360000, 1000, {}},
         {"disque (nouveau) vide", "0", "0",
          " du disque est inscriptible,\n session 0 ouverte et vide",
          "360000 trames audio\n80:00:00 MSF", "359000 trames audio\n79:46:50 MSF"}},
        {"other type", {9, 0, 0, 1, 1, 0, 75, 0, {}}, {"", "0", "0", closed, "", noToc}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const DiscCase& c = row.disc;
        const DiscTexts& shown = row.shown;
        fake.conf.discType = c.type;
        fake.conf.discFlags = c.flags;
        fake.conf.firstTrack = 1;
        fake.conf.lastTrack = c.lastTrack;
        fake.conf.firstSession = c.firstSession;
        fake.conf.lastSession = c.lastSession;
        fake.conf.writable = c.writable;
        fake.conf.freeSectors = c.free;
        // An empty entry 0 comes first, so that the tracks inserted after it lie at the index of
        // their number.
        fake.toc.assign(1, platform::CdrTocEntry{});
        fake.toc.insert(fake.toc.end(), c.tracks.begin(), c.tracks.end());
        CCdRecorder recorder(nullptr, 'R');
        CCdInfoDlg dlg(&recorder, c.toc, nullptr);
        Run(dlg, IDD_CDR_DISC_INFO, IDOK, [&](ModalRequest& r) {
            EXPECT_EQ(r.caption, "Informations sur le CD");
            EXPECT_EQ(r.value(IDC_DISC_HEADING),
                      "Informations sur le disque compact dans lecteur 'R:'");
            EXPECT_EQ(r.value(IDC_DISC_TYPE), shown.typeText);
            EXPECT_EQ(r.value(IDC_DISC_TRACKS), shown.tracksText);
            EXPECT_EQ(r.value(IDC_DISC_SESSIONS), shown.sessions);
            EXPECT_EQ(r.value(IDC_DISC_STATE), shown.state);
            EXPECT_EQ(r.value(IDC_DISC_FREE), shown.freeText);
            EXPECT_EQ(r.value(IDC_DISC_REMAINING), shown.remaining);
        });
    }
}

TEST_F(CdrDialogs, RecorderInformationShowsItsFunctions) {
    Name(fake.conf.vendor, 9, "FAKE");
    Name(fake.conf.product, 17, "RECORDER");
    Name(fake.conf.version, 5, "1.02");
    fake.conf.cacheBytes = 2097152;
    // Each box follows its own capability bit. The bits for indexes and the catalogue number are
    // left out here, so those two boxes must be off.
    fake.conf.capabilities = platform::kCdrCapDao | platform::kCdrCapGeneration |
                             platform::kCdrCapIsrc | platform::kCdrCapSpeed;
    CCdRecorder recorder(nullptr, 'R');
    CRecorderInfoDlg dlg(&recorder, nullptr);
    Run(dlg, IDD_CDR_RECORDER_INFO, IDOK, [&](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Informations sur l'enregistreur");
        EXPECT_EQ(r.value(IDC_REC_VENDOR), "FAKE");
        EXPECT_EQ(r.value(IDC_REC_PRODUCT), "RECORDER");
        EXPECT_EQ(r.value(IDC_REC_VERSION), "1.02");
        EXPECT_EQ(r.value(IDC_REC_CACHE), "2097152 Bytes");
        const std::pair<int, const char*> checks[] = {{IDC_REC_DAO, "1"},
                                                      {IDC_REC_INDEXES, "0"},
                                                      {IDC_REC_GENERATION, "1"},
                                                      {IDC_REC_CATALOG, "0"},
                                                      {IDC_REC_ISRC, "1"}};
        for (const auto& [id, on] : checks)
            EXPECT_EQ(r.value(id), on) << id;
        // The boxes only show: a click changes nothing.
        Command(dlg, IDC_REC_INDEXES);
        EXPECT_EQ(r.value(IDC_REC_INDEXES), "0");
    });

    // Without a configuration the dialog still opens and can be closed with OK; its texts are
    // empty and its boxes are off.
    fake.FailOn("DevGetConf");
    CCdRecorder broken(nullptr, 'R');
    CRecorderInfoDlg none(&broken, nullptr);
    Run(none, IDD_CDR_RECORDER_INFO, IDOK, [&](ModalRequest& r) {
        EXPECT_EQ(r.value(IDC_REC_VENDOR), "");
        EXPECT_EQ(r.value(IDC_REC_DAO), "0");
    });
}

TEST_F(CdrDialogs, TheBarDialogPaintsItsStripAndTakesCancel) {
    // The owner must be a real window on display: the bar centres itself on it and disables it for
    // as long as the bar exists. The inner block ends the bar's life, so the owner can be checked
    // right after it.
    platform::Window owner;
    ASSERT_TRUE(owner.create("owner", platform::WS_POPUP,
                             platform::Rect::fromSize(100, 100, 640, 480), nullptr));
    owner.showWindow(platform::SW_SHOW);
    {
        CDlgTemplateProgressWnd wnd(&owner);
        ASSERT_TRUE(wnd.HasBar());
        EXPECT_FALSE(owner.isEnabled());
        auto* dialog = dynamic_cast<platform::Dialog*>(MsgBarGetWindow(wnd.bar()));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->templateId(), IDD_MSGBAR_PROGRESS);
        const platform::Rect o = owner.screenRect(), d = dialog->screenRect();
        // Half of what the dialog leaves free goes to each side. With an owner 640 wide and a
        // dialog 300 wide it would start 170 to the right of the owner's left edge.
        EXPECT_EQ(d.left, o.left + (o.width() - d.width()) / 2);
        EXPECT_EQ(d.top, o.top + (o.height() - d.height()) / 2);

        wnd.SetMsgText(IDS_CDR_WRITING_TRACK, {MsgArg::Num(2)});
        EXPECT_EQ(dialog->getItemText(IDC_MSGBAR_LINE1), "Ecriture sur piste 2");
        wnd.SetText(1, "Dur\xE9"
                       "e totale: 12 minutes");
        EXPECT_EQ(dialog->getItemText(IDC_MSGBAR_LINE2), "Dur\xE9"
                                                         "e totale: 12 minutes");

        platform::Window* strip = dialog->getItem(IDC_MSGBAR_STRIP);
        ASSERT_NE(strip, nullptr);
        const int width = strip->clientRect().width();
        ASSERT_GT(width, 100);
        wnd.SetRange(1000);
        wnd.SetPosition(500);
        // The strip is marked for repainting so that the image taken next shows the new position.
        strip->invalidate();
        const auto image = strip->image();
        // The painted bar keeps a proportion of 170 to 10: a strip 340 wide has a bar 20 high.
        // Position 500 of 1000 fills half the width, so pixels two to the left and two to the
        // right of the middle are compared, which leaves room for rounding.
        const int height = width * 10 / 170;
        const auto at = [&](int x, int y) { return platform::PixelAt(image, x, y); };
        EXPECT_EQ(at(2, 1), platform::Rgb(255, 0, 0));
        EXPECT_EQ(at(width / 2 - 2, height - 1), platform::Rgb(255, 0, 0));
        EXPECT_NE(at(width / 2 + 2, 1), platform::Rgb(255, 0, 0));
        // There is something below the bar to look at just when the strip is taller than the bar.
        if (height < strip->clientRect().height()) {
            EXPECT_NE(at(2, height), platform::Rgb(255, 0, 0));
        }

        // These calls have no result to check; they merely have to run on a window that exists.
        wnd.OpenAnimation();
        wnd.PlayAnimation();
        wnd.StopAnimation();

        Command(*dialog, IDCANCEL);
        EXPECT_TRUE(wnd.Cancelled());
        // After the click the button is disabled, so a second cancel cannot follow the first.
        // EnableCancel(true) clears the recorded cancel as well, which lets the same bar serve
        // another step.
        EXPECT_FALSE(dialog->getItem(IDCANCEL)->isEnabled());
        EXPECT_TRUE(dialog->exists()) << "Cancel does not close the bar";
        wnd.EnableCancel(true);
        EXPECT_FALSE(wnd.Cancelled());
    }
    EXPECT_TRUE(owner.isEnabled());

    CDlgTemplateTextWnd text(&owner);
    ASSERT_TRUE(text.HasBar());
    auto* dialog = dynamic_cast<platform::Dialog*>(MsgBarGetWindow(text.bar()));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->templateId(), IDD_MSGBAR_TEXT);
    text.SetMsgText(IDS_CDR_WAITING);
    EXPECT_EQ(dialog->getItemText(IDC_MSGBAR_LINE1), "Lecteur de CD-R en attente...");
    // Detaching gives the owner back at once, without waiting for the end of the object's life. It
    // has to come before the owner is destroyed.
    text.DetachMsgBar();
    EXPECT_TRUE(owner.isEnabled());
    owner.destroy();
}

TEST_F(CdrDialogs, TheResultsWindowKeepsTheMessagesItHears) {
    std::vector<std::string> sunk;
    SetCdrMessageSink([&](int32_t type, const std::string& text) {
        sunk.push_back(std::to_string(type) + ":" + text);
        return 1;
    });
    CResult results(nullptr);
    ASSERT_TRUE(results.Create());
    EXPECT_EQ(CResult::Active(), &results);
    EXPECT_FALSE(results.isVisible());
    EXPECT_EQ(results.text(), "Fen\xEAtre de r\xE9sultats");
    EXPECT_FALSE(results.clearEnabled());
    // The second window is told that another exists, while the first keeps its own answer of
    // false; the check does not need a call of Create.
    CResult second(nullptr);
    EXPECT_TRUE(second.otherExisted());
    EXPECT_FALSE(results.otherExisted());

    ASSERT_NE(MsgRegisterCallback(CResult::MsgCBFunc, "results"), 0);
    MsgPrint(2, IDS_CDR_WRITE_FAILED, 1);
    // The pieces of one message are joined into one text, and the line feed inside it becomes a
    // carriage return and a line feed.
    const MsgPiece pieces[] = {{0, "Ecriture sur piste 1\n"}, {0, "Ecriture sur piste 2"}};
    const MsgStruct two{0, 2, pieces};
    EXPECT_EQ(CResult::MsgCBFunc(&two), 0);
    // A message without pieces is dropped: it reaches neither the sink nor the pane, although its
    // type is that of an error.
    const MsgStruct none{2, 0, pieces};
    EXPECT_EQ(CResult::MsgCBFunc(&none), 0);
    EXPECT_EQ(sunk, (std::vector<std::string>{"2:L'\xE9"
                                              "criture de la TOC s'est termin\xE9"
                                              "e avec des erreurs.",
                                              "0:Ecriture sur piste 1\r\nEcriture sur piste 2"}));

    const ResultPane& pane = results.pane();
    // One paragraph for each message: the joined pieces form a single paragraph of two lines, not
    // two paragraphs.
    ASSERT_EQ(pane.paragraphs().size(), 2u);
    EXPECT_EQ(pane.paragraphs()[0].lines[0].font, 1) << "errors in bold";
    ASSERT_EQ(pane.paragraphs()[1].lines.size(), 2u);
    EXPECT_EQ(pane.paragraphs()[1].lines[1].text, "Ecriture sur piste 2");
    EXPECT_TRUE(results.clearEnabled());

    // The text is drawn in black on white.
    results.invalidate();
    const auto image = results.image();
    // The pane's rectangles count from the client area, while the image includes the window's
    // frame, so the margins are added to each point. One pixel that is not white within the line's
    // rectangle is enough to prove that text was drawn.
    const platform::Rect margins = results.nonClientMargins();
    const ResultRect line = pane.paragraphs()[1].lines[0].rect;
    bool ink = false;
    for (int y = line.top; y < line.bottom; ++y)
        for (int x = line.left; x < line.right; ++x)
            ink = ink || platform::PixelAt(image, x + margins.left, y + margins.top) !=
                             platform::Rgb(255, 255, 255);
    EXPECT_TRUE(ink);
    EXPECT_EQ(platform::PixelAt(image, margins.left + 1, margins.top + line.bottom + 1),
              platform::Rgb(255, 255, 255));

    // Many lines scroll paragraph by paragraph.
    for (int i = 0; i < 40; ++i)
        results.AddResult(0, "Ligne " + std::to_string(i));
    // The scroll position that brings paragraph 1 to the top, with the margin kept above it. The
    // forty lines added first make the text long enough to scroll that far. Two steps down lead to
    // paragraph 2, and one step up comes back here.
    const int second_ = pane.paragraphs()[1].rect.top - ResultPane::kMargin;
    results.sendMessage(platform::WM_VSCROLL, platform::SB_LINEDOWN, 0);
    results.sendMessage(platform::WM_VSCROLL, platform::SB_LINEDOWN, 0);
    EXPECT_EQ(pane.y(), pane.paragraphs()[2].rect.top - ResultPane::kMargin);
    results.sendMessage(platform::WM_VSCROLL, platform::SB_LINEUP, 0);
    EXPECT_EQ(pane.y(), second_);

    // Clearing also puts the scroll position back to 0; otherwise the next messages could be added
    // out of view.
    Command(results, ID_RESULTS_CLEAR);
    EXPECT_TRUE(pane.empty());
    EXPECT_FALSE(results.clearEnabled());
    EXPECT_EQ(pane.y(), 0);

    results.showWindow(platform::SW_SHOW);
    // Close merely hides the window. It continues to exist, so messages can still be added to it
    // and it can be shown again.
    Command(results, ID_RESULTS_CLOSE);
    EXPECT_FALSE(results.isVisible());
    EXPECT_TRUE(results.exists());
}

TEST_F(CdrDialogs, ARecordersFailureReachesTheResultsWindowAndItsBox) {
    CResult results(nullptr);
    ASSERT_TRUE(results.Create());
    ASSERT_NE(MsgRegisterCallback(CResult::MsgCBFunc, "results"), 0);
    fake.errorText = "lecteur introuvable";
    // Loading the list fails once. No sink is set in this test, so the error takes both ways: the
    // registered callback puts it into the results window in bold, and the shell shows it in a
    // box. Both carry the same text, with the recorder's own errorText after the colon.
    fake.FailOn("DevGetDevList", 1);
    EXPECT_FALSE(LoadCdrDeviceList(nullptr));
    const std::string text = "Le graveur a signal\xE9 une erreur : lecteur introuvable";
    ASSERT_EQ(shell.texts.size(), 1u) << "no sink: the box of an error";
    EXPECT_EQ(shell.texts[0], text);
    ASSERT_EQ(results.pane().paragraphs().size(), 1u);
    EXPECT_EQ(results.pane().paragraphs()[0].lines[0].text, text);
    EXPECT_EQ(results.pane().paragraphs()[0].lines[0].font, 1);
}

} // namespace
} // namespace studio
