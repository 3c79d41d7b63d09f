/*
 * Creates, copies, locks and deletes sample records, which serve both as samples holding audio and
 * as the tracks of a project. A record can carry a chain of two coarser overviews, the second
 * hanging on the first, and creation, copying and deletion follow that chain. Duplicating a track
 * takes two calls in order: CreateTrackSample makes a record of the same shape, then
 * CopyTrackContents fills it. For samples on disk, changed data sits in pages that have to be
 * written before they are freed.
 */
#include "arranger/model/project/arrangement/sample.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/files/media/track_file_names.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"

// Bytes of the pictures attached to samples. DeleteSample takes off what its picture counts for,
// so attaching one has to add the same amount.
int64_t PictureMemoryCount = 0;

namespace {

constexpr char kSource[] = "QAV4DOC";
// Modes without sample values of their own; CreateSample gives them a small placeholder buffer.
constexpr uint32_t kNoDataModes[] = {8, 16, SI_PICTURE, SI_SYNTH};
constexpr int32_t kPlaceholderValues = 100;

// Drops the format and channel bits so that CreateSample can compare the rest for equality. Any
// other bit left beside a storage mode matches no case, and the creation fails.
uint32_t MemoryMode(uint32_t flags) {
    return flags & ~(SI_WAVE | SI_MONO | SI_STEREO | SI_MID | SI_LEFT | SI_RIGHT);
}

} // namespace

// Returns null on failure, with the record and its memory released. The record's rate is not read
// here, so callers set si_Rate themselves.
SampleInfo* CreateSample(const NewProjektParams* record, const char* fileName) {
    void* memory = MyGlobalAllocMemPtr(sizeof(SampleInfo), MemSample);
    if (memory == nullptr) {
        InternalError("No SI in CreateSample", kSource, __LINE__);
        return nullptr;
    }
    auto* s = new (memory) SampleInfo{};
    s->si_Volume = 32767;
    s->si_Pan = 0;
    // A zeroed head is not an empty list: the walks read the succ of the head node, so each list
    // needs NewList first.
    for (ListHead* l : {&s->si_Blocks, &s->si_VPointers, &s->si_Entries, &s->si_MoveList,
                        &s->si_Markers, &s->si_PlayEntries}) {
        NewList(l);
    }
    s->si_TrackFlags = TF_INITIAL;
    s->si_Owner = -1;
    const uint32_t flags = record->np_Flags;
    // si_Length counts the values of both channels: 1,000 per track become 2,000 in stereo.
    const int32_t length = (flags & SI_STEREO) ? record->np_Length * 2 : record->np_Length;
    const uint32_t mode = MemoryMode(flags);
    int ok = 0;
    if (mode == MEM_RAM) {
        ok = AllocSampleMemRam(s, length, record->np_Bits, fileName, flags);
    } else if (mode == MEM_DISK) {
        ok = FileSampleInfo(s, length, record->np_Bits, fileName, flags);
    } else if (mode == (MEM_DISK | SI_OPEN_EXISTING)) {
        ok = OpenSampleFile(s, length, record->np_Bits, fileName, flags);
    } else {
        for (uint32_t m : kNoDataModes) {
            if (mode == m) {
                // The buffer holds 100 values however long the sample claims to be. The nominal
                // length is set afterwards, so in these modes si_Length is no bound for reading
                // the buffer.
                ok = AllocSampleMemRam(s, kPlaceholderValues, record->np_Bits, fileName, flags);
                if (ok) {
                    s->si_Length = length;
                }
            }
        }
    }
    // An unknown mode also ends here, since ok is still 0.
    if (!ok) {
        FreeSampleMem(s);
        MyGlobalFreeMemPtr(s, sizeof(SampleInfo), MemSample);
        return nullptr;
    }
    return s;
}

// Frees this one record and leaves its overviews alone; DeleteOneSample takes the whole chain.
// Without a project, changed pages are written as for a writable one.
void DeleteSample(ProjektInfo* projekt, SampleInfo* s) {
    if (s == nullptr) {
        InternalError("No SampleInfo in DeleteSample", kSource, __LINE__);
        return;
    }
    // Writing comes before freeing, or changes held only in the pages would be lost. Under write
    // protection they are dropped on purpose.
    if (s->si_Flags & MEM_DISK) {
        if (projekt == nullptr || !(projekt->pi_Flags2 & PI2_NO_WRITE)) {
            (void)WriteAllPagesForSI(s); // a page that fails has been reported
        }
        FreeAllPagesForSI(s);
    }
    FreePlayListEntries(&s->si_Entries);
    s->si_EntryCount = 0;
    FreePlayListEntries(&s->si_PlayEntries);
    s->si_PlayEntryCount = 0;
    delete s->si_Helper;
    s->si_Helper = nullptr;
    if (s->si_Picture != nullptr) {
        // The cast makes the product 64 bits wide, and dividing last keeps depths below 8 bits:
        // 640 x 480 at 24 bits gives 921,600 bytes.
        PictureMemoryCount -= static_cast<int64_t>(s->si_Picture->PictureWidth()) *
                              s->si_Picture->PictureHeight() *
                              s->si_Picture->PictureBitsPerPixel() / 8;
        delete s->si_Picture;
        s->si_Picture = nullptr;
    }
    FreeSampleMem(s);
    MyGlobalFreeMemPtr(s, sizeof(SampleInfo), MemSample);
}

