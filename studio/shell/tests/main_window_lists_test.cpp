#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/audio/null_backend.h"
#include "platform/net/testing/ftp_test_server.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/list_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"
#include "studio/lists/ftp_session.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/tests/test_engines.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/shell/window/main_window.h"
#include "studio/skin/tests/control_fixture.h"

namespace studio::testing {
namespace {

using namespace platform;
using Items = std::vector<std::string>;

// The main window over a drive table of temporary folders (C: and a CD-ROM
// D:), with songs made by sox in C:/songs.
class MainWindowListsTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        CopyDefaultSkin("Skins/Default");
        fs::create_directories(root / "c/songs");
        fs::create_directories(root / "d");
        drives.setDrive('C', (root / "c").string());
        drives.setDrive('D', (root / "d").string(), DriveType::CdRom);
        previous = InstallDriveTable(&drives);
        // Made over the test's drive table.
        io = std::make_unique<CMediaIO>(false);
        SetMediaIO(io.get());
        for (const char* name : {"a", "b", "c"})
            ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + Song(name) +
                                   " synth 0.2 sine 440 >/dev/null 2>&1")
                                      .c_str()),
                      0);
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
        InstallModalDriver(&driver);
        gQuitRequested = 0;
        gThreadQuit = 0;
        InitSettings(settings);
        settings.wavePath = "C:/songs/";
        Open(nullptr);
    }
    void TearDown() override {
        dlg.reset();
        InstallModalDriver(nullptr);
        SetCurrentResources(nullptr);
        EXPECT_TRUE(driver.failures().empty());
        gQuitRequested = 0;
        SetMediaIO(nullptr);
        io.reset();
        InstallDriveTable(previous);
        ControlFixture::TearDown();
    }
    void Open(EngineHost* host) {
        dlg.reset();
        dlg = std::make_unique<CTolvarDlg>(settings, host);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->showWindow(SW_SHOW);
    }
    std::string Song(const std::string& name) const {
        return (root / "c/songs" / (name + ".wav")).string();
    }
    // A one-second AVI with a picture and a sound track, made by ffmpeg.
    void MakeClip(const std::string& name) {
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel quiet -f lavfi -i "
                               "testsrc=d=1:s=64x48:r=10 -f lavfi -i sine=d=1 -shortest -y '" +
                               (root / "c/songs" / name).string() + "'")
                                  .c_str()),
                  0);
    }
    template <class C> C* Control(int id) { return dlg->Skin().Control<C>(id); }
    CMyListBox* Files() { return Control<CMyListBox>(IDC_WAVE_LIST); }
    CPlayList* List() { return dlg->Skin().PlayList(); }
    void Click(int id) { dlg->sendMessage(WM_COMMAND, MakeCommandWParam(id, 0), 0); }
    // n songs in the play list, each named by its number.
    void Songs(int n) {
        List()->RemoveAll();
        for (int i = 0; i < n; ++i) {
            FileEntry e{};
            e.path = "C:/songs/s" + std::to_string(i) + ".wav";
            e.title = "s" + std::to_string(i);
            List()->AddEntry(e, false);
        }
        List()->FillListBox();
    }
    Items Titles() {
        Items out;
        for (int i = 0; i < List()->GetCount(); ++i)
            out.push_back(List()->PeekEntry(i)->title);
        return out;
    }

    DriveTable drives;
    DriveTable* previous = nullptr;
    std::unique_ptr<CMediaIO> io;
    ResourceModule resources;
    StudioSettings settings;
    ScriptedModalDriver driver;
    std::unique_ptr<CTolvarDlg> dlg;
};

