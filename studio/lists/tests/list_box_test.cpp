/*
 * Fills the list box from local folders, audio discs, FTP listings and play lists, then compares
 * the row texts, the entries behind them and the pixels of drawn rows. Local paths go through the
 * fixture's drive table, and media access goes through one installed CMediaIO pointer, which the
 * disc tests swap for their own. Change notices reach the parent window through the event queue,
 * so tests that count them run processEvents first.
 */
#include "platform/cd/testing/cd_image.h"
#include "platform/profile/folders.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/application.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/tests/media_fixture.h"
#include "studio/lists/ftp_session.h"
#include "studio/lists/my_list_box.h"
#include "studio/lists/tests/lists_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace studio {
namespace {

using platform::Rect;
using platform::Rgb;
using Items = std::vector<std::string>;

// Keeps the control id from each change notice, in order of arrival, and still hands the message
// on to the base class.
class Parent : public platform::Window {
public:
    platform::LResult onMessage(uint32_t msg, platform::WParam w, platform::LParam l) override {
        if (msg == WM_LIST_CHANGED)
            notices.push_back(static_cast<int>(w));
        return Window::onMessage(msg, w, l);
    }
    std::vector<int> notices;
};

// Plays back a fixed listing. FindFirstFile rewinds to the first entry and then shares the path of
// FindNextFile, so an empty listing fails on the first call just as listing = false does. The
// flags let a test break the connection or the listing without a server.
class FakeFtp : public CFtpSession {
public:
    bool Reconnect() override { return connects; }
    bool FindFirstFile(const std::string&, FtpFindData* found) override {
        at = 0;
        return listing && FindNextFile(found);
    }
    bool FindNextFile(FtpFindData* found) override {
        if (at >= entries.size())
            return false;
        *found = entries[at++];
        return true;
    }
    void Disconnect() override { ++disconnects; }
    bool connects = true, listing = true;
    std::vector<FtpFindData> entries;
    size_t at = 0;
    int disconnects = 0;
};

// The installed CMediaIO pointer refers to a member, so TearDown takes it out before the fixture
// is destroyed. A test that installs a local one has to put &io back before that local dies.
class ListBoxTest : public testing::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        testing::EnsureApp();
        ASSERT_TRUE(
            parent.create("main", platform::WS_POPUP, Rect::fromSize(0, 0, 400, 300), nullptr));
        SetMediaIO(&io);
    }
    void TearDown() override {
        SetMediaIO(nullptr);
        MediaTest::TearDown();
    }
    void Make(CMyListBox& list, uint32_t options, uint32_t styles = 0) {
        // 1808 is the control id that the parent's notices later report. A failed ASSERT leaves
        // only this helper, and the calling test carries on.
        ASSERT_TRUE(list.CreateWithOptions(Rect{3, 3, 303, 163}, &parent, 1808, options, styles));
        list.SetListFont(platform::LogFontFromPoints("Liberation Sans", 80));
    }
    static Items ItemsOf(const CMyListBox& list) {
        Items out;
        for (int i = 0; i < list.getCount(); ++i)
            out.push_back(list.getText(i));
        return out;
    }
    // One byte is no valid audio, so fills over such files can depend on names alone.
    void Touch(const std::string& name) { std::ofstream(Path(name)) << "x"; }

    Parent parent;
    CMediaIO io{false};
};

