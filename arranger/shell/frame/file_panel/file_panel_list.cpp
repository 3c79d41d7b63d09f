/*
 * Turns clicks, opening, the wheel and a timer on a panel's lists into folder changes and
 * previews. PreviewSelection and OpenSelection take the selected text's kind, resolve it against
 * the panel's folder settings, then refill lists or start a preview. In a folder list, a click
 * changes the folder of the file list, while opening an entry moves the folder list itself. The
 * current panel, file and remembered row are globals shared with the drag and FTP code, and the
 * timer started by a mouse press ends previews.
 */
#include "arranger/shell/frame/file_panel/file_panel_list.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/shell/dialogs/project/info_dlgs.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/preview_objects.h"
#include "arranger/shell/frame/file_panel/sound_search.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/cd_audio.h"
#include "arranger/shell/host/file_browser.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/host/video_object_preview.h"
#include "platform/drives/drives.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/windows/window.h"

using namespace platform;

// BrowserList is a plain pointer that does not own its list, so it must not outlive this one. It
// is left alone when it points to another list.
CFilePanelList::~CFilePanelList() {
    if (BrowserList == this)
        BrowserList = nullptr;
}

int CFilePanelList::FillList(const std::string& folder, uint32_t attributes,
                             const std::string& mask) {
    // The reset comes before the base fill, so a row that OnFirstWaveListed stores during the fill
    // is kept and selected below. Wave-only and folder lists leave the remembered row alone.
    if (!(Options() & (LB_WAVE_ONLY | LB_FOLDER_LIST)))
        RememberedListSelection = 0;
    if (!CMyListBox::FillList(folder, attributes, mask))
        return 0;
    // A remembered row can lie beyond a shorter list: row 7 of 5 entries selects nothing.
    if (!IsFolderList() && RememberedListSelection >= 0 && RememberedListSelection < getCount())
        setCurSel(RememberedListSelection);
    return 1;
}

// Makes the first wave file the browser's current file and the row to select, without playing it.
void CFilePanelList::OnFirstWaveListed(int index, const std::string& path) {
    RememberedListSelection = index;
    std::snprintf(BrowserFile, sizeof BrowserFile, "%s", path.c_str());
    BrowserList = this;
}

// Handles the selected entry without entering it. A file list reacts only to CD tracks and files;
// folders, the parent and drives count only in a folder list, where they choose what the file list
// shows.
void CFilePanelList::PreviewSelection() {
    const int sel = getCurSel();
    if (sel < 0)
        return;
    const std::string text = EntryText(sel);
    const int n = PanelIndex();
    CurrentPanel = n;
    // A click in a list starts the sound search's round again.
    ResetSoundSearch(true);
    char* fileFolder = PanelFileFolder(n);
    if (!fileFolder)
        return;
    // WithTrailingSeparator builds its own string first, so the setting can be written back over
    // itself.
    std::snprintf(fileFolder, kSettingsPathChars, "%s", WithTrailingSeparator(fileFolder).c_str());
    std::snprintf(AlternateImportDirectory, sizeof AlternateImportDirectory, "%s", fileFolder);
    CMainFrame* frame = g_pMainFrame;
    char* listFolder = PanelListFolder(n);
    switch (GetListEntryKind(text)) {
    case kEntryCdTrack: {
        const char letter = CdLetterOf(fileFolder);
        // The first two characters of the text are the track number, so 07 gives 7.
        const int track = std::atoi(text.substr(0, 2).c_str());
        if (letter == 0)
            return;
        // A second click on the track that plays stops it.
        const int toggle = letter != lastCdLetter_ || track != lastCdTrack_ ? 1 : 0;
        // When the drive changes, the one used before is stopped first, since the call below
        // addresses only the new drive.
        if (letter != lastCdLetter_)
            StopCdAudio();
        // The last argument is false only for the same track on the same drive while CD audio
        // plays. First click on track 3: true, it starts. Second click while it plays: false, it
        // stops. Third click: nothing plays, so true again.
        PlayCdTrack(letter, track, toggle || !CdAudioPlaying());
        lastCdLetter_ = letter;
        lastCdTrack_ = track;
        return;
    }
    case kEntryFile: {
        StopCdAudio();
        if (ChangeListFolder(text, n) != kEntryFile)
            return;
        // A server's file is fetched first; then it is a local file.
        const FtpFolderKeeper keep(*this);
        if (FtpMode() && !FetchFtpEntry(sel, text))
            return;
        // Stored only after the fetch has succeeded, so for a server's file BrowserFile holds the
        // local copy's path.
        std::snprintf(BrowserFile, sizeof BrowserFile, "%s", SelectedFilePath);
        BrowserList = this;
        RememberedListSelection = sel;
        PreviewInPlayingArrangement(SelectedFilePath);
        PreviewListEntry(SelectedFilePath);
        return;
    }
    case kEntryFolder: {
        if (!IsFolderList() || !frame)
            return;
        // The entry belongs to the folder list, so it is resolved against that list's folder, but
        // the result goes to the file folder. With C:\Music in the folder list, a click on [Drums]
        // shows the files of C:\Music\Drums and the folder list stays where it is.
        std::string path = WithTrailingSeparator(listFolder);
        if (ResolveListEntryPath(text, path, FtpMode()) != kEntryFolder ||
            !SetPanelFolderText(fileFolder, path))
            return;
        frame->FillFileList(n, 1);
        if (WaveOnly())
            ShowWaveFolder();
        return;
    }
    case kEntryParent:
        if (!IsFolderList() || !frame)
            return;
        // Here the parent entry brings the file list back to the folder list's own folder, not to
        // the one above it.
        SetPanelFolderText(fileFolder, listFolder);
        frame->FillFileList(n, 0);
        if (WaveOnly())
            ShowWaveFolder();
        if (strcasecmp(StripSeparators(fileFolder).c_str(), StripSeparators(listFolder).c_str())) {
            SetPanelFolderText(listFolder, fileFolder);
            frame->FillFolderPathList(n);
        }
        return;
    case kEntryDrive: {
        if (!IsFolderList() || !frame)
            return;
        // A drive replaces the whole path, so resolving starts from an empty one, and with ftp
        // false because drives are local.
        std::string path;
        if (ResolveListEntryPath(text, path, false) != kEntryDrive ||
            !SetPanelFolderText(fileFolder, path))
            return;
        // FTP mode ends only once the drive's path has been accepted, and before the file list is
        // filled from it.
        SetPanelFtpMode(n, false);
        frame->FillFileList(n, 0);
        if (WaveOnly())
            ShowWaveFolder();
        return;
    }
    default:
        return;
    }
}

