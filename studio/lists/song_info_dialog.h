#pragma once

#include "platform/ui/dialogs/dialog.h"
#include "studio/engine/media/file_entry.h"

#include <string>

namespace studio {

class CPlayList;

// The song description dialog: edits the tag texts and genre of one entry in
// place, unless the entry's tags are locked.
class CSongInfoDlg : public platform::Dialog {
public:
    CSongInfoDlg(FileEntry* entry, platform::Window* parent, int templateId = 698);

    bool onInitDialog() override;
    void onOK() override;
    void doDataExchange(platform::DataExchange& dx) override;

    std::string album, artist, comment, path, songTitle, year;
    int genreIndex = -1; // -1 none

protected:
    FileEntry* entry_;
};

// The list description dialog over the play list's information; its five
// flags choose what OnListInfo copies into every song.
class CListInfoDlg : public CSongInfoDlg {
public:
    CListInfoDlg(FileEntry* listInfo, platform::Window* parent);

    void doDataExchange(platform::DataExchange& dx) override;

    int replaceAlbum = 0, replaceArtist = 0, replaceComment = 0, replaceYear = 0, replaceGenre = 0;
};

// After the list dialog's OK: every song gets the checked fields; the list
// refills its box when any flag is set.
void ApplyListInfoToSongs(const CListInfoDlg& dlg, CPlayList* list);

} // namespace studio
