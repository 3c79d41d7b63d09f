/*
 * Turns a project file into an open project, or into new content for an existing one, by walking
 * the chunks of its RIFF form and handing each to a reader chosen by its id. ReadProject drives
 * the walk and keeps what the readers share in one Reading. A header chunk has to come first, as
 * it creates the project or picks the target that lists, mixer settings and sample data then go
 * into. Sizes and counts are checked before memory is taken for them. Around this walk stand the
 * user's load command, the loading of one online track, and a header query that creates no
 * project.
 */
#include "arranger/model/files/project/project_io.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/files/project/chunk_io.h"
#include "arranger/model/files/project/legacy_project.h"
#include "arranger/model/files/project/project_file_format.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "libs/lists/lists.h"
#include "libs/paths/paths.h"
#include "platform/core/fixed_text.h"
#include "resources/arranger/resource.h"

namespace {

void ReportAviPathTooLong(const char* path) {
    char message[kResStringBufferSize + kMaxPath + 260];
    std::snprintf(message, sizeof message, LoadResString(IDS_NAME_TOO_LONG), path);
    MessageBoxStr(message);
}

constexpr char kNotARealFile[] = "This is not a real Kelvor Brivio File!";
// A bit of OptionFlags, which outlives a single load: ReadArrangementHeader sets it for a low-rate
// file, and arrangements read afterwards at a higher rate are then halved.
constexpr uint32_t kHalfRateFlag = 0x80000;
// The highest rate that is left alone. With the flag set, 44100 becomes 22050, while 22050 itself
// stays.
constexpr int32_t kHalfRateLimit = 22050;
constexpr double kMaxTempo = 999.0;
// Bounds the vector in ReadFileList, so a damaged list cannot make it grow without end. At 1204
// bytes a record the limit is about 4.9 MB of file data.
constexpr uint32_t kMaxFileRecords = 4096;
// A track set aside while a new player number is drawn; no draw gives it.
constexpr int32_t kSetAsideOwner = 21574;
constexpr uint32_t kGreyedFlags = 0x1800;
// The settings of a plug-in chain take kilobytes; a larger chunk is damage.
constexpr uint32_t kMaxChainBytes = 64u << 20;

// Null in gives null out, so ReadTrackListChunk can go on stepping when the file holds more track
// lists than the project has tracks.
SampleInfo* NextTrack(ProjektInfo* p, SampleInfo* t) {
    return t != nullptr ? Next(t) : nullptr;
}

// Tempo is used as a divisor, so zero, negative, infinite and NaN values must not get through. 999
// is kept, while 0, -5, 1200 and NaN all become 120.
double ValidTempo(double tempo) {
    return (std::isfinite(tempo) && tempo > 0.0 && tempo <= kMaxTempo) ? tempo : 120.0;
}

// Gives a freshly created project one view with index 0, so it can be used even when the file has
// no PROI chunk. If one follows, ApplyProjectInfo replaces these values.
void ResetProjectViews(ProjektInfo* p) {
    p->pi_ViewCount = 1;
    p->pi_ActiveView = 0;
    p->pi_CursorStripRaised = 0;
    MarkActiveView(p);
    ResetViewRanges(p);
}

// Asks the option anew each time, because ReadArrangementHeader may set the flag in the middle of
// a read and ApplyProjectInfo has to see that change.
bool HalfRate() {
    return (OptionFlags & kHalfRateFlag) != 0;
}

// The track number of an online track file: the last two characters of the
// file name without extension.
int32_t TrackNumberOfName(const char* path, ProjektInfo* target) {
    PathParts parts;
    if (target == nullptr || !SplitPath(path, &parts))
        return -1;
    size_t n = std::strlen(parts.name);
    // The length test has to come first, since a name of one character has no position n - 2. The
    // cast keeps characters above 127 from reaching isdigit as negative values.
    if (n < 2 || !std::isdigit(static_cast<unsigned char>(parts.name[n - 2])) ||
        !std::isdigit(static_cast<unsigned char>(parts.name[n - 1])))
        return -1;
    int32_t index = (parts.name[n - 2] - '0') * 10 + (parts.name[n - 1] - '0');
    // The digits are a zero-based index, matching the "%02ld" that LoadInternetProject writes.
    // "song07" gives 7, which needs a target of at least eight tracks; with seven the result is
    // -1.
    return index < target->pi_TrackCount ? index : -1;
}

// The state of one ReadProject call. The first members are its arguments and are filled in
// declaration order, so a new member must not be put between them without changing that
// initializer. The rest is set by the chunk readers as the file goes by.
struct Reading {
    ChunkReader in;
    const char* path;
    int32_t openMode;
    ProjektInfo* target;
    // Used with position only for a LIST of type objs, to say which track of the project takes the
    // objects and where they are placed.
    int32_t trackIndex;
    int32_t position;
    int interactive;
    // Null until a header chunk creates a project or SOBJ or INTR chooses the target. Comparing it
    // with target tells ReadProject whether this read made the project and may close it again.
    ProjektInfo* projekt = nullptr;
    // The track that the next track list fills. It starts at track 0 and moves on with each LIST
    // in trks, whether or not that list could be read.
    SampleInfo* track = nullptr;
    // Set to 1 when the header's rate and length were halved, and handed to the track and object
    // readers so that they can follow.
    int halfRate = 0;
    // Stays -1 unless an INTR chunk found its track. A value of 0 or more also proves that target
    // is not null.
    int32_t netTrack = -1;
};

enum class Step { Next, Fail };

// The program plays the header's rate and holds its tracks; false when it
// does not (told to the user).
bool RateAndTracksTaken(const Reading& r, int32_t rate, int32_t trackCount) {
    if (!CheckFileRate(r.path, rate))
        return false;
    if (trackCount > kMaxTracks) {
        ReportTrackLimit();
        return false;
    }
    return true;
}

// The creation record of the project a file's header describes: the file's
// folder goes into folder, without a closing '/', and its title into name and
// the file-name buffer.
NewProjektParams FileProjektRecord(const Reading& r, char* folder, char (&name)[kMaxPath],
                                   int32_t kind, int32_t trackCount, int32_t rate) {
    GetFolderPart(r.path, folder, kSettingsPathChars);
    size_t n = std::strlen(folder);
    // Stopping at one character keeps the root folder: "/music//" becomes "/music", but "/" stays
    // "/".
    while (n > 1 && folder[n - 1] == '/')
        folder[--n] = 0;
    GetFileNamePart(r.path, name);
    std::snprintf(CurrentFileName, sizeof CurrentFileName, "%s", name);
    NewProjektParams record{};
    record.np_TrackCount = trackCount;
    record.np_Name = name;
    record.np_Folder = folder;
    record.np_Kind = kind;
    record.np_WindowFlag = r.openMode;
    record.np_Rate = rate;
    record.np_MaxPlayChannels = trackCount;
    return record;
}

// Creates the arrangement that the rest of the file fills. The two refusals come first because the
// steps after them may close an arrangement the user has open.
Step ReadArrangementHeader(Reading& r, const platform::MmioChunk& ck) {
    // A file a file list names that holds an arrangement after all (its
    // first header said physical, or it changed since it was looked at):
    // reading it would close the arrangement whose list is being searched.
    if (FileSearchRunning()) {
        MessageBoxStr(kNotARealFile);
        return Step::Fail;
    }
    // A second header in one file is damage; reading it would close the
    // empty arrangement the first one made, which is this very reading's.
    if (r.projekt != nullptr) {
        MessageBoxStr(kNotARealFile);
        return Step::Fail;
    }
    // A sole arrangement without objects is replaced by the loaded one instead of staying open
    // beside it. One object in any track is enough to keep it.
    if (gAppState->as_ArrangementCount == 1) {
        ProjektInfo* only = Arrangements().front();
        bool empty = true;
        for (SampleInfo* t : Tracks(only))
            if (t->si_EntryCount != 0)
                empty = false;
        if (empty)
            CloseProjekt(only);
    }
    ArrangementHeader h;
    uint8_t b[kArrangementHeaderBytes];
    // The default version is 0, so a header chunk too short to hold the version field fails the
    // version test below and is refused.
    EncodeArrangementHeader(h, b);
    if (!r.in.Record(ck, b, kArrangementHeaderBytes))
        return Step::Fail;
    DecodeArrangementHeader(b, &h);
    if (h.version != kFormatVersion || h.trackCount < 1 || h.size < 0 || h.rate <= 0) {
        MessageBoxStr(kNotARealFile);
        return Step::Fail;
    }
    if (!RateAndTracksTaken(r, h.rate, h.trackCount))
        return Step::Fail;
    // A file at 22050 or below switches the whole program to half rate, not just this project. The
    // halving below cannot apply to the same file, as it needs a rate above the limit.
    if (h.rate <= kHalfRateLimit)
        OptionFlags |= kHalfRateFlag;
    // Rate and length are halved together, so the playing time stays the same: 441000 frames at
    // 44100 become 220500 frames at 22050, ten seconds in both cases.
    if (HalfRate() && h.rate > kHalfRateLimit) {
        h.rate /= 2;
        h.size /= 2;
        r.halfRate = 1;
    }
    char name[kMaxPath];
    NewProjektParams record =
        FileProjektRecord(r, VipDirectory, name, KIND_ARRANGEMENT, h.trackCount, h.rate);
    record.np_Length = h.size;
    record.np_Bits = 16;
    record.np_Flags = MEM_RAM;
    record.np_MixerRow = h.mixerRowIndex;
    r.projekt = NewDocumentFromRecord(&record);
    if (r.projekt == nullptr)
        return Step::Fail;
    ResetProjectViews(r.projekt);
    // The starting point for ReadTrackListChunk, which steps on from here, so the first track list
    // in the file goes to track 0.
    r.track = TrackAt(r.projekt, 0);
    r.in.SetFilesExpected();
    return Step::Next;
}

// The bytes of a chunk's data that the file really holds: its stated size
// when the file is long enough, else what lies before the end.
int64_t ChunkBytesPresent(platform::MmioFile* file, const platform::MmioChunk& ck) {
    // The file length is found by seeking to the end, so the position is saved and put back for
    // the caller's chunk walk. A chunk stated as 1000 bytes at offset 500 of a 1200-byte file
    // gives 700; one that starts past the end gives 0.
    const int64_t here = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
    const int64_t length = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    platform::MmioSeek(file, here, platform::kMmioSeekSet);
    return std::clamp<int64_t>(length - ck.dataOffset, 0, ck.size);
}

// The form's "data" chunk holds at least need bytes in the file.
bool DataChunkHolds(Reading& r, int64_t need) {
    // Runs while the main walk still stands in the header chunk, so it descends from the start of
    // the file with chunk records of its own and restores the position at the end.
    platform::MmioFile* file = r.in.file();
    const int64_t here = platform::MmioSeek(file, 0, platform::kMmioSeekCur);
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    platform::MmioChunk form{};
    form.formType = kFormZorp;
    bool holds = false;
    if (platform::MmioDescend(file, &form, nullptr, platform::kMmioFindRiff) == 0) {
        platform::MmioChunk data{};
        data.id = kChunkData;
        // A form without a data chunk is refused too, even when the stated length is zero, because
        // holds depends on the descent succeeding first.
        holds = platform::MmioDescend(file, &data, &form, platform::kMmioFindChunk) == 0 &&
                ChunkBytesPresent(file, data) >= need;
    }
    platform::MmioSeek(file, here, platform::kMmioSeekSet);
    return holds;
}

// The first track's sample file, when it exists, holds the stated length.
bool SampleFileHolds(const char* path, const PhysicalHeader& h, int64_t need) {
    char folder[kMaxPath];
    char name[kMaxPath];
    char sample[kMaxPath];
    GetFolderPart(path, folder);
    GetFileNamePart(path, name);
    // The name is built from the same 0xE0 bits of the header flags that ReadPhysicalHeader later
    // puts into np_Flags, so the file checked here corresponds to the project being created.
    if (!MakeSampleFileName(folder, name, 0, sample, (h.flags & 0xE0) | MEM_DISK, h.trackCount))
        return false;
    platform::MmioFile* f = platform::MmioOpen(sample, platform::kMmioRead);
    if (f == nullptr) {
        // The sample file may exist under a name without the degree sign, so a second attempt is
        // made before it counts as missing.
        StripDegreeSign(sample);
        f = platform::MmioOpen(sample, platform::kMmioRead);
    }
    // A missing file does not contradict the header, so it passes. Only a file that exists and is
    // shorter than the stated length makes the project refused.
    if (f == nullptr)
        return true;
    const int64_t length = platform::MmioSeek(f, 0, platform::kMmioSeekEnd);
    platform::MmioClose(f);
    return length >= need;
}

// Creates a physical project from SHDP, whose samples lie in files on disk, or from SRAP, whose
// samples follow in the data chunk of the same form. Everything the header claims is checked
// before CreateProjekt is called with it.
Step ReadPhysicalHeader(Reading& r, const platform::MmioChunk& ck) {
    const bool hd = ck.id == kChunkShdp;
    PhysicalHeader h;
    uint8_t b[kPhysicalHeaderBytes];
    EncodePhysicalHeader(h, b);
    if (!r.in.Record(ck, b, kPhysicalHeaderBytes))
        return Step::Fail;
    DecodePhysicalHeader(b, &h);
    // The defaults for bits and bytesPerValue are 0, so a chunk that ends before these fields is
    // refused here. The two must also agree, since the byte counts below are computed from
    // bytesPerValue.
    if (h.trackCount < 1 || h.size < 0 || h.rate <= 0 || (h.bits != 8 && h.bits != 16) ||
        h.bytesPerValue != BitsToBytes(h.bits)) {
        MessageBoxStr(kNotARealFile);
        return Step::Fail;
    }
    if (!RateAndTracksTaken(r, h.rate, h.trackCount))
        return Step::Fail;
    // The stated length must be held by the data before any memory is taken
    // for it: the data chunk of a RAM project, the sample file of an HD one.
    const int64_t need = static_cast<int64_t>(h.size) * h.bytesPerValue;
    // An HD project is checked by one track's file, a RAM project by all tracks together. With
    // 44100 frames of two bytes and two tracks, need is 88200 and the data chunk must hold 176400
    // bytes. The 64-bit type keeps large lengths from overflowing.
    if (hd ? !SampleFileHolds(r.path, h, need) : !DataChunkHolds(r, need * h.trackCount)) {
        MessageBoxStr(kNotARealFile);
        return Step::Fail;
    }
    char name[kMaxPath];
    NewProjektParams record = FileProjektRecord(r, hd ? HDDirectory : ImportDirectory1, name,
                                                KIND_PHYSICAL, h.trackCount, h.rate);
    record.np_Length = h.size;
    record.np_Bits = h.bits;
    // Only the 0xE0 bits are taken from the file. Whether the samples live on disk or in memory
    // follows from the chunk id, so stored flags cannot contradict the kind of form.
    record.np_Flags = (h.flags & 0xE0) | (hd ? (MEM_DISK | SI_OPEN_EXISTING) : MEM_RAM);
    r.projekt = CreateProjekt(&record);
    if (r.projekt == nullptr)
        return Step::Fail;
    r.projekt->pi_ViewCount = 1;
    if (hd) {
        std::snprintf(r.projekt->pi_HeaderText1, kPathChars, "%s", h.headerText1);
        std::snprintf(r.projekt->pi_SourcePath, kPathChars, "%s", h.sourcePath);
    }
    ResetProjectViews(r.projekt);
    r.projekt->pi_Saved = 1;
    r.track = TrackAt(r.projekt, 0);
    return Step::Next;
}

// Walks the chunks inside INUN, so its second argument is that chunk and not the outer form. IBPM
// changes the target directly; no project is created, and without a target the chunks are just
// stepped over.
Step ReadTempoFile(Reading& r, const platform::MmioChunk& form) {
    platform::MmioChunk ck;
    while (r.in.Next(form, &ck)) {
        if (ck.id == kChunkIbpm && r.target != nullptr) {
            uint8_t b[kTempoBytes] = {};
            if (!r.in.Record(ck, b, kTempoBytes))
                return Step::Fail;
            ProjektInfo* t = r.target;
            // An empty chunk leaves the buffer zero, which reads as 0.0 and becomes 120. The check
            // has to come before the two divisions by pi_Tempo below.
            t->pi_Tempo = ValidTempo(LoadF64(b, 0));
            // Also a divisor in the next step, so a target without a grid gets four divisions
            // first.
            if (t->pi_GridDivisions <= 0)
                t->pi_GridDivisions = 4;
            // 240 / tempo is the length of four beats in seconds. At 44100, four divisions and
            // tempo 120 this gives 44100 * 240 / 480 = 22050 frames, half a second.
            t->pi_SamplesPerBeat = t->pi_Rate * 240.0 / (t->pi_GridDivisions * t->pi_Tempo);
            t->pi_SnapOn = 1;
            t->pi_SnapMode = 2;
            // Sets the end of the marked range to sixteen beats: 44100 * 240 * 4 / 120 = 352800
            // frames, or eight seconds at tempo 120.
            t->pi_MarkedRange.mr_End = static_cast<int32_t>(t->pi_Rate * 240.0 * 4 / t->pi_Tempo);
        }
        if (!r.in.Leave(&ck))
            break;
    }
    return r.in.damaged() ? Step::Fail : Step::Next;
}

Step ReadProjectInfoChunk(Reading& r, const platform::MmioChunk& ck) {
    ProjektInfo* p = r.projekt;
    ProjectInfoRecord rec;
    // The project's present reverb values become the record's defaults, so a chunk that ends
    // before these fields leaves the reverb as it is instead of setting it to zero.
    rec.reverbDecayMs = p->pi_Mixer.mb_Reverb.rv_DecayMs;
    rec.reverbDry = p->pi_Mixer.mb_Reverb.rv_Dry;
    rec.reverbRoomSize = p->pi_Mixer.mb_Reverb.rv_RoomSize;
    rec.reverbDamping = p->pi_Mixer.mb_Reverb.rv_Damping;
    // For the same reason a short chunk shows all tracks.
    rec.visibleTrackEnd = p->pi_TrackCount;
    uint8_t b[kProjectInfoBytes];
    EncodeProjectInfo(rec, b);
    if (!r.in.Record(ck, b, kProjectInfoBytes))
        return Step::Fail;
    DecodeProjectInfo(b, &rec);
    ApplyProjectInfo(p, rec);
    // Has to follow ApplyProjectInfo, which overwrites pi_Flags2 with the stored value and would
    // drop these bits. It concerns only projects whose samples stay on disk.
    if ((p->pi_Flags & MEM_DISK) && IsCdRomPath(r.path)) {
        p->pi_Flags2 |= 0x30;
        for (SampleInfo* track : Tracks(p))
            track->si_TrackFlags |= TF_FROM_CD;
    }
    p->pi_Saved = 1;
    if (p->pi_Kind == KIND_ARRANGEMENT)
        CreateUndoProjekt(p);
    return Step::Next;
}

// Collects the whole list before any file is looked for, so a list that turns out to be damaged
// fails without starting a search.
Step ReadFileList(Reading& r, const platform::MmioChunk& list) {
    r.in.SetFilesRead();
    std::vector<FileRecord> records;
    platform::MmioChunk ck;
    while (r.in.Next(list, &ck)) {
        if (ck.id == kChunkFile) {
            if (records.size() >= kMaxFileRecords) {
                r.in.MarkDamaged();
                break;
            }
            FileRecord rec;
            uint8_t b[kFileRecordBytes];
            EncodeFileRecord(rec, b);
            if (!r.in.Record(ck, b, kFileRecordBytes))
                return Step::Fail;
            DecodeFileRecord(b, &rec);
            // The stored flag tells what was true at the time of saving; the search for this load
            // has to start with every file not found.
            rec.found = 0;
            records.push_back(rec);
        }
        if (!r.in.Leave(&ck))
            break;
    }
    if (r.in.damaged())
        return Step::Fail;
    char saved[kSettingsPathChars];
    // Finding the files can read RAM projects, and ReadPhysicalHeader writes the folder of each
    // into ImportDirectory1. The copy brings the user's import folder back afterwards.
    std::memcpy(saved, ImportDirectory1, sizeof saved);
    ResolveProjectFiles(r.projekt, records.data(), r.path, static_cast<int32_t>(records.size()),
                        r.interactive);
    std::memcpy(ImportDirectory1, saved, sizeof saved);
    return Step::Next;
}

Step ReadTrackListChunk(Reading& r, const platform::MmioChunk& list) {
    // The list holds one track list per track; one that cannot be read is
    // passed over and counted, and the next track list still goes to the
    // next track.
    r.in.SetTolerant(true);
    platform::MmioChunk ck;
    while (r.in.Next(list, &ck)) {
        if (ck.id == platform::kFourCCList && ck.formType == kListTrck && r.track != nullptr) {
            if (!ReadTrackChunks(r.in, ck, r.track, r.projekt, r.halfRate)) {
                // The same ChunkReader serves the rest of the form, so tolerance has to be
                // switched off on every way out of this function.
                r.in.SetTolerant(false);
                return Step::Fail;
            }
        } else {
            // Takes in chunks of other kinds and also track lists that come after the project's
            // last track, when r.track is null.
            r.in.PassOver(ck);
        }
        if (ck.id == platform::kFourCCList)
            r.track = NextTrack(r.projekt, r.track);
        if (!r.in.Leave(&ck))
            break;
    }
    r.in.SetTolerant(false);
    return r.in.damaged() ? Step::Fail : Step::Next;
}

// Fills the tracks of a RAM project from one data chunk that holds them one after another.
Step ReadRamData(Reading& r, const platform::MmioChunk& ck) {
    ProjektInfo* p = r.projekt;
    int64_t need = 0;
    // Summed from the tracks as they were really created, not from the header, and in 64 bits, so
    // the comparison covers exactly what the loop below will read.
    for (SampleInfo* track : Tracks(p))
        need += static_cast<int64_t>(track->si_Length) * track->si_BytesPerValue;
    if (need > ChunkBytesPresent(r.in.file(), ck)) {
        MessageBoxStr(kNotARealFile);
        return Step::Fail;
    }
    // Positioned once only: each ReadTrackData call continues where the one before it stopped, so
    // the order of the tracks is the order of the data.
    platform::MmioSeek(r.in.file(), ck.dataOffset, platform::kMmioSeekSet);
    for (SampleInfo* track : Tracks(p))
        if (!ReadTrackData(track, r.in.file(), r.path, kConvertNone))
            return Step::Fail;
    UpdateProjektOverviews(p, 0, p->pi_Size);
    return Step::Next;
}

Step ReadMixerChunk(Reading& r, const platform::MmioChunk& ck) {
    MixerBlock& mb = r.projekt->pi_Mixer;
    // One buffer serves all three records, so it has the size of the largest: 116 bytes against 12
    // and 56.
    uint8_t b[kCompBytes];
    for (int i = 0; i < kMasterEqBands; ++i) {
        if (ck.id == MasterEqChunk(i)) {
            // The present band is encoded first, so a short chunk changes only the fields it
            // holds. The stages and the compressor below work the same way. Index 0 belongs to
            // teq1 and tpq1, index 4 to teq5 and tpq5.
            EncodeEqBand(mb.mb_EqBands[i], b);
            if (!r.in.Record(ck, b, kEqBandBytes))
                return Step::Fail;
            DecodeEqBand(b, &mb.mb_EqBands[i]);
        } else if (ck.id == MasterStageChunk(i)) {
            EncodeEqStage(mb.mb_EqStages[i], b);
            if (!r.in.Record(ck, b, kEqStageBytes))
                return Step::Fail;
            DecodeEqStage(b, &mb.mb_EqStages[i]);
        }
    }
    if (ck.id == kChunkComp) {
        EncodeMixerComp(mb, b);
        if (!r.in.Record(ck, b, kCompBytes))
            return Step::Fail;
        DecodeMixerComp(b, &mb);
    }
    return Step::Next;
}

// Has to accept the same ids that ReadMixerChunk handles; an id added only there would never be
// passed to it.
bool IsMixerChunk(FourCC id) {
    for (int i = 0; i < kMasterEqBands; ++i)
        if (id == MasterEqChunk(i) || id == MasterStageChunk(i))
            return true;
    return id == kChunkComp;
}

// The internet track chunk: the track of the file's name in the target is
// emptied to take the objects that follow.
Step ReadInternetTrackChunk(Reading& r) {
    r.netTrack = TrackNumberOfName(r.path, r.target);
    if (r.netTrack < 0) {
        MessageBoxStr(kNotARealFile);
        return Step::Fail;
    }
    // Making the target the current project also protects it: after a failure ReadProject closes
    // only a project that differs from the target.
    r.projekt = r.target;
    r.in.SetFilesExpected();
    SampleInfo* t = TrackAt(r.target, r.netTrack);
    // Lists and counts have to be emptied together. LoadInternetProject has moved the old objects
    // into lists of its own by now, so what is freed here is not what it may need to put back.
    FreePlayListEntries(&t->si_PlayEntries);
    t->si_PlayEntryCount = 0;
    FreePlayListEntries(&t->si_Entries);
    t->si_EntryCount = 0;
    r.track = t;
    return Step::Next;
}

// The owner of the internet track.
Step ReadOwnerChunk(Reading& r, const platform::MmioChunk& ck) {
    // Without an INTR chunk before it, an owner has no track to go to and is skipped without
    // failing the read.
    if (r.netTrack < 0)
        return Step::Next;
    OwnerRecord o;
    uint8_t b[kOwnerBytes];
    EncodeOwner(o, b);
    if (!r.in.Record(ck, b, kOwnerBytes))
        return Step::Fail;
    DecodeOwner(b, &o);
    SampleInfo* t = TrackAt(r.target, r.netTrack);
    t->si_Owner = o.owner;
    std::snprintf(t->si_OwnerName, sizeof t->si_OwnerName, "%s", o.name);
    return Step::Next;
}

// A LIST of the project being read, by its type.
Step ReadListChunk(Reading& r, const platform::MmioChunk& ck) {
    // A list before any header fails the read, whereas ReadProjectChunk merely skips a plain chunk
    // in that position.
    if (r.projekt == nullptr)
        return Step::Fail;
    switch (ck.formType) {
    case kListPhys:
        return ReadFileList(r, ck);
    case kListTrks:
        return ReadTrackListChunk(r, ck);
    case kListRngs:
        return ReadRangeList(r.in, ck, r.projekt) ? Step::Next : Step::Fail;
    case kListCrss:
        return ReadCursorList(r.in, ck, r.projekt) ? Step::Next : Step::Fail;
    case kListObjs: {
        SampleInfo* t = TrackAt(r.projekt, r.trackIndex);
        if (t == nullptr)
            return Step::Fail;
        bool cancelled = false;
        ReadObjectChunks(r.in, ck, t, r.projekt, r.position, r.halfRate, &cancelled);
        // Redrawn before the result is looked at, so the picture also matches the track when the
        // user cancelled partway.
        CurrentServices().RedrawArrangement(r.projekt);
        return cancelled ? Step::Fail : Step::Next;
    }
    default:
        // An arrangement holds no other lists: one of another type is a
        // list whose header was damaged.
        if (r.projekt->pi_Kind == KIND_ARRANGEMENT)
            r.in.PassOver(ck);
        return Step::Next;
    }
}

// The chunks of the project being read: its information, original name,
// sample data, mixer and effect chains; others are passed over.
Step ReadProjectChunk(Reading& r, const platform::MmioChunk& ck) {
    // Chunks that come before a header have no project to go to and are ignored.
    if (r.projekt == nullptr)
        return Step::Next;
    if (ck.id == kChunkProi)
        return ReadProjectInfoChunk(r, ck);
    if (ck.id == kChunkOfnm) {
        uint8_t b[kOriginalNameBytes] = {};
        if (!r.in.Record(ck, b, kOriginalNameBytes))
            return Step::Fail;
        LoadText(b, 0, kOriginalNameBytes, r.projekt->pi_OriginalName);
        return Step::Next;
    }
    // Only a physical project reads sample data here; a data chunk inside an arrangement is
    // stepped over.
    if (ck.id == kChunkData && r.projekt->pi_Kind == KIND_PHYSICAL)
        return ReadRamData(r, ck);
    if (IsMixerChunk(ck.id))
        return ReadMixerChunk(r, ck);
    if ((ck.id == kChunkMdrx || ck.id == kChunkQ1dx || ck.id == kChunkQ2dx) &&
        r.projekt->pi_Kind == KIND_ARRANGEMENT) {
        // Without the effects the chains are carried unchanged.
        std::vector<uint8_t> chain;
        if (!r.in.Data(ck, &chain, kMaxChainBytes))
            return Step::Fail;
        if (const PlugInChainCodec* codec = ChainCodec())
            codec->load(r.projekt, ck.id, chain.data(), static_cast<uint32_t>(chain.size()));
        else
            KeepProjectChunk(r.projekt, ck.id, chain.data(), static_cast<uint32_t>(chain.size()));
    }
    return Step::Next;
}

// Sends a chunk of the form to its reader. SVIP, SHDP and SRAP create a project, SOBJ and INTR
// continue with the target, and the remaining ids rely on one of these having come earlier.
Step ReadChunk(Reading& r, const platform::MmioChunk& ck) {
    switch (ck.id) {
    case kChunkSvip:
        return ReadArrangementHeader(r, ck);
    case kChunkShdp:
    case kChunkSrap:
        return ReadPhysicalHeader(r, ck);
    case kChunkSobj:
        // Objects go into the existing target. If there is none, r.projekt becomes null and the
        // list of objects that follows fails the read.
        r.projekt = r.target;
        r.track = r.target ? TrackAt(r.target, 0) : nullptr;
        return Step::Next;
    case kChunkIntr:
        return ReadInternetTrackChunk(r);
    case kChunkTown:
        return ReadOwnerChunk(r, ck);
    case kChunkInun:
        return Step::Next;
    case kChunkInef:
        if (r.target != nullptr)
            MarkSelectedEntries(r.target);
        return Step::Next;
    case platform::kFourCCList:
        return ReadListChunk(r, ck);
    default:
        return ReadProjectChunk(r, ck);
    }
}

// Tells once what could not be read. A project made from the file is marked,
// so that a save asks before it writes over the damaged file; a load without
// the user reports in the status field.
void ReportDamagedLoad(Reading& r) {
    if (r.target == nullptr)
        r.projekt->pi_LoadedDamaged = 1;
    char text[kResStringBufferSize + kMaxPath];
    // The resource string has to take a text and two longs in this order: the path, the lost
    // tracks and the lost objects.
    std::snprintf(text, sizeof text, LoadResString(IDS_PROJECT_DAMAGED), r.path,
                  static_cast<long>(r.in.lostTracks()), static_cast<long>(r.in.lostObjects()));
    if (r.interactive)
        MessageBoxStr(text);
    else
        CurrentServices().ShowStatusText(text);
}

} // namespace