TEST_F(ListBoxTest, FillsLocalFolders) {
    Folder("c/m");
    for (const char* f : {"c/m/b.mp3", "c/m/Zed.wav", "c/m/A.wav", "c/m/a.mp3", "c/m/c.wav",
                          "c/m/notes.txt", "c/m/list.MPL", "c/m/live.TVS", "c/top.wav"})
        Touch(f);
    Folder("c/m/zeta");
    Folder("c/m/Alpha");
    Folder("c/m/.hidden");
    Folder("c/empty");
    // In folder m, 0x20 lists files alone, 0x30 adds the folders and the parent, and 0x4010 gives
    // folders and drives without files. Names sort without regard to case inside each kind, wav
    // files before mp3 files: c.wav comes before Zed.wav, and a.mp3 after both. The hidden folder
    // and notes.txt do not appear.
    const struct {
        const char* folder;
        uint32_t options, flags;
        int result;
        Items items;
    } cases[] = {
        {"C:/m",
         0,
         0x30,
         1,
         {"[..]", "[Alpha]", "[zeta]", "A.wav", "c.wav", "Zed.wav", "a.mp3", "b.mp3", "list.MPL",
          "live.TVS"}},
        {"c:/M/",
         0,
         0x20,
         1,
         {"A.wav", "c.wav", "Zed.wav", "a.mp3", "b.mp3", "list.MPL", "live.TVS"}},
        {"C:/", 0, 0x30, 1, {"[..]", "[empty]", "[m]", "top.wav"}},
        {"C:/", kFolderListOptions, 0x10, 1, {"[empty]", "[m]"}},
        {"C:/empty", 0, 0x30, 1, {"[..]"}},
        {"C:/missing", 0, 0x30, 0, {}},
        {"C:/top.wav", 0, 0x30, 0, {}}, // no folder to read, whoever runs the test
        {"/etc", 0, 0x30, 0, {}},       // not a folder of the drive table
        {"", 0, 0x30, 0, {}},
        {"Q:/", 0, 0x30, 0, {}},
        {"C:/m", 0, 0x4010, 1, {"[..]", "[Alpha]", "[zeta]", "[-c-]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CMyListBox list;
        Make(list, c.options, platform::LBS_MULTICOLUMN);
        // The old row must be gone after each fill. A failed local fill leaves the list empty,
        // unlike a failed FTP fill, which keeps its rows.
        list.AddItem("old");
        EXPECT_EQ(list.FillList(c.folder, c.flags), c.result);
        EXPECT_EQ(ItemsOf(list), c.items);
        // Redraw has to be on again after a failed fill too, or the list would stay frozen on the
        // screen.
        EXPECT_TRUE(list.redrawOn());
        // The requested flags are remembered even when the fill fails; the flags of the last fill,
        // the selection and the window text are checked only after a success.
        EXPECT_EQ(list.LastRequestAttributes(), c.flags);
        if (c.result) {
            EXPECT_EQ(list.LastFillAttributes(), c.flags);
            EXPECT_EQ(list.getCurSel(), 0);
            EXPECT_EQ(list.text(), list.GetCurrentFolder());
        }
    }
}

TEST_F(ListBoxTest, FoldersOfThisSystemGetTheirDriveLetter) {
    Touch("c/top.wav");
    CMyListBox list;
    Make(list, 0);
    // The system path of the mounted folder is turned into its drive form first. At the root, 0x20
    // still gives the parent row, which it does not give in folder m.
    ASSERT_EQ(list.FillList(Path("c"), 0x20), 1);
    EXPECT_EQ(list.GetCurrentFolder(), "C:/");
    EXPECT_EQ(ItemsOf(list), (Items{"[..]", "top.wav"}));
    // A system path under a mounted folder gets its drive letter, one outside gives an empty
    // string, and a path that already has a letter comes back unchanged.
    EXPECT_EQ(DrivePathOf(Path("c/m")), "C:/m");
    EXPECT_EQ(DrivePathOf("/etc"), "");
    EXPECT_EQ(DrivePathOf("D:/x"), "D:/x");
}

TEST_F(ListBoxTest, FileEntriesAndPlayTimes) {
    Folder("c/m");
    // Play times are in milliseconds: 61 seconds give 61000 and the text 01:01, so the carry into
    // minutes is covered as well.
    testing::RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/m/one.wav") + " synth 61 sine 300");
    testing::RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/m/two.wav") + " synth 1 sine 300");
    CMyListBox entries;
    Make(entries, kFileListOptions, platform::LBS_EXTENDEDSEL);
    ASSERT_EQ(entries.FillList("C:/m", 0x30), 1);
    EXPECT_EQ(ItemsOf(entries), (Items{"[..]", "one.wav", "two.wav"}));
    ASSERT_NE(entries.GetFileEntry(1), nullptr);
    EXPECT_EQ(entries.GetFileEntry(1)->playTime, 61000u);
    EXPECT_STREQ(entries.GetFileEntry(0)->title.c_str(), "[..]");
    EXPECT_EQ(entries.GetItemPath(2), "C:/m/two.wav");

    // With these options no entry stands behind a row, so GetFileEntry gives null. GetItemPath
    // still works and leaves out the tab and the time shown in the row.
    CMyListBox times;
    Make(times, kListTwoColumns);
    times.FillList("C:/m", 0x20);
    EXPECT_EQ(ItemsOf(times), (Items{"one.wav\t01:01", "two.wav\t00:01"}));
    EXPECT_EQ(times.GetFileEntry(0), nullptr);
    EXPECT_EQ(times.GetItemPath(0), "C:/m/one.wav");
}

TEST_F(ListBoxTest, CdRootListsItsAudioTracks) {
    const platform::testing::CdImage image =
        platform::testing::MakeCdImage(Folder("disc"), "disc", {300, 200}, 100);
    platform::Drive d = platform::MakeDrive('G', Folder("cdroot"), platform::DriveType::CdRom, "");
    // The drive now has both a folder and a disc image. The folder supplies info.wav, the image
    // supplies the tracks, and the files come first.
    d.device = image.cue;
    drives_.setDrive(d);
    Touch("cdroot/info.wav");
    CMediaIO cd(false);
    SetMediaIO(&cd);
    CMyListBox list;
    Make(list, 0);
    ASSERT_EQ(list.FillList("G:/", 0x30), 1);
    EXPECT_EQ(ItemsOf(list),
              (Items{"[..]", "info.wav", "01  CD-Track 01.cda", "02  CD-Track 02.cda"}));
    EXPECT_TRUE(list.OnCdRom());
    // The local cd is destroyed at the end of the test, so the fixture's object takes its place
    // first.
    SetMediaIO(&io);
}

TEST_F(ListBoxTest, UnmountedAudioCdListsItsTracks) {
    const platform::testing::CdImage image =
        platform::testing::MakeCdImage(Folder("disc"), "disc", {300, 200});
    // The mount folder is empty here: an audio disc needs no file system, and the tracks must be
    // found through the device alone.
    platform::Drive d = platform::MakeDrive('G', std::string(), platform::DriveType::CdRom, "");
    d.device = image.cue;
    drives_.setDrive(d);
    CMediaIO cd(false);
    SetMediaIO(&cd);
    CMyListBox list;
    Make(list, 0);
    ASSERT_EQ(list.FillList("G:/", 0x30), 1);
    EXPECT_EQ(ItemsOf(list), (Items{"[..]", "01  CD-Track 01.cda", "02  CD-Track 02.cda"}));
    EXPECT_TRUE(list.OnCdRom());

    // Without a disc there is nothing to list.
    d.device = Folder("none.cue");
    drives_.setDrive(d);
    // A fresh object is installed so that this fill does not rest on what cd has read from the
    // first disc.
    CMediaIO empty(false);
    SetMediaIO(&empty);
    EXPECT_EQ(list.FillList("G:/", 0x30), 0);
    SetMediaIO(&io);
}

TEST(SortFileNamesTest, PatternsFromLastToFirst) {
    std::vector<std::string> names = {"b.wav", "x.txt", "Sub", "a.WMA", "c.asf",
                                      "A.wav", "m.mp3", "aaa", "z.wma"};
    std::vector<uint32_t> attributes = {0x20, 0x20, 0x10, 0x20, 0x20, 0x20, 0x20, 0x10, 0x20};
    // Folders (0x10) come first, then the matches of each pattern from *.wma back to *.wav, sorted
    // without regard to case. x.txt matches no pattern and leaves together with its attribute:
    // nine names become eight, and both vectors stay in step.
    SortFileNames(names, {"*.wav", "*.mp3", "*.asf", "*.wma"}, attributes);
    EXPECT_EQ(names, (Items{"aaa", "Sub", "a.WMA", "z.wma", "c.asf", "m.mp3", "A.wav", "b.wav"}));
    EXPECT_EQ(attributes, (std::vector<uint32_t>{0x10, 0x10, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}));
}

TEST_F(ListBoxTest, FtpListingKeepsOnlySafeNames) {
    FakeFtp ftp;
    // Names holding a slash or the control character 7 are dropped, and readme.txt fits no
    // pattern. What remains keeps the server's order apart from the folder: song.mp3 stays ahead
    // of C:x.wav, where a local fill would put wav files first.
    ftp.entries = {{"song.mp3", 0x80}, {"../evil.wav", 0x80},  {"a/b.wav", 0x80},
                   {"C:x.wav", 0x80},  {"bell\x07.wav", 0x80}, {"Sub", 0x10},
                   {"..", 0x10},       {"readme.txt", 0x80},   {"Track.WAV", 0}};
    CMyListBox list;
    Make(list, kFileListOptions);
    list.SetFtpSession(&ftp);
    list.SetFtpMode(true);
    ASSERT_EQ(list.FillList("/pub/music/new/", 0x30), 1);
    // A colon is a plain character of a Linux name inside the download folder.
    EXPECT_EQ(ItemsOf(list), (Items{"[..]\t", "[Sub]", "song.mp3", "C:x.wav", "Track.WAV"}));
    // Each file entry already points into the download folder although nothing has been fetched
    // yet. The title loses its extension while the row text keeps it.
    ASSERT_NE(list.GetFileEntry(2), nullptr);
    EXPECT_EQ(std::string(list.GetFileEntry(2)->path), list.DownloadFolder() + "song.mp3");
    EXPECT_EQ(std::string(list.GetFileEntry(3)->path), list.DownloadFolder() + "C:x.wav");
    EXPECT_STREQ(list.GetFileEntry(4)->title.c_str(), "Track");
    EXPECT_EQ(list.GetCurrentFolder(), list.DownloadFolder());
    // Entering FTP mode shows the session's address; then the fill.
    EXPECT_EQ(ftp.disconnects, 2);

    ftp.listing = false;
    EXPECT_EQ(list.FillList("/pub/other/", 0x30), 0);
    EXPECT_EQ(list.getCount(), 5) << "an unreadable FTP folder keeps the old contents";
    ftp.listing = true;
    // The server still sends its own "..", yet no parent row appears. The row therefore depends on
    // the path: /pub/music/new/ got one, /pub/ does not.
    ASSERT_EQ(list.FillList("/pub/", 0x30), 1);
    EXPECT_EQ(list.getText(0), "[Sub]") << "no forced parent near the FTP root";
}

// A play list's fill, however long, is one change for the parent, with
// every song's row.
TEST_F(ListBoxTest, PlayListFillNotifiesTheParentOnce) {
    CMyListBox list;
    Make(list, kPlayListOptions);
    CPlayList songs(&list);
    for (const char* name : {"a.wav", "b.mp3", "c.wav"}) {
        FileEntry e{};
        e.path = std::string("/music/") + name;
        SetEntryText(e.name, name);
        SetEntryText(e.title, name);
        e.playTime = 61000;
        songs.AddEntry(e, false);
    }
    // Notices from the steps before are delivered and thrown away here, so the count below belongs
    // to FillListBox alone.
    platform::UiApplication::processEvents();
    parent.notices.clear();
    songs.FillListBox();
    platform::UiApplication::processEvents();
    EXPECT_EQ(parent.notices, (std::vector<int>{1808}));
    EXPECT_EQ(ItemsOf(list), (Items{"a.wav\t01:01", "b.mp3\t01:01", "c.wav\t01:01"}));
}

TEST_F(ListBoxTest, ItemOperationsNotifyTheParent) {
    CMyListBox list;
    Make(list, kPlayListOptions);
    list.AddItem("a");
    list.InsertItem(0, "b");
    list.RemoveItem(1);
    list.ResetItems();
    // Four single calls give four notices, whereas a whole fill gives one. They are queued, so
    // without processEvents the vector would still be empty.
    platform::UiApplication::processEvents();
    EXPECT_EQ(parent.notices, (std::vector<int>{1808, 1808, 1808, 1808}));
    EXPECT_NE(CMyListBox::QueryDropMessage(), 0u);
    // The two messages must differ, or a receiver could not tell the question from the drop
    // itself.
    EXPECT_NE(CMyListBox::DoDropMessage(), CMyListBox::QueryDropMessage());
    EXPECT_TRUE(std::filesystem::is_directory(list.DownloadFolder()));
    // The path ends in a slash, so a file name can be appended directly, as the FTP test does.
    EXPECT_EQ(list.DownloadFolder(), platform::DataFolder("Tracvel") + "/internet/");
    EXPECT_EQ(list.Patterns().front(), "*.wav");
    // Every kind the decks play, Ogg and FLAC too, the pads' videos, and setups.
    for (const char* kind : {"*.mp3", "*.wma", "*.ogg", "*.oga", "*.flac", "*.avi", "*.tvs"})
        EXPECT_NE(std::find(list.Patterns().begin(), list.Patterns().end(), kind),
                  list.Patterns().end())
            << kind;
}

// Draws one entry into an image and gives the image.
platform::Image Draw(CMyListBox& list, int index, uint32_t action, uint32_t state,
                     int width = 300) {
    // The image is exactly one row high and the request's rectangle starts at 0, so pixel
    // positions in the tests are positions within the row.
    platform::Image image = platform::MakeImage(width, list.getItemHeight());
    platform::Canvas dc(&image);
    platform::DrawItemRequest req{index, action, state, Rect{0, 0, width, list.getItemHeight()},
                                  &dc};
    list.drawItem(req);
    return image;
}

bool HasColour(const platform::Image& image, platform::ColorRef c, int x0 = 0, int x1 = -1) {
    // x1 is exclusive, and a negative value means up to the right edge. The match is exact, so the
    // blended edge pixels of smoothed text do not count.
    if (x1 < 0)
        x1 = image.width();
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x)
            if (platform::ColorRefFromPixel(image.pixel(x, y)) == c)
                return true;
    return false;
}

TEST_F(ListBoxTest, DrawsDeckColoursSelectionsAndIcons) {
    std::array<platform::Image, kListIconCount> icons;
    // Each icon is one flat colour whose red part is 10 * i + 5, for example 25 for icon 2, so a
    // single pixel tells which icon was drawn.
    for (int i = 0; i < kListIconCount; ++i) {
        icons[static_cast<size_t>(i)] = platform::MakeImage(8, 8);
        icons[static_cast<size_t>(i)].fill(
            platform::PixelFromColorRef(platform::Rgb(10 * i + 5, 0, 200)));
    }
    SetListIcons(icons);
    CMyListBox list;
    Make(list, kPlayListOptions);
    CPlayList songs(&list);
    list.SetPlayList(&songs);
    for (const char* path : {"C:/a.wav", "C:/b.mp3", "C:/c.mpl"}) {
        FileEntry e;
        ClearFileEntry(&e);
        e.path = path;
        // Skips the three characters of "C:/", which leaves the bare file name as title.
        e.title = path + 3;
        songs.AddEntry(e, false);
    }
    songs.FillListBox();
    const int current = songs.GetCurrentIndex();
    songs.SetDeckEntry(0, 0);
    songs.SetDeckEntry(1, 1);
    const platform::ColorRef deck0 = Rgb(0, 204, 0), deck1 = Rgb(231, 60, 28);
    const int h = list.getItemHeight();
    EXPECT_TRUE(HasColour(Draw(list, 0, platform::ODA_DRAWENTIRE, 0), deck0));
    EXPECT_TRUE(HasColour(Draw(list, 1, platform::ODA_DRAWENTIRE, 0), deck1));
    // The first argument is the row and the second the deck: row 1 is now on deck 0 as well as on
    // deck 1.
    songs.SetDeckEntry(1, 0);
    platform::Image both = Draw(list, 1, platform::ODA_DRAWENTIRE, 0);
    EXPECT_TRUE(HasColour(both, deck1));
    EXPECT_FALSE(HasColour(both, deck0)) << "deck 1 wins";
    EXPECT_EQ(songs.GetCurrentIndex(), current) << "drawing moves no current entry";

    // Icons by extension, stretched into a square at the left edge.
    const struct {
        int index;
        ListIcon icon;
    } iconCases[] = {{0, kIconWave}, {1, kIconMedia}, {2, kIconPlayList}};
    for (const auto& c : iconCases) {
        platform::Image image = Draw(list, c.index, platform::ODA_DRAWENTIRE, 0);
        // The icon fills a square of h by h pixels, so its centre lies at h / 2 both ways.
        EXPECT_EQ(platform::ColorRefFromPixel(image.pixel(h / 2, h / 2)),
                  Rgb(10 * c.icon + 5, 0, 200))
            << c.index;
    }

    // The play list frames its selection; the colour of the deck stays.
    list.SetSelectionColors(Rgb(255, 255, 255), Rgb(0, 0, 128));
    // The top pixel line takes the second selection colour and the line below it, the frame, takes
    // the first. The search for the deck colour starts at h + 5 to stay clear of the icon.
    platform::Image framed = Draw(list, 1, platform::ODA_SELECT, platform::ODS_SELECTED);
    EXPECT_EQ(platform::ColorRefFromPixel(framed.pixel(150, 1)), Rgb(255, 255, 255));
    EXPECT_EQ(platform::ColorRefFromPixel(framed.pixel(150, 0)), Rgb(0, 0, 128));
    EXPECT_TRUE(HasColour(framed, deck1, h + 5, 220));

    // Without selection colours the entry is inverted, and inverted back.
    CMyListBox plain;
    Make(plain, 0);
    plain.AddItem("entry");
    platform::Image image = platform::MakeImage(100, plain.getItemHeight());
    platform::Canvas dc(&image);
    platform::DrawItemRequest req{0, platform::ODA_DRAWENTIRE, 0, Rect{0, 0, 100, 10}, &dc};
    plain.drawItem(req);
    const platform::Image before = image.copy();
    req.action = platform::ODA_SELECT;
    req.state = platform::ODS_SELECTED;
    plain.drawItem(req);
    // At x = 90 the pixel lies beyond the short text, on plain background. The next call keeps
    // ODA_SELECT and clears the state; since inverting twice restores a pixel, the image must
    // equal the first drawing exactly.
    EXPECT_EQ(platform::ColorRefFromPixel(image.pixel(90, 5)), Rgb(255, 255, 255));
    req.state = 0;
    plain.drawItem(req);
    EXPECT_EQ(image, before);
    req.index = -1;
    plain.drawItem(req);
    EXPECT_EQ(image, before) << "index -1 draws nothing";
}

TEST_F(ListBoxTest, LongNamesEndInDots) {
    CMyListBox list;
    Make(list, kListTwoColumns);
    list.SetTabPosition(60);
    // Nothing is drawn here; the tiny image only gives the canvas a font to measure with.
    platform::Image probe = platform::MakeImage(1, 1);
    platform::Canvas dc(&probe);
    platform::Font font(platform::LogFontFromPoints("Liberation Sans", 80));
    dc.selectFont(&font);
    const struct {
        std::string text;
        std::string first;
    } cases[] = {
        {"short\t01:00", "short"},
        {"a very long song name indeed\t02:00", ""},
        {"abc\t03:00", "abc"},
    };
    for (const auto& c : cases) {
        const std::string fitted =
            CMyListBox::FitColumnText(dc, c.text.substr(0, c.text.find('\t')), 60);
        // An empty first marks the case that must be cut; the dots have to fit inside the 60
        // pixels too.
        if (c.first.empty()) {
            EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
            EXPECT_LT(dc.textExtent(fitted).cx, 60);
        } else {
            EXPECT_EQ(fitted, c.first);
        }
    }
    // Not even the dots fit into one pixel, yet they are returned, so the result can be wider than
    // the column.
    EXPECT_EQ(CMyListBox::FitColumnText(dc, "abcd", 1), "...");
    EXPECT_EQ(CMyListBox::FitColumnText(dc, "abc", 1), "abc") << "3 characters are never cut";
}

TEST_F(ListBoxTest, PagingAndHitTests) {
    CMyListBox list;
    Make(list, 0);
    for (int i = 0; i < 40; ++i)
        list.AddItem("item " + std::to_string(i));
    // Whole rows on one page. The 40 items have to fill at least two pages, or the top row could
    // not reach this number.
    const int per = list.clientRect().height() / list.getItemHeight();
    ASSERT_GT(per, 1);
    list.ScrollPage(1);
    EXPECT_EQ(list.getTopIndex(), per);
    // This point is one pixel into the third visible row, two below the top: with 10 rows on a
    // page it would be item 12.
    EXPECT_EQ(list.HitTestItem(5, list.getItemHeight() * 2 + 1), per + 2);
    EXPECT_EQ(list.getItemRect(per + 1).top, list.getItemHeight());
    // The first call goes back to the top and the second has nowhere left to go, so the index
    // stops at 0 and does not turn negative.
    list.ScrollPage(2);
    list.ScrollPage(2);
    EXPECT_EQ(list.getTopIndex(), 0);
    // The search ignores case and gives -1 when no row matches.
    EXPECT_EQ(list.FindText("ITEM 7"), 7);
    EXPECT_EQ(list.FindText("none"), -1);
}

} // namespace
} // namespace studio
