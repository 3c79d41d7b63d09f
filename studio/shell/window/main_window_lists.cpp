/*
 * Connects the folder, file and play lists with the decks, the slots and the video monitor.
 * OnListMessage takes the window messages and hands list notifications to OnListCommand, scrolling
 * to OnVScroll and drops to OnDropOnList or OnDropOnTarget. Choosing a folder refills the file
 * list; a double click there auditions a sound or a video in a slot set aside for it, and copying
 * or dropping puts files into the play list. Code that changes the play list also brings the deck
 * entries, the list info and the scrollers up to date. Sample voices are handled under
 * gEngineLock, slot video streams under gVideoListLock.
 */
#include "studio/shell/window/main_window.h"

#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/drives/folder_watcher.h"
#include "platform/profile/folders.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialogs/file_dialog.h"
#include "resources/studio/list_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/video_slots.h"
#include "studio/lists/ftp_download_dlg.h"
#include "studio/lists/ftp_session.h"
#include "studio/lists/list_commands.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/deck_transport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace studio {

using namespace platform;

namespace {

constexpr const int* kVideoButton = kVideoPadButton;
constexpr int kFileScroller = 1868, kPlayListScroller = 1869;
constexpr int kDeckMarker[2] = {1342, 1343};
constexpr int kSongModeButton = 1753, kListModeButton = 1752;
// Slots of the current bank that auditions overwrite: whatever they held is replaced by the next
// sound or video tried out.
constexpr int kPreListenSlot = 23, kVideoPreviewSlot = 22;
constexpr const char* kPlayListFilter = "LIST Files|*.mpl||";
// Stands for no row. It is far below any list index, and also differs from the -1 of an empty
// selection.
constexpr int kNoIndex = -0x7FFF;

// Compares the end of the path without regard to case, so the caller includes the dot: "CLIP.AVI"
// matches ".avi". A path shorter than the extension never matches.
bool HasExtension(const std::string& path, const char* ext) {
    const size_t n = std::strlen(ext);
    return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

// Keeps the dot in the result. A dot that belongs to a folder does not count: "C:/mix.old/song"
// gives an empty string, "C:/mix.old/song.wav" gives ".wav".
std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot))
        return {};
    return path.substr(dot);
}

// Keeps the last separator, so a file name can be added directly: "C:/Music/a.wav" gives
// "C:/Music/". A bare name gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// False also for a path that has no translation to the file system. The error_code form makes a
// failing lookup count as absent instead of throwing.
bool LocalFileExists(const std::string& studioPath) {
    const std::string local = StudioFilePath(studioPath);
    std::error_code ec;
    return !local.empty() && std::filesystem::exists(Utf8FromCp1252(local), ec);
}

// Counts whole rows only: a height of 200 with rows of 16 gives 12. The max guards the division
// against a row height of 0.
int VisibleRows(const CMyListBox& list) {
    return list.clientRect().height() / std::max(1, list.getItemHeight());
}

} // namespace

// Paths in memory are in the code page; the data folder comes in UTF-8.
std::string LibraryFolder() {
    return Cp1252FromUtf8(DataFolder("Tracvel")) + "/Library";
}

std::string MyMusicFolder() {
    return Cp1252FromUtf8(DataFolder("Tracvel")) + "/My Music";
}

// The return value says whether the message was dealt with here; false lets it go on. *result is
// the answer for the sender and stays 0 except for the two drop messages.
bool CTolvarDlg::OnListMessage(uint32_t msg, WParam wp, LParam lp, LResult* result) {
    *result = 0;
    auto* info = reinterpret_cast<ListDragInfo*>(lp);
    switch (msg) {
    case WM_SKIN_QUERY_DROP:
        *result = OnQueryDropTarget(static_cast<int>(wp), info);
        return true;
    case WM_SKIN_DO_DROP:
        OnDropOnTarget(static_cast<int>(wp), info);
        *result = 1;
        return true;
    case WM_LIST_DROP:
        OnDropOnList(static_cast<uint32_t>(wp), info);
        return true;
    case WM_PROGRAM_CHANGE:
        if (CSetupBank* bank = CurrentBank(); bank && lp) {
            (void)bank->AssignPathToSlot(static_cast<int>(wp), reinterpret_cast<const char*>(lp));
            UpdateSlotDisplay(static_cast<int>(wp), 1, 1, CurrentDeck());
        }
        return true;
    case WM_LIST_DELETE_KEY:
        RemovePlayListEntry(static_cast<int>(wp));
        return true;
    case WM_DRIVE_VOLUME_CHANGED:
        OnDriveChanged(static_cast<int>(wp));
        return true;
    // A change only starts the timer, and the list is refilled when it fires, so changes that come
    // in quick succession need not each list the folder.
    case WM_FOLDER_CHANGED:
        setTimer(kFolderTimer, kFolderRestMs);
        return true;
    case WM_TIMER:
        if (wp != kFolderTimer)
            return false;
        // Stopped at its first tick, which makes it a one-shot until the next folder change.
        killTimer(kFolderTimer);
        RefillFileList();
        return true;
    // The watcher is moved to the new folder, but false is returned so that other handlers still
    // see the message.
    case WM_LIST_CHANGED:
        if (static_cast<int>(wp) == IDC_WAVE_LIST)
            FollowFileListFolder();
        return false;
    // The low 16 bits of wp hold the scroll code, the next 16 the position.
    case WM_VSCROLL:
        if (auto* slider = reinterpret_cast<Window*>(lp))
            OnVScroll(slider->id(), static_cast<int>(wp & 0xFFFF),
                      static_cast<int>((wp >> 16) & 0xFFFF));
        return false;
    case WM_COMMAND:
        return OnListCommand(static_cast<int>(LoWord(wp)), static_cast<int>(HiWord(wp)));
    default:
        return false;
    }
}

