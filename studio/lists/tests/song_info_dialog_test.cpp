/*
 * Runs the song and list description dialogs with scripted answers and checks what reaches the
 * play list entries. Each test queues an answer with the driver and then calls doModal, which uses
 * it up and calls the inspect function while the dialog is open. Afterwards the test compares the
 * entry or list that the dialog was given. The list test needs one more step, since the songs
 * change in ApplyListInfoToSongs and not in the dialog.
 */
#include "resources/studio/list_ids.h"
#include "studio/engine/media/play_list.h"
#include "studio/lists/song_info_dialog.h"
#include "studio/lists/tests/lists_fixture.h"

#include <cstring>

namespace studio {
namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalKind;
using platform::ModalRequest;
using platform::ScriptedModalDriver;

// The title "song" differs from "Band - Old", the title the dialog builds from artist and song
// title, so a test can see whether the title was rebuilt.
FileEntry Entry(int16_t genre, int32_t locked = 0) {
    FileEntry e;
    ClearFileEntry(&e);
    e.path = "C:/music/song.mp3";
    e.name = "song.mp3";
    e.title = "song";
    std::strcpy(e.artist, "Band");
    std::strcpy(e.songTitle, "Old");
    e.genre = genre;
    e.tagsLocked = locked;
    return e;
}

class SongInfoDialogTest : public testing::ListsUiTest {};

TEST_F(SongInfoDialogTest, EditsAnEntry) {
    const std::string thirty(30, 'x');
    const struct {
        int16_t genre;
        int32_t locked;
        int endCode;
        std::map<int, std::string> values;
        std::string shownGenre; // the selection as the dialog opened, unless changed
        std::string songTitle;
        std::string title;
        int16_t genreAfter;
    } cases[] = {
        {17, 0, IDCANCEL, {{IDC_SONG_TITLE, "New"}}, "17", "Old", "song", 17},
        {-1, 0, IDOK, {}, "-1", "Old", "Band - Old", -1},
        {17,
         0,
         IDOK,
         {{IDC_SONG_TITLE, thirty + "y"}, {IDC_SONG_ARTIST, ""}},
         "17",
         thirty,
         " - " + thirty,
         17},
        {-56, 0, IDOK, {{IDC_SONG_GENRE, "8"}}, "", "Old", "Band - Old", 8},
        {17, 1, IDOK, {{IDC_SONG_TITLE, "New"}, {IDC_SONG_GENRE, "3"}}, "", "Old", "song", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.genre) + (c.locked ? " locked" : ""));
        FileEntry e = Entry(c.genre, c.locked);
        CSongInfoDlg dlg(&e, nullptr);
        ScriptedModalDriver::Answer a;
        a.templateId = IDD_SONG_INFO;
        a.endCode = c.endCode;
        a.values = c.values;
        std::string shown;
        // Runs inside doModal, after the scripted values are entered, which is why the title is
        // already held to 30 characters here.
        a.inspect = [&](ModalRequest& r) {
            shown = r.value(IDC_SONG_GENRE);
            EXPECT_EQ(r.caption, "Description du morceau ");
            EXPECT_EQ(r.value(IDC_SONG_FILE), "C:/music/song.mp3");
            EXPECT_FALSE(dlg.getItem(IDC_SONG_FILE)->isEnabled());
            EXPECT_LE(r.value(IDC_SONG_TITLE).size(), 30u);
        };
        driver.expect(a);
        EXPECT_EQ(dlg.doModal(), c.endCode);
        // An empty shownGenre skips the check; those rows script a new genre or start from one
        // without a name.
        if (!c.shownGenre.empty()) {
            EXPECT_EQ(shown, c.shownGenre);
        }
        EXPECT_EQ(e.songTitle, c.songTitle);
        EXPECT_EQ(e.title, c.title);
        EXPECT_EQ(e.genre, c.genreAfter);
    }
}

