/*
 * Drives the file list and the play list with window messages, as a user's mouse and keys would,
 * and looks at what comes out. A parent window and two child windows record the statuses, drops,
 * keys and commands the lists send; the tests compare these records with the play list's entries
 * and the rows shown. A drag is a press, a move and a release in that order, all sent to the list
 * where it began, because that list holds the mouse capture. Folders of the media fixture serve as
 * the drives that are browsed.
 */
#include "platform/ui/controls/controls.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/window_services.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/tests/media_fixture.h"
#include "studio/lists/ftp_session.h"
#include "studio/lists/my_list_box.h"
#include "studio/lists/tests/lists_fixture.h"

#include <fstream>

namespace studio {
namespace {

using platform::LParam;
using platform::MakeLParam;
using platform::Point;
using platform::Rect;
using platform::WParam;
using Items = std::vector<std::string>;

struct Drop {
    int row, list;
    std::string text;
    uint32_t followUp;
};

// The main window's part: it records what the lists tell it, and a play
// list drop inserts the entry after the row as the main window does.
class MainStandIn : public platform::Window {
public:
    platform::LResult onMessage(uint32_t msg, WParam w, LParam l) override {
        if (msg == StatusMessage())
            status.push_back(static_cast<int>(w));
        else if (msg == WM_LIST_DROP) {
            // The high word of wParam is the row and the low word the control id of the list
            // dropped on. The info is reached through a pointer of the sender, so its text is
            // copied while the message is being handled.
            const auto* info = reinterpret_cast<const ListDragInfo*>(l);
            drops.push_back({static_cast<int>(w >> 16), static_cast<int>(w & 0xFFFF), info->text,
                             info->followUp});
            if (playList && info->entry)
                playList->InsertEntry(*info->entry, static_cast<int>(w >> 16));
        } else if (msg == WM_LIST_DELETE_KEY || msg == WM_LIST_INSERT_KEY)
            keys.push_back({msg, w});
        else if (msg == platform::WM_COMMAND)
            commands.push_back(static_cast<int>(platform::HiWord(w)));
        // Recorded messages still go on to the base class, so recording does not change how the
        // window behaves.
        return Window::onMessage(msg, w, l);
    }
    std::vector<int> status, commands;
    std::vector<Drop> drops;
    std::vector<std::pair<uint32_t, WParam>> keys;
    CPlayList* playList = nullptr;
};

// Sits in the main window under the id IDC_SPLIT_LIST and records each key press the lists pass on
// to it.
class SplitList : public platform::Window {
public:
    platform::LResult onMessage(uint32_t msg, WParam w, LParam l) override {
        if (msg == platform::WM_KEYDOWN)
            keys.push_back(w);
        return Window::onMessage(msg, w, l);
    }
    std::vector<WParam> keys;
};

// A window that answers the drag query as a skinned button does.
class Target : public platform::Window {
public:
    // The query returns the answer the test has set and is counted; the drop keeps a copy of the
    // text, as lParam only points to the sender's info. Both return at once so that the base class
    // cannot put another result in their place.
    platform::LResult onMessage(uint32_t msg, WParam w, LParam l) override {
        if (msg == CMyListBox::QueryDropMessage()) {
            ++queries;
            return answer;
        }
        if (msg == CMyListBox::DoDropMessage()) {
            dropped.push_back(reinterpret_cast<const ListDragInfo*>(l)->text);
            return 1;
        }
        return Window::onMessage(msg, w, l);
    }
    platform::LResult answer = 0;
    int queries = 0;
    Items dropped;
};

// The three places a drop can land lie side by side in the main window: the file list from x 3 to
// 203, the play list from 253 to 453 and the target from 500 to 560. They never overlap, so a
// point belongs to just one of them.
class ListDragTest : public testing::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        testing::EnsureApp();
        // The studio's resources must be current before the lists are used, since their cursors
        // and dialogs are loaded from there.
        platform::SetCurrentResources(&testing::StudioResources());
        ASSERT_TRUE(
            main.create("main", platform::WS_POPUP, Rect::fromSize(40, 40, 600, 300), nullptr));
        ASSERT_TRUE(split.create("", platform::WS_CHILD, {}, &main, IDC_SPLIT_LIST));
        ASSERT_TRUE(target.create("", platform::WS_CHILD | platform::WS_VISIBLE,
                                  Rect::fromSize(500, 10, 60, 60), &main, 1281));
        SetMediaIO(&io);
        Folder("c/songs");
        for (const char* f : {"c/songs/a.wav", "c/songs/b.wav", "c/songs/c.wav", "c/songs/d.wav"})
            std::ofstream(Path(f)) << "x";
        Folder("c/songs/sub");
        ASSERT_TRUE(files.CreateWithOptions(Rect{3, 3, 203, 163}, &main, 1808, kFileListOptions,
                                            platform::LBS_EXTENDEDSEL));
        ASSERT_TRUE(songs.CreateWithOptions(Rect{253, 3, 453, 163}, &main, 1810, kPlayListOptions));
        for (CMyListBox* l : {&files, &songs})
            l->SetListFont(platform::LogFontFromPoints("Liberation Sans", 80));
        // `list` was built with `songs` as its box; this is the way back, which lets a drag inside
        // the window reorder the entries. The main window gets the same list for the drops that
        // arrive as messages.
        songs.SetPlayList(&list);
        main.playList = &list;
        main.showWindow(platform::SW_SHOW);
        // Gives six rows: the four files, the folder `sub` and the parent entry.
        ASSERT_EQ(files.FillList("C:/songs", 0x31), 1);
    }
    void TearDown() override {
        // `io` is a member of this fixture, so the global pointer to it must go before the fixture
        // is destroyed.
        SetMediaIO(nullptr);
        platform::SetCurrentResources(nullptr);
        MediaTest::TearDown();
    }
    // A point in a list's client area, in the list's coordinates.
    static LParam At(const CMyListBox& l, int row) {
        // Takes the point 5 pixels in from the left and halfway down the row: a row from y 32 to
        // 48 gives y 40. The rectangle depends on the scroll position, so ask again after the list
        // has scrolled or been refilled.
        const Rect r = l.getItemRect(row);
        return MakeLParam(r.left + 5, r.top + r.height() / 2);
    }
    // The client point of `over`'s row as a point of `from`.
    static LParam Over(const CMyListBox& from, const platform::Window& over, Point p) {
        // While a list holds the capture it gets the mouse messages in its own client coordinates,
        // even with the pointer over another window. Going through the screen converts them: if
        // two client areas begin 250 pixels apart, x 5 in the right one is x 255 in the left one.
        const Point s = from.screenToClient(over.clientToScreen(p));
        return MakeLParam(s.x, s.y);
    }
    static LParam OverRow(const CMyListBox& from, const CMyListBox& over, int row) {
        const Rect r = over.getItemRect(row);
        return Over(from, over, {r.left + 5, r.top + r.height() / 2});
    }
    // Adds s0 to s(n-1) to whatever the list already holds, so a second call in one test needs
    // RemoveAll first. The box is filled once at the end; the row positions used for the mouse
    // need those rows.
    void Songs(int n) {
        for (int i = 0; i < n; ++i) {
            FileEntry e{};
            e.path = "C:/songs/s" + std::to_string(i) + ".wav";
            e.title = "s" + std::to_string(i);
            list.AddEntry(e, false);
        }
        list.FillListBox();
    }
    Items Titles() {
        Items out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.PeekEntry(i)->title);
        return out;
    }

    MainStandIn main;
    SplitList split;
    Target target;
    CMediaIO io{false};
    // The order matters: `list` takes the address of `songs`, so `songs` is declared first and
    // outlives it. The main window stands before its children for the same reason.
    CMyListBox files, songs;
    CPlayList list{&songs};
};