TEST_F(MainWindowListsTest, TheDropQueryAnswersByTargetAndFile) {
    std::ofstream(root / "c/songs/set.TVS") << "x";
    std::ofstream(root / "c/songs/notes.txt") << "x";
    const struct {
        int target;
        const char* text;
        int answer;
    } cases[] = {
        {1281, "C:/songs/a.wav", 1},     {1302, "C:/songs/set.TVS", 1},
        {1281, "C:/songs/notes.txt", 2}, {1334, "C:/songs/clip.AVI", 1},
        {1335, "C:/songs/a.wav", 2},     {1789, "C:/songs/a.wav", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ListDragInfo info;
        info.text = c.text;
        info.sourceId = IDC_WAVE_LIST;
        EXPECT_EQ(dlg->sendMessage(WM_SKIN_QUERY_DROP, static_cast<WParam>(c.target),
                                   reinterpret_cast<LParam>(&info)),
                  c.answer);
    }
    // From the play list the path is the model's.
    Songs(2);
    FileEntry e{};
    e.path = "C:/songs/b.wav";
    List()->InsertEntry(e, 1);
    ListDragInfo fromList;
    fromList.sourceId = IDC_PLAY_LIST;
    fromList.sourceIndex = 2;
    fromList.text = "whatever.txt";
    EXPECT_EQ(dlg->sendMessage(WM_SKIN_QUERY_DROP, 1281, reinterpret_cast<LParam>(&fromList)), 1);
    // While a setup loads the Play buttons refuse.
    dlg->Decks()->StartSetupLoader(e, 1);
    ListDragInfo song;
    song.text = "C:/songs/a.wav";
    EXPECT_EQ(dlg->sendMessage(WM_SKIN_QUERY_DROP, 1281, reinterpret_cast<LParam>(&song)), 2);
    dlg->Decks()->OnLoaderFinished();
}

// The browser lists the videos the pads play beside the songs.
TEST_F(MainWindowListsTest, TheFileListShowsVideos) {
    MakeClip("clip.avi");
    MakeClip("Loud.AVI");
    ASSERT_EQ(Files()->FillList("C:/songs", kWaveListKind), 1);
    for (const char* name : {"clip.avi", "Loud.AVI", "a.wav"})
        EXPECT_GE(Files()->FindText(name), 0) << name;
}

// The file list follows its folder: a file made there appears and one
// deleted goes once the changes rest, the selection kept on its entry.
TEST_F(MainWindowListsTest, TheFileListFollowsItsFolder) {
    CMyListBox* files = Files();
    ASSERT_EQ(files->FillList("C:/songs", kWaveListKind), 1);
    Pump();
    // The kernel's notice takes a real moment: only a generous bound.
    auto noticed = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!dlg->hasTimer(CTolvarDlg::kFolderTimer) && std::chrono::steady_clock::now() < end) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return dlg->hasTimer(CTolvarDlg::kFolderTimer);
    };
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + Song("new") +
                           " synth 0.2 sine 440 >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(noticed());
    EXPECT_LT(files->FindText("new.wav"), 0);
    clock.advance(CTolvarDlg::kFolderRestMs);
    EXPECT_GE(files->FindText("new.wav"), 0);
    EXPECT_FALSE(dlg->hasTimer(CTolvarDlg::kFolderTimer));

    files->setCurSel(files->FindText("c.wav"));
    fs::remove(Song("b"));
    ASSERT_TRUE(noticed());
    clock.advance(CTolvarDlg::kFolderRestMs);
    EXPECT_LT(files->FindText("b.wav"), 0);
    ASSERT_GE(files->getCurSel(), 0);
    EXPECT_EQ(files->getText(files->getCurSel()), "c.wav");
}

TEST_F(MainWindowListsTest, DropsOnThePlayListInsertAtTheRowOrAppendALIst) {
    Songs(3);
    std::ofstream(root / "c/songs/more.MPL")
        << "[LIST]\nSong0=C:/songs/x.wav\nSong1=C:/songs/y.wav\n";
    ListDragInfo info;
    info.sourceId = IDC_WAVE_LIST;
    info.text = "C:/songs/a.wav";
    dlg->sendMessage(WM_LIST_DROP, (1u << 16) | IDC_PLAY_LIST, reinterpret_cast<LParam>(&info));
    EXPECT_EQ(Titles(), (Items{"s0", "s1", "a", "s2"}));
    EXPECT_EQ(settings.setupPath, "C:/songs/");
    info.text = "C:/songs/more.MPL";
    dlg->sendMessage(WM_LIST_DROP, (0u << 16) | IDC_PLAY_LIST, reinterpret_cast<LParam>(&info));
    EXPECT_EQ(List()->GetCount(), 6);
    EXPECT_STREQ(List()->PeekEntry(5)->path.c_str(), "C:/songs/y.wav");
    // Another list (the keyboard zones) takes nothing.
    dlg->sendMessage(WM_LIST_DROP, (0u << 16) | 1015, reinterpret_cast<LParam>(&info));
    EXPECT_EQ(List()->GetCount(), 6);
}

TEST_F(MainWindowListsTest, ADeleteMovesTheDeckEntriesBehindItDownByOne) {
    const struct {
        int removed, deck0, deck1;
        int after0, after1;
    } cases[] = {
        {1, 2, 4, 1, 3}, // both behind: each keeps its song
        {2, 2, 0, 1, 0}, // the left deck's own entry: the one before it
        {0, 0, 3, 0, 2}, // the first entry: the left deck stays at 0
        {4, 1, 3, 1, 3}, // after both: nothing moves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        Songs(5);
        List()->SetDeckEntry(c.deck0, 0);
        List()->SetDeckEntry(c.deck1, 1);
        const std::string song1 = List()->PeekEntry(c.deck1)->title;
        dlg->sendMessage(WM_LIST_DELETE_KEY, static_cast<WParam>(c.removed), 0);
        EXPECT_EQ(List()->GetCount(), 4);
        EXPECT_EQ(List()->GetDeckEntry(0), c.after0);
        EXPECT_EQ(List()->GetDeckEntry(1), c.after1);
        if (c.deck1 != c.removed) {
            EXPECT_EQ(List()->PeekEntry(c.after1)->title, song1);
        }
        EXPECT_EQ(Control<CMyListBox>(IDC_PLAY_LIST)->GetDeckEntry(1), c.after1);
    }
    // The Delete button removes the selection.
    Control<CMyListBox>(IDC_PLAY_LIST)->setCurSel(0);
    Click(1789);
    EXPECT_EQ(Titles(), (Items{"s1", "s2", "s3"}));
}

