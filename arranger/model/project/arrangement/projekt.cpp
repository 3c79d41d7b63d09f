/*
 * Creates, finds, saves and deletes projects, and keeps an arrangement's length, end markers and
 * marked range in step with its objects. CreateProjekt sets the fields, links the project into its
 * application list, makes the tracks and, for sample projects, up to two levels of overviews. When
 * a track fails it hands the half-built project to DeleteProjekt, which therefore has to cope with
 * one that is listed but incomplete. Deletion writes a disk project first, then frees the tracks,
 * entry lists and blocks, and afterwards removes its files unless they are marked to be kept.
 */
#include "arranger/model/project/arrangement/projekt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <strings.h>
#include <utility>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/arrangement/synth_instance.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/mixer/mixer_channel_table.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"

namespace {

constexpr char kSource[] = "QAV4DOC";
constexpr int32_t kArrangementTrackValues = 10;
constexpr int kMinPages = 2;

// The flags of the row's first track alone decide between the two tables, and a track count
// missing from the chosen one gives 0. Eight tracks give 3 with SI_STEREO and 2 without.
int32_t FormatCodeFor(const MixerChannelRow& row, int32_t tracks) {
    if (row.mc_TrackFlags[0] & SI_STEREO) {
        switch (tracks) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            return 0;
        }
    }
    switch (tracks) {
    case 4:
        return 1;
    case 8:
        return 2;
    case 16:
    case 32:
    case 48:
    case 64:
        return 3;
    default:
        return 0;
    }
}

// The first matching flag wins, in the order stereo, mid, left, right. Labels count from one, so a
// left track at i = 0 gets the number 1; the fallback, known by its capital I, shows the index
// from zero.
void LabelTrack(SampleInfo* s, uint32_t flags, int32_t i) {
    const char* format = "Igitt: %2ld";
    long number = i;
    if (flags & SI_STEREO) {
        format = "S: %2ld";
    } else if (flags & SI_MID) {
        format = "M: %2ld";
    } else if (flags & SI_LEFT) {
        format = "L: %2ld";
    } else if (flags & SI_RIGHT) {
        format = "R: %2ld";
    }
    if (format[0] != 'I') {
        number = i + 1;
    }
    std::snprintf(s->si_TrackLabel, sizeof s->si_TrackLabel, format, number);
}

// The overview samples of a physical track; false on failure.
bool MakeOverviews(ProjektInfo* p, SampleInfo* track, const NewProjektParams& record, int32_t i) {
    const uint32_t flags = record.np_Flags;
    // These compare the whole flag word, so the same bits combined with others go on to the code
    // below. Tracks that match do without overviews and still count as a success.
    if (flags == 8 || flags == 16 || flags == SI_PICTURE) {
        return true;
    }
    char name[kPathChars];
    if (!MakeOverviewFileName(p->pi_Folder, p->pi_Name, i, name)) {
        return false;
    }
    NewProjektParams o{};
    o.np_Length = record.np_Length / kOverviewFactor;
    o.np_Bits = record.np_Bits;
    o.np_Flags = flags & ~SI_WAVE;
    // Without the wave and channel bits, what is left can be compared as the storage mode. A mode
    // outside the three combinations below gets no overview and no error.
    const uint32_t mode = o.np_Flags & ~(SI_MONO | SI_STEREO | SI_MID | SI_LEFT | SI_RIGHT);
    NewProjektParams oo{};
    oo.np_Length = o.np_Length / kOverviewFactor;
    oo.np_Bits = record.np_Bits;
    // Of existing files: an overview file that is missing is made anew, and
    // the second overview (in memory only) always, from the level below.
    bool computeFirst = false;
    bool computeSecond = false;
    if (mode == MEM_RAM || mode == MEM_DISK) {
        track->si_Overview = CreateSample(&o, name);
        oo.np_Flags = (o.np_Flags & ~MEM_DISK) | MEM_RAM;
    } else if (mode == (MEM_DISK | SI_OPEN_EXISTING)) {
        // A missing overview is no fault to report: it is made anew.
        if (platform::MmioFileExists(name))
            track->si_Overview = CreateSample(&o, name);
        // CreateSample runs without SI_OPEN_EXISTING both when the file is absent and when opening
        // it failed; the new file then has to be filled from the track.
        if (track->si_Overview == nullptr) {
            o.np_Flags &= ~SI_OPEN_EXISTING;
            track->si_Overview = CreateSample(&o, name);
            computeFirst = true;
        }
        oo.np_Flags = (o.np_Flags & ~(MEM_DISK | SI_OPEN_EXISTING)) | MEM_RAM;
        computeSecond = true;
    } else {
        return true;
    }
    if (track->si_Overview == nullptr) {
        return false;
    }
    track->si_Overview->si_Rate = track->si_Rate;
    track->si_Overview->si_OverviewLevel = 1;
    track->si_Overview->si_Overview = CreateSample(&oo, "");
    if (track->si_Overview->si_Overview == nullptr) {
        return false;
    }
    track->si_Overview->si_Overview->si_OverviewLevel = 2;
    // The first level has to be filled before the second, which is computed from it. A project
    // made without SI_OPEN_EXISTING skips both.
    if (computeFirst) {
        UpdateOverview(track, 0, track->si_Length);
    }
    if (computeSecond) {
        UpdateOverview(track->si_Overview, 0, track->si_Overview->si_Length);
    }
    return true;
}

