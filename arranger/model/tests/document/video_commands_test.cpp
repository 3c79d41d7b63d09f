/*
 * Runs the video menu commands through a document and checks what they do to the selected objects
 * of one arrangement. An object carries two bit words, effects and filters, in which some commands
 * toggle a bit and others replace one member of a group; speed and stretch commands also rescale
 * the source, loop and track spans. One video, one picture and one audio object show which kinds a
 * command reaches. Run and Update build a short-lived document around the arrangement for each
 * call, and undo copies, redraw marks and recorded service calls supply the remaining evidence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/commands/video_commands.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/undo.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/tests/model_fixture.h"
#include "platform/ui/core/geometry/command.h"

namespace {

// Lends a project to a document for one call. The destructor body runs before the base's, so by
// then m_Projekt is null and the project stays with the fixture.
struct BorrowedDoc : CQav4Doc {
    explicit BorrowedDoc(ProjektInfo* p) { m_Projekt = p; }
    ~BorrowedDoc() override { m_Projekt = nullptr; }
};

// An arrangement with a video object on track 0, a picture object on
// track 1, both selected, and a selected audio object on track 2.
class VideoCommandsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NewProjektParams r = Arrangement("Song.VIP", 2, 4);
        NewProjektParams t = Physical("Take", MEM_RAM, 100);
        NewProjektParams v = Physical("Clip.AVI", MEM_RAM, 100);
        NewProjektParams g = Physical("Still.BMP", MEM_RAM, 100);
        NewProjektParams a = Physical("Loop", MEM_RAM, 100);
        song = CreateProjekt(&r);
        take = CreateProjekt(&t);
        ProjektInfo* clip = CreateProjekt(&v);
        ProjektInfo* still = CreateProjekt(&g);
        ProjektInfo* loop = CreateProjekt(&a);
        ASSERT_TRUE(song && take && clip && still && loop);
        CurrentProjekt = take;
        for (auto [source, kind] : {std::pair{clip, SI_KIND_VIDEO}, std::pair{still, SI_PICTURE}}) {
            saved.push_back({FirstTrack(source), FirstTrack(source)->si_Flags});
            // A source counts as video or picture by its first track's flags, so overwriting them
            // lets a plain RAM object stand in for either.
            FirstTrack(source)->si_Flags = kind;
        }
        video = PlaceObject(TrackAt(song, 0), clip, 0, 1001, PLE_SELECTED);
        picture = PlaceObject(TrackAt(song, 1), still, 500, 1500, PLE_SELECTED);
        audio = PlaceObject(TrackAt(song, 2), loop, 0, 1001, PLE_SELECTED);
        for (PlayListEntry* e : {video, picture, audio}) {
            e->ple_LoopEnd = e->ple_SourceEnd;
        }
    }
    // Undo steps may close sources nobody uses: whatever is open goes.
    void TearDown() override {
        CurrentProjekt = nullptr;
        for (auto [track, flags] : saved) {
            track->si_Flags = flags;
        }
        for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()}) {
            // Deleting the front project until the list is empty avoids stepping on from a node
            // that has just been freed.
            while (!projects.empty()) {
                DeleteProjekt(projects.front());
            }
        }
        ModelTest::TearDown();
    }

    void Run(int id) {
        BorrowedDoc doc(song);
        ASSERT_TRUE(doc.onCommand(id)) << id;
    }
    platform::CmdUI Update(int id) {
        BorrowedDoc doc(song);
        platform::CmdUI ui(id);
        // EXPECT is used because this method returns a value, and the ASSERT macros work in void
        // functions alone.
        EXPECT_TRUE(doc.onUpdateCommandUI(id, ui)) << id;
        return ui;
    }
    int UndoCount() const {
        int n = 0;
        for (ProjektInfo* u : UndoCopies(song)) {
            (void)u;
            ++n;
        }
        return n;
    }

    ProjektInfo* song = nullptr;
    ProjektInfo* take = nullptr;
    // The sources' own flags, put back before they are freed.
    std::vector<std::pair<SampleInfo*, uint32_t>> saved;
    PlayListEntry* video = nullptr;
    PlayListEntry* picture = nullptr;
    PlayListEntry* audio = nullptr;
};

TEST_F(VideoCommandsTest, CommandsSetTheEffectWordsOfEverySelectedVideoOrPicture) {
    struct Case {
        const char* what;
        std::vector<int> ids;
        uint32_t effects, filters;
        uint32_t wantEffects, wantFilters;
    };
    const Case cases[] = {
        {"blue box replaces black box", {33228}, 0x2000, 0, 0x800, 0},
        {"a mix mode chosen again stays", {33228, 33228}, 0, 0, 0x800, 0},
        {"green box", {33357}, 0x4000000, 0, 0x20000000, 0},
        {"symmetry twice is off", {33238, 33238}, 0, 0, 0, 0},
        {"another symmetry replaces it", {33238, 33250}, 0, 0, 0x8, 0},
        {"symmetry leaves the mix", {33252}, 0x4000000, 0, 0x4000010, 0},
        {"quantise replaces quantise", {33235, 33244}, 0x8000, 0, 0x88000, 0},
        {"false colours", {33245}, 0x100000, 0, 0x400000, 0},
        {"grey toggles", {33232}, 0x8000 | 0x10, 0, 0x10, 0},
        {"invert and reverse toggle", {33233, 33230}, 0, 0, 0x10200, 0},
        {"a mix mode clears glass and cascade", {33242}, 0x800, 0x3001, 0x4000000, 0x1},
        {"a symmetry keeps glass", {33238}, 0, 0x1000, 0x2, 0x1000},
        {"filters toggle", {33490, 33491, 33490}, 0, 0, 0, 0x4},
        {"sand replaces sand and the unnamed bit", {33499}, 0, 0x88, 0, 0x100},
        {"contour replaces contour", {33494, 33501}, 0, 0, 0, 0x40},
        {"echo replaces blue box echo", {33510}, 0, 0x80000, 0, 0x4000},
        {"strobes replace strobes", {33511, 33514}, 0, 0, 0, 0x40000},
        {"glass clears the mix and cascade", {33505}, 0x4000800, 0x2000, 0, 0x1000},
        {"cascade over cascade stays", {33506, 33506}, 0, 0, 0, 0x2000},
    };
    // Mix modes displace one another and survive being chosen again, while a symmetry chosen twice
    // goes off. Groups keep out of each other's way: 33252 adds 0x10 beside the mix bit 0x4000000.
    // Glass, cascade and the mix modes exclude one another across both words: 33242 turns filters
    // 0x3001 into 0x1, and 33505 empties effects 0x4000800.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (PlayListEntry* e : {video, picture, audio}) {
            e->ple_VideoEffects = c.effects;
            e->ple_VideoFilters = c.filters;
            // Flags go back to the bare selection so that a redraw bit from the previous case
            // cannot satisfy the check below; the audio object must keep exactly this value.
            e->ple_Flags = PLE_SELECTED;
        }
        for (int id : c.ids) {
            Run(id);
        }
        for (PlayListEntry* e : {video, picture}) {
            EXPECT_EQ(e->ple_VideoEffects, c.wantEffects);
            EXPECT_EQ(e->ple_VideoFilters, c.wantFilters);
            EXPECT_NE(e->ple_Flags & PLE_REDRAW_SECTION, 0u);
        }
        EXPECT_EQ(audio->ple_VideoEffects, c.effects);
        EXPECT_EQ(audio->ple_VideoFilters, c.filters);
        EXPECT_EQ(audio->ple_Flags, PLE_SELECTED);
    }
}

TEST_F(VideoCommandsTest, UnselectedObjectsAndOtherProjectsAreLeftAlone) {
    picture->ple_Flags = 0;
    Run(33233);
    EXPECT_EQ(video->ple_VideoEffects, 0x10000u);
    EXPECT_EQ(picture->ple_VideoEffects, 0u);

    BorrowedDoc doc(take);
    // 33233 toggles 0x10000, so a second hit on the video would have switched the bit off again.
    doc.onCommand(33233);
    EXPECT_EQ(video->ple_VideoEffects, 0x10000u);
}

TEST_F(VideoCommandsTest, TheTempoMixModeCarriesTheTempoHandle) {
    video->ple_VideoEffects = 0x40000000;
    video->ple_Flags |= PLE_TEMPO_HANDLE;
    // The mode 0x40000000 and PLE_TEMPO_HANDLE go together: replacing the mode with 0x400 clears
    // the flag as well.
    Run(33255);
    EXPECT_EQ(video->ple_VideoEffects, 0x400u);
    EXPECT_EQ(video->ple_Flags & PLE_TEMPO_HANDLE, 0u);
}

TEST_F(VideoCommandsTest, ToggleAndSpeedCommandsMarkEverySelectedTrackTheOthersOnlyVideo) {
    struct Case {
        int id;
        bool audioTrackMarked;
    };
    for (Case c : {Case{33233, true}, Case{33240, true}, Case{33228, false}, Case{33490, false},
                   Case{33249, false}}) {
        SCOPED_TRACE(c.id);
        // This is the mark whose expected value varies between the cases, so it starts from 0 in
        // every round. The toggle and speed commands set it although they leave the audio object's
        // spans alone.
        TrackRedrawMarks[2] = 0;
        const int undo = UndoCount();
        Run(c.id);
        EXPECT_EQ(TrackRedrawMarks[0], 1);
        EXPECT_EQ(TrackRedrawMarks[1], 1);
        EXPECT_EQ(TrackRedrawMarks[2], c.audioTrackMarked ? 1 : 0);
        EXPECT_EQ(TrackRedrawMarks[3], 0);
        EXPECT_EQ(UndoCount(), undo + 1);
    }
    EXPECT_EQ(audio->ple_SourceEnd, 1001);
    EXPECT_EQ(audio->ple_End, 1001);
}

TEST_F(VideoCommandsTest, SpeedCommandsScaleTheSpansAndTruncate) {
    struct Case {
        std::vector<int> ids;
        uint32_t wantSpeed;
        int32_t wantEnd;
    };
    const Case cases[] = {
        {{33240}, 0x80, 2002},     {{33240, 33240}, 0, 1001},    {{33229}, 0x100, 500},
        {{33229, 33229}, 0, 1000}, {{33229, 33240}, 0x80, 2000}, {{33240, 33229}, 0x100, 500},
    };
    // 33240 sets 0x80 and doubles the spans, 33229 sets 0x100 and halves them, and repeating
    // either switches it off. Halving truncates, so 1001 becomes 500 and doubling it back gives
    // 1000. Going straight from one speed to the other is a factor of four: 500 becomes 2000, and
    // 2002 becomes 500.
    for (const Case& c : cases) {
        video->ple_VideoEffects = 0;
        video->ple_SourceEnd = video->ple_LoopEnd = video->ple_End = 1001;
        for (int id : c.ids) {
            Run(id);
        }
        EXPECT_EQ(video->ple_VideoEffects, c.wantSpeed);
        EXPECT_EQ(video->ple_SourceEnd, c.wantEnd);
        EXPECT_EQ(video->ple_LoopEnd, c.wantEnd);
        EXPECT_EQ(video->ple_End, c.wantEnd);
        EXPECT_EQ(video->ple_SourceStart, 0);
    }
    // The track span keeps its start.
    EXPECT_EQ(picture->ple_Start, 500);
}

TEST_F(VideoCommandsTest, ASlowedVideoLengthensTheArrangement) {
    ASSERT_GT(song->pi_Size, picture->ple_End);
    // The video is made to end exactly where the arrangement does, so doubling its span passes
    // that end and pi_Size has to follow.
    video->ple_SourceEnd = video->ple_LoopEnd = video->ple_End = song->pi_Size;
    Run(33240);
    EXPECT_EQ(song->pi_Size, video->ple_End);
    EXPECT_GT(video->ple_End, picture->ple_End);
}

TEST_F(VideoCommandsTest, ResetsPutSpeedAndEffectsBack) {
    auto prepare = [](PlayListEntry* e) {
        e->ple_VideoEffects = 0x80 | 0x800 | 0x10000;
        e->ple_Stretch = 2.0f;
        e->ple_VideoSpecial = 0x21;
        e->ple_VideoFilters = 0x4001;
        e->ple_VideoRect[0] = 100;
        e->ple_VideoRect[3] = 900;
        e->ple_SourceEnd = e->ple_LoopEnd = 1000;
        e->ple_End = e->ple_Start + 1000;
    };
    prepare(video);
    // 33259 clears the special word and the filters and sets the rectangle to -1, but leaves the
    // effect bits, the speed and the stretch alone.
    Run(33259);
    EXPECT_EQ(video->ple_VideoEffects, 0x80u | 0x800 | 0x10000);
    EXPECT_EQ(video->ple_Stretch, 2.0f);
    EXPECT_EQ(video->ple_VideoSpecial, 0u);
    EXPECT_EQ(video->ple_VideoFilters, 0u);
    for (int32_t r : video->ple_VideoRect) {
        EXPECT_EQ(r, -1);
    }
    EXPECT_EQ(video->ple_SourceEnd, 1000);

    // Half speed at stretch 2.0: the spans stay as they are.
    prepare(video);
    // 33249 resets speed, stretch and effects, ending on the mix bit 0x4000000 rather than 0. Half
    // speed had doubled the span and stretch 2.0 had halved it, so undoing both cancels out.
    Run(33249);
    EXPECT_EQ(video->ple_VideoEffects, 0x4000000u);
    EXPECT_EQ(video->ple_Stretch, 1.0f);
    EXPECT_EQ(video->ple_SourceEnd, 1000);
    EXPECT_EQ(video->ple_End, 1000);

    prepare(picture);
    picture->ple_VideoEffects = 0x100;
    picture->ple_Stretch = 1.0f;
    // At double speed and stretch 1.0 a span of 1000 is half the normal one, so the reset gives
    // 2000 and moves the end to 500 + 2000 = 2500.
    Run(33249);
    EXPECT_EQ(picture->ple_SourceEnd, 2000);
    EXPECT_EQ(picture->ple_End, 2500);
}

TEST_F(VideoCommandsTest, ADamagedStretchDoesNotWipeTheSpans) {
    // A stretch of 0 is treated as 1.0 when the spans are rescaled: leaving double speed turns
    // 1001 into 2002, and the later 50 percent turns 2002 into 4004. Used as a plain factor, the 0
    // would collapse the spans.
    video->ple_Stretch = 0.0f;
    video->ple_VideoEffects = 0x100;
    Run(33249);
    EXPECT_EQ(video->ple_SourceEnd, 2002);
    EXPECT_EQ(video->ple_Stretch, 1.0f);

    video->ple_Stretch = 0.0f;
    services.AnswerNumbers({50.0f});
    Run(33239);
    EXPECT_EQ(video->ple_SourceEnd, 4004);
    EXPECT_EQ(video->ple_Stretch, 0.5f);
}

TEST_F(VideoCommandsTest, FitSpeedAsksThePercentAndStretches) {
    song->pi_Tempo = 144.0;
    services.AnswerNumbers({50.0f});
    Run(33239);
    const auto calls = services.Calls();
    const auto asked = std::find_if(calls.begin(), calls.end(),
                                    [](const auto& c) { return c.what == "RunNumbersDlg"; });
    ASSERT_NE(asked, calls.end());
    // The third argument is the percent offered: 120 here, and 50 in the next run, after the
    // stretch has become 0.5.
    EXPECT_EQ(asked->args, (std::vector<int64_t>{310, 310, 120, 10, 500}));
    EXPECT_EQ(video->ple_Stretch, 0.5f);
    EXPECT_EQ(video->ple_SourceEnd, 2002);
    EXPECT_EQ(picture->ple_End, 500 + 2000);
    EXPECT_EQ(audio->ple_Stretch, 1.0f);

    // From 50 % to 200 %: the spans divided by four.
    services.Clear();
    services.AnswerNumbers({200.0f});
    Run(33239);
    EXPECT_EQ(services.Calls().front().args[2], 50);
    EXPECT_EQ(video->ple_Stretch, 2.0f);
    // 2002 / 4 is 500.5, which is cut to 500.
    EXPECT_EQ(video->ple_SourceEnd, 500);

    // Cancel changes nothing and records no undo step.
    const int undo = UndoCount();
    // With no number left to answer, the dialog counts as cancelled.
    Run(33239);
    EXPECT_EQ(video->ple_Stretch, 2.0f);
    EXPECT_EQ(UndoCount(), undo);
}

TEST_F(VideoCommandsTest, TheFirstSelectedObjectDecidesTheTempoHandleMode) {
    // The opposite of the first object's state goes to the whole selection. The audio object
    // already has the flag and therefore keeps it on the first run instead of being flipped by
    // itself; the second run finds the picture's flag on and clears both.
    audio->ple_Flags |= PLE_TEMPO_HANDLE;
    video->ple_Flags &= ~PLE_SELECTED;
    // Track order: the picture comes first and has the mode off.
    Run(33398);
    EXPECT_NE(picture->ple_Flags & PLE_TEMPO_HANDLE, 0u);
    EXPECT_NE(audio->ple_Flags & PLE_TEMPO_HANDLE, 0u);
    EXPECT_EQ(video->ple_Flags & PLE_TEMPO_HANDLE, 0u);
    EXPECT_EQ(Update(33398).checked(), 1);
    Run(33398);
    EXPECT_EQ(audio->ple_Flags & PLE_TEMPO_HANDLE, 0u);
    EXPECT_EQ(Update(33398).checked(), 0);
}

TEST_F(VideoCommandsTest, ChecksFollowTheFirstSelectedVideoOrPicture) {
    video->ple_VideoEffects = 0x800 | 0x80;
    video->ple_VideoFilters = 0x1000;
    video->ple_VideoSpecial = 4;
    picture->ple_VideoEffects = 0x2000;
    struct Case {
        int id;
        int checked;
        bool enabled;
    };
    const Case cases[] = {
        {33228, 1, true}, {33243, 0, true}, {33240, 1, true},  {33229, 0, true},
        {33505, 1, true}, {33506, 0, true}, {33324, 1, false}, {33322, 0, false},
        {33249, 0, true}, {33259, 0, true}, {33239, 0, true},
    };
    // The video on track 0 comes first, so its words decide the checks. Check and enable are
    // separate answers: 33324 shows its check for special word 4 while grey, and actions such as
    // 33249 are enabled without a check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const platform::CmdUI ui = Update(c.id);
        EXPECT_EQ(ui.checked(), c.checked);
        EXPECT_EQ(ui.enabled(), c.enabled);
    }

    // The audio object alone: every rule disables its item, 33398 and 33239
    // excepted.
    video->ple_Flags = picture->ple_Flags = 0;
    for (int id : {33228, 33233, 33240, 33490, 33505, 33249, 33323}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Update(id).enabled());
    }
    EXPECT_TRUE(Update(33398).enabled());
    EXPECT_TRUE(Update(33239).enabled());
    // 33398 accepts a selected object of any of the three kinds, so it turns grey once nothing is
    // selected.
    audio->ple_Flags = 0;
    EXPECT_FALSE(Update(33398).enabled());
}

// A shell that has the video windows.
struct VideoWindowServices : RecordingServices {
    bool OffersVideoWindowCommand(uint32_t) override { return true; }
    void RunVideoWindowCommand(uint32_t id, ProjektInfo* p, uint32_t textId) override {
        // The cast is needed because braces reject an implicit narrowing from uint32_t to int.
        runs.push_back({int(id), p, textId});
    }
    struct Run {
        int id;
        ProjektInfo* projekt;
        uint32_t textId;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;
};

TEST_F(VideoCommandsTest, VideoWindowCommandsGoToTheShellThatHasTheWindows) {
    for (int id : {33256, 33260, 33321, 33504}) {
        EXPECT_FALSE(Update(id).enabled()) << id;
    }
    // Constructing the shell is enough for it to receive the service calls from here on; the items
    // above were grey because the fixture's own services do not offer these windows.
    VideoWindowServices shell;
    for (int id : {33256, 33257, 33258, 33358, 33260, 33261, 33321, 33504}) {
        SCOPED_TRACE(id);
        const platform::CmdUI ui = Update(id);
        EXPECT_TRUE(ui.enabled());
        EXPECT_EQ(ui.checked(), 0);
        Run(id);
    }
    using R = VideoWindowServices::Run;
    // The shell gets the document's project, not CurrentProjekt, and a text id that is 0 for the
    // last four commands.
    EXPECT_EQ(shell.runs, (std::vector<R>{{33256, song, 307},
                                          {33257, song, 308},
                                          {33258, song, 309},
                                          {33358, song, 315},
                                          {33260, song, 0},
                                          {33261, song, 0},
                                          {33321, song, 0},
                                          {33504, song, 0}}));
    // Without a video or picture object the key levels and the pick mode
    // are grey; the preview and the performance dialog stay.
    video->ple_Flags = picture->ple_Flags = 0;
    EXPECT_FALSE(Update(33258).enabled());
    EXPECT_FALSE(Update(33260).enabled());
    EXPECT_TRUE(Update(33321).enabled());
}

} // namespace