TEST_F(MainWindowListsTest, CopyPutsTheFilesAfterTheSelectionInTheirOrder) {
    std::ofstream(root / "c/songs/list.Mpl") << "[LIST]\nSong0=C:/songs/x.wav\n";
    ASSERT_EQ(Files()->FillList("C:/songs", kWaveListKind), 1);
    ASSERT_NE(Files()->FindText("list.Mpl"), -1);
    // Nothing selected: CopySel copies nothing.
    Songs(0);
    Files()->setSel(-1, false);
    Click(1827);
    EXPECT_EQ(List()->GetCount(), 0);
    // Into an empty list without a selection: at the start, in order, and a
    // play list whatever the case of its extension is appended whole.
    Click(1828);
    EXPECT_EQ(Titles(), (Items{"a", "b", "c", "x"}));
    // After the selection.
    Songs(2);
    Control<CMyListBox>(IDC_PLAY_LIST)->setCurSel(0);
    Files()->setSel(-1, false);
    Files()->setSel(Files()->FindText("c.wav"), true);
    Files()->setSel(Files()->FindText("a.wav"), true);
    Click(1827);
    EXPECT_EQ(Titles(), (Items{"s0", "a", "c", "s1"}));
    // Only folder entries: nothing, but the list texts are refreshed.
    ASSERT_EQ(Files()->FillList("C:/", kWaveListKind), 1);
    Songs(1);
    Control<CSkinText>(IDC_CD_TIME)->SetText("stale");
    Click(1828);
    EXPECT_EQ(List()->GetCount(), 1);
    EXPECT_EQ(Control<CSkinText>(IDC_CD_TIME)->Text(), "00 : 00");
}

TEST_F(MainWindowListsTest, SkipsStopAtTheEndsAndMoveBothIdleDecks) {
    Songs(3);
    const struct {
        int command, deck0, deck1;
        int after0, after1;
    } cases[] = {
        {1270, 0, 1, 0, 0},
        {1270, 2, 1, 1, 0},
        {1271, 2, 2, 2, 2},
        {1271, 0, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        List()->SetDeckEntry(c.deck0, 0);
        List()->SetDeckEntry(c.deck1, 1);
        Click(c.command);
        EXPECT_EQ(List()->GetDeckEntry(0), c.after0);
        EXPECT_EQ(List()->GetDeckEntry(1), c.after1);
    }
}

TEST_F(MainWindowListsTest, ScrollersFollowTheirListsAndTheDeckMarkersMoveEntries) {
    auto* files = Control<CSkinSlider>(1868);
    auto* songs = Control<CSkinSlider>(1869);
    auto* box = Control<CMyListBox>(IDC_PLAY_LIST);
    // A short list: no range.
    Songs(2);
    dlg->sendMessage(WM_LIST_CHANGED, IDC_PLAY_LIST, 0);
    EXPECT_EQ(songs->GetMax(), 0);
    // A long one: the range is what does not show, the thumb at least 15.
    Songs(200);
    dlg->sendMessage(WM_LIST_CHANGED, IDC_PLAY_LIST, 0);
    const int rows = box->clientRect().height() / box->getItemHeight();
    EXPECT_EQ(songs->GetMax(), 200 - rows);
    EXPECT_EQ(songs->GetPos(), songs->GetMax());
    EXPECT_EQ(songs->ThumbRect().height(), 15) << "at least 15 pixels";
    // The scroller sets the top row from its maximum down.
    dlg->sendMessage(WM_VSCROLL, (static_cast<WParam>(songs->GetMax() - 7) << 16) | 4,
                     reinterpret_cast<LParam>(songs));
    EXPECT_EQ(box->getTopIndex(), 7);
    // Deck marker: the row it points at becomes the deck's entry; past the
    // bottom end the list scrolls one row first.
    auto* marker = Control<CSkinSlider>(1343);
    const int max = marker->GetMax();
    dlg->sendMessage(WM_VSCROLL, (static_cast<WParam>(max - 2) << 16) | 5,
                     reinterpret_cast<LParam>(marker));
    EXPECT_EQ(List()->GetDeckEntry(1), 9);
    dlg->sendMessage(WM_VSCROLL, (static_cast<WParam>(max - 2) << 16) | 6,
                     reinterpret_cast<LParam>(marker));
    EXPECT_EQ(box->getTopIndex(), 8);
    EXPECT_EQ(List()->GetDeckEntry(1), 10);
    dlg->sendMessage(WM_VSCROLL, (static_cast<WParam>(max) << 16) | 7,
                     reinterpret_cast<LParam>(marker));
    EXPECT_EQ(box->getTopIndex(), 7);
    EXPECT_EQ(List()->GetDeckEntry(1), 7);
    // The file list: the path text and Wave-Path follow it.
    ASSERT_EQ(Files()->FillList("C:/", kWaveListKind), 1);
    dlg->sendMessage(WM_LIST_CHANGED, IDC_WAVE_LIST, 0);
    EXPECT_EQ(files->GetMax(), 0);
    EXPECT_EQ(settings.wavePath, "C:/");
    EXPECT_EQ(Control<CSkinText>(IDC_PATH_NAME)->Text(), "C:/");
    // Another id changes nothing.
    settings.wavePath = "kept";
    dlg->sendMessage(WM_LIST_CHANGED, 1015, 0);
    EXPECT_EQ(settings.wavePath, "kept");
}

TEST_F(MainWindowListsTest, PageButtonsAndRowStepsMoveTheListsAndTheirScrollers) {
    Songs(200);
    dlg->sendMessage(WM_LIST_CHANGED, IDC_PLAY_LIST, 0);
    auto* box = Control<CMyListBox>(IDC_PLAY_LIST);
    auto* scroller = Control<CSkinSlider>(1869);
    const int page = box->clientRect().height() / box->getItemHeight();
    Click(1787);
    EXPECT_EQ(box->getTopIndex(), page);
    EXPECT_EQ(scroller->GetPos(), scroller->GetMax() - page);
    dlg->ScrollPlayListRowDown();
    EXPECT_EQ(box->getTopIndex(), page + 1);
    dlg->ScrollPlayListRowUp();
    dlg->ScrollPlayListRowUp();
    EXPECT_EQ(box->getTopIndex(), page - 1);
    Click(1786);
    EXPECT_EQ(box->getTopIndex(), 0);
    dlg->ScrollPlayListRowUp();
    EXPECT_EQ(box->getTopIndex(), 0);
    // At the end the row step stops with the last row in view.
    box->setTopIndex(200 - page);
    dlg->ScrollPlayListRowDown();
    EXPECT_EQ(box->getTopIndex(), 200 - page);
    // The file list's page buttons move its scroller from its maximum down.
    for (int i = 0; i < 60; ++i)
        std::ofstream(root / "c/songs" / ("t" + std::to_string(100 + i) + ".wav")) << "x";
    ASSERT_EQ(Files()->FillList("C:/songs", kWaveListKind), 1);
    dlg->sendMessage(WM_LIST_CHANGED, IDC_WAVE_LIST, 0);
    auto* files = Control<CSkinSlider>(1868);
    ASSERT_GT(files->GetMax(), 0);
    Click(1486);
    EXPECT_GT(Files()->getTopIndex(), 0);
    EXPECT_EQ(files->GetPos(), files->GetMax() - Files()->getTopIndex());
    Click(1487);
    EXPECT_EQ(Files()->getTopIndex(), 0);
    EXPECT_EQ(files->GetPos(), files->GetMax());
}

TEST_F(MainWindowListsTest, ADriveChosenInTheDriveListFillsTheFileList) {
    auto* dirs = Control<CMyListBox>(IDC_DIR_LIST);
    const struct {
        const char* entry;
        const char* folder;
        int box;
    } cases[] = {
        {"[-d-]", "D:/", 0},
        // A drive the table lacks: the file list falls back to Wave-Path.
        {"[-q-]", "C:/songs/", 0},
        // A drive whose folder is gone: the message, the list stays.
        {"[-e-]", "C:/songs/", IDS_DRIVE_NOT_READY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ASSERT_EQ(Files()->FillList("C:/songs", kWaveListKind), 1);
        drives.setDrive('E', (root / "gone").string());
        dirs->AddItem(c.entry);
        dirs->setCurSel(dirs->FindText(c.entry));
        shell.boxes.clear();
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_DIR_LIST, LBN_SELCHANGE), 0);
        EXPECT_EQ(Files()->GetCurrentFolder(), c.folder);
        EXPECT_EQ(Control<CSkinText>(IDC_PATH_NAME)->Text(), c.folder);
        EXPECT_EQ(shell.boxes.empty() ? 0 : shell.boxes.back(), c.box);
    }
    EXPECT_EQ(settings.instrumentPath, "E:/");
}

