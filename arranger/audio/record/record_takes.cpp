#include "arranger/audio/record/record_takes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/record/record_engine.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "libs/lists/lists.h"
#include "libs/paths/paths.h"

namespace {

constexpr uint32_t kTakeQuestion = 1941;
constexpr uint32_t kTakeKeep = 1942;
constexpr uint32_t kTakeDiscard = 1943;
constexpr uint32_t kVideoDuringTakes = 0x1;
constexpr uint32_t kVideoDeviceOpen = 0x4;
constexpr int32_t kPrivateColour = 4;
constexpr int32_t kPrivateTempo = 16;
constexpr int kInfoTitle = 0; // INAM

uint32_t DefaultPalette(int32_t index) {
    // A steady ramp until the shell installs the program palette.
    const auto i = static_cast<uint32_t>(index);
    return ((i * 37u) & 0xFF) | (((i * 91u) & 0xFF) << 8) | (((i * 53u) & 0xFF) << 16);
}

PaletteReader gPalette = DefaultPalette;

bool Virtual() {
    return (OptionFlags & OPT_RECORD_VIRTUAL) != 0;
}

bool WhilePlaying() {
    return (OptionFlags & OPT_RECORD_WHILE_PLAYING) != 0;
}

// Positions an HD track's open file at the end of its data.
platform::MmioFile* OpenEnd(SampleInfo* s) {
    if (s == nullptr || s->si_Extension == nullptr || s->si_Extension->sx_File == nullptr) {
        return nullptr;
    }
    platform::MmioFile* file = s->si_Extension->sx_File;
    SeekMmioFile(file, s->si_Extension->sx_DataOffset + s->si_Length * s->si_BytesPerValue, 1);
    return file;
}

SampleInfo* TrackOfEntry(ProjektInfo* arrangement, PlayListEntry* e) {
    for (SampleInfo* t : Tracks(arrangement)) {
        for (PlayListEntry* x : Entries(t)) {
            if (x == e) {
                return t;
            }
        }
    }
    return nullptr;
}

void RemoveEntryFromProject(ProjektInfo* arrangement, PlayListEntry* e) {
    if (arrangement == nullptr || e == nullptr) {
        return;
    }
    if (SampleInfo* t = TrackOfEntry(arrangement, e)) {
        DeletePlayListEntry(t, e);
    }
}

void SetTrackSizes(RecordUnit* u, int32_t values) {
    SetSampleSize(u->ru_Track1, values);
    if (u->ru_Tracks > 1 && u->ru_Track2 != nullptr) {
        SetSampleSize(u->ru_Track2, values);
    }
}

void SetProjectSize(ProjektInfo* p, int32_t size) {
    EngineEditLock lock;
    p->pi_Size = size;
}

// Cuts an object so that it starts at position.
void CutToStart(PlayListEntry* e, int32_t position) {
    e->ple_SourceStart += position - e->ple_Start;
    e->ple_Start = position;
}

} // namespace

int32_t SampleTempoOf(const ProjektInfo* p) {
    return LoadI32(p->pi_PrivateBlock, kPrivateTempo);
}

void SetSampleTempo(ProjektInfo* p, int32_t bpm) {
    StoreI32(p->pi_PrivateBlock, kPrivateTempo, bpm);
}

uint32_t ObjectColourOf(const ProjektInfo* p) {
    return LoadU32(p->pi_PrivateBlock, kPrivateColour);
}

void SetObjectColour(ProjektInfo* p, uint32_t colour) {
    StoreI32(p->pi_PrivateBlock, kPrivateColour, static_cast<int32_t>(colour));
}

PaletteReader InstallPaletteReader(PaletteReader reader) {
    PaletteReader previous = gPalette;
    gPalette = reader != nullptr ? reader : DefaultPalette;
    return previous;
}

uint32_t GetPaletteColor(int32_t row, int32_t column) {
    return gPalette(20 + 16 * row + column);
}

