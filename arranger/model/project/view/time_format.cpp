/*
 * Stores a project's time format and redraws when needed. The three time-code requests collapse
 * into one format that differs only in the global TimeCodeFrameRate, so mode 4 is stored as 3 with
 * a rate of 25.
 */
#include "arranger/model/project/view/time_format.h"

#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/projekt_info.h"

void SetTimeGridMode(ProjektInfo* p, int32_t mode) {
    switch (mode) {
    case kTimeCode24:
        p->pi_TimeFormat = kTimeCode24;
        TimeCodeFrameRate = 24;
        break;
    case kTimeCode25:
        p->pi_TimeFormat = kTimeCode24;
        TimeCodeFrameRate = 25;
        break;
    case kTimeCode30:
        p->pi_TimeFormat = kTimeCode24;
        TimeCodeFrameRate = 30;
        break;
    // Other modes are stored unchecked and leave the frame rate as it was.
    default:
        p->pi_TimeFormat = mode;
        break;
    }
}

void SetTimeFormat(ProjektInfo* p, int32_t mode) {
    SetTimeGridMode(p, mode);
    if (p->pi_CursorStripRaised != 0 &&
        (p->pi_Kind == KIND_PHYSICAL || p->pi_Kind == KIND_ARRANGEMENT)) {
        CurrentServices().RedrawArrangement(p);
    }
}
