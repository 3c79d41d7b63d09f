/*
 * Runs ApplyEffectCommand on a small arrangement and checks what it leaves behind: the object each
 * entry points to, the sample data and the object's effect list. The fixture places one two-second
 * loop three times, all selected, and a request names the arrangement, so the selection decides
 * which entries are processed. Later tests feed the recorded effect list back through
 * ObjectEffectReplayer and expect the same data. The last group calls MakeProcessedFileName alone,
 * as its free numbers decide whether an effect gets a target at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/stretch/stretch_engine.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/project/document/document_core.h"

namespace {

constexpr int32_t kFrames = 88200; // 2 s

// Entries a and b lie end to end on track 0 and c lies on track 1, all on the same loop, so one
// request has to deal with a shared object.
class EffectApplication : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&r);
        ASSERT_NE(song, nullptr);
        loop = MakeToneObject("loop.wav", MEM_RAM, kFrames);
        ASSERT_NE(loop, nullptr);
        SampleInfo* t0 = TrackAt(song, 0);
        SampleInfo* t1 = TrackAt(song, 1);
        a = PlaceObject(t0, loop, 0, kFrames, PLE_SELECTED);
        b = PlaceObject(t0, loop, kFrames, 2 * kFrames, PLE_SELECTED);
        c = PlaceObject(t1, loop, 0, kFrames, PLE_SELECTED);
    }
    // The arrangement goes first because its entries refer to the sample objects that
    // CloseSampleProjects then closes. EffectsTest has no TearDown of its own, so ModelTest's is
    // called directly.
    void TearDown() override {
        DeleteProjekt(song);
        CloseSampleProjects();
        ModelTest::TearDown();
    }
    EffectRequest Request(int32_t command, float parameter = 0.0f) {
        EffectRequest r;
        r.object = song;
        r.command = command;
        r.parameter = parameter;
        return r;
    }
    // Counts the leading slots up to the first command 0. The bound on kEffectListSlots ends the
    // loop when the list is full and has no such terminator.
    int32_t UsedSlots(ProjektInfo* p) {
        int32_t n = 0;
        while (n < kEffectListSlots && p->pi_EffectList[n].el_Command != 0)
            ++n;
        return n;
    }
    ProjektInfo* song = nullptr;
    ProjektInfo* loop = nullptr;
    PlayListEntry *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(EffectApplication, ThreeEntriesOfOneObjectMakeOneProcessAndOneSlot) {
    EffectRequest r = Request(kEffectReverse);
    ApplyEffectCommand(&r, 1);
    ProjektInfo* result = a->ple_Projekt;
    ASSERT_NE(result, loop);
    EXPECT_EQ(b->ple_Projekt, result);
    EXPECT_EQ(c->ple_Projekt, result);
    // The result takes the source's base name plus the first free three-digit number, here 000 in
    // an empty folder.
    EXPECT_STREQ(result->pi_Name, "loop000.wav");
    EXPECT_EQ(UsedSlots(result), 1);
    EXPECT_EQ(result->pi_EffectList[0].el_Command, kEffectReverse);
    // The selection survives, so a following command reaches the same entries again.
    for (PlayListEntry* e : {a, b, c})
        EXPECT_TRUE(e->ple_Flags & PLE_SELECTED);
    // The reversed data: the first frame of the result is the source's last.
    const std::vector<int16_t> v = TrackValues(TrackAt(result, 0));
    // Frame 88199 lies 22049 frames after the last click, so it is a tone value near -501. Data
    // left unreversed would start with a click value of 30000.
    EXPECT_EQ(v[0], ToneWithClicks(kFrames - 1, 44100));
}

TEST_F(EffectApplication, TheTwentyFirstCommandMakesTheObjectNotReplayable) {
    for (int i = 0; i < 20; ++i) {
        EffectRequest r = Request(33120 + (i % 2) * 2); // louder, softer in turn
        ApplyEffectCommand(&r, 1);
    }
    // Each command can give the entry another object, so the result is read from the entry after
    // the loop and again after the next command.
    ProjektInfo* result = a->ple_Projekt;
    ASSERT_EQ(UsedSlots(result), 20);
    EffectRequest r = Request(kEffectNormalize);
    ApplyEffectCommand(&r, 1);
    // The twenty-first command has no slot left, and the marker replaces the whole list rather
    // than its last slot. No earlier part remains that could pass for a complete history.
    for (const EffectListEntry& slot : a->ple_Projekt->pi_EffectList)
        EXPECT_EQ(slot.el_Command, EFFECT_NOT_REPLAYABLE);
}

TEST_F(EffectApplication, MidiCommandsLeaveAudioObjectsAlone) {
    for (int32_t command : {kEffectMidiTranspose, kEffectMidiTempo}) {
        EffectRequest r = Request(command, 3.0f);
        ApplyEffectCommand(&r, 1);
        EXPECT_EQ(a->ple_Projekt, loop) << command;
        EXPECT_EQ(UsedSlots(loop), 0) << command;
    }
}

TEST_F(EffectApplication, AnEntryWithoutTargetStaysSelectedAndItsObjectGetsNoSlot) {
    // Takes all 1000 numbers from 000 to 999. The .hdp files also block a RAM object that wants a
    // .wav name, as a number counts as taken when either file exists.
    for (int n = 0; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "loop%03d.hdp", n);
        std::ofstream(FilePath(name)) << "x";
    }
    EffectRequest r = Request(kEffectNormalize);
    ApplyEffectCommand(&r, 1);
    EXPECT_EQ(a->ple_Projekt, loop);
    EXPECT_TRUE(a->ple_Flags & PLE_SELECTED);
    EXPECT_EQ(UsedSlots(loop), 0);
}

TEST_F(EffectApplication, StretchScalesTheSpansAndPitchShiftKeepsThem) {
    // The entry starts away from 0 to show that the stretch scales its length and not its
    // position: 1000 frames times 1.5 make 1500, so the end moves from 2000 to 2500.
    a->ple_Start = 1000;
    a->ple_End = 2000;
    a->ple_SourceEnd = 1000;
    EffectRequest r = Request(kEffectTimeStretch, 1.5f);
    ApplyEffectCommand(&r, 1);
    EXPECT_EQ(a->ple_Start, 1000);
    EXPECT_EQ(a->ple_End, 2500);
    ProjektInfo* stretched = a->ple_Projekt;
    // The stretch gives one frame more than the plain product: 88200 * 1.5 + 1 = 132301.
    EXPECT_EQ(stretched->pi_Size, static_cast<int32_t>(kFrames * 1.5f + 1.0));
    EXPECT_EQ(stretched->pi_EffectList[0].el_Command, kEffectTimeStretch);
    EXPECT_FLOAT_EQ(stretched->pi_EffectList[0].el_Parameter, 1.5f);

    const int32_t end = a->ple_End, sourceEnd = a->ple_SourceEnd;
    // Twelve steps of 1.0594 multiply to just under 2, about one octave up.
    EffectRequest p = Request(kEffectPitchShift, std::pow(1.0594f, 12.0f));
    ApplyEffectCommand(&p, 1);
    EXPECT_NE(a->ple_Projekt, stretched);
    EXPECT_EQ(a->ple_End, end);
    EXPECT_EQ(a->ple_SourceEnd, sourceEnd);
    // Two passes: a stretch by f and a resampling by 1/f, each one longer.
    const float f = std::pow(1.0594f, 12.0f);
    // The 132301 frames nearly double in the first pass and shrink back to about 132302 in the
    // second. The object's size therefore changes slightly while the entry's spans stay as they
    // were.
    const int32_t first = static_cast<int32_t>(stretched->pi_Size * f + 1.0);
    EXPECT_EQ(a->ple_Projekt->pi_Size, static_cast<int32_t>(first * (1.0f / f) + 1.0));
    // The two passes are recorded as one command, in the slot behind the stretch.
    EXPECT_EQ(a->ple_Projekt->pi_EffectList[1].el_Command, kEffectPitchShift);
}

TEST_F(EffectApplication, ARequestOnAPhysicalProjectChangesNothing) {
    EffectRequest r = Request(kEffectReverse);
    // Replaces the arrangement that Request filled in with the sample object itself.
    r.object = loop;
    ApplyEffectCommand(&r, 1);
    EXPECT_EQ(a->ple_Projekt, loop);
    EXPECT_EQ(UsedSlots(loop), 0);
}

TEST_F(EffectApplication, WorkingWithoutUndoProcessesAnHdObjectInPlace) {
    ProjektInfo* hd = MakeToneObject("take.hdp", MEM_DISK, 4410);
    ASSERT_NE(hd, nullptr);
    // Deselects the loop's entries so that the disk object is the only one the command processes.
    for (PlayListEntry* e : {a, b, c})
        e->ple_Flags &= ~PLE_SELECTED;
    PlayListEntry* e = PlaceObject(TrackAt(song, 2), hd, 0, 4410, PLE_SELECTED);
    // The answer must be queued before the command runs, because the question is asked inside
    // ApplyEffectCommand.
    services.AnswerNext(2); // "Sans Undo"
    EffectRequest r = Request(kEffectReverse);
    ApplyEffectCommand(&r, 1);
    // Without undo the entry keeps its object, and both the slot and the reversed data appear in
    // that same object.
    EXPECT_EQ(e->ple_Projekt, hd);
    EXPECT_EQ(hd->pi_EffectList[0].el_Command, kEffectReverse);
    EXPECT_EQ(TrackValues(TrackAt(hd, 0))[0], ToneWithClicks(4409, 44100));
}

// The copy kept for undo holds the object's values even when it is longer
// than the pages held in memory, so that blocks go to disk and come back.
TEST_F(EffectApplication, TheUndoCopyOfALongHdObjectKeepsItsValues) {
    // A stereo 16-bit frame takes 4 bytes, so the division turns bytes into frames and the object
    // fills eight times kStartPageLimit blocks.
    const int32_t frames = 8 * kStartPageLimit * kBlockSize / 4; // stereo 16-bit
    ProjektInfo* hd = MakeToneObject("long.hdp", MEM_DISK, frames);
    ASSERT_NE(hd, nullptr);
    // Read before the command, as the expected values must come from the unprocessed object.
    const std::vector<int16_t> before = TrackValues(TrackAt(hd, 0));
    for (PlayListEntry* e : {a, b, c})
        e->ple_Flags &= ~PLE_SELECTED;
    PlayListEntry* e = PlaceObject(TrackAt(song, 2), hd, 0, frames, PLE_SELECTED);
    services.AnswerNext(1); // "Créer Undo"
    EffectRequest r = Request(kEffectReverse);
    ApplyEffectCommand(&r, 1);
    ASSERT_NE(e->ple_Projekt, hd);
    const std::vector<int16_t> after = TrackValues(TrackAt(e->ple_Projekt, 0));
    ASSERT_EQ(after.size(), before.size());
    // Steps over left values and compares each with the mirrored frame. With three frames, or six
    // values, indexes 0, 2 and 4 match 4, 2 and 0. ASSERT stops at the first difference instead of
    // reporting every later one.
    for (size_t i = 0; i < after.size(); i += 2)
        ASSERT_EQ(after[i], before[before.size() - 2 - i]) << i;
}

TEST_F(EffectApplication, AReplayRebuildsTheSameData) {
    for (int32_t command : {kEffectReverse, kEffectTimeStretch}) {
        EffectRequest r = Request(command, command == kEffectTimeStretch ? 1.2f : 0.0f);
        ApplyEffectCommand(&r, 1);
    }
    ProjektInfo* result = a->ple_Projekt;
    const std::vector<int16_t> first = TrackValues(TrackAt(result, 0));

    ProjektInfo* fresh = MakeToneObject("loop.wav", MEM_RAM, kFrames);
    // Has to come before the replay, which is called through the ObjectEffectReplayer hook.
    InstallEffects();
    ProjektInfo* current = fresh;
    // The slots are replayed in recorded order, each step working on the object the previous one
    // returned.
    for (const EffectListEntry& slot : result->pi_EffectList) {
        if (slot.el_Command == 0)
            break;
        int32_t word;
        // The replayer takes the parameter as a 32-bit word holding the float's bits. A numeric
        // cast would turn 1.2 into 1.
        std::memcpy(&word, &slot.el_Parameter, 4);
        current = ObjectEffectReplayer(song, current, slot.el_Command, word);
        ASSERT_NE(current, nullptr);
    }
    EXPECT_EQ(TrackValues(TrackAt(current, 0)), first);
    EXPECT_EQ(current->pi_HeaderText1[0], '\0');
    // A command the replayer cannot rebuild gives null rather than the unchanged object.
    EXPECT_EQ(ObjectEffectReplayer(song, current, kEffectGater, 0), nullptr);
}

class ProcessedNames : public EffectsTest {};

TEST_F(ProcessedNames, ANameIsFreeOnlyWhenNeitherFileExists) {
    // The flags choose the extension asked for, while either extension on disk uses up the number.
    // In the last case LOOP000.WAV blocks loop000.hdp, so letter case does not matter either.
    struct Case {
        const char* existing;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {nullptr, MEM_DISK, "loop000.hdp"},
        {"loop000.hdp", MEM_RAM, "loop001.wav"},
        {"loop000.wav", MEM_RAM, "loop001.wav"},
        {"LOOP000.WAV", MEM_DISK, "loop001.hdp"},
    };
    for (const Case& c : cases) {
        // Empties the folder so that a file from the previous case cannot take a number in this
        // one.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (c.existing != nullptr)
            std::ofstream(FilePath(c.existing)) << "x";
        char out[kPathChars] = {};
        // Only the base name of the source path is used: its directory and extension are dropped
        // before the number is added.
        ASSERT_EQ(MakeProcessedFileName(c.flags, "C:\\HDP\\loop.wav", folder.c_str(), out), 1);
        EXPECT_STREQ(out, c.expected) << (c.existing ? c.existing : "none");
    }
}

TEST_F(ProcessedNames, TheLastNameIs999AndThenNoneIsLeft) {
    // Fills 000 to 998 and leaves 999 as the one free number.
    for (int n = 0; n < 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "loop%03d.hdp", n);
        std::ofstream(FilePath(name)) << "x";
    }
    char out[kPathChars] = {};
    ASSERT_EQ(MakeProcessedFileName(MEM_DISK, "loop.wav", folder.c_str(), out), 1);
    EXPECT_STREQ(out, "loop999.hdp");
    // One .wav file takes the last number for .hdp requests too, and the function then returns 0.
    std::ofstream(FilePath("loop999.wav")) << "x";
    EXPECT_EQ(MakeProcessedFileName(MEM_DISK, "loop.wav", folder.c_str(), out), 0);
}

TEST_F(ProcessedNames, TheOnlineUserNameCannotLeaveTheFolder) {
    gAppState->as_PlayerNumber = 1;
    // The session name becomes part of the file name, with each dot, slash, backslash and control
    // character replaced by an underscore. Thus "../" gives three underscores, x stays, the next
    // three characters give three more, and y stays.
    std::snprintf(gAppState->as_SessionName, sizeof gAppState->as_SessionName, "../x/\\\x01y");
    char out[kPathChars] = {};
    ASSERT_EQ(MakeProcessedFileName(MEM_DISK, "loop.wav", folder.c_str(), out), 1);
    EXPECT_EQ(std::strchr(out, '/'), nullptr);
    EXPECT_EQ(std::strchr(out, '\\'), nullptr);
    EXPECT_EQ(std::strstr(out, ".."), nullptr);
    EXPECT_STREQ(out, "loop___x___y000.hdp");
    // The application state is global, and the other name tests expect names without a user part.
    gAppState->as_PlayerNumber = -1;
}

} // namespace
