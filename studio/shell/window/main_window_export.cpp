/*
 * Encodes play list songs or file list rows to audio files, writes the current song as MP3, burns
 * CDs and opens linked programs and pages. BindExportCommands fills exportServices with the
 * default functions and registers the handlers with their conditions. The handlers that render or
 * burn do their work between EnterExport and LeaveExport, which set and clear exporting_ and the
 * engine's busy flag. OnMakeMp3 and OnFileRip gather ExportItems for EncodeItems, which puts each
 * song on deck 0, encodes that deck's bank, checks the file and tags MP3s. gRenderCancelled, set
 * by OnWriteSongMp3 during a render, ends that loop.
 */
#include "studio/shell/window/main_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/codepage.h"
#include "platform/core/start_program.h"
#include "platform/profile/folders.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/shell_open.h"
#include "resources/studio/resource.h"
#include "studio/cd/cddb/cddb_link.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/dialogs/cd_document.h"
#include "studio/cd/encode/encode_backends.h"
#include "studio/cd/encode/encoder_dialog.h"
#include "studio/cd/encode/output_name.h"
#include "studio/cd/toc/on_the_fly_source.h"
#include "studio/cd/toc/play_list_toc.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/media/id3_tag.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/skin/skin_text.h"

namespace studio {

using namespace platform;

namespace {

// Numbers 2 and 4, the MP3 cases of DefaultEncode, get their extension through the default, as any
// number not listed here would.
const char* EncoderExtension(int encoder) {
    switch (encoder) {
    case 1:
        return "wav";
    case 8:
        return "wma";
    case 16:
        return "mpg";
    default:
        return "mp3";
    }
}

// Decides whether EncodeItems writes a tag, so WAVE, WMA and MP2 files go without one. The two
// numbers have to match the MP3 cases in DefaultEncode.
bool IsMp3(int encoder) {
    return encoder == 2 || encoder == 4;
}

// What stood at a path before an encode, to tell a file this run wrote
// from an older one of that name.
struct FileMark {
    // Stays false when stat fails: a path that can't be read counts as absent, and the fields
    // below keep their zeros.
    bool exists = false;
    ino_t inode = 0;
    struct timespec modified {};
    off_t size = 0;
};

// Expects a file-system path, since stat knows nothing of drive letters; EncodeItems converts with
// LocalPath first.
FileMark MarkOf(const std::string& path) {
    FileMark m;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        m.exists = true;
        m.inode = st.st_ino;
        m.modified = st.st_mtim;
        m.size = st.st_size;
    }
    return m;
}

// One difference is enough. Replacing a file gives it a new inode, rewriting it in place moves its
// time or size, and a path that was free before only has to exist now.
bool WrittenSince(const FileMark& before, const std::string& path) {
    const FileMark after = MarkOf(path);
    if (!after.exists)
        return false;
    return !before.exists || after.inode != before.inode ||
           after.modified.tv_sec != before.modified.tv_sec ||
           after.modified.tv_nsec != before.modified.tv_nsec || after.size != before.size;
}

// Gives the UTF-8 file-system path of a drive path. Where StudioFilePath has no translation the
// input itself is converted, so a path already in file-system form passes through.
std::string LocalPath(const std::string& drivePath) {
    const std::string local = StudioFilePath(drivePath);
    return Utf8FromCp1252(local.empty() ? drivePath : local);
}

// Without a title the file name serves, less its last extension: "live.take2.wav" gives
// "live.take2". The dot > 0 test keeps a name like ".wav" whole instead of emptying it.
std::string SongTitle(const FileEntry& e) {
    if (e.title[0] != '\0')
        return e.title;
    std::string name = e.name;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// Why a song's file was not written: what the folder refuses, else that
// the encoder left no file.
std::string FailureCause(const std::string& folder) {
    // With an error_code is_directory does not throw; a lookup that fails reads as a missing
    // folder.
    std::error_code ec;
    const std::string local = LocalPath(folder);
    if (!std::filesystem::is_directory(local, ec))
        return Cp1252FromUtf8(std::strerror(ENOENT));
    if (::access(local.c_str(), W_OK) != 0)
        return Cp1252FromUtf8(std::strerror(errno));
    return LoadResString(IDS_EXPORT_NO_FILE);
}

// Writes back to the choice only after OK, so a cancelled dialog leaves it as it was. The dialog
// works on file-system folders, hence the translation on the way in and again on the way out.
bool DefaultAskEncoder(Window* owner, CTolvarDlg::EncoderChoice* choice) {
    CEncoderDlg dlg(owner);
    dlg.m_nEncoder = choice->encoder;
    dlg.m_szOutputFolder = StudioFilePath(choice->folder);
    dlg.myMusicFolder = StudioFilePath(MyMusicFolder());
    if (dlg.doModal() != IDOK)
        return false;
    choice->encoder = dlg.m_nEncoder;
    choice->settings = dlg.Settings();
    // A folder with no drive path is kept in the form the dialog gave.
    const std::string drive = DrivePathOf(dlg.m_szOutputFolder);
    choice->folder = drive.empty() ? dlg.m_szOutputFolder : drive;
    choice->preset = dlg.m_szPresetName;
    return true;
}

// Returns true only for a finished encode. For MP3, WMA and MP2 a true result from EncodeSetup is
// not enough, LastStatus must be Done as well. A number without a case gives false, which
// EncodeItems reports as a failed song.
bool DefaultEncode(CSetupBank* bank, const std::string& path,
                   const CTolvarDlg::EncoderChoice& choice) {
    SetEncoderBackend(&GetStudioEncoders());
    // The WAVE render reads drive paths itself; the encoders write the
    // file-system path.
    const std::string local = LocalPath(path);
    switch (choice.encoder) {
    case 1:
        return RenderToWave(bank, path.c_str());
    case 2:
    case 4:
        return EncodeSetup(bank, EncodedFormat::Mp3, local.c_str(), &choice.settings) &&
               GetStudioEncoders().LastStatus() == EncodeStatus::Done;
    case 8:
        return EncodeSetup(bank, EncodedFormat::Wma, local.c_str(), &choice.settings) &&
               GetStudioEncoders().LastStatus() == EncodeStatus::Done;
    case 16:
        return EncodeSetup(bank, EncodedFormat::Mp2, local.c_str(), &choice.settings) &&
               GetStudioEncoders().LastStatus() == EncodeStatus::Done;
    default:
        return false;
    }
}

// Reads the written file into a fresh entry, lays the song's texts over it and writes the ID3v1
// tag from that entry, so the tag goes to the new file and not to the source song.
bool DefaultTag(const std::string& path, const FileEntry& song) {
    CMediaIO* io = GetMediaIO();
    FileEntry fresh{};
    ClearFileEntry(&fresh);
    if (io == nullptr || io->FillFileEntry(path.c_str(), &fresh) != 1)
        return false;
    // A song without a tag title (a CD track) gives its display title.
    if (song.songTitle[0] != '\0')
        std::memcpy(fresh.songTitle, song.songTitle, sizeof fresh.songTitle);
    else
        std::snprintf(fresh.songTitle, sizeof fresh.songTitle, "%s", SongTitle(song).c_str());
    std::memcpy(fresh.artist, song.artist, sizeof fresh.artist);
    std::memcpy(fresh.album, song.album, sizeof fresh.album);
    std::memcpy(fresh.year, song.year, sizeof fresh.year);
    std::memcpy(fresh.comment, song.comment, sizeof fresh.comment);
    fresh.genre = song.genre;
    return WriteId3v1Tag(&fresh) != 0;
}

// The on-the-fly source plays and loads through the window's transport,
// so its deck shows what is written.
class WindowCdDecks final : public CdSourceDecks {
public:
    // The transport is borrowed and may be null, in which case each override falls back to its
    // base class version. It must outlive this object.
    explicit WindowCdDecks(CDeckTransport* decks) : decks_(decks) {}
    void StopDeck(int deck) override {
        if (decks_)
            decks_->StopDeck(deck);
        else
            CdSourceDecks::StopDeck(deck);
    }
    bool LoadEntryToDeck(const FileEntry& entry, int deck, bool freeFirst) override {
        return decks_ ? decks_->LoadEntryToDeck(entry, deck, freeFirst)
                      : CdSourceDecks::LoadEntryToDeck(entry, deck, freeFirst);
    }
    void PlayPauseDeck(int deck) override {
        if (decks_)
            decks_->PlayPauseDeck(deck);
        else
            CdSourceDecks::PlayPauseDeck(deck);
    }

private:
    CDeckTransport* decks_;
};

// True needs a recorder system, a device query that returns 0 and at least one device in the list.
bool DefaultRecorderPresent() {
    CdrDeviceList list;
    platform::CdRecorderSystem* system = CdRecorderSystemInUse();
    return system != nullptr && system->DevGetDevList(&list) == 0 && list.count > 0;
}

// BindExportCommands and WebPageAddress both walk this table, so a row ties a command id to its
// key in the profile's Links section for both of them.
constexpr struct {
    int id;
    const char* key;
} kWebPages[] = {{ID_MAKER_WEB_PAGE, "MakerWebPage"},
                 {ID_CDDB_WEB_PAGE, "CddbWebPage"},
                 {ID_CODEC_WEB_PAGE, "CodecWebPage"}};

// Goes down through nested children as well; the parent's own state is left alone.
bool EnableChildren(Window* parent, bool enable) {
    for (Window* child : parent->children()) {
        child->enableWindow(enable);
        EnableChildren(child, enable);
    }
    return true;
}

} // namespace

void CTolvarDlg::BindExportCommands() {
    ExportServices& s = exportServices;
    s.askEncoder = DefaultAskEncoder;
    s.encode = DefaultEncode;
    s.tag = DefaultTag;
    s.encodeSong = [](CSetupBank* bank, const std::string& path, Window* owner) {
        return EncodeSongWithDialog(bank, path.c_str(), owner,
                                    LoadResString(IDS_PROGRESS_SONG_MP3));
    };
    // The adapter and the source are locals that live until WriteCdFromTocFile returns. decks_ is
    // read when the burn starts, not when the service is bound.
    s.writeCd = [this](Window* owner, const std::string& toc, CPlayList& list) {
        WindowCdDecks decks(decks_.get());
        COnTheFlySource source(&list, &decks);
        return WriteCdFromTocFile(owner, toc, source);
    };
    s.discInfo = [](Window* owner) { ShowCdDiscInfo(owner); };
    s.driveInfo = [](Window* owner) { ShowCdDriveInfo(owner); };
    s.recorderPresent = DefaultRecorderPresent;
    s.startProgram = [](const std::string& program, const std::vector<std::string>& arguments) {
        return StartProgram(program, arguments);
    };
    s.shellOpen = [](const std::string& address) { return ShellOpen(address); };

    CommandMap& c = commands_;
    const auto idle = [this] { return !ExportRunning(); };
    // The running test stands first, so the devices are not queried while an export is under way.
    const auto withRecorder = [this] { return !ExportRunning() && RecorderPresent(); };
    c.onOffered(
        IDC_MAKE_MP3, [this](int) { OnMakeMp3(); }, idle);
    c.onOffered(
        IDC_FILE_RIP, [this](int) { OnFileRip(); }, idle);
    c.onOffered(
        ID_WRITE_SONG_MP3, [this](int) { OnWriteSongMp3(); }, idle);
    c.onOffered(
        IDC_BURN_CD, [this](int) { OnBurnCd(); }, withRecorder);
    c.onOffered(
        IDC_COPY_CD, [this](int) { OnCopyCd(); }, withRecorder);
    c.onOffered(
        ID_CD_DISC_INFO, [this](int) { OnCdDiscInfo(); }, withRecorder);
    c.onOffered(
        ID_CD_DRIVE_INFO, [this](int) { OnCdDriveInfo(); }, withRecorder);
    c.onOffered(
        ID_CDDB_SUBMIT, [this](int) { OnCddbSubmit(); }, idle);
    c.onOffered(
        ID_CDDB_CLEAR_CACHE, [this](int) { OnCddbClearCache(); }, idle);
    c.onOffered(
        ID_CDDB_USER_INFO, [this](int) { OnCddbUserInfo(); }, idle);
    c.onOffered(
        ID_SIBLING_EDITOR, [this](int) { (void)OnSiblingEditor(); },
        [this] {
            std::error_code ec;
            return std::filesystem::is_regular_file(siblingEditor, ec);
        });
    // Each condition carries its own copy of the id, so a page with an empty address is not
    // offered while the others still are.
    for (const auto& page : kWebPages)
        c.onOffered(
            page.id, [this](int id) { (void)OnWebPage(id); },
            [id = page.id] { return !WebPageAddress(id).empty(); });
}

// Either flag is enough: exporting_ covers this window's exports, the engine's busy flag also a
// render started elsewhere. Without an engine only exporting_ counts.
bool CTolvarDlg::ExportRunning() const {
    CSoundEngine* e = Engine();
    return exporting_ || (e && e->IsRenderBusy());
}

// A negative recorderPresent_ means not asked yet. The first call stores 0 or 1, and later calls
// return that without another device query.
bool CTolvarDlg::RecorderPresent() {
    if (recorderPresent_ < 0)
        recorderPresent_ = exportServices.recorderPresent && exportServices.recorderPresent();
    return recorderPresent_ == 1;
}

// Raises both flags, which keeps other exports and the deck keys out. On false they are already
// taken back, so the caller returns without LeaveExport; on true every way out must pass through
// it.
bool CTolvarDlg::EnterExport() {
    exporting_ = true;
    if (CSoundEngine* e = Engine()) {
        e->SetRenderBusy(1);
        // An output that was released has to be restored before rendering; if that fails the
        // export does not start.
        if (e->IsOutputReleased() && !e->RestoreOutput()) {
            e->SetRenderBusy(0);
            exporting_ = false;
            return false;
        }
    }
    return true;
}

void CTolvarDlg::LeaveExport() {
    if (CSoundEngine* e = Engine())
        e->SetRenderBusy(0);
    exporting_ = false;
}

void CTolvarDlg::EnableAllControls(bool enable) {
    EnableChildren(this, enable);
    invalidate();
}

// One encoder choice serves all items, taken in order. A cancel, a song that does not load or a
// file that was not written ends the whole run, and files finished before it stay. The items point
// at entries held by the lists, so these must not change during the run.
void CTolvarDlg::EncodeItems(const std::vector<ExportItem>& items, int progressText) {
    EncoderChoice choice;
    choice.folder = settings_.outputPath.empty() ? MyMusicFolder() : settings_.outputPath;
    if (!exportServices.askEncoder || !exportServices.askEncoder(this, &choice))
        return;
    // Remembered only once the dialog is confirmed; the next export starts in this folder.
    settings_.outputPath = choice.folder;
    std::string folder = choice.folder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    CRenderProgressDlg progress(this);
    if (progress.Create())
        progress.SetText(progressText);
    EncodeRunHost host(&progress);
    // host is a local, so the earlier host must be back in place before this method returns.
    RenderHost* previousHost = GetRenderHost();
    SetRenderHost(&host);
    EnableAllControls(false);
    EncodeRunNames names;
    const char* extension = EncoderExtension(choice.encoder);
    for (const ExportItem& item : items) {
        FileEntry& song = *item.entry;
        CSetupBank* left = gSetupBanks[0].load();
        // A song already on deck 0 is encoded as it stands. Otherwise the deck is stopped and
        // loaded first, and the bank pointer read again after the load.
        if (decks_ && (left == nullptr || !left->IsEntryLoaded(&song))) {
            decks_->StopDeck(0);
            // A song that does not load has said why.
            if (!decks_->LoadEntryToDeck(song, 0, true))
                break;
            left = gSetupBanks[0].load();
        }
        const std::string title = SongTitle(song);
        const std::string path =
            names.Next(folder, choice.preset, title, item.number, extension, song.path);
        const std::string local = LocalPath(path);
        const FileMark before = MarkOf(local);
        // Cleared before each encode, as a value left from an earlier cancel would end the run
        // after its first song.
        gRenderCancelled = 0;
        const bool encoded = exportServices.encode(left, path, choice);
        // Tested ahead of the result, so a song the user stopped brings up no failure message.
        if (gRenderCancelled)
            break;
        // Both signs are needed: an encoder that reports success but leaves the old file untouched
        // still counts as failed.
        if (!encoded || !WrittenSince(before, local)) {
            char text[1400];
            std::snprintf(text, sizeof text, LoadResString(IDS_EXPORT_FAILED), title.c_str(),
                          choice.folder.c_str(), FailureCause(choice.folder).c_str());
            ShowMessageBox(this, text, LoadResString(IDS_APP_TITLE), MB_OK | MB_ICONEXCLAMATION);
            break;
        }
        // A tag that can't be written does not stop the run.
        if (IsMp3(choice.encoder) && exportServices.tag)
            (void)exportServices.tag(path, song);
    }
    // The loop is left by break and never by return, so the host, the controls and the progress
    // window are restored after a failure too.
    SetRenderHost(previousHost);
    EnableAllControls(true);
    if (progress.exists())
        progress.destroy();
    ShowFolderInFileList(choice.folder);
}

void CTolvarDlg::OnMakeMp3() {
    if (!EnterExport())
        return;
    if (decks_) {
        decks_->StopBothDecks();
        decks_->SwitchToDeck(0);
    }
    CPlayList* list = skin_.PlayList();
    std::vector<ExportItem> items;
    // Numbers count from 1 and follow the list position: the entry at i = 2 gets number 3, even if
    // an earlier entry was skipped because GetEntry gave null.
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i)
        if (FileEntry* e = list->GetEntry(i, true))
            items.push_back({e, i + 1});
    if (!items.empty())
        EncodeItems(items, IDS_PROGRESS_PLAY_LIST);
    LeaveExport();
}