TEST_F(ListDragTest, SelectedFilesDroppedOnARowGoInThereInOrder) {
    Songs(4);
    // Ctrl-select a, c and d; the press on d starts the drag.
    const int a = files.FindText("a.wav"), c = files.FindText("c.wav"), d = files.FindText("d.wav");
    files.sendMessage(platform::WM_LBUTTONDOWN, 0, At(files, a));
    files.sendMessage(platform::WM_LBUTTONUP, 0, At(files, a));
    files.sendMessage(platform::WM_LBUTTONDOWN, platform::MK_CONTROL, At(files, c));
    files.sendMessage(platform::WM_LBUTTONUP, platform::MK_CONTROL, At(files, c));
    files.sendMessage(platform::WM_LBUTTONDOWN, platform::MK_CONTROL, At(files, d));
    // The button is still down on d, and the capture is what brings the coming moves and the
    // release to the file list.
    ASSERT_EQ(platform::Window::capture(), &files);
    // Drops what the presses may have sent, so the checks below see only the moves.
    main.status.clear();
    // Over the file list itself: no target there, the no-drop cursor.
    files.sendMessage(platform::WM_MOUSEMOVE, 0, At(files, 0));
    EXPECT_EQ(main.status.back(), IDS_STATUS_DRAGGING);
    files.sendMessage(platform::WM_MOUSEMOVE, 0, OverRow(files, songs, 2));
    EXPECT_EQ(main.status.back(), IDS_STATUS_TARGET);
    // The row under the pointer is selected in the list being dragged over, which shows where the
    // drop will go.
    EXPECT_EQ(songs.getCurSel(), 2);
    files.sendMessage(platform::WM_LBUTTONUP, 0, OverRow(files, songs, 2));
    EXPECT_EQ(platform::Window::capture(), nullptr);

    ASSERT_EQ(main.drops.size(), 3u);
    EXPECT_EQ(main.drops[0].text, "C:/songs/a.wav");
    // One message is sent for each selected file, in list order; only the first has followUp 0.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(main.drops[i].list, 1810);
        EXPECT_EQ(main.drops[i].followUp, i == 0 ? 0u : 1u);
        // Each follow-up goes after the one inserted before it.
        EXPECT_EQ(main.drops[i].row, static_cast<int>(2 + i));
    }
    // Dropped on row 2, the files go in after s2: a becomes row 3, c row 4 and d row 5, and s3
    // moves down to row 6.
    EXPECT_EQ(Titles(), (Items{"s0", "s1", "s2", "a", "c", "d", "s3"}));
    EXPECT_EQ(main.status.back(), IDS_STATUS_READY);
    // The release must also take the drag cursor off the file list.
    EXPECT_EQ(platform::WindowCursorPicture(&files).isNull(), true);
}

