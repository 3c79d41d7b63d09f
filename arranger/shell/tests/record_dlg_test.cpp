/*
 * Drives the record window and its helpers without a sound card: a manual backend, or one fed from
 * a WAVE file, supplies the samples, and a scripted driver answers the windows. Run opens the
 * window and calls the test's check while it is open, so takes, clicks and most checks happen
 * inside that callback. Samples reach a take in two moves: the backend is advanced, then
 * UiApplication::processEvents lets the window handle the buffers. The record unit, the flags and
 * the file name are globals, which SetUp resets and some tests set back at their end.
 */
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "arranger/audio/play_unit.h"
#include "arranger/audio/record_engine.h"
#include "arranger/audio/record_takes.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/dialogs/record_dlg.h"
#include "arranger/shell/frame/main_frame.h"
#include "arranger/shell/view/arrange_draw.h"
#include "arranger/video/mci_video.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/manual_backend.h"
#include "platform/audio/null_backend.h"
#include "platform/audio/wave_in.h"
#include "platform/timer/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/core/messages.h"
#include "shell_fixture.h"

using namespace platform;

namespace {

// Swaps the manual backend into the playback environment for the length of a test. The environment
// holds plain pointers to the backend and the frame, so the old one must be back before these
// objects go.
class RecordDlgTest : public StartedShellTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        saved = CurrentPlaybackEnvironment();
        InstallPlaybackEnvironment({&backend, g_pMainFrame, nullptr, nullptr});
        TheRecordUnit = RecordUnit{};
        RecordActive = MonitorActive = MonitorWanted = 0;
        std::snprintf(RecordFileName, sizeof RecordFileName, "TAKE.HDP");
        RecordStorage = 0;
        RecordChannelMode = 0;
    }
    void TearDown() override {
        // The take's project is deleted before the unit is cleared, because the unit holds the
        // pointer to it.
        if (TheRecordUnit.ru_PPI != nullptr) {
            DeleteProjekt(TheRecordUnit.ru_PPI);
        }
        TheRecordUnit = RecordUnit{};
        InstallPlaybackEnvironment(saved);
        StartedShellTest::TearDown();
    }

    // Runs the window; the check runs while it is open, then it ends with
    // the end code.
    void Run(CRecordDlg& dlg, int endCode, std::function<void()> check) {
        // Template 102 is the record window. The answer refers to `check` by reference, which
        // holds because it runs inside doModal. RecordDlg points at the window only while it is
        // open.
        ScriptedModalDriver::Answer a;
        a.templateId = 102;
        a.endCode = endCode;
        a.inspect = [&](ModalRequest&) { check(); };
        driver.expect(a);
        RecordDlg = &dlg;
        dlg.doModal();
        RecordDlg = nullptr;
    }

    // One RAM take of a buffer kept with "Oui".
    void KeptTake(CRecordDlg& dlg) {
        // End code 1 is "Oui". The answer is queued first, since the question comes when the take
        // stops.
        driver.expectDialog(104, 1);
        dlg.StartRecording();
        ASSERT_EQ(RecordActive, 1);
        // Supplies 16384 samples, the size of the project after one take. The events run next, so
        // that the window handles the buffers before the stop.
        backend.step(16384);
        UiApplication::processEvents();
        dlg.StopRecording();
        UiApplication::processEvents();
    }

    ManualAudioBackend backend;
    PlaybackEnvironment saved;
};

TEST_F(RecordDlgTest, TheFirstRunSitsAtTheBottomRightAndLaterRunsWhereItWas) {
    Rect first;
    {
        CRecordDlg dlg(g_pMainFrame);
        Run(dlg, IDCANCEL, [&] { first = dlg.windowRect(); });
    }
    const Rect screen = WorkArea();
    EXPECT_EQ(first.right, screen.right - 20);
    EXPECT_EQ(first.bottom, screen.bottom - 20);
    Rect second;
    {
        // Each run uses a new CRecordDlg, so the position has to be kept outside the object. This
        // run moves the window, and the third one must open at 40, 50.
        CRecordDlg dlg(g_pMainFrame);
        Run(dlg, IDOK, [&] {
            second = dlg.windowRect();
            dlg.moveWindow(Rect::fromSize(40, 50, second.width(), second.height()));
        });
    }
    EXPECT_EQ(second, first);
    CRecordDlg dlg(g_pMainFrame);
    Run(dlg, IDCANCEL, [&] {
        EXPECT_EQ(dlg.windowRect().left, 40);
        EXPECT_EQ(dlg.windowRect().top, 50);
    });
}