// Names of the files a disk project keeps on disk, made before its tracks go.
struct DiskFiles {
    char folder[kPathChars];
    char name[kPathChars];
    uint32_t flags;
    int32_t tracks;
};

// Rebuilds the names from the copied strings, so it works after the project's tracks are gone. A
// name that cannot be built is passed over, and last the file with the project's bare name is
// deleted.
void DeleteDiskFiles(const DiskFiles& f) {
    char path[kPathChars];
    for (int32_t i = 0; i < f.tracks; ++i) {
        if (MakeSampleFileName(f.folder, f.name, i, path, f.flags, f.tracks)) {
            DeleteMmioFile(path, 0);
        }
        if (MakeOverviewFileName(f.folder, f.name, i, path)) {
            DeleteMmioFile(path, 0);
        }
    }
    if (ConcatPath(path, f.folder, f.name)) {
        DeleteMmioFile(path, 0);
    }
}

void RefillFileListsOf(const char* folder) {
    if (folder[0] == 0) {
        return;
    }
    if (strcasecmp(ImportDirectory1, folder) == 0) {
        CurrentServices().FillFileList(0, 0);
    }
    if (strcasecmp(ImportDirectory2, folder) == 0) {
        CurrentServices().FillFileList(1, 0);
    }
}

void FreeEntryList(ListHead* list, int32_t* count) {
    FreePlayListEntries(list);
    *count = 0;
}

} // namespace

// The kind picks the writer, and legacyFlag matters only for an arrangement. pi_Changes is cleared
// after a successful write alone, so a failed one leaves the count of changes standing.
int32_t SaveProjekt(ProjektInfo* projekt, int32_t legacyFlag) {
    if (projekt == nullptr) {
        return 0;
    }
    int ok = 0;
    if (projekt->pi_Kind == KIND_PHYSICAL) {
        ok = RewriteProjektFile(projekt);
    } else if (projekt->pi_Kind == KIND_ARRANGEMENT) {
        ok = SaveProject(legacyFlag, projekt);
    }
    if (!ok) {
        return 0;
    }
    projekt->pi_Changes = 0;
    return 1;
}

// Names and folders are compared without regard to case, and a null one counts as empty. The
// folder must be written the same way, since /a/b and /a/b/ do not match.
ProjektInfo* FindOpenProjekt(const NewProjektParams* record) {
    for (ProjektInfo* p : PhysicalProjects()) {
        if (strcasecmp(p->pi_Name, record->np_Name ? record->np_Name : "") == 0 &&
            strcasecmp(p->pi_Folder, record->np_Folder ? record->np_Folder : "") == 0) {
            return p;
        }
    }
    return nullptr;
}