void CTolvarDlg::OnFileRip() {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    if (files == nullptr || files->getCount() < 1)
        return;
    if (!EnterExport())
        return;
    if (decks_) {
        decks_->StopBothDecks();
        decks_->SwitchToDeck(0);
    }
    const int n = files->getCount();
    int selected = 0, lastSelected = -1;
    for (int i = 0; i < n; ++i)
        if (files->getSel(i)) {
            ++selected;
            lastSelected = i;
        }
    // Rows in square brackets, such as "[Music]", are folders or drives and are not encoded.
    const auto isFolder = [&](int i) {
        const std::string text = files->getText(i);
        return !text.empty() && text[0] == '[';
    };
    // A single selected folder row counts as no selection. With only "[Music]" selected all files
    // go in, with only "a.wav" just that one, and with several rows just those, less any folders.
    const bool onlySelected = selected > 1 || (selected == 1 && !isFolder(lastSelected));
    std::vector<ExportItem> items;
    for (int i = 0; i < n; ++i) {
        if ((onlySelected && !files->getSel(i)) || isFolder(i))
            continue;
        if (FileEntry* e = files->GetFileEntry(i))
            items.push_back({e, i});
    }
    if (!items.empty())
        EncodeItems(items, IDS_PROGRESS_FILE_LIST);
    LeaveExport();
}

