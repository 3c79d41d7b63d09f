/*
 * Copies audio tracks from a CD into new HD projects and puts them on an arrangement. GrabCdTracks
 * collects a list of tracks in one project and places one object per track, while DropCdTrack
 * handles a single track dropped on a window and reuses its project if that is open. Both settle
 * the rate, the name and the disk space first, then create the project, let CCdGrabber fill it
 * block by block, write its pages and finish it, and only then convert the rate. A grab that
 * yields nothing usable is removed together with its files.
 */
#include "arranger/shell/frame/media/cd_drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "arranger/audio/import/stream_import.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/mouse_editing.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/file_panel/preview_objects.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/cd_audio.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "arranger/shell/view/formatting.h"
#include "libs/paths/paths.h"
#include "platform/cd/cd_drive.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/documents/document.h"
#include "platform/ui/windows/application.h"
#include "resources/arranger/resource.h"

using namespace platform;

int32_t RecordFromCdRequest = 0;
// The number in the next suggested CDTracks name. It goes up only after a grab was written
// completely, so a cancelled grab leaves the number free.
int32_t CdGrabCounter = 1;
// If set, runs after each block the grabber has written and before it looks for a cancel.
std::function<void()> CdCopyBlockHook;

namespace {

constexpr uint32_t kFlags2RecordCdTracks = 0x10;
constexpr uint32_t kFlagsAsk22kHz = 0x80000;
constexpr uint32_t kFlagsCdToMono = 0x100000;
// A CD delivers 75 sectors a second, and 44,100 / 75 = 588. A frame is one 16-bit value for each
// of two channels, so a sector holds 2,352 bytes.
constexpr int32_t kFramesPerSector = 588;
// 60 s at 44,100 Hz: longer grabs switch the arrangement to time code.
constexpr int32_t kTimeCodeFrames = 2646000;

CAudioCopyDlg* g_copyDialog = nullptr;

void RecordInstead() {
    // Set before the command is sent, so that whatever the command runs already finds the request.
    RecordFromCdRequest = 1;
    FinishPendingDrag(CurrentProjekt);
    if (g_pMainFrame != nullptr)
        g_pMainFrame->sendMessage(WM_COMMAND, 32903, 0);
}

void Redraw(ProjektInfo* p) {
    if (p != nullptr)
        CurrentServices().RedrawProjectWindow(p);
}

// The whole project goes on the arrangement at the drop point, as a file's
// project does.
void InsertGrabbed(ProjektInfo* p, Window* target, Point screen) {
    NextObjectColour = ColorFromName(p->pi_Name);
    MoveMarkedRangeRight(p, 7, 0);
    if (p->pi_FrameWnd != nullptr)
        p->pi_FrameWnd->show(FrameShow::Minimised);
    // The message carries only the screen point. The project to insert has to stand here before
    // the message is sent.
    gAppState->as_ActivePhysicalProject = p;
    StoreI32(p->pi_PrivateBlock, 8, -1);
    target->sendMessage(WM_DROP_MEDIA, static_cast<WParam>(screen.x), screen.y);
    DeletePreviewEntries(FindArrangementOfWindow(target));
}

// The project and both channel files of a grab that did not finish, with
// their overviews.
void RemoveGrabbed(ProjektInfo* p, const std::string& hdp) {
    // All names are derived from the project's path up front, so the list no longer depends on the
    // project once that is closed.
    std::vector<std::string> files = {hdp};
    for (int n = 0; n < 2; ++n) {
        char name[kMaxPath] = {};
        if (MakeSampleFileNameFor(hdp.c_str(), n, name, MEM_DISK, 2))
            files.push_back(name);
        if (MakeOverviewFileNameFor(hdp.c_str(), n, name))
            files.push_back(name);
    }
    // The project goes before its files do, so that no open project is left referring to deleted
    // files. One with a window is closed, one without is deleted directly.
    if (p->pi_FrameWnd != nullptr)
        CloseProjekt(p);
    else
        DeleteProjekt(p);
    for (const std::string& f : files) {
        std::string local;
        // Paths are held in code page 1252, while the system calls here get UTF-8.
        if (Drives().translateExisting(f, &local))
            std::remove(Utf8FromCp1252(local).c_str());
    }
}

char FolderLetter(const char* folder) {
    // A path such as d:\music gives D. Other folders get the letter the drive table has for them,
    // or C if it has none.
    if (folder[0] != 0 && folder[1] == ':')
        return static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
    const char letter = Drives().letterOf(folder);
    return letter != 0 ? letter : 'C';
}

// The HD project of two 16-bit channels at 44.1 kHz that grabbed CD
// audio goes into, with a window.
NewProjektParams CdProjectRecord(const char* name, const char* folder, int64_t frames) {
    NewProjektParams r{};
    // The length is a 32-bit frame count: an empty grab is raised to 1 frame, and a sum too large
    // for 32 bits is held at the maximum instead of wrapping.
    r.np_Length = static_cast<int32_t>(std::clamp<int64_t>(frames, 1, INT32_MAX));
    r.np_Bits = 16;
    r.np_Flags = MEM_DISK;
    r.np_TrackCount = 2;
    r.np_Name = name;
    r.np_Folder = folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = 44100;
    r.np_MaxPlayChannels = 2;
    return r;
}

bool FileThere(const std::string& path) {
    std::string local;
    struct stat st;
    return Drives().translateExisting(path, &local) &&
           stat(Utf8FromCp1252(local).c_str(), &st) == 0;
}

// Removes the files a grab made: the project, both channel files and their
// overviews. Only plain files go, so a folder in the way stays.
void RemoveGrabFiles(const std::string& hdp) {
    std::vector<std::string> files = {hdp};
    for (int n = 0; n < 2; ++n) {
        char name[kMaxPath] = {};
        if (MakeSampleFileNameFor(hdp.c_str(), n, name, MEM_DISK, 2))
            files.push_back(name);
        if (MakeOverviewFileNameFor(hdp.c_str(), n, name))
            files.push_back(name);
    }
    for (const std::string& f : files) {
        std::string local;
        struct stat st;
        // lstat looks at a symbolic link itself and unlink removes only the link, so the file it
        // points to stays.
        if (Drives().translateExisting(f, &local) &&
            lstat(Utf8FromCp1252(local).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            unlink(Utf8FromCp1252(local).c_str());
    }
}

// Both channel files of a project can be written: an existing file of
// either name that is not a writable plain file refuses the grab.
bool ChannelFilesWritable(const std::string& hdp) {
    for (int n = 0; n < 2; ++n) {
        char name[kMaxPath] = {};
        std::string local;
        if (!MakeSampleFileNameFor(hdp.c_str(), n, name, MEM_DISK, 2) ||
            !Drives().translate(name, &local))
            return false;
        struct stat st;
        const std::string file = Utf8FromCp1252(local);
        // A name with no file behind it passes, because lstat fails. A symbolic link is not
        // followed and counts as no plain file, so it refuses the grab whatever it points to.
        if (lstat(file.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || access(file.c_str(), W_OK)))
            return false;
    }
    return true;
}

} // namespace

namespace {

// With the 22 kHz question on, the user picks halving the rate, going on
// at the disc's rate, or cancelling (false).
bool AskGrabRate(bool& halve) {
    if (OptionFlags & kFlagsAsk22kHz) {
        const int16_t answer = AskThreeButtons(LoadResString(IDS_CD_RATE_22K), IDS_CD_CONVERT,
                                               IDS_CANCEL, IDS_CONTINUE);
        // Answer 1 halves the rate and 2 cancels; any other answer goes on at the disc's rate.
        // When the option is off, halve keeps the caller's value.
        if (answer == 2)
            return false;
        halve = answer == 1;
    }
    return true;
}

// Copies one track into the project from frame at, with the copy dialog
// shown while it runs; 0 or the copy's error code.
int32_t CopyTrackWithDialog(CdDrive& cd, ProjektInfo* p, const CdTrackInfo& info, const char* title,
                            int32_t at) {
    // The copy also runs if the dialog can't be created. The grabber then gets a null dialog,
    // shows no progress and can't be cancelled through it.
    CAudioCopyDlg dialog(g_pMainFrame);
    const bool shown = dialog.createModeless();
    CCdGrabber grabber(cd, p, info.startSector, info.lengthSectors, shown ? &dialog : nullptr,
                       title, at);
    const int32_t error = grabber.Copy();
    // The grabber only hides the dialog when it ends, and not even that when there is no disc, so
    // the window is taken down here.
    if (dialog.exists())
        dialog.destroy();
    return error;
}

// The name of the new project in the HD folder: CDTracks<n>.HDP, or one the
// user picks when that project or its sample file exists. False when the
// user cancels or the path does not fit.
bool ChooseGrabProjectName(char (&folder)[kMaxPath], char (&name)[kMaxPath],
                           char (&path)[kMaxPath]) {
    std::snprintf(folder, sizeof folder, "%s", HDDirectory);
    std::snprintf(name, sizeof name, "CDTracks%ld.HDP", static_cast<long>(CdGrabCounter));
    char sample[kMaxPath] = {};
    if (!ConcatPath(path, folder, name))
        return false;
    MakeSampleFileNameFor(path, 0, sample, MEM_DISK, 2);
    if (FileThere(path) || FileThere(sample)) {
        if (!DoFileDialog(IDS_SAVE_PROJECT_AS, folder, name, IDS_WAVE_FILTER))
            return false;
        // Folder and name may both have changed in the dialog, so the path has to be put together
        // again.
        SetHdpExtension(name, sizeof name, 1);
        if (!ConcatPath(path, folder, name))
            return false;
    }
    return true;
}

// The project covers the audio tracks up to the first data track: their
// information (the data track's included) and their frames.
std::vector<CdTrackInfo> GrabbedTrackInfos(CdDrive& cd, const std::vector<int32_t>& tracks,
                                           int64_t& frames) {
    std::vector<CdTrackInfo> infos;
    for (int32_t n : tracks) {
        CdTrackInfo info;
        // A track without readable information ends the list quietly; the tracks before it are
        // still grabbed.
        if (!cd.trackInfo(n, &info))
            break;
        // The data track is listed but its frames are not counted, so that CopyGrabbedTracks
        // reaches it and can tell the user why the grab ends. Audio tracks of 100 and 200 sectors
        // followed by a data track give three entries and 300 * 588 = 176,400 frames.
        infos.push_back(info);
        if (info.dataTrack != 0)
            break;
        // Widened before multiplying, so that the product and the sum are formed in 64 bits.
        frames += int64_t{info.lengthSectors} * kFramesPerSector;
    }
    return infos;
}

// True when the folder's drive holds the grab, or the user goes on anyway.
bool SpaceForGrabOrGoOn(const char* folder, int64_t neededBytes) {
    std::string localFolder;
    uint64_t freeBytes = 0;
    // If the folder can't be resolved or its free space is unknown, the condition fails and the
    // grab goes on without a question. The free space is capped before the cast, since a larger
    // value would turn negative; 1000 bytes are kept as a margin.
    if (Drives().translateExisting(folder, &localFolder) &&
        FolderFreeSpace(Utf8FromCp1252(localFolder).c_str(), &freeBytes) &&
        static_cast<int64_t>(std::min<uint64_t>(freeBytes, INT64_MAX)) < neededBytes + 1000) {
        char have[kFormatChars], want[kFormatChars], text[kResStringBufferSize + 64];
        FormatThousands64(static_cast<int64_t>(std::min<uint64_t>(freeBytes, INT64_MAX)), have);
        FormatThousands64(neededBytes, want);
        std::snprintf(text, sizeof text, LoadResString(IDS_DISK_SPACE), FolderLetter(folder), have,
                      want);
        if (AskOkCancel(text, IDS_CONTINUE, IDS_CANCEL) != 1)
            return false;
    }
    return true;
}

// Copies each track into the project, in list order, until a data track or
// a failure ends the grab; the frames of each copied track, at their sum.
std::vector<int32_t> CopyGrabbedTracks(CdDrive& cd, ProjektInfo* p,
                                       const std::vector<CdTrackInfo>& infos, int32_t& at) {
    // On entry at is the frame for the first track, on return the frame after the last complete
    // one. Tracks of 100 and 200 sectors start at frames 0 and 58,800 and leave at on 176,400.
    std::vector<int32_t> copied;
    for (const CdTrackInfo& info : infos) {
        if (info.dataTrack != 0) {
            MessageBoxId(IDS_CD_DATA_TRACK, kBoxOk);
            break;
        }
        char title[kResStringBufferSize];
        std::snprintf(title, sizeof title, LoadResString(IDS_CD_COPY_TITLE),
                      static_cast<long>(info.number));
        const int32_t error = CopyTrackWithDialog(cd, p, info, title, at);
        if (error != 0) {
            // A failed track does not move at, so whatever was written of it lies behind the
            // counted frames, where GrabCdTracks cuts the project off. The tracks before it are
            // kept.
            ShowDacError(error);
            break;
        }
        copied.push_back(info.lengthSectors * kFramesPerSector);
        at += copied.back();
    }
    return copied;
}

// One object per copied track at the arrangement's end, each in its colour
// of the palette; the number placed.
int32_t PlaceGrabbedTracks(ProjektInfo* arrangement, ProjektInfo* p,
                           const std::vector<int32_t>& copied) {
    // Two positions advance together: position in the arrangement and s in the grabbed project.
    // With an arrangement end of 1,000 and lengths of 58,800 and 117,600, the first object shows
    // frames 0 to 58,800 at 1,000, the second 58,800 to 176,400 at 59,800.
    int32_t position = GetArrangementEnd(arrangement);
    int32_t s = 0;
    int32_t placed = 0;
    for (size_t i = 0; i < copied.size(); ++i) {
        // The insert call names no source, so the active project and its marked range are set up
        // again before each object.
        gAppState->as_ActivePhysicalProject = p;
        p->pi_CurrentRange = nullptr;
        p->pi_MarkedRange.mr_Start = s;
        p->pi_MarkedRange.mr_End = std::min(s + copied[i], p->pi_Size);
        // The palette index wraps after 32 tracks: the 33rd gets the colour of the first.
        const uint32_t colour = GetPaletteColor(2, static_cast<int32_t>(i % 32));
        if (InsertProjektIntoArrangement(arrangement, position, 0, colour, 0, 0) != nullptr)
            ++placed;
        // Moves on even if the insert failed, so a missing object leaves a gap and the later
        // tracks keep their distances.
        position += copied[i];
        s += copied[i];
    }
    return placed;
}

} // namespace

// Returns the number of objects placed. A 0 stands for a cancel or a failure, but also for a
// complete grab made while no arrangement was current.
int32_t GrabCdTracks(CdDrive& cd, const std::vector<int32_t>& tracks, int64_t neededBytes) {
    if (tracks.empty()) {
        MessageBoxId(IDS_CD_NO_TRACK_SELECTED, kBoxOk);
        return 0;
    }
    // Taken before anything else, because creating a project with a window may change
    // CurrentProjekt.
    ProjektInfo* arrangement = CurrentProjekt;
    StopCdAudio();
    bool halve = false;
    if (!AskGrabRate(halve))
        return 0;
    char folder[kMaxPath];
    char name[kMaxPath];
    char path[kMaxPath];
    if (!ChooseGrabProjectName(folder, name, path))
        return 0;
    int64_t frames = 0;
    const std::vector<CdTrackInfo> infos = GrabbedTrackInfos(cd, tracks, frames);
    NewProjektParams r = CdProjectRecord(name, folder, frames);
    if (FindOpenProjekt(&r) != nullptr) {
        MessageBoxId(IDS_PROJECT_OPEN_TWICE, kBoxOk);
        return 0;
    }
    // A need of 0 or less ends the grab without a message and before any file is created.
    if (neededBytes <= 0)
        return 0;
    if (!SpaceForGrabOrGoOn(folder, neededBytes))
        return 0;
    // A refused channel file and a failed creation both give null and share one message.
    ProjektInfo* p = ChannelFilesWritable(path) ? CreateProjekt(&r) : nullptr;
    if (p == nullptr) {
        MessageBoxId(IDS_CD_WAVE_OPEN_ERROR, kBoxOk);
        RemoveGrabFiles(path);
        return 0;
    }
    int32_t at = 0;
    std::vector<int32_t> copied = CopyGrabbedTracks(cd, p, infos, at);
    // Only a grab without a single complete track is thrown away. If a later track failed, the
    // work goes on with the ones that are there.
    if (copied.empty()) {
        RemoveGrabbed(p, path);
        RemoveGrabFiles(path);
        return 0;
    }
    // The project was sized for all the planned tracks. If 176,400 frames were planned and only
    // the first track's 58,800 arrived, it is cut to 58,800.
    if (at < p->pi_Size) {
        SetProjectLength(p, at);
        p->pi_Size = at;
    }
    // Writing comes before finishing, so that a write error shows while the project can still be
    // discarded as a whole.
    if (!WriteAllPagesForPI(p)) {
        ShowDacError(kCopyGeneralError);
        RemoveGrabbed(p, path);
        RemoveGrabFiles(path);
        return 0;
    }
    FinishStreamProject(p, path);
    if (halve) {
        HalveSampleRate(p);
        // The lengths must follow the new rate, or the objects would be cut at the wrong frames.
        // The division is exact, since each sector's 588 frames become 294.
        for (int32_t& f : copied)
            f /= 2;
    }
    ++CdGrabCounter;
    // Without an arrangement to place them on, the tracks stay in the new project, which remains
    // open.
    if (arrangement == nullptr || arrangement->pi_Kind != KIND_ARRANGEMENT)
        return 0;
    if (p->pi_FrameWnd != nullptr)
        p->pi_FrameWnd->show(FrameShow::Minimised);
    const int32_t placed = PlaceGrabbedTracks(arrangement, p, copied);
    CreateUndoProjekt(arrangement);
    FlushPhysicalProject(p);
    ActivateProjectWindow(arrangement);
    Redraw(arrangement);
    return placed;
}

void ShowDacError(int32_t code) {
    static constexpr struct {
        int32_t code;
        uint32_t text;
    } kTexts[] = {{1, 230},  {2, 231},  {3, 232},   {6, 233},   {8, 234},   {11, 235},  {12, 236},
                  {14, 237}, {15, 238}, {256, 239}, {257, 240}, {258, 241}, {259, 242}, {260, 243}};
    // A code without an entry shows nothing, so a new copy error also needs a row in this table.
    for (const auto& t : kTexts)
        if (t.code == code) {
            MessageBoxId(t.text, kBoxOk);
            return;
        }
}

// The dialog constructed last is the one Open returns. The destructor clears the pointer only if
// it still refers to this dialog, so an older one going away does not hide a newer one.
CAudioCopyDlg::CAudioCopyDlg(Window* parent) : Dialog(IDD_AUDIO_COPY, parent) {
    g_copyDialog = this;
}

CAudioCopyDlg::~CAudioCopyDlg() {
    if (g_copyDialog == this)
        g_copyDialog = nullptr;
}

CAudioCopyDlg* CAudioCopyDlg::Open() {
    return g_copyDialog;
}

// Only records the wish. The copy loop looks at it between two blocks, so the block being written
// is completed first and the dialog stays until the copy has ended.
void CAudioCopyDlg::onCancel() {
    cancelled_ = true;
}

// The grabber does not own the project or the dialog; both must outlive it, as must the drive. The
// start sector counts on the disc, while the target frame says where in the project the first
// sector goes, which lets several tracks share one project.
CCdGrabber::CCdGrabber(CdDrive& drive, ProjektInfo* target, int32_t startSector,
                       int32_t lengthSectors, CAudioCopyDlg* dialog, std::string title,
                       int32_t targetFrame)
    : drive_(drive), target_(target), start_(startSector), length_(lengthSectors), dialog_(dialog),
      title_(std::move(title)), targetFrame_(targetFrame) {}

void CCdGrabber::OnBegin() {
    if (dialog_ == nullptr)
        return;
    dialog_->setText(title_);
    dialog_->showWindow(SW_SHOW);
    // The range matches the percentages OnProgress sends. If the item is missing or is another
    // kind of control, the cast gives null and the bar is left out.
    if (auto* bar = dynamic_cast<ScrollBarControl*>(dialog_->getItem(1033)))
        bar->setScrollRange(0, 100);
}

void CCdGrabber::OnProgress(double percent) {
    if (dialog_ == nullptr)
        return;
    if (auto* bar = dynamic_cast<ScrollBarControl*>(dialog_->getItem(1033)))
        bar->setScrollPos(static_cast<int>(percent));
    char text[32];
    // Five significant digits: a third of the track shows as 33.333 %, the end as 100 %.
    std::snprintf(text, sizeof text, "%.5g %%", percent);
    dialog_->setItemText(1038, text);
}

void CCdGrabber::OnRead(bool on) {
    if (dialog_ != nullptr)
        dialog_->checkButton(1034, on ? 1 : 0);
}

void CCdGrabber::OnWrite(bool on) {
    if (dialog_ != nullptr)
        dialog_->checkButton(1035, on ? 1 : 0);
}

void CCdGrabber::OnEnd() {
    // Messages are handled during the copy, so the window may be gone by now.
    if (dialog_ != nullptr && dialog_->exists())
        dialog_->showWindow(SW_HIDE);
}

// The copy loop does not return to the application in between, so without this call the dialog
// would not react and a press on Cancel would go unnoticed until the copy was over.
void CCdGrabber::LetOneMessageThrough() {
    UiApplication::processEvents();
    if (dialog_ != nullptr && dialog_->cancelled())
        StopCopy();
}

// Returns 0 or an error code. Without a disc it returns before the dialog is touched; a read error
// or a cancel leaves the loop and still passes through OnEnd, with the blocks written so far
// remaining in the project for the caller to deal with.
int32_t CCdGrabber::Copy() {
    if (!drive_.hasDisc())
        return kCopyNoDisc;
    OnBegin();
    const int32_t step = std::max(1, drive_.maxSectorsPerRead());
    std::vector<uint8_t> block(static_cast<size_t>(step) * kCdSectorBytes);
    // One 16-bit value for every two bytes of the block, thus 1,176 values a sector.
    std::vector<int16_t> values(static_cast<size_t>(step) * kFramesPerSector * 2);
    int32_t error = 0;
    for (int32_t done = 0; done < length_ && error == 0;) {
        // The last block takes what is left: 60 sectors in steps of 26 are read as 26, 26 and 8.
        const int32_t want = std::min(step, length_ - done);
        OnRead(true);
        const int32_t got = drive_.readSectors(start_ + done, want, block.data());
        OnRead(false);
        // A short read counts as a failure, even if some sectors arrived, so no gap can get into
        // the project unnoticed.
        if (got != want) {
            error = kCopyReadError;
            break;
        }
        // The sectors hold interleaved little-endian 16-bit stereo values.
        for (size_t i = 0; i < static_cast<size_t>(got) * kFramesPerSector * 2; ++i)
            values[i] = static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8);
        OnWrite(true);
        // Sectors are turned into frames behind the track's start: with a target frame of 58,800
        // and 26 sectors done, the block goes to 58,800 + 26 * 588 = 74,088.
        WriteStreamFrames(target_, targetFrame_ + done * kFramesPerSector, values.data(),
                          got * kFramesPerSector, 2);
        OnWrite(false);
        done += got;
        OnProgress(100.0 * done / length_);
        if (CdCopyBlockHook)
            CdCopyBlockHook();
        LetOneMessageThrough();
        // Tested after the last block too, so a cancel at that moment still makes the track count
        // as not copied.
        if (stop_)
            error = kCopyCancelled;
    }
    OnEnd();
    return error;
}

// Builds the name from the entry's characters 0, 1, 6, 7, 9 and 10 and the disc's serial number in
// hex. The entry "03    04:25" with serial 1A2B gives CD03_04_25_00001A2B, so the same entry of
// the same disc leads to the same name again.
std::string CdSampleName(const std::string& e, uint32_t discSerial) {
    // Positions behind the end of a short entry read as the digit 0.
    const auto at = [&e](size_t i) { return i < e.size() ? e[i] : '0'; };
    char name[64];
    std::snprintf(name, sizeof name, "CD%c%c_%c%c_%c%c_%08lX", at(0), at(1), at(6), at(7), at(9),
                  at(10), static_cast<unsigned long>(discSerial));
    return name;
}

namespace {

// True when the folder's drive holds the dropped track, or the user goes on
// anyway.
bool SpaceForDroppedTrackOrGoOn(const char* folder, const CdTrackInfo& info) {
    // Sectors / 75 are seconds. The rate is a little above the 176,400 bytes a second of the audio
    // itself: a track of 22,500 sectors lasts 300 s and asks for about 53.3 million bytes instead
    // of 52.9 million.
    const double need = info.lengthSectors / 75.0 * 177778.125;
    std::string localFolder;
    uint64_t freeBytes = 0;
    const bool known = Drives().translateExisting(folder, &localFolder) &&
                       FolderFreeSpace(Utf8FromCp1252(localFolder).c_str(), &freeBytes);
    const auto free = static_cast<int64_t>(freeBytes);
    // Unknown free space does not hold up the drop; only a known shortage leads to the question.
    if (known && static_cast<double>(free) < need) {
        char have[kFormatChars], want[kFormatChars], text[kResStringBufferSize + 64];
        FormatThousands64(free, have);
        FormatThousands64(static_cast<int64_t>(need), want);
        std::snprintf(text, sizeof text, LoadResString(IDS_DISK_SPACE), FolderLetter(folder), have,
                      want);
        if (AskOkCancel(text, IDS_CONTINUE, IDS_CANCEL) != 1)
            return false;
    }
    return true;
}

// A failed grab of a dropped track removes what was made; a read failure
// offers to record the CD's tracks instead from now on.
void AbandonDroppedTrack(int32_t error, ProjektInfo* p, const char* path) {
    ShowDacError(error);
    RemoveGrabbed(p, path);
    FinishPendingDrag(CurrentProjekt);
    // A user who cancelled is not asked about another way to get the track; every other error
    // leads to the question.
    if (error != kCopyCancelled) {
        const int16_t answer = AskThreeButtons(LoadResString(IDS_CD_READ_FAILED), IDS_CD_CONFIGURE,
                                               IDS_CANCEL, IDS_CD_RECORD);
        if (answer == 5) {
            RecordInstead();
            // With this flag set, DropCdTrack goes straight to recording on the next drop and no
            // longer opens the drive.
            OptionFlags2 |= kFlags2RecordCdTracks;
        }
    }
    Redraw(CurrentProjekt);
}

} // namespace

// Every way out before the project is created leaves the arrangement without a new object, unless
// an open project of the track is found and inserted. The window's arrangement is looked up at the
// start and needed again at the end for the time grid; it may be null.
void DropCdTrack(const std::string& entry, char letter, int panel, Window* target, Point screen) {
    ProjektInfo* arrangement = FindArrangementOfWindow(target);
    if (OptionFlags2 & kFlags2RecordCdTracks) {
        RecordInstead();
        Redraw(CurrentProjekt);
        return;
    }
    bool halve = false;
    if (!AskGrabRate(halve))
        return;
    Drive d;
    std::unique_ptr<CdDrive> cd;
    if (Drives().lookup(letter, &d) && !d.device.empty())
        cd = CdDrive::Open(d.device);
    // The entry begins with the track number in two characters; text without digits gives track 0.
    const int32_t track = std::atoi(entry.substr(0, 2).c_str());
    CdTrackInfo info;
    if (!cd || !cd->hasDisc() || !cd->trackInfo(track, &info) || info.dataTrack != 0) {
        Redraw(CurrentProjekt);
        return;
    }
    StopCdAudio();
    char title[kResStringBufferSize];
    std::snprintf(title, sizeof title, LoadResString(IDS_CD_COPY_TITLE), static_cast<long>(track));

    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", HDDirectory);
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s.HDP", CdSampleName(entry, cd->discSerial()).c_str());
    NewProjektParams r =
        CdProjectRecord(name, folder, int64_t{info.lengthSectors} * kFramesPerSector);
    const Point client = target->screenToClient(screen);
    // The same track of the same disc is grabbed once.
    if (ProjektInfo* open = FindOpenProjekt(&r)) {
        Point at = client;
        if (ProjektInfo* p =
                FindOrLoadMediaFile((std::string(open->pi_Folder) + "/" + open->pi_Name).c_str(),
                                    panel, arrangement, 1, &at))
            InsertGrabbed(p, target, screen);
        Redraw(CurrentProjekt);
        return;
    }
    if (!SpaceForDroppedTrackOrGoOn(folder, info)) {
        FinishPendingDrag(CurrentProjekt);
        Redraw(CurrentProjekt);
        return;
    }
    char path[kMaxPath];
    char sample[kMaxPath] = {};
    if (ConcatPath(path, folder, name))
        MakeSampleFileNameFor(path, 0, sample, MEM_DISK, 2);
    // An earlier grab of this track that is on disk but not open gets here, and the user picks the
    // name to go on with.
    if (FileThere(path) || FileThere(sample)) {
        if (!DoFileDialog(IDS_SAVE_PROJECT_AS, folder, name, IDS_WAVE_FILTER)) {
            FinishPendingDrag(CurrentProjekt);
            return;
        }
        SetHdpExtension(name, sizeof name, 1);
        if (!ConcatPath(path, folder, name))
            return;
    }
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr) {
        MessageBoxStr("Error starting data copy!");
        FinishPendingDrag(CurrentProjekt);
        return;
    }
    int32_t error = CopyTrackWithDialog(*cd, p, info, title, 0);
    // A write error is turned into a copy error, so that both kinds of failure take the same way
    // out and remove the project.
    if (error == 0 && !WriteAllPagesForPI(p))
        error = kCopyGeneralError;
    if (error != 0) {
        AbandonDroppedTrack(error, p, path);
        return;
    }
    // The rate and the mono mix are applied to the finished project, and the insert comes last, so
    // the arrangement receives the converted sound.
    FinishStreamProject(p, path);
    if (halve)
        HalveSampleRate(p);
    if (OptionFlags & kFlagsCdToMono)
        MixChannelsToMono(p);
    InsertGrabbed(p, target, screen);
    // Measured after the conversions. At the disc's rate a track of 4,500 sectors has exactly
    // 2,646,000 frames and changes nothing; one of 61 s has 2,690,100 and switches the grid.
    if (arrangement != nullptr && p->pi_Size > kTimeCodeFrames) {
        arrangement->pi_SnapOn = 1;
        SetTimeGridMode(arrangement, kTimeCode25);
    }
    Redraw(CurrentProjekt);
}
