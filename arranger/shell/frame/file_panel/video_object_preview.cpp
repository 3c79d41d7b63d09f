/*
 * Moves a video object's preview along by elapsed time: each call turns the milliseconds since
 * startMs into a sample position, has the picture drawn there and returns it. At the end, or once
 * the project is no longer open, the state is cleared and -1 returned.
 */
#include "arranger/shell/host/video_object_preview.h"

#include <algorithm>
#include <limits>

#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/tools/time_conversion.h"

VideoObjectPreview CurrentVideoObjectPreview;

namespace {

bool IsOpenProject(const ProjektInfo* project) {
    for (ProjektInfo* p : PhysicalProjects())
        if (p == project)
            return true;
    for (ProjektInfo* p : Arrangements())
        if (p == project)
            return true;
    return false;
}

} // namespace

int32_t StepVideoObjectPreview(int64_t nowMs) {
    VideoObjectPreview& v = CurrentVideoObjectPreview;
    if (v.project == nullptr)
        return -1;
    // Only pointers are compared, so a closed project is never dereferenced.
    if (!IsOpenProject(v.project)) {
        v = {};
        return -1;
    }
    const int64_t elapsed =
        std::clamp<int64_t>(nowMs - v.startMs, 0, std::numeric_limits<int32_t>::max());
    const int32_t position = MsToSamples(v.project, static_cast<int32_t>(elapsed));
    if (position >= v.project->pi_Size) {
        v = {};
        return -1;
    }
    CurrentServices().DrawVideoPreviewObject(v.project, position, v.entry);
    return position;
}
