/*
 * Checks the main window's export commands, from the chosen songs to file names, tags, CD lists
 * and error boxes, without encoding or burning anything. The window reaches the outside through a
 * set of replaceable services, which the fixture fills with lambdas that record their arguments
 * and answer from its fields. A test sets those fields, sends a command and then reads the
 * recordings. The fakes go in before the window initialises, and the sound engine runs on a null
 * backend with a manual clock. The engine's busy mark is shared state: it turns the exports grey
 * and makes a second command cancel the render.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/audio/null_backend.h"
#include "platform/profile/folders.h"
#include "platform/profile/profile.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/engine_fixture.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/tests/test_engines.h"
#include "studio/shell/window/main_skin_layout.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/skin_button.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;

// The main window over drive C: with three songs, its export work handed
// to recording fakes: the encoder dialog answers from the test, the encode
// writes a small file (or fails at a chosen song), the CD write, programs
// and web pages are only noted.
class MainWindowExportTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        CopyDefaultSkin("Skins/Default");
        fs::create_directories(root / "c/songs");
        fs::create_directories(root / "c/out");
        drives.setDrive('C', (root / "c").string());
        previous = InstallDriveTable(&drives);
        io = std::make_unique<CMediaIO>(false);
        SetMediaIO(io.get());
        // Three short tones, so that runs over the play list and the folder have an order and a
        // middle song that can fail. This needs the sox program.
        for (const char* name : {"a", "b", "c"})
            ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " +
                                   (root / "c/songs" / (std::string(name) + ".wav")).string() +
                                   " synth 0.2 sine 440 >/dev/null 2>&1")
                                      .c_str()),
                      0);
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        gQuitRequested = 0;
        gThreadQuit = 0;
        left.NewSetup(0);
        right.NewSetup(1);
        gSetupBanks[0] = &left;
        gSetupBanks[1] = &right;
        InitSettings(settings);
        settings.wavePath = "C:/songs/";
        settings.outputPath = "C:/out";
        engines.engine = std::make_unique<CSoundEngine>(44100, clock);
        // The factory must be in place before OpenDevice, which gets its output from it; here that
        // is the null backend.
        engines.engine->SetDeviceFactory(SystemOf(system));
        ASSERT_TRUE(engines.engine->OpenDevice());
        Open();
    }
    // May be called again within a test to start over with changed fields. The old window is
    // destroyed first, as assigning the new one directly would leave both alive while it is built.
    void Open() {
        dlg.reset();
        dlg = std::make_unique<CTolvarDlg>(settings, &engines);
        // Before OnInitDialog, so that the button states set up there already come from the fake
        // recorder check.
        Fake();
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->showWindow(SW_SHOW);
    }
    void TearDown() override {
        // The window was given a pointer to engines, so it has to be gone before the engine is.
        dlg.reset();
        engines.engine.reset();
        left.FreeAllSlots();
        right.FreeAllSlots();
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty())
            << (driver.failures().empty() ? "" : driver.failures().front());
        gQuitRequested = 0;
        gRenderCancelled = 0;
        SetMediaIO(nullptr);
        io.reset();
        InstallDriveTable(previous);
        ControlFixture::TearDown();
    }
    void Fake() {
        CTolvarDlg::ExportServices& s = dlg->exportServices;
        // Stands for the settings dialog: it counts the call, notes the folder offered and either
        // cancels with false or fills in the preset and encoder the test chose.
        s.askEncoder = [this](Window*, CTolvarDlg::EncoderChoice* c) {
            ++asked;
            askedFolder = c->folder;
            if (!answer)
                return false;
            c->preset = preset;
            c->encoder = encoder;
            return true;
        };
        s.encode = [this](CSetupBank* bank, const std::string& path,
                          const CTolvarDlg::EncoderChoice&) {
            // Only the name after the last slash is kept, "C:/out/One.mp3" as "One.mp3". It is
            // noted before the failure check, so a song that fails is in the list too.
            encoded.push_back(path.substr(path.find_last_of('/') + 1));
            controlsDuringEncode = Files()->isEnabled();
            // failAt counts from one over the songs noted since the last clear. At 0 it never
            // matches, because the list already holds the current song.
            if (static_cast<int>(encoded.size()) == failAt)
                return false;
            std::ofstream(Local(path)) << "encoded " << path;
            // An encode from any bank but the left one counts as failed, so the tests also pin
            // which bank exports use.
            return bank == &left;
        };
        s.tag = [this](const std::string& path, const FileEntry& song) {
            tagged.push_back(path.substr(path.find_last_of('/') + 1) + "|" + song.songTitle);
            return true;
        };
        s.writeCd = [this](Window*, const std::string& toc, CPlayList& list) {
            burned.push_back(list.GetCount());
            burnToc = toc;
            return 1;
        };
        // The field is read at each call, so changing it affects the next update of the commands.
        s.recorderPresent = [this] { return recorder; };
        s.startProgram = [this](const std::string& program, const std::vector<std::string>& args) {
            started.push_back(program);
            startedArgs = args;
            return true;
        };
        s.shellOpen = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
    }
    // Drops the three characters "C:/" and puts the rest under root/c: "C:/out/One.mp3" is
    // root/c/out/One.mp3. It is meant for paths on drive C: only.
    std::string Local(const std::string& drivePath) {
        return (root / "c" / drivePath.substr(3)).string();
    }
    CMyListBox* Files() { return dlg->Skin().Control<CMyListBox>(IDC_WAVE_LIST); }
    CPlayList* List() { return dlg->Skin().PlayList(); }
    // Sends the command straight to the window, so it arrives even when the button is grey; Acts
    // is the check for that.
    void Click(int id) { dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, 0), 0); }
    // A song whose tag gives it its title.
    void AddSong(const char* file, const char* title) {
        FileEntry e{};
        ASSERT_EQ(io->FillFileEntry((std::string("C:/songs/") + file).c_str(), &e), 1);
        e.title = title;
        // Copies at most the array's size, terminator included, so a longer title is cut rather
        // than overrunning the field.
        std::snprintf(e.songTitle, sizeof e.songTitle, "%s", title);
        List()->AddEntry(e, false);
        List()->FillListBox();
    }
    // Returns the first row containing the text. A missing file is reported here, and -1 is
    // returned so the caller can go on.
    int FileIndex(const std::string& text) {
        for (int i = 0; i < Files()->getCount(); ++i)
            if (Files()->getText(i).find(text) != std::string::npos)
                return i;
        ADD_FAILURE() << text << " is not in the file list";
        return -1;
    }
    // True only if the window answers the update for this id, leaves it enabled, and has a handler
    // registered for it.
    bool Acts(int id) {
        CmdUI ui(id);
        return dlg->onUpdateCommandUI(id, ui) && ui.enabled() && dlg->Commands().hasHandler(id);
    }

    DriveTable drives;
    DriveTable* previous = nullptr;
    std::unique_ptr<CMediaIO> io;
    ResourceModule resources;
    StudioSettings settings;
    ScriptedModalDriver driver;
    // Declared before system, which is built on it and so needs it to exist first and go last.
    ManualClock clock;
    NullAudioBackend system{clock, false};
    TestEngines engines;
    CSetupBank left, right;
    std::unique_ptr<CTolvarDlg> dlg;

    bool answer = true;
    std::string preset = "Default";
    int encoder = 2;
    int failAt = 0;
    bool recorder = true;
    int asked = 0;
    std::string askedFolder;
    std::vector<std::string> encoded, tagged, started, opened;
    // Starts with a dummy entry, so finding it empty later proves a program was started with no
    // arguments.
    std::vector<std::string> startedArgs{"unset"};
    std::vector<int> burned;
    std::string burnToc;
    // Starts as true, so the later check for false can only pass if an encode really ran while the
    // list was disabled.
    bool controlsDuringEncode = true;
};

TEST_F(MainWindowExportTest, OutputNamesComeFromSafeTitlesOrThePresetName) {
    // The Default preset, in either case of its first letter, names files after the songs; another
    // preset uses its own name and a number from 01. The encoder decides the extension: 2 gives
    // mp3, 1 wav, 16 mpg.
    const struct {
        const char* preset;
        int encoder;
        std::vector<std::string> names;
    } cases[] = {
        {"Default", 2, {"AC_DC_ Live.mp3", "100% Pure.mp3", "_...mp3"}},
        {"default", 1, {"AC_DC_ Live.wav", "100% Pure.wav", "_...wav"}},
        {"Party", 16, {"Party01.mpg", "Party02.mpg", "Party03.mpg"}},
    };
    // Titles that would make bad file names: "/" and ":" become "_", the percent sign must come
    // through unformatted, and "../.." turns into "_.." so that it can't lead out of the folder.
    AddSong("a.wav", "AC/DC: Live");
    AddSong("b.wav", "100% Pure");
    AddSong("c.wav", "../..");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        encoded.clear();
        tagged.clear();
        preset = c.preset;
        encoder = c.encoder;
        Click(IDC_MAKE_MP3);
        EXPECT_EQ(askedFolder, "C:/out");
        EXPECT_EQ(encoded, c.names);
        for (const std::string& name : c.names)
            EXPECT_TRUE(fs::exists(root / "c/out" / name)) << name << " in the output folder";
        // The tag keeps the title as written, "AC/DC: Live", while only the file name is cleaned.
        if (c.encoder == 2)
            EXPECT_EQ(tagged,
                      (std::vector<std::string>{"AC_DC_ Live.mp3|AC/DC: Live",
                                                "100% Pure.mp3|100% Pure", "_...mp3|../.."}));
        else
            EXPECT_TRUE(tagged.empty()) << "only MP3s are tagged";
    }
    EXPECT_FALSE(dlg->ExportRunning());
    EXPECT_EQ(engines.engine->IsRenderBusy(), 0u);
}

TEST_F(MainWindowExportTest, RipTakesTheSelectionOrEveryFileAndNumbersFromZero) {
    preset = "Rip";
    const int a = FileIndex("a"), b = FileIndex("b"), c = FileIndex("c");
    ASSERT_GT(Files()->getCount(), 3) << "the folder's [..] entry";
    const int folder = 0;
    ASSERT_EQ(Files()->getText(folder)[0], '[');
    // The number is the file's row in the list, counted from zero with the folder entry in row 0,
    // and not its place in the run: a lone file in row 2 gives Rip02.mp3.
    const auto name = [&](int index) {
        char text[16];
        std::snprintf(text, sizeof text, "Rip%.2d.mp3", index);
        return std::string(text);
    };
    const struct {
        const char* what;
        std::vector<int> selected;
        std::vector<int> ripped;
    } cases[] = {
        {"nothing selected", {}, {a, b, c}},
        {"the folder entry alone", {folder}, {a, b, c}},
        {"one file", {b}, {b}},
        {"two files", {a, c}, {a, c}},
        {"a file and the folder entry", {folder, c}, {c}},
    };
    // Folder entries don't count as files. Selected alone, one acts like no selection and the
    // whole folder is ripped; beside a file it is passed over.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A run ends with the output folder in the file list.
        dlg->ShowFolderInFileList("C:/songs/");
        for (int i = 0; i < Files()->getCount(); ++i)
            Files()->setSel(i, false);
        for (int i : k.selected)
            Files()->setSel(i, true);
        encoded.clear();
        Click(IDC_FILE_RIP);
        std::vector<std::string> expected;
        for (int i : k.ripped)
            expected.push_back(name(i));
        EXPECT_EQ(encoded, expected);
    }
}

TEST_F(MainWindowExportTest, EarlyEndsWriteNothingAndLeaveTheWindowUsable) {
    // An empty play list opens no dialog.
    Click(IDC_MAKE_MP3);
    EXPECT_EQ(asked, 0);
    AddSong("a.wav", "One");
    AddSong("b.wav", "Two");
    AddSong("c.wav", "Three");
    // Cancel in the settings writes nothing.
    answer = false;
    Click(IDC_MAKE_MP3);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(encoded.empty());
    answer = true;
    // An output that cannot come back clears the mark and ends.
    engines.engine->ReleaseOutput();
    // A factory that returns no backend makes getting the output back fail. The count staying at 1
    // shows that this comes before the settings dialog.
    engines.engine->SetDeviceFactory([] { return std::shared_ptr<AudioBackend>(); });
    Click(IDC_MAKE_MP3);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(engines.engine->IsRenderBusy(), 0u);
    engines.engine->SetDeviceFactory(SystemOf(system));
    ASSERT_TRUE(engines.engine->RestoreOutput());
    // A song that fails ends the run with a box naming it and the cause;
    // the files before it stay, and so does an older file of its name.
    std::ofstream(root / "c/out/Two.mp3") << "older";
    // Fails the second song, "Two". Nothing has been encoded so far in this test, so the count
    // starts from an empty list.
    failAt = 2;
    ScriptedModalDriver::Answer box;
    box.kind = ModalKind::MessageBox;
    std::string said;
    // Keeps the text while the box is up, so the test can look at it after the command has
    // returned.
    box.inspect = [&](ModalRequest& r) { said = r.text; };
    driver.expect(box);
    Click(IDC_MAKE_MP3);
    // "Three" is missing: the run stops at the failure and does not go on to the next song.
    EXPECT_EQ(encoded, (std::vector<std::string>{"One.mp3", "Two.mp3"}));
    EXPECT_NE(said.find("Two"), std::string::npos) << said;
    EXPECT_NE(said.find("C:/out"), std::string::npos) << said;
    EXPECT_NE(said.find(LoadResString(IDS_EXPORT_NO_FILE)), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(root / "c/out/One.mp3"));
    EXPECT_EQ(tagged, std::vector<std::string>{"One.mp3|One"}) << "the older file is not tagged";
    std::ifstream older(root / "c/out/Two.mp3");
    std::string text;
    std::getline(older, text);
    EXPECT_EQ(text, "older");
    EXPECT_FALSE(controlsDuringEncode) << "the controls are disabled while it runs";
    EXPECT_TRUE(Files()->isEnabled()) << "and enabled again after";
    EXPECT_TRUE(Acts(IDC_MAKE_MP3));
    EXPECT_EQ(engines.engine->IsRenderBusy(), 0u);
}

TEST_F(MainWindowExportTest, WriteSongEndsARunningRenderOrNeedsASong) {
    // Marks the engine busy without a real render. The command then only sets the cancel flag;
    // once the mark is cleared, it looks for a song and, finding none, shows a box.
    engines.engine->SetRenderBusy(1);
    gRenderCancelled = 0;
    Click(ID_WRITE_SONG_MP3);
    EXPECT_EQ(gRenderCancelled.load(), 1u) << "the render is ended";
    engines.engine->SetRenderBusy(0);
    ScriptedModalDriver::Answer box;
    box.kind = ModalKind::MessageBox;
    std::string said;
    box.inspect = [&](ModalRequest& r) { said = r.text; };
    driver.expect(box);
    Click(ID_WRITE_SONG_MP3);
    EXPECT_EQ(said, LoadResString(IDS_NO_SONG_TO_WRITE));
}

TEST_F(MainWindowExportTest, CopyCdOfAFileListWithoutFilesBurnsAnEmptyList) {
    AddSong("a.wav", "One");
    fs::create_directories(root / "c/empty");
    // The command replaces the play list with the files of the shown folder, so the song added
    // above is gone even though the folder has none to offer.
    dlg->ShowFolderInFileList("C:/empty/");
    Click(IDC_COPY_CD);
    EXPECT_EQ(List()->GetCount(), 0);
    EXPECT_EQ(burned, std::vector<int>{0}) << "the empty list, which the write refuses";
    dlg->ShowFolderInFileList("C:/songs/");
    Click(IDC_COPY_CD);
    EXPECT_EQ(burned, (std::vector<int>{0, 3}));
    EXPECT_EQ(burnToc, platform::DataFolder("Tracvel") + "/ListName.TCX");
}

TEST_F(MainWindowExportTest, TheSiblingEditorAndWebPagesStartWithArgumentVectors) {
    EXPECT_FALSE(Acts(ID_SIBLING_EDITOR)) << "no editor ships";
    fs::create_directories(root / "my tools/Quillet");
    // The space in the path checks that the program is handed over as a single string and is not
    // split into a program and arguments.
    dlg->siblingEditor = (root / "my tools/Quillet/Quillet").string();
    std::ofstream(dlg->siblingEditor) << "#!/bin/sh\n";
    // The file was created with the window already open, so the command's state follows the disk
    // at each update.
    ASSERT_TRUE(Acts(ID_SIBLING_EDITOR));
    Click(ID_SIBLING_EDITOR);
    EXPECT_EQ(started, std::vector<std::string>{dlg->siblingEditor});
    EXPECT_TRUE(startedArgs.empty());

    const struct {
        int id;
        const char* key;
    } pages[] = {{ID_MAKER_WEB_PAGE, "MakerWebPage"},
                 {ID_CDDB_WEB_PAGE, "CddbWebPage"},
                 {ID_CODEC_WEB_PAGE, "CodecWebPage"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.key);
        EXPECT_FALSE(Acts(p.id)) << "grey without an address";
        // The & and ? must reach the opener unchanged, as they would not if the address passed
        // through a shell.
        const std::string address = std::string("https://pages.example/") + p.key + "?a=1&b=2";
        ASSERT_TRUE(ProfileWriteString(StudioIniPath(), "Links", p.key, address));
        ASSERT_TRUE(Acts(p.id));
        opened.clear();
        Click(p.id);
        EXPECT_EQ(opened, std::vector<std::string>{address});
    }
}

TEST_F(MainWindowExportTest, EachButtonAndItemReachesItsHandlerOrShowsGrey) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "a recorder" : "no recorder");
        // Set before Open, so the new window sees the recorder, or its absence, from the start.
        recorder = present;
        Open();
        for (int id : {IDC_BURN_CD, IDC_COPY_CD, ID_CD_DISC_INFO, ID_CD_DRIVE_INFO})
            EXPECT_EQ(Acts(id), present) << id;
        for (int id : {IDC_BURN_CD, IDC_COPY_CD})
            EXPECT_EQ(dlg->Skin().Control<CSkinButton>(id)->isEnabled(), present) << id;
        for (int id : {IDC_MAKE_MP3, IDC_FILE_RIP, ID_WRITE_SONG_MP3, ID_CDDB_LOOKUP,
                       ID_CDDB_SUBMIT, ID_CDDB_CLEAR_CACHE, ID_CDDB_USER_INFO})
            EXPECT_TRUE(Acts(id)) << id;
        EXPECT_TRUE(dlg->Skin().Control<CSkinButton>(IDC_MAKE_MP3)->isEnabled());
        EXPECT_TRUE(dlg->Skin().Control<CSkinButton>(IDC_FILE_RIP)->isEnabled());
    }
    // While an export runs, every export is grey.
    engines.engine->SetRenderBusy(1);
    for (int id : {IDC_MAKE_MP3, IDC_FILE_RIP, IDC_BURN_CD, IDC_COPY_CD, ID_WRITE_SONG_MP3})
        EXPECT_FALSE(Acts(id)) << id;
    engines.engine->SetRenderBusy(0);
    // The buttons reach their handlers.
    AddSong("a.wav", "One");
    Click(IDC_BURN_CD);
    EXPECT_EQ(burned.size(), 1u);
    // asked is still 0 at this point, since burning needs no encoder settings; making MP3s and
    // ripping each ask once.
    Click(IDC_MAKE_MP3);
    EXPECT_EQ(asked, 1);
    Click(IDC_FILE_RIP);
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace studio::testing
