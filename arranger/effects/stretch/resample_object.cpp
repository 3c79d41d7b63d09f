/*
 * Makes a resampled copy of a sample project as a new document. The copy is created at its final
 * length, then the source tracks are run, in step with the copy's, through a kernel picked by mode
 * and sample width. Markers are copied at their old positions and only afterwards scaled together
 * with the views. The mode finally decides whether the sample rate changes too, and the pitch mode
 * calls the same function once more with the finished copy as its source.
 */
#include "arranger/effects/stretch/resample_object.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/sample_kernels.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "platform/drives/drives.h"

double ResampleFactor = 0.0;
int ResampleMode = 0;

namespace {

// A path that cannot be translated counts as absent, and the error_code overload turns a file
// system error into false instead of an exception.
bool FileThere(const std::string& stored) {
    std::string path;
    if (!platform::Drives().translateExisting(stored, &path))
        return false;
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Open projects are matched on name and folder without regard to case; on disk the name is taken
// both with .HDP and bare.
bool NameTaken(const char* folder, const std::string& name) {
    for (ProjektInfo* p : PhysicalProjects())
        if (strcasecmp(p->pi_Name, name.c_str()) == 0 && strcasecmp(p->pi_Folder, folder) == 0)
            return true;
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return FileThere(path + name + ".HDP") || FileThere(path + name);
}

using Kernel = int (*)(SampleInfo*, SampleInfo*, int32_t, int32_t, double);

// Null for widths other than one or two bytes; the caller then runs no kernel for that track.
Kernel KernelFor(const SampleInfo* track, int mode) {
    const bool segments = mode == kResamplePitchShift || mode == kResampleTempoChange;
    if (track->si_BytesPerValue == 2)
        return segments ? StretchChannel16 : ResampleChannel16;
    if (track->si_BytesPerValue == 1)
        return segments ? StretchChannel8 : ResampleChannel8;
    return nullptr;
}

} // namespace

std::string FreeCopyName(const char* folder, const char* name) {
    std::string candidate = name;
    // Each try starts again from name, so a taken Loop leads to Loop1, then Loop2, not Loop12. The
    // count bounds the search.
    for (int n = 1; NameTaken(folder, candidate) && n < 100000; ++n)
        candidate = std::string(name) + std::to_string(n);
    return candidate;
}

ProjektInfo* ResampleObject(ProjektInfo* source, double factor, const char* name, int mode) {
    SampleInfo* first = source != nullptr ? FirstTrack(source) : nullptr;
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (first == nullptr || !(factor > 0.0) || !std::isfinite(factor)) {
        ReportNewProjectFailed();
        return nullptr;
    }
    const uint32_t flags = first->si_Flags & ~SI_OPEN_EXISTING;
    // A disk copy must not take the files of an earlier copy saved under the
    // same name.
    const std::string copyName =
        (flags & MEM_DISK) ? FreeCopyName(source->pi_Folder, name) : std::string(name);
    NewProjektParams r{};
    // The fraction is dropped: 1001 frames at factor 1.5 give 1501.
    r.np_Length = static_cast<int32_t>(std::trunc(static_cast<double>(source->pi_Size) * factor));
    r.np_Bits = first->si_Bits;
    r.np_Flags = flags;
    r.np_TrackCount = source->pi_TrackCount;
    r.np_Name = copyName.c_str();
    r.np_Folder = source->pi_Folder;
    r.np_Kind = source->pi_Kind;
    r.np_Rate = source->pi_Rate;
    r.np_WindowFlag = 1;
    r.np_MaxPlayChannels = source->pi_TrackCount;
    ProjektInfo* p = NewDocumentFromRecord(&r);
    if (p == nullptr) {
        ReportNewProjectFailed();
        return nullptr;
    }

    p->pi_ViewCount = source->pi_ViewCount;
    p->pi_ViewMode = source->pi_ViewMode;
    p->pi_CursorStripRaised = source->pi_CursorStripRaised;
    p->pi_MarkFullHeight = 0;
    MarkActiveView(p);
    ResetViewRanges(p);

    const int32_t parts = source->pi_TrackCount;
    SampleInfo* to = FirstTrack(p);
    int32_t part = 0;
    // Both track lists are walked in parallel; the loop ends with the shorter one.
    for (SampleInfo* from : Tracks(source)) {
        if (to == nullptr)
            break;
        if (Kernel kernel = KernelFor(from, mode))
            (void)kernel(from, to, part, parts, factor);
        if (to->si_Overview != nullptr)
            (void)UpdateOverview(to, 0, to->si_Length);
        std::memcpy(to->si_Views, from->si_Views, sizeof to->si_Views);
        to = Next(to);
        ++part;
    }

    p->pi_Changes = source->pi_Changes + 1;
    // The entries arrive at source positions, so AdjustViewsAndMarkers has to run after this and
    // not before.
    if (!CopyRangeEntries(source, p, 0, source->pi_Size) ||
        !CopyCursorEntries(source, p, 0, source->pi_Size)) {
        // A copy without all the source's markers goes with its window.
        p->pi_Changes = 0;
        CloseProjekt(p);
        ReportNewProjectFailed();
        return nullptr;
    }
    p->pi_Saved = 0;
    AdjustViewsAndMarkers(p, source->pi_Size, 0, 0, kLengthScaled, factor);

    const int32_t scaledRate =
        static_cast<int32_t>(std::trunc(static_cast<double>(source->pi_Rate) * factor));
    // The second copy is made while p still has the source's rate, so it takes that rate over;
    // setting p's rate first would pass the scaled one on. Factor 2 turns 1000 frames into 2000 in
    // p and back into 1000 in the second copy. Its mode matches neither branch here, which ends
    // the recursion.
    if (mode == kResamplePitchShift) {
        (void)ResampleObject(p, 1.0 / factor, "PITCHSHF", kResamplePitchTempo);
        SetSampleRate(p, scaledRate);
    } else if (mode == kResampleSameSound) {
        SetSampleRate(p, scaledRate);
    }
    CurrentServices().UpdateProjectInfoText(p);
    return p;
}