int PrepareTakeTarget(RecordUnit* u, ProjektInfo* projekt) {
    u->ru_InsertPosition = projekt != nullptr ? projekt->pi_MarkedRange.mr_Start : 0;
    if (u->ru_PPI == nullptr) {
        if (!(u->ru_Flags & MEM_DISK)) {
            SetWavExtension(Recording().RecordFileName, sizeof Recording().RecordFileName, 1);
        }
        NewProjektParams r{};
        r.np_Length = 0;
        r.np_Bits = u->ru_Bits;
        r.np_Flags = u->ru_Flags;
        r.np_TrackCount = u->ru_Tracks;
        r.np_Name = Recording().RecordFileName;
        r.np_Folder = HDDirectory;
        r.np_Kind = KIND_PHYSICAL;
        r.np_WindowFlag = 1;
        r.np_Rate = u->ru_Rate;
        ProjektInfo* p = CreateProjekt(&r);
        if (p == nullptr) {
            ReportNewProjectFailed();
            return 0;
        }
        p->pi_ViewCount = 1;
        p->pi_ActiveView = 0;
        p->pi_ViewMode = 0;
        if (projekt != nullptr) {
            p->pi_Tempo = projekt->pi_Tempo;
            SetSampleTempo(p, static_cast<int32_t>(projekt->pi_Tempo));
        }
        p->pi_TimeFormat = 6;
        TimeCodeFrameRate = 25;
        p->pi_Rate = u->ru_Rate;
        p->pi_Saved = 0;
        MarkActiveView(p);
        ResetViewRanges(p);
        u->ru_PPI = p;
    } else if (u->ru_PPI->pi_Flags != u->ru_Flags) {
        if (Recording().RecordDlg != nullptr) {
            Recording().RecordDlg->ReportFormatChange(u->ru_PPI, u->ru_Flags);
        }
        return 0;
    }
    ProjektInfo* p = u->ru_PPI;
    u->ru_Track1 = FirstTrack(p);
    u->ru_Overview1 = u->ru_Track1 != nullptr ? u->ru_Track1->si_Overview : nullptr;
    u->ru_Track2 = u->ru_Tracks > 1 ? TrackAt(p, 1) : nullptr;
    u->ru_Overview2 = u->ru_Track2 != nullptr ? u->ru_Track2->si_Overview : nullptr;
    if (u->ru_Track1 == nullptr) {
        return 0;
    }
    u->ru_WritePosition = u->ru_BytesPerValue * p->pi_Size;
    if (u->ru_Track1->si_Flags & SI_STEREO) {
        u->ru_WritePosition *= 2;
    }
    u->ru_Position = u->ru_TakeStartSize = p->pi_Size;
    u->ru_TrackValues = u->ru_TakeStartValues = u->ru_Track1->si_Length;
    u->ru_SampleFile1 = u->ru_SampleFile2 = nullptr;
    u->ru_OverviewFile1 = u->ru_OverviewFile2 = nullptr;
    if (p->pi_Flags & MEM_DISK) {
        u->ru_SampleFile1 = OpenEnd(u->ru_Track1);
        u->ru_OverviewFile1 = OpenEnd(u->ru_Overview1);
        if (u->ru_Track2 != nullptr) {
            u->ru_SampleFile2 = OpenEnd(u->ru_Track2);
            u->ru_OverviewFile2 = OpenEnd(u->ru_Overview2);
        }
    }
    return 1;
}

void StoreRecordVideoSettings(ProjektInfo* p) {
    const size_t n = std::min(std::strlen(Recording().GlobalVideoFile), sizeof p->pi_AviFile - 1);
    std::memcpy(p->pi_AviFile, Recording().GlobalVideoFile, n);
    p->pi_AviFile[n] = 0;
    p->pi_VideoFlags = Recording().GlobalVideoFlags & ~kVideoDeviceOpen;
    p->pi_VideoOffset = Recording().GlobalVideoOffset;
    p->pi_VideoRate = Recording().GlobalVideoRate;
    p->pi_PlayFlags |= 8;
}

