#pragma once

// Every overview value of a project's tracks and of their overviews'
// overviews, in order: what the tests compare between two ways of making
// them.

#include <cstdint>
#include <vector>

#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"

inline std::vector<int16_t> OverviewValues(ProjektInfo* p) {
    std::vector<int16_t> all;
    for (SampleInfo* t : Tracks(p)) {
        for (SampleInfo* o = t->si_Overview; o != nullptr; o = o->si_Overview) {
            VPointer* w = CreateShortPointer(o, 0, VP_READ, "T", 1);
            for (int32_t i = 0; i < o->si_Length; ++i) {
                all.push_back(CurrentShort(w));
                if (i + 1 < o->si_Length) {
                    StepOn(w);
                }
            }
            FreeVPointer(w, "T", 1);
        }
    }
    return all;
}