// Works from the coarsest overview back to the sample, because each record holds the only link
// used here to reach the next.
void DeleteOneSample(ProjektInfo* projekt, SampleInfo* s) {
    if (s == nullptr) {
        InternalError("List Error in DeleteOneSample", kSource, __LINE__);
        return;
    }
    if (SampleInfo* o = s->si_Overview) {
        if (o->si_Overview != nullptr) {
            DeleteSample(projekt, o->si_Overview);
        }
        DeleteSample(projekt, o);
    }
    DeleteSample(projekt, s);
}

// Copies the shape of t but neither values nor entries. n goes into the file names. On null,
// nothing that was created remains.
SampleInfo* CreateTrackSample(ProjektInfo* p, SampleInfo* t, int32_t n) {
    char name[kPathChars];
    if (!MakeSampleFileName(p->pi_Folder, p->pi_Name, n, name, p->pi_Flags, p->pi_TrackCount)) {
        return nullptr;
    }
    // CreateSample doubles a stereo length again, so it must get frames: 2,000 values in two
    // channels pass as 1,000. A channel count of 0 is taken as 1 to avoid dividing by zero.
    const int32_t frames = t->si_Length / (t->si_Channels > 0 ? t->si_Channels : 1);
    NewProjektParams record{};
    record.np_Length = frames;
    record.np_Bits = t->si_Bits;
    record.np_Flags = t->si_Flags;
    SampleInfo* s = CreateSample(&record, name);
    if (s == nullptr) {
        return nullptr;
    }
    s->si_Rate = t->si_Rate;
    if (t->si_Overview != nullptr) {
        char overviewName[kPathChars];
        MakeOverviewFileName(p->pi_Folder, p->pi_Name, n, overviewName);
        NewProjektParams o{};
        o.np_Length = frames / kOverviewFactor;
        o.np_Bits = t->si_Bits;
        o.np_Flags = t->si_Overview->si_Flags;
        s->si_Overview = CreateSample(&o, overviewName);
        if (s->si_Overview != nullptr) {
            NewProjektParams oo{};
            oo.np_Length = o.np_Length / kOverviewFactor;
            oo.np_Bits = t->si_Bits;
            // The second overview is kept in memory even when the first is on disk, so it needs no
            // file name.
            oo.np_Flags = (o.np_Flags & ~MEM_DISK) | MEM_RAM;
            s->si_Overview->si_Overview = CreateSample(&oo, "");
        }
        // DeleteOneSample copes with a chain that broke off at either level.
        if (s->si_Overview == nullptr || s->si_Overview->si_Overview == nullptr) {
            DeleteOneSample(p, s);
            return nullptr;
        }
        s->si_Overview->si_OverviewLevel = 1;
        s->si_Overview->si_Overview->si_OverviewLevel = 2;
    }
    return s;
}

namespace {

// n values from one span to another, 8 or 16 bits each, as a float copy
// through ReadSampleValue and WriteSampleValue gives them.
void CopySpanValues(const uint8_t* from, int32_t fromWidth, uint8_t* to, int32_t toWidth,
                    int32_t n) {
    if (fromWidth == toWidth) {
        std::memmove(to, from, static_cast<size_t>(n) * static_cast<size_t>(toWidth));
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Numbers are kept, not scaled: 100 stays 100 in both directions, while 300 narrows to 127
        // and -300 to -128.
        if (fromWidth == 1) {
            const auto v = static_cast<int16_t>(static_cast<int8_t>(from[i]));
            std::memcpy(to + 2 * i, &v, sizeof v);
        } else {
            int16_t v;
            std::memcpy(&v, from + 2 * i, sizeof v);
            to[i] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int16_t>(v, -128, 127)));
        }
    }
}

