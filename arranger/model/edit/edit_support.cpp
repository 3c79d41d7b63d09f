#include "arranger/model/edit/edit_support.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/clip_projects.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample.h"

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
    projekt->pi_Changes = 0;
    return 1;
}

int32_t GetSampleRate(const ProjektInfo* projekt) {
    return projekt != nullptr ? projekt->pi_Rate : 1;
}

void SetSampleRate(ProjektInfo* projekt, int32_t rate) {
    if (projekt == nullptr)
        return;
    EngineEditLock lock;
    projekt->pi_Rate = rate;
    for (SampleInfo* track : Tracks(projekt))
        track->si_Rate = rate;
}

int ReplaceObjectEverywhere(ProjektInfo* from, ProjektInfo* to, int32_t offset) {
    if (from == nullptr || to == nullptr || from == to)
        return 1;
    int ok = 1;
    for (ProjektInfo* p : Arrangements()) {
        for (SampleInfo* track : Tracks(p)) {
            for (PlayListEntry* e : Entries(track)) {
                if (e->ple_Projekt != from)
                    continue;
                SampleInfo* target = TrackAt(to, TrackIndex(from, e->ple_Sample));
                if (target == nullptr) {
                    ok = 0;
                    continue;
                }
                SampleInfo* old = e->ple_Sample;
                {
                    EngineEditLock lock;
                    e->ple_Sample = LockSample(target);
                    e->ple_Projekt = to;
                    e->ple_SourceStart += offset;
                    e->ple_SourceEnd += offset;
                }
                UnLockSample(old);
            }
        }
    }
    if (!ok)
        InternalError("Trouble while Changing Objects", kSource, __LINE__);
    return ok;
}

int CheckSameChannelLayout(ProjektInfo* projekt, ProjektInfo* other) {
    if (projekt == nullptr || other == nullptr)
        return 1;
    SampleInfo* a = FirstTrack(projekt);
    SampleInfo* b = FirstTrack(other);
    if (a == nullptr || b == nullptr)
        return 1;
    const int32_t pairs = projekt->pi_TrackCount > other->pi_TrackCount ? projekt->pi_TrackCount
                                                                        : other->pi_TrackCount;
    for (int32_t i = 0; i < pairs; ++i) {
        if (IsStereo(a) != IsStereo(b)) {
            MessageBoxId(kLayoutDiffers, kBoxOk);
            return 0;
        }
        // The shorter list starts again with its first track.
        a = Next(a) != nullptr ? Next(a) : FirstTrack(projekt);
        b = Next(b) != nullptr ? Next(b) : FirstTrack(other);
    }
    return 1;
}