TEST_F(MainWindowListsTest, ListAndSongModeCheckTheirButtons) {
    auto* list = dynamic_cast<ButtonControl*>(dlg->getItem(1752));
    auto* song = dynamic_cast<ButtonControl*>(dlg->getItem(1753));
    ASSERT_TRUE(list && song);
    Click(1753);
    UiApplication::processEvents();
    EXPECT_EQ(dlg->ListMode(), 1);
    EXPECT_EQ(song->getCheck(), 1);
    Click(1752);
    UiApplication::processEvents();
    EXPECT_EQ(dlg->ListMode(), 2);
    EXPECT_EQ(song->getCheck(), 0) << "ListMode already checked: SongMode goes off";
    EXPECT_EQ(list->getCheck(), 1);
}

TEST_F(MainWindowListsTest, ScanCdShowsTheFirstCdDriveWithAMediumAndADriveChangeRefreshesIt) {
    auto* dirs = Control<CMyListBox>(IDC_DIR_LIST);
    ASSERT_NE(dirs->FindText("[-d-]"), -1);
    // An empty CD drive does not qualify.
    Click(1822);
    EXPECT_EQ(Files()->GetCurrentFolder(), "C:/songs/");
    std::ofstream(root / "d/track.wav") << "x";
    Click(1822);
    EXPECT_EQ(dirs->getText(dirs->getCurSel()), "[-d-]");
    EXPECT_EQ(Files()->GetCurrentFolder(), "D:/");
    EXPECT_EQ(settings.instrumentPath, "D:/");
    // A change of another drive leaves the list; one of its own reads it again.
    std::ofstream(root / "d/new.wav") << "x";
    dlg->sendMessage(WM_DRIVE_VOLUME_CHANGED, 2, 0);
    EXPECT_EQ(Files()->FindText("new.wav"), -1);
    dlg->sendMessage(WM_DRIVE_VOLUME_CHANGED, 3, 0);
    EXPECT_NE(Files()->FindText("new.wav"), -1);
    // LIB shows the Library folder (of the data folder, on a drive of its own
    // here).
    fs::create_directories(LibraryFolder());
    drives.setDrive('E', DataFolder().string());
    Click(1824);
    EXPECT_EQ(Files()->GetCurrentFolder(), "E:/Library/");
}