TEST_F(RecordDlgTest, OkOrCancelDuringATakeOnlyStopsIt) {
    for (int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        CRecordDlg dlg(g_pMainFrame);
        dlg.m_nStorage = 1;
        Run(dlg, button, [&] {
            // One take is already kept when the second starts, so the button meets a finished take
            // and a running one. onOK and onCancel only stop the running one; the script's end
            // code closes the window afterwards.
            KeptTake(dlg);
            driver.expectDialog(104, 1);
            dlg.StartRecording();
            ASSERT_EQ(RecordActive, 1);
            if (button == IDOK) {
                dlg.onOK();
            } else {
                dlg.onCancel();
            }
            EXPECT_EQ(RecordActive, 0) << "the take stopped";
            EXPECT_FALSE(dlg.ended()) << "the window stays";
        });
        EXPECT_TRUE(dlg.ended());
        TheRecordUnit.ru_PPI = nullptr;
    }
}

TEST_F(RecordDlgTest, TheMediaButtonLinksTheVideoOfTheTakes) {
    GlobalVideoFile[0] = 0;
    GlobalVideoFlags = 0;
    // 137 characters: 3 for the folder, 130 for the name and 4 for the ending.
    const std::string longer = "/v/" + std::string(130, 'w') + ".avi";
    CRecordDlg dlg(g_pMainFrame);
    Run(dlg, IDCANCEL, [&] {
        Window* media = dlg.getItem(185);
        ASSERT_NE(media, nullptr);
        EXPECT_TRUE(media->isEnabled());
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::Dialog;
        a.templateId = 135;
        a.endCode = IDOK;
        // Control 123 takes the file name and 188 the rate, whose text "2" becomes 2.0.
        a.values = {{123, "/v/take.avi"}, {188, "2"}};
        a.inspect = [&](ModalRequest& r) {
            EXPECT_EQ(r.caption, "AVI Einbindung");
            EXPECT_EQ(r.value(184), "0") << "without a file the box is off";
        };
        driver.expect(a);
        dlg.sendMessage(WM_COMMAND, MakeCommandWParam(185, BN_CLICKED), 0);
        EXPECT_STREQ(GlobalVideoFile, "/v/take.avi");
        EXPECT_DOUBLE_EQ(GlobalVideoRate, 2.0);

        // A name the project file cannot hold is refused; Cancel keeps the
        // link as it was.
        driver.expectDialog(135, IDOK, {{123, longer}});
        driver.expectMessageBox(IDOK);
        dlg.sendMessage(WM_COMMAND, MakeCommandWParam(185, BN_CLICKED), 0);
        ASSERT_FALSE(driver.seen().empty());
        EXPECT_NE(driver.seen().back().text.find("trop long"), std::string::npos)
            << driver.seen().back().text;
        driver.expectDialog(135, IDCANCEL, {{123, "/v/other.avi"}});
        dlg.sendMessage(WM_COMMAND, MakeCommandWParam(185, BN_CLICKED), 0);
        EXPECT_STRNE(GlobalVideoFile, "/v/other.avi");
    });
    // The link is global and would otherwise show up in a later test's window.
    GlobalVideoFile[0] = 0;
    GlobalVideoFlags = 0;
    GlobalVideoRate = 0;
}

