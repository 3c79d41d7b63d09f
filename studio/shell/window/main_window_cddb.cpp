/*
 * Runs the CDDB commands of the main window against the rows of the wave list. Each handler first
 * passes the Enabled switch, then fetches the link and, where it reads rows, the media layer and
 * the list, giving up quietly if one is null. A row's path yields a drive number, which decides
 * whether the row belongs to a CD. Lookup then brings titles in through the link, while submit
 * sends a disc's track offsets out.
 */
#include "studio/shell/window/main_window.h"

#include <cctype>

#include "platform/core/codepage.h"
#include "resources/studio/resource.h"
#include "studio/cd/cddb/cddb_link.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/lists/my_list_box.h"
#include "studio/skin/skin_text.h"

namespace studio {

namespace {

// [CDDB] Enabled 0 switches the commands off with a word on where to get
// an update.
bool CddbEnabled() {
    // The default of 1 leaves the commands on when the profile has no such entry; a 0 shows the
    // message and makes the handlers return at once.
    if (GetStudioProfileInt("CDDB", "Enabled", 1) != 0)
        return true;
    const std::string page =
        platform::Cp1252FromUtf8(GetStudioProfileString("CDDB", "UpdatePage", ""));
    MessageBoxStr("The CDDB server is preparing for the new standard CDDB\xb2.\nContact " + page +
                  " to get a free update.");
    return false;
}

} // namespace

void CTolvarDlg::OnCddbLookup() {
    if (!CddbEnabled())
        return;
    CCddbLink* link = GetCddbLink();
    CMediaIO* io = GetMediaIO();
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!link || !io || !files || files->getCount() == 0)
        return;
    bool found = false;
    for (int i = 0; i < files->getCount(); ++i) {
        // Rows whose text starts with '[' are passed over without looking at their path, so they
        // neither count as a track nor end the loop.
        const std::string text = files->getText(i);
        if (!text.empty() && text[0] == '[')
            continue;
        FileEntry* entry = files->GetFileEntry(i);
        const std::string path =
            entry && entry->path[0] ? std::string(entry->path) : files->GetItemPath(i);
        // The drive letter becomes a zero-based index: "D:" gives 'd' - 'a' = 3, and an empty path
        // gives -1. The cast matters because tolower is undefined for negative char values.
        const int drive =
            path.empty() ? -1 : std::tolower(static_cast<unsigned char>(path[0])) - 'a';
        // The first row that isn't on a CD drive ends the walk, so rows after it get no title.
        if (!io->IsCdDrive(drive))
            break;
        // The disc is looked up once, at the first CD row. Later rows reuse that result, and a
        // failed lookup ends the loop before a title is asked for.
        if (!found) {
            if (!link->LookupDisc(io->GetTrackOffsets(drive)))
                break;
            found = true;
            if (const std::optional<std::string> title = link->GetDiscTitle())
                if (auto* pathText = skin_.Control<CSkinText>(IDC_PATH_NAME))
                    pathText->SetText(*title);
        }
        if (entry)
            (void)link->GetTrackTitle(entry);
    }
    files->invalidate();
}

void CTolvarDlg::OnCddbSubmit() {
    if (!CddbEnabled())
        return;
    CCddbLink* link = GetCddbLink();
    CMediaIO* io = GetMediaIO();
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!link || !io || !files)
        return;
    for (int i = 0; i < files->getCount(); ++i) {
        const std::string text = files->getText(i);
        if (!text.empty() && text[0] == '[')
            continue;
        const FileEntry* entry = files->GetFileEntry(i);
        const std::string path =
            entry && entry->path[0] ? std::string(entry->path) : files->GetItemPath(i);
        const int drive =
            path.empty() ? -1 : std::tolower(static_cast<unsigned char>(path[0])) - 'a';
        // Unlike the lookup, this search goes on past rows from other drives until it meets a CD
        // row.
        if (!io->IsCdDrive(drive))
            continue;
        const std::string offsets = io->GetTrackOffsets(drive);
        if (!offsets.empty())
            (void)link->SubmitDisc(offsets);
        // Leaves after the first CD row even if its offsets were empty, so one command submits one
        // disc at most.
        return;
    }
}

void CTolvarDlg::OnCddbClearCache() {
    if (!CddbEnabled())
        return;
    if (CCddbLink* link = GetCddbLink())
        link->ClearCache(1);
}

void CTolvarDlg::OnCddbUserInfo() {
    if (!CddbEnabled())
        return;
    if (CCddbLink* link = GetCddbLink()) {
        link->ClearCache(0);
        link->EditUserInfo();
    }
}

} // namespace studio
