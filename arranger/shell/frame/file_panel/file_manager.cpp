/*
 * Runs a two-panel file browser: the text of a list entry is resolved to a folder or a file,
 * folder settings fill the lists, and a chosen file plays as a preview. The panels' folder
 * settings are the shared state: ChangeListFolder and the Fill methods rewrite them, and each
 * fallback stores the folder it tried, so setting and list stay together. CreateFileManager builds
 * the controls and has to come first; until then the accessors return null and the methods that
 * use them do nothing. Faders and scroll buttons follow the lists' entry counts, and IdleStep
 * watches CD-ROM folders for a disc that goes or comes back.
 */
#include "arranger/shell/frame/file_panel/file_manager.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/movie_import.h"
#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/model/commands/window_commands.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/shell/controls/fader_ctrl.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/dialog_bars.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/settings.h"
#include "platform/cd/cd_drive.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "resources/arranger/resource.h"

using namespace platform;

// Holds the file or folder an entry was last resolved to, or, after FillFileList, the panel's
// folder with "*.wav" behind it.
char SelectedFilePath[kSelectedPathChars];
char BrowserFile[kSelectedPathChars];
CMyListBox* BrowserList = nullptr;
int CurrentPanel = 0;
int RememberedListSelection = -1;

namespace {

// The list and fader ids are those of panel 0; panel n adds n, so the folder lists are 388 and 389
// and the file lists 390 and 391. The CD and synthesizer buttons exist once.
constexpr int kFileListId = 390;
constexpr int kFolderListId = 388;
constexpr int kFaderId = 22768;
constexpr int kCdButtonId = 22758;
constexpr int kSynthButtonId = 22775;
constexpr uint32_t kFileAttributes = FA_READONLY | FA_FOLDERS | FA_ARCHIVE;
constexpr uint32_t kFolderAttributes = FA_DRIVES | FA_EXCLUSIVE | FA_FOLDERS;
constexpr uint32_t kDriveAttributes = FA_DRIVES | FA_EXCLUSIVE;
constexpr ColorRef kListBack = Rgb(31, 82, 111);

// Path last handed to a preview, compared in PreviewListEntry to tell a repeated click on the
// playing file from a new choice.
std::string g_lastPreview;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool FolderExists(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(Utf8FromCp1252(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string StripBrackets(const std::string& text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return text.substr(1, text.size() - 2);
    return text;
}

std::string Join(std::string folder, const std::string& name, char separator = '/') {
    // The separator is added only when the folder lacks one, so "/a" and "/a/" both give "/a/x";
    // an empty folder gives the bare name.
    if (!folder.empty() && !IsSeparator(folder.back()))
        folder += separator;
    return folder + name;
}

// The folder of drive C, where the panels fall back to last.
std::string DriveCFolder() {
    std::string c = LocalListFolder("c:\\");
    return c.empty() ? std::string("/") : WithTrailingSeparator(c);
}

// The root of the drive that holds a folder: the drive's folder, or "/" for
// a folder no drive holds.
std::string DriveRootOf(const std::string& folder) {
    // A zero letter means that no drive holds the folder, which leads to the "/" below.
    const char letter = Drives().letterOf(LocalListFolder(folder));
    Drive d;
    if (letter && Drives().lookup(letter, &d))
        return WithTrailingSeparator(d.folder);
    return "/";
}

// Whether a folder holds any entry besides itself and its parent.
bool FolderHasEntries(const std::string& folder) {
    DIR* dir = opendir(Utf8FromCp1252(LocalListFolder(folder)).c_str());
    // A folder that cannot be opened counts as empty. IdleStep relies on this to notice that a
    // disc is gone.
    if (!dir)
        return false;
    bool any = false;
    while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            // One real entry settles the question, so a large folder is not read to its end.
            any = true;
            break;
        }
    closedir(dir);
    return any;
}

int CountSlashes(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '/'));
}

void SetSelectedPath(const std::string& path) {
    std::snprintf(SelectedFilePath, sizeof SelectedFilePath, "%s", path.c_str());
}

void SetCurrentFileName(const std::string& name) {
    std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", name.c_str());
}

// The lists show local file names lower-cased: the file of that name in any
// case, else the name as it is.
std::string ExistingCase(const std::string& path) {
    struct stat st;
    // The spelling as given is tried first; the search that ignores case runs only when that file
    // does not exist.
    if (stat(Utf8FromCp1252(LocalListFolder(path)).c_str(), &st) == 0)
        return path;
    std::string found;
    if (Drives().translateExisting(path, &found) && stat(Utf8FromCp1252(found).c_str(), &st) == 0)
        return found;
    return path;
}

// The FTP counterpart of ResolveListEntryPath: path is taken as a slash-separated remote folder
// and edited as text, with no check that the result exists.
int ResolveFtpPath(const std::string& text, std::string& path) {
    const int kind = GetListEntryKind(text);
    if (kind == kEntryFtp)
        return kEntryFtp;
    if (kind == kEntryDrive)
        return ResolveListEntryPath(text, path, false);
    if (path.empty() || path.back() != '/')
        path += '/';
    if (kind == kEntryParent) {
        const int slashes = CountSlashes(path);
        if (slashes <= 2)
            return kEntryNone;
        if (slashes == 3) {
            path = DriveCFolder();
            return kEntryAboveRoot;
        }
        path.resize(path.rfind('/', path.size() - 2) + 1);
        return kEntryParent;
    }
    if (kind == kEntryFolder) {
        SetSelectedPath(path);
        path += StripBrackets(text);
        return kEntryFolder;
    }
    SetCurrentFileName(text);
    SetSelectedPath(path + text);
    return kEntryFile;
}

bool ArrangementPlaying() {
    // IsPlaying also holds for previews, so the source kind of play unit 0 is what tells the
    // arrangement from them.
    return Neighbours().IsPlaying() && Playback().PlayUnits[0].pu_SourceKind == SRC_MIX;
}

// Plays raw sample data of open files (one, or two channel files of an HD
// project); the play unit owns the files and closes them when the preview
// stops. A preview has no end position of its own: it ends with its data.
void StartFilePreview(MmioFile** files, int count, int channels, int bits, int rate,
                      int32_t bytes) {
    if (!StartPreviewPlay(nullptr, g_pMainFrame, SRC_RAW_FILES, channels, bits, files, count,
                          SnapPreviewRate(rate), bytes))
        StopPreviewPlay();
}

// Fills a list from a panel folder setting; when that cannot be read, from
// the root of its CD-ROM drive, else (after message 2018 when asked for)
// from the fallback folder, else from drive C's folder with the last
// attributes. The setting follows the folder that was listed.
void FillWithFallbacks(CMyListBox& list, char* folder, uint32_t attributes, const char* mask,
                       const char* fallback, uint32_t lastAttributes, bool report) {
    if (list.FillList(folder, attributes, mask))
        return;
    const std::string root = DriveRootOf(folder);
    // Only a CD-ROM folder gets a try at its drive's root, for instance when the disc now in the
    // drive lacks the folder in the setting.
    if (IsCdRomPath(LocalListFolder(folder).c_str()) && list.FillList(root, attributes, mask)) {
        SetPanelFolderText(folder, root);
        return;
    }
    if (report)
        MessageBoxId(IDS_DRIVE_NOT_READY, MB_OK);
    // folder is the setting's own buffer, so it must be overwritten before the next FillList,
    // which reads the new path from it.
    SetPanelFolderText(folder, fallback);
    if (!list.FillList(folder, attributes, mask)) {
        SetPanelFolderText(folder, DriveCFolder());
        // The last attempt's result is not looked at: if it fails too, the setting names drive C's
        // folder and the list has no new entries.
        list.FillList(folder, lastAttributes, mask);
    }
}

} // namespace