// Copies length values from one sample to another through walkers.
int CopySampleData(SampleInfo* from, SampleInfo* to) {
    // The shorter sample sets the length; values of a longer target beyond it stay as they were.
    const int32_t length = std::min(from->si_Length, to->si_Length);
    if (length <= 0) {
        return 1;
    }
    VPointer* r = CreateSamplePointer(from, 0, VP_READ, kSource, __LINE__);
    VPointer* w = CreateSamplePointer(to, 0, VP_WRITE, kSource, __LINE__);
    int ok = r != nullptr && w != nullptr;
    // Other widths, on either side, go value by value in the second loop; only one of the two
    // loops runs.
    const bool spans =
        ok && (r->vp_Width == 1 || r->vp_Width == 2) && (w->vp_Width == 1 || w->vp_Width == 2);
    if (spans && (to->si_Flags & MEM_DISK)) {
        // Every value is overwritten: the blocks need not be read first.
        MarkBlocksChanged(to, 0, length);
    }
    for (int32_t done = 0; spans && done < length;) {
        // A step ends where either side's contiguous run ends: with 500 values left in the
        // source's, 300 in the target's and 1,000 to go, n is 300. The loop relies on SpanCount
        // being above 0 while values remain.
        const int32_t n = std::min({SpanCount(r), SpanCount(w), length - done});
        CopySpanValues(SpanData(r), r->vp_Width, SpanData(w), w->vp_Width, n);
        SpanOn(r, n);
        WriteSpanOn(w, n);
        done += n;
    }
    for (int32_t i = 0; ok && !spans && i < length; ++i) {
        WriteSampleValue(w, ReadSampleValue(r));
    }
    FreeVPointer(r, kSource, __LINE__);
    FreeVPointer(w, kSource, __LINE__);
    return ok;
}

} // namespace

// An arrangement's track is copied as entries from 0 to pi_Size, a physical one as values. A
// missing first overview in the target is a failure, a missing second one is skipped. After 0 the
// target may be partly filled.
int CopyTrackContents(ProjektInfo* p, SampleInfo* source, SampleInfo* target) {
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        if (!CopyTrackEntries(source, target, 0, p->pi_Size)) {
            return 0;
        }
    } else if (!CopySampleData(source, target)) {
        return 0;
    }
    if (source->si_Overview != nullptr) {
        if (target->si_Overview == nullptr) {
            return 0;
        }
        if (!CopySampleData(source->si_Overview, target->si_Overview)) {
            return 0;
        }
        if (source->si_Overview->si_Overview != nullptr &&
            target->si_Overview->si_Overview != nullptr) {
            return CopySampleData(source->si_Overview->si_Overview,
                                  target->si_Overview->si_Overview);
        }
    }
    return 1;
}

// Pair each call with UnLockSample. The count itself does not hold off DeleteSample;
// ProjektSamplesLocked reports it.
SampleInfo* LockSample(SampleInfo* s) {
    if (s != nullptr) {
        ++s->si_Users;
    }
    return s;
}

void UnLockSample(SampleInfo* s) {
    if (s == nullptr) {
        return;
    }
    // The count stays negative after the error, which ProjektSamplesLocked reads as unlocked.
    if (--s->si_Users < 0) {
        InternalError("Negative SI->si_Users in UnLockSample", kSource, __LINE__);
    }
}

int ProjektSamplesLocked(ProjektInfo* p) {
    for (SampleInfo* track : Tracks(p)) {
        if (track->si_Users > 0) {
            return 1;
        }
    }
    return 0;
}

void MarkProjektBlocksChanged(ProjektInfo* projekt, int32_t fromFrame, int32_t toFrame) {
    for (SampleInfo* track : Tracks(projekt)) {
        // Turns frames into values, so frame 1,000 of a stereo track is value 2,000. The 64-bit
        // product is clamped, so a huge end frame stays at the limit instead of wrapping to a
        // negative one.
        auto scale = [&](int32_t frame) {
            int64_t v = static_cast<int64_t>(frame) * track->si_Channels;
            return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        MarkBlocksChanged(track, scale(fromFrame), scale(toFrame));
    }
}

// A failed track does not stop the others from being written; the result is 0 if any failed. Write
// protection counts as success. The second overview is not written.
int32_t WriteAllPagesForPI(ProjektInfo* projekt) {
    if (!projekt || (projekt->pi_Flags2 & PI2_NO_WRITE))
        return 1;
    int32_t result = 1;
    for (SampleInfo* track : Tracks(projekt)) {
        if (!WriteAllPagesForSI(track))
            result = 0;
        if (track->si_Overview && !WriteAllPagesForSI(track->si_Overview))
            result = 0;
    }
    return result;
}

// Compares addresses against the tracks of physical projects only, so an overview record or an
// arrangement's track gives null.
ProjektInfo* ProjektHoldingSample(SampleInfo* sample) {
    if (!gAppState)
        return nullptr;
    for (ProjektInfo* projekt : PhysicalProjects()) {
        for (SampleInfo* track : Tracks(projekt))
            if (track == sample)
                return projekt;
    }
    return nullptr;
}