TEST_F(MainWindowListsTest, SaveListTakesANewNameAndLoadListReadsItBack) {
    Songs(2);
    fs::create_directories(LibraryFolder());
    const std::string saved = (root / "c/mine.mpl").string();
    ScriptedModalDriver::Answer save;
    save.kind = ModalKind::FileDialog;
    save.result = (root / "c/mine").string();
    save.inspect = [](ModalRequest& r) {
        EXPECT_EQ(r.caption, "Ecrire playlist");
        EXPECT_EQ(r.style & kOpenFileDialog, 0u);
        EXPECT_NE(r.text.find("*.mpl"), std::string::npos);
    };
    driver.expect(save);
    Click(1797);
    ASSERT_TRUE(fs::exists(saved));
    IniFile ini;
    ASSERT_TRUE(ini.load(saved));
    EXPECT_EQ(ini.getString("LIST", "Song0", ""), "C:/songs/s0.wav");
    EXPECT_EQ(ini.getString("LIST", "Song1", ""), "C:/songs/s1.wav");
    EXPECT_EQ(settings.libraryPath, (root / "c").string() + "/");
    // A cancelled dialog changes nothing; Load reads the list back.
    Click(1798);
    EXPECT_EQ(List()->GetCount(), 0);
    EXPECT_EQ(List()->GetDeckEntry(1), 1);
    ScriptedModalDriver::Answer load;
    load.kind = ModalKind::FileDialog;
    load.result = saved;
    load.inspect = [](ModalRequest& r) { EXPECT_EQ(r.caption, "Ouvrir playlist"); };
    driver.expect(load);
    Click(32852);
    EXPECT_EQ(Titles().size(), 2u);
}

class FakeFtp : public CFtpSession {
public:
    explicit FakeFtp(std::vector<std::pair<std::string, std::string>>* log) : log_(log) {}
    bool Reconnect() override { return true; }
    bool FindFirstFile(const std::string&, FtpFindData* found) override {
        at_ = 0;
        return FindNextFile(found);
    }
    bool FindNextFile(FtpFindData* found) override {
        static const FtpFindData listing[] = {{"far.wav", 0x20}, {"sub", 0x10}};
        if (at_ >= std::size(listing))
            return false;
        *found = listing[at_++];
        return true;
    }
    void Disconnect() override {}
    std::string GetUrl() override { return "ftp://host/pub/"; }
    int DownloadFile(const std::string& remote, const std::string& local) override {
        log_->push_back({remote, local});
        return std::system(
                   ("sox -n -r 44100 -c 2 -b 16 '" + local + "' synth 0.1 sine 300 >/dev/null 2>&1")
                       .c_str()) == 0
                   ? 1
                   : -1;
    }

private:
    std::vector<std::pair<std::string, std::string>>* log_;
    size_t at_ = 0;
};

TEST_F(MainWindowListsTest, FtpSongsAreFetchedUnderTheirPlainNamesAndScanFtpLeaves) {
    std::vector<std::pair<std::string, std::string>> downloads;
    // The download folder is on a drive, as the data folder in the home
    // folder is.
    drives.setDrive('E', DataFolder().string());
    dlg->SetFtpSession(std::make_unique<FakeFtp>(&downloads));
    Files()->SetFtpMode(true);
    ASSERT_TRUE(Files()->IsFtpMode());
    ASSERT_NE(Files()->FindText("far.wav"), -1);
    Songs(0);
    Click(1828);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].first, "ftp://host/pub/far.wav");
    EXPECT_EQ(downloads[0].second, Files()->DownloadFolder() + "far.wav");
    ASSERT_EQ(List()->GetCount(), 1);
    EXPECT_TRUE(fs::exists(downloads[0].second));
    EXPECT_STREQ(List()->PeekEntry(0)->path.c_str(), "E:/internet/far.wav");
    EXPECT_GT(List()->PeekEntry(0)->playTime, 0u) << "filled again from the download";
    // A name that is not a plain base name is not fetched.
    FileEntry bad{};
    bad.path = (Files()->DownloadFolder() + "x.wav");
    bad.name = "../x.wav";
    dlg->FetchFtpEntry(&bad);
    EXPECT_EQ(downloads.size(), 1u);
    // ScanFTP leaves FTP mode, closes the session and shows C:.
    Click(1823);
    EXPECT_FALSE(Files()->IsFtpMode());
    EXPECT_EQ(dlg->FtpSession(), nullptr);
    EXPECT_EQ(Files()->GetCurrentFolder(), "C:/");
}

