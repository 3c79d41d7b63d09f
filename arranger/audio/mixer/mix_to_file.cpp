/*
 * Turns an arrangement's mix into files in three ways: a wave file recorded while the arrangement
 * plays, a bounce into a new project that takes the place of the mixed objects, and a video file
 * rendered picture by picture. The recording is opened, fed one output block at a time and then
 * finished, with its handle and chunks kept in the first play unit. The bounce settles its span
 * and file layout, creates the new project, mixes block by block into its tracks and puts it into
 * the arrangement between two undo states. The two offline renders close all play units first,
 * borrow the first one, and change the marked range and play flags for the time of the render.
 * Disk writes of a bounce may run on a second thread while the next blocks are mixed.
 */
#include "arranger/audio/mixer/mix_to_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/video_export.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/mixer/output_mixer.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/commands/document_save.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/open_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"
#include "platform/ui/core/messages/message_target.h"

namespace {

// Ids of the texts loaded for questions, buttons, dialog titles, file filters and the status bar;
// the ones used as snprintf formats must keep their placeholders in number and order.
constexpr uint32_t kMidiObjectsQuestion = 302;
constexpr uint32_t kSessionSaveTitle = 304;
constexpr uint32_t kVideoQuestion = 311;
constexpr uint32_t kWaveFileButton = 312;
constexpr uint32_t kAviFileButton = 313;
constexpr uint32_t kSessionSaved = 317;
constexpr uint32_t kSaveFileButton = 318;
constexpr uint32_t kLoadButton = 319;
constexpr uint32_t kExportTitle = 323;
constexpr uint32_t kVideoFilter = 178;
constexpr uint32_t kRenameFailed = 1798;
constexpr uint32_t kContinueButton = 1827;
constexpr uint32_t kAbortButton = 1828;
constexpr uint32_t kHdFilter = 1842;
constexpr uint32_t kWaveFilter = 1845;
constexpr uint32_t kMixNamesTitle = 1851;
constexpr uint32_t kBouncing = 1881;
constexpr uint32_t kDeleteButton = 1943;
constexpr uint32_t kPreparingAsf = 2101;
constexpr uint32_t kSessionCut = 3160;
constexpr uint32_t kBounceFailed = 3161;
// The arrangement window places the active physical project.
constexpr uint32_t kPlaceLoadedProject = 1074;
// The export kinds of pi_Flags2 the video export dialog chooses from.
constexpr uint32_t kVideoExportKinds =
    PI2_VIDEO_FULL_FRAMES | PI2_VIDEO_FIELD_A | PI2_VIDEO_FIELD_B;

constexpr platform::FourCC kWave = platform::MakeFourCC('W', 'A', 'V', 'E');
constexpr platform::FourCC kFmt = platform::MakeFourCC('f', 'm', 't', ' ');
constexpr platform::FourCC kData = platform::MakeFourCC('d', 'a', 't', 'a');

// The play-session file's state beside the unit's handle: the folder asked
// for free space (a system path, made before the play so that the writes
// allocate nothing), and whether a block did not fit, which ends the file.
char gSessionPath[kMaxPath];
std::string gSessionSpaceFolder;
// Once set it stays set until the next StartPlaySessionRecording, so a recording that was cut does
// not resume when space becomes free again.
std::atomic<bool> gSessionCut{false};

// Stores the low 16 bits with the low byte first, whatever the byte order of the machine: 0x1234
// becomes the bytes 34 12, as a wave header needs them.
void PutLe16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// The low half goes first: 176400, which is 0x0002B110, becomes 10 B1 02 00.
void PutLe32(uint8_t* at, uint32_t v) {
    PutLe16(at, v & 0xFFFF);
    PutLe16(at + 2, v >> 16);
}

// Turns a folder of the program's own drive scheme into a system path in UTF-8. An empty string
// means that it could not be translated, and the callers then treat the free space as unknown.
std::string SystemFolder(const char* folder) {
    std::string translated;
    if (!platform::Drives().translate(folder, &translated)) {
        return std::string();
    }
    return platform::Utf8FromCp1252(translated);
}

// The loaded text is itself the format and takes the two paths in the order from, to; the buffer
// has room for the text and both paths at full length.
void ShowRenameFailed(const char* from, const char* to) {
    char text[kResStringBufferSize + 2 * kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(kRenameFailed), from, to);
    MessageBoxStr(text);
}

// "%s%d.wav" from 1 on: the first name that no file and no open sample
// project has; false after 1000 tries.
bool FreeNumberedWaveName(const char* path, char* out, std::size_t size) {
    char base[kMaxPath];
    std::snprintf(base, sizeof base, "%s", path);
    // The dot counts as the start of an extension only when no slash follows it, so a dot in a
    // folder name does not cut the path.
    if (char* dot = std::strrchr(base, '.'); dot != nullptr && std::strchr(dot, '/') == nullptr) {
        *dot = '\0';
    }
    // From "take.wav" the candidates are "take1.wav", "take2.wav" and so on. Each one is written
    // to out before it is tested, so out holds the last name tried even when the answer is false.
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = std::string(base) + std::to_string(n) + ".wav";
        if (name.size() >= size) {
            return false;
        }
        std::memcpy(out, name.c_str(), name.size() + 1);
        if (!platform::MmioFileExists(out) && FindSampleProjectByName(out) == nullptr) {
            return true;
        }
    }
    return false;
}

// A save dialog of the title and filter ids from folder and name; the answer
// gets the extension.
bool RunSaveDialog(uint32_t titleId, uint32_t filterId, const char* folder, const char* name,
                   const char* extension, char* out, std::size_t size) {
    // The request keeps bare pointers, so the two texts live in strings of this function until the
    // dialog has returned.
    const std::string title = LoadResString(titleId);
    const std::string filter = LoadResString(filterId);
    FileDialogRequest request;
    request.open = false;
    request.title = title.c_str();
    request.filter = filter.c_str();
    request.initialFolder = folder;
    request.initialName = name;
    if (!CurrentServices().RunFileDialog(request)) {
        return false;
    }
    std::snprintf(out, size, "%s", request.path);
    return ChangeFileExtension(out, size, extension, 1);
}

