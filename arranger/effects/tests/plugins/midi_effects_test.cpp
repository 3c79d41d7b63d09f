// The Effects menu's MIDI commands on MIDI objects: every selected entry is
// transposed, the object's events are re-timed once.

#include "arranger/audio/tests/midi_fixture.h"
#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/application/effect_request.h"

namespace {

using MidiEffects = MidiObjectTest;

TEST_F(MidiEffects, TheCommandsReachEverySelectedEntryOfAMidiObject) {
    ProjektInfo* song = Arrangement(1, 2, 441000);
    ProjektInfo* p = LoadObject(WriteMidi({{{480, 0x90, 60, 100}, {500, 0x80, 60, 0}}}), song);
    ASSERT_NE(p, nullptr);
    // All three entries share the one object p, so a change to its events reaches each of them,
    // while transposition is kept per entry.
    PlayListEntry* first = Place(song, 0, p, 0, 0, 88200);
    PlayListEntry* second = Place(song, 1, p, 100000, 0, 88200);
    PlayListEntry* unselected = Place(song, 1, p, 300000, 0, 88200);
    first->ple_Flags |= PLE_SELECTED;
    second->ple_Flags |= PLE_SELECTED;
    first->ple_Tempo = second->ple_Tempo = unselected->ple_Tempo = 120.0f;

    EffectRequest transpose;
    transpose.object = song;
    transpose.command = kEffectMidiTranspose;
    transpose.parameter = 5.0f;
    RunEffectCommand(&transpose, 0);
    EXPECT_EQ(first->ple_Transpose, 5);
    EXPECT_EQ(second->ple_Transpose, 5);
    EXPECT_EQ(unselected->ple_Transpose, 0);
    EXPECT_EQ(first->ple_Projekt, p) << "a MIDI object is changed in place";

    // A copy, since the command rewrites the object's events in place.
    const MidiEventRecord before = EventsOf(p)[1];
    // The entries stand at 120, so 60 doubles every time: an event at 500 ms must move to 1000 ms.
    // A second pass for the second selected entry would take it to 2000 ms. The 2 ms of tolerance
    // cover rounding to whole milliseconds.
    song->pi_Tempo = 60.0;
    EffectRequest retime;
    retime.object = song;
    retime.command = kEffectMidiTempo;
    RunEffectCommand(&retime, 0);
    const MidiEventRecord after = EventsOf(p)[1];
    const int beforeMs = before.seconds * 1000 + before.milliseconds;
    const int afterMs = after.seconds * 1000 + after.milliseconds;
    EXPECT_NEAR(afterMs, 2 * beforeMs, 2) << "re-timed once, not once per entry";
}

} // namespace