// Each format button, option box and list of the window does its own work:
// every case sets a state that the control changes, sends its command and
// finds the change.
TEST_F(RecordDlgTest, EachFormatButtonAndOptionDoesItsWork) {
    CRecordDlg dlg(g_pMainFrame);
    Run(dlg, IDCANCEL, [&] {
        // A record option box sent with its check, from the opposite flag.
        const auto option = [&](int id, bool on, uint32_t bit) {
            // Gives the two steps for one option box: the first sets the tick and puts the flag in
            // the opposite state, the second checks that the command carried the tick into the
            // flag. With `on` true the flag begins cleared and must end set. id, on and bit are
            // captured by value because the inner lambdas outlive this call.
            return std::pair<std::function<void()>, std::function<bool()>>{
                [&dlg, id, on, bit] {
                    dlg.checkButton(id, on ? 1 : 0);
                    OptionFlags = on ? OptionFlags & ~bit : OptionFlags | bit;
                },
                [on, bit] { return ((OptionFlags & bit) != 0) == on; }};
        };
        struct Case {
            int id;
            std::function<void()> before;
            std::function<bool()> done;
            int code = BN_CLICKED;
        };
        std::vector<Case> cases;
        // Starting from (i + 1) % 6 means the wanted rate is not already chosen: button 110 starts
        // from index 1 and button 115 from index 0.
        for (int i = 0; i < 6; ++i) {
            cases.push_back(
                {110 + i, [&dlg, i] { dlg.m_nRateIndex = (i + 1) % 6; },
                 [&dlg, i] { return dlg.m_nRateIndex == i && dlg.m_nRate == kRecordRates[i]; }});
        }
        const int channels[] = {108, 251, 118};
        for (int mode = 0; mode < 3; ++mode) {
            cases.push_back({channels[mode], [&dlg, mode] { dlg.m_nChannelMode = (mode + 1) % 3; },
                             [&dlg, mode] { return dlg.m_nChannelMode == mode; }});
        }
        cases.push_back(
            {117, [&dlg] { dlg.m_nStorage = 0; }, [&dlg] { return dlg.m_nStorage == 1; }});
        cases.push_back(
            {120, [&dlg] { dlg.m_nStorage = 1; }, [&dlg] { return dlg.m_nStorage == 0; }});
        const struct {
            int id;
            uint32_t bit;
        } options[] = {{125, OPT_RECORD_WAVE},
                       {227, OPT_RECORD_WHILE_PLAYING},
                       {126, OPT_RECORD_PRELOAD},
                       {228, OPT_RECORD_VIRTUAL}};
        for (const auto& o : options) {
            // Both directions are tried, so a handler that only sets its flag, or only clears it,
            // is caught.
            for (bool on : {true, false}) {
                auto [before, done] = option(o.id, on, o.bit);
                cases.push_back({o.id, before, done});
            }
        }
        // The tick also has to reach the window's own m_bWaveFormat. The box is ticked again
        // because the loop above left it unticked.
        cases.push_back(
            {125, [&dlg] { dlg.checkButton(125, 1); }, [&dlg] { return dlg.m_bWaveFormat == 1; }});
        cases.push_back(
            {159, [] { RecordDevice = 7; }, [] { return RecordDevice == 0; }, CBN_SELCHANGE});
        // The button opens the window with template 145; an answer no longer pending shows that it
        // did.
        cases.push_back(
            {208, [&] { driver.expectDialog(145, IDOK); }, [&] { return driver.pending() == 0; }});
        cases.push_back({5, [] { MonitorActive = 0; }, [] { return MonitorActive == 1; }});
        // Button 5 is a toggle: this case relies on the one before it having left the monitor on,
        // so the two must stay together and in this order.
        cases.push_back({5, [] {}, [] { return MonitorActive == 0; }});
        for (const Case& c : cases) {
            c.before();
            dlg.sendMessage(WM_COMMAND, MakeCommandWParam(c.id, c.code), 0);
            UiApplication::processEvents();
            EXPECT_TRUE(c.done()) << c.id;
        }
    });
}

