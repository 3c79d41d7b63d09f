/*
 * Tests the main frame's two file panels, from the text of a list entry to the preview that a
 * click starts. Entry texts are classified and resolved to a path, the path is kept in the panel's
 * folder setting, and filling a list reads that setting. Selecting an entry then starts playback
 * through play unit 0. The panel tests run in a started program whose drives C and D are temporary
 * folders, so the folder settings, the drive table and the play state are shared and have to be
 * prepared or put back by each test.
 */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/shell/controls/fader_ctrl.h"
#include "arranger/shell/dialogs/common/dialog_bars.h"
#include "arranger/shell/dialogs/project/info_dlgs.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/cd_audio.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "arranger/shell/tests/wave_fixture.h"
#include "platform/cd/testing/cd_image.h"
#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/core/messages/key_state.h"
#include "resources/arranger/resource.h"

namespace {

namespace fs = std::filesystem;

// Writes a stereo 16-bit PCM file with the plain 44-byte header and a constant sample value. Ten
// frames give 40 data bytes and a RIFF size of 76. There is no tempo chunk, so the file cannot
// give a bar count of its own.
void WriteWave(const fs::path& path, int frames, int rate = 44100) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // The numbers go out in the machine's byte order, which matches the WAVE format on
    // little-endian machines.
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(frames) * 4;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the data.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    std::vector<int16_t> data(static_cast<size_t>(frames) * 2, 1000);
    out.write(reinterpret_cast<const char*>(data.data()), bytes);
}

// The single byte is enough for a listing by name, but a .wav made this way has no readable
// header.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// count WAVE names prefix00.wav, prefix01.wav ... in a folder.
void TouchWaves(const fs::path& folder, const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Two digits keep the names in the same order sorted as created, for counts up to 100.
        std::snprintf(name, sizeof name, "%s%02d.wav", prefix, i);
        Touch(folder / name);
    }
}

std::vector<std::string> Texts(const CMyListBox& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.getCount(); ++i)
        out.push_back(list.getText(i));
    return out;
}

std::string Slash(const fs::path& p) {
    return p.string() + "/";
}