// Opens the saved recording as a project and has the arrangement window place it. When an open
// sample project already has that name, the file is first moved to a free numbered name and path
// is rewritten to match, so path must have room for kMaxPath characters.
void LoadSessionFile(PlayUnit* u, char* path) {
    if (FindSampleProjectByName(path) != nullptr) {
        char other[kMaxPath];
        if (!FreeNumberedWaveName(path, other, sizeof other)) {
            return;
        }
        if (!platform::MmioReplace(path, other)) {
            ShowRenameFailed(path, other);
            return;
        }
        std::snprintf(path, kMaxPath, "%s", other);
    }
    ProjektInfo* s = FindOrLoadMediaFile(path, -1, u->pu_Project, 0, nullptr);
    if (s == nullptr) {
        return;
    }
    MoveMarkedRangeRight(s, 7, 0);
    Services& services = CurrentServices();
    services.MinimizeActiveChild();
    gAppState->as_ActivePhysicalProject = s;
    // The project came straight from its file, so it starts out as saved and unchanged.
    s->pi_Saved = 1;
    s->pi_Changes = 0;
    if (platform::MessageTarget* frame = CurrentPlaybackEnvironment().mainFrame) {
        // The message is posted, so it is handled after this function has gone on. The active
        // physical project is therefore set before it, and the message itself carries just the
        // arrangement.
        frame->postMessage(kPlaceLoadedProject, 0, reinterpret_cast<intptr_t>(u->pu_Project));
    }
}

} // namespace

// Free bytes of the folder's drive, or -1 when the folder cannot be translated or asked; a caller
// must test for the negative value before comparing sizes.
int64_t GetFreeDiskSpace(const char* folder) {
    const std::string system = SystemFolder(folder);
    uint64_t free = 0;
    if (system.empty() || !platform::FolderFreeSpace(system.c_str(), &free)) {
        return -1;
    }
    return static_cast<int64_t>(free);
}

// Creates the wave file and writes everything up to the start of the sample data. A recording
// still open is finished first, with its questions to the user. The file handle reaches the unit
// as the last step, so WritePlaySessionBlock ignores blocks until the header is complete.
int32_t StartPlaySessionRecording(ProjektInfo*) {
    PlayUnit* u = &Playback().PlayUnits[0];
    if (u->pu_SessionFile != nullptr) {
        FinishPlaySessionRecording(u);
    }
    if (!ConcatPath(gSessionPath, HDDirectory, kPlaySessionFileName)) {
        return -1;
    }
    gSessionSpaceFolder = SystemFolder(HDDirectory);
    gSessionCut.store(false);
    platform::MmioFile* file =
        OpenMmioFile(gSessionPath, platform::kMmioWrite | platform::kMmioCreate, 1);
    if (file == nullptr) {
        return -1;
    }
    // Both chunk records live in the unit because FinishPlaySessionRecording needs them to close
    // the chunks. The outer one is the RIFF chunk; the inner one serves first for the format and
    // then for the data.
    platform::MmioChunk& riff = u->pu_SessionChunks[0];
    platform::MmioChunk& sub = u->pu_SessionChunks[1];
    riff = {};
    riff.formType = kWave;
    int err = platform::MmioCreateChunk(file, &riff, platform::kMmioCreateRiff);
    if (err == 0) {
        sub = {};
        sub.id = kFmt;
        sub.size = 16;
        err = platform::MmioCreateChunk(file, &sub, 0);
    }
    if (err != 0) {
        CloseMmioFile(file);
        return ReportMmioError(err, gSessionPath);
    }
    const uint32_t channels = u->pu_Channels;
    const auto rate = static_cast<uint32_t>(u->pu_Rate);
    const uint32_t bits = u->pu_Bits;
    uint8_t format[16];
    // The 16 bytes of a plain PCM format: tag 1, channels, frames per second, bytes per second,
    // bytes per frame and bits per value.
    PutLe16(format, 1);
    PutLe16(format + 2, channels);
    PutLe32(format + 4, rate);
    // For 16 bits, 44100 frames per second and 2 channels this gives 16 * 44100 / 8 * 2 = 176400
    // bytes per second, and the next field 16 / 8 * 2 = 4 bytes per frame.
    PutLe32(format + 8, bits * rate / 8 * channels);
    PutLe16(format + 12, bits / 8 * channels);
    PutLe16(format + 14, bits);
    if (WriteMmioFile(file, format, 16, gSessionPath, 1) != 16) {
        CloseMmioFile(file);
        return 0;
    }
    // The format chunk has to be closed before the data chunk begins, or the data would end up
    // nested in it.
    err = platform::MmioAscend(file, &sub, 0);
    if (err == 0) {
        sub = {};
        sub.id = kData;
        err = platform::MmioCreateChunk(file, &sub, 0);
    }
    if (err != 0) {
        CloseMmioFile(file);
        return ReportMmioError(err, gSessionPath);
    }
    u->pu_SessionFile = file;
    return 0;
}

// Appends one block to the recording. It does nothing without an open file, without the project's
// session flag, for an empty block, or once the file has been cut, so it may be called whether or
// not a recording runs.
void WritePlaySessionBlock(PlayUnit* u, const void* block, int32_t bytes) {
    ProjektInfo* p = u->pu_Project;
    if (u->pu_SessionFile == nullptr || p == nullptr || !(p->pi_Flags2 & PI2_PLAY_SESSION) ||
        bytes <= 0 || gSessionCut.load(std::memory_order_relaxed)) {
        return;
    }
    // Only a known shortage stops the recording: when the free space cannot be found out, the
    // write is tried and its own result decides.
    uint64_t free = 0;
    const bool known = !gSessionSpaceFolder.empty() &&
                       platform::FolderFreeSpace(gSessionSpaceFolder.c_str(), &free);
    // The first block that does not fit ends the file: a take with a hole
    // in it would sound whole.
    if (known && free <= static_cast<uint64_t>(bytes) + kPlaySessionReserve) {
        gSessionCut.store(true);
        return;
    }
    // A short write ends the file just as a full disk does.
    if (platform::MmioWrite(u->pu_SessionFile, block, bytes) != bytes) {
        gSessionCut.store(true);
    }
}