TEST_F(RecordDlgTest, CancelAfterSeveralTakesTakesBackOnlyTheLastOne) {
    NewProjektParams r = ArrangementRecord("SONG.VIP", 2, 4);
    ProjektInfo* song = CreateProjekt(&r);
    ASSERT_NE(song, nullptr);
    song->pi_Size = 0;
    CRecordDlg dlg(g_pMainFrame);
    dlg.m_pProjekt = song;
    dlg.m_nStorage = 1;
    PlayListEntry* first = nullptr;
    Run(dlg, IDCANCEL, [&] {
        KeptTake(dlg);
        // Noted now, to tell this object apart from the one of the second take.
        first = dlg.m_pTakeEntry1;
        KeptTake(dlg);
    });
    ASSERT_NE(first, nullptr);
    ProjektInfo* take = TheRecordUnit.ru_PPI;
    ASSERT_NE(take, nullptr);
    // Two takes of 16384 make 32768; Cancel cuts the project back to 16384.
    EXPECT_EQ(take->pi_Size, 16384) << "the first take's data stays";
    int objects = 0;
    for (SampleInfo* t : Tracks(song)) {
        for (PlayListEntry* e : Entries(t)) {
            ++objects;
            EXPECT_EQ(e, first);
            EXPECT_LE(e->ple_SourceEnd, take->pi_Size) << "the object points at kept data";
        }
    }
    EXPECT_EQ(objects, 1);
    // Only the song is deleted here; TearDown deletes the take's project through the record unit.
    DeleteProjekt(song);
}

TEST_F(RecordDlgTest, FreeTimeOfAGibibyteAtCdRateInMono) {
    // 2^30 bytes at 44100 samples of 2 bytes last 12173.97 seconds, cut to 12173, which is 3 h 22
    // min 53 s. Mode 1 on the next line needs twice the bytes and gets 6086 s, or 1 h 41 min 26 s.
    EXPECT_EQ(FreeRecordTimeText('C', int64_t{1} << 30, 0, 44100), "C: 03:22:53");
    EXPECT_EQ(FreeRecordTimeText('D', int64_t{1} << 30, 1, 44100), "D: 01:41:26");
}

TEST_F(RecordDlgTest, TheNeedleRisesAtOnceFallsByTheBufferFallAndTheLampHoldsNineteenBuffers) {
    for (int32_t length : {4096, 8192}) {
        RecordBufferLength = length;
        const int32_t fall = NeedleFallOfBuffers();
        EXPECT_EQ(fall, length <= 4096 ? 3 : 10);
        COffscreenDC dc(100, 100);
        dc.fillRect({0, 0, 100, 100}, Rgb(255, 255, 255));
        MeterNeedle n;
        InitMeterNeedle(n, 0, 0, 100, 100);
        // The lamp is judged by one pixel; on the white ground any other colour counts as lit.
        const auto lampLit = [&] { return dc.getPixel(90, 95) != Rgb(255, 255, 255); };
        DrawMeterNeedle(dc, n, 120, fall);
        EXPECT_EQ(n.current, 120);
        EXPECT_TRUE(lampLit());
        int lit = 0;
        for (int buffer = 1; buffer <= 25; ++buffer) {
            DrawMeterNeedle(dc, n, 0, fall);
            // With a fall of 3 the needle stands at 45 after 25 buffers; with 10 it reaches 0 at
            // the 12th and stays there.
            EXPECT_EQ(n.current, std::max(0, 120 - buffer * fall));
            if (lampLit()) {
                ++lit;
            }
        }
        // The draw with 120 is the first of the nineteen, so 18 of the silent ones still show the
        // lamp. The number is the same for both falls, because the lamp counts buffers and not the
        // needle's place, which at the 18th is 66 or 0.
        EXPECT_EQ(lit, 18) << "out at the 19th buffer after it lit";
    }
    RecordBufferLength = 8192;
}

TEST_F(RecordDlgTest, TheCapabilitiesShowTheDeviceAndTicksItsFormats) {
    ScriptedModalDriver::Answer a;
    a.templateId = 145;
    a.inspect = [&](ModalRequest& r) {
        EXPECT_EQ(r.value(209), "Manual device");
        EXPECT_EQ(r.value(210), "1.0");
        // The manual device takes each of these formats, so all twelve boxes are ticked.
        for (int id : {125, 126, 127, 128, 129, 130, 131, 132, 148, 149, 135, 136}) {
            EXPECT_EQ(r.value(id), "1") << id;
        }
    };
    driver.expect(a);
    CRecordCapsDlg caps(g_pMainFrame);
    caps.doModal();
}