namespace {

// The fields of a new project, as its kind and record set them before it is
// listed.
void InitProjektFields(ProjektInfo* p, const NewProjektParams& record, int32_t row) {
    // The lists need their heads set up before anything can fail, as DeleteProjekt empties them
    // even for a project without tracks.
    for (ListHead* l :
         {&p->pi_Tracks, &p->pi_Ranges, &p->pi_Regions, &p->pi_Cursors, &p->pi_UndoCopies}) {
        NewList(l);
    }
    p->pi_TrackCount = 0;
    p->pi_Rate = record.np_Rate;
    p->pi_IndexWords[0] = -1;
    p->pi_IndexWords[1] = -1;
    p->pi_Kind = record.np_Kind;
    // A sample plays to its end and stops there until the user asks for a loop.
    if (record.np_Kind == KIND_PHYSICAL) {
        p->pi_PlayFlags = 0x8;
    }
    p->pi_BeatsPerBar = 4;
    p->pi_GridDivisions = 4;
    p->pi_Tempo = 120.0;
    p->pi_TicksPerBeat = 96;
    p->pi_VideoFlags = 24;
    p->pi_VideoRate = 1.0;
    p->pi_MaxPlayChannels = record.np_MaxPlayChannels;
    p->pi_PlayEnable = 1;
    p->pi_FirstVisibleTrack = 0;
    p->pi_VisibleTrackEnd = record.np_TrackCount;
    p->pi_KeyLetter = -1;
    p->pi_Variation = -1;
    p->pi_TimeFormat = 6;
    p->pi_TrackZoom = 1;
    p->pi_VideoScale = 4.0f;
    p->pi_FileNumber = -1;
    p->pi_TimeCreated = static_cast<int32_t>(std::time(nullptr));
    p->pi_TimeSaved = p->pi_TimeCreated;
    if (record.np_Kind == KIND_ARRANGEMENT) {
        p->pi_FormatCode = FormatCodeFor(MixerChannelTable[row], record.np_TrackCount);
    }
    p->pi_BytesPerValue = BitsToBytes(record.np_Bits);
    p->pi_NewFile = (record.np_Flags & SI_OPEN_EXISTING) ? 0 : 1;
    // SI_OPEN_EXISTING is dropped here; that the files were there before lives on in pi_NewFile
    // and PI2_KEEP_FILES.
    p->pi_Flags = record.np_Flags & ~SI_OPEN_EXISTING;
    p->pi_ViewCount = 1;
    p->pi_CurrentRange = nullptr;
    // Files that existed before stay when the project is closed.
    p->pi_Flags2 = (record.np_Flags & SI_OPEN_EXISTING) ? PI2_KEEP_FILES : 0;
}

// The tracks of a new project, each with its sample file name, pan, label
// and (for a sample project) overviews; false when one cannot be made.
bool CreateProjektTracks(ProjektInfo* p, NewProjektParams& record, const char* name,
                         const char* folder) {
    const bool arrangement = record.np_Kind == KIND_ARRANGEMENT;
    for (int32_t i = 0; i < record.np_TrackCount; ++i) {
        char fileName[kPathChars] = {};
        bool named =
            MakeSampleFileName(folder, name, i, fileName, record.np_Flags, record.np_TrackCount);
        if (arrangement) {
            // Replaces the caller's flags by the mixer row's for this track, repeating after
            // kMixerRowTracks. The record is passed by reference, so CreateProjekt sees its
            // np_Flags changed too.
            record.np_Flags =
                static_cast<uint32_t>(p->pi_MixerRow->mc_TrackFlags[i % kMixerRowTracks]);
        }
        SampleInfo* s = named ? CreateSample(&record, fileName) : nullptr;
        if (s != nullptr) {
            // Linked before its overviews are made, so that DeleteProjekt finds the track and its
            // count when MakeOverviews fails.
            AddTail(&p->pi_Tracks, &s->si_Node);
            ++p->pi_TrackCount;
            s->si_Rate = p->pi_Rate;
            // Tracks of left-right pairs start panned to their side; a stereo
            // track stays centred, or it would sound on one side only.
            if (!(OptionFlags & OPT_KEEP_PAN_CENTRED) && s->si_Channels != 2) {
                s->si_Pan = (i % 2 == 0) ? -32768 : 32767;
            }
            LabelTrack(s, record.np_Flags, i);
        }
        if (s == nullptr || (!arrangement && !MakeOverviews(p, s, record, i))) {
            return false;
        }
    }
    return true;
}

} // namespace