// Deals with selection changes of all three lists but with double clicks of the file list alone. A
// double click on the play list returns false here and is handled by OnDeckMessage.
bool CTolvarDlg::OnListCommand(int id, int code) {
    if (id == IDC_WAVE_LIST || id == IDC_DIR_LIST || id == IDC_PLAY_LIST) {
        if (code == LBN_SELCHANGE) {
            if (id == IDC_WAVE_LIST)
                OnFileListSelChange();
            else if (id == IDC_DIR_LIST)
                OnDirListSelChange();
            else
                OnPlayListSelChange();
            return true;
        }
        if (code == LBN_DBLCLK && id == IDC_WAVE_LIST) {
            OnFileListDblClk();
            return true;
        }
        return false;
    }
    return false;
}

void CTolvarDlg::ScrollListPage(int list, bool up) {
    CMyListBox* box = skin_.List(list);
    if (!box)
        return;
    box->ScrollPage(up ? 2 : 1);
    if (list == IDC_PLAY_LIST) {
        AfterPlayListScroll();
        return;
    }
    // The slider runs opposite to the list: its maximum is the top row. With a maximum of 40 and
    // row 10 on top it stands at 30.
    if (auto* s = skin_.Control<CSkinSlider>(kFileScroller); s && list == IDC_WAVE_LIST)
        s->SetPos(s->GetMax() - box->getTopIndex());
    box->setFocus();
}

// Shared end of the page and row scrolling, bringing the deck markers and the scroller in line
// with the new top row. The focus moves to the list only if a song is selected.
void CTolvarDlg::AfterPlayListScroll() {
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    if (!songs)
        return;
    if (songs->getCurSel() >= 0)
        songs->setFocus();
    ScrollListToDecks(false);
    if (auto* s = skin_.Control<CSkinSlider>(kPlayListScroller))
        s->SetPos(s->GetMax() - songs->getTopIndex());
}

void CTolvarDlg::ScrollPlayListRowDown() {
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    if (!songs)
        return;
    // Moves only while rows remain below: with 12 visible rows and 20 songs the top row stops at
    // 8.
    if (songs->getTopIndex() + VisibleRows(*songs) < songs->getCount())
        songs->setTopIndex(songs->getTopIndex() + 1);
    AfterPlayListScroll();
}

void CTolvarDlg::ScrollPlayListRowUp() {
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    if (!songs)
        return;
    if (songs->getTopIndex() > 0)
        songs->setTopIndex(songs->getTopIndex() - 1);
    AfterPlayListScroll();
}

void CTolvarDlg::FollowFileListFolder() {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!files)
        return;
    // Created at the first use and then kept. Its callback only posts a message, so the refill
    // runs from the window's message handling.
    if (!folderWatcher_)
        folderWatcher_ =
            std::make_unique<FolderWatcher>([this] { postMessage(WM_FOLDER_CHANGED, 0, 0); });
    // An FTP folder is not watched; a CD's root has no folder.
    const std::string local =
        files->IsFtpMode() ? std::string() : StudioFilePath(files->GetCurrentFolder());
    (void)folderWatcher_->watch(local.empty() ? std::string() : Utf8FromCp1252(local));
}

// The same folder listed again, the view and the selection kept where the
// entries still are.
void CTolvarDlg::RefillFileList() {
    // FTP folders and a list without a folder are not refilled.
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!files || files->IsFtpMode() || files->GetCurrentFolder().empty())
        return;
    // Taken before FillList replaces the rows. The selection is remembered by its text, because
    // files added or removed above it shift its number.
    const int top = files->getTopIndex();
    const int selected = files->getCurSel();
    const std::string text = selected >= 0 ? files->getText(selected) : std::string();
    if (!files->FillList(files->GetCurrentFolder(), files->LastFillAttributes()))
        return;
    // A shorter folder pulls the old top row back to the last row: top 40 with 10 files left
    // becomes 9. An empty list gives 0.
    files->setTopIndex(std::min(top, std::max(0, files->getCount() - 1)));
    if (const int again = text.empty() ? -1 : files->FindText(text); again >= 0)
        files->setCurSel(again);
    UpdateFileScroller();
}

