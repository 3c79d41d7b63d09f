#pragma once

// Creation records of new projects for tests.

#include <cstdint>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/samples/sample_info.h"

// A physical project of tracks x frames at 16 bits in the folder `where`.
inline NewProjektParams PhysicalRecord(const char* name, uint32_t flags, int32_t frames,
                                       int32_t tracks, const char* where, int32_t rate = 44100) {
    NewProjektParams r{};
    r.np_Length = frames;
    r.np_Bits = 16;
    r.np_Flags = flags;
    r.np_TrackCount = tracks;
    r.np_Name = name;
    r.np_Folder = where;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = rate;
    r.np_MaxPlayChannels = tracks;
    return r;
}

// An arrangement of a mixer-table row in the folder of arrangements.
inline NewProjektParams ArrangementRecord(const char* name, int32_t row, int32_t tracks) {
    NewProjektParams r{};
    r.np_Length = 352800;
    r.np_Bits = 16;
    r.np_Flags = MEM_RAM;
    r.np_TrackCount = tracks;
    r.np_Name = name;
    r.np_Folder = VipDirectory;
    r.np_Kind = KIND_ARRANGEMENT;
    r.np_WindowFlag = 1;
    r.np_Rate = 44100;
    r.np_MaxPlayChannels = tracks;
    r.np_MixerRow = row;
    return r;
}