// Works on a copy of the given record because length and flags are overwritten on the way for an
// arrangement. Returns null for a name or folder too long, a disk project that is already open, or
// when memory or a track cannot be had.
ProjektInfo* CreateProjekt(const NewProjektParams* given) {
    NewProjektParams record = *given;
    const char* name = record.np_Name ? record.np_Name : "";
    const char* folder = record.np_Folder ? record.np_Folder : "";
    if (std::strlen(name) >= kPathChars || std::strlen(folder) >= kPathChars) {
        InternalError("Name too long in CreateProjekt", kSource, __LINE__);
        return nullptr;
    }
    if ((record.np_Flags & MEM_DISK) && FindOpenProjekt(&record) != nullptr) {
        MessageBoxId(1813, kBoxOk);
        return nullptr;
    }
    void* memory = MyGlobalAllocMemPtr(sizeof(ProjektInfo), MemProjekt);
    if (memory == nullptr) {
        return nullptr;
    }
    // Value initialisation leaves pi_Node.succ null until the project is listed, which
    // DeleteProjekt tests before unlinking.
    auto* p = new (memory) ProjektInfo{};
    const int32_t row = std::clamp(record.np_MixerRow, 0, kMixerTableRows - 1);
    InitProjektFields(p, record, row);
    const bool arrangement = record.np_Kind == KIND_ARRANGEMENT;
    int32_t length = record.np_Length;
    if (!arrangement) {
        p->pi_CursorStripRaised = 1;
        p->pi_MarkFullHeight = 1;
        p->pi_GridOffset = 0;
        p->pi_SnapOn = 0;
        p->pi_SnapMode = 3;
        p->pi_SamplesPerBeat = static_cast<int64_t>(p->pi_Rate) * 60 / 120.0;
        EngineEditLock lock;
        AddTail(&gAppState->as_PhysicalProjects, &p->pi_Node);
        ++gAppState->as_PhysicalProjectCount;
    } else {
        p->pi_SamplesPerBeat = 1000.0;
        p->pi_SnapOn = 1;
        p->pi_SnapMode = 1;
        {
            // The renderer reads the first arrangement's mix shift.
            EngineEditLock lock;
            AddTail(&gAppState->as_Arrangements, &p->pi_Node);
            ++gAppState->as_ArrangementCount;
        }
        p->pi_MixerRow = &MixerChannelTable[row];
        p->pi_MixerRowIndex = row;
        record.np_Length = kArrangementTrackValues;
        p->pi_MarkFullHeight = 1;
    }
    std::snprintf(p->pi_Name, sizeof p->pi_Name, "%s", name);
    std::snprintf(p->pi_OriginalName, sizeof p->pi_OriginalName, "%s", name);
    std::snprintf(p->pi_Folder, sizeof p->pi_Folder, "%s", folder);

    if (!CreateProjektTracks(p, record, name, folder)) {
        ConcatPath(LastChosenPath, folder, name);
        // A half-made project must not overwrite the project file of the
        // files it was to be opened from.
        p->pi_Flags2 |= PI2_NO_WRITE;
        // Unlinks the project again and, for a disk project not opened from existing files, also
        // deletes the files of the tracks made so far.
        DeleteProjekt(p);
        return nullptr;
    }
    if (!arrangement) {
        p->pi_Size = length;
    } else {
        InitProjectMixerState(p);
        p->pi_Size = length;
        for (auto [n, i] : Indexed(Tracks(p))) {
            // Tracks past the playable channels start muted: with pi_MaxPlayChannels at 8, the
            // track at i = 8 is the first one. The button's state bit is set along with the flag
            // so the two agree.
            if (i >= p->pi_MaxPlayChannels) {
                n->si_TrackFlags |= TF_MUTED;
                n->si_PlayButton.vb_State |= 1;
            }
        }
    }
    // Asks the caller's flags, because CreateProjektTracks overwrites the record's for an
    // arrangement. The exact match leaves out projects opened with SI_OPEN_EXISTING, so their
    // header is not written here.
    if (given->np_Flags == MEM_DISK) {
        ResetViewRanges(p);
        // A header that cannot be written has said why; the new project
        // stays open and changed, so closing it asks to save.
        (void)SaveProjekt(p, 0);
        RefillFileListsOf(p->pi_Folder);
    }
    ResetViewRanges(p);
    return p;
}