void FillWaveFolder(CMyListBox& list) {
    list.resetContent();
    // The setting used is the one panel 0 lists from, so a fallback taken here also changes the
    // folder that panel shows at its next fill.
    FillWithFallbacks(list, ImportDirectory1, kFileAttributes, "*.wav", AlternateImportDirectory,
                      kFileAttributes, false);
}

int SnapPreviewRate(int rate) {
    struct Snap {
        int low, high, to;
    };
    // Rates within 10 Hz of four common ones are rounded to them: 44101 becomes 44100 and 47995
    // becomes 48000, while 44056 or 11025 passes unchanged.
    static constexpr Snap kSnaps[] = {
        {44090, 44110, 44100}, {47990, 48010, 48000}, {22040, 22060, 22050}, {23990, 24010, 24000}};
    for (const Snap& s : kSnaps)
        if (rate >= s.low && rate <= s.high)
            return s.to;
    return rate;
}

FileManager::FileManager() = default;
FileManager::~FileManager() = default;

char* PanelFileFolder(int panel) {
    // The result is the setting's buffer itself, not a copy, so writing through it moves the
    // panel. Panels other than 0 and 1 give null, which callers check.
    return panel == 0 ? ImportDirectory1 : panel == 1 ? ImportDirectory2 : nullptr;
}

char* PanelListFolder(int panel) {
    return panel == 0 ? InstrumentDirectory1 : panel == 1 ? InstrumentDirectory2 : nullptr;
}

bool SetPanelFolderText(char* setting, const std::string& folder) {
    // The terminating zero has to fit as well, so a path of exactly kSettingsPathChars characters
    // is refused. A refused path leaves the setting as it was.
    if (!setting || folder.size() >= static_cast<size_t>(kSettingsPathChars))
        return false;
    if (setting != folder.c_str())
        std::memmove(setting, folder.c_str(), folder.size() + 1);
    return true;
}

const std::string& LastPreviewPath() {
    return g_lastPreview;
}

int GetListEntryKind(const std::string& text) {
    // Track entries are known by their layout alone: at least nine characters, blanks at positions
    // 2 and 3 and a colon at position 8.
    if (text.size() >= 9 && text[2] == ' ' && text[3] == ' ' && text[8] == ':')
        return kEntryCdTrack;
    if (text == "[-FTP-]")
        return kEntryFtp;
    if (text.size() == 5 && text[0] == '[' && text[1] == '-' && text[3] == '-' && text[4] == ']')
        return kEntryDrive;
    if (text == "[..]")
        return kEntryParent;
    // This test has to stay behind the ones above: "[-FTP-]", "[-C-]" and "[..]" are bracketed too
    // and would otherwise pass as folder names.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return kEntryFolder;
    return kEntryFile;
}