// Brackets count only as a pair, so "[open" is a file, and so is an empty text. A drive is one
// letter of either case between dashes, which keeps "[-FTP-]" out of that group.
TEST(ListEntryKind, TextsAreClassifiedInTheTableOrder) {
    const struct {
        const char* text;
        int kind;
    } cases[] = {
        {"01    03:25\t ", kEntryCdTrack},
        {"[-FTP-]", kEntryFtp},
        {"[-c-]", kEntryDrive},
        {"[-D-]", kEntryDrive},
        {"[..]", kEntryParent},
        {"[sub]", kEntryFolder},
        {"[a b]", kEntryFolder},
        {"song.wav", kEntryFile},
        {"[open", kEntryFile},
        {"", kEntryFile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetListEntryKind(c.text), c.kind) << c.text;
}

// Temporary folders standing for drives C (fixed) and D (optical).
class DriveFolders {
public:
    // The folders are made before their letters are registered, so the table does not point at a
    // folder that is still missing.
    explicit DriveFolders(platform::DriveTable& table, const std::string& name) : table_(table) {
        root = fs::path(::testing::TempDir()) / (name + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c");
        fs::create_directories(root / "d");
        table_.setDrive('C', (root / "c").string());
        table_.setDrive('D', (root / "d").string(), platform::DriveType::CdRom);
    }
    ~DriveFolders() {
        table_.removeDrive('D');
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;

private:
    // Used again in the destructor, so the table has to outlive this object.
    platform::DriveTable& table_;
};

class ResolveTest : public ::testing::Test {
protected:
    // Puts an empty table of the test's own in place of the program's, so the machine's real
    // drives cannot affect the results. The previous table is put back afterwards.
    void SetUp() override { previous = platform::InstallDriveTable(&table); }
    void TearDown() override { platform::InstallDriveTable(previous); }
    platform::DriveTable table;
    platform::DriveTable* previous = nullptr;
    // Declared after the table because it registers its folders there when built and takes a
    // letter out when destroyed. Members are destroyed in reverse order, so the table is still
    // alive then.
    DriveFolders drives{table, "resolve_"};
};

// Going up or changing drive gives a path with a trailing slash, while entering a folder gives one
// without. At a drive's root "[..]" leaves the path alone and reports that there is nothing above.
// A bracketed name that is no existing folder is treated as a file, and an unknown drive letter
// changes nothing.
TEST_F(ResolveTest, LocalTextsChangeThePathByKind) {
    const std::string c = (drives.root / "c").string();
    fs::create_directories(drives.root / "c" / "sub");
    const struct {
        const char* text;
        std::string path;
        int kind;
        std::string after;
    } cases[] = {
        {"[..]", c + "/", kEntryAboveRoot, c + "/"},
        {"[..]", c, kEntryAboveRoot, c},
        {"[..]", "/", kEntryAboveRoot, "/"},
        {"[..]", c + "/sub/", kEntryParent, c + "/"},
        {"[..]", c + "/sub", kEntryParent, c + "/"},
        {"[..]", "abc", kEntryNone, "abc"},
        {"[-d-]", c + "/sub/", kEntryDrive, (drives.root / "d").string() + "/"},
        {"[-q-]", c + "/", kEntryNone, c + "/"},
        {"[sub]", c + "/", kEntryFolder, c + "/sub"},
        {"[sub]", c, kEntryFolder, c + "/sub"},
        {"[none]", c + "/", kEntryFile, c + "/"},
        {"song.wav", c, kEntryFile, c},
        {"01    03:25\t ", c, kEntryCdTrack, c},
        {"[-FTP-]", c, kEntryFtp, c},
    };
    for (const auto& k : cases) {
        // The path is changed in place, so each case works on a copy and keeps its starting path
        // for the failure text.
        std::string path = k.path;
        EXPECT_EQ(ResolveListEntryPath(k.text, path, false), k.kind) << k.text << " on " << k.path;
        EXPECT_EQ(path, k.after) << k.text << " on " << k.path;
    }
    std::string path = c;
    ASSERT_EQ(ResolveListEntryPath("song.wav", path, false), kEntryFile);
    // Resolving a file leaves the path alone and writes the result to two globals instead. The
    // slash missing from the folder is supplied in the joined path.
    EXPECT_STREQ(SelectedFilePath, (c + "/song.wav").c_str());
    EXPECT_STREQ(CurrentFileName, "song.wav");
}

TEST_F(ResolveTest, FtpTextsWorkOnSlashPaths) {
    const std::string c = (drives.root / "c").string() + "/";
    const struct {
        const char* text;
        const char* path;
        int kind;
        std::string after;
    } cases[] = {
        {"[..]", "ftp://host/a/b/", kEntryParent, "ftp://host/a/"},
        {"[..]", "ftp://host/a", kEntryParent, "ftp://host/"},
        {"[..]", "ftp://host/", kEntryAboveRoot, c},
        {"[..]", "ftp://host", kEntryAboveRoot, c},
        {"[..]", "ftp://", kEntryNone, "ftp://"},
        {"[dir]", "ftp://host/a", kEntryFolder, "ftp://host/a/dir"},
        {"x.wav", "ftp://host/a/", kEntryFile, "ftp://host/a/"},
        {"[-FTP-]", "ftp://host/a/", kEntryFtp, "ftp://host/a/"},
        {"[-d-]", "ftp://host/a/", kEntryDrive, (drives.root / "d").string() + "/"},
    };
    for (const auto& k : cases) {
        std::string path = k.path;
        EXPECT_EQ(ResolveListEntryPath(k.text, path, true), k.kind) << k.text << " on " << k.path;
        EXPECT_EQ(path, k.after) << k.text << " on " << k.path;
    }
    std::string path = "ftp://host/a";
    ResolveListEntryPath("x.wav", path, true);
    EXPECT_STREQ(SelectedFilePath, "ftp://host/a/x.wav");
}

// A rate snaps when it is at most 10 Hz from a standard one: 44090 and 44110 become 44100, while
// 44089 and 44111 are 11 Hz away and stay as they are.
TEST(PreviewRate, RatesNearTheStandardOnesSnap) {
    const int cases[][2] = {{44090, 44100}, {44110, 44100}, {44111, 44111}, {44089, 44089},
                            {48005, 48000}, {47990, 48000}, {22049, 22050}, {24010, 24000},
                            {23989, 23989}, {8000, 8000}};
    for (const auto& c : cases)
        EXPECT_EQ(SnapPreviewRate(c[0]), c[1]) << c[0];
}

class ListBarTest : public ShellTest {};

TEST_F(ListBarTest, AreasFollowTheHeightAndTheOffset) {
    platform::Window parent;
    ASSERT_TRUE(parent.create("bars", platform::WS_POPUP, platform::Rect::fromSize(0, 0, 400, 500),
                              nullptr));
    CListDlgBar bar(171, 1693, &parent);
    ASSERT_TRUE(bar.Create());
    bar.SetListCount(3);
    // The bar holds two lists at most here, although three were asked for.
    EXPECT_EQ(bar.ListCount(), 2);
    bar.moveWindow(platform::Rect::fromSize(0, 0, CListDlgBar::kWidth, 400));
    bar.Layout();
    EXPECT_EQ(bar.AreaHeight(), 180);
    ASSERT_NE(bar.GetHeaderRect(1), nullptr);
    EXPECT_EQ(bar.GetHeaderRect(0)->top, 24);
    // The second header lies 200 below the first: 180 for the area itself and 20 between the
    // areas.
    EXPECT_EQ(bar.GetHeaderRect(1)->top, 224);
    EXPECT_EQ(bar.GetHeaderRect(1)->left, 1);
    EXPECT_EQ(bar.GetHeaderRect(1)->right, CListDlgBar::kWidth - 1);
    EXPECT_EQ(bar.GetListRect(1)->top, bar.GetHeaderRect(1)->bottom);
    // The list ends where its painted frame ends, inside its area.
    EXPECT_LE(bar.GetListRect(0)->bottom, bar.GetHeaderRect(0)->top + 180 - 4);
    // An index outside the two areas, above or below, gives null and no rectangle.
    EXPECT_EQ(bar.GetListRect(2), nullptr);
    EXPECT_EQ(bar.GetHeaderRect(-1), nullptr);
    EXPECT_EQ(bar.SetTopOffset(17), 1);
    // In whole numbers this is (400 - 17) / 2 = 191, less 8, plus 17, which is 200; the offset and
    // the 4 above the header bring it to 221.
    EXPECT_EQ(bar.GetHeaderRect(1)->top, 1 * ((400 - 17) / 2 - 17 / 2 + 17) + 17 + 4);
}

// The started program with its panel over temporary drive folders.
class PanelTest : public StartedShellTest {
protected:
    void SetUp() override {
        StartedShellTest::SetUp();
        drives = std::make_unique<DriveFolders>(platform::Drives(), "panel_");
        c = drives->root / "c";
        d = drives->root / "d";
        // The fallback folders are pointed at the temporary drive C, so a folder that cannot be
        // read leads there and not to a real folder of the machine.
        std::snprintf(AlternateImportDirectory, sizeof AlternateImportDirectory, "%s",
                      Slash(c).c_str());
        std::snprintf(AlternateInstrumentDirectory, sizeof AlternateInstrumentDirectory, "%s",
                      Slash(c).c_str());
        frame = g_pMainFrame;
    }
    void TearDown() override {
        // A preview stopped from outside leaves the play state to the
        // preview that follows it; the next test starts idle.
        StopPreviewPlay();
        Playback().PlayState.store(0);
        // Released here and not with the fixture object, so drive D leaves the table before the
        // program is taken down.
        drives.reset();
        StartedShellTest::TearDown();
    }
    // The folder goes into the panel's setting first, because filling the list reads it from
    // there.
    void Show(int panel, const fs::path& folder) {
        std::snprintf(PanelFileFolder(panel), kSettingsPathChars, "%s", Slash(folder).c_str());
        frame->FillFileList(panel, 1);
    }
    std::unique_ptr<DriveFolders> drives;
    fs::path c, d;
    CMainFrame* frame = nullptr;
};

TEST_F(PanelTest, TheFrameMakesBothPanels) {
    for (int n = 0; n < 2; ++n) {
        ASSERT_NE(frame->FileList(n), nullptr);
        ASSERT_NE(frame->FolderList(n), nullptr);
        // Control ids come in pairs, a base plus the panel number: the file lists are 390 and 391,
        // the folder lists 388 and 389.
        EXPECT_EQ(frame->FileList(n)->id(), 390 + n);
        EXPECT_EQ(frame->FolderList(n)->id(), 388 + n);
        EXPECT_EQ(frame->FileList(n)->Options(), 12u);
        EXPECT_EQ(frame->FolderList(n)->Options(), 1076u);
        EXPECT_EQ(frame->FileList(n)->BackColour(), platform::Rgb(31, 82, 111));
        EXPECT_EQ(frame->FileList(n)->SelectionFillColour(), platform::Rgb(120, 154, 181));
        EXPECT_EQ(frame->FileList(n)->ListFont().faceName, "Arial");
        EXPECT_EQ(frame->FileList(n)->ListFont().height, -11);
        EXPECT_EQ(frame->ListFader(n)->id(), 22768 + n);
        for (int id : {22760 + n, 22762 + n, 22764 + n, 22766 + n, 22771 + n})
            EXPECT_NE(frame->PanelButton(id), nullptr) << id;
    }
    EXPECT_NE(frame->PanelButton(22758), nullptr);
    EXPECT_NE(frame->PanelButton(22775), nullptr);
    // The lists lie in their areas of the bar.
    const platform::Rect* l = frame->FileManagerBar()->GetListRect(1);
    EXPECT_EQ(frame->FileList(1)->windowRect().left, l->left + 15);
    EXPECT_EQ(frame->FileList(1)->windowRect().top, l->top + 31);
}

// The parent entry comes first, then the folders, then the files grouped by type as .wav, .hdp,
// .mid and .jpg, each group sorted without regard to case. The dot folder and the .txt file are
// left out. The names are created out of order and in mixed case so that the sorting and
// lower-casing show.
TEST_F(PanelTest, FoldersThenMaskGroupsEachSorted) {
    const fs::path music = c / "music";
    fs::create_directories(music / "Beta");
    fs::create_directories(music / "alpha");
    fs::create_directories(music / ".hidden");
    for (const char* f : {"b.wav", "A.WAV", "z.mid", "c.hdp", "x.txt", "a.mid", "m.jpg"})
        Touch(music / f);
    Show(0, music);
    CMyListBox& list = *frame->FileList(0);
    // Two-field entries: files lower-cased with their info field (these
    // empty files are no WAVE files: 0 bars, the second estimated alike).
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"[..]\t", "[alpha]", "[Beta]", "a.wav\t0", "b.wav\t0",
                                        "c.hdp\t ", "a.mid\t ", "z.mid\t ", "m.jpg\t "}));
    // The first WAVE file is selected.
    EXPECT_EQ(list.getCurSel(), 3);
    EXPECT_EQ(list.Folder(), Slash(music));
    // The folder list shows the folders beside it with this one selected.
    CMyListBox& folders = *frame->FolderList(0);
    ASSERT_GE(folders.getCurSel(), 0);
    EXPECT_EQ(folders.getText(folders.getCurSel()), "[music]");
    // The search ignores case and returns -1 when nothing matches.
    EXPECT_EQ(folders.FindText("[MUSIC]"), folders.getCurSel());
    EXPECT_EQ(folders.FindText("[nothing]"), -1);
    for (const std::string& t : Texts(folders))
        EXPECT_TRUE(t.front() == '[') << t;
}

