/*
 * Opens the about box, the buffer type dialog and the options sheet over a real sound engine that
 * plays through a manual audio backend. The modal driver stands in for the user: a test queues its
 * answers first, then opens the dialog, and the answer's inspect function runs while the dialog is
 * up. Results are read from the engine, the settings record and the settings file. Some tests
 * build a dialog directly on the engine, while those for the commands open the main window and
 * send it the command.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "platform/audio/manual_backend.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/options_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/dsound_buffer.h"
#include "studio/engine/output/dsound_errors.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/tests/engine_fixture.h"
#include "studio/shell/dialogs/about_dialog.h"
#include "studio/shell/dialogs/buffer_type_dialog.h"
#include "studio/shell/dialogs/options_sheet.h"
#include "studio/shell/frames/message_timer_thread.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/tests/test_engines.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// Two output devices; both play through the one manual device.
class TwoDevices : public ManualAudioBackend {
public:
    // The second entry is a copy of the first with another name, so the base list must not be
    // empty.
    std::vector<AudioDeviceCaps> devices(AudioDirection d) override {
        std::vector<AudioDeviceCaps> list = ManualAudioBackend::devices(d);
        list.push_back(list.front());
        list.back().name = "Second device";
        return list;
    }
    // The base backend is asked about device 0 whichever was meant, so both devices take the same
    // formats.
    int supports(AudioDirection d, int, const WaveFormat& f) override {
        return ManualAudioBackend::supports(d, 0, f);
    }
    std::unique_ptr<AudioStream> openStream(AudioDirection d, int device, const WaveFormat& f,
                                            uint32_t period, AudioStreamCallback& cb,
                                            int& error) override {
        // Notes which device was asked for before device 0 is opened in its place; this is how a
        // test can tell the two apart. It stays -1 until a stream is opened.
        lastDevice = device;
        return ManualAudioBackend::openStream(d, 0, f, period, cb, error);
    }
    int lastDevice = -1;
};

// Keeps one engine open on the two devices for the length of a test. SetUp gives it its starting
// values, and tests that cancel a dialog check that these are still there.
class OptionsDialogs : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        engines.engine = std::make_unique<CSoundEngine>(44100, audioClock);
        engine = engines.Engine();
        // The device factory has to be set before OpenDevice, which opens through it. The mix
        // buffers come after, because their size is taken from the output channel.
        engine->SetDeviceFactory(SystemOf(system));
        ASSERT_TRUE(engine->OpenDevice());
        ASSERT_TRUE(engine->AllocMixBuffers(engine->GetOutputChannel(0)->bufferSize));
        engine->SetFileBufferSize(65536);
    }
    void TearDown() override {
        // The main window works on the engine, so it is destroyed first.
        dlg.reset();
        engines.engine.reset();
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        // Answers left in the queue are dialogs that did not open, so this fails a test whose
        // command showed nothing.
        EXPECT_EQ(driver.pending(), 0u);
        // These two are globals that a test may have changed; they go back to the values the next
        // one starts from.
        gQuitRequested = 0;
        gClockMode = kClockModeBuffer;
        ControlFixture::TearDown();
    }
    // The main window over the test's engine, for the commands.
    void OpenMainWindow() {
        CopyDefaultSkin("Skins/Default");
        InitSettings(settings);
        dlg = std::make_unique<CTolvarDlg>(settings, &engines);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->showWindow(SW_SHOW);
    }
    void Command(int id) { dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, 0), 0); }
    // Sends the page the notice a button gives its parent, without going through the button, so
    // the button's own check state does not change.
    static void Click(Window& page, int id) {
        page.sendMessage(WM_COMMAND, MakeCommandWParam(id, BN_CLICKED), 0);
    }
    // Loads the file anew on each call, so it sees what has been written so far. The two marks
    // tell a file that is not there from a key that is not there.
    std::string IniValue(const char* section, const char* key) {
        IniFile ini;
        if (!ini.load(StudioIniPath()))
            return "<no file>";
        return ini.getString(section, key, "<missing>");
    }

    ResourceModule resources;
    ScriptedModalDriver driver;
    ManualClock audioClock;
    // Declared before the engines that play through it, so that it outlives them.
    TwoDevices system;
    TestEngines engines;
    // A second pointer to the engine that engines owns; it is no longer valid once TearDown has
    // reset that.
    CSoundEngine* engine = nullptr;
    StudioSettings settings;
    std::unique_ptr<CTolvarDlg> dlg;
};

TEST_F(OptionsDialogs, AboutShowsTheProductBuildAndFreeMemoryAndSlowsTheFrameThread) {
    // A real thread on the system clock, so its reaction to the box has to be waited for further
    // down.
    MessageTimerThread frames(SystemClock());
    frames.Start(60000);
    CStudioAboutDlg about(nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_STUDIO_ABOUT;
    a.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.caption, "A propos de Kelvor Tracvel  1.05 ....");
        EXPECT_EQ(r.value(IDC_ABOUT_PRODUCT), "Kelvor Tracvel  1.05");
        EXPECT_EQ(r.value(IDC_ABOUT_BUILD), "Build 2569");
        EXPECT_EQ(r.value(IDC_ABOUT_DATE), "Jan 10 2000");
        // The amount differs from machine to machine, so only the form of the text is checked.
        EXPECT_TRUE(std::regex_match(r.value(IDC_ABOUT_FREE_RAM),
                                     std::regex("[0-9]+ KO de RAM libre\\(s\\)")))
            << r.value(IDC_ABOUT_FREE_RAM);
        for (int id : {IDC_ABOUT_LINK_MAKER, IDC_ABOUT_LINK_CODEC, IDC_ABOUT_LINK_CDDB})
            EXPECT_NE(dynamic_cast<CHyperLink*>(about.getItem(id)), nullptr) << id;
    };
    driver.expect(a);
    EXPECT_EQ(about.doModal(), IDOK);
    // The frame thread changes its mode in its own time; the wait lasts at most 500 x 10 ms, or
    // five seconds.
    for (int i = 0; i < 500 && !frames.SlowMode(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(frames.SlowMode());
    frames.Quit();
    // The quit flag is global, so it is cleared for the tests that follow.
    gThreadQuit = 0;

    // Kilobytes: 2 GB and more still fit; an unreadable count shows 0.
    const struct {
        // 3145728 KB are 3 GB, whose count in bytes would not fit a signed 32-bit number.
        int64_t kb;
        const char* text;
    } cases[] = {{3145728, "3145728 KO de RAM libre(s)"}, {-1, "0 KO de RAM libre(s)"}};
    for (const auto& c : cases)
        EXPECT_EQ(CStudioAboutDlg::FreeRamText(c.kb), c.text);
}

TEST_F(OptionsDialogs, AboutCommandRunsTheBoxWithoutAFrameThread) {
    OpenMainWindow();
    // TearDown does the checking here: it fails if this answer was not used up.
    driver.expectDialog(IDD_STUDIO_ABOUT, IDOK);
    Command(ID_ABOUT);
}

TEST_F(OptionsDialogs, BufferTypeEntriesAndFormats) {
    // The indexes run by rate in groups of four, with 2 added for 16 bits and 1 for stereo. So
    // 11025 Hz, mono, 16-bit is 1 x 4 + 2 = 6, and 44100 Hz, stereo, 16-bit is 3 x 4 + 2 + 1 = 15.
    // A rate outside the list gives -1.
    const struct {
        WaveFormat format;
        int index;
    } cases[] = {
        {MakePcmFormat(44100, 2, 16), 15}, {MakePcmFormat(8000, 1, 8), 0},
        {MakePcmFormat(22050, 2, 16), 11}, {MakePcmFormat(11025, 1, 16), 6},
        {MakePcmFormat(48000, 2, 16), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDSBufferTypeDlg::FormatIndex(c.format), c.index) << c.format.samplesPerSec;
        if (c.index >= 0) {
            const WaveFormat back = CDSBufferTypeDlg::FormatOfIndex(c.index);
            EXPECT_EQ(back.samplesPerSec, c.format.samplesPerSec);
            EXPECT_EQ(back.channels, c.format.channels);
            EXPECT_EQ(back.bitsPerSample, c.format.bitsPerSample);
            EXPECT_EQ(back.blockAlign, c.format.channels * c.format.bitsPerSample / 8);
        }
    }
    WaveFormat adpcm = MakePcmFormat(44100, 2, 16);
    // Rate, channels and bits still match entry 15, so the tag alone must turn the format down.
    adpcm.formatTag = 2;
    EXPECT_EQ(CDSBufferTypeDlg::FormatIndex(adpcm), -1);
    EXPECT_STREQ(CDSBufferTypeDlg::FormatText(11), "22,050 kHz, 16-Bit, Stereo");
    EXPECT_STREQ(CDSBufferTypeDlg::FormatText(0), " 8.000 kHz,  8-Bit, Mono");
}

// The chosen format is what the device plays, and it stays chosen when
// the output is released and opened again.
TEST_F(OptionsDialogs, BufferTypeSetsTheFormatTheDevicePlays) {
    // Within this test the name dlg means this dialog and not the fixture's main window.
    CDSBufferTypeDlg dlg(engine, nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_DS_BUFFER_TYPE;
    // Entry 10 is 22050 Hz, mono, 16-bit: 2 x 4 + 2.
    a.values = {{IDC_BUFFER_TYPE_LIST, "10"}};
    std::string shown;
    a.inspect = [&](ModalRequest&) {
        auto* list = dynamic_cast<ListBoxControl*>(dlg.getItem(IDC_BUFFER_TYPE_LIST));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getCount(), 16);
    };
    driver.expect(a);
    {
        // What the list showed as it opened.
        ScriptedModalDriver probe;
        // A second dialog is opened and cancelled under a driver of its own, to read the starting
        // selection with no chosen value in play and without changing the engine.
        CDSBufferTypeDlg look(engine, nullptr);
        InstallModalDriver(&probe);
        probe.expect(
            {ModalKind::Dialog, IDD_DS_BUFFER_TYPE, IDCANCEL, {}, {}, [&](ModalRequest& r) {
                 shown = r.value(IDC_BUFFER_TYPE_LIST);
             }});
        look.doModal();
        // The probe ends with this block, so the fixture's driver must be back before the next
        // dialog opens.
        InstallModalDriver(&driver);
    }
    // Entry 15 is the 44100 Hz, stereo, 16-bit format the engine started with.
    EXPECT_EQ(shown, "15");
    EXPECT_EQ(dlg.doModal(), IDOK);
    WaveFormat f;
    ASSERT_EQ(engine->GetPrimaryFormat(&f), DS_OK);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.channels, 1);
    OutputChannel* ch = engine->GetOutputChannel(0);
    ch->secondary->play();
    const size_t before = system.heard().size();
    system.step(100);
    EXPECT_EQ(ch->secondary->deviceFormat().channels, 1);
    // 16-bit mono frames, beside the play clock's 16-bit stereo ones.
    EXPECT_EQ(system.heard().size() - before, 200u + 400u);
    EXPECT_EQ(ch->secondary->format().samplesPerSec, 44100u) << "the engine mixes as before";

    // Releasing drops the device's buffers, so the format read afterwards has to come from what
    // the engine remembered.
    engine->ReleaseOutput();
    ASSERT_TRUE(engine->RestoreOutput());
    ASSERT_EQ(engine->GetPrimaryFormat(&f), DS_OK);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.channels, 1);
}

TEST_F(OptionsDialogs, BufferTypeSaysARefusedFormatAndKeepsTheOld) {
    // The device now refuses 8-bit formats, and entry 0, chosen below, is one.
    system.setFormatFilter([](const WaveFormat& f) { return f.bitsPerSample == 16; });
    CDSBufferTypeDlg dlg(engine, nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_DS_BUFFER_TYPE;
    a.endCode = IDCANCEL;
    a.inspect = [&](ModalRequest& r) {
        r.setValue(IDC_BUFFER_TYPE_LIST, "0");
        Click(dlg, IDC_BUFFER_TYPE_APPLY);
        EXPECT_FALSE(dlg.ended()) << "Apply keeps the dialog open";
    };
    driver.expect(a);
    // Queued after the dialog because the box opens from within it, when Apply is clicked; for the
    // same reason it is entry 1 of what the driver saw.
    driver.expectMessageBox(IDOK);
    dlg.doModal();
    ASSERT_GE(driver.seen().size(), 2u);
    EXPECT_EQ(driver.seen()[1].text, LoadResString(IDS_DSERR_BADFORMAT));
    WaveFormat f;
    ASSERT_EQ(engine->GetPrimaryFormat(&f), DS_OK);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.samplesPerSec, 44100u);
}

// The page shows the engine's values, and its buttons and slider change
// what it hands back; Cancel gives the engine nothing.
TEST_F(OptionsDialogs, PageFieldsFollowTheSliderAndButtonsAndCancelChangesNothing) {
    OptiPropSheet sheet(nullptr);
    OptiPropPage_DS page(*engine);
    uint8_t guid[16] = {};
    page.driverGuid = guid;
    // This entry is the one that shows as the ticked IDC_DS_NO_AUTO_BPM box below.
    page.checks[1] = 1;
    sheet.addPage(&page);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_OPTIONS_DS;
    a.endCode = IDCANCEL;
    a.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Options");
        EXPECT_EQ(r.value(IDC_DS_DRIVER), "0") << "the primary driver's all-zero GUID";
        EXPECT_EQ(r.value(IDC_DS_BUFFER_SLIDER), "250");
        EXPECT_EQ(r.value(IDC_DS_BUFFER_MS), "250 ms");
        EXPECT_EQ(r.value(IDC_DS_FILE_BUFFER), "65536");
        EXPECT_EQ(r.value(IDC_DS_MODE_44S), "1");
        EXPECT_EQ(r.value(IDC_DS_NO_AUTO_BPM), "1");
        EXPECT_EQ(r.value(IDC_DS_TIMESTRETCH), "0");
        // The engine's format takes 176400 bytes a second, or 176.4 a millisecond, so 5 ms are 882
        // bytes and the 250 ms at the start are 44100.
        const struct {
            int position;
            uint32_t bytes;
        } slides[] = {{5, 882}, {400, 70560}, {100, 17640}};
        for (const auto& s : slides) {
            r.setValue(IDC_DS_BUFFER_SLIDER, std::to_string(s.position));
            EXPECT_EQ(page.newBufferSize, s.bytes);
            EXPECT_EQ(r.value(IDC_DS_BUFFER_MS), std::to_string(s.position) + " ms");
        }
        EXPECT_TRUE(page.changed);
        // From 40000 a minus lands on 32768 and a second one stays there, so that is the floor.
        // Each plus then doubles: 65536, 131072, 262144.
        page.fileBufferSize = 40000;
        Click(page, IDC_DS_FILE_MINUS);
        EXPECT_EQ(r.value(IDC_DS_FILE_BUFFER), "32768");
        Click(page, IDC_DS_FILE_MINUS);
        EXPECT_EQ(page.fileBufferSize, 32768);
        for (int i = 0; i < 3; ++i)
            Click(page, IDC_DS_FILE_PLUS);
        EXPECT_EQ(r.value(IDC_DS_FILE_BUFFER), "262144");
        // The defaults bring back the 250 ms buffer but leave the file buffer as it was.
        Click(page, IDC_DS_DEFAULTS);
        EXPECT_EQ(page.newBufferSize, 44100u);
        EXPECT_EQ(r.value(IDC_DS_BUFFER_SLIDER), "250");
        EXPECT_EQ(page.fileBufferSize, 262144);
        Click(page, IDC_DS_FILE_PLUS);
    };
    driver.expect(a);
    EXPECT_EQ(sheet.doModal(), IDCANCEL);
    // Still the values from SetUp, although the page held others when it was cancelled.
    EXPECT_EQ(engine->GetFileBufferSize(), 65536);
    EXPECT_EQ(engine->GetDSBufferSize(), 44100u);
}

// A format button asks first; only a confirmed one is written, for the
// next start, and the running engine keeps its format.
TEST_F(OptionsDialogs, OutputFormatButtonsWriteTheNextStartsModeWhenConfirmed) {
    OptiPropSheet sheet(nullptr);
    OptiPropPage_DS page(*engine);
    page.writeOutputMode = WriteOutputModeSetting;
    sheet.addPage(&page);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_OPTIONS_DS;
    a.endCode = IDCANCEL;
    // With real radio buttons the checks have moved by the time the click is reported. Here only
    // the report is sent, so the checks are set by hand first.
    auto press = [&](int id) {
        for (int r : {IDC_DS_MODE_44S, IDC_DS_MODE_22S, IDC_DS_MODE_22M})
            page.checkButton(r, r == id ? 1 : 0);
        Click(page, id);
    };
    a.inspect = [&](ModalRequest& r) {
        // The boxes are answered in the order they were queued: this press is cancelled and the
        // next one confirmed.
        press(IDC_DS_MODE_22S);
        EXPECT_EQ(IniValue("Developer", "DSMemMode"), "<missing>");
        EXPECT_EQ(r.value(IDC_DS_MODE_44S), "1") << "back to what stays in force";
        EXPECT_EQ(r.value(IDC_DS_MODE_22S), "0");
        press(IDC_DS_MODE_22M);
        EXPECT_EQ(IniValue("Developer", "DSMemMode"), "4");
        EXPECT_EQ(r.value(IDC_DS_MODE_22M), "1");
    };
    driver.expect(a);
    driver.expectMessageBox(IDCANCEL);
    driver.expectMessageBox(IDOK);
    sheet.doModal();
    // The sheet itself and one question for each of the two presses.
    ASSERT_EQ(driver.seen().size(), 3u);
    EXPECT_EQ(driver.seen()[1].text, LoadResString(IDS_RESTART_NOTICE));
    EXPECT_EQ(engine->GetOutputMode(), 1u);
}

TEST_F(OptionsDialogs, WithoutADeviceTheSheetEndsAtOnce) {
    // No device is opened on this engine, in contrast to the fixture's.
    CSoundEngine bare(44100, audioClock);
    OptiPropSheet sheet(nullptr);
    OptiPropPage_DS page(bare);
    uint8_t guid[16] = {};
    page.driverGuid = guid;
    sheet.addPage(&page);
    // The message comes before the page's own entry in the driver's record. Although that page is
    // answered with OK, the sheet returns 0, and the driver pointer set above has been cleared.
    driver.expectMessageBox(IDOK);
    driver.expectDialog(IDD_OPTIONS_DS, IDOK);
    EXPECT_EQ(sheet.doModal(), 0);
    EXPECT_EQ(page.driverGuid, nullptr);
    EXPECT_EQ(driver.seen()[0].text, LoadResString(IDS_DSERR_NODRIVER));
}

// The options command hands the settings to the page and applies its OK to
// the settings and the engine.
TEST_F(OptionsDialogs, OptionsCommandAppliesTheSheetToSettingsAndEngine) {
    OpenMainWindow();
    // Changed after the main window was built: the window works on this same record and reads it
    // when the command arrives.
    settings.bpmFlags = 0x40 | 0x1;
    settings.timebase = 2;
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_OPTIONS_DS;
    a.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.value(IDC_DS_NO_AUTO_BPM), "1");
        EXPECT_EQ(r.value(IDC_DS_SYNC_MIDI), "1");
        r.setValue(IDC_DS_DRIVER, "1");
        r.setValue(IDC_DS_BUFFER_SLIDER, "100");
        r.setValue(IDC_DS_OVERWRITE, "1");
        r.setValue(IDC_DS_TIMESTRETCH, "1");
        r.setValue(IDC_DS_NO_AUTO_BPM, "0");
        r.setValue(IDC_DS_SYNC_MIDI, "0");
    };
    driver.expect(a);
    Command(ID_OPTIONS);
    // Unticking the auto BPM box cleared 0x40 and the boxes ticked here brought in 0x20. The low
    // bit belongs to none of them and has to survive.
    EXPECT_EQ(settings.bpmFlags, 0x20 | 0x1);
    // The MIDI box stands for two values that go together: ticked it is timebase 2 with the buffer
    // clock, cleared it is timebase 1 with the tick clock.
    EXPECT_EQ(settings.timebase, 1);
    EXPECT_EQ(gClockMode.load(), kClockModeTick);
    EXPECT_EQ(engine->GetDSBufferSize(), 17640u);
    EXPECT_EQ(engine->GetBufferMode(), 1u);
    EXPECT_EQ(engine->IsRenderBusy(), 0u);
    uint8_t chosen[16];
    DeviceGuidBytes(settings.deviceGuid, chosen);
    // Entry 1 in the driver list is row 1 of the engine's device table, so the stored identifier
    // must be that row's.
    EXPECT_EQ(std::memcmp(chosen, engine->GetDeviceTable()[1].guid, 16), 0);
    EXPECT_EQ(settings.deviceName, "Second device");
    OutputChannel* ch = engine->GetOutputChannel(0);
    EXPECT_EQ(system.lastDevice, 1) << "the buffer change reopened on the chosen device";
    EXPECT_EQ(ch->primaryDriver, 0u);
    EXPECT_EQ(ch->deviceName, "Second device");

    // Back to the primary driver and the floating clock.
    driver.expect({ModalKind::Dialog,
                   IDD_OPTIONS_DS,
                   IDOK,
                   {{IDC_DS_DRIVER, "0"}, {IDC_DS_SYNC_MIDI, "1"}},
                   {},
                   {}});
    Command(ID_OPTIONS);
    EXPECT_EQ(settings.deviceGuid, DeviceGuid{});
    EXPECT_EQ(settings.timebase, 2);
    EXPECT_EQ(gClockMode.load(), kClockModeBuffer);
    EXPECT_EQ(ch->primaryDriver, 1u);
}

TEST(StudioSettingsGuid, BytesRoundTripInTheRecordsOrder) {
    DeviceGuid g;
    // The first three fields are stored with the low byte first, so 0x04030201 becomes 1, 2, 3, 4.
    // With 9 to 16 in the last field the bytes count from 1 to 16, and any swapped pair would
    // show.
    g.data1 = 0x04030201;
    g.data2 = 0x0605;
    g.data3 = 0x0807;
    for (int i = 0; i < 8; ++i)
        g.data4[static_cast<size_t>(i)] = static_cast<uint8_t>(9 + i);
    uint8_t bytes[16];
    DeviceGuidBytes(g, bytes);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], i + 1) << i;
    EXPECT_EQ(DeviceGuidFromBytes(bytes), g);
}

} // namespace
} // namespace studio::testing