bool CTolvarDlg::PreListenSounds() const {
    return preListenVoice_ >= 0;
}

// Can be called at any time, as a negative voice means nothing sounds. The voice number is
// forgotten even without an engine, so it is never released twice.
void CTolvarDlg::StopPreListen() {
    if (preListenVoice_ < 0)
        return;
    if (CSoundEngine* e = Engine()) {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        e->ReleaseVoice(preListenVoice_);
    }
    preListenVoice_ = -1;
}

// Another row in the file list silences the sound that was being tried out.
void CTolvarDlg::OnFileListSelChange() {
    StopPreListen();
}

// Auditions the clicked file: sounds play at once through the pre-listen slot, .avi files go to
// the video monitor. Folder rows, files of no known type and double clicks during a render do
// nothing.
void CTolvarDlg::OnFileListDblClk() {
    if (CSoundEngine* e = Engine(); e && e->IsRenderBusy())
        return;
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!files || files->getCurSel() < 0)
        return;
    const int index = files->getCurSel();
    const std::string path = files->GetItemPath(index);
    const std::string text = files->getText(index);
    if (path.empty() || text.empty() || text[0] == '[')
        return;
    // A video goes to the video preview, although the media road could
    // play its sound.
    const bool video = HasExtension(path, ".avi");
    FileEntry entry{};
    if (CMediaIO* io = GetMediaIO(); io && !video)
        (void)io->FillFileEntry(path.c_str(), &entry);
    if (!video && GetFileEntryType(&entry)) {
        // A second double click on the entry that sounds stops it.
        const bool stopped = PreListenSounds();
        // stopped has to be read before this call, which clears the voice it is taken from.
        StopPreListen();
        preListenActive_ = true;
        // Both conditions are needed. Row 5 clicked while row 5 sounds just stops it; row 7
        // clicked while row 5 sounds switches to row 7.
        if (!(stopped && preListenIndex_ == index)) {
            PreListenAudio(entry);
            preListenIndex_ = index;
        } else {
            preListenIndex_ = kNoIndex;
        }
        return;
    }
    if (!video)
        return;
    // Sounding slots are released first, then the monitor is opened for the preview.
    StopSlotNotes();
    ShowVideoMonitor(true);
    // A second double click on the entry that shows stops it.
    bool stopped = false;
    if (CSetupBank* bank = CurrentBank()) {
        SetupSlot* slot = bank->GetSlot(kVideoPreviewSlot);
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        // Only the playing flag is cleared, so the slot keeps its video and streams. The monitor
        // gets the changed settings under the same lock and is redrawn.
        if (slot->kind == kSlotVideo && (slot->player.videoState & kVideoPlaying)) {
            slot->player.videoState &= ~kVideoPlaying;
            if (CVideoMonitorWnd* monitor = videoMonitor_.get()) {
                monitor->Video().SetVideoSettings(slot->player);
                monitor->Video().invalidate(false);
            }
            stopped = true;
        }
    }
    // If another row was showing, it has been stopped above and the new one is loaded below.
    if (stopped && previewIndex_ == index) {
        previewIndex_ = kNoIndex;
        return;
    }
    PreviewVideo(path);
    previewIndex_ = index;
}