// ScanFTP runs the connect dialog: Cancel leaves the list local; a
// remembered site of older settings (password in clear text) connects, the
// list shows its folder and the site is stored again protected.
TEST_F(MainWindowListsTest, ScanFtpConnectsThroughTheDialog) {
    if (!platform::net::testing::FtpTestServer::Available())
        GTEST_SKIP() << "needs /usr/bin/python3 with pyftpdlib";
    platform::net::testing::FtpTestServer server;
    ASSERT_TRUE(server.Start("scan_ftp"));
    const std::string config = (root / "config").string();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string oldConfig = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string site = "ftp://127.0.0.1:" + std::to_string(server.login_.port) + "/Sub";
    settings.ftpSites[0] = site + " maria s3cret";

    driver.expectDialog(IDD_FTP_DOWNLOAD, IDCANCEL);
    Click(1823);
    EXPECT_EQ(dlg->FtpSession(), nullptr);
    EXPECT_FALSE(Files()->IsFtpMode());

    driver.expectDialog(IDD_FTP_DOWNLOAD, 33486, {{622, "1"}});
    Click(1823);
    EXPECT_EQ(driver.pending(), 0u);
    ASSERT_NE(dlg->FtpSession(), nullptr);
    EXPECT_TRUE(Files()->IsFtpMode());
    EXPECT_NE(Files()->FindText("inner.wav"), -1);
    EXPECT_EQ(settings.ftpSites[0].rfind(site + " maria ", 0), 0u);
    EXPECT_EQ(settings.ftpSites[0].find("s3cret"), std::string::npos);

    Click(1823);
    EXPECT_FALSE(Files()->IsFtpMode());
    if (oldConfig.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    server.Remove();
}

// Pre-listen on the file device through a running engine.
class PreListenTest : public MainWindowListsTest {
protected:
    void SetUp() override {
        MainWindowListsTest::SetUp();
        engines.engine = std::make_unique<CSoundEngine>(44100, audioClock);
        engines.engine->SetDeviceFactory(SystemOf(system));
        ASSERT_TRUE(engines.engine->OpenDevice());
        ASSERT_TRUE(
            engines.engine->AllocMixBuffers(engines.engine->GetOutputChannel(0)->bufferSize));
        for (uint32_t b = 0; b < 2; ++b) {
            banks[b].NewSetup(b);
            banks[b].ResetNoteLists();
            gSetupBanks[b] = &banks[b];
        }
        SetMainEngine(engines.engine.get());
        // The monitor shows the left deck's bank, whatever ran before.
        gVideoDeck = 0;
        Open(&engines);
    }
    void TearDown() override {
        dlg.reset();
        SetMainEngine(nullptr);
        engines.engine.reset();
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        MainWindowListsTest::TearDown();
    }
    platform::ManualClock audioClock;
    platform::NullAudioBackend system{audioClock, false};
    TestEngines engines;
    CSetupBank banks[2];
};

TEST_F(PreListenTest, ADoubleClickStartsAndStopsThePreListenAndASelectionSilencesIt) {
    CMyListBox* files = Files();
    ASSERT_EQ(files->FillList("C:/songs", kWaveListKind), 1);
    const int a = files->FindText("a.wav");
    files->setCurSel(a);
    auto dblClick = [&] {
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_WAVE_LIST, LBN_DBLCLK), 0);
    };
    dblClick();
    EXPECT_TRUE(dlg->PreListenSounds());
    EXPECT_EQ(engines.engine->CountActiveVoices(), 1);
    SetupSlot* slot = banks[0].GetSlot(23);
    EXPECT_EQ(slot->kind, kSlotSample);
    EXPECT_STREQ(slot->file.path.c_str(), "C:/songs/a.wav");
    dblClick();
    EXPECT_FALSE(dlg->PreListenSounds());
    dblClick();
    EXPECT_TRUE(dlg->PreListenSounds());
    // Another file selected: silence.
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_WAVE_LIST, LBN_SELCHANGE), 0);
    EXPECT_FALSE(dlg->PreListenSounds());
    // A folder entry is opened by the list, not played.
    files->setCurSel(0);
    dblClick();
    EXPECT_FALSE(dlg->PreListenSounds());
}

TEST_F(PreListenTest, AVideoGoesToTheVideoSlotsAndIsNotPreListened) {
    ASSERT_EQ(std::system(("ffmpeg -loglevel quiet -f lavfi -i testsrc=d=1:s=64x48:r=10 "
                           "-f lavfi -i sine=d=1 -shortest -y " +
                           (root / "c/songs/clip.avi").string())
                              .c_str()),
              0);
    FileEntry clip{};
    ASSERT_TRUE(io->FillFileEntry("C:/songs/clip.avi", &clip));
    ListDragInfo info;
    info.sourceId = IDC_WAVE_LIST;
    info.text = "C:/songs/clip.avi";
    info.entry = &clip;
    dlg->sendMessage(WM_SKIN_DO_DROP, 1335, reinterpret_cast<LParam>(&info));
    EXPECT_STREQ(banks[0].GetSlot(17)->file.path.c_str(), "C:/songs/clip.avi");
    EXPECT_EQ(banks[0].GetSlot(16)->file.path.c_str()[0], 0);
    // A double click on it does not pre-listen its sound.
    ASSERT_EQ(Files()->FillList("C:/songs", kWaveListKind), 1);
    Files()->setCurSel(Files()->FindText("clip.avi"));
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_WAVE_LIST, LBN_DBLCLK), 0);
    EXPECT_FALSE(dlg->PreListenSounds());
}

TEST_F(PreListenTest, AWaveDroppedOnPlayLoadsTheDeck) {
    ListDragInfo info;
    info.sourceId = IDC_WAVE_LIST;
    info.text = "C:/songs/b.wav";
    EXPECT_EQ(dlg->sendMessage(WM_SKIN_DO_DROP, 1302, reinterpret_cast<LParam>(&info)), 1);
    EXPECT_STREQ(banks[1].GetSlot(8)->file.path.c_str(), "C:/songs/b.wav");
    // A file the query refuses is not loaded.
    info.text = "C:/songs/none.txt";
    dlg->sendMessage(WM_SKIN_DO_DROP, 1281, reinterpret_cast<LParam>(&info));
    EXPECT_EQ(banks[0].GetSlot(8)->file.path[0], 0);
}