// path goes in as the current folder and comes out as the new one for a folder, a parent or a
// drive. For a file it keeps the folder, and the file itself goes to SelectedFilePath and
// CurrentFileName. A CD track is only reported, with nothing changed.
int ResolveListEntryPath(const std::string& text, std::string& path, bool ftp) {
    const int kind = GetListEntryKind(text);
    if (kind == kEntryCdTrack)
        return kEntryCdTrack;
    // In FTP mode every entry but a CD track goes the remote way; a drive entry returns from there
    // with ftp false, which ends the detour.
    if (kind == kEntryFtp || ftp)
        return ResolveFtpPath(text, path);
    if (kind == kEntryDrive) {
        Drive d;
        if (!Drives().lookup(text[2], &d))
            return kEntryNone;
        // A drive without a folder (an audio CD) keeps its letter.
        path =
            d.folder.empty() ? std::string(1, d.letter) + ":\\" : WithTrailingSeparator(d.folder);
        return kEntryDrive;
    }
    if (kind == kEntryParent) {
        // Above a root there is no folder to name, so path stays and the return value alone tells
        // the caller.
        if (IsListRootFolder(path))
            return kEntryAboveRoot;
        if (path.size() < 2)
            return kEntryNone;
        // Starting two characters from the end skips a trailing separator: "/music/loops/" is
        // searched from the last "s" of "loops" and becomes "/music/".
        for (size_t i = path.size() - 2;; --i) {
            if (IsSeparator(path[i])) {
                path.resize(i + 1);
                return kEntryParent;
            }
            // i is unsigned, so the loop has to leave at 0 before --i wraps round to a huge index.
            if (i == 0)
                return kEntryNone;
        }
    }
    if (kind == kEntryFolder) {
        const std::string sub = Join(path, StripBrackets(text));
        // A bracketed text with no such folder behind it falls through and is treated as a file
        // whose name really has brackets.
        if (FolderExists(LocalListFolder(sub))) {
            SetSelectedPath(sub);
            path = sub;
            return kEntryFolder;
        }
    }
    SetSelectedPath(ExistingCase(Join(path, text)));
    SetCurrentFileName(text);
    return kEntryFile;
}

int ChangeListFolder(const std::string& text, int panel) {
    char* folder = PanelFileFolder(panel);
    if (!folder)
        return kEntryNone;
    // Resolving works on a copy, so the setting changes only when the entry leads to another
    // folder and the new path fits; a path too long gives kEntryNone and leaves the panel where it
    // was.
    std::string path = folder;
    const CMyListBox* list = g_pMainFrame ? g_pMainFrame->FileList(panel) : nullptr;
    const int kind = ResolveListEntryPath(text, path, list && list->FtpMode());
    if ((kind == kEntryFolder || kind == kEntryParent || kind == kEntryDrive ||
         kind == kEntryAboveRoot) &&
        !SetPanelFolderText(folder, path))
        return kEntryNone;
    return kind;
}

namespace {

// A HD project plays from its channel files, one per channel; a project's
// only file that is a WAVE file carries its own channels and bits.
void PreviewHdProject(char* name, MmioFile* file) {
    ProjectHeaderInfo info{};
    const uint32_t flags = static_cast<uint32_t>(ReadProjectFormHeader(name, file, 2, &info));
    // The project file supplies only the header; the sound comes from the channel files opened
    // below.
    CloseMmioFile(file);
    // At most two channel files play. The naming call in the loop still gets the project's full
    // track count.
    const int count = std::clamp(info.trackCount, 0, 2);
    MmioFile* files[2] = {nullptr, nullptr};
    // -1 stands for no file measured yet, since 0 is a possible length.
    int32_t bytes = -1;
    int channels = count, bits = info.bits == 8 ? 8 : 16;
    for (int n = 0; n < count; ++n) {
        char track[kSelectedPathChars];
        if (!MakeSampleFileNameFor(name, n, track, flags, info.trackCount))
            break;
        MmioFile* t = OpenMmioFile(track, kMmioRead, 0);
        if (!t)
            break;
        // A file that is not a WAVE file counts as raw samples from its first byte to its last, so
        // its length is where a seek to the end arrives.
        int32_t offset = 0, length = static_cast<int32_t>(MmioSeek(t, 0, kMmioSeekEnd));
        if (DetectFileKind(t, track) == FK_WAVE) {
            // Detection leaves its findings in CurrentDataOffset and CurrentFileFormat, which the
            // next file's detection overwrites, so they are read at once.
            offset = static_cast<int32_t>(CurrentDataOffset);
            length = CurrentFileFormat.length;
            if (count == 1) {
                channels = CurrentFileFormat.channels == 1 ? 1 : 2;
                bits = CurrentFileFormat.bits == 8 ? 8 : 16;
            }
        }
        // Measuring the length left the file at its end; it has to stand at its first sample
        // before it is handed over.
        SeekMmioFile(t, offset, 1);
        files[n] = t;
        // The shortest file sets the length for all, so that no channel runs out early: lengths of
        // 1000 and 900 leave 900.
        bytes = bytes < 0 ? length : std::min(bytes, length);
    }
    // The loop fills the slots in order and stops at the first failure, so an empty last slot
    // means an incomplete set. The files opened so far were not handed to a play unit and are
    // closed here.
    if (count == 0 || !files[count - 1]) {
        for (MmioFile*& t : files)
            if (t)
                CloseMmioFile(t);
        return;
    }
    // The length passed on is the sum over the files: two of 900 bytes each give 1800.
    StartFilePreview(files, count, channels, bits, info.rate, bytes * count);
}

} // namespace