void RedrawTracksOfEntries(ProjektInfo* p, PlayListEntry* first, PlayListEntry* second) {
    if (p == nullptr) {
        return;
    }
    int32_t index = 0;
    for (SampleInfo* t : Tracks(p)) {
        for (PlayListEntry* e : Entries(t)) {
            if (e != nullptr && (e == first || e == second)) {
                CurrentServices().RedrawTrack(p, index);
            }
        }
        ++index;
    }
}

void RestoreProjectWindow(ProjektInfo* p) {
    if (p == nullptr || p->pi_FrameWnd == nullptr) {
        return;
    }
    if (Recording().RecordDlg != nullptr && Recording().RecordDlg->RestoreMinimisedWindow(p)) {
        return;
    }
    if (p->pi_Kind == KIND_PHYSICAL) {
        CurrentServices().RedrawArrangement(p);
    }
}

void DiscardLastTake(RecordUnit* u, RecordSession* dialog) {
    ProjektInfo* p = u->ru_PPI;
    if (p == nullptr || dialog == nullptr || dialog->m_LastTakeStartSize < 0) {
        return;
    }
    ProjektInfo* a = u->ru_Arrangement;
    if (a != nullptr && IsListedSampleOrProject(a, 2)) {
        RemoveEntryFromProject(a, dialog->m_pTakeEntry1);
        RemoveEntryFromProject(a, dialog->m_pTakeEntry2);
        DeleteRangeOrCursor(a, dialog->m_pArrangementCursor);
        DeleteRangeOrCursor(a, dialog->m_pArrangementRange);
        CurrentServices().RedrawArrangement(a);
    }
    DeleteRangeOrCursor(p, dialog->m_pTakeRange);
    dialog->m_pTakeEntry1 = dialog->m_pTakeEntry2 = nullptr;
    dialog->m_pArrangementCursor = dialog->m_pArrangementRange = dialog->m_pTakeRange = nullptr;
    for (SampleInfo* t : Tracks(p)) {
        SetSampleSize(t, dialog->m_LastTakeStartValues);
    }
    SetProjectSize(p, dialog->m_LastTakeStartSize);
    dialog->m_LastTakeStartSize = -1;
}