// Loads a video into the preview slot of the current bank and starts it in the monitor. The slot
// is emptied first, and emptied again if the loading fails.
void CTolvarDlg::PreviewVideo(const std::string& path) {
    CSetupBank* bank = CurrentBank();
    CVideoMonitorWnd* monitor = videoMonitor_.get();
    if (!bank || !monitor)
        return;
    SetupSlot* slot = bank->GetSlot(kVideoPreviewSlot);
    // What the slot held is given back according to its kind: the stream range of a video, under
    // the video lock, or the sample data of anything else.
    if (slot->kind == kSlotVideo) {
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        ReleaseSlotVideoStreams(&slot->player, slot->player.firstStream, slot->player.streamEnd,
                                bank->GetData());
    } else if (slot->wave.sampleData) {
        FreeSlotData(slot);
    }
    // Has to follow the release, which reads the stream range and the sample pointer from the
    // slot.
    ResetSlot(slot);
    // The slot plays for the monitor only: it stays inactive, so no note
    // of a pad or the keyboard reaches it.
    if (!bank->LoadSlotVideo(kVideoPreviewSlot, path.c_str(), 0, true, 0) ||
        !bank->LoadSlotVideoFile(kVideoPreviewSlot, 0)) {
        // The second load can fail after the first has already opened streams, so these are
        // released before the slot is reset.
        std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
        if (slot->kind == kSlotVideo)
            ReleaseSlotVideoStreams(&slot->player, slot->player.firstStream, slot->player.streamEnd,
                                    bank->GetData());
        ResetSlot(slot);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    // The first step of the monitor's render shows the first frame.
    slot->player.currentFrame = slot->player.playStart - 1;
    // Set only after both loads succeeded, so the monitor is never told to play a slot without a
    // file.
    slot->player.videoState |= kVideoPlaying;
    monitor->Video().SetVideoSettings(slot->player);
    monitor->Video().invalidate(false);
}

// Sends each active slot a MIDI note-off for its own root note: status 0x80 in the low byte and
// the note in the next, so root note 60 gives 0x3C80. MIDI zone slots are passed over.
void CTolvarDlg::StopSlotNotes() {
    CSetupBank* bank = CurrentBank();
    if (!bank)
        return;
    for (int s = 0; s < kSlotsPerBank; ++s) {
        SetupSlot* slot = bank->GetSlot(s);
        if (slot->active && slot->kind != kSlotMidiZone)
            bank->DispatchMidiEvent(0x80u | (slot->rootNote << 8));
    }
}

void CTolvarDlg::PreListenAudio(const FileEntry& entry) {
    CSetupBank* bank = CurrentBank();
    CSoundEngine* engine = Engine();
    if (!bank || !engine)
        return;
    // Held over both the assignment and the start, so no other holder of the engine lock gets in
    // between them.
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (!bank->AssignEntryToSlot(kPreListenSlot, &entry))
        return;
    SetupSlot* slot = bank->GetSlot(kPreListenSlot);
    // An audition plays once through, even if the file is marked to loop.
    slot->wave.playFlags &= ~kPlayLooped;
    // Starts at -1, so if PlaySlot leaves it alone, preListenVoice_ goes on meaning that nothing
    // sounds.
    int16_t voice = -1;
    engine->PlaySlot(slot, &voice, static_cast<int>(slot->rootNote), 127, 0);
    preListenVoice_ = voice;
}

// Shows the folder or drive picked in the folder list in the file list. Rows have the form
// "[name]", "[..]" or "[-d-]"; a row that is too short or lacks the brackets is ignored.
void CTolvarDlg::OnDirListSelChange() {
    CMyListBox* dirs = skin_.List(IDC_DIR_LIST);
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!dirs || !files || dirs->getCurSel() < 0)
        return;
    const std::string text = dirs->getText(dirs->getCurSel());
    if (text.size() < 3 || text.front() != '[' || text.back() != ']')
        return;
    // Strips the brackets: "[Music]" becomes "Music" and "[-d-]" becomes "-d-", whose second
    // character is the drive letter.
    const std::string name = text.substr(1, text.size() - 2);
    std::string target;
    bool readyDrive = false;
    if (name == "..") {
        target = dirs->GetCurrentFolder();
    } else if (name.size() >= 2 && name.front() == '-' && name.back() == '-') {
        const char letter = name[1];
        if (Drives().find(letter)) {
            char root[8];
            std::snprintf(root, sizeof root, "%c:/",
                          std::toupper(static_cast<unsigned char>(letter)));
            target = root;
            // A known drive also becomes the instrument path and takes the file list out of FTP
            // mode.
            settings_.instrumentPath = root;
            files->SetFtpMode(false);
            readyDrive = true;
        } else {
            target = text;
        }
    } else {
        settings_.instrumentPath = dirs->GetCurrentFolder();
        // Joined without a separator, so the current folder is expected to end in one.
        target = dirs->GetCurrentFolder() + name;
    }
    // A known drive that can't be listed brings the not-ready message. Any other failure returns
    // the file list to the folder in settings_.wavePath.
    if (!files->FillList(target, kWaveListKind)) {
        if (readyDrive)
            MessageBoxId(IDS_DRIVE_NOT_READY);
        else
            files->FillList(settings_.wavePath, kWaveListKind);
    }
    // Shows the folder the list has now, which after a failed fill differs from the target.
    if (auto* path = skin_.Control<CSkinText>(IDC_PATH_NAME))
        path->SetText(files->GetCurrentFolder());
}

void CTolvarDlg::OnPlayListSelChange() {
    CPlayList* list = skin_.PlayList();
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    if (!list || !songs || list->GetCount() == 0)
        return;
    const int index = songs->getCurSel();
    // A missing deckPlayState callback counts as not playing, so the selection then goes to deck
    // 0.
    const bool plays[2] = {list->deckPlayState && list->deckPlayState(0) != 0,
                           list->deckPlayState && list->deckPlayState(1) != 0};
    // The selected song goes to the first deck that is not playing. With both playing their
    // entries stay as they are, and the list is only redrawn.
    if (!plays[0])
        list->SetDeckEntry(index, 0);
    else if (!plays[1])
        list->SetDeckEntry(index, 1);
    else
        songs->invalidate();
    ScrollListToDecks(false);
}

void CTolvarDlg::OnDelete() {
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    if (songs)
        RemovePlayListEntry(songs->getCurSel());
}

void CTolvarDlg::RemovePlayListEntry(int index) {
    CPlayList* list = skin_.PlayList();
    if (!list || list->GetCount() == 0 || index < 0 || index >= list->GetCount())
        return;
    // A deck on the removed entry moves back one; decks behind it keep
    // their songs, so their numbers go down by one.
    int entry[2] = {list->GetDeckEntry(0), list->GetDeckEntry(1)};
    // With entry 3 removed, decks on 3 and 5 move to 2 and 4 and a deck on 1 stays. A deck on
    // entry 0 stays at 0.
    for (int& e : entry)
        if (e >= index)
            e = std::max(0, e - 1);
    list->RemoveEntry(index);
    for (int d = 0; d < 2; ++d)
        list->SetDeckEntry(entry[d], d);
    UpdateListInfo();
    ScrollListToDecks(false);
}

