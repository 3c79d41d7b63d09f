#pragma once

// A program state for one test: the recording services, the arranger's
// string table, InitDefaults with the folder of disk projects in a fresh
// temporary folder, and FreeAppState at the end.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/model_start.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample.h"
#include "arranger/model/testing/state_fixture.h"

class ModelTest : public ArrangerStateTest {
protected:
    void SetUp() override {
        ArrangerStateTest::SetUp();
        for (int t = 0; t < kMemTypeCount; ++t) {
            before[t] = GetMemTypeCounter(t);
        }
        ASSERT_EQ(InitDefaults(), 1);
        MakeFolder("brivio-model");
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder.c_str());
        UndoSwitches = UNDO_ARRANGEMENTS;
    }

    void TearDown() override {
        FreeAppState();
        ArrangerStateTest::TearDown();
    }

    // A record for a physical project of tracks x frames at 16 bits.
    NewProjektParams Physical(const char* name, uint32_t flags, int32_t frames,
                              int32_t tracks = 1) {
        return PhysicalRecord(name, flags, frames, tracks, HDDirectory);
    }

    // A record for an arrangement of a mixer-table row.
    NewProjektParams Arrangement(const char* name, int32_t row, int32_t tracks) {
        return ArrangementRecord(name, row, tracks);
    }

    std::string FilePath(const char* name) const { return (folder / name).string(); }

    // An object of the source's first track at [start, end), appended to the
    // track's entries.
    static PlayListEntry* PlaceObject(SampleInfo* track, ProjektInfo* source, int32_t start,
                                      int32_t end, uint32_t flags = 0) {
        PlayListEntry* e = CreatePlayListEntry("TEST", __LINE__);
        e->ple_Sample = LockSample(FirstTrack(source));
        e->ple_Projekt = source;
        e->ple_Start = start;
        e->ple_End = end;
        e->ple_SourceEnd = end - start;
        e->ple_Flags = flags;
        AddTail(&track->si_Entries, &e->ple_Node);
        ++track->si_EntryCount;
        return e;
    }

    std::array<int32_t, kMemTypeCount> before{};
};

// An arrangement of four tracks and a physical take to place on it; the
// take is the current project, which undo copies leave open.
class SongAndTakeTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&r);
        ASSERT_NE(song, nullptr);
        NewProjektParams w = Physical("Take", MEM_RAM, 44100);
        take = CreateProjekt(&w);
        ASSERT_NE(take, nullptr);
        CurrentProjekt = take;
    }
    void TearDown() override {
        CurrentProjekt = nullptr;
        DeleteProjekt(song);
        DeleteProjekt(take);
        ModelTest::TearDown();
    }
    ProjektInfo* song = nullptr;
    ProjektInfo* take = nullptr;
};