TEST_F(PanelTest, AnEmptyFolderShowsTheParentAndTheDrivesShowAtTheTop) {
    fs::create_directories(c / "empty");
    Show(0, c / "empty");
    EXPECT_EQ(Texts(*frame->FileList(0)), std::vector<std::string>{"[..]\t"});
    // "[..]" at the drive's root: the drives.
    frame->FileList(0)->setCurSel(0);
    frame->FileList(0)->OpenSelection();
    EXPECT_STREQ(ImportDirectory1, Slash(c).c_str());
    // The first opening climbed from the empty folder to the drive's root. At the root there is no
    // folder above, so the second one lists the drives in place of the root's own folders.
    frame->FileList(0)->setCurSel(0);
    frame->FileList(0)->OpenSelection();
    const std::vector<std::string> texts = Texts(*frame->FileList(0));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[-c-]"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[-d-]"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "[empty]"), texts.end());
    // A drive entry opens the drive.
    frame->FileList(0)->setCurSel(frame->FileList(0)->FindText("[-d-]"));
    frame->FileList(0)->OpenSelection();
    EXPECT_STREQ(ImportDirectory1, Slash(d).c_str());
    // Stored folders go through the drive table; a letter it lacks is not
    // read.
    EXPECT_EQ(frame->FileList(1)->FillList("c:\\", 0x31, "*.wav"), 1);
    EXPECT_EQ(frame->FileList(1)->Folder(), Slash(c));
    EXPECT_EQ(frame->FileList(1)->FillList("q:\\", 0x31, "*.wav"), 0);
}