// Closes the recording and asks whether to save, delete or load it. The handle leaves the unit
// before anything else, so later blocks are ignored and a second call returns at once.
void FinishPlaySessionRecording(PlayUnit* u) {
    platform::MmioFile* file = u->pu_SessionFile;
    if (file == nullptr) {
        return;
    }
    u->pu_SessionFile = nullptr;
    // The data chunk lies inside the RIFF chunk, so it is closed first. An error is reported, but
    // the loop goes on and the file is closed in any case.
    for (int c = 1; c >= 0; --c) {
        if (const int err = platform::MmioAscend(file, &u->pu_SessionChunks[c], 0); err != 0) {
            ReportMmioError(err, gSessionPath);
        }
    }
    CloseMmioFile(file);

    char text[2 * kResStringBufferSize];
    // Holds up to two texts: the notice that the recording was cut, if it was, and then the
    // question about saving, appended after it.
    text[0] = '\0';
    if (gSessionCut.load()) {
        std::snprintf(text, sizeof text, "%s\n", LoadResString(kSessionCut));
    }
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "%s", LoadResString(kSessionSaved));
    // Answer 1 saves, 2 deletes and 5 saves and then loads. Any other answer leaves the file under
    // its session name.
    const int16_t answer = AskThreeButtons(text, kSaveFileButton, kDeleteButton, kLoadButton);
    if (answer == 2) {
        DeleteMmioFile(gSessionPath, 1);
        return;
    }
    if (answer != 1 && answer != 5) {
        return;
    }
    char target[kMaxPath];
    if (!AskPlaySessionFileName(target, sizeof target)) {
        return;
    }
    // One rename over the old file: a move that fails leaves both files.
    if (std::strcmp(target, gSessionPath) != 0 && !platform::MmioReplace(gSessionPath, target)) {
        ShowRenameFailed(gSessionPath, target);
        return;
    }
    // The renamed file has to show up in both file lists before it may be loaded.
    CurrentServices().FillFileList(0, 1);
    CurrentServices().FillFileList(1, 1);
    if (answer == 5 && u->pu_Project != nullptr) {
        LoadSessionFile(u, target);
    }
}

// Proposes the folder and name chosen last time, or blank ones the first time. The choice is
// remembered only when the dialog succeeds, so a cancelled dialog leaves the earlier proposal in
// place.
bool AskPlaySessionFileName(char* out, std::size_t size) {
    char folder[kMaxPath] = {};
    char name[kMaxPath] = {};
    if (PlaySessionFile[0] != '\0') {
        (void)GetFolderPart(PlaySessionFile, folder);
        (void)GetFileNamePart(PlaySessionFile, name);
    }
    if (!RunSaveDialog(kSessionSaveTitle, kWaveFilter, folder, name, ".wav", out, size)) {
        return false;
    }
    std::snprintf(PlaySessionFile, sizeof PlaySessionFile, "%s", out);
    return true;
}

// Packs the left values of a 16-bit stereo block into its first half, in place. Reading at 2f is
// never behind writing at f, so no value is overwritten before it is read: L0 R0 L1 R1 becomes L0
// L1 L1 R1, of which the first two values count. A stereo frame is 4 bytes.
void KeepLeftChannel16(int16_t* block, int32_t bytes) {
    const int32_t frames = bytes / 4;
    for (int32_t f = 0; f < frames; ++f) {
        block[f] = block[2 * f];
    }
}

// Returns 1 at the first object whose project is flagged as a MIDI source; objects without a
// project are passed over, and a null project has none.
int32_t HasMidiObjects(ProjektInfo* p) {
    if (p == nullptr) {
        return 0;
    }
    for (SampleInfo* t : Tracks(p)) {
        for (PlayListEntry* e : Entries(t)) {
            if (e->ple_Projekt != nullptr && (e->ple_Projekt->pi_Flags & SI_MIDI_SOURCE)) {
                return 1;
            }
        }
    }
    return 0;
}

// Replaces name with a free project file name for the folder: at most six letters of the old name,
// a number from 0 to 99 and the extension, so "Mixdown.VIP" gives "Mixdow0.HDP". The result has no
// folder part and name needs room for kPathChars characters. On failure name is unchanged.
int32_t MakeUniqueProjectName(char* name, const char* folder) {
    char file[kMaxPath];
    if (!GetFileNamePart(name, file)) {
        return 0;
    }
    if (char* dot = std::strrchr(file, '.'); dot != nullptr) {
        *dot = '\0';
    }
    if (std::strlen(file) > 6) {
        file[6] = '\0';
    }
    for (long n = 0; n <= 99; ++n) {
        const std::string candidate = std::string(file) + std::to_string(n) + ".HDP";
        char path[kMaxPath];
        if (!ConcatPath(path, folder, candidate.c_str())) {
            return 0;
        }
        std::string found;
        platform::Drives().translateExisting(path, &found);
        if (!platform::MmioFileExists(found.c_str())) {
            std::snprintf(name, kPathChars, "%s", candidate.c_str());
            return 1;
        }
    }
    return 0;
}