TEST_F(RecordDlgTest, AFormatChangeOffersANewRecordFileOnlyForLayoutOrStorage) {
    NewProjektParams r = PhysicalRecord("OLD.HDP", MEM_RAM | SI_MONO, 100, 1, HDDirectory);
    ProjektInfo* old = CreateProjekt(&r);
    ASSERT_NE(old, nullptr);
    CRecordDlg dlg(g_pMainFrame);
    Run(dlg, IDCANCEL, [&] {
        // The old file is mono in RAM. A change of layout or storage asks with template 104, and
        // declining it (end code 2) gives 0. The other two changes merely show a message box; of
        // these, the one to SI_WAVE gives 1.
        struct Case {
            uint32_t flags;
            ModalKind kind;
            int result;
        } cases[] = {
            {MEM_RAM | SI_STEREO, ModalKind::Dialog, 0}, // layout: the question, declined
            {MEM_DISK | SI_MONO, ModalKind::Dialog, 0},  // storage: the question, declined
            {MEM_RAM | SI_MONO | SI_WAVE, ModalKind::MessageBox, 1},
            {MEM_RAM | SI_MONO | 0x8000, ModalKind::MessageBox, 0},
        };
        for (const Case& c : cases) {
            ScriptedModalDriver::Answer a;
            a.kind = c.kind;
            a.templateId = c.kind == ModalKind::Dialog ? 104 : 0;
            a.endCode = c.kind == ModalKind::Dialog ? 2 : 1;
            driver.expect(a);
            EXPECT_EQ(dlg.ReportFormatChange(old, c.flags), c.result) << c.flags;
        }
    });
    DeleteProjekt(old);
}

TEST_F(RecordDlgTest, AForgottenRecordProjectGivesANewRecordFileAndNoProjectShows44100Hz) {
    ProjektInfo gone{};
    // This project is on no list, like one that was closed while the record unit still pointed at
    // it. The window must set the pointer to null, which also keeps TearDown from deleting a local
    // object.
    TheRecordUnit.ru_PPI = &gone;
    // The rate buttons cover the indexes 0 to 5, so 9 matches none and the window falls back to
    // 44100 Hz.
    RecordRateIndex = 9;
    CRecordDlg dlg(g_pMainFrame);
    EXPECT_EQ(dlg.m_nRate, 44100);
    Run(dlg, IDCANCEL, [&] {
        EXPECT_EQ(TheRecordUnit.ru_PPI, nullptr);
        EXPECT_STREQ(RecordFileName, "NEW1.HDP");
        const std::string shown = dlg.getItemText(232);
        EXPECT_EQ(shown.substr(shown.size() - 8), "NEW1.HDP") << shown;
        EXPECT_FALSE(dlg.getItem(227)->isEnabled()) << "no project: no recording while playing";
    });
    RecordRateIndex = 3;
}

} // namespace