// Sorts by the path first, for movies and streams, and then by the opened file's content, for
// MIDI, WAVE and HD projects. While the arrangement plays no preview starts. The result is 1 on
// every path, so it does not tell whether anything plays.
int PreviewListEntry(const char* path) {
    if (!path)
        return 1;
    const bool arrangementPlays = ArrangementPlaying();
    const int32_t pathKind = DetectKindOfPath(path);
    // A movie shows in the video monitor; a second click on it ends that.
    if (pathKind == FK_MOVIE) {
        if (!arrangementPlays) {
            g_lastPreview = path;
            PreviewVideoFile(path);
        }
        return 1;
    }
    // Compressed and container media play from their stream; the list's
    // second notice of the same click leaves the playing file alone.
    if (pathKind == FK_STREAM && !IsAiffFileName(path)) {
        if (g_lastPreview == path && Playback().CurrentStreamPreview != nullptr &&
            Neighbours().IsPlaying())
            return 1;
        if (!arrangementPlays) {
            // A raw-file preview that plays gives way.
            if (Playback().CurrentStreamPreview == nullptr)
                StopPreviewPlay();
            g_lastPreview = path;
            StartStreamPreview(path);
        }
        return 1;
    }
    // The same file again while it plays goes on playing.
    if (g_lastPreview == path && (Neighbours().IsPlaying() || IsMidiFilePlaying(path)))
        return 1;
    if (!arrangementPlays) {
        if (Playback().PlayState.load() != 0)
            Playback().PlayState.store(0);
        // Also closes the file of a preview that has ended by itself.
        StopPreviewPlay();
        StopMidiPlayback();
    }
    // Stored before the file is opened, so it also names a file that then fails to open or is not
    // played because the arrangement is running.
    g_lastPreview = path;

    char name[kSelectedPathChars];
    std::snprintf(name, sizeof name, "%s", path);
    MmioFile* file = OpenMmioFile(name, kMmioRead, 0);
    if (!file)
        return 1;
    const int32_t kind = DetectFileKind(file, name);
    if (kind == FK_MIDI) {
        // MIDI is played by name and not from this handle, so the handle is closed first.
        CloseMmioFile(file);
        if (!arrangementPlays)
            (void)PreviewMidiFile(CurrentProjekt, name);
        return 1;
    }
    if (kind == FK_WAVE && !arrangementPlays) {
        // A copy, because CurrentFileFormat is shared and changes with the next detection.
        const FileFormat f = CurrentFileFormat;
        const int channels = f.channels == 1 ? 1 : 2;
        const int bits = f.bits == 8 ? 8 : 16;
        SeekMmioFile(file, static_cast<int32_t>(CurrentDataOffset), 1);
        // From here the play unit owns the file, so this branch returns without closing it.
        MmioFile* files[1] = {file};
        StartFilePreview(files, 1, channels, bits, f.rate, f.length);
        return 1;
    }
    if (kind == FK_HD_PROJECT && !arrangementPlays) {
        PreviewHdProject(name, file);
        return 1;
    }
    // An arrangement playing takes no preview: its file is not kept open.
    CloseMmioFile(file);
    return 1;
}

// The frame's side.

void RestoreFirstPanelBrowserList() {
    if (g_pMainFrame == nullptr)
        return;
    // BrowserList only borrows the list, which panel 0 owns; without a file manager it keeps its
    // former value.
    if (FileManager* fm = g_pMainFrame->FileManagerState())
        BrowserList = fm->panels[0].fileList.get();
}

// Null before the file manager exists and for a panel out of range, so callers can pass an
// unchecked number and test just the result.
CFilePanelList* CMainFrame::FileList(int panel) const {
    if (!fileManager_ || panel < 0 || panel >= FileManager::kPanels)
        return nullptr;
    return fileManager_->panels[static_cast<size_t>(panel)].fileList.get();
}

CFilePanelList* CMainFrame::FolderList(int panel) const {
    if (!fileManager_ || panel < 0 || panel >= FileManager::kPanels)
        return nullptr;
    return fileManager_->panels[static_cast<size_t>(panel)].folderList.get();
}

CFaderCtrl* CMainFrame::ListFader(int panel) const {
    if (!fileManager_ || panel < 0 || panel >= FileManager::kPanels)
        return nullptr;
    return fileManager_->panels[static_cast<size_t>(panel)].fader.get();
}

CRepeatButton* CMainFrame::PanelButton(int id) const {
    if (!fileManager_)
        return nullptr;
    for (const FileManagerPanel& p : fileManager_->panels)
        for (const auto& b : p.buttons)
            if (b && b->id() == id)
                return b.get();
    if (fileManager_->cdButton && fileManager_->cdButton->id() == id)
        return fileManager_->cdButton.get();
    if (fileManager_->synthButton && fileManager_->synthButton->id() == id)
        return fileManager_->synthButton.get();
    return nullptr;
}