namespace {

// The play flags and the marked range the renders change, put back by the
// destructor.
struct RenderScope {
    ProjektInfo* p;
    uint32_t playFlags;
    MarkedRange range;
    // Takes the values as they are now, so the scope must be built before the render touches the
    // flags or the range.
    explicit RenderScope(ProjektInfo* projekt)
        : p(projekt), playFlags(projekt->pi_PlayFlags), range(projekt->pi_MarkedRange) {}
    ~RenderScope() {
        p->pi_PlayFlags = playFlags;
        p->pi_MarkedRange = range;
    }
    RenderScope(const RenderScope&) = delete;
    RenderScope& operator=(const RenderScope&) = delete;
};

// The files of the mixer-channel table's output flags: one mono file, a
// left-right pair, one stereo file.
struct BounceLayout {
    int32_t tracks;  // track files of the new project
    uint32_t flags;  // their sample flags
    bool stereoFile; // one track of interleaved frames
};

// Chooses the files of a bounce. The mono option wins over the mixer table, and a mono first group
// wins over the wish for separate files; that wish has an effect only with exactly two outputs.
BounceLayout LayoutFor(const ProjektInfo* a, int32_t separate) {
    if (OptionFlags & OPT_MONO_OUTPUT) {
        return {1, 0x222, false};
    }
    const MixerChannelRow* row = a->pi_MixerRow;
    // A project without a mixer row counts as having two outputs.
    const int32_t outputs = row != nullptr ? row->mc_OutputCount : 2;
    const bool monoOutput = row != nullptr && row->mc_Groups[0].mg_Channels == 1;
    if (monoOutput) {
        return {1, 0x222, false};
    }
    if (outputs == 2 && separate) {
        return {2, 0x22, false};
    }
    // Rows without files of their own bounce as the stereo rows do.
    return {1, 0xA2, true};
}

// Every file the project's tracks and overviews were written to, and the
// project file itself.
std::vector<std::string> ProjectFiles(ProjektInfo* p) {
    std::vector<std::string> files;
    char path[kMaxPath];
    if (ConcatPath(path, p->pi_Folder, p->pi_Name)) {
        files.emplace_back(path);
    }
    for (SampleInfo* t : Tracks(p)) {
        // Follows the chain from the track's own samples through its overviews, taking those with
        // a file name.
        for (SampleInfo* s = t; s != nullptr; s = s->si_Overview) {
            if (s->si_Extension != nullptr && s->si_Extension->sx_FileName[0] != '\0') {
                files.emplace_back(s->si_Extension->sx_FileName);
            }
        }
    }
    // The overview names built from the project's name are added as well, whether or not such a
    // file exists; the list is one of candidates.
    for (int32_t n = 0; n < p->pi_TrackCount; ++n) {
        if (MakeOverviewFileName(p->pi_Folder, p->pi_Name, n, path)) {
            files.emplace_back(path);
        }
    }
    return files;
}

// Removes a project made for a mix that failed, together with its files. The names are collected
// first, because nothing of the project may be read after DeleteProjekt.
void DiscardProject(ProjektInfo* p) {
    std::vector<std::string> files = ProjectFiles(p);
    // Set before the deletion so that the project is not written out again on its way.
    p->pi_Flags2 |= PI2_NO_WRITE;
    DeleteProjekt(p);
    for (std::string& f : files) {
        std::string found;
        platform::Drives().translate(f, &found);
        (void)platform::MmioDelete(found.c_str());
    }
}

// MIDI, video and picture objects: the mix holds nothing of them.
bool LeftOutOfTheMix(const PlayListEntry* e) {
    // Either the object's project or its sample may carry the mark, so the flags of both are
    // joined; a missing one counts as 0.
    const uint32_t source = e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Flags : 0;
    const uint32_t sample = e->ple_Sample != nullptr ? e->ple_Sample->si_Flags : 0;
    return ((source | sample) & (SI_MIDI_SOURCE | SI_KIND_VIDEO | SI_PICTURE)) != 0;
}

// The objects the mix holds leave [a, b) of every track; objects across its
// edges are split there and keep their outer parts where they were.
void ClearArrangementSpan(ProjektInfo* a, int32_t from, int32_t to) {
    // After the two splits an object that starts inside the span also ends inside it, so testing
    // the start is enough. With the span [200, 400), an object over [100, 500) becomes three parts
    // and the middle one goes. The objects are gathered before they are deleted because deleting
    // would disturb the list being walked.
    for (SampleInfo* t : Tracks(a)) {
        SplitEntriesAt(t, from);
        SplitEntriesAt(t, to);
        std::vector<PlayListEntry*> inside;
        for (PlayListEntry* e : Entries(t)) {
            if (!LeftOutOfTheMix(e) && e->ple_Start >= from && e->ple_Start < to) {
                inside.push_back(e);
            }
        }
        for (PlayListEntry* e : inside) {
            DeletePlayListEntry(t, e);
        }
    }
}

// An arrangement without objects gives 0, and LastObjectEnd gives 0 as well, so BounceSpan sees an
// empty span and refuses it.
int32_t FirstObjectStart(ProjektInfo* a) {
    int32_t first = INT32_MAX;
    for (SampleInfo* t : Tracks(a)) {
        for (PlayListEntry* e : Entries(t)) {
            first = std::min(first, e->ple_Start);
        }
    }
    return first == INT32_MAX ? 0 : first;
}

int32_t LastObjectEnd(ProjektInfo* a) {
    int32_t last = 0;
    for (SampleInfo* t : Tracks(a)) {
        for (PlayListEntry* e : Entries(t)) {
            last = std::max(last, e->ple_End);
        }
    }
    return last;
}

// Asks for the export kind and the file, then renders the marked range. The result is 1 also when
// the user cancels, so it tells the caller that the request was dealt with, not that a file
// exists.
int32_t ExportVideo(ProjektInfo* a) {
    VideoExport& video = CurrentVideoExport();
    uint32_t flags = a->pi_Flags2 & (0x10000 | 0x20000);
    if (!video.RunExportDialog(a, flags)) {
        return 1;
    }
    // One kind remains: 0x20000 wins when both bits are set, and 0x8000 stands for neither. The
    // old kind bits are cleared before the new one is put in.
    const uint32_t kind = (flags & 0x20000) ? 0x20000 : (flags & 0x10000) ? 0x10000 : 0x8000;
    a->pi_Flags2 = (a->pi_Flags2 & ~kVideoExportKinds) | kind;
    char path[kMaxPath];
    if (!RunSaveDialog(kExportTitle, kVideoFilter, a->pi_Folder, "", ".avi", path, sizeof path)) {
        video.RestorePreviewSize(a);
        return 1;
    }
    const MarkedRange& m = a->pi_MarkedRange;
    // The marks may lie in either order, so the smaller one is taken as the start.
    int32_t start = std::min(m.mr_Start, m.mr_End);
    int32_t end = std::max(m.mr_Start, m.mr_End);
    // Without a marked range the export takes the bounce's span: the
    // arrangement to its end.
    if (start == end) {
        // A point at or behind the end of the arrangement would leave nothing to export, so the
        // export begins at 0 instead.
        if (start >= a->pi_Size) {
            start = 0;
        }
        end = a->pi_Size;
    }
    const int32_t length = end - start;
    // Nothing is rendered for an empty span, an arrangement without objects, or a target that the
    // user does not confirm.
    if (length > 0 && LastObjectEnd(a) > 0 && ConfirmSaveTarget(path) == 0) {
        RenderArrangementToAvi(a, path, start, length, (OptionFlags & OPT_MONO_OUTPUT) ? 1 : 0);
    }
    return 1;
}

// Counterpart of StopRenderEngines: once this has run, each way out of a render has to stop the
// engines and then close the play unit.
void StartRenderEngines(ProjektInfo* a) {
    CurrentServices().StartPlugInChains(a);
    NotifyAllSynths(8);
}

void StopRenderEngines(ProjektInfo* a) {
    CurrentServices().StopPlugInChains(a);
    NotifyAllSynths(10);
}

// Both callers pass the arrangement, since the new project is already gone or was discarded just
// before the message.
void ShowBounceFailed(const ProjektInfo* made) {
    char text[kResStringBufferSize + kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(kBounceFailed), made->pi_Name);
    MessageBoxStr(text);
}

// The span a bounce takes: the objects' span for a whole bounce, else the
// marked range, or the arrangement from the range's point to its end.
bool BounceSpan(ProjektInfo* a, int32_t whole, int32_t* from, int32_t* to) {
    if (whole) {
        *from = FirstObjectStart(a);
        *to = LastObjectEnd(a);
    } else {
        const MarkedRange& m = a->pi_MarkedRange;
        *from = std::min(m.mr_Start, m.mr_End);
        *to = std::max(m.mr_Start, m.mr_End);
        // A range without length means from that point to the end: the point 5000 in an
        // arrangement of 20000 frames gives [5000, 20000), and a point at or past the end gives
        // the whole arrangement.
        if (*from == *to) {
            if (*from >= a->pi_Size) {
                *from = 0;
            }
            *to = a->pi_Size;
        }
    }
    return *to > *from;
}

// The new HD project of the mix, named through the file dialog; null when
// the user cancels or the disk cannot hold it.
ProjektInfo* CreateMixProject(ProjektInfo* a, const BounceLayout& layout, int32_t length) {
    char name[kPathChars];
    // A copy, because MakeUniqueProjectName writes its proposal back into the buffer.
    std::snprintf(name, sizeof name, "%s", a->pi_Name);
    if (!MakeUniqueProjectName(name, HDDirectory)) {
        return nullptr;
    }
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", HDDirectory);
    if (!DoFileDialog(kMixNamesTitle, folder, name, kHdFilter)) {
        return nullptr;
    }
    char path[kMaxPath];
    // The dialog leaves the user's choice in LastChosenPath; folder and name are taken again from
    // it, as either may differ from what was proposed.
    std::snprintf(path, sizeof path, "%s", LastChosenPath);
    (void)SetHdpExtension(path, 1);
    if (ConfirmSaveTarget(path) != 0 || !GetFolderPart(path, folder) ||
        !GetFileNamePart(path, name)) {
        return nullptr;
    }
    // The record points at the local name and folder buffers, which stay valid until CreateProjekt
    // returns. The length is in frames, and the depth of 16 bits matches the mixed blocks, which
    // are copied without conversion.
    NewProjektParams record{};
    record.np_Length = length;
    record.np_Bits = 16;
    record.np_Flags = layout.flags;
    record.np_TrackCount = layout.tracks;
    record.np_Name = name;
    record.np_Folder = folder;
    record.np_Kind = KIND_PHYSICAL;
    record.np_WindowFlag = 1;
    record.np_Rate = a->pi_Rate;
    record.np_MaxPlayChannels = layout.tracks;
    // The space is checked while there is still nothing to undo.
    if (!CheckDiskSpaceForProject(a, record)) {
        return nullptr;
    }
    return CreateProjekt(&record);
}

// The mix's files: n frames of a mixed block go in at frame `at`, and their
// values into each file's overview.
struct MixTarget {
    ProjektInfo* made;
    BounceLayout layout;
    uint32_t channels;
    // One entry per track file, owned by the caller; they must outlive the render and any writer
    // thread.
    OverviewPeaks* peaks;
};

// Writes the block as the mix's files hold it; `out` is changed, l and r
// hold a block's frames. False after WritePosition's report of a failure.
bool WriteMixBlock(const MixTarget& m, int16_t* out, int16_t* l, int16_t* r, int32_t n,
                   int32_t at) {
    SampleInfo* left = FirstTrack(m.made);
    const bool stereoFile = m.channels != 1 && m.layout.stereoFile;
    // One file takes the block as it is, or its left channel when a stereo mix goes to a mono
    // file; two files take the separated channels.
    if (m.channels == 1 || m.layout.tracks == 1) {
        if (m.channels != 1 && !stereoFile) {
            KeepLeftChannel16(out, n * 4);
        }
        const int32_t values = stereoFile ? 2 * n : n;
        // WritePosition gets bytes. For 1000 frames at frame 4000 a stereo file receives 4000
        // bytes at offset 16000, a mono file 2000 bytes at offset 8000.
        if (WritePosition(left, out, values * 2, (stereoFile ? at * 2 : at) * 2) != 1) {
            return false;
        }
        // The peaks follow the write, so a block that failed does not enter the overview.
        m.peaks[0].Add(out, values);
        return true;
    }
    for (int32_t f = 0; f < n; ++f) {
        l[f] = out[2 * f];
        r[f] = out[2 * f + 1];
    }
    if (WritePosition(left, l, n * 2, at * 2) != 1 ||
        WritePosition(TrackAt(m.made, 1), r, n * 2, at * 2) != 1) {
        return false;
    }
    m.peaks[0].Add(l, n);
    m.peaks[1].Add(r, n);
    return true;
}

// The mix's writes on a thread of their own while the next blocks are
// mixed. Only this thread writes the mix's files until Finish; a failed
// write's report is held and shown by Finish or Put on the mixing thread,
// in the words the write would have shown, and the writes stop there.
class MixWriter {
public:
    // Sizes each slot for a full stereo block, which a mono block fits as well, so that Put copies
    // without allocating.
    MixWriter(const MixTarget& target, int32_t blockFrames) : target_(target) {
        const auto values = static_cast<size_t>(blockFrames) * 2;
        for (Slot& s : slots_) {
            s.frames.resize(values);
        }
        left_.resize(values);
        right_.resize(values);
    }
    MixWriter(const MixWriter&) = delete;
    MixWriter& operator=(const MixWriter&) = delete;
    // Joins the thread before the slots and the lock it uses are destroyed.
    ~MixWriter() { (void)Finish(); }