ProjektInfo* CreateFileObjectProjekt(const char* path, uint32_t flags, int32_t length,
                                     const ProjektInfo* arrangement) {
    char name[kPathChars] = {};
    char folder[kPathChars] = {};
    GetFileNamePart(path, name, sizeof name);
    GetFolderPart(path, folder, sizeof folder);
    // Drops closing slashes but keeps a lone one: "/a/b//" becomes "/a/b" and "/" stays.
    // FindOpenProjekt compares folders as text, so one spelling is needed.
    for (size_t n = std::strlen(folder); n > 1 && folder[n - 1] == '/'; --n)
        folder[n - 1] = 0;
    NewProjektParams r{};
    r.np_Length = std::max(length, 1);
    r.np_Bits = 16;
    r.np_Flags = flags;
    r.np_TrackCount = 1;
    r.np_Name = name;
    r.np_Folder = folder;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = arrangement != nullptr ? arrangement->pi_Rate : 44100;
    r.np_MaxPlayChannels = 1;
    return CreateProjekt(&r);
}

// Pages are kept while a project is open. After the last one is deleted the list is cut down to
// kMinPages, and the break ends the loop should the count exceed what the list holds.
void TrimPageList() {
    if (gAppState->as_ArrangementCount != 0 || gAppState->as_PhysicalProjectCount != 0) {
        return;
    }
    while (gAppState->as_PageCount > kMinPages) {
        ListNode* n = RemHead(&gAppState->as_Pages);
        if (n == nullptr) {
            break;
        }
        FreePageEntry(PageOf(n));
    }
}

