/*
 * Opens files the ways a user can, by loader call, command line, recent list and File menu, and
 * checks which project, window, message or folder setting results. The tests write their inputs
 * into a fresh media folder, by hand as bytes, with sox or ffmpeg, or with the program's own
 * project writer. Results are read from the two project lists in the application state and from
 * the dialogs the scripted driver has seen. Answers must be queued before the call that raises the
 * dialog, since that call does not return until the dialog is answered.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/sox_tools.h"
#include "arranger/shell/dialogs/project/project_notes_dlg.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/project_frame.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/tests/arrange_fixture.h"
#include "arranger/shell/view/arrange_view.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window_services.h"
#include "resources/arranger/shell_ids.h"

namespace {

// Binary mode keeps the bytes as given. An empty vector yields a file of zero length, which the
// tests use as an unreadable input.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Appends the value low byte first, as WAVE files need it whatever the machine's own byte order:
// 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The low byte goes first here too, so 0x0102 becomes 02 01.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A 16-bit stereo PCM WAVE file of the given frames, a slow ramp.
void WriteWave(const std::string& path, uint32_t frames) {
    std::vector<uint8_t> b;
    // Four bytes make a frame: two channels of two bytes. For 4410 frames that is 17640 bytes.
    const uint32_t data = frames * 4;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own eight-byte head, so it is the 36 remaining header bytes
    // plus the samples: 17676 for 4410 frames, in a file of 17684.
    Put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 44100);
    Put32(b, 44100 * 4);
    Put16(b, 4);
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, data);
    // Counts single samples, two to a frame, so left and right differ by one step of 7. Read as
    // signed values the ramp climbs to 32767 at sample 4681 and goes on from the negative end at
    // the next.
    for (uint32_t i = 0; i < frames * 2; ++i)
        Put16(b, static_cast<uint16_t>(i * 7));
    WriteBytes(path, b);
}

// Walks the physical projects and the arrangements and counts those that have a frame window. A
// project that is loaded without a window stays in its list but does not count here.
int CountProjectWindows() {
    int n = 0;
    for (ListHead* list : {&gAppState->as_PhysicalProjects, &gAppState->as_Arrangements}) {
        for (ProjektInfo* p : NodeRange<ProjektInfo>(list)) {
            if (p->pi_FrameWnd != nullptr)
                ++n;
        }
    }
    return n;
}

class OpenFilesTest : public ArrangeWindowTest {
protected:
    // Puts plain in place of the neighbours in use, then empties the media folder so that project
    // files left by an earlier test cannot be picked up beside a new WAVE file. The folder is
    // derived from HDDirectory, so the base set-up has to run first.
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        InstallNeighbours(&plain);
        folder = std::filesystem::path(HDDirectory).parent_path().string() + "/media";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The member plain goes away with this object, so it is replaced before the base teardown
        // runs.
        InstallNeighbours(&neighbours);
        ArrangeWindowTest::TearDown();
    }
    std::string At(const std::string& name) const { return folder + "/" + name; }

    ShellNeighbours plain;
    std::string folder;
};

TEST_F(OpenFilesTest, EachKindOpensThroughItsLoaderOrIsRefused) {
    WriteWave(At("tone.wav"), 4410);
    WriteBytes(At("empty.wav"), {});
    WriteBytes(At("noise.bin"), {0x13, 0x99, 0x42, 0x07, 0xEE, 0x01, 0x55, 0xA0, 0x3C, 0x11});
    const struct {
        const char* name;
        bool opens;
        int messages;
    } cases[] = {
        {"tone.wav", true, 0},
        {"empty.wav", false, 1},
        {"noise.bin", false, 1},
    };
    const std::string hdBefore = HDDirectory;
    for (const auto& c : cases) {
        // The driver's record grows over the whole test, so the messages of one case are the
        // difference from this count.
        const size_t before = driver.seen().size();
        for (int i = 0; i < c.messages; ++i)
            driver.expectMessageBox(platform::IDOK);
        ProjektInfo* p = OpenProjectFile(At(c.name).c_str(), 1, 1, 0, nullptr, 1, 120.0f);
        // Refusal is reported as a null project together with one message box, and the table pairs
        // the two.
        EXPECT_EQ(p != nullptr, c.opens) << c.name;
        EXPECT_EQ(static_cast<int>(driver.seen().size() - before), c.messages) << c.name;
        if (p != nullptr) {
            EXPECT_NE(p->pi_FrameWnd, nullptr) << c.name;
            // A stereo file's one track plays on both sides.
            EXPECT_EQ(FirstTrack(p)->si_Pan, 0) << c.name;
            EXPECT_EQ(std::string(HDDirectory), hdBefore) << "opening moves no setting";
            // Opening the same path again must return the same project and not load a second copy.
            EXPECT_EQ(OpenProjectFile(At(c.name).c_str(), 1, 1, 0, nullptr, 1, 120.0f), p)
                << "reused " << c.name;
        }
    }
    // Of the three files just the tone got a window, and opening it twice did not add another.
    EXPECT_EQ(CountProjectWindows(), 1);
    // The focused sample project closes with the others.
    CurrentProjekt = reinterpret_cast<ProjektInfo*>(gAppState->as_PhysicalProjects.head);
    EXPECT_EQ(::CloseAllProjects(), 1);
    // Closing must also clear CurrentProjekt, checked below, or it would point at a project that
    // is gone.
    EXPECT_EQ(CountProjectWindows(), 0);
    EXPECT_EQ(CurrentProjekt, nullptr);
}

TEST_F(OpenFilesTest, TheCommandLineAndARecentFileOpenOneWindowAlsoForALongPath) {
    std::string deep = folder;
    // The length comes from nesting, because a single folder name has a much lower limit than a
    // path. Each round adds 26 characters, and with the file name the path ends at 229 or more.
    while (deep.size() < 220)
        deep += "/a_rather_long_folder_name";
    std::filesystem::create_directories(deep);
    const std::string path = deep + "/tone.wav";
    ASSERT_GT(path.size(), 200u);
    WriteWave(path, 4410);
    EXPECT_TRUE(theApp.OpenDocumentFile(path.c_str()));
    EXPECT_EQ(CountProjectWindows(), 1);
    ASSERT_FALSE(theApp.RecentFiles().empty());
    // The newest file stands first, and the long path must be kept whole for the command below to
    // find the project again.
    EXPECT_EQ(theApp.RecentFiles().front(), path);
    // The recent file names the open project: the same window again.
    theApp.onCommand(57616);
    EXPECT_EQ(CountProjectWindows(), 1);
    EXPECT_EQ(::CloseAllProjects(), 1);
    EXPECT_EQ(CountProjectWindows(), 0);
}

// The File menu's loaders open what they load in its own window, as the
// command line does.
TEST_F(OpenFilesTest, TheFileMenusWaveAndHdLoadersOpenTheFilesWindow) {
    WriteWave(At("tone.wav"), 4410);
    // The project file the second case loads is made here from an opened WAVE file.
    ProjektInfo* first = OpenProjectFile(At("tone.wav").c_str(), 1, 1, 0, nullptr, 1, 120.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(WriteProjectFile(first, At("tone.hdp").c_str(), 1), 1);
    // Everything is closed again before the loaders run, so the one window counted later can come
    // from the menu command alone.
    ASSERT_EQ(::CloseAllProjects(), 1);
    WriteWave(At("other.wav"), 4410);
    for (const auto& [command, name] :
         {std::pair{ID_LOAD_WAVE, "other.wav"}, std::pair{ID_LOAD_HD_PROJECT, "tone.hdp"}}) {
        // Scripts the file dialog: it ends with OK and returns the path of the case.
        platform::ScriptedModalDriver::Answer a;
        a.kind = platform::ModalKind::FileDialog;
        a.endCode = platform::IDOK;
        a.result = At(name);
        driver.expect(a);
        g_pMainFrame->sendMessage(platform::WM_COMMAND, command, 0);
        EXPECT_EQ(driver.pending(), 0u) << name;
        EXPECT_EQ(CountProjectWindows(), 1) << name;
        // Leaves no window for the next case, whose count has to start from zero.
        EXPECT_EQ(::CloseAllProjects(), 1);
    }
}

// A Standard MIDI File of three tracks whose last track ends without its
// End of Track event.
std::vector<uint8_t> ThreeTrackSong() {
    std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0};
    // Wraps the events in a track chunk. The length field is taken from the events and stored high
    // byte first, unlike in the WAVE helpers: the last track's 9 bytes give 0, 0, 0, 9.
    const auto track = [&b](std::vector<uint8_t> events) {
        const auto n = static_cast<uint32_t>(events.size());
        b.insert(b.end(),
                 {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        b.insert(b.end(), events.begin(), events.end());
    };
    track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
    track({0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    // Complete by its chunk length, so a reader has to accept the end of the chunk as the end of
    // the track.
    track({0x00, 0x91, 64, 100, 0x87, 0x40, 0x81, 64, 0});
    return b;
}

// Whatever a drop takes opens from the File menu's load too: onto the
// arrangement in front, at its edit position; a file of no readable kind is
// refused with the message naming it.
TEST_F(OpenFilesTest, TheFileMenusLoadPutsEveryDroppableKindOnTheArrangement) {
    // True when the shell command ends with status 0, which also lets the command -v line test for
    // both tools.
    const auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    if (!run("command -v sox >/dev/null && command -v ffmpeg >/dev/null"))
        GTEST_SKIP() << "needs sox and ffmpeg";
    ASSERT_TRUE(run("sox -n -r 44100 -b 24 -c 1 " + At("deep.wav") + " synth 0.5 sine 440"));
    ASSERT_TRUE(run("sox -n -r 22050 -c 1 " + At("tune.mp3") + " synth 0.5 sine 440 2>/dev/null"));
    ASSERT_TRUE(run("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 " +
                    At("clip.avi")));
    ASSERT_TRUE(run("ffmpeg -loglevel error -y -f lavfi -i color=red:size=32x32 -frames:v 1 " +
                    At("still.bmp")));
    WriteBytes(At("song.mid"), ThreeTrackSong());
    WriteBytes(At("empty.wav"), {});
    ProjektInfo* song = OpenArrangement(8);
    ASSERT_NE(song, nullptr);
    CurrentProjekt = song;
    struct Case {
        const char* name;
        bool lands;
    };
    for (const Case& c :
         {Case{"deep.wav", true}, Case{"tune.mp3", true}, Case{"song.mid", true},
          Case{"clip.avi", true}, Case{"still.bmp", true}, Case{"empty.wav", false}}) {
        SCOPED_TRACE(c.name);
        const int32_t before = CountArrangementObjects(song);
        // The file dialog is recorded too. With 3 entries before a case, entry 3 is that dialog
        // and a message would be entry 4, which is why the checks below use seen + 1.
        const size_t seen = driver.seen().size();
        platform::ScriptedModalDriver::Answer a;
        a.kind = platform::ModalKind::FileDialog;
        a.endCode = platform::IDOK;
        a.result = At(c.name);
        driver.expect(a);
        // Queued after the file dialog's answer because the refusal comes once a file has been
        // chosen.
        if (!c.lands)
            driver.expectMessageBox(platform::IDOK);
        // Set again on each pass, since the load goes to the project in front and an earlier pass
        // may have changed which one that is.
        CurrentProjekt = song;
        g_pMainFrame->sendMessage(platform::WM_COMMAND, ID_LOAD_WAVE, 0);
        EXPECT_EQ(driver.pending(), 0u);
        if (c.lands) {
            // Greater, not one more, because the test does not fix how many objects a file
            // becomes.
            EXPECT_GT(CountArrangementObjects(song), before);
            // A file that lands may not raise any message; the text of one that does is put in the
            // failure report.
            for (size_t i = seen + 1; i < driver.seen().size(); ++i)
                ADD_FAILURE() << driver.seen()[i].text;
        } else {
            // A refused file must leave the arrangement as it was.
            EXPECT_EQ(CountArrangementObjects(song), before);
            ASSERT_GT(driver.seen().size(), seen + 1);
            const std::string text = driver.seen().back().text;
            // The message has to carry both the resource's text and the file's name.
            EXPECT_NE(text.find(platform::ResourceString(1850)), std::string::npos) << text;
            EXPECT_NE(text.find("empty.wav"), std::string::npos) << text;
        }
    }
}

// A MIDI file named on the command line with no arrangement open opens
// onto a new one.
TEST_F(OpenFilesTest, AMidiFileOnTheCommandLineOpensOnANewArrangement) {
    WriteBytes(At("song.mid"), ThreeTrackSong());
    // The test means something just when no arrangement is there to receive the file.
    ASSERT_EQ(gAppState->as_ArrangementCount, 0);
    EXPECT_TRUE(theApp.OpenDocumentFile(At("song.mid").c_str()));
    // No answers were queued, so a dialog seen here is a failure, reported with its caption and
    // text.
    for (const auto& s : driver.seen())
        ADD_FAILURE() << s.caption << ": " << s.text;
    ASSERT_EQ(gAppState->as_ArrangementCount, 1);
    ProjektInfo* song = reinterpret_cast<ProjektInfo*>(gAppState->as_Arrangements.head);
    // The three tracks together make one object, not one each.
    EXPECT_EQ(CountArrangementObjects(song), 1);
    EXPECT_NE(song->pi_FrameWnd, nullptr);
}

// A project that asks for its notes shows them when the File menu loads it.
TEST_F(OpenFilesTest, AnHdProjectThatAsksForItsNotesShowsThemWhenLoaded) {
    WriteWave(At("tone.wav"), 4410);
    ProjektInfo* first = OpenProjectFile(At("tone.wav").c_str(), 1, 1, 0, nullptr, 1, 120.0f);
    ASSERT_NE(first, nullptr);
    // Set before the write so that the flag travels in the project file and is read back by the
    // load.
    first->pi_Flags2 |= PI2_SHOW_NOTES;
    ASSERT_EQ(WriteProjectFile(first, At("tone.hdp").c_str(), 1), 1);
    ASSERT_EQ(::CloseAllProjects(), 1);
    platform::ScriptedModalDriver::Answer a;
    a.kind = platform::ModalKind::FileDialog;
    a.endCode = platform::IDOK;
    a.result = At("tone.hdp");
    driver.expect(a);
    // The answers are queued in the order the dialogs come: the file choice, then the notes of the
    // project just loaded.
    driver.expectDialog(IDD_PROJECT_NOTES, platform::IDOK);
    g_pMainFrame->sendMessage(platform::WM_COMMAND, ID_LOAD_HD_PROJECT, 0);
    // Nothing pending means that both dialogs really appeared.
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(CountProjectWindows(), 1);
}

// Making, editing and closing an arrangement closes only the sample projects
// no window shows; the one the user opened stays in its window.
TEST_F(OpenFilesTest, ASampleWindowOutlivesTheArrangementsMadeAndClosedBesideIt) {
    WriteWave(At("tone.wav"), 4410);
    ProjektInfo* tone = OpenProjectFile(At("tone.wav").c_str(), 1, 1, 0, nullptr, 1, 120.0f);
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(tone->pi_FrameWnd, nullptr);
    ProjektInfo* song = OpenArrangement(4);
    WriteWave(At("unused.wav"), 441);
    // Loads the sample without giving it a window, so two physical projects exist while one can be
    // seen.
    ASSERT_NE(OpenMediaFile(At("unused.wav").c_str(), nullptr, 0x20, 1), nullptr);
    ASSERT_EQ(gAppState->as_PhysicalProjectCount, 2);
    CurrentProjekt = song;
    // Making the undo copy is the edit that closes sample projects without a window: the count
    // falls from 2 to 1 and the tone is the one left.
    ASSERT_NE(CreateUndoProjekt(song), nullptr);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1) << "the hidden one is closed";
    EXPECT_EQ(reinterpret_cast<ProjektInfo*>(gAppState->as_PhysicalProjects.head), tone);
    FrameOf(song)->closeNow();
    Settle();
    EXPECT_EQ(gAppState->as_ArrangementCount, 0);
    // An ASSERT, because tone may be read below just when its project is still in the list.
    ASSERT_EQ(gAppState->as_PhysicalProjectCount, 1);
    EXPECT_NE(tone->pi_FrameWnd, nullptr);
}

TEST_F(OpenFilesTest, TheFrameAndThenAnOpenedProjectWindowTakeTheKeyboard) {
    // Where no window manager hands the focus out, the program takes it.
    Settle();
    EXPECT_TRUE(platform::IsActiveWindow(g_pMainFrame));
    WriteWave(At("tone.wav"), 4410);
    ASSERT_TRUE(theApp.OpenDocumentFile(At("tone.wav").c_str()));
    Settle();
    auto* p = reinterpret_cast<ProjektInfo*>(gAppState->as_PhysicalProjects.head);
    // The cast gives null if the window is not a project frame, and the check below then stops the
    // test before View is called.
    auto* frame = dynamic_cast<CQavMDIChildWnd*>(p->pi_FrameWnd);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->View(), nullptr);
    // The keyboard focus sits in the view inside the project window while the main frame stays the
    // active top-level window, so both are true at once.
    EXPECT_TRUE(frame->View()->hasFocus());
    EXPECT_TRUE(platform::IsActiveWindow(g_pMainFrame));
    EXPECT_EQ(::CloseAllProjects(), 1);
}

TEST_F(OpenFilesTest, GeneratedFilesOpenByTheirKind) {
    if (std::system("sox --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + At("tone.wav") +
                           "' synth 0.2 sine 440 2>/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + At("sound.aif") +
                           "' synth 0.2 sine 330 2>/dev/null")
                              .c_str()),
              0);
    // These two carry project extensions but no valid content, so the refusal must come from
    // reading them and not from an unknown extension.
    WriteBytes(At("empty.vip"), {});
    WriteBytes(At("noise.hdp"), {0x13, 0x99, 0x42, 0x07, 0xEE, 0x01, 0x55, 0xA0, 0x3C, 0x11});
    // The three project files, written by the program's own writers.
    ProjektInfo* hd = OpenProjectFile(At("tone.wav").c_str(), 1, 1, 0, nullptr, 1, 120.0f);
    ASSERT_NE(hd, nullptr);
    // An HD project keeps its samples in the WAVE file of its own name.
    ASSERT_EQ(WriteProjectFile(hd, At("tone.hdp").c_str(), 1), 1);
    // A sample held in memory, the counterpart of the HD project above; the table below expects
    // each to come back with its own kind of storage.
    ProjektInfo* ram = OpenSample(4410, "Ram");
    ASSERT_EQ(WriteProjectFile(ram, At("ram.rap").c_str(), 1), 1);
    ProjektInfo* song = OpenArrangement(4, "Song");
    ASSERT_EQ(WriteProjectFile(song, At("song.vip").c_str(), 1), 1);
    // With everything closed, the cases below must read their files from disk and cannot be handed
    // a project that is still open.
    ASSERT_EQ(::CloseAllProjects(), 1);
    ASSERT_EQ(CountProjectWindows(), 0);

    // Folder settings are compared without a trailing separator.
    const auto bare = [](std::string f) {
        // Stopping at one character keeps the root folder "/" from becoming an empty string.
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        return f;
    };
    const struct {
        const char* name;
        int32_t kind;        // 0: refused with message 1850 or the read message
        uint32_t memory;     // the first track's storage of a physical project
        // Points at the live setting and is no copy, so after an open it shows what that open
        // wrote.
        const char* setting; // the folder setting it leaves; none moves for a WAVE
    } cases[] = {
        {"song.vip", KIND_ARRANGEMENT, 0, VipDirectory},
        {"tone.hdp", KIND_PHYSICAL, MEM_DISK, HDDirectory},
        {"ram.rap", KIND_PHYSICAL, MEM_RAM, HDDirectory},
        {"tone.wav", KIND_PHYSICAL, MEM_DISK, nullptr}, // its project lies beside it
        {"sound.aif", KIND_PHYSICAL, 0, ImportDirectory1},
        {"empty.vip", 0, 0, nullptr},
        {"noise.hdp", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        // Emptied before each case, so a setting that is filled afterwards was filled by this open
        // and one that is still empty was not touched.
        for (char* setting : {HDDirectory, VipDirectory, ImportDirectory1})
            setting[0] = 0;
        if (c.kind == 0)
            driver.expectMessageBox(platform::IDOK);
        ProjektInfo* p = OpenProjectFile(At(c.name).c_str(), 1, 1, 0, nullptr, 1, 120.0f);
        EXPECT_EQ(driver.pending(), 0u) << c.name;
        if (c.kind == 0) {
            EXPECT_EQ(p, nullptr) << c.name;
            // The refusal text is the bare resource string here, without a file name.
            EXPECT_EQ(driver.seen().back().text, platform::ResourceString(1850)) << c.name;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->pi_Kind, c.kind) << c.name;
        // Zero means that the storage is not checked, as for the AIFF file and the arrangement.
        if (c.memory != 0) {
            EXPECT_NE(FirstTrack(p)->si_Flags & c.memory, 0u) << c.name;
        }
        if (c.setting != nullptr) {
            EXPECT_EQ(bare(c.setting), folder) << c.name;
        } else {
            // A case without a setting must leave all three empty, not just the one its kind would
            // use.
            for (const char* setting : {HDDirectory, VipDirectory, ImportDirectory1})
                EXPECT_STREQ(setting, "") << c.name;
        }
        EXPECT_EQ(OpenProjectFile(At(c.name).c_str(), 1, 1, 0, nullptr, 1, 120.0f), p)
            << "reused " << c.name;
        // The next case starts with nothing open. This matters for tone.wav, which follows the
        // project file of the same name.
        EXPECT_EQ(::CloseAllProjects(), 1);
    }
}

} // namespace