    // Whether the writes can leave the mixing thread: every file of the mix
    // is a 16-bit disk track with its file open.
    static bool Fits(const MixTarget& target) {
        // The count may also be 0, which means that it is unknown; the mixing thread then does the
        // writes itself.
        if (std::thread::hardware_concurrency() < 2) {
            return false;
        }
        int32_t tracks = 0;
        for (SampleInfo* t : Tracks(target.made)) {
            const SIExtension* x = t->si_Extension;
            if (!(t->si_Flags & MEM_DISK) || t->si_BytesPerValue != 2 || x == nullptr ||
                x->sx_File == nullptr) {
                return false;
            }
            ++tracks;
        }
        return tracks >= target.layout.tracks;
    }

    // False when the system gives no further thread. RenderMix then drops the writer and writes
    // directly.
    bool Start() {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Hands over n frames of a mixed block for frame `at`; waits while
    // every slot is taken. False (after the report) when a write failed.
    bool Put(const int16_t* out, int32_t n, int32_t at) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queued_ == kSlots && !failed_) {
            mixerWaits_ = true;
            room_.wait(lock, [&] { return queued_ < kSlots || failed_; });
            mixerWaits_ = false;
        }
        if (failed_) {
            lock.unlock();
            return Finish();
        }
        // There is room, so the slot at head_ is not in use by the writer, which does not look at
        // it until queued_ is raised. The copy can therefore run without the lock, and the caller
        // may reuse its block as soon as Put returns.
        Slot& slot = slots_[static_cast<size_t>(head_)];
        lock.unlock();
        std::memcpy(slot.frames.data(), out, static_cast<size_t>(n) * target_.channels * 2);
        slot.n = n;
        slot.at = at;
        lock.lock();
        head_ = (head_ + 1) % kSlots;
        ++queued_;
        // An idle writer is woken for a few blocks at a time: each wake is a
        // system call on the mixing thread.
        const bool wake = writerIdle_ && queued_ >= kWakeAt;
        lock.unlock();
        if (wake) {
            work_.notify_one();
        }
        return true;
    }

