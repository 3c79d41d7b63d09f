// The encoder settings dialog, the WMA codec options and the render
// progress window through the scripted modal driver, offscreen.

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/encode_ids.h"
#include "resources/studio/list_ids.h"
#include "studio/cd/encode/encoder_dialog.h"
#include "studio/engine/program/studio_strings.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <filesystem>
#include <unistd.h>

namespace studio {
namespace {

namespace fs = std::filesystem;
using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// Sends the command message itself with lParam 0, and the tests read the effect on the next line,
// so the dialog's handler has to finish before this returns. The default code is a button click;
// the WMA test passes CBN_CLOSEUP to imitate a list being closed.
void Click(platform::Window& dlg, int id, int code = platform::BN_CLICKED) {
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(id, code), 0);
}

// A control that is not in the dialog counts as disabled, so an expected true also proves that the
// control exists.
bool Enabled(platform::Dialog& dlg, int id) {
    return dlg.getItem(id) && dlg.getItem(id)->isEnabled();
}

// Holds what the dialogs reach through global pointers: the driver that answers modal loops and
// the resource module with the templates. Both are members, so they live exactly as long as one
// test.
class EncoderDialogs : public ::testing::Test {
protected:
    // The string table is loaded once for the suite, while the dialog templates from the same .rc
    // file are loaded anew in SetUp for each test.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error;
    }
    void SetUp() override {
        platform::EnsureUiApplication();
        platform::ResourceError error;
        ASSERT_TRUE(resources_.load(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error.text();
        platform::SetCurrentResources(&resources_);
        platform::InstallModalDriver(&driver);
        // Process id and test name keep runs side by side out of each other's folders.
        dir = fs::temp_directory_path() / ("encoder-dialogs-" + std::to_string(::getpid()) + "-" +
                                           platform::testing::TestFileName());
        // Clears what an interrupted run with the same name may have left, so each test starts
        // with just the two folders made below.
        fs::remove_all(dir);
        fs::create_directories(dir / "My Music");
        fs::create_directories(dir / "Music");
    }
    void TearDown() override {
        // Mismatches the driver noted while a dialog was up only become test failures here.
        EXPECT_TRUE(driver.failures().empty())
            << (driver.failures().empty() ? "" : driver.failures().front());
        // An answer still queued means that an expected dialog never opened.
        EXPECT_EQ(driver.pending(), 0u);
        // The globals point at members of this fixture, so they are cleared before those members
        // go away.
        platform::InstallModalDriver(nullptr);
        platform::SetCurrentResources(nullptr);
        fs::remove_all(dir);
    }
    std::string MyMusic() const { return (dir / "My Music").string(); }
    ScriptedModalDriver driver;
    platform::ResourceModule resources_;
    fs::path dir;
};

TEST_F(EncoderDialogs, EachEncoderEnablesItsControls) {
    // The codes are separate bits, 1 to 16. Both MP3 encoders share one rate list, and the wave
    // choice needs none of the three controls.
    struct Case {
        int radio;
        int32_t code;
        bool mp3, mp2, options;
    } cases[] = {
        {IDC_ENC_WAVE, 1, false, false, false},   {IDC_ENC_BLADE, 2, true, false, false},
        {IDC_ENC_QDESIGN, 4, true, false, false}, {IDC_ENC_WMA, 8, false, false, true},
        {IDC_ENC_MP2, 16, false, true, false},
    };
    CEncoderDlg dlg(nullptr);
    // Set before doModal, since the dialog falls back to this folder when it has no usable output
    // folder.
    dlg.myMusicFolder = MyMusic();
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_ENCODER;
    a.endCode = IDCANCEL;
    // Runs while the dialog is open, which is why it can click controls and read their state; the
    // end code takes effect afterwards.
    a.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Encodeur MP3 - Param\xE8tres");
        EXPECT_EQ(r.value(IDC_ENC_BLADE), "1") << "code 2 by default";
        EXPECT_EQ(r.value(IDC_ENC_MP3_RATE), "8") << "128";
        EXPECT_EQ(r.value(IDC_ENC_MP2_RATE), "8") << "index 9, 160";
        // The literal is split because "b" is a hex digit and would otherwise be read as part of
        // the \xE9 escape.
        EXPECT_EQ(r.value(IDOK), "D\xE9"
                                 "but");
        EXPECT_EQ(r.value(IDC_ENC_WAVE), "0");
        // The choices are clicked one after another in the same open dialog, so each click also
        // has to switch off what the one before enabled.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            Click(dlg, c.radio);
            EXPECT_EQ(dlg.m_nEncoder, c.code);
            for (const Case& other : cases)
                EXPECT_EQ(r.value(other.radio), other.radio == c.radio ? "1" : "0");
            EXPECT_EQ(Enabled(dlg, IDC_ENC_MP3_RATE), c.mp3);
            EXPECT_EQ(Enabled(dlg, IDC_ENC_MP2_RATE), c.mp2);
            EXPECT_EQ(Enabled(dlg, IDC_ENC_WMA_OPTIONS), c.options);
            EXPECT_TRUE(Enabled(dlg, IDOK));
        }
        // The cast gives null for a missing control or one of another type. ASSERT_TRUE then
        // leaves only this lambda, and doModal still returns normally.
        auto* mp2 = dynamic_cast<platform::ComboBoxControl*>(dlg.getItem(IDC_ENC_MP2_RATE));
        ASSERT_TRUE(mp2);
        // Rows count from 0 and the stored MP2 index from 1: row 8, showing 160, is index 9.
        EXPECT_EQ(mp2->getLBText(8), "160");
        EXPECT_EQ(mp2->getCount(), 14);
    };
    driver.expect(a);
    EXPECT_EQ(dlg.doModal(), IDCANCEL);
}