// Has two uses: during a render it stops that render, otherwise it asks for a file name and writes
// the current bank's song through encodeSong.
void CTolvarDlg::OnWriteSongMp3() {
    if (RenderRunning()) {
        // The running render ends; its own loop closes its file.
        gRenderCancelled = 1;
        if (CSoundEngine* e = Engine())
            if (OutputChannel* channel = e->GetOutputChannel(0))
                channel->render.renderActive = 0;
        return;
    }
    CSetupBank* bank = CurrentBank();
    // A sequence without events has nothing to write.
    if (bank == nullptr || bank->GetSequence()->eventCount == 0) {
        ShowMessageBox(this, LoadResString(IDS_NO_SONG_TO_WRITE), "", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (CSoundEngine* e = Engine())
        if (OutputChannel* channel = e->GetOutputChannel(0)) {
            channel->render.bytesRendered = 0;
            channel->render.renderStarted = 0;
        }
    FileDialogOptions o =
        SetupFileDialog(IDS_WRITE_SONG_MP3_TITLE, "MP3 Files|*.mp3||",
                        settings_.outputPath.empty() ? MyMusicFolder() : settings_.outputPath);
    // A save dialog: a new name is what it is for, an old file is only
    // replaced after asking.
    std::string path;
    if (!RunSetupFileDialog(o, ".mp3", &path))
        return;
    // Kept without the last separator: "C:/Out/a.mp3" stores "C:/Out". A bare file name stores an
    // empty path, and the next export then starts in the music folder.
    const size_t slash = path.find_last_of("/\\");
    settings_.outputPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (!EnterExport())
        return;
    // The encoders write the file-system path.
    if (exportServices.encodeSong)
        (void)exportServices.encodeSong(bank, LocalPath(path), this);
    LeaveExport();
}

// Writes the play list to a contents file and burns from that. The list itself is passed on too,
// because the on-the-fly source is built over it.
void CTolvarDlg::OnBurnCd() {
    CPlayList* list = skin_.PlayList();
    if (list == nullptr || !EnterExport())
        return;
    // Beside the play lists' print files, in the data folder.
    std::string toc = Cp1252FromUtf8(DataFolder("Tracvel")) + "/ListName.tcx";
    (void)SetTcxExtension(toc, true);
    // toc is in the code page until here and is converted for the writer alone. A contents file
    // that fails skips the burn but still reaches LeaveExport.
    if (WriteOnTheFlyToc(toc, *list) && exportServices.writeCd)
        (void)exportServices.writeCd(this, Utf8FromCp1252(toc), *list);
    LeaveExport();
}

// The order matters: the play list is emptied, then filled with all songs of the file list, then
// burned. The earlier play list is gone even when the burn does not go through.
void CTolvarDlg::OnCopyCd() {
    OnClearList();
    CopyToPlayList(false);
    OnBurnCd();
}

void CTolvarDlg::OnCdDiscInfo() {
    if (exportServices.discInfo)
        exportServices.discInfo(this);
}

void CTolvarDlg::OnCdDriveInfo() {
    if (exportServices.driveInfo)
        exportServices.driveInfo(this);
}

std::string CTolvarDlg::SiblingEditorPath() {
    return ProgramFolder() + "/Quillet/Quillet";
}

bool CTolvarDlg::OnSiblingEditor() {
    return exportServices.startProgram && exportServices.startProgram(siblingEditor, {});
}

// An id outside the table and a key missing from the profile both give an empty address, which
// keeps the page from being offered or opened.
std::string CTolvarDlg::WebPageAddress(int id) {
    for (const auto& page : kWebPages)
        if (page.id == id)
            return GetStudioProfileString("Links", page.key, "");
    return {};
}

bool CTolvarDlg::OnWebPage(int id) {
    const std::string address = WebPageAddress(id);
    return !address.empty() && exportServices.shellOpen && exportServices.shellOpen(address);
}

} // namespace studio