    // Waits for the blocks handed over and ends the thread. False (after
    // the report) when a write failed.
    bool Finish() {
        // The thread can be joined once, so the held report is shown once; a later call merely
        // returns the outcome. After the join failed_ can be read without the lock.
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Stopping does not drop blocks: Run leaves its loop only when the queue is empty
                // or a write has failed.
                stop_ = true;
            }
            work_.notify_one();
            thread_.join();
            if (failed_) {
                ShowHeldWriteReport(report_);
            }
        }
        return !failed_;
    }

private:
    static constexpr int32_t kSlots = 6;
    // Fewer waiting blocks than this do not wake an idle writer; what remains at the end is
    // written when Finish wakes it.
    static constexpr int32_t kWakeAt = 3;
    struct Slot {
        std::vector<int16_t> frames;
        int32_t n = 0;
        int32_t at = 0;
    };

    void Run() {
        HoldWriteReports(&report_);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The condition is tested again after each wake, since a wait may end without a
            // signal. With a stop requested the loop is left even if nothing is queued.
            while (queued_ == 0 && !stop_) {
                writerIdle_ = true;
                work_.wait(lock);
                writerIdle_ = false;
            }
            if (queued_ == 0) {
                break;
            }
            Slot& slot = slots_[static_cast<size_t>(tail_)];
            // The lock is released for the slow disk write so that Put can fill other slots. This
            // slot still counts in queued_ until the write is done, so it cannot be handed out
            // meanwhile.
            lock.unlock();
            const bool ok = WriteMixBlock(target_, slot.frames.data(), left_.data(), right_.data(),
                                          slot.n, slot.at);
            lock.lock();
            if (!ok) {
                failed_ = true;
                break;
            }
            tail_ = (tail_ + 1) % kSlots;
            --queued_;
            if (mixerWaits_) {
                room_.notify_one();
            }
        }
        // After a failed write the mixing thread may still be waiting for room; it has to be woken
        // to see failed_, or it would wait for good.
        if (mixerWaits_) {
            room_.notify_one();
        }
        lock.unlock();
        HoldWriteReports(nullptr);
    }

    MixTarget target_;
    Slot slots_[kSlots];
    std::vector<int16_t> left_;
    std::vector<int16_t> right_;
    HeldTransferReport report_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    // The slots form a ring: Put fills at head_, Run empties at tail_, and both wrap from 5 to 0.
    // Since head_ equals tail_ for an empty ring and for a full one, queued_ tells the two apart.
    int32_t head_ = 0;
    int32_t tail_ = 0;
    int32_t queued_ = 0;
    bool writerIdle_ = false;
    bool mixerWaits_ = false;
    bool stop_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// Mixes the arrangement's marked range block by block into the mix's files,