// The order matters: the write comes while the tracks still exist, the files go after the samples
// that use them, and the record itself is freed near the end. A disk project is written on closing
// even when it has no changes, unless PI2_NO_WRITE is set.
void DeleteProjekt(ProjektInfo* p) {
    if (p == nullptr) {
        InternalError("No PI in DeleteProjekt", kSource, __LINE__);
        return;
    }
    const bool disk = p->pi_Kind == KIND_PHYSICAL && (p->pi_Flags & MEM_DISK);
    // The project goes either way; a failed write has said why.
    if (disk && !(p->pi_Flags2 & PI2_NO_WRITE)) {
        (void)SaveProjekt(p, 0);
    }
    Services& services = CurrentServices();
    services.ClearPlugInChains(p);
    DropProjectChunks(p);
    services.FreeVideoThumbnails(p);
    services.FreePictureThumbnail(p);
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        FreeProjectMixerState(p);
    }
    if (p->pi_PictureBlock != nullptr) {
        MyGlobalFreeMemPtr(p->pi_PictureBlock, p->pi_PictureBlockSize, MemPictureBlock);
        p->pi_PictureBlock = nullptr;
    }
    services.ReleaseAviStreams(p);

    // Copied now because pi_TrackCount is zeroed with the tracks, while DeleteDiskFiles still
    // needs it to name the files.
    DiskFiles files{};
    std::snprintf(files.folder, sizeof files.folder, "%s", p->pi_Folder);
    std::snprintf(files.name, sizeof files.name, "%s", p->pi_Name);
    files.flags = p->pi_Flags;
    files.tracks = p->pi_TrackCount;

    auto takeTrack = [p] {
        EngineEditLock lock;
        return RemHead(&p->pi_Tracks);
    };
    while (ListNode* n = takeTrack()) {
        DeleteOneSample(p, TrackOf(n));
    }
    p->pi_TrackCount = 0;
    if (p->pi_MidiObject != nullptr && p->pi_MidiEventBytes > 0) {
        // The renderer may be reading the events of an object still placed.
        void* events = nullptr;
        {
            EngineEditLock lock;
            events = std::exchange(p->pi_MidiObject, nullptr);
        }
        MyGlobalFreeMemPtr(events, p->pi_MidiEventBytes, MemMidiData);
    }
    services.CloseMciVideoIfOpen(p);
    FreeEntryList(&p->pi_Ranges, &p->pi_RangeCount);
    FreeEntryList(&p->pi_Cursors, &p->pi_CursorCount);
    FreeEntryList(&p->pi_Regions, &p->pi_RegionCount);
    FreeUndoCopies(p);
    // The size handed back is taken from the text itself, so a text must have been allocated at
    // its length plus one and not shortened in place.
    for (char*& text : p->pi_InfoTexts) {
        if (text != nullptr) {
            MyGlobalFreeMemPtr(text, static_cast<int32_t>(std::strlen(text) + 1), MemWork);
            text = nullptr;
        }
    }

    if (p->pi_Node.succ != nullptr) {
        EngineEditLock lock;
        RemoveNode(&p->pi_Node);
        if (p->pi_Kind == KIND_ARRANGEMENT) {
            --gAppState->as_ArrangementCount;
        } else {
            --gAppState->as_PhysicalProjectCount;
        }
    }
    if (gAppState->as_ActivePhysicalProject == p) {
        gAppState->as_ActivePhysicalProject = nullptr;
    }
    // The plug-in stays loaded while its object exists.
    if (p->pi_SynthModule != nullptr && CurrentSynthInstanceHooks().unload != nullptr) {
        CurrentSynthInstanceHooks().unload(p);
    }
    if (disk && !(p->pi_Flags2 & PI2_KEEP_FILES)) {
        DeleteDiskFiles(files);
        RefillFileListsOf(files.folder);
    }
    if (gAppState->as_UndoHolder == p) {
        gAppState->as_UndoHolder = nullptr;
    }
    MyGlobalFreeMemPtr(p, sizeof(ProjektInfo), MemProjekt);
    // Must follow the count changes above, since it does nothing while a project is still counted.
    TrimPageList();
}