TEST_F(PanelTest, ASubfolderEnteredFromAFolderWithoutSeparator) {
    fs::create_directories(c / "music" / "sub");
    WriteWave(c / "music" / "sub" / "in.wav", 10);
    // Stored without a trailing slash on purpose: the separator has to be added when "sub" is
    // joined, or the result would be "musicsub".
    std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s", (c / "music").c_str());
    EXPECT_EQ(ChangeListFolder("[sub]", 0), kEntryFolder);
    EXPECT_STREQ(ImportDirectory1, (c / "music" / "sub").c_str());

    // The same through the list: a double click enters it.
    std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s", (c / "music").c_str());
    frame->FillFileList(0, 0);
    CMyListBox& list = *frame->FileList(0);
    list.setCurSel(list.FindText("[sub]"));
    list.sendMessage(platform::WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_STREQ(ImportDirectory1, (c / "music" / "sub").c_str());
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"[..]\t", "in.wav\t 2"}));
    // Enter on "[..]" goes back up.
    list.setCurSel(0);
    list.sendMessage(platform::WM_KEYDOWN, platform::VK_RETURN, 0);
    EXPECT_STREQ(ImportDirectory1, Slash(c / "music").c_str());
    EXPECT_GE(list.FindText("[sub]"), 0);
}

TEST_F(PanelTest, NavigationStopsAtBothEnds) {
    TouchWaves(c / "many", "f", 30);
    Show(0, c / "many");
    CMyListBox& list = *frame->FileList(0);
    const int k = list.getCount();
    // Thirty files and the parent entry.
    ASSERT_EQ(k, 31);
    const int v = list.GetVisibleItemCount();
    ASSERT_GT(v, 0);
    // The list must be longer than one page, otherwise paging could not be told from jumping to
    // the end.
    ASSERT_LT(v, k);
    list.setCurSel(0);
    frame->SelectPrevListEntry();
    EXPECT_EQ(list.getCurSel(), 0);
    frame->PageListBack();
    EXPECT_EQ(list.getCurSel(), 0);
    EXPECT_EQ(list.getTopIndex(), 0);
    frame->SelectNextListEntry();
    EXPECT_EQ(list.getCurSel(), 1);
    frame->PageListForward();
    // A page moves the selection by the number of visible items, so from entry 1 it goes to 1 + v.
    EXPECT_EQ(list.getCurSel(), 1 + v);
    list.setCurSel(k - 1);
    frame->SelectNextListEntry();
    EXPECT_EQ(list.getCurSel(), k - 1);
    frame->PageListForward();
    EXPECT_EQ(list.getCurSel(), k - 1);
    frame->PageListBack();
    EXPECT_EQ(list.getCurSel(), k - 1 - v);
    // Without the list's focus the commands go on to the document. (An
    // offscreen window never takes the keyboard focus; the focused case is
    // tried under a display.)
    list.setCurSel(5);
    frame->MdiClient().setFocus();
    ASSERT_FALSE(list.hasFocus());
    EXPECT_FALSE(frame->ListNavigation(33420));
    EXPECT_EQ(list.getCurSel(), 5);
}

TEST_F(PanelTest, ScrollButtonsAndTheFaderMoveTheList) {
    TouchWaves(c / "scroll", "g", 40);
    Show(1, c / "scroll");
    CMyListBox& list = *frame->FileList(1);
    CFaderCtrl& fader = *frame->ListFader(1);
    const int v = list.GetVisibleItemCount();
    EXPECT_EQ(fader.GetMax(), list.getCount() - v);
    // The fader runs against the list: its position is the maximum less the top index. At the top
    // of the list it stands at its maximum, and a position of the maximum less 5 puts entry 5 at
    // the top.
    EXPECT_EQ(fader.GetPos(), list.getCount() - v);
    list.setTopIndex(0);
    // The buttons' ids are paired like the lists': 22763 is 22762 + 1 and pages down in panel 1,
    // and 22761 is 22760 + 1 and pages up.
    frame->routeCommand(22763);
    EXPECT_EQ(list.getTopIndex(), v);
    EXPECT_EQ(fader.GetPos(), fader.GetMax() - v);
    frame->routeCommand(22761);
    EXPECT_EQ(list.getTopIndex(), 0);
    fader.SetPos(fader.GetMax() - 5);
    // The parameter is the fader's id, 22768 + 1 for panel 1. Setting the position does not
    // replace this notice, which is what moves the list.
    frame->sendMessage(WM_FADER_VERTICAL, 22769, 0);
    EXPECT_EQ(list.getTopIndex(), 5);
}

// Three folders are tried in turn: the panel's own, the alternate one and drive C's. The one that
// can be read is written back to the setting, so the next fill starts from a folder that exists.
// The user sees a message for the first failure.
TEST_F(PanelTest, AFolderThatCannotBeReadFallsBackWithAMessage) {
    fs::create_directories(c / "alt");
    Touch(c / "alt" / "there.wav");
    std::snprintf(AlternateImportDirectory, sizeof AlternateImportDirectory, "%s",
                  Slash(c / "alt").c_str());
    std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s", Slash(c / "gone").c_str());
    driver.expectMessageBox(platform::IDOK);
    frame->FillFileList(0, 0);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, LoadResString(IDS_DRIVE_NOT_READY));
    EXPECT_STREQ(ImportDirectory1, Slash(c / "alt").c_str());
    EXPECT_GE(frame->FileList(0)->FindText("there.wav"), 0);
    // Without the fallback folder: drive C's folder.
    std::snprintf(AlternateImportDirectory, sizeof AlternateImportDirectory, "%s",
                  Slash(c / "gone too").c_str());
    std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s", Slash(c / "gone").c_str());
    driver.expectMessageBox(platform::IDOK);
    frame->FillFileList(0, 0);
    EXPECT_STREQ(ImportDirectory1, Slash(c).c_str());
}