namespace {

// The video of the take stops with it, and so does the project's that
// plays along.
void StopTakeVideo(RecordUnit* u, Services& services) {
    if ((Recording().GlobalVideoFlags & kVideoDuringTakes) && !WhilePlaying()) {
        services.StopMciVideo(nullptr);
        services.CloseMciVideoIfOpen(nullptr);
        Recording().GlobalVideoFlags &= ~kVideoDeviceOpen;
    }
    services.SendCmStop();
    if (WhilePlaying() && u->ru_Projekt != nullptr && (u->ru_Projekt->pi_VideoFlags & 2)) {
        services.StopMciVideo(u->ru_Projekt);
    }
}

// The kept take's length goes into the project's tracks (a disk project's
// files grew while recording), with its tempo and its overviews.
void GrowTakeProject(RecordUnit* u, ProjektInfo* p, const ProjektInfo* tempoSource) {
    SampleInfo* t1 = u->ru_Track1;
    if (p->pi_Flags & MEM_DISK) {
        SetSampleSizeAdd(t1, u->ru_TrackValues);
        if (u->ru_Tracks > 1 && u->ru_Track2 != nullptr) {
            SetSampleSizeAdd(u->ru_Track2, u->ru_TrackValues);
        }
    }
    if (tempoSource != nullptr) {
        SetSampleTempo(p, static_cast<int32_t>(tempoSource->pi_Tempo));
    }
    SetTrackSizes(u, u->ru_TrackValues);
    SetProjectSize(p, u->ru_Position);
    MarkActiveView(p);
    ResetViewRanges(p);
    if (p->pi_Size > 0) {
        if (p->pi_Flags & MEM_DISK) {
            UpdateOverview(t1, 0, t1->si_Length);
            if (u->ru_Tracks > 1 && u->ru_Track2 != nullptr) {
                UpdateOverview(u->ru_Track2, 0, u->ru_Track2->si_Length);
            }
        } else {
            UpdateProjektOverviews(p, 0, p->pi_Size);
            ++p->pi_Changes;
        }
    }
}

// The take becomes an object of the arrangement: at its end, or where the
// recording started on a free pair of tracks when it plays along; marked with
// cursors and ranges in both projects.
void PlaceTakeInArrangement(RecordUnit* u, RecordSession* dialog, ProjektInfo* a, const char* name,
                            int32_t takeStart) {
    ProjektInfo* p = u->ru_PPI;
    SampleInfo* t1 = u->ru_Track1;
    const int32_t takeLength = u->ru_Position - takeStart;
    gAppState->as_ActivePhysicalProject = p;
    int32_t pos = GetArrangementEnd(a);
    int32_t track = 0;
    const bool crowded = WhilePlaying() || a->pi_TrackCount > p->pi_TrackCount;
    if (crowded) {
        pos = u->ru_InsertPosition;
        if (dialog != nullptr) {
            dialog->FindFreeTrackPair(a, &pos, &track, takeLength);
        }
        ClearTakeRange(a, track, p->pi_TrackCount, pos, takeStart, u->ru_Position);
    }
    const int32_t slot = std::clamp(track, 0, kTakeColourTracks - 1);
    const int32_t counter = Recording().TakeColourCounters[slot];
    Recording().TakeColourCounters[slot] = (counter + 1) % 16;
    const int32_t row = (u->ru_Flags & SI_STEREO) ? track % 4 : (track / 2) % 4;
    const uint32_t colour = GetPaletteColor(row, counter);
    SetObjectColour(p, colour);
    PlayListEntry* e = InsertProjektIntoArrangement(
        a, pos, track, colour, 0, (a->pi_Flags2 & PI2_TAKES_MARKED) ? PLE_LOCK_MARK : 0);
    if (dialog != nullptr) {
        dialog->m_pTakeEntry1 = e;
        dialog->m_pTakeEntry2 = e != nullptr ? FindTwinEntry(a, e) : nullptr;
    }
    if (!crowded) {
        PlayListEntry* c = NewCursorEntry(a, {pos, name});
        PlayListEntry* r =
            NewRangeEntry(a, {pos, a->pi_Size, t1->si_MinValue, t1->si_MaxValue, name});
        if (dialog != nullptr) {
            dialog->m_pArrangementCursor = c;
            dialog->m_pArrangementRange = r;
        }
        CurrentServices().DrawCursorMarks(a);
    }
    RestoreProjectWindow(a);
    ActivateProjectWindow(a);
    if (PlayListEntry* s = NewCursorEntry(p, {0, "S"})) {
        s->ple_Flags |= kTakeCursorFlag;
    }
    if (PlayListEntry* e2 = NewCursorEntry(p, {p->pi_Size, "E"})) {
        e2->ple_Flags |= kTakeCursorFlag;
    }
    p->pi_MarkedRange.mr_Start = 0;
    p->pi_MarkedRange.mr_End = p->pi_Size;
    if (dialog != nullptr) {
        dialog->m_pShownProjekt = p;
        dialog->ShowRecordProject(p);
    }
}

} // namespace

