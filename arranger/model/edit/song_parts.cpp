/*
 * Turns loops and bars into a span of samples and makes it a named range. AddSongPart first sets
 * the marked range, since InsertSilence receives only the project, then corrects the project size,
 * creates the range under a unique name, sets the markers and leaves one undo copy.
 */
#include "arranger/model/edit/song_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/project/view/view_geometry.h"

namespace {

// The wizard's mark in a part's third word; nothing reads it.
constexpr uint32_t kSongPartMark = 255;

// The last in list order, which need not be the range that reaches farthest.
PlayListEntry* LastRange(ProjektInfo* p) {
    PlayListEntry* last = nullptr;
    for (PlayListEntry* r : Ranges(p))
        last = r;
    return last;
}

} // namespace

int32_t SongBarLength(const ProjektInfo* p) {
    if (p == nullptr)
        return 0;
    // A grid of 4 divisions at 22050 samples per beat gives 88200.
    const double grid = std::trunc(p->pi_GridDivisions * p->pi_SamplesPerBeat);
    if (grid > 0.0 && grid < INT32_MAX)
        return static_cast<int32_t>(grid);
    // 240 is four beats times 60 seconds: rate 44100 at tempo 120 also gives 88200.
    if (p->pi_Tempo > 0.0 && p->pi_Rate > 0)
        return static_cast<int32_t>(std::trunc(p->pi_Rate * 240.0 / p->pi_Tempo));
    return 0;
}

PlayListEntry* AddSongPart(ProjektInfo* p, const char* type, int32_t loopCount, int32_t loopLength,
                           bool insert, std::string* name) {
    if (p == nullptr || type == nullptr)
        return nullptr;
    const int32_t copiesBefore = p->pi_UndoCount;
    int32_t start = p->pi_MarkedRange.mr_Start;
    if (!insert)
        if (const PlayListEntry* last = LastRange(p))
            start = last->ple_SourceEnd;
    const int64_t length = static_cast<int64_t>(SongBarLength(p)) * loopCount * loopLength;
    // The limit leaves room for the 1 added to the project size below.
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(start + length, INT32_MAX - 1));
    p->pi_MarkedRange.mr_Start = start;
    p->pi_MarkedRange.mr_End = end;
    // The gap is the whole part, also where it reaches behind the end.
    const int32_t size = p->pi_Size;
    if (insert && end > start) {
        // The size is raised so that the marked range lies inside the project during the
        // insertion, then set from the old size. With size 1000, start 900 and length 400 it is
        // 1300 meanwhile and 1400 afterwards.
        p->pi_Size = std::max(size, end);
        InsertSilence(p);
        p->pi_Size = static_cast<int32_t>(std::min<int64_t>(
            static_cast<int64_t>(std::max(size, start)) + (end - start), INT32_MAX - 1));
    }
    p->pi_Size = std::max(p->pi_Size, end) + 1;
    char unique[kEntryNameChars] = {};
    std::snprintf(unique, sizeof unique, "%s", type);
    MakeUniqueRangeName(p, unique);
    if (name != nullptr)
        *name = unique;
    PlayListEntry* r = NewRangeEntry(p, {start, end, 0, 0, unique});
    if (r != nullptr) {
        r->ple_Spare1 = static_cast<uint32_t>(loopCount - 1);
        r->ple_Spare2 = static_cast<uint32_t>(loopLength);
        r->ple_Spare3 = kSongPartMark;
        ShowEntryInView(p, r);
    }
    SetSelectionMarkers(p, start, end);
    CreateUndoProjekt(p);
    // One undo step for the whole part: the copies its steps took on the
    // way go, the newest stays.
    while (p->pi_UndoCount > copiesBefore + 1 && p->pi_UndoCount > 1) {
        ProjektInfo* second = nullptr;
        int i = 0;
        for (ProjektInfo* c : UndoCopies(p))
            if (i++ == 1)
                second = c;
        // Without a second copy nothing can be deleted and the count would not fall, so the loop
        // has to end here.
        if (second == nullptr)
            break;
        DeleteUndoProjekt(second, p);
    }
    CurrentServices().DrawCursorMarks(p);
    return r;
}