TEST_F(PanelTest, ADiscTakenOutAndPutBack) {
    WriteWave(d / "loops" / "y.wav", 10);
    Show(0, d / "loops");
    ASSERT_TRUE(frame->FileList(0)->OnCdRom());
    FileManagerPanel& panel = frame->FileManagerState()->panels[0];
    fs::remove_all(d / "loops");
    // The disc check need not fall on the first idle step, so up to two are allowed before the
    // result is looked at.
    for (int i = 0; i < 2 && !panel.driveGone; ++i)
        frame->IdleStep();
    EXPECT_EQ(panel.driveGone, 1);
    // Still no disc: nothing changes.
    frame->IdleStep();
    frame->IdleStep();
    EXPECT_EQ(panel.driveGone, 1);
    WriteWave(d / "new.wav", 10);
    for (int i = 0; i < 2 && panel.driveGone; ++i)
        frame->IdleStep();
    EXPECT_EQ(panel.driveGone, 0);
    // The folder shown before is not on the disc that came back, so the panel lists the disc's
    // root.
    EXPECT_STREQ(ImportDirectory1, Slash(d).c_str());
    EXPECT_GE(frame->FileList(0)->FindText("new.wav"), 0);
}

TEST_F(PanelTest, AClickPreviewsAndTheSameWaveWhilePlayingIsNotRestarted) {
    WriteWave(c / "tone.wav", 44100);
    Show(0, c);
    CMyListBox& list = *frame->FileList(0);
    const int index = list.FindText("tone.wav");
    ASSERT_GE(index, 0);
    list.setCurSel(index);
    list.PreviewSelection();
    EXPECT_EQ(LastPreviewPath(), (c / "tone.wav").string());
    EXPECT_STREQ(BrowserFile, (c / "tone.wav").c_str());
    ASSERT_EQ(Playback().PlayUnits[0].pu_SourceKind, SRC_RAW_FILES);
    // Kept to compare with later: the same pointer after a second preview means that the file was
    // not closed and opened again.
    platform::MmioFile* playing = Playback().PlayUnits[0].pu_RawFiles[0];
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(Playback().PlayUnits[0].pu_Channels, 2u);
    EXPECT_EQ(Playback().PlayUnits[0].pu_Rate, 44100);
    // Taken while the first file is open. When another file replaces it the count must be the same
    // again, one closed for one opened.
    const int32_t open = GetOpenMmioFileCount();
    // The rule against restarting is for a preview still in progress, so the engine is made to
    // report that it is playing.
    neighbours.playing = true;
    PreviewListEntry(SelectedFilePath);
    EXPECT_EQ(Playback().PlayUnits[0].pu_RawFiles[0], playing);
    EXPECT_EQ(GetOpenMmioFileCount(), open);
    // Another file replaces it and closes the first.
    WriteWave(c / "other.wav", 100);
    PreviewListEntry((c / "other.wav").c_str());
    EXPECT_EQ(GetOpenMmioFileCount(), open);
    EXPECT_EQ(LastPreviewPath(), (c / "other.wav").string());
}

// A compressed file plays from its stream; the list's second notice of the
// same click leaves it playing, and another file replaces it.
TEST_F(PanelTest, ACompressedFilePlaysFromItsStream) {
    const std::string mp3 = (c / "tune.mp3").string();
    const std::string ogg = (c / "tune.ogg").string();
    // Needs the sox program on the path. The two commands are joined with &&, so if either file
    // cannot be made the test stops here.
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 " + mp3 +
                           " synth 2 sine 440 >/dev/null 2>&1 && "
                           "sox -n -r 22050 -c 1 " +
                           ogg + " synth 2 sine 220 >/dev/null 2>&1")
                              .c_str()),
              0);
    PreviewListEntry(mp3.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    EXPECT_EQ(Playback().PlayUnits[0].pu_SourceKind, SRC_STREAM);
    EXPECT_EQ(Playback().PlayUnits[0].pu_Rate, 22050);
    neighbours.playing = true;
    CStreamPreview* playing = Playback().CurrentStreamPreview;
    PreviewListEntry(mp3.c_str());
    EXPECT_EQ(Playback().CurrentStreamPreview, playing) << "the same click once more";
    PreviewListEntry(ogg.c_str());
    ASSERT_NE(Playback().CurrentStreamPreview, nullptr);
    char name[260];
    Playback().CurrentStreamPreview->GetFileName(name, sizeof name);
    EXPECT_EQ(std::string(name), ogg);
    // The simulated play state is ended before the stream that this test opened is closed.
    neighbours.playing = false;
    CloseStreamPreview();
}

TEST_F(PanelTest, AnHdProjectOverAWaveFilePlaysWithTheFilesChannels) {
    WriteWave(c / "song.wav", 4410);
    ProjektInfo* p = OpenMediaFile((c / "song.wav").c_str(), nullptr, 0x20, 1);
    ASSERT_NE(p, nullptr);
    // Closed so that the preview below has to work from the project file on disk and not from the
    // open project.
    CloseProjekt(p);
    fs::path project;
    // The project file may be written beside the WAVE file or in the HD folder, so both are
    // searched, with the extension matched in either case.
    for (const fs::path& where : {c, fs::path(HDDirectory)})
        for (const auto& e : fs::directory_iterator(where))
            if (strcasecmp(e.path().extension().c_str(), ".hdp") == 0)
                project = e.path();
    ASSERT_FALSE(project.empty());
    PreviewListEntry(project.c_str());
    EXPECT_EQ(Playback().PlayUnits[0].pu_SourceKind, SRC_RAW_FILES);
    // One file serves both channels, as the project refers to the stereo WAVE file and not to one
    // file per channel.
    EXPECT_EQ(Playback().PlayUnits[0].pu_RawFileCount, 1);
    EXPECT_EQ(Playback().PlayUnits[0].pu_Channels, 2u);
    EXPECT_EQ(Playback().PlayUnits[0].pu_Rate, 44100);
}