namespace {

// The panels' scroll and parent buttons and the CD and synthesizer buttons.
bool CreatePanelButtons(FileManager& fm, Window* bar) {
    struct ButtonPlace {
        int id;
        const char *up, *down;
        uint32_t style;
    };
    // An empty pointer reports a control that could not be created; the caller then gives up the
    // whole set.
    const auto makeButton = [bar](const ButtonPlace& p, const char* disabled = nullptr) {
        auto b = std::make_unique<CRepeatButton>();
        if (!b->create("/\\", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {0, 0, 16, 16}, bar, p.id))
            return std::unique_ptr<CRepeatButton>();
        ButtonSetup s;
        s.id = p.id;
        s.upBitmap = p.up;
        s.downBitmap = p.down;
        s.style = p.style;
        s.disabledBitmap = disabled;
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(0, 0, 0);
        b->Setup(s);
        return b;
    };
    for (int n = 0; n < FileManager::kPanels; ++n) {
        FileManagerPanel& p = fm.panels[static_cast<size_t>(n)];
        // The order of the slots is fixed, since LayoutFileManager places the buttons by index: 0
        // and 1 scroll the files, 2 and 3 the folders, 4 goes to the parent. The ids step by two
        // so that each pair serves panels 0 and 1.
        const ButtonPlace places[5] = {
            {22760 + n, "Bitmaps\\VScrollUpU.bmp", "Bitmaps\\VScrollUpD.bmp", 0x120},
            {22762 + n, "Bitmaps\\VScrollDownU.bmp", "Bitmaps\\VScrollDownD.bmp", 0x120},
            {22764 + n, "Bitmaps\\HScrollLeftU.bmp", "Bitmaps\\HScrollLeftD.bmp", 0x120},
            {22766 + n, "Bitmaps\\HScrollRightU.bmp", "Bitmaps\\HScrollRightD.bmp", 0x120},
            {22771 + n, "Bitmaps\\ParentUp.bmp", "Bitmaps\\ParentDown.bmp", 0}};
        for (size_t i = 0; i < 5; ++i)
            if (!(p.buttons[i] = makeButton(places[i])))
                return false;
    }
    fm.cdButton = makeButton({kCdButtonId, "Bitmaps\\CdUp.bmp", "Bitmaps\\CDDown.bmp", 0x020},
                             "Bitmaps\\CD_Disabled.bmp");
    fm.synthButton =
        makeButton({kSynthButtonId, "Bitmaps\\SynthUp.bmp", "Bitmaps\\SynthDown.bmp", 0x020});
    if (!fm.cdButton || !fm.synthButton)
        return false;
    return true;
}

// One volume fader per panel, reporting to owner.
bool CreatePanelFaders(FileManager& fm, Window* bar, Window* owner) {
    for (int n = 0; n < FileManager::kPanels; ++n) {
        FileManagerPanel& p = fm.panels[static_cast<size_t>(n)];
        p.fader = std::make_unique<CFaderCtrl>();
        if (!p.fader->create("", WS_CHILD | WS_VISIBLE, {0, 0, 15, 60}, bar, kFaderId + n))
            return false;
        FaderSetup f;
        f.id = kFaderId + n;
        // This range holds only until PlaceListFader sets one from the list's entry count. The
        // fader scrolls the file list: its moves go to owner, where OnListFaderMoved turns them
        // into a top entry.
        f.maximum = 127;
        f.defaultValue = 64;
        f.colorTag = 0x800000;
        f.initialValue = 64;
        f.owner = owner;
        f.thumbBitmap = f.thumbAtDefaultBitmap = "Bitmaps\\vscroll_thumb.bmp";
        f.trackBitmap = "Bitmaps\\vscroll_back.bmp";
        f.style = FD_BAR;
        p.fader->Setup(f);
        p.fader->SetThumbSize(20, 40);
    }
    return true;
}

// The file and folder lists of each panel, in the panel's font and colours.
bool CreatePanelLists(FileManager& fm, Window* bar) {
    LogFont font;
    font.faceName = "Arial";
    font.height = -11;
    font.weight = 400;
    font.outPrecision = 1;
    font.clipPrecision = 2;
    font.quality = 1;
    font.pitchAndFamily = 0x22;
    for (int n = 0; n < FileManager::kPanels; ++n) {
        FileManagerPanel& p = fm.panels[static_cast<size_t>(n)];
        p.fileList = std::make_unique<CFilePanelList>();
        p.folderList = std::make_unique<CFilePanelList>();
        if (!p.fileList->CreateWithOptions(bar, {0, 0, 95, 100}, kFileListId + n, 12) ||
            !p.folderList->CreateWithOptions(bar, {0, 0, 79, 40}, kFolderListId + n, 1076))
            return false;
        for (CMyListBox* l : {p.fileList.get(), p.folderList.get()}) {
            l->SetBackColour(kListBack);
            l->SetTextColour(Rgb(255, 255, 255));
            l->SetSelectionColours(Rgb(0, 0, 0), Rgb(120, 154, 181));
            l->SetPanelIndex(n);
            l->SetListFont(font);
        }
    }
    return true;
}

} // namespace

int CMainFrame::CreateFileManager() {
    fileManager_ = std::make_unique<FileManager>();
    FileManager& fm = *fileManager_;
    Window* bar = listBar_.get();
    // A control that cannot be made ends the work with -1, before any list is filled or command
    // connected.
    if (!CreatePanelButtons(fm, bar) || !CreatePanelFaders(fm, bar, this) ||
        !CreatePanelLists(fm, bar))
        return -1;

    // The layout comes before the fills because FillFileList ends in PlaceListFader, which works
    // from the bar's rectangles.
    LayoutFileManager();
    // While this is set, the fills use their fallback folders without showing the drive message.
    fm.startupFill = 1;
    for (int n = 0; n < FileManager::kPanels; ++n) {
        // Both calls pass 0, so each list is filled from its own stored setting and neither
        // overwrites the other's.
        FillFileList(n, 0);
        FillDriveFolderList(n, 0);
    }
    fm.startupFill = 0;

    // Eight ids share one handler, which works out the panel and the direction from the id.
    for (int id = 22760; id <= 22767; ++id)
        commands_.on(id, [this](int which) { OnListScrollButton(which); });
    for (int n = 0; n < FileManager::kPanels; ++n)
        commands_.on(22771 + n, [this, n](int) { OnListParentFolder(n); });
    // Connect to an FTP server: the second panel's folder list.
    commands_.on(ID_FTP_CONNECT, [this](int) {
        if (CFilePanelList* folders = FolderList(1))
            folders->ConnectFtp();
    });
    commands_.onUpdate(ID_FTP_CONNECT,
                       [this](int, CmdUI& ui) { ui.enable(FolderList(1) != nullptr); });
    commands_.on(kCdButtonId, [this](int) { ShowFirstCdRomInFileManager(); });
    commands_.on(kSynthButtonId, [this](int) { ShowSynthFolderInFileManager(); });
    return 0;
}