TEST_F(SongInfoDialogTest, GenreListAndRock) {
    FileEntry e = Entry(17);
    // As an unsigned byte, -56 is 256 - 56 = 200, which lies beyond the last row, 125.
    FileEntry far = Entry(-56);
    CSongInfoDlg none(&far, nullptr);
    driver.expect({ModalKind::Dialog, IDD_SONG_INFO, IDCANCEL, {}, {}, [](ModalRequest& r) {
                       EXPECT_EQ(r.value(IDC_SONG_GENRE), "-1") << "200 has no name";
                   }});
    none.doModal();
    CSongInfoDlg dlg(&e, nullptr);
    driver.expect({ModalKind::Dialog, IDD_SONG_INFO, IDCANCEL, {}, {}, [&](ModalRequest&) {
                       auto* genres =
                           dynamic_cast<platform::ComboBoxControl*>(dlg.getItem(IDC_SONG_GENRE));
                       // This ASSERT returns from the lambda alone, which must therefore return
                       // void; it keeps the lines below from using a null pointer.
                       ASSERT_NE(genres, nullptr);
                       EXPECT_EQ(genres->getCount(), 126);
                       EXPECT_EQ(genres->getLBText(genres->getCurSel()), "Rock");
                       EXPECT_EQ(genres->getLBText(125), "Dance Hall");
                   }});
    dlg.doModal();
}

// Gives CPlayList a box without a window. AddItem returns the index of the new row, and the
// selection and deck calls are ignored because the test looks at the rows alone.
class RecordingBox : public PlayListBox {
public:
    void ResetItems() override { items.clear(); }
    int AddItem(const std::string& text) override {
        items.push_back(text);
        return static_cast<int>(items.size()) - 1;
    }
    int GetItemCount() const override { return static_cast<int>(items.size()); }
    void SetCurSel(int) override {}
    void SetDeckEntry(int, int) override {}
    std::vector<std::string> items;
};

TEST_F(SongInfoDialogTest, ListDialogGenreAloneAppliesToEverySong) {
    // The box is declared before the list that holds its address, so it is destroyed after it.
    RecordingBox box;
    CPlayList list(&box);
    for (const char* artist : {"One", "Two"}) {
        FileEntry e = Entry(4);
        std::strcpy(e.artist, artist);
        std::strcpy(e.album, "Kept");
        list.AddEntry(e, false);
    }
    CListInfoDlg dlg(list.GetListInfo(), nullptr);
    ScriptedModalDriver::Answer a;
    a.templateId = IDD_LIST_INFO;
    a.endCode = IDOK;
    // Genre and album are both filled in, but just the genre has its replace box ticked. The songs
    // should go from genre 4 to 17 and keep the album "Kept", while the list's own description
    // takes both values.
    a.values = {{IDC_SONG_GENRE, "17"}, {IDC_SONG_ALBUM, "Other"}, {IDC_REPLACE_GENRE, "1"}};
    a.inspect = [&](ModalRequest& r) {
        // The hex escape ends before the p, which is no hex digit, so the caption holds the single
        // byte E9 there.
        EXPECT_EQ(r.caption, "R\xE9pertorier description");
        EXPECT_FALSE(dlg.getItem(IDC_SONG_TITLE)->isVisible());
        EXPECT_EQ(dlg.getItem(IDCANCEL)->text(), "Annuler");
    };
    driver.expect(a);
    ASSERT_EQ(dlg.doModal(), IDOK);
    ApplyListInfoToSongs(dlg, &list);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list.PeekEntry(i)->genre, 17);
        EXPECT_STREQ(list.PeekEntry(i)->album, "Kept");
    }
    EXPECT_STREQ(list.PeekEntry(1)->artist, "Two");
    EXPECT_EQ(list.GetListInfo()->genre, 17);
    EXPECT_STREQ(list.GetListInfo()->album, "Other");
    // Applying the description must not add rows to the box or drop any.
    EXPECT_EQ(box.items.size(), 2u);
}

} // namespace
} // namespace studio
