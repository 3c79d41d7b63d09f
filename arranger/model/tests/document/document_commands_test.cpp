/*
 * Sends menu commands by id through the routing to a document and checks four things: whether the
 * item is enabled, whether it is checked, which message appears and how the model changes. State
 * asks for an item and Run executes it, each through a document that lives only for that call. The
 * bit OPT_COMMAND_UPDATES in the global OptionFlags decides how strict the enabling rules are.
 * With it set they disable what does not apply; without it most of them enable everything, and the
 * handlers' own guards must refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/tests/model_fixture.h"
#include "platform/ui/core/geometry/command.h"

namespace {

// A document over a project it does not own (the fixture deletes them).
struct BorrowedDoc : CQav4Doc {
    explicit BorrowedDoc(ProjektInfo* p) { m_Projekt = p; }
    // This body runs before the base class destructor, which then finds no project to delete.
    ~BorrowedDoc() override { m_Projekt = nullptr; }
};

class DocumentCommandsTest : public SongAndTakeTest {
protected:
    void SetUp() override {
        SongAndTakeTest::SetUp();
        // Set again for each test, because several tests clear the bit and it outlives them.
        OptionFlags |= OPT_COMMAND_UPDATES;
    }

    // The state of an item through the routing of a document on p.
    platform::CmdUI State(ProjektInfo* p, int id) {
        BorrowedDoc doc(p);
        platform::CmdUI ui(id);
        platform::RouteUpdateCommandUI({&doc}, ui);
        return ui;
    }
    bool Enabled(ProjektInfo* p, int id) { return State(p, id).enabled(); }

    bool Run(ProjektInfo* p, int id) {
        // True means that a handler took the id, not that it changed something: a guard that only
        // shows its message also counts as handled.
        BorrowedDoc doc(p);
        return platform::RouteCommand({&doc}, id);
    }

    SampleInfo* SongTrack(int i) { return TrackAt(song, i); }

    std::vector<std::string> Boxes() { return services.Texts("MessageBox"); }
};

TEST_F(DocumentCommandsTest, RulesOverProjectKindsRangesAndTheOptionBit) {
    NewProjektParams hd = Physical("Locked", MEM_DISK, 1000);
    ProjektInfo* locked = CreateProjekt(&hd);
    ASSERT_NE(locked, nullptr);
    locked->pi_Flags2 |= PI2_NO_WRITE;
    // The three projects separate the rules. The song has a marked range of 500 samples, the take
    // an empty one from 10 to 10, and the locked project a real one without write permission. So
    // MRK is on for the locked project, while MRW, which also wants it writable, is off.
    take->pi_MarkedRange.mr_Start = 10;
    take->pi_MarkedRange.mr_End = 10;
    locked->pi_MarkedRange.mr_Start = 10;
    locked->pi_MarkedRange.mr_End = 200;
    song->pi_MarkedRange.mr_Start = 0;
    song->pi_MarkedRange.mr_End = 500;

    // The project column of the table and the index into on[3] both follow this order.
    ProjektInfo* projects[] = {song, take, locked};
    // clang-format off
    const struct { const char* rule; int id; int project; bool on; } cases[] = {
        {"ARR", 32812, 0, true},  {"ARR", 32812, 1, false}, {"ARR", 32812, 2, false},
        {"PED", 32869, 0, false}, {"PED", 32869, 1, true},  {"PED", 32869, 2, false},
        {"MRK", 57634, 0, true},  {"MRK", 57634, 1, false}, {"MRK", 57634, 2, true},
        {"MRW", 32804, 0, true},  {"MRW", 32804, 1, false}, {"MRW", 32804, 2, false},
        {"CLP", 57637, 0, false}, {"CLP", 57637, 1, false}, {"CLP", 57637, 2, false},
        {"RNG", 32978, 0, false}, {"RNG", 32978, 1, false},
        {"SEL", 32973, 0, false},
        {"ANY", 33077, 1, true},  {"ANY", 32921, 0, true},
        {"PDA", 33003, 0, false}, {"PDA", 33003, 1, true},  {"PDA", 33003, 2, true},
    };
    // Rules that the items of this map do not use, asked directly.
    const struct { const char* rule; void (*ask)(ProjektInfo*, platform::CmdUI&); bool on[3]; } direct[] = {
        {"ULK", RuleUlk, {true, true, false}},
        {"SAU", RuleSau, {false, false, false}},
        {"NONE", RuleNone, {false, false, false}},
    };
    // clang-format on
    for (bool strict : {true, false}) {
        // The first pass sets the bit and expects the values of the tables. The second clears it
        // and expects every item to be enabled, apart from SEL and NONE, which ignore the bit.
        OptionFlags =
            strict ? (OptionFlags | OPT_COMMAND_UPDATES) : (OptionFlags & ~OPT_COMMAND_UPDATES);
        for (const auto& c : cases) {
            // SEL is not switched by the option bit.
            const bool expected = (strict || std::string(c.rule) == "SEL") ? c.on : true;
            EXPECT_EQ(Enabled(projects[c.project], c.id), expected)
                << c.rule << " " << c.id << " project " << c.project << (strict ? " strict" : "");
        }
        for (const auto& d : direct) {
            for (int i = 0; i < 3; ++i) {
                // The rule is called directly, so the id plays no part in finding it.
                platform::CmdUI ui(1);
                d.ask(projects[i], ui);
                const bool expected = (strict || std::string(d.rule) == "NONE") ? d.on[i] : true;
                EXPECT_EQ(ui.enabled(), expected)
                    << d.rule << " project " << i << (strict ? " strict" : "");
            }
        }
    }
    OptionFlags |= OPT_COMMAND_UPDATES;

    // A named range, a selected object, a clipboard of the arrangement's kind.
    NewRangeEntry(take, {0, 100, 0, 0, "Verse"});
    // RNG was off for the take in the table and turns on as soon as the project has a named range.
    EXPECT_TRUE(Enabled(take, 32978));
    PlayListEntry* e = PlaceObject(SongTrack(0), take, 0, 1000, PLE_SELECTED);
    EXPECT_TRUE(Enabled(song, 32973));
    EXPECT_TRUE(Enabled(take, 32973)) << "any open arrangement counts";
    e->ple_Flags = 0;
    platform::CmdUI none(1);
    RuleNone(song, none);
    EXPECT_FALSE(none.enabled());

    // The clipboard: absent, empty, present, and the project itself.
    const auto clip = [&](ProjektInfo* p) {
        platform::CmdUI ui(57637);
        RuleClp(p, ui);
        return ui.enabled();
    };
    EXPECT_FALSE(clip(take));
    NewProjektParams c = Physical("Clip", MEM_RAM, 0);
    ProjektInfo* clipboard = CreateProjekt(&c);
    ASSERT_NE(clipboard, nullptr);
    // Confirms that the rule will see this project as the clipboard for physical projects. Its
    // size is still 0, so the next check covers a clipboard that exists but is empty.
    ASSERT_EQ(FindClipProjekt(KIND_PHYSICAL), clipboard);
    EXPECT_FALSE(clip(take)) << "empty clipboard";
    clipboard->pi_Size = 50;
    EXPECT_TRUE(clip(take));
    // Even with a filled clipboard the target must be another project and must be writable.
    EXPECT_FALSE(clip(clipboard)) << "the clipboard itself";
    EXPECT_FALSE(clip(locked)) << "write-protected";
    // The test made these two projects itself, so it deletes them itself.
    DeleteProjekt(clipboard);
    DeleteProjekt(locked);
}

TEST_F(DocumentCommandsTest, SelectedKindRulesCountMidiAndAudioObjects) {
    const auto state = [&](void (*rule)(ProjektInfo*, platform::CmdUI&), ProjektInfo* p) {
        platform::CmdUI ui(1);
        rule(p, ui);
        return ui.enabled();
    };
    EXPECT_FALSE(state(RuleSau, song));
    EXPECT_FALSE(state(RuleSmi, song));
    PlaceObject(SongTrack(1), take, 0, 100, PLE_SELECTED);
    EXPECT_TRUE(state(RuleSau, song));
    EXPECT_FALSE(state(RuleSmi, song));
    // The kind of an object is read from its source project. Setting this flag on the take turns
    // the object already placed from audio into MIDI, so the two rules swap their answers although
    // the object itself did not change.
    take->pi_Flags |= 0x8;
    EXPECT_FALSE(state(RuleSau, song));
    EXPECT_TRUE(state(RuleSmi, song));
    EXPECT_FALSE(state(RuleSmi, take)) << "a physical project counts nothing";
    // The selected object still counts as MIDI, yet the audio rule now says yes, because without
    // the bit it no longer looks at the selection.
    OptionFlags &= ~OPT_COMMAND_UPDATES;
    EXPECT_TRUE(state(RuleSau, song));
    EXPECT_TRUE(state(RulePda, song));
    EXPECT_TRUE(state(RuleUlk, song));
}

TEST_F(DocumentCommandsTest, SnapCrossfadeColourAndViewChecks) {
    // The first command picks another snap item, so that the second has something to switch off.
    // Afterwards 32944 is checked and the other two asked about are not.
    Run(song, 33047);
    Run(song, 32944);
    EXPECT_EQ(song->pi_SnapOn, 0);
    EXPECT_EQ(State(song, 32944).checked(), 1);
    EXPECT_EQ(State(song, 33047).checked(), 0);
    EXPECT_EQ(State(song, 32945).checked(), 0);
    // Running the active snap item again switches snapping off, so two runs end at 0 and the third
    // switches it on again.
    Run(song, 33048);
    Run(song, 33048);
    EXPECT_EQ(song->pi_SnapOn, 0);
    Run(song, 33048);
    EXPECT_EQ(State(song, 33048).checked(), 1);

    OptionFlags &= ~OPT_COMMAND_UPDATES;
    Run(take, 33049);
    EXPECT_EQ(take->pi_CrossfadeMode, 1);
    EXPECT_TRUE(State(take, 33049).enabled());
    EXPECT_EQ(State(take, 33049).checked(), 1) << "the check stays without the option bit";
    EXPECT_EQ(State(take, 33051).checked(), 0);
    OptionFlags |= OPT_COMMAND_UPDATES;
    EXPECT_FALSE(State(take, 33050).enabled());
    // The item is disabled for the take, but routing a command does not ask for that state first,
    // so the handler still runs and sets the mode to 0.
    Run(take, 33050);
    EXPECT_EQ(take->pi_CrossfadeMode, 0);
    // The crossfade mode belongs to each project: the song still has the mode it started with,
    // whatever was run on the take.
    EXPECT_EQ(State(song, 33051).checked(), 1);

    // The colour target is a global switch, not part of the project. The command flips it, so the
    // second run brings back the value saved here and leaves it unchanged for other tests.
    const int32_t before = ColourTargetForeground;
    Run(song, 33101);
    EXPECT_EQ(State(song, 33101).checked(), ColourTargetForeground == 1 ? 1 : 0);
    EXPECT_NE(ColourTargetForeground, before);
    Run(song, 33101);
    EXPECT_EQ(ColourTargetForeground, before);

    for (int views = 1; views <= 3; ++views) {
        song->pi_ViewCount = views;
        for (int id = 32787; id <= 32789; ++id) {
            // The ids follow the view count: 32787 is for one view and 32789 for three. With two
            // views only 32788 may be checked, as 32788 - 32786 = 2.
            EXPECT_EQ(State(song, id).checked(), id - 32786 == views ? 1 : 0) << id;
        }
    }

    TimeCodeFrameRate = 25;
    for (int id = 32884; id <= 32889; ++id) {
        Run(song, id);
        // Asks all six items after each run, because choosing one frame rate must also uncheck the
        // one before it.
        for (int other = 32884; other <= 32889; ++other) {
            EXPECT_EQ(State(song, other).checked(), other == id ? 1 : 0) << id << " " << other;
        }
    }
    // Each grid and tempo menu item checks itself alone.
    for (int id = 33451; id <= 33459; ++id) {
        Run(song, id);
        for (int other = 33451; other <= 33459; ++other) {
            EXPECT_EQ(State(song, other).checked(), other == id ? 1 : 0) << id << " " << other;
        }
    }
    for (int id = 33435; id <= 33449; ++id) {
        Run(song, id);
        // The first item sets 60 and each further one adds 10, so the last, 33449, sets 60 + 10 *
        // 14 = 200.
        EXPECT_EQ(song->pi_Tempo, 60.0 + 10 * (id - 33435));
        // This loop goes one id further than the outer one. Item 33450 is not run here and must
        // stay unchecked while one of the fixed tempos is set.
        for (int other = 33435; other <= 33450; ++other) {
            EXPECT_EQ(State(song, other).checked(), other == id ? 1 : 0) << id << " " << other;
        }
    }
}

TEST_F(DocumentCommandsTest, GuardsShowTheirMessageAndChangeNothing) {
    NewProjektParams hd = Physical("Locked", MEM_DISK, 1000);
    ProjektInfo* locked = CreateProjekt(&hd);
    ASSERT_NE(locked, nullptr);
    locked->pi_Flags2 |= PI2_NO_WRITE;
    locked->pi_MarkedRange = {0, 100};
    PlayListEntry* e = PlaceObject(SongTrack(0), take, 0, 1000, PLE_SELECTED);
    const std::string physicalOnly = "projets physiques";
    const std::string arrangementsOnly = "pour des arrangements";
    const std::string notWritable = "ne peut pas";
    struct Case {
        int id;
        ProjektInfo* p;
        const std::string* message;
    };
    // Each row pairs a command with a project it does not fit: arrangement commands on the take,
    // physical ones on the song and writing ones on the locked project. The message is matched by
    // a fragment of its French text.
    const Case cases[] = {
        {32812, take, &arrangementsOnly}, {32819, take, &arrangementsOnly},
        {32976, take, &arrangementsOnly}, {32810, take, &arrangementsOnly},
        {32869, song, &physicalOnly},     {32871, song, &physicalOnly},
        {32807, song, &physicalOnly},     {32869, locked, &notWritable},
        {32804, locked, &notWritable},    {57635, locked, &notWritable},
    };
    // Without the bit the rules would let these items through, so only the guard inside each
    // handler is left to stop them.
    OptionFlags &= ~OPT_COMMAND_UPDATES;
    for (const Case& c : cases) {
        services.Clear();
        const int32_t changes = c.p->pi_Changes;
        const int32_t size = c.p->pi_Size;
        EXPECT_TRUE(Run(c.p, c.id)) << c.id;
        const auto boxes = Boxes();
        // Fatal on a mismatch, because boxes[0] is read next. Clearing the services at the top of
        // the loop keeps the messages of earlier cases out of this count.
        ASSERT_EQ(boxes.size(), 1u) << c.id;
        EXPECT_NE(boxes[0].find(*c.message), std::string::npos) << c.id << ": " << boxes[0];
        EXPECT_EQ(c.p->pi_Changes, changes) << c.id;
        EXPECT_EQ(c.p->pi_Size, size) << c.id;
    }
    // The selected object must have survived all the refused commands, still selected.
    EXPECT_EQ(SongTrack(0)->si_EntryCount, 1);
    EXPECT_EQ(e->ple_Flags & PLE_SELECTED, PLE_SELECTED);
    DeleteProjekt(locked);
}

TEST_F(DocumentCommandsTest, HandlersChangeTheModelAsTheirOperation) {
    PlayListEntry* a = PlaceObject(SongTrack(0), take, 0, 1000, PLE_SELECTED);
    PlaceObject(SongTrack(1), take, 2000, 3000);
    song->pi_Size = 10000;
    EXPECT_TRUE(Run(song, 33087));
    // The colour command writes to one of two colour fields, chosen by the global switch, so the
    // test reads the field that the switch names.
    EXPECT_EQ(ColourTargetForeground ? a->ple_Colour : a->ple_Colour2, 0x0000FFu);
    // Inverts the selection: the object on track 0 loses it and the one on track 1 gains it. That
    // is why the delete command that follows empties track 1 and leaves track 0 alone.
    EXPECT_TRUE(Run(song, 32941));
    EXPECT_EQ(a->ple_Flags & PLE_SELECTED, 0u);
    EXPECT_TRUE(Run(song, 32819));
    EXPECT_EQ(SongTrack(1)->si_EntryCount, 0) << "the inverted selection is deleted";
    EXPECT_EQ(SongTrack(0)->si_EntryCount, 1);

    take->pi_MarkedRange = {100, 200};
    EXPECT_TRUE(Run(take, 32781));
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 0);
    EXPECT_EQ(take->pi_MarkedRange.mr_End, take->pi_Size);
    // Sets the cursors "S" and "E" at the ends of the marked range, which the command before
    // stretched over the whole project.
    EXPECT_TRUE(Run(take, 33063));
    ASSERT_NE(FindCursorEntry(take, "S"), nullptr);
    EXPECT_EQ(FindCursorEntry(take, "E")->ple_SourceStart, take->pi_Size);

    EXPECT_TRUE(Run(song, 32809)) << "the view's ids are consumed by the document";
    EXPECT_TRUE(Run(song, 32954));
    EXPECT_FALSE(Run(song, 1)) << "an id nobody maps";
    // A document without a project takes no command, so the routing reports the id as unhandled.
    BorrowedDoc empty(nullptr);
    EXPECT_FALSE(platform::RouteCommand({&empty}, 33087));
}

TEST_F(DocumentCommandsTest, BarSelectionAndTrimSteps) {
    take->pi_GridDivisions = 4;
    take->pi_SamplesPerBeat = 1000.0; // a bar of 4000 samples
    take->pi_Size = 44100;
    NewCursorEntry(take, {6000, "S"});
    NewCursorEntry(take, {9000, "E"});
    // With bars of 4000 samples the cursors start off the bar lines, at 6000 and 9000. The command
    // puts them on 8000 and 12000, exactly one bar, and the marked range must follow the cursors.
    Run(take, 33312);
    EXPECT_EQ(FindCursorEntry(take, "S")->ple_SourceStart, 8000);
    EXPECT_EQ(FindCursorEntry(take, "E")->ple_SourceStart, 12000);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 8000);
    EXPECT_EQ(take->pi_MarkedRange.mr_End, 12000);

    FindCursorEntry(take, "S")->ple_SourceStart = 0;
    // Keeps the start at 0 and moves the end from 12000 to one bar after the start, at 4000.
    Run(take, 33313);
    EXPECT_EQ(FindCursorEntry(take, "S")->ple_SourceStart, 0);
    EXPECT_EQ(FindCursorEntry(take, "E")->ple_SourceStart, 4000);

    // A project without a tempo has a bar length of 0. Both commands must then leave the cursors
    // alone and not compute with it.
    take->pi_SamplesPerBeat = 0.0;
    Run(take, 33312);
    Run(take, 33313);
    EXPECT_EQ(FindCursorEntry(take, "E")->ple_SourceStart, 4000) << "a zero bar does nothing";

    // Without a video object the step is a 25th of a second.
    EXPECT_EQ(VideoFrameStep(take), 44100 / 25);
    take->pi_MarkedRange = {1000, 5000};
    // One step back from 1000 would give 1000 - 1764 = -764, so the start stops at 0.
    Run(take, 33394);
    EXPECT_EQ(take->pi_MarkedRange.mr_Start, 0) << "never below 0";
    // Two steps forward from 0 reach 3528, still before the range's end at 5000, and the cursor
    // "S" moves along with the start.
    Run(take, 33395);
    Run(take, 33395);
    EXPECT_EQ(FindCursorEntry(take, "S")->ple_SourceStart, 2 * 1764);
}

TEST_F(DocumentCommandsTest, SplitAtMarkerNeedsASelectedObjectStrictlyAcross) {
    PlaceObject(SongTrack(0), take, 1000, 2000, PLE_SELECTED);
    song->pi_Size = 5000;
    // The start of the marked range is the split position. On either edge of the object, 1000 or
    // 2000, one half would be empty, so the command is off. The case 1500 must stay last, because
    // the split after the loop uses the position it leaves behind.
    for (const auto& [at, on] : {std::pair{1000, false}, {2000, false}, {1500, true}}) {
        song->pi_MarkedRange = {at, 4000};
        EXPECT_EQ(Enabled(song, 33470), on) << at;
    }
    Run(song, 33470);
    EXPECT_EQ(SongTrack(0)->si_EntryCount, 2);
}

TEST_F(DocumentCommandsTest, CopySelectedObjectsShiftsByAFifthOfTheLongest) {
    PlaceObject(SongTrack(0), take, 0, 1000, PLE_SELECTED);
    PlaceObject(SongTrack(1), take, 500, 512, PLE_SELECTED);
    // The longest selected object has 1000 samples, so every copy moves by 1000 / 5 = 200: from 0
    // to 200 and from 500 to 700. The short object of 12 samples moves just as far, which keeps
    // the distance between the copies.
    Run(song, 33077);
    ASSERT_EQ(SongTrack(0)->si_EntryCount, 2);
    ASSERT_EQ(SongTrack(1)->si_EntryCount, 2);
    const PlayListEntry* copy0 = RecordAt(Entries(SongTrack(0)), 1);
    const PlayListEntry* copy1 = RecordAt(Entries(SongTrack(1)), 1);
    EXPECT_EQ(copy0->ple_Start, 200);
    EXPECT_EQ(copy1->ple_Start, 700);
    // The selection passes from the originals to the copies, so running the command again would
    // copy the copies.
    EXPECT_TRUE(copy0->ple_Flags & PLE_SELECTED);
    EXPECT_FALSE(Entries(SongTrack(0)).front()->ple_Flags & PLE_SELECTED);
}

TEST_F(DocumentCommandsTest, CopySelectedObjectsTakesItsCopiesBackWhenThePoolFails) {
    PlayListEntry* a = PlaceObject(SongTrack(0), take, 0, 1000, PLE_SELECTED);
    PlayListEntry* b = PlaceObject(SongTrack(1), take, 500, 600, PLE_SELECTED);
    SampleInfo* source = FirstTrack(take);
    // Placed objects count as users of the source track, so a copy that is taken back must also
    // give its use back.
    const int32_t users = source->si_Users;
    // Leave one free entry in the pool; the next page cannot be had.
    std::vector<PlayListEntry*> held;
    // Takes entries until the free list is empty. They are kept in held, because no track's list
    // contains them and nothing else would return them.
    while (!NodeRange<PlayListEntry>(&gAppState->as_FreePlayListEntries).empty()) {
        held.push_back(CreatePlayListEntry("TEST", __LINE__));
    }
    // One free entry lets the first copy succeed. The second needs a new page, which the next
    // allocation failure denies, so the command fails halfway with one copy already made.
    FreePlayListEntry(held.back());
    held.pop_back();
    FailAllocationAfter(0);
    const int32_t undo = song->pi_UndoCount;
    Run(song, 33077);
    // Memory works again before the checks, so they and the clean-up run under normal conditions.
    FailAllocationAfter(-1);
    // Nothing of the attempt may remain: no copy on either track, the originals still selected,
    // the users of the source as before and no new undo step.
    EXPECT_EQ(SongTrack(0)->si_EntryCount, 1);
    EXPECT_EQ(SongTrack(1)->si_EntryCount, 1);
    EXPECT_EQ(a->ple_Flags, PLE_SELECTED);
    EXPECT_EQ(b->ple_Flags, PLE_SELECTED);
    EXPECT_EQ(source->si_Users, users);
    EXPECT_EQ(song->pi_UndoCount, undo);
    for (PlayListEntry* e : held) {
        FreePlayListEntry(e);
    }
}

} // namespace
