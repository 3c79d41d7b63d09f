/*
 * Keeps a project's file, sample rates and object references in step when an edit changes or
 * replaces a project. ReplaceObjectEverywhere walks the objects of the open arrangements and hands
 * each one that uses the replaced project to MoveEntryToTrack, which re-aims it under the engine
 * lock and swaps the sample's user. The remaining functions stand alone: each takes a project
 * pointer, which may be null, and works on that project's own fields and tracks.
 */
#include "arranger/model/edit/edit_support.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"

namespace {

constexpr const char* kSource = "GAD";
constexpr uint32_t kLayoutDiffers = 1982;

int32_t TrackIndex(ProjektInfo* projekt, SampleInfo* track) {
    for (auto [n, i] : Indexed(Tracks(projekt)))
        if (n == track)
            return i;
    return -1;
}

} // namespace

int FlushPhysicalProject(ProjektInfo* projekt) {
    if (projekt == nullptr || projekt->pi_Kind != KIND_PHYSICAL)
        return 0;
    if (!(projekt->pi_Flags & MEM_DISK))
        return 1;
    if (!RewriteProjektFile(projekt))
        return 0;
    // Reached only after a successful write, so a failed one keeps the count of unsaved changes.
    projekt->pi_Changes = 0;
    return 1;
}

int32_t GetSampleRate(const ProjektInfo* projekt) {
    return projekt != nullptr ? projekt->pi_Rate : 1;
}

void SetSampleRate(ProjektInfo* projekt, int32_t rate) {
    if (projekt == nullptr)
        return;
    // One lock spans the project and its tracks, so the renderer can't meet old and new rates side
    // by side.
    EngineEditLock lock;
    projekt->pi_Rate = rate;
    for (SampleInfo* track : Tracks(projekt))
        track->si_Rate = rate;
}

void MoveEntryToTrack(PlayListEntry* e, ProjektInfo* to, SampleInfo* track, int32_t offset,
                      double factor) {
    SampleInfo* old = e->ple_Sample;
    {
        EngineEditLock lock;
        e->ple_Projekt = to;
        e->ple_SourceStart += offset;
        e->ple_SourceEnd += offset;
        e->ple_LoopStart += offset;
        e->ple_LoopEnd += offset;
        // Scaling works on the spans already shifted: source 1000 to 2000 with offset 500 and
        // factor 0.5 becomes 750 to 1250, and an object from 4000 to 5000 then ends at 4500. The
        // casts drop fractions.
        if (factor != 1.0) {
            e->ple_SourceStart = static_cast<int32_t>(e->ple_SourceStart * factor);
            e->ple_SourceEnd = static_cast<int32_t>(e->ple_SourceEnd * factor);
            e->ple_LoopStart = static_cast<int32_t>(e->ple_LoopStart * factor);
            e->ple_LoopEnd = static_cast<int32_t>(e->ple_LoopEnd * factor);
            e->ple_End = e->ple_Start + static_cast<int32_t>((e->ple_End - e->ple_Start) * factor);
        }
        // The new track gains its user before the old one loses its own below, when the object no
        // longer points to it.
        e->ple_Sample = LockSample(track);
    }
    UnLockSample(old);
}

int ReplaceObjectEverywhere(ProjektInfo* from, ProjektInfo* to, int32_t offset) {
    if (from == nullptr || to == nullptr || from == to || !ProjektSamplesLocked(from))
        return 1;
    int ok = FirstTrack(from) != nullptr ? 1 : 0;
    for (ProjektInfo* p : Arrangements()) {
        bool moved = false;
        for (SampleInfo* track : Tracks(p)) {
            for (PlayListEntry* e : Entries(track)) {
                if (e->ple_Projekt != from)
                    continue;
                SampleInfo* target = TrackAt(to, TrackIndex(from, e->ple_Sample));
                if (target == nullptr) {
                    // A missing track fails the call but undoes nothing: objects already moved
                    // stay moved and the walk goes on.
                    ok = 0;
                    continue;
                }
                MoveEntryToTrack(e, to, target, offset, 1.0);
                moved = true;
            }
        }
        if (moved)
            ++p->pi_Changes;
    }
    if (!ok)
        MessageBoxStr("Trouble while Changing Objects");
    return ok;
}

int CheckSameChannelLayout(ProjektInfo* projekt, ProjektInfo* other) {
    if (projekt == nullptr || other == nullptr)
        return 1;
    SampleInfo* a = FirstTrack(projekt);
    SampleInfo* b = FirstTrack(other);
    if (a == nullptr || b == nullptr)
        return 1;
    // Every track of the first object against the second's, which starts
    // again from its first track when it has fewer.
    for (; a != nullptr; a = Next(a)) {
        if (IsStereo(a) != IsStereo(b)) {
            MessageBoxId(kLayoutDiffers, kBoxOk);
            return 0;
        }
        // With four tracks against two the pairs are 1-1, 2-2, 3-1 and 4-2; surplus tracks of
        // other are not compared.
        b = Next(b) != nullptr ? Next(b) : FirstTrack(other);
    }
    return 1;
}