namespace {

// Whether a CD-ROM drive's root holds anything: the files of a mounted
// disc, or the tracks of an audio CD, which has no file system.
bool CdRootHasEntries(char letter) {
    Drive d;
    if (!Drives().lookup(letter, &d))
        return false;
    if (!d.folder.empty())
        return FolderHasEntries(d.folder);
    if (d.device.empty())
        return false;
    // The drive is held only for this check; the unique_ptr releases it on return.
    std::unique_ptr<CdDrive> cd = CdDrive::Open(d.device);
    return cd && cd->hasDisc() && cd->trackCount() > 0;
}

} // namespace

void CMainFrame::ShowFirstCdRomInFileManager() {
    CurrentPanel = 0;
    // Tries the letters C (2) to Y (24) and takes the first CD-ROM drive with something on it. If
    // there is none, the lists stay as they are, though panel 0 has become the current one.
    for (int n = 2; n <= 24; ++n) {
        const char letter = static_cast<char>('A' + n);
        if (!IsCdRomDrive(n) || !CdRootHasEntries(letter))
            continue;
        SetPanelFolderText(PanelListFolder(0), std::string(1, letter) + ":\\");
        // Passing 1 carries the new folder over to the file list, so both lists of panel 0 show
        // the disc.
        FillDriveFolderList(0, 1);
        return;
    }
}

void CMainFrame::ShowSynthFolderInFileManager() {
    CurrentPanel = 1;
    const std::string folder = WithTrailingSeparator(platform::ProgramFolder() + "/Synth");
    // A missing or empty folder leaves panel 1's lists alone; only CurrentPanel has changed by
    // then.
    if (FolderHasEntries(folder) && SetPanelFolderText(PanelFileFolder(1), folder))
        FillFileList(1, 1);
}

void CMainFrame::PlaceListFader(int n) {
    CMyListBox* list = FileList(n);
    CFaderCtrl* fader = ListFader(n);
    const Rect* l = listBar_ ? listBar_->GetListRect(n) : nullptr;
    if (!list || !fader || !l)
        return;
    const int lh = l->height();
    fader->moveWindow(Rect::fromSize(l->left + 114, l->top + 36, 15, std::max(1, lh - 73)));
    const int k = list->getCount(), v = list->GetVisibleItemCount();
    const int track = std::max(1, lh - 60);
    // The thumb shows the visible share of the list: with a 200 pixel track, 20 of 100 entries
    // give 40 pixels. 20 of 1000 would give 4 and are raised to 15, and a list that fits fills the
    // whole track.
    fader->SetThumbSize(15, k > v ? std::max(15, v * track / std::max(1, k)) : track);
    const int range = std::max(0, k - v);
    fader->SetRange(0, range);
    // The fader counts from the bottom, so its maximum stands for the list's first entry on top:
    // 100 entries with 20 visible give a range of 80, and position 80 means top index 0.
    fader->SetPos(range);
    fader->invalidate();
}

void CMainFrame::LayoutFileManager() {
    if (!fileManager_ || !listBar_ || !listBar_->exists())
        return;
    // Layout 1 gives panel 0 the whole bar, 3 gives it to panel 1, and 2
    // shows both.
    listBar_->SetListCount(FileManagerLayout == 2 ? 2 : 1);
    listBar_->SetFirstList(FileManagerLayout == 3 ? 1 : 0);
    listBar_->Layout();
    listBar_->invalidate(true);
    const auto place = [](Window* w, const Rect& r) {
        if (w && w->exists()) {
            w->moveWindow(r);
            w->invalidate();
        }
    };
    // Only what the layout hid is shown again.
    for (int n = 0; n < FileManager::kPanels; ++n) {
        FileManagerPanel& p = fileManager_->panels[static_cast<size_t>(n)];
        const bool shown = listBar_->ShowsList(n);
        // Equal values mean that the state has to change: shown now but still hidden, or to be
        // hidden and not hidden yet. Otherwise the windows' visibility is not touched.
        if (shown == p.hiddenByLayout) {
            const int how = shown ? SW_SHOW : SW_HIDE;
            const auto show = [how](Window* w) {
                if (w && w->exists())
                    w->showWindow(how);
            };
            show(p.fileList.get());
            show(p.folderList.get());
            show(p.fader.get());
            for (auto& b : p.buttons)
                show(b.get());
            // The CD button goes with panel 0 and the synthesizer button with panel 1.
            show(n == 0 ? fileManager_->cdButton.get() : fileManager_->synthButton.get());
            p.hiddenByLayout = !shown;
        }
        if (!shown)
            continue;
        const Rect* lp = listBar_->GetListRect(n);
        const Rect* hp = listBar_->GetHeaderRect(n);
        if (!lp || !hp)
            continue;
        const Rect l = *lp, h = *hp;
        // Sizes are kept at 1 or more, so a very small bar does not give a negative height.
        place(p.fileList.get(),
              Rect::fromSize(l.left + 15, l.top + 31, 95, std::max(1, l.height() - 49)));
        PlaceListFader(n);
        place(p.folderList.get(),
              Rect::fromSize(h.left + 17, h.top + 44, 79, std::max(1, h.height() - 63)));
        place(p.buttons[4].get(), Rect::fromSize(l.left + 70, l.top + 17, 16, 12));
        place(p.buttons[0].get(), Rect::fromSize(l.left + 118, l.top + 6, 20, 24));
        place(p.buttons[1].get(), Rect::fromSize(l.left + 120, l.bottom - 31, 21, 26));
        place(p.buttons[2].get(), Rect::fromSize(h.left + 106, h.top + 51, 29, 19));
        place(p.buttons[3].get(), Rect::fromSize(h.left + 106, h.top + 31, 29, 18));
    }
    // A panel that is not shown gives null, and its button then keeps its old place.
    const Rect* h0 = listBar_->ShowsList(0) ? listBar_->GetHeaderRect(0) : nullptr;
    const Rect* h1 = listBar_->ShowsList(1) ? listBar_->GetHeaderRect(1) : nullptr;
    if (h0)
        place(fileManager_->cdButton.get(), Rect::fromSize(h0->left + 7, h0->top + 5, 128, 23));
    if (h1)
        place(fileManager_->synthButton.get(), Rect::fromSize(h1->left + 7, h1->top + 5, 62, 23));
}