// Moves a decoded PROI record into the project. Values that serve as an index, a count or a
// divisor are brought into range or replaced by a default; many others are copied as stored. Some
// checks use fields set just before them, so the order of the assignments matters.
void ApplyProjectInfo(ProjektInfo* p, const ProjectInfoRecord& r) {
    p->pi_ViewCount = (r.viewCount >= 1 && r.viewCount <= kMaxViews) ? r.viewCount : 1;
    // Checked against the count just stored: with two views, 0 and 1 are kept and 2 becomes 0.
    p->pi_ActiveView = (r.activeView >= 0 && r.activeView < p->pi_ViewCount) ? r.activeView : 0;
    p->pi_ViewMode = (r.viewMode >= 0 && r.viewMode < kObjectDisplayWords) ? r.viewMode : 0;
    p->pi_CursorStripRaised = r.cursorStripRaised;
    p->pi_MarkFullHeight = r.markFullHeight;
    // A missing rate keeps the one from the header. The record holds the rate as saved, so the
    // header's halving is repeated here; otherwise a 44100 file would go back to 44100 over a
    // length already halved.
    if (r.rate > 0)
        p->pi_Rate = (HalfRate() && r.rate > kHalfRateLimit) ? r.rate / 2 : r.rate;
    p->pi_BeatsPerBar = r.beatsPerBar > 0 ? r.beatsPerBar : 4;
    p->pi_GridDivisions = r.gridDivisions > 0 ? r.gridDivisions : 4;
    p->pi_Tempo = ValidTempo(r.tempo);
    p->pi_TicksPerBeat = r.ticksPerBeat > 0 ? r.ticksPerBeat : 96;
    p->pi_SamplesPerBeat = r.samplesPerBeat;
    p->pi_GridOffset = r.gridOffset;
    p->pi_SnapOn = r.snapOn;
    p->pi_SnapMode = r.snapMode;
    p->pi_Spare2 = r.spare2;
    p->pi_TimeFormat = r.timeFormat;
    p->pi_DragLine = r.dragLine;
    p->pi_Flags2 = r.flags2;
    // The record holds one set of three views for the project, and every track gets the same copy.
    for (SampleInfo* track : Tracks(p)) {
        for (int v = 0; v < 3; ++v) {
            track->si_Views[v].vr_TopValue = r.views[v].topValue;
            track->si_Views[v].vr_BottomValue = r.views[v].bottomValue;
            track->si_Views[v].vr_Start = r.views[v].start;
            track->si_Views[v].vr_End = r.views[v].end;
        }
        if (r.flags2 & 0x30)
            track->si_TrackFlags |= TF_FROM_CD;
    }
    p->pi_Spare1 = r.spare1;
    // A linked video path the project cannot hold is refused, never cut to
    // a path of another file.
    const size_t aviLength = std::strlen(r.aviFile);
    // The longest path accepted is one character shorter than the field, leaving room for the
    // closing zero that the + 1 copies. A refused path leaves pi_AviFile unchanged and the read
    // goes on.
    if (aviLength < size_t(kAviFileFieldChars))
        std::memcpy(p->pi_AviFile, r.aviFile, aviLength + 1);
    else
        ReportAviPathTooLong(r.aviFile);
    p->pi_VideoFlags = r.videoFlags;
    if (r.videoFlags & 0x1)
        p->pi_PlayFlags |= 0x8;
    p->pi_VideoOffset = r.videoOffset;
    p->pi_VideoRate = r.videoRate;
    p->pi_TimeCreated = r.timeCreated;
    p->pi_TimeSaved = r.timeSaved;
    p->pi_FormatCode = (r.formatCode >= 0 && r.formatCode <= 3) ? r.formatCode : 0;
    MixerBlock& mb = p->pi_Mixer;
    mb.mb_Flags = r.mbFlags;
    // The order is that of mbWords in the file record; swapping two entries would load a gain as a
    // fader or a return level as its dB value.
    float* words[8] = {&mb.mb_GainL,   &mb.mb_GainR,   &mb.mb_FaderL,    &mb.mb_FaderR,
                       &mb.mb_Return0, &mb.mb_Return1, &mb.mb_Return0Db, &mb.mb_Return1Db};
    for (int i = 0; i < 8; ++i)
        *words[i] = r.mbWords[i];
    p->pi_Spare3 = r.spare3;
    std::snprintf(p->pi_SpareText1, sizeof p->pi_SpareText1, "%s", r.spareText1);
    std::snprintf(p->pi_SpareText2, sizeof p->pi_SpareText2, "%s", r.spareText2);
    // Set before the visible end, whose check needs the corrected value.
    p->pi_FirstVisibleTrack = (r.firstVisibleTrack < 0 || r.firstVisibleTrack >= p->pi_TrackCount)
                                  ? 0
                                  : r.firstVisibleTrack;
    // The end is exclusive and has to lie beyond the first visible track. With eight tracks and
    // first 3, an end of 5 shows tracks 3 and 4, while an end of 3 or 9 becomes 8.
    p->pi_VisibleTrackEnd =
        (r.visibleTrackEnd > p->pi_TrackCount || r.visibleTrackEnd <= p->pi_FirstVisibleTrack)
            ? p->pi_TrackCount
            : r.visibleTrackEnd;
    mb.mb_Reverb.rv_DecayMs = r.reverbDecayMs;
    mb.mb_Reverb.rv_Dry = r.reverbDry;
    mb.mb_Reverb.rv_RoomSize = r.reverbRoomSize;
    mb.mb_Reverb.rv_Damping = r.reverbDamping;
}