// The video monitor with a clip in the file list's folder.
class VideoDropTest : public PreListenTest {
protected:
    void SetUp() override {
        PreListenTest::SetUp();
        MakeClip("clip.avi");
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(kVideoMonitorButton, SKN_CLICKED), 0);
        UiApplication::processEvents();
        monitor = dlg->VideoMonitor();
        ASSERT_NE(monitor, nullptr);
    }
    // What a list box sends to the window under the pointer on a drop: the
    // query, then the drop when the query did not answer 0.
    LResult DropOn(Window* target, const std::string& path) {
        FileEntry entry{};
        (void)io->FillFileEntry(path.c_str(), &entry);
        ListDragInfo info;
        info.sourceId = IDC_WAVE_LIST;
        info.text = path;
        info.entry = &entry;
        const LResult answer =
            target->sendMessage(CMyListBox::QueryDropMessage(), 0, reinterpret_cast<LParam>(&info));
        if (answer != 0)
            target->sendMessage(CMyListBox::DoDropMessage(), IDC_WAVE_LIST,
                                reinterpret_cast<LParam>(&info));
        return answer;
    }
    // The pixels of the monitor's picture that are not black.
    int LitPixels() {
        monitor->Video().invalidate(false);
        UiApplication::processEvents();
        const Image img = monitor->Video().grab();
        int lit = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (ColorRefFromPixel(img.pixel(x, y)) != Rgb(0, 0, 0))
                    ++lit;
        return lit;
    }
    CVideoMonitorWnd* monitor = nullptr;
};

// A video dropped on the monitor's picture or on the monitor becomes video
// slot 16 of the current deck, its streams open; the skinned drop messages
// that reach the monitor go on to the main window as they are (1335: slot
// 17); a song is refused there.
TEST_F(VideoDropTest, AVideoDroppedOnTheMonitorBecomesAVideoSlot) {
    const struct {
        const char* what;
        Window* target;
        int slot;
        uint32_t keyLow;
    } cases[] = {
        {"picture", &monitor->Video(), 16, 36},
        {"monitor", monitor, 16, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        banks[0].NewSetup(0);
        EXPECT_EQ(DropOn(c.target, "C:/songs/clip.avi"), 1);
        const SetupSlot& s = *banks[0].GetSlot(c.slot);
        EXPECT_EQ(s.kind, kSlotVideo);
        EXPECT_EQ(s.active, 1u);
        EXPECT_EQ(s.keyLow, c.keyLow);
        EXPECT_GE(s.player.firstStream, 0);
        EXPECT_STREQ(s.file.path.c_str(), "C:/songs/clip.avi");
        EXPECT_LT(banks[0].GetSlot(17)->player.firstStream, 0);
    }
    banks[0].NewSetup(0);
    auto forward = [&](const std::string& path) {
        FileEntry entry{};
        (void)io->FillFileEntry(path.c_str(), &entry);
        ListDragInfo info;
        info.sourceId = IDC_WAVE_LIST;
        info.text = path;
        info.entry = &entry;
        const LResult answer =
            monitor->sendMessage(WM_SKIN_QUERY_DROP, 1335, reinterpret_cast<LParam>(&info));
        if (answer == 1) {
            EXPECT_EQ(monitor->sendMessage(WM_SKIN_DO_DROP, 1335, reinterpret_cast<LParam>(&info)),
                      1);
        }
        return answer;
    };
    EXPECT_EQ(forward("C:/songs/clip.avi"), 1);
    EXPECT_EQ(banks[0].GetSlot(17)->kind, kSlotVideo);
    EXPECT_EQ(banks[0].GetSlot(17)->keyLow, 84u);
    EXPECT_STREQ(banks[0].GetSlot(17)->file.path.c_str(), "C:/songs/clip.avi");
    // A song is no video: refused, and the slot keeps its video.
    EXPECT_EQ(forward("C:/songs/a.wav"), 2);
    EXPECT_STREQ(banks[0].GetSlot(17)->file.path.c_str(), "C:/songs/clip.avi");
}

// An empty monitor says how to load a video; once the deck holds one it
// shows the pads' pictures (black while none plays).
TEST_F(VideoDropTest, TheEmptyMonitorShowsHowToLoadAVideo) {
    EXPECT_STRNE(LoadResString(IDS_VIDEO_MONITOR_HINT), "");
    EXPECT_GT(LitPixels(), 200);
    // A visualisation pad plays without a file: the hint stays over it.
    SetupSlot& pad = *banks[0].GetSlot(16);
    pad.kind = kSlotVideo;
    pad.player.videoFlags |= kVideoVisualisation;
    monitor->Video().RenderFrame();
    EXPECT_TRUE(pad.player.videoState & kVideoPlaying);
    EXPECT_GT(LitPixels(), 200);
    pad.player.videoFlags &= ~kVideoVisualisation;
    pad.player.videoState &= ~kVideoPlaying;
    EXPECT_EQ(DropOn(&monitor->Video(), "C:/songs/clip.avi"), 1);
    EXPECT_EQ(LitPixels(), 0);
}

// A double click on a video in the file list shows it in the video monitor
// through the preview slot; a second one on the same entry stops it.
class VideoPreviewTest : public PreListenTest {
protected:
    void SetUp() override {
        PreListenTest::SetUp();
        // Frames that change from one to the next, so the first is known.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel quiet -f lavfi -i "
                               "testsrc=d=1:s=320x240:r=25 -y '" +
                               (root / "c/songs/clip.avi").string() + "' && ffmpeg -nostdin " +
                               "-loglevel quiet -i '" + (root / "c/songs/clip.avi").string() +
                               "' -frames:v 1 -y '" + (root / "first.png").string() + "'")
                                  .c_str()),
                  0);
        ASSERT_EQ(Files()->FillList("C:/songs", kWaveListKind), 1);
        // A visualisation pad plays on every tick: the preview is alone.
        for (SetupSlot& s : banks[0].GetData()->slots)
            s.player.videoFlags &= ~kVideoVisualisation;
    }
    void DblClick(const char* name) {
        Files()->setCurSel(Files()->FindText(name));
        dlg->sendMessage(WM_COMMAND, MakeCommandWParam(IDC_WAVE_LIST, LBN_DBLCLK), 0);
    }
    // One tick of the video thread, then the monitor's paint.
    Image Picture() {
        CVideoMonitorWnd* monitor = dlg->VideoMonitor();
        gFrameAdvance = 1;
        monitor->Video().RenderFrame();
        monitor->Video().invalidate(false);
        UiApplication::processEvents();
        return monitor->Video().grab();
    }
    // Pixels whose channels differ from the other picture's by more than
    // the codec's rounding.
    static int Differing(const Image& a, const Image& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const ColorRef p = PixelAt(a, x, y), q = PixelAt(b, x, y);
                if (std::abs(RedOf(p) - RedOf(q)) > 12 || std::abs(GreenOf(p) - GreenOf(q)) > 12 ||
                    std::abs(BlueOf(p) - BlueOf(q)) > 12)
                    ++n;
            }
        return n;
    }
};