TEST_F(PanelTest, PreviewsWhileAnArrangementPlaysLeaveNoFileOpen) {
    WriteWave(c / "a.wav", 100);
    WriteWave(c / "b.wav", 100);
    StopPreviewPlay();
    const uint32_t source = Playback().PlayUnits[0].pu_SourceKind;
    // Marks play unit 0 as busy with an arrangement's mix. The previews must then not take it
    // over, and files opened for them must be closed again. The old kind is put back at the end,
    // before the teardown stops the preview.
    Playback().PlayUnits[0].pu_SourceKind = SRC_MIX;
    neighbours.playing = true;
    const int32_t open = GetOpenMmioFileCount();
    // Alternates between the two files, so no request repeats the one before it and passes as the
    // same click.
    for (int i = 0; i < 4; ++i)
        PreviewListEntry((c / (i % 2 ? "a.wav" : "b.wav")).c_str());
    EXPECT_EQ(GetOpenMmioFileCount(), open);
    Playback().PlayUnits[0].pu_SourceKind = source;
}

TEST_F(PanelTest, TheServicesRefillThePanel) {
    Show(1, c);
    Touch(c / "late.wav");
    // The list is filled once and does not follow the folder, so the new file appears after the
    // refill that the service call asks for.
    EXPECT_EQ(frame->FileList(1)->FindText("late.wav"), -1);
    CurrentServices().FillFileList(1, 0);
    EXPECT_GE(frame->FileList(1)->FindText("late.wav"), 0);
}

// Start-up with folders that cannot be read: the fallbacks without a message.
class PanelStartupTest : public ShellTest {};

TEST_F(PanelStartupTest, FallbacksAtStartUpAreSilent) {
    const fs::path root =
        fs::path(::testing::TempDir()) / ("panel_start_" + std::to_string(getpid()));
    fs::create_directories(root / "alt");
    Touch(root / "alt" / "first.wav");
    // The profile has to exist before the start, since that is when the folders are read from it.
    fs::create_directories(fs::path(ProfileFile()).parent_path());
    {
        std::ofstream ini(ProfileFile());
        ini << "[Paths]\nImportDirectory1=" << (root / "missing").string()
            << "/\nAlternateImportDirectory=" << (root / "alt").string() << "/\n";
    }
    ASSERT_TRUE(theApp.InitInstance("-e"));
    EXPECT_TRUE(driver.seen().empty());
    EXPECT_STREQ(ImportDirectory1, ((root / "alt").string() + "/").c_str());
    EXPECT_GE(g_pMainFrame->FileList(0)->FindText("first.wav"), 0);
    theApp.ExitInstance();
    // Removed so that a later start does not read folders that are about to disappear.
    std::remove(ProfileFile().c_str());
    fs::remove_all(root);
}

// A stereo 16-bit WAVE of seconds at 44,100 Hz, with a tempo chunk when
// tempo >= 0.
WaveSpec Loop(double seconds, int32_t tempo, uint32_t rate = 44100, uint16_t align = 4) {
    WaveSpec w;
    w.rate = rate;
    w.blockAlign = align;
    // The length is always reckoned at 44,100 Hz, even when the header is given another rate.
    // Eight seconds are 352,800 frames or 1,411,200 bytes, so a header with rate 0 still comes
    // with real data.
    w.dataBytes = static_cast<uint32_t>(seconds * 44100) * 4;
    w.tempo = tempo;
    w.harmony = "Am";
    return w;
}

