/*
 * Turns a project in memory into a chunked file on disk, in a layout that depends on whether it is
 * an arrangement, a disk-based recording or a recording held in RAM. A save starts by storing
 * changed RAM sources and checking that each track's sources are saved, then moves on to the
 * arrangement's own file. Small helpers copy project fields into records, the records are encoded
 * into fixed-size byte blocks, and a ChunkWriter puts these out in order, with a zero or false
 * result ending the write at the first failure. Saving also changes the projects themselves: file
 * numbers, keep flags and saved marks are updated on the way.
 */
#include "arranger/model/files/project/project_io.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/project/chunk_io.h"
#include "arranger/model/files/project/legacy_project.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/safe_file.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/core/fixed_text.h"
#include "platform/drives/drives.h"
#include "resources/arranger/resource.h"

namespace {

int32_t SystemClock() {
    return static_cast<int32_t>(std::time(nullptr));
}

void ReportCdRomTarget(const char* path) {
    char text[kResStringBufferSize + kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(2076), path);
    MessageBoxStr(text);
}

// A text too long for its field in the file is refused, never cut.
bool ReportTooLong(const char* text) {
    // The result is false on every path, so a caller can report the text and fail in one return
    // statement.
    char message[kResStringBufferSize + kMaxPath];
    std::snprintf(message, sizeof message, LoadResString(3101), text);
    MessageBoxStr(message);
    return false;
}

// Strips all trailing separators of either kind in place: "a/b//" becomes "a/b", and a folder that
// is only "/" becomes empty.
void TrimSeparator(char* folder) {
    size_t n = std::strlen(folder);
    while (n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\'))
        folder[--n] = 0;
}

// The order of the tests decides when several bits are set: flags 0xA (0x8 and 0x2) give 0, not 2,
// and 0x18 gives 2, not 3. With none of the four bits set the kind is 1.
int16_t FileKindOf(uint32_t flags) {
    if (flags & 0x2)
        return 0;
    if (flags & 0x8)
        return 2;
    if (flags & 0x10)
        return 3;
    if (flags & SI_PICTURE)
        return 4;
    return 1;
}

// Fails, after a message, when the folder or name does not fit its field. The folder is measured
// after its trailing separators are gone, so these do not count towards the limit, while a text of
// exactly the field's character count is already refused.
bool FillFileRecord(ProjektInfo* p, FileRecord* r) {
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", p->pi_Folder);
    TrimSeparator(folder);
    if (std::strlen(folder) >= kFileFolderChars)
        return ReportTooLong(folder);
    if (std::strlen(p->pi_Name) >= kFileNameChars)
        return ReportTooLong(p->pi_Name);
    platform::CopyCut(r->folder, folder);
    platform::CopyCut(r->name, p->pi_Name);
    platform::CopyCut(r->cdLabel, p->pi_CdLabel);
    r->kind = FileKindOf(p->pi_Flags);
    // The source folder and name are filled only when a source path is known; otherwise they keep
    // what the record started with.
    if (p->pi_SourcePath[0]) {
        GetFolderPart(p->pi_SourcePath, r->sourceFolder);
        TrimSeparator(r->sourceFolder);
        GetFileNamePart(p->pi_SourcePath, r->sourceName);
    }
    r->found = 0;
    for (int i = 0; i < kEffectListSlots; ++i) {
        r->effects[i].command = p->pi_EffectList[i].el_Command;
        // The parameter's four bytes are copied as they are, with no numeric conversion.
        std::memcpy(&r->effects[i].parameter, &p->pi_EffectList[i].el_Parameter, 4);
    }
    std::snprintf(r->relPath, sizeof r->relPath, "%s", p->pi_SourceRelPath);
    return true;
}

// Numbers the physical projects that the arrangement (or one of its tracks)
// uses and writes their file records.
int WriteFileList(ProjektInfo* arrangement, int32_t track, ChunkWriter& out) {
    // A negative track selects by use in the whole arrangement, any other value by use in that one
    // track. Numbers run without gaps in the order of the records: if the first and third of three
    // projects are used, they get 0 and 1 and the second gets -1. The numbers live in the shared
    // physical projects, so they hold only for the latest list written, and each new call assigns
    // them afresh.
    if (!out.BeginList(kListPhys))
        return 0;
    int32_t number = 0;
    for (ProjektInfo* p : PhysicalProjects()) {
        const bool uses = track < 0 ? ArrangementUsesProjekt(arrangement, p)
                                    : TrackUsesProjekt(arrangement, p, track);
        if (!uses) {
            p->pi_FileNumber = -1;
            continue;
        }
        p->pi_FileNumber = number++;
        // This marks the source project in memory, not just its record, and the mark stays even if
        // a later step of the save fails.
        if (p->pi_Flags & MEM_DISK)
            p->pi_Flags2 |= PI2_KEEP_FILES;
        FileRecord r;
        if (!FillFileRecord(p, &r))
            return 0;
        uint8_t b[kFileRecordBytes];
        EncodeFileRecord(r, b);
        if (!out.Chunk(kChunkFile, b, kFileRecordBytes))
            return 0;
    }
    return out.End() ? 1 : 0;
}

// Collects the settings from three places: the project, its mixer block and, for the three stored
// views, the first track. A project without tracks leaves hasViews and the views at their initial
// values.
ProjectInfoRecord ProjectInfoOf(ProjektInfo* p) {
    ProjectInfoRecord r;
    r.viewCount = p->pi_ViewCount;
    r.activeView = p->pi_ActiveView;
    r.viewMode = p->pi_ViewMode;
    r.cursorStripRaised = p->pi_CursorStripRaised;
    r.markFullHeight = p->pi_MarkFullHeight;
    r.rate = p->pi_Rate;
    r.beatsPerBar = p->pi_BeatsPerBar;
    r.gridDivisions = p->pi_GridDivisions;
    r.tempo = static_cast<float>(p->pi_Tempo);
    r.ticksPerBeat = p->pi_TicksPerBeat;
    r.samplesPerBeat = static_cast<int32_t>(p->pi_SamplesPerBeat);
    r.gridOffset = p->pi_GridOffset;
    r.snapOn = static_cast<int16_t>(p->pi_SnapOn);
    r.snapMode = static_cast<int16_t>(p->pi_SnapMode);
    r.spare2 = p->pi_Spare2;
    r.timeFormat = p->pi_TimeFormat;
    r.dragLine = p->pi_DragLine;
    if (SampleInfo* first = FirstTrack(p)) {
        r.hasViews = true;
        for (int v = 0; v < 3; ++v) {
            r.views[v] = {first->si_Views[v].vr_TopValue, first->si_Views[v].vr_BottomValue,
                          first->si_Views[v].vr_Start, first->si_Views[v].vr_End};
        }
    }
    r.flags2 = p->pi_Flags2;
    r.spare1 = p->pi_Spare1;
    std::snprintf(r.aviFile, sizeof r.aviFile, "%s", p->pi_AviFile);
    // Bit 0x4 is cleared in the stored copy only; the project keeps its own flags unchanged.
    r.videoFlags = p->pi_VideoFlags & ~0x4u;
    r.videoOffset = p->pi_VideoOffset;
    r.videoRate = p->pi_VideoRate;
    r.timeCreated = p->pi_TimeCreated;
    // The save time is taken here through the clock pointer, while the creation time is carried
    // over from the project.
    r.timeSaved = ProjectSaveClock();
    r.formatCode = p->pi_FormatCode;
    const MixerBlock& mb = p->pi_Mixer;
    r.mbFlags = mb.mb_Flags;
    const float words[8] = {mb.mb_GainL,   mb.mb_GainR,   mb.mb_FaderL,    mb.mb_FaderR,
                            mb.mb_Return0, mb.mb_Return1, mb.mb_Return0Db, mb.mb_Return1Db};
    for (int i = 0; i < 8; ++i)
        r.mbWords[i] = words[i];
    r.spare3 = p->pi_Spare3;
    std::snprintf(r.spareText1, sizeof r.spareText1, "%s", p->pi_SpareText1);
    std::snprintf(r.spareText2, sizeof r.spareText2, "%s", p->pi_SpareText2);
    r.firstVisibleTrack = p->pi_FirstVisibleTrack;
    r.visibleTrackEnd = p->pi_VisibleTrackEnd;
    r.reverbDecayMs = mb.mb_Reverb.rv_DecayMs;
    r.reverbDry = mb.mb_Reverb.rv_Dry;
    r.reverbRoomSize = mb.mb_Reverb.rv_RoomSize;
    r.reverbDamping = mb.mb_Reverb.rv_Damping;
    return r;
}

int WriteProjectInfo(ProjektInfo* p, ChunkWriter& out) {
    uint8_t b[kProjectInfoBytes];
    EncodeProjectInfo(ProjectInfoOf(p), b);
    if (!out.Chunk(kChunkProi, b, kProjectInfoBytes))
        return 0;
    // Only physical projects get the extra original name chunk; for any other kind the info chunk
    // completes the step.
    if (p->pi_Kind != KIND_PHYSICAL)
        return 1;
    uint8_t name[kOriginalNameBytes];
    StoreTextField(name, p->pi_OriginalName);
    return out.Chunk(kChunkOfnm, name, kOriginalNameBytes) ? 1 : 0;
}

int WriteMixerChunks(ProjektInfo* p, ChunkWriter& out) {
    const MixerBlock& mb = p->pi_Mixer;
    // All band chunks come before the first stage chunk, and the index picks the chunk id, so band
    // i and stage i are matched by id and not by being neighbours.
    for (int i = 0; i < kMasterEqBands; ++i) {
        uint8_t b[kEqBandBytes];
        EncodeEqBand(mb.mb_EqBands[i], b);
        if (!out.Chunk(MasterEqChunk(i), b, kEqBandBytes))
            return 0;
    }
    for (int i = 0; i < kMasterEqBands; ++i) {
        uint8_t b[kEqStageBytes];
        EncodeEqStage(mb.mb_EqStages[i], b);
        if (!out.Chunk(MasterStageChunk(i), b, kEqStageBytes))
            return 0;
    }
    uint8_t comp[kCompBytes];
    EncodeMixerComp(mb, comp);
    if (!out.Chunk(kChunkComp, comp, kCompBytes))
        return 0;
    for (FourCC id : {kChunkMdrx, kChunkQ1dx, kChunkQ2dx}) {
        // With a codec present, the chain is built from the project, and a false result from save
        // just skips that chunk without failing the file. Without a codec, the bytes the project
        // holds under that id are written unchanged, and an id with no bytes is skipped.
        if (const PlugInChainCodec* codec = ChainCodec()) {
            std::vector<uint8_t> chain;
            if (codec->save(p, id, chain) &&
                !out.Chunk(id, chain.data(), static_cast<int32_t>(chain.size())))
                return 0;
        } else if (const std::vector<uint8_t>* chain = FindProjectChunk(p, id)) {
            if (!out.Chunk(id, chain->data(), static_cast<int32_t>(chain->size())))
                return 0;
        }
    }
    return 1;
}

ArrangementHeader ArrangementHeaderOf(ProjektInfo* p) {
    ArrangementHeader h;
    h.size = p->pi_Size;
    h.trackCount = p->pi_TrackCount;
    h.mixerRowIndex = p->pi_MixerRowIndex;
    h.rate = p->pi_Rate;
    // The version is the constant of the format being written, not a value taken from the project.
    h.version = kFormatVersion;
    return h;
}

// Serves both physical layouts, with the chunk id telling them apart; the header text and source
// path are filled in only for kChunkShdp. Sample width comes from the first track and is 0 when
// there are no tracks.
bool WritePhysicalHeader(ProjektInfo* p, FourCC id, ChunkWriter& out) {
    PhysicalHeader h;
    SampleInfo* first = FirstTrack(p);
    h.size = p->pi_Size;
    h.trackCount = p->pi_TrackCount;
    h.bits = first ? first->si_Bits : 0;
    h.bytesPerValue = first ? first->si_BytesPerValue : 0;
    h.reserved20 = 0;
    h.rate = p->pi_Rate;
    h.flags = p->pi_Flags;
    if (id == kChunkShdp) {
        std::snprintf(h.headerText1, sizeof h.headerText1, "%s", p->pi_HeaderText1);
        std::snprintf(h.sourcePath, sizeof h.sourcePath, "%s", p->pi_SourcePath);
    }
    uint8_t b[kPhysicalHeaderBytes];
    EncodePhysicalHeader(h, b);
    return out.Chunk(id, b, kPhysicalHeaderBytes);
}

// A project read from a damaged file lacks what could not be read: writing
// it over that file loses that for good, so the user is asked first.
bool ConfirmOverwriteDamaged(ProjektInfo* p, const char* path) {
    char own[kMaxPath];
    // There is nothing to ask when the project's own path cannot be built or the target does not
    // exist yet.
    if (!ConcatPath(own, p->pi_Folder, p->pi_Name) || !platform::MmioFileExists(path))
        return true;
    std::error_code ec;
    // Compares the files themselves and not the path texts, so another spelling of the same file
    // still leads to the question. Saving to a different file goes ahead without asking, as the
    // damaged original stays untouched.
    if (!std::filesystem::equivalent(platform::Utf8FromCp1252(own), platform::Utf8FromCp1252(path),
                                     ec))
        return true;
    char text[kResStringBufferSize + kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(IDS_OVERWRITE_DAMAGED), path);
    return AskOkCancel(text, IDS_YES, IDS_CANCEL) == 1;
}

} // namespace

// A replaceable pointer, so that the time stored in a file can come from another source. It must
// not be null, because ProjectInfoOf calls it without a check.
int32_t (*ProjectSaveClock)() = SystemClock;

// Maps 0 to 25 onto the letters A to Z, so 3 asks about drive D; numbers outside that range give
// 0.
int IsCdRomDrive(int32_t n) {
    if (n < 0 || n > 25)
        return 0;
    return platform::Drives().type(static_cast<char>('A' + n)) == platform::DriveType::CdRom;
}

bool IsCdRomPath(const char* path) {
    if (path == nullptr || path[0] == 0 || strncasecmp(path, "ftp://", 6) == 0)
        return false;
    const platform::DriveTable& drives = platform::Drives();
    char letter = 0;
    // The empty path was turned away above, so reading the second character is within the string.
    // A path such as "D:\x" names its drive directly; for others the drive table looks up the
    // letter, and 0 means none was found.
    if (path[1] == ':')
        letter = path[0];
    else
        letter = drives.letterOf(path);
    return letter != 0 && drives.type(letter) == platform::DriveType::CdRom;
}

// Stops at the first unsaved source and names it in a message, so the user sees one at a time.
// Entries without a project are passed over.
int CheckTrackSourcesSaved(SampleInfo* track) {
    for (PlayListEntry* e : Entries(track)) {
        ProjektInfo* source = e->ple_Projekt;
        if (source != nullptr && !source->pi_Saved) {
            char text[kResStringBufferSize + kMaxPath];
            std::snprintf(text, sizeof text, LoadResString(1822), source->pi_Name);
            MessageBoxStr(text);
            return 0;
        }
    }
    return 1;
}

int WriteArrangementForm(ProjektInfo* p, const char* path, platform::MmioFile* file) {
    ChunkWriter out(file, path);
    uint8_t head[kArrangementHeaderBytes];
    EncodeArrangementHeader(ArrangementHeaderOf(p), head);
    // The && chain fixes the order of the chunks in the file and stops at the first failure. The
    // file list must precede the track list, since it assigns the file numbers for this save.
    return out.BeginForm(kFormZorp) && out.Chunk(kChunkSvip, head, kArrangementHeaderBytes) &&
                   WriteFileList(p, -1, out) && WriteTrackList(p, out) && WriteRangeList(p, out) &&
                   WriteCursorList(p, out) && WriteProjectInfo(p, out) &&
                   WriteMixerChunks(p, out) && out.End()
               ? 1
               : 0;
}

// The last parameter is accepted but not used. No samples are written here, only the description
// of the recording; WriteWaveInfoChunks works on the raw file and has to run before End closes the
// form.
int WriteHDProjectForm(ProjektInfo* p, const char* path, platform::MmioFile* file, int) {
    ChunkWriter out(file, path);
    return out.BeginForm(kFormZorp) && WritePhysicalHeader(p, kChunkShdp, out) &&
                   WriteRangeList(p, out) && WriteCursorList(p, out) && WriteProjectInfo(p, out) &&
                   WriteWaveInfoChunks(p, file, path, 0) && out.End()
               ? 1
               : 0;
}

int WriteRAMProjectForm(ProjektInfo* p, const char* path, platform::MmioFile* file) {
    ChunkWriter out(file, path);
    if (!out.BeginForm(kFormZorp) || !WritePhysicalHeader(p, kChunkSrap, out) ||
        !out.Begin(kChunkData))
        return 0;
    for (SampleInfo* track : Tracks(p)) {
        // Each track's size is set to frames times channels before its data goes out, so a project
        // size of 1000 with two channels gives 2000 values. The tracks follow one another inside a
        // single open data chunk, written past the ChunkWriter straight to the file.
        if (!SetSampleSize(track, p->pi_Size * track->si_Channels) ||
            !WriteTrackData(track, file, path, kConvertNone))
            return 0;
    }
    // The first End closes the data chunk, so the lists after it become chunks of their own; the
    // last End closes the form.
    return out.End() && WriteRangeList(p, out) && WriteCursorList(p, out) &&
                   WriteProjectInfo(p, out) && out.End()
               ? 1
               : 0;
}

// Writes one track with the files it uses. The index selects the file records and the pointer
// selects the track chunks, so both must refer to the same track. The header still carries the
// totals of the whole arrangement, including its track count.
int WriteInternetTrackForm(ProjektInfo* p, SampleInfo* track, const char* path,
                           platform::MmioFile* file, int32_t trackIndex) {
    ChunkWriter out(file, path);
    uint8_t head[kArrangementHeaderBytes];
    EncodeArrangementHeader(ArrangementHeaderOf(p), head);
    OwnerRecord owner;
    owner.owner = track->si_Owner;
    std::snprintf(owner.name, sizeof owner.name, "%s", track->si_OwnerName);
    uint8_t town[kOwnerBytes];
    EncodeOwner(owner, town);
    return out.BeginForm(kFormZorp) && out.Chunk(kChunkIntr, head, kArrangementHeaderBytes) &&
                   out.Chunk(kChunkTown, town, kOwnerBytes) && WriteFileList(p, trackIndex, out) &&
                   out.BeginList(kListTrks) && WriteTrackChunks(p, track, out) && out.End() &&
                   out.End()
               ? 1
               : 0;
}

int WriteProjectFile(ProjektInfo* p, const char* path, int force) {
    if (p == nullptr)
        return 0;
    // A disk project marked as not to be written counts as a success with nothing done, and its
    // saved mark is left alone; force overrides this.
    if ((p->pi_Flags & MEM_DISK) && (p->pi_Flags2 & PI2_NO_WRITE) && !force)
        return 1;
    if (IsCdRomPath(path)) {
        ReportCdRomTarget(path);
        return 0;
    }
    if (p->pi_LoadedDamaged && !ConfirmOverwriteDamaged(p, path))
        return 0;
    // The project file must never claim samples that did not reach their files.
    if (p->pi_Kind == KIND_PHYSICAL && (p->pi_Flags & MEM_DISK) && !WriteAllPagesForPI(p))
        return 0;
    SafeFile out;
    if (!out.Open(path))
        return 0;
    int ok;
    if (p->pi_Kind == KIND_PHYSICAL)
        ok = (p->pi_Flags & MEM_DISK) ? WriteHDProjectForm(p, path, out.File(), force)
                                      : WriteRAMProjectForm(p, path, out.File());
    else
        ok = WriteArrangementForm(p, path, out.File());
    // Commit is called after a failed form too and is told the outcome. The marks below change
    // only once it succeeds, so a failed save leaves the project as unsaved or damaged as it was.
    if (!out.Commit(ok != 0))
        return 0;
    p->pi_Saved = 1;
    p->pi_LoadedDamaged = 0;
    return 1;
}

// Only arrangements can be saved this way; other kinds get a message. The legacy format returns
// before the sources are stored or checked.
int SaveProject(int32_t legacy, ProjektInfo* p) {
    if (p == nullptr)
        return 0;
    char path[kMaxPath];
    if (!ConcatPath(path, p->pi_Folder, p->pi_Name))
        return 0;
    if (IsCdRomPath(path)) {
        ReportCdRomTarget(path);
        return 0;
    }
    if (p->pi_Kind != KIND_ARRANGEMENT) {
        MessageBoxId(1803, kBoxOk);
        return 0;
    }
    if (legacy)
        return WriteLegacyPlayList(p);
    for (ProjektInfo* source : PhysicalProjects()) {
        // Only RAM sources that this arrangement uses and that have changes are stored. An unsaved
        // source without changes is left for the check further down, which then refuses the save.
        if (!ArrangementUsesProjekt(p, source) || source->pi_Changes == 0 ||
            !(source->pi_Flags & MEM_RAM))
            continue;
        char wave[kMaxPath];
        if (!ConcatPath(wave, source->pi_Folder, source->pi_Name) || !SaveWaveFile(wave, source))
            return 0;
        // The mark has to be set before CheckTrackSourcesSaved runs, which would otherwise stop on
        // the source just stored.
        source->pi_Saved = 1;
        char folder[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", source->pi_Folder);
        TrimSeparator(folder);
        // When the wave landed in one of the two import folders, that folder's list is refilled.
        // The comparison ignores case and needs the trailing separator removed first; if both
        // folders are the same, both lists are refilled.
        if (strcasecmp(folder, ImportDirectory1) == 0)
            CurrentServices().FillFileList(0, 0);
        if (strcasecmp(folder, ImportDirectory2) == 0)
            CurrentServices().FillFileList(1, 0);
    }
    for (SampleInfo* track : Tracks(p))
        if (!CheckTrackSourcesSaved(track))
            return 0;
    return WriteProjectFile(p, path, 0);
}