// Reads the form from its beginning wherever the file stands. Failure of one chunk reader ends the
// walk, while tracks or objects lost under tolerance only make the result partial, which is
// reported once the walk is complete.
ProjektInfo* ReadProject(const char* path, platform::MmioFile* file, int32_t openMode,
                         ProjektInfo* target, int32_t trackIndex, int32_t position,
                         int interactive) {
    Reading r{ChunkReader(file, path), path, openMode, target, trackIndex, position, interactive};
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    platform::MmioChunk form{};
    form.formType = kFormZorp;
    if (int err = platform::MmioDescend(file, &form, nullptr, platform::kMmioFindRiff)) {
        ReportMmioError(err);
        return nullptr;
    }
    const int64_t length = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    // The first four bytes of the form's data are its type, so the chunks start after them. The
    // seek is needed because measuring the length moved the position to the end.
    platform::MmioSeek(file, form.dataOffset + 4, platform::kMmioSeekSet);
    // A form that claims more bytes than the file has was cut off, and one below four bytes cannot
    // even hold its type. The sum is made in 64 bits so that a huge stated size cannot wrap round
    // and pass.
    if (static_cast<int64_t>(form.dataOffset) + form.size > length || form.size < 4) {
        MessageBoxStr(kNotARealFile);
        return nullptr;
    }
    platform::MmioChunk ck;
    bool failed = false;
    while (r.in.Next(form, &ck)) {
        // INUN holds chunks of its own and needs a nested walk, so it is taken out before the
        // general dispatch.
        if (ck.id == kChunkInun) {
            if (ReadTempoFile(r, ck) == Step::Fail) {
                failed = true;
                break;
            }
        } else if (ReadChunk(r, ck) == Step::Fail) {
            failed = true;
            break;
        }
        if (!r.in.Leave(&ck)) {
            failed = true;
            break;
        }
    }
    // Damage noted by the ChunkReader can also end the loop quietly, through Next returning false,
    // so it has to be asked for after the loop as well.
    if (r.in.damaged()) {
        MessageBoxStr(kNotARealFile);
        failed = true;
    }
    if (failed) {
        // A physical project this read made and could not finish is not left
        // open, where a search would take it as found.
        if (r.projekt != nullptr && r.projekt != r.target && r.projekt->pi_Kind == KIND_PHYSICAL)
            CloseProjekt(r.projekt);
        return nullptr;
    }
    if (r.in.partial() && r.projekt != nullptr && r.projekt->pi_Kind == KIND_ARRANGEMENT)
        ReportDamagedLoad(r);
    if (r.projekt != nullptr) {
        ActivateProjectWindow(r.projekt);
        // The window was made with the empty project, before its tracks
        // held their objects: its pictures are drawn again from what was read.
        if (r.projekt->pi_Kind == KIND_ARRANGEMENT)
            CurrentServices().RedrawArrangement(r.projekt);
    }
    // Null when no header chunk chose a project. A form that holds only INUN ends this way too,
    // although it has set the target's tempo.
    return r.projekt;
}