namespace {

// The arranger on the headless devices of BRIVIO_AUDIO=file: and
// BRIVIO_AUDIO_IN=file:, moved by the test's clock.
class FileInputRecordTest : public RecordDlgTest {
protected:
    // Puts a file backend in place of the manual one from SetUp and, if asked, feeds it from a
    // WAVE file written here. Call it before the window opens, which lists the input devices.
    void Use(bool withInput) {
        out = std::make_unique<FileAudioBackend>(::testing::TempDir() + "record_out.wav", clock,
                                                 false);
        if (withInput) {
            // A mono 44.1 kHz WAVE whose values count up from 1.
            std::vector<int16_t> values(30000);
            // Counting from 1 to 30000 stays within 16 bits and gives each sample its own value,
            // so a lost, repeated or silent stretch shows.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<int16_t>(i + 1);
            input = ::testing::TempDir() + "record_in.wav";
            FILE* f = std::fopen(input.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const uint32_t bytes = static_cast<uint32_t>(values.size() * 2);
            // The RIFF length leaves out its own 8-byte head: 4 for "WAVE", 24 for the format
            // chunk and 8 for the data head make 36, plus 60000 bytes of samples. The lengths are
            // written in the machine's byte order, which must be little-endian.
            const uint32_t riff = 36 + bytes;
            const uint8_t fmt[16] = {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
            std::fwrite("RIFF", 1, 4, f);
            std::fwrite(&riff, 4, 1, f);
            std::fwrite("WAVEfmt \x10\0\0\0", 1, 12, f);
            std::fwrite(fmt, 1, sizeof fmt, f);
            std::fwrite("data", 1, 4, f);
            std::fwrite(&bytes, 4, 1, f);
            std::fwrite(values.data(), 2, values.size(), f);
            std::fclose(f);
            std::string notice;
            AttachAudioInput(*out, "file:" + input, notice);
            // An empty notice means that the input was attached; otherwise Use returns here and
            // the environment stays as it was.
            ASSERT_EQ(notice, "");
        }
        InstallPlaybackEnvironment({out.get(), g_pMainFrame, nullptr, nullptr});
    }
    // Declared before `out`, so that it is destroyed after the backend that runs on it.
    ManualClock clock;
    std::unique_ptr<FileAudioBackend> out;
    std::string input;
};

TEST_F(FileInputRecordTest, WithoutAnInputTheWindowSaysSoAndRecordsNothing) {
    Use(false);
    CRecordDlg dlg(g_pMainFrame);
    Run(dlg, IDCANCEL, [&] {
        auto* list = dynamic_cast<ComboBoxControl*>(dlg.getItem(159));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getCount(), 0);
        EXPECT_EQ(list->shownText(), "Aucun p\xE9riph\xE9rique d'entr\xE9"
                                     "e");
        for (int id : {3, 5}) {
            ASSERT_NE(dlg.getItem(id), nullptr);
            EXPECT_FALSE(dlg.getItem(id)->isEnabled()) << id;
        }
        EXPECT_TRUE(dlg.getItem(4)->isEnabled()) << "Stop";
        // Sent directly, past the disabled button: the handler itself must refuse to record.
        dlg.sendMessage(WM_COMMAND, 3, 0);
        EXPECT_EQ(RecordActive, 0);
    });
}

TEST_F(FileInputRecordTest, ATakeFromAWaveFileInputHoldsTheFilesValues) {
    Use(true);
    // At the file's rate: another one the device refuses, as a card would.
    const int32_t savedRate = RecordRateIndex;
    // Set before the window is made, as its constructor already takes the rate from this index.
    RecordRateIndex = 1;
    CRecordDlg dlg(g_pMainFrame);
    dlg.m_nStorage = 1;
    Run(dlg, IDCANCEL, [&] {
        auto* list = dynamic_cast<ComboBoxControl*>(dlg.getItem(159));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), 1);
        EXPECT_EQ(list->getLBText(0), "WAVE file " + input);
        EXPECT_TRUE(dlg.getItem(3)->isEnabled());
        driver.expectDialog(104, 1);
        dlg.StartRecording();
        ASSERT_EQ(RecordActive, 1);
        // 50 steps of 10 ms are half a second, about 22050 samples: more than the 8192 compared
        // below and fewer than the 30000 in the file.
        for (int i = 0; i < 50; ++i) {
            clock.advance(10);
            out->service();
            UiApplication::processEvents();
        }
        dlg.StopRecording();
        UiApplication::processEvents();
    });
    RecordRateIndex = savedRate;
    ProjektInfo* take = TheRecordUnit.ru_PPI;
    ASSERT_NE(take, nullptr);
    ASSERT_GT(take->pi_Size, 8192);
    std::vector<int16_t> recorded;
    // A take may be spread over several blocks, so they are joined in order; in mono one sample is
    // one int16_t.
    for (BlockEntry* b : Blocks(FirstTrack(take))) {
        const auto* v = reinterpret_cast<const int16_t*>(b->be_Memory);
        recorded.insert(recorded.end(), v, v + (b->be_End - b->be_Start));
    }
    ASSERT_GE(recorded.size(), 8192u);
    // Counted in one number, so a shifted take gives one message instead of thousands.
    int wrong = 0;
    for (size_t i = 0; i < 8192; ++i)
        wrong += recorded[i] != static_cast<int16_t>(i + 1);
    EXPECT_EQ(wrong, 0) << "the take starts with the file's first value " << recorded[0];
}

} // namespace