// Rows dragged from the play list carry only their index, so the path is looked up in the list;
// other sources bring it as text.
std::string CTolvarDlg::DraggedPath(const ListDragInfo& info) const {
    if (info.sourceId == static_cast<uint32_t>(IDC_PLAY_LIST)) {
        std::string path;
        if (CPlayList* list = skin_.PlayList())
            list->GetEntryPath(&path, info.sourceIndex, false);
        return path;
    }
    return info.text;
}

// Answers 1 for a drop that is taken, 2 for one that is refused and 0 for a control that takes no
// drops. OnDropOnTarget asks again before it loads, so both follow one rule.
int CTolvarDlg::OnQueryDropTarget(int target, const ListDragInfo* info) {
    if (!info)
        return 0;
    const std::string path = DraggedPath(*info);
    const std::string ext = ExtensionOf(path);
    if (DeckOfControl(target) >= 0) {
        // A deck refuses everything while a setup is still loading.
        if (decks_ && !decks_->SetupLoadIdle())
            return 2;
        FileEntry entry{};
        if (CMediaIO* io = GetMediaIO())
            (void)io->FillFileEntry(path.c_str(), &entry);
        return GetFileEntryType(&entry) || IsSetupFilePath(path.c_str()) ? 1 : 2;
    }
    if (target == kVideoButton[0] || target == kVideoButton[1])
        return strcasecmp(ext.c_str(), ".avi") == 0 ? 1 : 2;
    return 0;
}

void CTolvarDlg::OnDropOnTarget(int target, const ListDragInfo* info) {
    if (!info || !decks_)
        return;
    if (const int d = DeckOfControl(target); d >= 0) {
        // What the query refused is not loaded either.
        if (!decks_->SetupLoadIdle() || OnQueryDropTarget(target, info) != 1)
            return;
        FileEntry entry{};
        if (info->entry)
            entry = *info->entry;
        else if (CMediaIO* io = GetMediaIO())
            (void)io->FillFileEntry(DraggedPath(*info).c_str(), &entry);
        (void)decks_->LoadDroppedEntry(entry, d);
        return;
    }
    // The two video buttons stand for slots 16 and 17 of the deck that is current at the moment of
    // the drop.
    for (int v = 0; v < 2; ++v)
        if (target == kVideoButton[v]) {
            if (OnQueryDropTarget(target, info) != 1)
                return;
            FileEntry entry{};
            if (info->entry)
                entry = *info->entry;
            else if (CMediaIO* io = GetMediaIO())
                (void)io->FillFileEntry(DraggedPath(*info).c_str(), &entry);
            // The media code may leave the path empty for a video, so the dragged path is filled
            // in; the slot is loaded from it.
            if (!entry.path[0])
                SetEntryText(entry.path, DraggedPath(*info));
            AssignEntryToSlot(16 + v, decks_->CurrentDeck(), entry);
        }
}

// Puts an entry into one slot of a deck's bank. An entry without a known type and a deck without a
// bank are ignored. Videos on slots 16 and 17 take the LoadVideoPad road, the rest is assigned
// under the engine lock.
void CTolvarDlg::AssignEntryToSlot(int slot, int deck, const FileEntry& entry) {
    FileEntry copy = entry;
    if (!GetFileEntryType(&copy))
        return;
    CSetupBank* bank = gSetupBanks[deck & 1].load();
    if (!bank)
        return;
    if ((slot == 16 || slot == 17) && HasExtension(copy.path, ".avi"))
        LoadVideoPad(*bank, slot, copy);
    else {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        (void)bank->AssignEntryToSlot(slot, &copy);
    }
    if (CVideoMonitorWnd* monitor = videoMonitor_.get())
        monitor->Video().invalidate(false);
}