// Enters the selected entry. A folder list moves its own folder; a file list moves the file
// folder, or previews the entry if it is a file.
void CFilePanelList::OpenSelection() {
    const int sel = getCurSel();
    CMainFrame* frame = g_pMainFrame;
    if (sel < 0 || !frame)
        return;
    const std::string text = EntryText(sel);
    const int n = PanelIndex();
    char* fileFolder = PanelFileFolder(n);
    char* listFolder = PanelListFolder(n);
    if (!fileFolder || !listFolder)
        return;
    CurrentPanel = n;
    std::snprintf(AlternateInstrumentDirectory, sizeof AlternateInstrumentDirectory, "%s",
                  listFolder);
    if (IsFolderList()) {
        std::string path = WithTrailingSeparator(listFolder);
        switch (ResolveListEntryPath(text, path, FtpMode())) {
        case kEntryFolder: {
            // Only a folder that holds folders is entered.
            if (FolderHoldsFolders(path) && SetPanelFolderText(listFolder, path))
                frame->FillDriveFolderList(n, 0);
            return;
        }
        case kEntryParent:
        case kEntryDrive:
            // The parent shares this case but keeps FTP mode, so going up on a server stays on the
            // server; only a drive leaves it.
            if (GetListEntryKind(text) == kEntryDrive)
                SetPanelFtpMode(n, false);
            if (SetPanelFolderText(listFolder, path))
                frame->FillDriveFolderList(n, 1);
            return;
        case kEntryFtp:
            ConnectFtp();
            return;
        case kEntryAboveRoot:
            SetPanelFtpMode(n, false);
            // There is no folder above a root, so both lists show the drives, and the file folder
            // is set to the list folder to keep the pair together.
            FillList(listFolder, FA_DRIVES | FA_EXCLUSIVE, "*.*");
            if (CMyListBox* files = frame->FileList(n))
                files->FillList(listFolder, FA_DRIVES | FA_EXCLUSIVE, "*.*");
            SetPanelFolderText(fileFolder, listFolder);
            return;
        default:
            return;
        }
    }
    // FTP mode must be off before ChangeListFolder resolves a drive, since that call takes no ftp
    // flag and a drive is a local path.
    if (GetListEntryKind(text) == kEntryDrive)
        SetPanelFtpMode(n, false);
    switch (ChangeListFolder(text, n)) {
    case kEntryFolder:
    case kEntryParent:
    case kEntryDrive:
        frame->FillFileList(n, 1);
        if (WaveOnly())
            ShowWaveFolder();
        return;
    case kEntryFile: {
        // The keeper lives until this case ends, so the panel's server folder returns after the
        // preview. The braces are needed to declare it under a case label.
        const FtpFolderKeeper keep(*this);
        if (FtpMode() && !FetchFtpEntry(sel, text))
            return;
        PreviewListEntry(SelectedFilePath);
        return;
    }
    case kEntryFtp:
        ConnectFtp();
        return;
    case kEntryAboveRoot:
        SetPanelFtpMode(n, false);
        FillList(fileFolder, FA_DRIVES | FA_EXCLUSIVE, "*.*");
        frame->FillFolderPathList(n);
        return;
    default:
        return;
    }
}