void FinishTake(RecordUnit* u, RecordSession* dialog) {
    if (u == nullptr || u->ru_PPI == nullptr) {
        return;
    }
    ProjektInfo* p = u->ru_PPI;
    Services& services = CurrentServices();
    StopTakeVideo(u, services);
    if (!AskOkCancelId(kTakeQuestion, kTakeKeep, kTakeDiscard)) {
        SetTrackSizes(u, u->ru_TakeStartValues);
        SetProjectSize(p, u->ru_TakeStartSize);
        if (dialog != nullptr) {
            dialog->m_LastTakeStartSize = -1;
        }
        return;
    }
    ProjektInfo* a = Virtual() && u->ru_Arrangement != nullptr ? u->ru_Arrangement : nullptr;
    u->ru_TakeNumber = MaxTakeNumber(p);
    if (a != nullptr) {
        u->ru_TakeNumber = std::max(u->ru_TakeNumber, MaxTakeNumber(a));
    }
    ProjektInfo* tempoSource = a != nullptr ? a : u->ru_Projekt;
    const int32_t offset = WhilePlaying() ? Recording().RecordOffset : 0;
    if (Recording().GlobalVideoFlags & kVideoDuringTakes) {
        StoreRecordVideoSettings(a != nullptr ? a : p);
    }
    ++u->ru_TakeNumber;
    char name[32];
    std::snprintf(name, sizeof name, "Take%ld", static_cast<long>(u->ru_TakeNumber));
    DupString(&p->pi_InfoTexts[kInfoTitle], name);
    SampleInfo* t1 = u->ru_Track1;
    const int32_t takeStart = u->ru_TakeStartSize + offset;
    PlayListEntry* range =
        NewRangeEntry(p, {takeStart, u->ru_Position, t1->si_MinValue, t1->si_MaxValue, name});
    if (dialog != nullptr) {
        dialog->m_pTakeRange = range;
    }
    GrowTakeProject(u, p, tempoSource);
    if (a != nullptr)
        PlaceTakeInArrangement(u, dialog, a, name, takeStart);
    else
        RestoreProjectWindow(p);
    if (p->pi_Flags & MEM_DISK) {
        (void)SaveProjekt(p, 0);
    }
}

void ClearTakeRange(ProjektInfo* a, int32_t firstTrack, int32_t trackCount, int32_t pos,
                    int32_t takeStart, int32_t takeEnd) {
    const int32_t end = pos + (takeEnd - takeStart);
    for (int32_t i = firstTrack; i < firstTrack + trackCount; ++i) {
        SampleInfo* t = TrackAt(a, i);
        if (t == nullptr) {
            break;
        }
        std::vector<PlayListEntry*> objects;
        for (PlayListEntry* e : Entries(t)) {
            objects.push_back(e);
        }
        for (PlayListEntry* e : objects) {
            if (e->ple_Start < pos) {
                if (e->ple_End <= end) {
                    continue;
                }
                if (SplitPlayListEntry(t, e, pos)) {
                    if (PlayListEntry* right = Next(e)) {
                        CutToStart(right, end);
                    }
                }
            } else if (e->ple_Start >= end) {
                continue;
            } else if (e->ple_End < end) {
                DeletePlayListEntry(t, e);
            } else {
                CutToStart(e, end);
            }
        }
    }
}

int32_t GetFirstVisibleTrack(const ProjektInfo* p) {
    if (p == nullptr || p->pi_FirstVisibleTrack >= p->pi_TrackCount) {
        return -1;
    }
    return p->pi_FirstVisibleTrack;
}

int IsPositionOccupied(ProjektInfo* a, int32_t track, int32_t position) {
    SampleInfo* t = TrackAt(a, track);
    if (t == nullptr) {
        return 0;
    }
    for (PlayListEntry* e : Entries(t)) {
        if (e->ple_Start <= position && position <= e->ple_PlayEnd) {
            return 1;
        }
    }
    return 0;
}

int32_t LastEntryEnd(SampleInfo* t) {
    int32_t end = 0;
    for (PlayListEntry* e : Entries(t)) {
        end = std::max(end, e->ple_PlayEnd);
    }
    return end;
}