// A video on a video pad plays its pictures, as a setup's video slot does:
// the pad's keys (video 1 or 2), its streams opened, active.
void CTolvarDlg::LoadVideoPad(CSetupBank& bank, int slot, const FileEntry& entry) {
    SetupSlot* s = bank.GetSlot(slot);
    // Old sample data is freed and the wave fields set up anew, so the video does not start on the
    // remains of a sample.
    if (s->kind == kSlotSample || s->wave.sampleData) {
        FreeSlotData(s);
        InitWaveInfo(&s->wave);
        s->kind = kSlotMidiZone;
    }
    // The third argument is the video number: slot 16 gives 1 and slot 17 gives 2.
    if (!bank.LoadSlotVideo(slot, entry.path.c_str(), slot - 15, true, 0)) {
        // After a failed load only a slot that is not a video is reset; one whose kind is video is
        // left as it is.
        if (s->kind != kSlotVideo)
            ResetSlot(s);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(gVideoListLock);
    s->file = entry;
    s->active = 1;
    const float tempo = CSetupBank::GetSampleTempo(s->filePath);
    // A file without a tempo of its own takes the tempo of the setup. The cast drops any fraction,
    // so 120.7 is stored as 120.
    s->sampleTempo = static_cast<uint32_t>(tempo > 0 ? tempo : bank.GetData()->tempo);
}

// Downloads the file behind an entry of an FTP listing and points the entry at the local copy.
// Nothing happens outside FTP mode, without a session or when the file is already there, so
// callers may pass any entry.
void CTolvarDlg::FetchFtpEntry(FileEntry* entry) {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!entry || !files || !files->IsFtpMode() || !ftp_ || LocalFileExists(entry->path))
        return;
    // Only a plain base name is fetched, into the download folder.
    if (!IsSafeDownloadName(entry->name))
        return;
    std::string remote = files->FtpFolder();
    if (!remote.empty() && remote.back() != '/')
        remote += '/';
    const std::string local = files->DownloadFolder() + entry->name;
    // The entry is read again only after a download that returned 1; otherwise it stays as it
    // came.
    if (ftp_->DownloadFile(remote + entry->name, Utf8FromCp1252(local)) == 1)
        if (CMediaIO* io = GetMediaIO())
            (void)io->FillFileEntry(local.c_str(), entry);
}

void CTolvarDlg::OnDropOnList(uint32_t targetAndIndex, const ListDragInfo* info) {
    const int target = static_cast<int>(targetAndIndex & 0xFFFF);
    // The row comes in the high 16 bits as a signed number: 0xFFFF is row -1, not 65535.
    const int index = static_cast<int>(static_cast<int16_t>((targetAndIndex >> 16) & 0xFFFF));
    CPlayList* list = skin_.PlayList();
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    if (target != IDC_PLAY_LIST || !info || !list || !songs)
        return;
    const int top = songs->getTopIndex();
    FileEntry entry{};
    if (info->entry)
        entry = *info->entry;
    else if (CMediaIO* io = GetMediaIO())
        (void)io->FillFileEntry(info->text.c_str(), &entry);
    // Has to come before the path is read, as a download changes it to the local file.
    FetchFtpEntry(&entry);
    const std::string path = entry.path[0] ? std::string(entry.path) : info->text;
    // A dropped play list file is added song by song at the end and ignores the drop row; any
    // other file goes in at that row.
    if (!HasExtension(path, ".mpl")) {
        list->InsertEntry(entry, index);
        settings_.setupPath = FolderOf(path);
    } else {
        list->AppendFromFile(path);
    }
    // Changing the list may move the view, so the earlier top row is set again.
    songs->setTopIndex(top);
    UpdateListInfo();
}

// Prepares the title, filter and start folder that loading and saving share. The dialog needs a
// file-system folder, so the library folder is translated and used as it stands if there is no
// translation.
FileDialogOptions CTolvarDlg::PlayListDialog(bool open) const {
    FileDialogOptions o;
    // A save dialog takes new names; it asks before replacing a file.
    o.open = open;
    o.title = LoadResString(open ? IDS_OPEN_PLAY_LIST : IDS_SAVE_PLAY_LIST);
    o.filter = kPlayListFilter;
    const std::string folder =
        settings_.libraryPath.empty() ? LibraryFolder() : settings_.libraryPath;
    const std::string local = StudioFilePath(folder);
    o.folder = local.empty() ? folder : local;
    return o;
}

void CTolvarDlg::OnLoadList() {
    CPlayList* list = skin_.PlayList();
    if (!list)
        return;
    FileDialogOptions o = PlayListDialog(true);
    if (!RunFileDialog(this, o))
        return;
    list->LoadFromFile(o.path);
    settings_.libraryPath = FolderOf(o.path);
    UpdateListInfo();
}

void CTolvarDlg::OnSaveList() {
    CPlayList* list = skin_.PlayList();
    if (!list)
        return;
    FileDialogOptions o = PlayListDialog(false);
    // Offers the title of the list as the file name.
    list->GetListTitle(&o.name);
    if (!RunFileDialog(this, o))
        return;
    std::string path = o.path;
    // Only a name without any extension gets ".mpl"; one typed with another extension is kept.
    if (ExtensionOf(path).empty())
        path += ".mpl";
    (void)list->SaveToFile(path);
    settings_.libraryPath = FolderOf(path);
}

// Empties the list and sets the decks back to their first places, deck 0 on entry 0 and deck 1 on
// entry 1.
void CTolvarDlg::OnClearList() {
    CPlayList* list = skin_.PlayList();
    if (!list)
        return;
    list->RemoveAll();
    list->FillListBox();
    list->SetDeckEntry(0, 0);
    list->SetDeckEntry(1, 1);
    UpdateListInfo();
    ScrollListToDecks(false);
}