std::unique_ptr<CMyListBox> NewBrowserFileList() {
    return std::make_unique<CFilePanelList>();
}

// The cast is unchecked: the list must really be a CFilePanelList, such as one made by
// NewBrowserFileList.
void ShowWaveFolderIn(CMyListBox& list) {
    static_cast<CFilePanelList&>(list).ShowWaveFolder();
}

void CFilePanelList::ShowWaveFolder() {
    FillWaveFolder(*this);
}

void CFilePanelList::OnPreviewTimer() {
    // The arranger's own play shows its video; the object preview gives way.
    if (Neighbours().IsPlaying())
        CurrentVideoObjectPreview = {};
    CheckStreamPreviewEnd();
    StepVideoObjectPreview(UiClock().nowMs());
    // The asynchronous key state lets Esc work without the focus being in this list. It covers the
    // whole system, so the foreground test keeps an Esc meant for another program from stopping
    // the preview.
    if (IsAsyncKeyDown(VK_ESCAPE) && IsAppForeground()) {
        StopMidiPlayback();
        if (Playback().CurrentStreamPreview != nullptr)
            CloseStreamPreview();
        StopCdAudio();
        CurrentVideoObjectPreview = {};
    }
}

char CFilePanelList::CdLetterOf(const char* folder) {
    if (folder == nullptr || folder[0] == 0)
        return 0;
    const std::string f = folder;
    char letter = 0;
    if (f.size() >= 2 && f[1] == ':')
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
    else
        letter = Drives().letterOf(f);
    return letter != 0 && Drives().type(letter) == DriveType::CdRom ? letter : 0;
}

// Uses the entry under the mouse, which need not be the selected one. ChangeListFolder makes it
// the current file, whose path the dialog gets. FTP lists are left out, as their entries have no
// local path yet.
void CFilePanelList::OnRightButton(Point client) {
    CurrentPanel = PanelIndex();
    const int index = itemFromPoint(client);
    if (index < 0 || FtpMode())
        return;
    const std::string text = EntryText(index);
    if (GetListEntryKind(text) != kEntryFile || ChangeListFolder(text, PanelIndex()) != kEntryFile)
        return;
    const Point screen = clientToScreen(client);
    RunFileInfoDlg(nullptr, SelectedFilePath, screen.x, screen.y);
}

LResult CFilePanelList::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // Only prepares the drag state and the timer, then falls through to the base class, which
    // still has to handle the press.
    if (msg == WM_LBUTTONDOWN) {
        dragCursor_ = false;
        DragOverTrack = -1;
        // Ended previews are closed, and Esc stops them, on this timer.
        setTimer(kPreviewTimer, 10);
    }
    if (msg == WM_TIMER && wp == kPreviewTimer) {
        OnPreviewTimer();
        return 0;
    }
    if (msg == WM_RBUTTONDOWN) {
        // The base class sees the click before the info dialog runs, and its result is kept as the
        // return value.
        const LResult r = CMyListBox::onMessage(msg, wp, lp);
        OnRightButton(PointFromLParam(lp));
        return r;
    }
    if (msg == WM_MOUSEWHEEL) {
        // The wheel steps the panel's selection instead of scrolling.
        if (g_pMainFrame != nullptr) {
            // The step calls take no panel, so the current one must be set first.
            CurrentPanel = PanelIndex();
            // The wheel distance is signed: a step down of -120 arrives as 65416 in the high word
            // and is negative only after the cast to int16_t.
            if (static_cast<int16_t>(HiWord(wp)) > 0)
                g_pMainFrame->SelectPrevListEntry();
            else
                g_pMainFrame->SelectNextListEntry();
        }
        return 0;
    }
    return CMyListBox::onMessage(msg, wp, lp);
}