ProjektInfo* LoadProject(const char* path, ProjektInfo* target, int tile) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 1);
    if (file == nullptr)
        return nullptr;
    ProjektInfo* p = nullptr;
    const int32_t kind = DetectFileKind(file, name);
    if (kind == FK_ARRANGEMENT) {
        // File numbers belong to a single load. Clearing them keeps projects numbered by an
        // earlier load from being taken for files of this one.
        for (ProjektInfo* n : PhysicalProjects())
            n->pi_FileNumber = -1;
        p = ReadProject(name, file, 1, nullptr, 0, 0, 1);
    } else if (kind == FK_OLD_PLAYLIST || kind == FK_OLD_VIP || kind == FK_OLD_BRV1) {
        platform::MmioSeek(file, 8, platform::kMmioSeekSet);
        p = kind == FK_OLD_PLAYLIST ? ReadLegacyPlayList(file, name, target)
                                    : ReadLegacyArrangement(file, name, target);
    } else {
        MessageBoxId(1850, kBoxOk);
    }
    // Only a successful load enters the recent files. The file itself is closed below in either
    // case.
    if (p != nullptr) {
        CurrentServices().AddToRecentFileList(name);
        UpdateTempoDisplay(p);
    }
    CloseMmioFile(file);
    if (p != nullptr && !tile && p->pi_FrameWnd != nullptr)
        ShowProjectWindow(p);
    return p;
}

