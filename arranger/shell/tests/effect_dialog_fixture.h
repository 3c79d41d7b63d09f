/*
 * Gives a test a started program with an arrangement whose single selected entry plays a mono take
 * held in memory. Nothing is built until the test calls MakeSong, which fills the take and links
 * the entry into the first track. On the way out playback is stopped before the projects it may be
 * reading are removed.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/testing/projekt_records.h"
#include "shell_fixture.h"

// The effect dialogs' tests: an arrangement with one selected object on its
// first track, playing the whole of a mono take.
class SelectedObjectTest : public StartedShellTest {
protected:
    void TearDown() override {
        StopPreviewPlay();
        StopPlayback();
        DeleteProjekt(song);
        CloseSampleProjects();
        StartedShellTest::TearDown();
    }
    // The take holds frames values of value(i); the object starts at start.
    void MakeSong(const char* takeName, int32_t frames, int32_t start,
                  const std::function<float(int32_t)>& value) {
        NewProjektParams r = ArrangementRecord("Song.VIP", 2, 4);
        song = CreateProjekt(&r);
        // A failed assertion leaves MakeSong but not the calling test, so the pointers can still
        // be null after the call.
        ASSERT_NE(song, nullptr);
        NewProjektParams t = PhysicalRecord(takeName, MEM_RAM, frames, 1, HDDirectory);
        take = CreateProjekt(&t);
        ASSERT_NE(take, nullptr);
        VPointer* w = CreateShortPointer(TrackAt(take, 0), 0, VP_WRITE, "TEST", __LINE__);
        ASSERT_NE(w, nullptr);
        for (int32_t i = 0; i < frames; ++i)
            WriteSampleValue(w, value(i));
        DeleteVPointer(w, "TEST", __LINE__);
        entry = CreatePlayListEntry("TEST", __LINE__);
        entry->ple_Sample = LockSample(TrackAt(take, 0));
        entry->ple_Projekt = take;
        entry->ple_Start = start;
        // The end is exclusive: a start of 1000 with 500 frames ends at 1500, while the source
        // end, counted within the take, is 500.
        entry->ple_End = start + frames;
        entry->ple_SourceEnd = frames;
        entry->ple_Flags = PLE_SELECTED;
        SampleInfo* track = TrackAt(song, 0);
        AddTail(&track->si_Entries, &entry->ple_Node);
        // AddTail is given just the list and the node, so the track's count has to be raised by
        // hand.
        ++track->si_EntryCount;
    }

    ProjektInfo* song = nullptr;
    ProjektInfo* take = nullptr;
    PlayListEntry* entry = nullptr;
};
