// MIDI objects scheduled by the ring's refills on one thread while another
// re-times, copies and deletes them: the event arrays change and go away
// under the engine lock only.

#include <atomic>
#include <thread>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/tests/midi_fixture.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/project/arrangement/entry_operations.h"

namespace {

// The test thread ticks the ring and fires the MIDI timer while the editor thread repeatedly
// re-times the playing entry and builds, duplicates and deletes others. The closing checks ask
// only for progress on both sides.
TEST_F(MidiObjectTest, RingRefillsScheduleWhileAnotherThreadRetimesAndCopies) {
    ProjektInfo* song = Arrangement(1, 2, 200000);
    std::vector<TickEvent> notes;
    for (uint32_t k = 0; k < 200; ++k) {
        // Each note lasts one tick: k = 3 gives note-on at tick 6 and note-off at tick 7, both for
        // key 43.
        notes.push_back({k * 2, 0x90, static_cast<uint8_t>(40 + k % 40), 90});
        notes.push_back({k * 2 + 1, 0x80, static_cast<uint8_t>(40 + k % 40), 0});
    }
    ProjektInfo* object = LoadObject(WriteMidi({notes}), song);
    ASSERT_NE(object, nullptr);
    PlayListEntry* e = Place(song, 0, object, 0, 0, 200000);
    e->ple_Volume = 65535;
    e->ple_Tempo = 120.0f;
    e->ple_Flags |= PLE_LOOPED;
    e->ple_LoopStart = 0;
    e->ple_LoopEnd = 44100;
    TrackAt(song, 0)->si_Volume = 0x7FFF;
    song->pi_MarkedRange.mr_Start = 0;
    song->pi_MarkedRange.mr_End = 200000;
    CurrentProjekt = song;
    AttachMixerToProject(song);
    song->pi_PlayFlags = PF_ONCE;

    Ring ring;
    StartRing(ring, song, 2048);
    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    std::atomic<bool> started{false};
    std::thread editor([&] {
        SampleInfo* track = TrackAt(song, 1);
        started.store(true);
        for (int i = 0; !done.load(); ++i) {
            // Alternating between 60 and 120 gives each re-timing a tempo different from the last,
            // so the event times really change.
            song->pi_Tempo = i % 2 == 0 ? 60.0 : 120.0;
            RetimeMidiEntry(e, song);
            PlayListEntry* copy = CreatePlayListEntry(__FILE__, __LINE__);
            ASSERT_NE(copy, nullptr);
            copy->ple_Sample = LockSample(FirstTrack(object));
            copy->ple_Projekt = object;
            // Starts stay below 150000, so with 20000 frames the copy ends inside the 200000 of
            // the arrangement: i = 20 starts at 8380.
            copy->ple_Start = (i * 7919) % 150000;
            copy->ple_End = copy->ple_Start + 20000;
            copy->ple_SourceEnd = 20000;
            copy->ple_Volume = 65535;
            {
                // The copy's fields are filled before this point, since the insertion makes it
                // reachable from the track.
                EngineEditLock lock;
                InsertEntrySorted(copy, track);
            }
            PlayListEntry* twin = DuplicateEntry(track, copy);
            ASSERT_NE(twin, nullptr);
            // Read before the twin is deleted; the duplicated object outlives its entry and is
            // deleted separately below.
            ProjektInfo* duplicate = twin->ple_Projekt;
            DeletePlayListEntry(track, twin);
            DeletePlayListEntry(track, copy);
            DeleteProjekt(duplicate);
            edits.fetch_add(1);
        }
    });
    // A loaded machine may start the editor late: the ring only counts as
    // raced once the editor runs beside it.
    while (!started.load())
        std::this_thread::yield();
    for (int tick = 0; (tick < 3000 || edits.load() == 0) && Playback().PlayingFlag.load();
         ++tick) {
        ring.TickAgainstEditor();
        midiTimer->fire();
    }
    // Must precede the join: the editor's loop ends on this flag.
    done.store(true);
    editor.join();
    EXPECT_GT(edits.load(), 0);
    EXPECT_GT(ports.sent().size() + player.queued(), 0u) << "notes were scheduled";
}

} // namespace