TEST_F(VideoPreviewTest, ADoubleClickShowsTheFirstFrameAndASecondStopsIt) {
    DblClick("clip.avi");
    CVideoMonitorWnd* monitor = dlg->VideoMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    const SetupSlot& preview = *banks[0].GetSlot(22);
    EXPECT_EQ(preview.kind, kSlotVideo);
    EXPECT_GE(preview.player.firstStream, 0);
    EXPECT_TRUE(preview.player.videoState & kVideoPlaying);
    EXPECT_EQ(monitor->Video().Record().firstStream, preview.player.firstStream);
    const Image first = LoadImageFile((root / "first.png").string());
    ASSERT_EQ(first.width(), 320);
    const Image shown = Picture();
    ASSERT_EQ(shown.width(), 320);
    ASSERT_EQ(shown.height(), 240);
    EXPECT_LT(Differing(shown, first), 320 * 240 / 200);
    // The next tick shows the next frame.
    EXPECT_GT(Differing(Picture(), first), 0);

    DblClick("clip.avi");
    EXPECT_FALSE(preview.player.videoState & kVideoPlaying);
    EXPECT_FALSE(monitor->Video().Record().videoState & kVideoPlaying);
    int lit = 0;
    const Image stopped = Picture();
    for (int y = 0; y < stopped.height(); ++y)
        for (int x = 0; x < stopped.width(); ++x)
            lit += PixelAt(stopped, x, y) != Rgb(0, 0, 0);
    EXPECT_EQ(lit, 0);
    // A third starts it again, from its first frame.
    DblClick("clip.avi");
    EXPECT_TRUE(preview.player.videoState & kVideoPlaying);
    EXPECT_LT(Differing(Picture(), first), 320 * 240 / 200);
    // The preview's streams are replaced, not added to.
    EXPECT_EQ(CountHeldVideoStreams(banks[0].GetData()), 1);
}

// The +221 assignment redraws its slot: the monitor gets the new settings
// of the video slot whose video it holds; another slot leaves them alone.
TEST_F(VideoPreviewTest, AnAssignmentHandsTheMonitorTheSlotsNewSettings) {
    dlg->sendMessage(WM_COMMAND, MakeCommandWParam(kVideoMonitorButton, SKN_CLICKED), 0);
    CVideoMonitorWnd* monitor = dlg->VideoMonitor();
    ASSERT_NE(monitor, nullptr);
    const struct {
        const char* what;
        int slot;
        const char* path;
        bool handed;
    } cases[] = {
        {"a song on the shown video slot", 5, "C:/songs/a.wav", true},
        {"a refused file on the shown video slot", 5, "C:/songs/none.txt", true},
        {"a song on another slot", 2, "C:/songs/a.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        banks[0].NewSetup(0);
        ASSERT_TRUE(banks[0].LoadSlotVideo(5, (root / "c/songs/clip.avi").c_str(), 0, true, 0));
        monitor->Video().SetVideoSettings(banks[0].GetSlot(5)->player);
        ASSERT_GE(monitor->Video().Record().firstStream, 0);
        dlg->sendMessage(WM_PROGRAM_CHANGE, c.slot, reinterpret_cast<LParam>(c.path));
        const SlotPlayerPart& shown = monitor->Video().Record();
        const SlotPlayerPart& slot = banks[0].GetSlot(c.handed ? c.slot : 5)->player;
        EXPECT_EQ(shown.firstStream, slot.firstStream);
        EXPECT_EQ(shown.playEnd, slot.playEnd);
        EXPECT_EQ(shown.firstStream >= 0, !c.handed);
    }
}

} // namespace
} // namespace studio::testing