TEST_F(EncoderDialogs, OkReadsTheListsAndThePresetName) {
    // An empty values map presses OK without touching anything. Rate 100 is in no row and must
    // survive that; MP3 row 10 gives 192, MP2 row 0 gives index 1, and a name of 300 characters is
    // cut to 255.
    struct Case {
        int32_t storedKbps;
        std::map<int, std::string> values;
        int32_t kbps, mp2Index;
        std::string preset;
    } cases[] = {
        {100, {}, 100, 9, "Default"},
        {128, {{IDC_ENC_MP3_RATE, "10"}, {IDC_ENC_MP2_RATE, "0"}}, 192, 1, "Default"},
        {128, {{IDC_ENC_PRESET, std::string(300, 'p')}}, 128, 9, std::string(255, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedKbps);
        CEncoderDlg dlg(nullptr);
        dlg.myMusicFolder = MyMusic();
        // Stored before the dialog opens, so a case without a scripted MP3 row shows what OK does
        // with the value it was given.
        dlg.m_nMp3Bitrate = c.storedKbps;
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_ENCODER;
        a.values = c.values;
        driver.expect(a);
        ASSERT_EQ(dlg.doModal(), IDOK);
        EXPECT_EQ(dlg.m_nMp3Bitrate, c.kbps);
        EXPECT_EQ(dlg.m_nMp2BitrateIndex, c.mp2Index);
        EXPECT_EQ(dlg.m_szPresetName, c.preset);
    }
    // A stored rate outside the list shows no selection.
    CEncoderDlg dlg(nullptr);
    dlg.myMusicFolder = MyMusic();
    dlg.m_nMp3Bitrate = 100;
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_ENCODER;
    a.endCode = IDCANCEL;
    a.inspect = [](ModalRequest& r) { EXPECT_EQ(r.value(IDC_ENC_MP3_RATE), "-1"); };
    driver.expect(a);
    dlg.doModal();
}

TEST_F(EncoderDialogs, TheOutputFolderFallsBackAndBrowseKeepsItsChoice) {
    const std::string music = (dir / "Music").string();
    std::string chosen;
    {
        CEncoderDlg dlg(nullptr);
        dlg.myMusicFolder = MyMusic();
        // This folder is never created, which is what makes the dialog fall back to the My Music
        // folder, shown with a slash at its end.
        dlg.m_szOutputFolder = (dir / "gone").string();
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_ENCODER;
        a.inspect = [&](ModalRequest& r) {
            EXPECT_EQ(r.value(IDC_ENC_FOLDER), MyMusic() + "/");
            // The folder chooser runs as a second modal dialog inside this click. It has closed by
            // the time the click returns, so the next line reads the folder already chosen.
            Click(dlg, IDC_ENC_BROWSE);
            chosen = r.value(IDC_ENC_FOLDER);
        };
        driver.expect(a);
        ScriptedModalDriver::Answer browse;
        browse.templateId = IDD_FOLDER_CHOOSER;
        browse.values = {{IDC_FOLDER_CURRENT, music}};
        browse.inspect = [&](ModalRequest& r) {
            EXPECT_EQ(r.caption, "S\xE9lectionner destination des fichiers MP3");
        };
        // Answers are queued in the order the dialogs open: the encoder dialog first, then the
        // chooser that its Browse button raises.
        driver.expect(browse);
        ASSERT_EQ(dlg.doModal(), IDOK);
        // The chooser was given the path without a slash at its end; the dialog adds it to both
        // the field and the stored value.
        EXPECT_EQ(dlg.m_szOutputFolder, music + "/");
        EXPECT_EQ(chosen, music + "/");
    }
    // An existing folder that already ends in a slash comes back unchanged: no fallback, no second
    // slash, and Cancel leaves the member alone.
    CEncoderDlg again(nullptr);
    again.myMusicFolder = MyMusic();
    again.m_szOutputFolder = music + "/";
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_ENCODER;
    a.endCode = IDCANCEL;
    a.inspect = [&](ModalRequest& r) { EXPECT_EQ(r.value(IDC_ENC_FOLDER), music + "/"); };
    driver.expect(a);
    again.doModal();
    EXPECT_EQ(again.m_szOutputFolder, music + "/");
}

TEST_F(EncoderDialogs, WmaOptionsChooseARowAndCancelKeepsTheFormat) {
    // 21 December 2026, noon UTC: the same local date in nearly every zone.
    const std::time_t day = 1797854400;
    // Format 42 is what a new dialog holds. Only OK with a chosen row replaces it; Cancel drops
    // row 5, and OK without a row keeps 42.
    struct Case {
        int endCode;
        std::string row;
        int32_t after;
    } cases[] = {{IDOK, "5", 5}, {IDCANCEL, "5", 42}, {IDOK, "", 42}};
    for (const Case& c : cases) {
        // Two cases end with 42, so the end code is mixed in to tell their traces apart.
        SCOPED_TRACE(c.endCode * 100 + c.after);
        CEncoderDlg dlg(nullptr);
        dlg.myMusicFolder = MyMusic();
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_ENCODER;
        // The WMA radio has to be clicked first, because the options button is enabled for that
        // encoder alone.
        a.inspect = [&](ModalRequest&) {
            Click(dlg, IDC_ENC_WMA);
            Click(dlg, IDC_ENC_WMA_OPTIONS);
        };
        driver.expect(a);
        ScriptedModalDriver::Answer o;
        o.templateId = IDD_WMA_OPTIONS;
        o.endCode = c.endCode;
        if (!c.row.empty())
            o.values = {{IDC_WMA_FORMAT, c.row}};
        o.inspect = [&](ModalRequest& r) {
            EXPECT_EQ(r.caption, "Codec MS Audio");
            // Looked at only when no row is scripted, so the value is the one the options dialog
            // selected by itself.
            if (c.row.empty()) {
                EXPECT_EQ(r.value(IDC_WMA_FORMAT), "42");
            }
        };
        driver.expect(o);
        ASSERT_EQ(dlg.doModal(), IDOK);
        EXPECT_EQ(dlg.m_nWmaFormat, c.after);
        // The settings handed on carry the format row and encoder code 8, also after the options
        // were cancelled, since the choice of encoder belongs to the outer dialog.
        EXPECT_EQ(dlg.Settings().wmaSetting, c.after);
        EXPECT_EQ(dlg.Settings().mp3Encoder, 8);
    }
    CWmaOptionsDlg options(0, nullptr, day);
    EXPECT_EQ(options.copyright, "12/21/26");
    ScriptedModalDriver::Answer o;
    o.templateId = IDD_WMA_OPTIONS;
    o.inspect = [&](ModalRequest& r) {
        auto* list = dynamic_cast<platform::ComboBoxControl*>(options.getItem(IDC_WMA_FORMAT));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->getCount(), 49);
        EXPECT_EQ(list->getLBText(0), "5 kbps, 8000 Hz, 1 chan");
        EXPECT_EQ(list->getLBText(42), "64 kbps, 44100 Hz, 2 chan");
        EXPECT_EQ(r.value(IDC_WMA_FORMAT), "0");
        EXPECT_EQ(r.value(IDC_WMA_COPYRIGHT), "12/21/26");
        r.setValue(IDC_WMA_FORMAT, "46");
        // The close-up notice is sent by hand after the row is set; the dialog then has to hold
        // the sample rate of row 46, 48000.
        Click(options, IDC_WMA_FORMAT, platform::CBN_CLOSEUP);
        EXPECT_EQ(options.rate, 48000);
    };
    driver.expect(o);
    ASSERT_EQ(options.doModal(), IDOK);
    // Starts at -1, a row that cannot be chosen, so 46 must have been written by GetFormat. The
    // call after it checks that a null target is accepted.
    int32_t row = -1;
    options.GetFormat(&row);
    options.GetFormat(nullptr);
    EXPECT_EQ(row, 46);
}