// Adds the files of the file list, all or only the selected ones, to the play list from the
// selected song onwards. Folder rows are skipped and FTP files are downloaded first.
void CTolvarDlg::CopyToPlayList(bool selectedOnly) {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    CPlayList* list = skin_.PlayList();
    if (!files || !songs || !list)
        return;
    const int top = songs->getTopIndex();
    int at = songs->getCurSel();
    if (files->getCount() == 0) {
        UpdateListInfo();
        return;
    }
    // Songs go in by runs, so the box is refilled once per run rather than
    // once per song.
    std::vector<FileEntry> run;
    auto flush = [&] {
        if (run.empty())
            return;
        // The returned position is where the next run goes in, so several runs keep the order of
        // the file list.
        at = list->InsertEntries(run, at);
        run.clear();
    };
    for (int i = 0; i < files->getCount(); ++i) {
        if (selectedOnly && !files->getSel(i))
            continue;
        const std::string text = files->getText(i);
        if (!text.empty() && text[0] == '[')
            continue;
        FileEntry entry{};
        if (const FileEntry* e = files->GetFileEntry(i))
            entry = *e;
        else if (CMediaIO* io = GetMediaIO())
            (void)io->FillFileEntry(files->GetItemPath(i).c_str(), &entry);
        FetchFtpEntry(&entry);
        const std::string path = entry.path[0] ? std::string(entry.path) : files->GetItemPath(i);
        if (HasExtension(path, ".mpl")) {
            // The songs gathered so far go in before the list file is appended, so the two are not
            // mixed up.
            flush();
            list->AppendFromFile(path);
        } else {
            run.push_back(entry);
            settings_.setupPath = FolderOf(path);
        }
    }
    flush();
    songs->setTopIndex(top);
    if (auto* s = skin_.Control<CSkinSlider>(kPlayListScroller))
        s->SetPos(s->GetMax() - songs->getTopIndex());
    UpdateListInfo();
}

// Opens the first CD-ROM drive from C to Y whose root can be read and has an entry; empty or
// unreadable drives are passed over.
void CTolvarDlg::OnScanCd() {
    for (char letter = 'C'; letter <= 'Y'; ++letter) {
        if (Drives().type(letter) != DriveType::CdRom)
            continue;
        // "%c:\*.* ": the trailing blank matches as the system's search did,
        // so any entry of the root qualifies.
        std::string root;
        if (!Drives().translate(std::string{letter, ':', '/'}, &root))
            continue;
        std::error_code ec;
        std::filesystem::directory_iterator it(Utf8FromCp1252(root), ec);
        if (ec || it == std::filesystem::directory_iterator())
            continue;
        CMyListBox* dirs = skin_.List(IDC_DIR_LIST);
        if (!dirs)
            return;
        // Drive rows use small letters, so drive D is looked up as "[-d-]".
        char text[8];
        std::snprintf(text, sizeof text, "[-%c-]",
                      std::tolower(static_cast<unsigned char>(letter)));
        const int at = dirs->FindText(text);
        if (at < 0)
            return;
        dirs->setCurSel(at);
        // Called directly to list the drive, as if its row had been clicked.
        OnDirListSelChange();
        return;
    }
}

// Works as a switch: with a session at hand the file list returns to the local drive C, without
// one a session is opened and its files are listed.
void CTolvarDlg::OnScanFtp() {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!files)
        return;
    if (ftp_) {
        files->SetFtpMode(false);
        ShowFolderInFileList("C:/");
        return;
    }
    // A factory, when one is set, supplies the session in place of the dialog.
    if (ftpSessionFactory) {
        ftp_ = ftpSessionFactory();
    } else {
        CFtpDownloadDlg connect(this, &ftp_, &settings_.ftpSites, settings_.ftpAnonymousPassword);
        // The dialog writes its session straight into ftp_, so it is dropped again unless the
        // dialog ends with OK.
        if (connect.doModal() != platform::IDOK)
            ftp_.reset();
    }
    if (ftp_) {
        files->SetFtpSession(ftp_.get());
        files->SetFtpMode(true);
    }
}

// The window owns the session and the file list gets only a plain pointer, which has to be renewed
// whenever ftp_ changes.
void CTolvarDlg::SetFtpSession(std::unique_ptr<CFtpSession> session) {
    ftp_ = std::move(session);
    if (CMyListBox* files = skin_.List(IDC_WAVE_LIST))
        files->SetFtpSession(ftp_.get());
}

void CTolvarDlg::ShowFolderInFileList(const std::string& folder) {
    if (CMyListBox* files = skin_.List(IDC_WAVE_LIST))
        files->FillList(folder, kWaveListKind);
}

void CTolvarDlg::OnDriveChanged(int drive) {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (!files)
        return;
    const std::string folder = files->GetCurrentFolder();
    // Drives are counted from 0 for A, so 3 is drive D. Only a change of the drive now listed
    // matters.
    if (folder.size() < 3 || std::tolower(static_cast<unsigned char>(folder[0])) != 'a' + drive)
        return;
    // Goes back to the root, "D:/Live/" to "D:/", because the folder may not exist on the new
    // disc.
    files->FillList(folder.substr(0, 3), kWaveListKind);
}