TEST(ListFields, TabFieldsAndTheWaveInfoColumn) {
    std::string out;
    // The last argument is the position of the tab before the wanted field, or -1 for the first
    // field. The result is the position of the next tab, or the text's length at the end: in
    // "a.wav\t4" the tab is at 5 and the length is 7. A start beyond the text gives an empty
    // field.
    EXPECT_EQ(GetTabField("a.wav\t4", &out, -1), 5);
    EXPECT_EQ(out, "a.wav");
    EXPECT_EQ(GetTabField("a.wav\t4", &out, 5), 7);
    EXPECT_EQ(out, "4");
    EXPECT_EQ(GetTabField("[sub]", &out, -1), 5);
    EXPECT_EQ(out, "[sub]");
    EXPECT_EQ(GetTabField("x", &out, 3), 1);
    EXPECT_EQ(out, "");
    EXPECT_LT(CMyListBox::CompareItem("[a]", "a"), 0);
    EXPECT_GT(CMyListBox::CompareItem("a", "[a]"), 0);
    // Two files compare as equal whatever their names, so this comparison separates folders from
    // files and the order of the files comes from elsewhere.
    EXPECT_EQ(CMyListBox::CompareItem("b", "a"), 0);

    const fs::path dir = fs::path(::testing::TempDir()) / ("bars_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // At 120 beats a minute 8 s hold 16 beats, or 4 bars of four; at 60 they hold 2 bars. Without
    // a tempo chunk, or with a rate or block size of 0 that would make the length impossible to
    // compute, the column has a space before its number.
    struct Case {
        const char* name;
        WaveSpec spec;
        const char* info;
    } cases[] = {
        {"eight.wav", Loop(8, 120), "\t4"},     {"nochunk.wav", Loop(8, -1), "\t 2"},
        {"rate0.wav", Loop(8, 120, 0), "\t 2"}, {"align0.wav", Loop(8, 120, 44100, 0), "\t 2"},
        {"slow.wav", Loop(8, 60), "\t2"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        WriteSpecWave(path, c.spec);
        // A fresh group for each file, so that each is measured from its own header and nothing is
        // carried over from the file before.
        ListWaveGroup group;
        EXPECT_EQ(BuildInfoColumn(path, fs::file_size(path), &group), c.info) << c.name;
    }
    // A missing file is not measured either.
    ListWaveGroup none;
    EXPECT_EQ(BuildInfoColumn((dir / "gone.wav").string(), 100, &none), "\t 2");
    fs::remove_all(dir);
}

TEST_F(PanelTest, WaveFilesShowTheirBarsFromOneOpenPerGroup) {
    const fs::path loops = c / "loops";
    fs::create_directories(loops);
    WriteSpecWave((loops / "Beat.WAV").string(), Loop(8, 120));
    WriteSpecWave((loops / "long.wav").string(), Loop(16, 120));
    WriteSpecWave((loops / "same.wav").string(), Loop(8, 120));
    Touch(loops / "Song.MID");
    const int64_t opens = WaveBarFileOpens();
    Show(0, loops);
    CMyListBox& list = *frame->FileList(0);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"[..]\t", "beat.wav\t4", "long.wav\t8",
                                                     "same.wav\t4", "song.mid\t "}));
    // Three WAVE files cost one open. The first gives the group its format and tempo, and the
    // others are reckoned from their sizes: twice the sound data makes 8 bars out of 4.
    EXPECT_EQ(WaveBarFileOpens() - opens, 1);
    // The folder list has one field.
    for (const std::string& t : Texts(*frame->FolderList(0)))
        EXPECT_EQ(t.find('\t'), std::string::npos) << t;
    // The search compares the first field alone, so the bar count behind the tab does not get in
    // the way.
    EXPECT_EQ(list.FindText("BEAT.wav"), 1);
    EXPECT_EQ(list.EntryText(1), "beat.wav");

    // The right button on the lower-cased entry opens the file of any case
    // and shows its box until the release.
    platform::ScriptedModalDriver::Answer box;
    box.templateId = IDD_FILE_INFO;
    box.inspect = [](platform::ModalRequest& r) {
        EXPECT_EQ(r.value(161), "Am");
        EXPECT_EQ(r.value(160), "120");
        // The box is modal and stays up inside the button-down message sent below, so the release
        // has to come from within it.
        CFileInfoDlg::Open()->sendMessage(platform::WM_RBUTTONUP, 0, 0);
    };
    driver.expect(box);
    const platform::Rect item = list.getItemRect(1);
    list.sendMessage(platform::WM_RBUTTONDOWN, platform::MK_RBUTTON,
                     platform::MakeLParam(item.left + 2, item.top + 2));
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(CFileInfoDlg::Open(), nullptr);
    // A folder entry has no box.
    const platform::Rect parent = list.getItemRect(0);
    list.sendMessage(platform::WM_RBUTTONDOWN, platform::MK_RBUTTON,
                     platform::MakeLParam(parent.left + 2, parent.top + 2));

    // The wheel steps the selection instead of scrolling.
    list.setCurSel(2);
    list.setFocus();
    // The wheel's travel is in the high word: 0xFF88 is -120 as a signed 16-bit value, one notch
    // down, and 120 is one notch up.
    list.sendMessage(platform::WM_MOUSEWHEEL, platform::WParam{0xFF88u << 16}, 0);
    EXPECT_EQ(list.getCurSel(), 3);
    list.sendMessage(platform::WM_MOUSEWHEEL, platform::WParam{120u << 16}, 0);
    EXPECT_EQ(list.getCurSel(), 2);

    // Five entries in two rows: three columns of the first item.
    const platform::Rect first = list.getItemRect(0);
    EXPECT_EQ(list.SizeToRows(0), 0);
    EXPECT_EQ(list.SizeToColumns(0), 0);
    EXPECT_EQ(list.SizeToRows(2), 1);
    // Five entries over two rows round up to three columns, the last one half filled.
    EXPECT_EQ(list.windowRect().width(), first.width() * 3);
    EXPECT_EQ(list.windowRect().height(), first.height() * 2);
}

TEST_F(PanelTest, AnAudioCdImageListsItsTracksAndAClickPlaysOrStops) {
    // At 75 sectors a second, 4500 sectors are 60 s and 6000 are 80 s, hence the lengths 01:00 and
    // 01:20 in the list.
    const platform::testing::CdImage image =
        platform::testing::MakeCdImage(drives->root.string(), "disc", {4500, 6000}, 300);
    platform::Drive cd = platform::MakeDrive('E', std::string(), platform::DriveType::CdRom);
    cd.device = image.cue;
    platform::Drives().setDrive(cd);
    // The drive entry of a drive without a folder keeps its letter.
    std::string path = Slash(c);
    EXPECT_EQ(ResolveListEntryPath("[-e-]", path, false), kEntryDrive);
    // With no folder to translate to, the path keeps its drive letter form, and the list is filled
    // from the disc's tracks.
    EXPECT_EQ(path, "E:\\");
    std::snprintf(ImportDirectory1, sizeof ImportDirectory1, "%s", path.c_str());
    frame->FillFileList(0, 0);
    CMyListBox& list = *frame->FileList(0);
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"[..]\t", "01    01:00\t ", "02    01:20\t "}));
    EXPECT_TRUE(list.OnCdRom());
    // The idle disc check leaves a disc without a file system where it is.
    for (int i = 0; i < 4; ++i)
        frame->IdleStep();
    EXPECT_STREQ(ImportDirectory1, "E:\\");
    EXPECT_EQ(list.getCount(), 3);

    // Chosen in the folder list, the drive lists as an empty root there:
    // no message, the drives in the folder list, the tracks beside.
    std::snprintf(InstrumentDirectory1, sizeof InstrumentDirectory1, "E:\\");
    frame->FillDriveFolderList(0, 1);
    EXPECT_TRUE(driver.seen().empty());
    EXPECT_STREQ(InstrumentDirectory1, "E:\\");
    EXPECT_GE(frame->FolderList(0)->FindText("[-e-]"), 0);
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"[..]\t", "01    01:00\t ", "02    01:20\t "}));

    list.setCurSel(2);
    list.PreviewSelection();
    ASSERT_TRUE(CdAudioPlaying());
    // The track is read as it plays: no copy of it anywhere.
    EXPECT_EQ(Playback().PlayUnits[0].pu_RawFileCount, 1);
    EXPECT_EQ(Playback().PlayUnits[0].pu_RawFiles[0], nullptr);
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_NE(e.path().filename().string().rfind("briv40-cd-", 0), 0u) << e.path();
    // A second click stops it; a click on the other track plays that one.
    list.PreviewSelection();
    EXPECT_FALSE(CdAudioPlaying());
    list.setCurSel(1);
    list.PreviewSelection();
    EXPECT_TRUE(CdAudioPlaying());
    // Esc stops it on the list's preview timer.
    platform::SetAsyncKeyState(platform::VK_ESCAPE, true);
    // The timer message is sent directly, so the test does not depend on the clock.
    list.sendMessage(platform::WM_TIMER, CFilePanelList::kPreviewTimer, 0);
    platform::SetAsyncKeyState(platform::VK_ESCAPE, false);
    EXPECT_FALSE(CdAudioPlaying());
    list.PreviewSelection();
    EXPECT_TRUE(CdAudioPlaying());
    StopCdAudio();
    EXPECT_FALSE(CdAudioPlaying());
    // The next start finds the panel where the drive stays.
    for (char* setting : {ImportDirectory1, AlternateImportDirectory, InstrumentDirectory1})
        std::snprintf(setting, kSettingsPathChars, "%s", Slash(c).c_str());
    platform::Drives().removeDrive('E');
}