// Call this once for a set of objects: a second call would save the grey as the original colours,
// and those would be lost.
void GreyTrackObjects(SampleInfo* track) {
    for (PlayListEntry* e : Entries(track)) {
        e->ple_SavedColour = e->ple_Colour;
        e->ple_SavedColour2 = e->ple_Colour2;
        e->ple_Colour = 0x1F1F1F;
        e->ple_Colour2 = 0x7F7F7F;
        e->ple_Flags |= kGreyedFlags;
    }
}

// Replaces one track by its online version, or leaves everything as it was. The old objects are
// set aside during the read; after success the arrangement is lengthened, a clash of player
// numbers is settled and a foreign track is greyed.
int LoadInternetProject(ProjektInfo* a, int32_t n) {
    SampleInfo* track = a ? TrackAt(a, n) : nullptr;
    if (track == nullptr)
        return 0;
    char base[kMaxPath];
    std::snprintf(base, sizeof base, "%s", a->pi_Name);
    // The extension goes before the index is added: "song.vip" with index 3 becomes "song03.ITR".
    if (char* dot = std::strrchr(base, '.'))
        *dot = 0;
    bool read = false;
    char name[kMaxPath];
    char path[kMaxPath];
    const int written = std::snprintf(name, sizeof name, "%s%02ld.ITR", base, static_cast<long>(n));
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means the name was cut and must not be opened.
    if (written > 0 && written < static_cast<int>(sizeof name) &&
        ConcatPath(path, InternetDirectory, name)) {
        if (platform::MmioFile* file = OpenMmioFile(path, platform::kMmioRead, 0)) {
            if (DetectFileKind(file, path) == FK_NET_TRACK) {
                for (ProjektInfo* p : PhysicalProjects())
                    p->pi_FileNumber = -1;
                // The track as it was, back in place when the file breaks
                // off after the reader emptied it.
                ListHead entries, playEntries;
                NewList(&entries);
                NewList(&playEntries);
                // Moves the objects out of the track, so the reader's emptying of the track frees
                // nothing that may still be needed. Afterwards exactly one of the two sets is
                // freed, depending on the result.
                AppendList(&entries, &track->si_Entries);
                AppendList(&playEntries, &track->si_PlayEntries);
                const int32_t entryCount = track->si_EntryCount;
                const int32_t playEntryCount = track->si_PlayEntryCount;
                const int32_t owner = track->si_Owner;
                char ownerName[sizeof track->si_OwnerName];
                std::memcpy(ownerName, track->si_OwnerName, sizeof ownerName);
                // The track index passed is 0 because the INTR reader takes the real one from the
                // digits of the file name. Interactive is 0, as this load runs without the user.
                read = ReadProject(path, file, 1, a, 0, 0, 0) != nullptr;
                if (read) {
                    FreePlayListEntries(&entries);
                    FreePlayListEntries(&playEntries);
                } else {
                    // Objects read before the failure are freed first, so the track gets back only
                    // its old ones. The counts and the owner are restored separately because the
                    // INTR and TOWN readers may have changed them.
                    FreePlayListEntries(&track->si_Entries);
                    FreePlayListEntries(&track->si_PlayEntries);
                    AppendList(&track->si_Entries, &entries);
                    AppendList(&track->si_PlayEntries, &playEntries);
                    track->si_EntryCount = entryCount;
                    track->si_PlayEntryCount = playEntryCount;
                    track->si_Owner = owner;
                    std::memcpy(track->si_OwnerName, ownerName, sizeof ownerName);
                }
            }
            CloseMmioFile(file);
        }
    }
    // A missing or damaged file leaves the arrangement and the player as
    // they were.
    if (!read)
        return 0;

    // The least length is sixteen beats at four divisions: 4 * 22050 * 4 = 352800 frames at 44100
    // and tempo 120. Doubles keep the product from overflowing before the limit is checked.
    const double grid = static_cast<double>(a->pi_GridDivisions) * a->pi_SamplesPerBeat * 4.0;
    const double length = std::max(static_cast<double>(GetArrangementEnd(a)), grid);
    // An arrangement's tracks hold no sample data, so growing it only moves
    // its end; the limit keeps the length a 32-bit frame count.
    if (length > a->pi_Size && length <= 2140000000.0) {
        a->pi_Size = static_cast<int32_t>(length);
        a->pi_NewFile = 1;
    }
    Services& services = CurrentServices();
    services.RedrawArrangement(a);

    const int32_t own = gAppState->as_PlayerNumber;
    if (own > 0 && track->si_Owner == own) {
        // The received track keeps its number and the local player gives way. With own 5 and a
        // fresh 9, the other tracks owned by 5 become 9, the received one stays 5 and the player
        // is now 9. The temporary owner keeps the received track out of the loop's renumbering.
        track->si_Owner = kSetAsideOwner;
        const int32_t fresh = services.ChoosePlayerNumber(a);
        for (SampleInfo* t : Tracks(a))
            if (t->si_Owner == own)
                t->si_Owner = fresh;
        track->si_Owner = own;
        gAppState->as_PlayerNumber = fresh;
    }
    // Has to come after the exchange above, which turns a track carrying the player's former
    // number into another player's track.
    if (track->si_Owner != 0 && gAppState->as_PlayerNumber > 0)
        GreyTrackObjects(track);
    // The arrangement was redrawn before the greying, so the new colours need another redraw, but
    // only if the track is in the visible range.
    if (n >= a->pi_FirstVisibleTrack && n < a->pi_VisibleTrackEnd)
        services.RedrawTrack(a, n);
    ++a->pi_Changes;
    return 1;
}