// Serves the scrollers of the two lists and the deck markers beside the play list. These sliders
// count downwards, so max - position is the row.
void CTolvarDlg::OnVScroll(int id, int code, int position) {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    CPlayList* list = skin_.PlayList();
    auto* slider = skin_.Control<CSkinSlider>(id);
    if (!slider)
        return;
    const int max = slider->GetMax();
    if (id == kFileScroller && files) {
        files->setTopIndex(max - position);
        return;
    }
    if (id == kPlayListScroller && songs) {
        songs->setTopIndex(max - position);
        ScrollListToDecks(false);
        return;
    }
    for (int d = 0; d < 2; ++d) {
        if (id != kDeckMarker[d] || !songs || !list)
            continue;
        // With this code the marker's entry is loaded and not moved again; the other codes only
        // move it.
        if (code == 4) {
            ReloadDeckEntry(d);
            return;
        }
        // Codes 6 and 7 scroll the list a row down or up before the entry is worked out, so the
        // marker can go beyond the visible rows.
        if (code == 6 && songs->getTopIndex() + VisibleRows(*songs) < songs->getCount())
            songs->setTopIndex(songs->getTopIndex() + 1);
        else if (code == 7 && songs->getTopIndex() > 0)
            songs->setTopIndex(songs->getTopIndex() - 1);
        // The marker's row is added to the top row: with top 5, maximum 11 and position 8 the deck
        // gets entry 8. The min holds it to the last song.
        if (list->GetCount() > 0)
            list->SetDeckEntry(
                std::min(list->GetCount() - 1, songs->getTopIndex() + (max - position)), d);
        return;
    }
}

void CTolvarDlg::ReloadDeckEntry(int deck) {
    CPlayList* list = skin_.PlayList();
    if (!list || !decks_ || list->GetCount() == 0 || list->GetDeckEntry(deck) < 0)
        return;
    FileEntry* entry = list->GetEntry(list->GetDeckEntry(deck), true);
    if (!entry)
        return;
    // A song that is already loaded is left alone, so touching the marker does not interrupt it.
    if (CSetupBank* bank = gSetupBanks[deck & 1].load(); bank && bank->IsEntryLoaded(entry))
        return;
    decks_->StopDeck(deck);
    (void)decks_->LoadEntryToDeck(*entry, deck, false);
}

// Moves the deck entries by step and goes on playing on the deck that was playing. The first
// playing deck ends the loop: if deck 0 plays, deck 1 keeps its entry; if only deck 1 plays, both
// move.
void CTolvarDlg::OnSkip(int step) {
    CPlayList* list = skin_.PlayList();
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    if (!list || !songs || !decks_)
        return;
    // An empty list gives 0, which keeps the clamp below valid.
    const int last = std::max(0, list->GetCount() - 1);
    for (int d = 0; d < 2; ++d) {
        const bool played = list->deckPlayState && (list->deckPlayState(d) & 1) != 0;
        if (played)
            decks_->StopDeck(d);
        // Stops at the ends without wrapping round: step -1 from entry 0 stays at 0.
        const int i = std::clamp(list->GetDeckEntry(d) + step, 0, last);
        list->SetDeckEntry(i, d);
        // Scrolls only when the new entry lies outside the visible rows: up to the entry itself,
        // but down by a single row.
        if (step < 0 && i < songs->getTopIndex())
            songs->setTopIndex(i);
        else if (step > 0 && i > songs->getTopIndex() + VisibleRows(*songs) - 1)
            songs->setTopIndex(songs->getTopIndex() + 1);
        if (played) {
            decks_->PlayListEntryOnDeck(d);
            return;
        }
    }
    ScrollListToDecks(false);
    if (auto* s = skin_.Control<CSkinSlider>(kPlayListScroller))
        s->SetPos(s->GetMax() - songs->getTopIndex());
}

// Mode 1 ends list play and mode 2 fills the list box again. In both, one button is changed per
// call: if the mode's own button is already down the other is released, otherwise the own one is
// pressed.
void CTolvarDlg::SetListMode(int mode) {
    auto check = [this](int id) {
        auto* b = dynamic_cast<ButtonControl*>(item(id));
        return b && b->getCheck() != 0;
    };
    auto post = [this](int id, int state) {
        if (Window* b = item(id))
            b->postMessage(BM_SETCHECK, static_cast<uintptr_t>(state), 0);
    };
    if (mode == 1) {
        listPlay_ = false;
        if (check(kSongModeButton))
            post(kListModeButton, 0);
        else
            post(kSongModeButton, 1);
    } else if (mode == 2) {
        if (CPlayList* list = skin_.PlayList())
            list->FillListBox();
        if (check(kListModeButton))
            post(kSongModeButton, 0);
        else
            post(kListModeButton, 1);
    }
    listMode_ = mode;
    // The decks' song area, (206, 0) to (626, 327), and what lies in it.
    invalidate(true);
}

} // namespace studio