TEST_F(PanelTest, TheCdAndSynthButtonsShowTheirFolders) {
    const std::string before = ImportDirectory1;
    frame->routeCommand(22758);
    // Drive D is a CD-ROM drive but its folder is empty, so the button has nothing to show and
    // leaves the setting alone.
    EXPECT_EQ(ImportDirectory1, before) << "no CD-ROM drive holds anything";
    const platform::testing::CdImage image =
        platform::testing::MakeCdImage(drives->root.string(), "disc", {4500, 6000});
    platform::Drive cd = platform::MakeDrive('E', std::string(), platform::DriveType::CdRom);
    cd.device = image.cue;
    platform::Drives().setDrive(cd);
    frame->routeCommand(22758);
    EXPECT_STREQ(ImportDirectory1, "E:\\");
    EXPECT_EQ(Texts(*frame->FileList(0)),
              (std::vector<std::string>{"[..]\t", "01    01:00\t ", "02    01:20\t "}));
    EXPECT_EQ(CurrentPanel, 0);
    platform::Drives().removeDrive('E');
    for (char* setting : {ImportDirectory1, AlternateImportDirectory, InstrumentDirectory1})
        std::snprintf(setting, kSettingsPathChars, "%s", Slash(c).c_str());

    const fs::path synth = fs::path(platform::ProgramFolder()) / "Synth";
    // Checked after the CD part, which has run by then even when the test is reported as skipped.
    if (fs::is_empty(synth))
        GTEST_SKIP() << "no synthesizer beside the tests";
    frame->routeCommand(22775);
    EXPECT_EQ(CurrentPanel, 1);
    // Joining an empty name adds the trailing separator, which path comparison takes into account.
    EXPECT_EQ(fs::path(ImportDirectory2), synth / "");
    EXPECT_GE(frame->FileList(1)->FindText("ravlin.syn"), 0);
}

TEST_F(PanelTest, ADragNearTheEdgesScrollsOneLine) {
    TouchWaves(c / "many", "w", 60);
    Show(0, c / "many");
    CMyListBox& list = *frame->FileList(0);
    // Leaves room on both sides of entry 5, so a step up or down is not cut short by either end of
    // the list.
    ASSERT_GT(list.getCount(), list.GetVisibleItemCount() + 10);
    const platform::Rect r = list.clientRect();
    const int mid = (r.left + r.right) / 2;
    // A point just inside the top or bottom edge, or 5 beyond it, scrolls by one line. The middle
    // of the list does not scroll, and neither does a point below the list at its left border.
    struct Case {
        platform::Point at;
        int step;
    } cases[] = {
        {{mid, r.top + 2}, -1},   {{mid, r.bottom - 2}, 1},    {{mid, r.top - 5}, -1},
        {{mid, r.bottom + 5}, 1}, {{r.left, r.bottom + 5}, 0}, {{mid, (r.top + r.bottom) / 2}, 0},
    };
    for (const Case& k : cases) {
        // Put back for each case, so that a step is measured from entry 5 and the steps do not add
        // up.
        list.setTopIndex(5);
        list.AutoScrollAt(k.at);
        EXPECT_EQ(list.getTopIndex(), 5 + k.step) << k.at.x << "," << k.at.y;
    }
}

TEST(DrivePins, ACueFilePinnedToALetterIsACdRomDrive) {
    platform::IniFile ini;
    // The upper-case extension shows that it is recognised without regard to case.
    ini.setString("Drives", "F", "/srv/discs/Album.CUE");
    ini.setString("Drives", "G", "/srv/samples");
    // The mount text is empty, so the drives looked up below can come only from the letters pinned
    // in the ini data.
    const platform::DriveTable table = platform::DriveTable::FromMountInfo("", "/home/u", &ini);
    platform::Drive f, g;
    ASSERT_TRUE(table.lookup('F', &f));
    EXPECT_EQ(f.type, platform::DriveType::CdRom);
    EXPECT_EQ(f.device, "/srv/discs/Album.CUE");
    EXPECT_EQ(f.folder, "");
    ASSERT_TRUE(table.lookup('G', &g));
    EXPECT_EQ(g.type, platform::DriveType::Fixed);
    // The image's drive has no folder and holds no path.
    EXPECT_EQ(table.letterOf("/tmp/x.wav"), 0);
    EXPECT_EQ(table.letterOf("/srv/samples/x.wav"), 'G');
}

} // namespace