// Grows pi_Size to fit the objects but shrinks it only with force. The computed length is at least
// four bars: with 4 beats per bar and 1000 values per beat that is 16000, so objects ending at
// 9000 give 16000 and ones ending at 20000 give 20000.
void UpdateArrangementLength(ProjektInfo* p, int force) {
    const int32_t end = GetArrangementEnd(p);
    const int32_t minimum = static_cast<int32_t>(p->pi_BeatsPerBar * p->pi_SamplesPerBeat * 4);
    const int32_t length = std::max(end, minimum);
    const int32_t oldLength = p->pi_Size;
    if (length > oldLength || force) {
        {
            EngineEditLock lock;
            p->pi_Size = length;
        }
        if (length > oldLength) {
            AdjustViewsAndMarkers(p, oldLength, oldLength, length, kSpanInserted);
        } else if (length < oldLength) {
            AdjustViewsAndMarkers(p, oldLength, length, oldLength, kSpanRemoved);
        }
    }
    PlayListEntry* s = FindCursorEntry(p, "S");
    PlayListEntry* e = FindCursorEntry(p, "E");
    auto move = [p](PlayListEntry* c, int32_t position) {
        RemoveNode(&c->ple_Node);
        --p->pi_CursorCount;
        c->ple_SourceStart = position;
        c->ple_SourceEnd = position;
        InsertCursorEntry(p, c);
    };
    bool moved = false;
    if (s != nullptr && (s->ple_Flags & kCursorFollowsLength)) {
        move(s, 0);
        moved = true;
    }
    if (e != nullptr && (e->ple_Flags & kCursorFollowsLength)) {
        // Follows the objects, not the size: with the last object ending at 9000 it stands at 9000
        // although pi_Size is 16000, and only an empty arrangement puts it at the minimum.
        move(e, end > 0 ? end : minimum);
        moved = true;
    }
    // A fixed S marker can end up behind a following E. With S at 20000 and E moved to 9000, S
    // goes to 0 even though it lacks the follow flag, so the range does not run backwards.
    if (s != nullptr && e != nullptr && e->ple_SourceStart < s->ple_SourceStart) {
        move(s, 0);
        moved = true;
    }
    if (p->pi_Size > 0) {
        const int32_t oldStart = p->pi_MarkedRange.mr_Start;
        const int32_t oldEnd = p->pi_MarkedRange.mr_End;
        {
            // The renderer plays the marked range.
            EngineEditLock lock;
            p->pi_MarkedRange.mr_Start = s != nullptr ? s->ple_SourceStart : 0;
            p->pi_MarkedRange.mr_End = e != nullptr ? e->ple_SourceStart : length;
        }
        if (moved) {
            CurrentServices().DrawCursorMarks(p);
        }
        // The views show the range that followed the markers.
        if (p->pi_MarkedRange.mr_Start != oldStart || p->pi_MarkedRange.mr_End != oldEnd) {
            CurrentServices().MarkedRangeChanged(p);
        }
    }
}

// Takes three digits in a row from the last folder of the path, not from the file name, and
// returns 120 when there are none. The last find wins: "loops 095 128" gives 128. The range is not
// checked; MatchInsertedTempo does that for its own use.
double GetTempoFromPath(ProjektInfo* p) {
    double tempo = 120.0;
    // The folder is kept without a closing separator: its own name is the
    // part after the last separator.
    const char* folder = p->pi_Folder;
    const char* end = folder + std::strlen(folder);
    while (end > folder && (end[-1] == '/' || end[-1] == '\\')) {
        --end;
    }
    const char* name = end;
    while (name > folder && name[-1] != '/' && name[-1] != '\\') {
        --name;
    }
    for (const char* c = name; c + 2 < end; ++c) {
        if (std::isdigit(static_cast<unsigned char>(c[0])) &&
            std::isdigit(static_cast<unsigned char>(c[1])) &&
            std::isdigit(static_cast<unsigned char>(c[2]))) {
            const char digits[4] = {c[0], c[1], c[2], 0};
            tempo = std::atof(digits);
            // Steps past the digits just read, so "1285" gives 128 and is not read again as 285.
            c += 2;
        }
    }
    return tempo;
}

// The two kinds are tested differently. A physical project counts when its first track lacks
// MEM_RAM, an arrangement when some object's sample has MEM_DISK, so a sample with neither flag
// counts only in the first case.
int ProjektUsesHdSamples(ProjektInfo* p) {
    if (p == nullptr) {
        return 0;
    }
    if (p->pi_Kind == KIND_PHYSICAL) {
        const SampleInfo* first = FirstTrack(p);
        return first != nullptr && !(first->si_Flags & MEM_RAM) ? 1 : 0;
    }
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        for (SampleInfo* track : Tracks(p)) {
            for (PlayListEntry* e : Entries(track)) {
                SampleInfo* s = e->ple_Sample;
                if (s != nullptr && (s->si_Flags & MEM_DISK)) {
                    return 1;
                }
            }
        }
    }
    return 0;
}