void CMainFrame::FillFileList(int n, int refillFolderList) {
    CMyListBox* list = FileList(n);
    char* folder = PanelFileFolder(n);
    if (!list || !folder)
        return;
    list->resetContent();
    std::snprintf(SelectedFilePath, sizeof SelectedFilePath, "%s", Join(folder, "*.wav").c_str());
    // Makes this the panel that ListNavigation and ListStep act on.
    fileManager_->activePanel = n;
    FillWithFallbacks(*list, folder, kFileAttributes, "*.wav", AlternateImportDirectory,
                      kFileAttributes, !fileManager_->startupFill);
    // Runs after the fill because a fallback may have changed the setting from which the folder
    // list is derived.
    if (refillFolderList)
        FillFolderPathList(n);
    PlaceListFader(n);
}

void CMainFrame::FillDriveFolderList(int n, int apply) {
    CMyListBox* list = FolderList(n);
    char* folder = PanelListFolder(n);
    if (!list || !folder)
        return;
    list->resetContent();
    FillWithFallbacks(*list, folder, kFolderAttributes, "", AlternateInstrumentDirectory,
                      kDriveAttributes, !fileManager_->startupFill);
    if (apply) {
        // Copied after the fill, so that the file list gets the folder the fallbacks settled on
        // and not one that could not be read.
        SetPanelFolderText(PanelFileFolder(n), folder);
        // 0 and not 1: refilling the folder list here would replace what was just listed with the
        // parent's folders.
        FillFileList(n, 0);
    }
}

// Shows the file list's folder among its neighbours: for "/music/loops/" it lists the folders of
// "/music/" and selects "[loops]".
void CMainFrame::FillFolderPathList(int n) {
    CMyListBox* list = FolderList(n);
    char* fileFolder = PanelFileFolder(n);
    char* listFolder = PanelListFolder(n);
    if (!list || !fileFolder || !listFolder)
        return;
    list->resetContent();
    std::string folder = fileFolder;
    // A root has no parent to list, so the drives are shown.
    if (IsListRootFolder(folder)) {
        list->FillList(folder, kDriveAttributes, "");
        return;
    }
    // Trailing separators go first, or the last part would be empty; the size test keeps a lone
    // "/" whole.
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.pop_back();
    const size_t cut = folder.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? folder : folder.substr(cut + 1);
    const std::string parent = cut == std::string::npos ? folder : folder.substr(0, cut + 1);
    SetPanelFolderText(listFolder, parent);
    FillWithFallbacks(*list, listFolder, kFolderAttributes, "", AlternateInstrumentDirectory,
                      kDriveAttributes, false);
    // The entry can be missing, for example after a fallback to another folder; then nothing is
    // selected.
    const int index = list->FindText("[" + last + "]");
    if (index >= 0)
        list->setCurSel(index);
}

// text has to be in upper case, since only the entries are converted before comparing. It may
// match anywhere in an entry.
void CMainFrame::SelectListEntry(int n, const char* text) {
    CMyListBox* list = FileList(n);
    if (!list || !text)
        return;
    for (int i = 0; i < list->getCount(); ++i) {
        std::string t = list->getText(i);
        for (char& c : t)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (t.find(text) != std::string::npos)
            list->setCurSel(i);
    }
}

void CMainFrame::OnListParentFolder(int n) {
    if (!fileManager_)
        return;
    fileManager_->activePanel = n;
    char* folder = PanelFileFolder(n);
    CMyListBox* list = FileList(n);
    if (!folder || !list)
        return;
    std::string f = folder;
    if (!IsListRootFolder(f)) {
        while (f.size() > 1 && IsSeparator(f.back()))
            f.pop_back();
        const size_t cut = f.find_last_of("/\\");
        // The separator stays in the result: "/music/loops" becomes "/music/", and "/music", cut
        // at position 0, becomes "/" instead of an empty path.
        if (cut != std::string::npos && SetPanelFolderText(folder, f.substr(0, cut + 1))) {
            FillFileList(n, 1);
            return;
        }
    }
    // At a root: both lists show the drives.
    if (CMyListBox* folders = FolderList(n); folders && !folders->FtpMode()) {
        folders->FillList(f, kDriveAttributes, "*.*");
        SetPanelFolderText(PanelListFolder(n), f);
        list->FillList(f, kDriveAttributes, "*.*");
        PlaceListFader(n);
    }
}