TEST_F(ListDragTest, ADropOverTheFileListItselfDoesNothing) {
    files.sendMessage(platform::WM_LBUTTONDOWN, 0, At(files, files.FindText("a.wav")));
    files.sendMessage(platform::WM_MOUSEMOVE, 0, At(files, 2));
    files.sendMessage(platform::WM_LBUTTONUP, 0, At(files, 2));
    EXPECT_TRUE(main.drops.empty());
    EXPECT_EQ(files.getCount(), 6);
}

TEST_F(ListDragTest, APlayListEntryMovesToTheRowItIsDroppedOn) {
    Songs(5);
    // `to` is the index the entry has afterwards, in both directions: s3 dropped on row 1 pushes
    // s1 and s2 down, while s0 dropped on row 2 lets s1 and s2 move up and then stands at index 2.
    // Dropping an entry on its own row changes nothing.
    const struct {
        int from, to;
        Items order;
    } cases[] = {
        {3, 1, {"s0", "s3", "s1", "s2", "s4"}},
        {0, 2, {"s1", "s2", "s0", "s3", "s4"}},
        {2, 2, {"s0", "s1", "s2", "s3", "s4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        list.RemoveAll();
        Songs(5);
        songs.sendMessage(platform::WM_LBUTTONDOWN, 0, At(songs, c.from));
        songs.sendMessage(platform::WM_MOUSEMOVE, 0, At(songs, c.to));
        songs.sendMessage(platform::WM_LBUTTONUP, 0, At(songs, c.to));
        EXPECT_EQ(Titles(), c.order);
        // A move inside the play list is done by the list itself; the main window gets no drop
        // message for it.
        EXPECT_TRUE(main.drops.empty());
    }
}

TEST_F(ListDragTest, TheTargetsAnswerSetsTheCursorAndStatus) {
    const int a = files.FindText("a.wav");
    // The answer 0 refuses the drop, 1 accepts it with the usual cursor and status, and 2 accepts
    // it with its own cursor and leaves the status line alone.
    const struct {
        platform::LResult answer;
        int status; // -1: none sent for it
        int cursor;
    } cases[] = {
        {0, IDS_STATUS_DRAGGING, IDC_NO_DROP_CURSOR},
        {1, IDS_STATUS_TARGET, IDC_DROP_CURSOR},
        {2, -1, IDC_SPECIAL_DROP_CURSOR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        target.answer = c.answer;
        target.dropped.clear();
        // Cleared before the press, so the row with -1 also shows that the press itself sends no
        // status.
        main.status.clear();
        files.sendMessage(platform::WM_LBUTTONDOWN, 0, At(files, a));
        files.sendMessage(platform::WM_MOUSEMOVE, 0, Over(files, target, {5, 5}));
        EXPECT_EQ(main.status.empty() ? -1 : main.status.back(), c.status);
        EXPECT_EQ(platform::WindowCursorPicture(&files).image,
                  platform::LoadResourceCursor(c.cursor).image);
        files.sendMessage(platform::WM_LBUTTONUP, 0, Over(files, target, {5, 5}));
        // Only a refusal keeps the drop from the target.
        EXPECT_EQ(target.dropped, c.answer ? Items{"C:/songs/a.wav"} : Items{});
    }
}

TEST_F(ListDragTest, OpeningTheParentAtTheRootShowsTheDrivesWithItsOwnSelected) {
    drives_.setDrive('D', Folder("d"));
    ASSERT_EQ(files.FillList("c:/", 0x31), 1);
    files.setCurSel(files.FindText("[..]\t"));
    // A drive's root has no folder above it, so opening the parent entry replaces the folder view
    // with the list of drives, where there is no parent entry.
    files.OpenSelection();
    EXPECT_EQ(files.FindText("[..]\t"), -1);
    EXPECT_EQ(files.getText(files.getCurSel()), "[-c-]");
    // D follows C directly, and the selection is on the drive just left, so the user can step back
    // with one key.
    EXPECT_EQ(files.FindText("[-d-]"), files.getCurSel() + 1);
    // Browsing goes on with the flags of the last fill: a drive opens with
    // its folders and files.
    EXPECT_EQ(files.LastFillAttributes(), 0x31u);
    files.sendMessage(platform::WM_LBUTTONDBLCLK, 0, At(files, files.FindText("[-c-]")));
    EXPECT_NE(files.FindText("[songs]"), -1);
    // The double click opens the drive and is also reported to the parent; the notification code
    // is the high word of wParam.
    EXPECT_EQ(main.commands.back(), platform::LBN_DBLCLK);
    // A folder opens; its parent entry leads back.
    files.setCurSel(files.FindText("[songs]"));
    files.OpenSelection();
    EXPECT_EQ(files.GetCurrentFolder(), "C:/songs/");
    files.setCurSel(files.FindText("[..]"));
    files.OpenSelection();
    EXPECT_EQ(files.GetCurrentFolder(), "C:/");
}

TEST_F(ListDragTest, ADriveThatCannotBeReadFallsBackToTheDriveListOfC) {
    // The drive exists but its root folder does not, which makes reading it fail.
    drives_.setDrive('E', (root_ / "gone").string());
    // A folder view shows no drives here, so the row is added by hand to have something to open.
    files.AddItem("[-e-]");
    files.setCurSel(files.FindText("[-e-]"));
    files.OpenSelection();
    // The user is told once, and the list then shows the drives with C selected instead of staying
    // on a drive it cannot show.
    EXPECT_EQ(shell_.boxes, std::vector<int>{IDS_DRIVE_NOT_READY});
    EXPECT_EQ(files.getText(files.getCurSel()), "[-c-]");
    EXPECT_EQ(files.GetCurrentFolder(), "C:/");
    // A folder that is gone: nothing happens.
    ASSERT_EQ(files.FillList("C:/songs", 0x31), 1);
    files.AddItem("[vanished]");
    files.setCurSel(files.FindText("[vanished]"));
    files.OpenSelection();
    EXPECT_EQ(files.GetCurrentFolder(), "C:/songs/");
    // Still the one box from the drive: a missing folder, unlike a missing drive, is passed over
    // without a message.
    EXPECT_EQ(shell_.boxes.size(), 1u);
}

TEST_F(ListDragTest, AFolderTreeStaysWhereItWasOnALeafFolder) {
    Folder("c/tree/leaf");
    Folder("c/tree/more/inner");
    // Thirty more folders make the list far longer than its 60 pixels, so that it has a scroll
    // position to lose.
    for (int i = 0; i < 30; ++i)
        Folder("c/tree/f" + std::to_string(100 + i));
    CMyListBox tree;
    ASSERT_TRUE(tree.CreateWithOptions(Rect{3, 170, 203, 230}, &main, 1812, kFolderListOptions));
    ASSERT_EQ(tree.FillList("C:/tree", 0x10), 1);
    const int leaf = tree.FindText("[leaf]");
    tree.setCurSel(leaf);
    tree.setTopIndex(leaf);
    // Read back because a list may not be able to scroll the wanted row right to the top.
    const int top = tree.getTopIndex();
    // `leaf` has no folder inside, so the tree keeps its folder, selection and scroll position;
    // `more` has one and is opened.
    tree.OpenSelection();
    EXPECT_EQ(tree.GetCurrentFolder(), "C:/tree/");
    EXPECT_EQ(tree.getCurSel(), leaf);
    EXPECT_EQ(tree.getTopIndex(), top);
    tree.setCurSel(tree.FindText("[more]"));
    tree.OpenSelection();
    EXPECT_EQ(tree.GetCurrentFolder(), "C:/tree/more/");
    // "[Setups]" is never opened in a folder tree.
    Folder("c/tree/more/Setups/inner");
    // Setups holds a folder as well, so it is the name that keeps it shut and not the rule for
    // leaf folders.
    ASSERT_EQ(tree.FillList("C:/tree/more", 0x10), 1);
    tree.setCurSel(tree.FindText("[setups]"));
    tree.OpenSelection();
    EXPECT_EQ(tree.GetCurrentFolder(), "C:/tree/more/");
}

TEST_F(ListDragTest, KeysGoToTheSplitListAndThePlayListsInsertAndDelete) {
    Songs(3);
    songs.setCurSel(1);
    // kKeyPreviousState marks a key that was already down, as auto-repeat sends it. In both rows
    // that use it neither window hears of the key, so holding Delete cannot empty the list.
    const LParam first = 1, repeat = 1 | platform::kKeyPreviousState;
    const struct {
        WParam key;
        LParam flags;
        size_t splitKeys, mainKeys;
    } cases[] = {
        {'A', first, 1, 0},
        {'A', repeat, 0, 0},
        {platform::VK_DELETE, first, 0, 1},
        {platform::VK_INSERT, first, 0, 1},
        {platform::VK_DELETE, repeat, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        split.keys.clear();
        main.keys.clear();
        songs.sendMessage(platform::WM_KEYDOWN, c.key, c.flags);
        EXPECT_EQ(split.keys.size(), c.splitKeys);
        ASSERT_EQ(main.keys.size(), c.mainKeys);
        if (c.mainKeys) {
            EXPECT_EQ(main.keys[0].first,
                      c.key == platform::VK_DELETE ? WM_LIST_DELETE_KEY : WM_LIST_INSERT_KEY);
            // The message carries the selected row, which was set to 1 above.
            EXPECT_EQ(main.keys[0].second, 1u);
        }
    }
    // The file list has no Insert or Delete of its own: they play.
    files.sendMessage(platform::WM_KEYDOWN, platform::VK_DELETE, first);
    // The loop's last round left main.keys empty, so an entry here could only come from the file
    // list.
    EXPECT_TRUE(main.keys.empty());
}

TEST_F(ListDragTest, TheRightButtonDescribesTheEntryUnderIt) {
    platform::ScriptedModalDriver driver;
    platform::InstallModalDriver(&driver);
    Songs(2);
    // Past the end nothing opens.
    songs.sendMessage(platform::WM_RBUTTONDOWN, 0, MakeLParam(5, 150));
    EXPECT_EQ(driver.pending(), 0u);
    platform::ScriptedModalDriver::Answer a;
    a.templateId = 698;
    a.endCode = platform::IDOK;
    // The scripted user types this into control 1859 before closing with OK.
    a.values = {{1859, "New title"}};
    driver.expect(a);
    songs.sendMessage(platform::WM_RBUTTONDOWN, 0, At(songs, 1));
    // Back to 0 means that the dialog did open and used up the answer.
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_STREQ(list.PeekEntry(1)->songTitle, "New title");
    // The right button also selects the row it describes.
    EXPECT_EQ(songs.getCurSel(), 1);
    // A file list entry is described but keeps its tags.
    driver.expect(a);
    const int at = files.FindText("a.wav");
    files.sendMessage(platform::WM_RBUTTONDOWN, 0, At(files, at));
    EXPECT_STRNE(files.GetFileEntry(at)->songTitle, "New title");
    EXPECT_TRUE(driver.failures().empty());
    // The driver is a local variable, so the global pointer to it must be cleared before the test
    // returns.
    platform::InstallModalDriver(nullptr);
}

// A session without a network: FindFirstFile ignores the pattern, starts again at the first of
// `entries` and shares the rest of the walk with FindNextFile, so an empty vector ends it at once.
// DownloadFile records both names and writes a small local file, so the list finds one where it
// asked for it.
class FakeFtp : public CFtpSession {
public:
    bool Reconnect() override { return true; }
    bool FindFirstFile(const std::string&, FtpFindData* found) override {
        at = 0;
        return FindNextFile(found);
    }
    bool FindNextFile(FtpFindData* found) override {
        if (at >= entries.size())
            return false;
        *found = entries[at++];
        return true;
    }
    void Disconnect() override {}
    std::string GetUrl() override { return "ftp://host/pub/"; }
    int DownloadFile(const std::string& remote, const std::string& local) override {
        downloads.push_back({remote, local});
        std::ofstream(local) << "x";
        return 1;
    }
    std::vector<FtpFindData> entries;
    size_t at = 0;
    std::vector<std::pair<std::string, std::string>> downloads;
};

TEST_F(ListDragTest, AnFtpFileIsFetchedIntoTheDownloadFolderUnderItsPlainName) {
    FakeFtp ftp;
    ftp.entries = {{"song.wav", 0x20}};
    files.SetFtpSession(&ftp);
    int closed = 0;
    files.ftpClosed = [&] { ++closed; };
    // Switching the mode on fills the list from the session, so the session and its entries have
    // to be set before.
    files.SetFtpMode(true);
    ASSERT_TRUE(files.IsFtpMode());
    EXPECT_EQ(files.FtpFolder(), "ftp://host/pub/");
    files.setCurSel(files.FindText("song.wav"));
    files.OpenSelection();
    ASSERT_EQ(ftp.downloads.size(), 1u);
    // The remote name is the session's URL with the file name added, the local one the download
    // folder with the same name.
    EXPECT_EQ(ftp.downloads[0].first, "ftp://host/pub/song.wav");
    EXPECT_EQ(ftp.downloads[0].second, files.DownloadFolder() + "song.wav");
    // A name that is not a plain base name is never fetched.
    files.GetFileEntry(files.getCurSel())->name = "../escape.wav";
    files.OpenSelection();
    EXPECT_EQ(ftp.downloads.size(), 1u);
    // Opening a drive leaves FTP mode and lets the owner close the session.
    files.ShowDriveList('c');
    // ShowDriveList alone does not call ftpClosed; SetFtpMode(false) does, and only once.
    EXPECT_EQ(closed, 0);
    files.SetFtpMode(false);
    EXPECT_EQ(closed, 1);
}

TEST_F(ListDragTest, DropsOnOtherProgramsWindowsAreNeverSent) {
    // A point outside every window of the program: no window, no query.
    const int a = files.FindText("a.wav");
    files.sendMessage(platform::WM_LBUTTONDOWN, 0, At(files, a));
    // The main window ends at 640 by 340, so this point is far outside it; it is converted because
    // the file list, holding the capture, expects its own coordinates.
    const Point far = files.screenToClient({3000, 3000});
    EXPECT_EQ(platform::WindowFromPoint({3000, 3000}), nullptr);
    files.sendMessage(platform::WM_MOUSEMOVE, 0, MakeLParam(far.x, far.y));
    EXPECT_EQ(main.status.back(), IDS_STATUS_DRAGGING);
    files.sendMessage(platform::WM_LBUTTONUP, 0, MakeLParam(far.x, far.y));
    // The other windows of the program must not be asked either when the pointer is over none of
    // them.
    EXPECT_EQ(target.queries, 0);
    EXPECT_TRUE(main.drops.empty());
}

} // namespace
} // namespace studio