// Answers from the first suitable header without creating a project. Zero is returned for an
// unreadable file, for a query that does not fit the header found and for a stored value of zero,
// so callers cannot tell these apart.
int32_t ReadProjectFormHeader(const char* path, platform::MmioFile* file, int query,
                              ProjectHeaderInfo* out) {
    ChunkReader in(file, path);
    platform::MmioSeek(file, 0, platform::kMmioSeekSet);
    platform::MmioChunk form{};
    form.formType = kFormZorp;
    if (int err = platform::MmioDescend(file, &form, nullptr, platform::kMmioFindRiff)) {
        ReportMmioError(err);
        return 0;
    }
    platform::MmioChunk ck;
    while (in.Next(form, &ck)) {
        if (ck.id == kChunkShdp) {
            PhysicalHeader h;
            uint8_t b[kPhysicalHeaderBytes];
            EncodePhysicalHeader(h, b);
            if (!in.Record(ck, b, kPhysicalHeaderBytes))
                return 0;
            DecodePhysicalHeader(b, &h);
            // Filled whatever the query is, so one call can return the number asked for and the
            // full description.
            if (out) {
                *out = {h.bits, h.trackCount, h.size, h.rate, {}};
                std::snprintf(out->sourcePath, sizeof out->sourcePath, "%s", h.sourcePath);
            }
            return query == 1   ? h.trackCount
                   : query == 2 ? static_cast<int32_t>(h.flags)
                   : query == 4 ? h.size
                                : 0;
        }
        // An arrangement answers only the track count. For other queries its header is passed by,
        // the walk runs to the end, and out stays untouched.
        if (ck.id == kChunkSvip && query == 1) {
            ArrangementHeader h;
            uint8_t b[kArrangementHeaderBytes];
            EncodeArrangementHeader(h, b);
            if (!in.Record(ck, b, kArrangementHeaderBytes))
                return 0;
            DecodeArrangementHeader(b, &h);
            return h.trackCount;
        }
        if (!in.Leave(&ck))
            break;
    }
    return 0;
}