void ChooseRecordTrack(ProjektInfo* a, int32_t position) {
    if (a == nullptr) {
        return;
    }
    for (SampleInfo* t : Tracks(a)) {
        t->si_TrackFlags &= ~TF_RECORD_TARGET;
    }
    auto mark = [](SampleInfo* t) {
        t->si_TrackFlags |= TF_RECORD_TARGET;
        if (SampleInfo* partner = Next(t)) {
            partner->si_TrackFlags |= TF_RECORD_TARGET;
        }
    };
    int32_t index = 0;
    for (SampleInfo* t : Tracks(a)) {
        if ((t->si_Flags & SI_LEFT) && !IsPositionOccupied(a, index, position)) {
            mark(t);
            return;
        }
        ++index;
    }
    int32_t end = a->pi_Size;
    for (SampleInfo* t : Tracks(a)) {
        if (t->si_Flags & SI_LEFT) {
            end = std::min(end, LastEntryEnd(t));
        }
    }
    for (SampleInfo* t : Tracks(a)) {
        if ((t->si_Flags & SI_LEFT) && LastEntryEnd(t) == end) {
            mark(t);
            break;
        }
    }
    if (PlayListEntry* s = FindCursorEntry(a, "S")) {
        a->pi_MarkedRange.mr_Start = end;
        s->ple_SourceStart = s->ple_SourceEnd = end;
        {
            EngineEditLock lock;
            RemoveNode(&s->ple_Node);
            --a->pi_CursorCount;
        }
        InsertCursorEntry(a, s);
        CurrentServices().DrawCursorMarks(a);
    }
}

int32_t GetRecordChannelMode(ProjektInfo* a) {
    for (SampleInfo* t : Tracks(a)) {
        if (!(t->si_TrackFlags & TF_RECORD_TARGET)) {
            continue;
        }
        if (t->si_Flags & SI_STEREO) {
            return 2;
        }
        if (t->si_Flags & SI_MID) {
            return 0;
        }
        if (t->si_TrackFlags & TF_LINKED_PAIR) {
            return 1;
        }
        SampleInfo* next = Next(t);
        return next != nullptr && (next->si_TrackFlags & TF_RECORD_TARGET) ? 1 : 0;
    }
    return 0;
}

void MakeRecordFileName(ProjektInfo* a, char* name, size_t size, int32_t count, uint32_t flags) {
    long n = 0;
    int32_t i = 0;
    for (SampleInfo* t : Tracks(a)) {
        if (i++ >= count) {
            break;
        }
        if (!(t->si_Flags & SI_RIGHT)) {
            ++n;
        }
    }
    PathParts parts{};
    SplitPath(a->pi_Name, &parts);
    char base[kMaxFolder + 16];
    std::snprintf(base, sizeof base, "%s%lx", parts.name, n);
    const char* extension = (flags & MEM_DISK) ? ".HDP" : ".WAV";
    std::snprintf(name, size, "%s%s%s%s", parts.drive, parts.dir, base, extension);
    for (long k = 0; k < 100 && FindProjektByName(name, 1) != nullptr; ++k) {
        std::snprintf(name, size, "%s%s%s%03ld%s", parts.drive, parts.dir, base, k, extension);
    }
}

int32_t TakeNumberOf(const PlayListEntry* e) {
    if (e == nullptr || strncasecmp(e->ple_Name, "Take", 4) != 0) {
        return 0;
    }
    return static_cast<int32_t>(std::strtol(e->ple_Name + 4, nullptr, 10));
}

int32_t MaxTakeNumber(ProjektInfo* p) {
    if (p == nullptr) {
        return 0;
    }
    int32_t n = 0;
    for (PlayListEntry* e : Ranges(p)) {
        n = std::max(n, TakeNumberOf(e));
    }
    for (PlayListEntry* e : Cursors(p)) {
        n = std::max(n, TakeNumberOf(e));
    }
    for (SampleInfo* t : Tracks(p)) {
        for (PlayListEntry* e : Entries(t)) {
            n = std::max(n, TakeNumberOf(e));
        }
    }
    return n;
}

PlayListEntry* FindTwinEntry(ProjektInfo* a, PlayListEntry* entry) {
    // Group 0 is no group: the objects of one-track projects all have it.
    if (a == nullptr || entry == nullptr || entry->ple_GroupId == 0) {
        return nullptr;
    }
    for (SampleInfo* t : Tracks(a)) {
        for (PlayListEntry* e : Entries(t)) {
            if (e != entry && e->ple_GroupId == entry->ple_GroupId) {
                return e;
            }
        }
    }
    return nullptr;
}