void CMainFrame::OnListScrollButton(int id) {
    // Even offsets belong to panel 0 and odd ones to panel 1: id 22765 has offset 5, which gives
    // panel 1 and, halved, 2, folders back.
    const int n = (id - 22760) % 2;
    const int what = (id - 22760) / 2; // 0 files back, 1 files forward, 2 folders back, 3 forward
    CMyListBox* list = what < 2 ? FileList(n) : FolderList(n);
    if (!list)
        return;
    list->ScrollPage(what % 2 == 0 ? LS_BACK : LS_FORWARD);
    if (what < 2)
        if (CFaderCtrl* fader = ListFader(n))
            fader->SetPos(fader->GetMax() - list->getTopIndex());
}

LResult CMainFrame::OnListFaderMoved(WParam id) {
    const int n = static_cast<int>(id) - kFaderId;
    CFaderCtrl* fader = ListFader(n);
    CMyListBox* list = FileList(n);
    // The reverse of the step in OnListScrollButton: maximum 80 and position 60 make entry 20 the
    // top one.
    if (fader && list)
        list->setTopIndex(std::max(0, fader->GetMax() - fader->GetPos()));
    return 0;
}

// Takes the four list commands only while the active panel's file list has the focus; false tells
// the caller that nothing was done.
bool CMainFrame::ListNavigation(int id) {
    if (id != 33419 && id != 33420 && id != 33394 && id != 33395)
        return false;
    CMyListBox* list = fileManager_ ? FileList(fileManager_->activePanel) : nullptr;
    if (!list || !list->hasFocus())
        return false;
    ListStep(id);
    return true;
}

// Moves the selection by one entry or one page and lets list and fader follow. It uses
// fileManager_ unchecked, so callers must make sure that it exists.
void CMainFrame::ListStep(int id) {
    const int n = fileManager_->activePanel;
    CMyListBox* list = FileList(n);
    CFaderCtrl* fader = ListFader(n);
    if (!list)
        return;
    // Taken before any scrolling, so the new selection is worked out from where the list stood
    // when the command came.
    const int v = list->GetVisibleItemCount(), t = list->getTopIndex(), s = list->getCurSel(),
              k = list->getCount();
    if (k == 0)
        return;
    const auto scroll = [&](int code) {
        list->ScrollPage(code);
        if (fader)
            fader->SetPos(k - list->getTopIndex() - v);
    };
    int next = s;
    switch (id) {
    case 33419:
        // The list scrolls up only once the selection is in the upper half of the view: with top
        // entry 10 and 20 visible, from entry 20 upwards.
        if (t + v / 2 >= s)
            scroll(LS_LINE | LS_BACK);
        next = std::max(0, s - 1);
        break;
    case 33420:
        // The first half page is walked without scrolling: with 20 visible entries, the list
        // starts to move at entry 10.
        if (s >= v / 2)
            scroll(LS_LINE | LS_FORWARD);
        next = std::min(k - 1, s + 1);
        break;
    case 33394:
        scroll(LS_BACK);
        // A page is as many entries as are visible, held at the ends: from entry 5 with 20
        // visible, paging back lands on 0.
        next = std::max(0, s - v);
        break;
    default:
        scroll(LS_FORWARD);
        next = std::min(k - 1, s + v);
        break;
    }
    list->setCurSel(next);
    // The new entry plays if the list is set to preview on each step or if something is playing
    // already.
    if (list->StepPreview() || Neighbours().IsPlaying())
        list->PreviewSelection();
}

// Unlike ListNavigation, this and the next three methods step the list without asking whether it
// has the focus.
void CMainFrame::SelectPrevListEntry() {
    if (fileManager_)
        ListStep(33419);
}

void CMainFrame::SelectNextListEntry() {
    if (fileManager_)
        ListStep(33420);
}

void CMainFrame::PageListBack() {
    if (fileManager_)
        ListStep(33394);
}

void CMainFrame::PageListForward() {
    if (fileManager_)
        ListStep(33395);
}

void CMainFrame::IdleStep() {
    // Flips between 0 and 1, so each call looks at one panel and each panel gets its turn on every
    // second call.
    idlePanel_ ^= 1;
    const int n = idlePanel_;
    CMyListBox* list = FileList(n);
    char* folder = PanelFileFolder(n);
    // An audio CD has no folder to watch: its root would read as gone.
    Drive cd;
    const bool noFileSystem = folder && folder[0] != 0 && folder[1] == ':' &&
                              Drives().lookup(folder[0], &cd) && cd.folder.empty();
    if (list && folder && list->OnCdRom() && !list->FtpMode() && !noFileSystem) {
        int& gone = fileManager_->panels[static_cast<size_t>(n)].driveGone;
        if (!gone) {
            // First stage: a folder that is empty or cannot be read marks the disc as gone, and
            // the list keeps its entries for now.
            if (!FolderHasEntries(folder))
                gone = 1;
        } else {
            const std::string root = DriveRootOf(folder);
            // Second stage: the old folder may not be on the new disc, so the drive's root is
            // tried. Once it has entries, the panel moves there, both lists are filled again and
            // the watch starts over.
            if (FolderHasEntries(root) && SetPanelFolderText(folder, root)) {
                FillFileList(n, 1);
                gone = 0;
            }
        }
    }
    // Runs on every call, whatever the panel's state.
    Neighbours().CloseIdlePlayUnits();
}