TEST_F(EncoderDialogs, TheProgressWindowStandsAboveTheMainWindowsBottomAndStopsOnce) {
    platform::Window main;
    ASSERT_TRUE(main.create("main", platform::WS_POPUP, platform::Rect::fromSize(100, 50, 640, 480),
                            nullptr));
    CRenderProgressDlg progress(&main);
    ASSERT_TRUE(progress.Create());
    const platform::Rect m = main.screenRect();
    const platform::Rect own = progress.screenRect();
    // Centred across the main window, with its lower edge 10 pixels above the main window's: a
    // bottom at 530 puts it at 520.
    EXPECT_EQ(own.left, m.left + (m.width() - own.width()) / 2);
    EXPECT_EQ(own.bottom, m.bottom - 10);
    progress.SetText(IDS_NO_WMA_ENCODER);
    EXPECT_EQ(progress.getItemText(IDC_PROGRESS_TEXT), LoadResString(IDS_NO_WMA_ENCODER));
    EXPECT_EQ(progress.getItemText(IDCANCEL), "Stop");
    // The encoder asks this host whether to stop, and the host combines two sources, the Esc key
    // state and the window's Stop button.
    EncodeRunHost host(&progress);
    EXPECT_FALSE(progress.CloseIfStopped());
    EXPECT_FALSE(host.StopRequested());
    platform::SetAsyncKeyState(platform::VK_ESCAPE, true);
    EXPECT_TRUE(host.StopRequested()) << "Esc by its key state";
    EXPECT_TRUE(host.EscDown());
    EXPECT_FALSE(host.StopPressed()) << "Esc is no Stop";
    // The key state is global. Esc must be up again before the button is tried, or StopRequested
    // would be true because of the key.
    platform::SetAsyncKeyState(platform::VK_ESCAPE, false);
    EXPECT_TRUE(Enabled(progress, IDCANCEL));
    // Stop only sets a flag and greys the button. The window goes away later, when CloseIfStopped
    // finds the flag set.
    Click(progress, IDCANCEL);
    EXPECT_TRUE(progress.IsStopped());
    EXPECT_TRUE(host.StopRequested());
    EXPECT_FALSE(Enabled(progress, IDCANCEL)) << "a second Stop finds the button disabled";
    EXPECT_TRUE(progress.exists()) << "the window stays open";
    EXPECT_TRUE(progress.CloseIfStopped());
    EXPECT_FALSE(progress.exists());
    // The same object is created a second time, so the stop flag of the first run must not end the
    // next one.
    ASSERT_TRUE(progress.Create());
    EXPECT_FALSE(progress.IsStopped()) << "cleared each time it is made";
    progress.destroy();
}

} // namespace
} // namespace studio