int SetProjektAviFile(ProjektInfo* p, const char* path) {
    if (p == nullptr || path == nullptr)
        return 0;
    // A path as long as the field would leave no room for the closing zero. After a refusal the
    // earlier link is still in place.
    if (std::strlen(path) >= size_t(kAviFileFieldChars)) {
        ReportAviPathTooLong(path);
        return 0;
    }
    std::snprintf(p->pi_AviFile, sizeof p->pi_AviFile, "%s", path);
    return 1;
}

void MarkSelectedEntries(ProjektInfo* p) {
    if (p == nullptr)
        return;
    for (SampleInfo* t : Tracks(p))
        for (PlayListEntry* entry : Entries(t))
            if (IsSelected(entry))
                entry->ple_Flags = (entry->ple_Flags & ~PLE_SELECTED) | 0x400000;
}

// Looks at the last track only: when that one is empty the result is null, even if other tracks
// hold objects.
PlayListEntry* FindLastEntry(ProjektInfo* p) {
    if (p == nullptr || p->pi_TrackCount <= 0)
        return nullptr;
    SampleInfo* last = TrackAt(p, p->pi_TrackCount - 1);
    if (last == nullptr || last->si_EntryCount <= 0)
        return nullptr;
    PlayListEntry* found = nullptr;
    // Walks the whole list and keeps the final object, so last means last in list order, not the
    // one that ends latest.
    for (PlayListEntry* e : Entries(last))
        found = e;
    return found;
}