// with the progress in the status bar; false when a block fails, a write
// fails or a stop cuts the mix short.
bool RenderMix(ProjektInfo* a, PlayUnit* u, const MixTarget& target, int32_t length) {
    CurrentProjekt = a;
    // The mix runs forwards and once, without repeating the range; the caller's RenderScope puts
    // the old flags back.
    a->pi_PlayFlags = (a->pi_PlayFlags & ~PF_REVERSE) | PF_ONCE;
    FlushPlayPages(a);
    const int32_t block = u->pu_FramesPerBuffer;
    u->pu_CurrentBuffer = 100;
    u->pu_PlayPosition = 0;
    const auto channels = static_cast<int32_t>(u->pu_Channels);
    std::unique_ptr<MixWriter> writer;
    if (MixWriter::Fits(target)) {
        writer = std::make_unique<MixWriter>(target, block);
        if (!writer->Start()) {
            writer.reset();
        }
    }
    Services& services = CurrentServices();
    services.BeginStatusProgress(kBouncing, 0, 1);
    // Rounded up so that a partial last block counts: 10000 frames in blocks of 4096 make 3
    // blocks, the last with 1808 frames to write.
    const int32_t blocks = (length + block - 1) / block;
    int32_t written = 0;
    for (int32_t b = 0; written < length && !Playback().StopRequest.load(); ++b) {
        const int32_t n = std::min(length - written, block);
        if (!UpdatePlayBounds(u) || !MixOneBuffer(u, 1, 0)) {
            break;
        }
        auto* out = reinterpret_cast<int16_t*>(u->pu_OutBlocks[u->pu_CurrentBuffer]);
        // The chain processes a full block even at the end; just the first n frames of it go to
        // the files.
        ProcessMasterChain(nullptr, out, block, channels);
        // Without a writer thread the first two track buffers, already summed into the block,
        // serve as scratch space for the separated channels.
        const bool ok = writer != nullptr ? writer->Put(out, n, written)
                                          : WriteMixBlock(target, out, u->pu_TrackBuffers[0],
                                                          u->pu_TrackBuffers[1], n, written);
        if (!ok) {
            // No length equals -1, so a failed write cannot pass for a complete mix in the final
            // comparison.
            written = -1;
            break;
        }
        written += n;
        services.StepStatusProgress(0, blocks, b + 1);
    }
    // A write may fail after the last Put has returned, so the result is not known until the queue
    // has been written out.
    if (writer != nullptr && !writer->Finish()) {
        written = -1;
    }
    services.ClearStatusProgress();
    return written == length;
}

// The made mix replaces the objects of [from, to) in the arrangement, as
// one undo step, and opens in its own window when asked.
void PlaceMix(ProjektInfo* a, ProjektInfo* made, const std::vector<OverviewPeaks>& peaks,
              int32_t from, int32_t to, int32_t openMix) {
    // Undo goes back to the objects as they are now.
    if (UndoCopies(a).empty()) {
        // Made only when there is no undo state yet; otherwise the newest one is relied on to hold
        // the objects before the mix.
        CreateUndoProjekt(a);
    }
    StoreProjektOverviews(made, peaks.data(), static_cast<int32_t>(peaks.size()), made->pi_Size);
    (void)CopyMarkerRecords(a, made, made->pi_Size);
    made->pi_NewFile = 1;
    made->pi_MarkedRange.mr_Start = 0;
    made->pi_MarkedRange.mr_End = made->pi_Size;
    // The span is cleared before the mix goes in, or the mix itself would be among the objects
    // removed.
    ClearArrangementSpan(a, from, to);
    CurrentServices().RedrawArrangement(a);
    // The insert below is given no project, so the mix has to be the active physical project by
    // then.
    gAppState->as_ActivePhysicalProject = made;
    MoveMarkedRangeRight(made, 7, 0);
    (void)FlushPhysicalProject(made);
    InsertProjektIntoArrangement(a, from, a->pi_FirstVisibleTrack, 0xFFFFFF, 0, 0);
    for (SampleInfo* t : Tracks(a)) {
        for (PlayListEntry* e : Entries(t)) {
            if (e->ple_Projekt == made) {
                e->ple_Flags |= PLE_FINISHED_MIX;
            }
        }
    }
    // The second state, with the mix in place; together with the earlier one it makes the whole
    // replacement a single step.
    CreateUndoProjekt(a);
    CloseSampleProjects();
    if (openMix) {
        ShowInOwnWindow(made);
    }
}

} // namespace

