/*
 * Shows and edits the tag texts and genre of one entry, and in a second dialog those of a whole
 * play list. The constructor copies the fixed-width fields into strings, the data exchange moves
 * them to and from the controls, and OK writes them back. For a list, the checked fields are then
 * copied from the dialog into its songs in a separate call.
 */
#include "studio/lists/song_info_dialog.h"

#include "resources/studio/list_ids.h"
#include "studio/engine/media/id3_tag.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"

#include <algorithm>
#include <cstring>

namespace studio {

namespace {

// A field filled to its full width may have no terminator, so the length is bounded by the width.
std::string Field(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

// Cuts the text to leave room for the terminator: an array of 5 keeps four characters of a longer
// year.
template <size_t N> void Store(char (&out)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

CSongInfoDlg::CSongInfoDlg(FileEntry* entry, platform::Window* parent, int templateId)
    : Dialog(templateId, parent), entry_(entry) {
    // Without an entry the dialog opens with empty texts and no genre.
    if (!entry)
        return;
    album = Field(entry->album, 30);
    artist = Field(entry->artist, 30);
    comment = Field(entry->comment, 30);
    path = entry->path;
    songTitle = Field(entry->songTitle, 30);
    year = Field(entry->year, 4);
    // -1 means no genre; other negative values become large numbers, -2 giving 65534, and are
    // later shown as no selection.
    genreIndex = entry->genre == -1 ? -1 : static_cast<uint16_t>(entry->genre);
}

bool CSongInfoDlg::onInitDialog() {
    // The names are added in genre order until the lookup returns null, so a name's place in the
    // box is its genre number. The box is filled before the base class handler runs.
    if (auto* genres = dynamic_cast<platform::ComboBoxControl*>(getItem(IDC_SONG_GENRE)))
        for (int i = 0; const char* name = GetId3GenreName(static_cast<uint8_t>(i)); ++i)
            genres->addString(name);
    return Dialog::onInitDialog();
}

void CSongInfoDlg::doDataExchange(platform::DataExchange& dx) {
    ddxText(dx, IDC_SONG_TITLE, songTitle, 30);
    ddxText(dx, IDC_SONG_ARTIST, artist, 30);
    ddxText(dx, IDC_SONG_ALBUM, album, 30);
    ddxText(dx, IDC_SONG_YEAR, year, 4);
    ddxText(dx, IDC_SONG_COMMENT, comment, 30);
    ddxText(dx, IDC_SONG_FILE, path);
    if (dx.save) {
        ddxComboIndex(dx, IDC_SONG_GENRE, genreIndex);
    } else {
        // A genre past the known names is shown as none through a local copy, so displaying it
        // leaves genreIndex alone.
        int shown = genreIndex < kId3GenreCount ? genreIndex : -1;
        ddxComboIndex(dx, IDC_SONG_GENRE, shown);
    }
}

void CSongInfoDlg::onOK() {
    // When the controls' contents are not accepted, the dialog stays open and the entry is
    // unchanged.
    if (!updateData(true))
        return;
    // A locked entry is left as it is, yet the dialog still ends with OK. The path is not written
    // back in either case.
    if (entry_ && !entry_->tagsLocked) {
        Store(entry_->songTitle, songTitle);
        Store(entry_->artist, artist);
        Store(entry_->album, album);
        Store(entry_->year, year);
        Store(entry_->comment, comment);
        entry_->genre = static_cast<int16_t>(genreIndex < 0 ? -1 : genreIndex);
        CleanUpTagText(entry_);
    }
    endDialog(platform::IDOK);
}

CListInfoDlg::CListInfoDlg(FileEntry* listInfo, platform::Window* parent)
    : CSongInfoDlg(listInfo, parent, 1553) {}

// Runs the song fields' exchange first, so this dialog's template needs those controls as well as
// the five check boxes.
void CListInfoDlg::doDataExchange(platform::DataExchange& dx) {
    CSongInfoDlg::doDataExchange(dx);
    ddxCheck(dx, IDC_REPLACE_ARTIST, replaceArtist);
    ddxCheck(dx, IDC_REPLACE_ALBUM, replaceAlbum);
    ddxCheck(dx, IDC_REPLACE_YEAR, replaceYear);
    ddxCheck(dx, IDC_REPLACE_COMMENT, replaceComment);
    ddxCheck(dx, IDC_REPLACE_GENRE, replaceGenre);
}

void ApplyListInfoToSongs(const CListInfoDlg& dlg, CPlayList* list) {
    // With no box checked the list is not touched and its box is not refilled.
    if (!list || !(dlg.replaceAlbum | dlg.replaceArtist | dlg.replaceComment | dlg.replaceYear |
                   dlg.replaceGenre))
        return;
    for (int i = 0; i < list->GetCount(); ++i) {
        FileEntry* e = list->GetEntry(i, true);
        if (dlg.replaceAlbum)
            Store(e->album, dlg.album.substr(0, 30));
        if (dlg.replaceArtist)
            Store(e->artist, dlg.artist.substr(0, 30));
        if (dlg.replaceYear)
            Store(e->year, dlg.year.substr(0, 4));
        if (dlg.replaceComment)
            Store(e->comment, dlg.comment.substr(0, 30));
        if (dlg.replaceGenre)
            e->genre = static_cast<int16_t>(dlg.genreIndex < 0 ? -1 : dlg.genreIndex);
    }
    // Refilled once after the loop rather than for every song.
    list->FillListBox();
}

} // namespace studio