// Mixes the arrangement, or its marked range, into a new project and puts that in place of the
// objects. Returns 1 for a finished mix and after the video branch, 0 when there is nothing to
// mix, the user declines or the mix fails.
int32_t BounceArrangement(ProjektInfo* a, int32_t whole, int32_t separate, int32_t openMix) {
    if (a == nullptr || a->pi_Kind != KIND_ARRANGEMENT) {
        return 0;
    }
    // A stop request left from earlier would end RenderMix before its first block.
    Playback().StopRequest.store(0);
    if (HasMidiObjects(a) && !AskOkCancelId(kMidiObjectsQuestion, kContinueButton, kAbortButton)) {
        return 0;
    }
    // The question comes up only when the arrangement holds a video object; the other button goes
    // on with the sound alone.
    if (CurrentVideoExport().FindVideoEntry(a) != nullptr &&
        AskOkCancelId(kVideoQuestion, kAviFileButton, kWaveFileButton)) {
        return ExportVideo(a);
    }
    CloseAllPlayUnits();
    int32_t from = 0;
    int32_t to = 0;
    if (!BounceSpan(a, whole, &from, &to)) {
        return 0;
    }
    RenderScope scope(a);
    a->pi_MarkedRange.mr_Start = from;
    a->pi_MarkedRange.mr_End = to;
    const BounceLayout layout = LayoutFor(a, separate);
    ProjektInfo* made = CreateMixProject(a, layout, to - from);
    if (made == nullptr) {
        return 0;
    }
    a->pi_PlayEnable = 1;
    PlayUnit* u = &Playback().PlayUnits[0];
    if (!InitPlayUnit(u, a, -1, nullptr)) {
        DiscardProject(made);
        ShowBounceFailed(a);
        return 0;
    }
    StartRenderEngines(a);
    made->pi_FirstVisibleTrack = 0;
    made->pi_VisibleTrackEnd = made->pi_TrackCount;
    ResetViewRanges(made);
    // The overviews come from the blocks as they are written.
    std::vector<OverviewPeaks> peaks(static_cast<size_t>(std::max(layout.tracks, 1)));
    // The overviews count values, not frames: 44100 frames make 88200 values in an interleaved
    // stereo file and 44100 in a mono one.
    const int32_t fileFrames =
        layout.stereoFile && u->pu_Channels != 1 ? 2 * (to - from) : to - from;
    for (OverviewPeaks& p : peaks) {
        p.Reset(fileFrames);
    }
    const bool mixed =
        RenderMix(a, u, MixTarget{made, layout, u->pu_Channels, peaks.data()}, to - from);
    StopRenderEngines(a);
    ClosePlayUnit(u);
    if (!mixed) {
        // The request that cut this mix short has been served and must not carry over to what runs
        // next.
        Playback().StopRequest.store(0);
        DiscardProject(made);
        ShowBounceFailed(a);
        return 0;
    }
    PlaceMix(a, made, peaks, from, to, openMix);
    if (whole) {
        // Changes what the scope will restore, so that after a whole bounce the marked range
        // covers the span that was mixed.
        scope.range.mr_Start = from;
        scope.range.mr_End = to;
    }
    return 1;
}

// Renders the span with one block of sound per video picture and hands each block to the export.
// Returns 1 when it ran to the end, -1 for a null project, a failed start, a refused picture or a
// press of Escape.
int32_t RenderArrangementToAvi(ProjektInfo* a, const char* file, int32_t start, int32_t length,
                               int32_t mono) {
    if (a == nullptr) {
        return -1;
    }
    CloseAllPlayUnits();
    RenderScope scope(a);
    a->pi_MarkedRange.mr_Start = start;
    a->pi_MarkedRange.mr_End = start + length;
    int32_t d = std::min(length, a->pi_Size);
    CurrentProjekt = a;
    a->pi_PlayFlags |= PF_ONCE;
    FlushPlayPages(a);

    VideoExport& video = CurrentVideoExport();
    const double fps = video.FrameRate() > 0 ? video.FrameRate() : 25.0;
    // Frames of sound per picture, rounded down and at least 1: 44100 at 25 pictures per second
    // gives 1764.
    const int32_t frames = std::max(1, static_cast<int32_t>(a->pi_Rate / fps));
    const int32_t saved[2] = {StudioBuffer, StudioBufferDirectSound};
    // InitPlayUnit is run with these settings at one picture's length, so that a mixed block
    // matches a picture. They are put back right after it, before its result is tested, so a
    // failure leaves the user's values intact.
    StudioBuffer = frames;
    StudioBufferDirectSound = frames;
    PlayUnit* u = &Playback().PlayUnits[0];
    const int opened = InitPlayUnit(u, a, -1, nullptr);
    StudioBuffer = saved[0];
    StudioBufferDirectSound = saved[1];
    if (!opened) {
        return -1;
    }
    StartRenderEngines(a);
    const bool withVideo = video.FindVideoEntry(a) != nullptr;
    if (withVideo) {
        video.ResetFrameCounter();
        video.OpenPreviewWindow(a);
        if (!video.BeginAviExport(a, file)) {
            StopRenderEngines(a);
            ClosePlayUnit(u);
            return -1;
        }
    }
    Services& services = CurrentServices();
    services.BeginStatusProgress(video.AsfExportRunning() ? kPreparingAsf : kBouncing, 0, 1);
    const auto channels = static_cast<int32_t>(u->pu_Channels);
    const int32_t blocks = d / frames;
    int32_t position = 0;
    int32_t result = 1;
    // Whole blocks are rendered while any frame is left: a length of 5000 with 1764 frames per
    // block takes 3 blocks, 5292 frames in all.
    for (int32_t b = 0; d >= 1; ++b) {
        UpdatePlayBounds(u);
        MixOneBuffer(u, 1, -1);
        auto* out = reinterpret_cast<int16_t*>(u->pu_OutBlocks[u->pu_CurrentBuffer]);
        ProcessMasterChain(nullptr, out, frames, channels);
        d -= frames;
        if (withVideo) {
            const bool refused =
                !video.WriteAviExportFrame(out, frames, position, mono ? 1 : 2, file);
            // Escape counts only while the program is in front, so a press meant for another
            // program does not end the export.
            const bool escaped = services.IsKeyDown(kKeyEscape) && services.IsAppInForeground();
            if (refused || escaped) {
                result = -1;
                break;
            }
        }
        position += frames;
        services.StepStatusProgress(0, blocks, b + 1);
    }
    services.ClearStatusProgress();
    StopRenderEngines(a);
    ClosePlayUnit(u);
    if (withVideo) {
        // Also reached after a refusal or Escape, so an export that was begun is closed in those
        // cases too.
        video.FinishAviExport();
    }
    return result;
}
