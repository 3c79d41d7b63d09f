/*
 * Drives the tempo and grid commands on one bare arrangement and checks the project fields, redraw
 * calls and transport bar texts they leave behind. Sample rate, grid divisions and tempo together
 * give the grid step, so a change of tempo or grid recomputes pi_SamplesPerBeat. Some functions
 * take the project as an argument, while SetGridIndex and SetTempoPreset work on the global
 * CurrentProjekt, which the fixture points at its own project. That global and the time code frame
 * rate are put back after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/testing/recording_services.h"

namespace {

// The recording services with a transport bar that keeps its two texts.
class TransportServices : public RecordingServices {
public:
    bool HasTransportBar() override { return bar; }
    void SetTransportBpmText(const char* text) override { bpm.emplace_back(text); }
    void SetTransportGridText(const char* text) override { grid.emplace_back(text); }
    // A dialogTempo of 0 plays the Cancel button: the call is counted, the tempo argument keeps
    // its value and false comes back. A positive value plays OK.
    bool RunBpmSettingsDialog(ProjektInfo*, double& tempo) override {
        ++dialogs;
        if (dialogTempo > 0) {
            tempo = dialogTempo;
            return true;
        }
        return false;
    }

    bool bar = true;
    double dialogTempo = 0;
    int dialogs = 0;
    std::vector<std::string> bpm, grid;
};

class TempoGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = std::make_unique<ProjektInfo>();
        p = project.get();
        p->pi_Kind = KIND_ARRANGEMENT;
        p->pi_Rate = 44100;
        p->pi_Tempo = 120.0;
        p->pi_GridDivisions = 4;
        p->pi_TimeFormat = kTimeBars;
        p->pi_SnapOn = 1;
        p->pi_SnapMode = 2;
        savedRate = TimeCodeFrameRate;
        TimeCodeFrameRate = 25;
        savedCurrent = CurrentProjekt;
        CurrentProjekt = p;
    }
    void TearDown() override {
        CurrentProjekt = savedCurrent;
        TimeCodeFrameRate = savedRate;
    }

    TransportServices services;
    std::unique_ptr<ProjektInfo> project;
    ProjektInfo* p = nullptr;
    int32_t savedRate = 25;
    ProjektInfo* savedCurrent = nullptr;
};

TEST_F(TempoGridTest, TempoStepsTestTheirLimitBeforeTheStep) {
    struct Case {
        double from;
        bool up;
        double to;
    };
    const Case cases[] = {
        {195.0, true, 205.0}, {200.0, true, 200.0}, {199.5, true, 209.5}, {205.0, true, 205.0},
        {75.0, false, 65.0},  {70.0, false, 70.0},  {65.0, false, 65.0},  {120.0, false, 110.0},
    };
    // The limit is compared before the step of 10 is taken: 199.5 is below 200 and goes on to
    // 209.5, 75 is above 70 and goes down to 65, while 200 and 70 themselves stay.
    for (const Case& c : cases) {
        p->pi_Tempo = c.from;
        p->pi_CursorStripRaised = 0;
        services.Clear();
        c.up ? TempoUp(p) : TempoDown(p);
        EXPECT_EQ(p->pi_Tempo, c.to) << c.from << (c.up ? " up" : " down");
        const bool stepped = c.from != c.to;
        EXPECT_EQ(p->pi_CursorStripRaised, stepped ? 1 : 0) << c.from;
        EXPECT_EQ(services.Count("RedrawArrangement"), stepped ? 1 : 0) << c.from;
        if (stepped) {
            // The step is rate * 240 / (divisions * tempo), so going from 120 down to 110 with
            // four divisions raises it from 22050 to about 24054.5.
            EXPECT_DOUBLE_EQ(p->pi_SamplesPerBeat, 44100 * 240.0 / (4 * c.to));
        }
    }
}

TEST_F(TempoGridTest, TempoTextTruncatesAndPadsAndNeedsATransportBar) {
    const std::pair<double, const char*> cases[] = {
        {60.0, " 60 BPM"}, {119.9, "119 BPM"}, {200.0, "200 BPM"}, {7.5, "  7 BPM"}};
    // The tempo is cut, not rounded, to a whole number and right-aligned in three places, so 119.9
    // shows as 119 and 7.5 gets two leading blanks.
    for (const auto& [tempo, text] : cases) {
        p->pi_Tempo = tempo;
        services.bpm.clear();
        UpdateTempoText(p);
        ASSERT_EQ(services.bpm.size(), 1u);
        EXPECT_EQ(services.bpm[0], text);
    }
    services.bar = false;
    services.bpm.clear();
    UpdateTempoDisplay(p);
    TempoUp(p);
    OnGridMenu(p, 33455);
    EXPECT_TRUE(services.bpm.empty());
    EXPECT_TRUE(services.grid.empty());
    UpdateTempoDisplay(nullptr);
}

TEST_F(TempoGridTest, GridStepIsADoubleFromRateDivisionsAndTempo) {
    CurrentProjekt = p;
    // Index 2 means 4 divisions and index 6 means 16, which gives 44100 * 240 / (16 * 120) =
    // 5512.5.
    SetGridIndex(2);
    EXPECT_DOUBLE_EQ(p->pi_SamplesPerBeat, 22050.0);
    SetGridIndex(6);
    EXPECT_DOUBLE_EQ(p->pi_SamplesPerBeat, 5512.5);
    // Index 7 leaves the beat grid for time code, where the step is one frame: 44100 / 25 = 1764
    // samples, whatever the tempo.
    SetGridIndex(7);
    EXPECT_DOUBLE_EQ(p->pi_SamplesPerBeat, 1764.0);
    EXPECT_EQ(p->pi_TimeFormat, kTimeCode24);
    EXPECT_EQ(TimeCodeFrameRate, 25);
}

TEST_F(TempoGridTest, GridIndexFollowsSnapFormatAndDivisions) {
    struct Case {
        int32_t snapOn, snapMode, format, divisions;
        int32_t index, menuIndex;
    };
    const Case cases[] = {
        {1, 2, kTimeBars, 1, 0, 0},
        {1, 2, kTimeBars, 6, 3, 3},
        {1, 2, kTimeBars, 16, 6, 6},
        {1, 2, kTimeCode24, 4, 7, 7},
        {1, 1, kTimeCode24, 4, 7, 8},
        {0, 2, kTimeBars, 4, 8, 7},
        {0, 1, kTimeSamples, 4, 8, 8},
        {2, 2, kTimeSamples, 4, 8, 7},
        // Divisions a loaded file may hold: the nearest smaller entry.
        {1, 2, kTimeBars, 5, 2, 2},
        {1, 2, kTimeBars, 32, 6, 6},
        {1, 2, kTimeBars, 0, 0, 0},
        {1, 2, kTimeBars, -3, 0, 0},
    };
    // In these rows a pi_SnapOn other than 1 gives grid index 8, time code gives 7, and otherwise
    // the divisions pick 0 to 6. Rows that land on 7 or 8 take their menu index from the snap mode
    // instead, mode 2 for entry 7 and mode 1 for entry 8, which is why the two can differ.
    for (const Case& c : cases) {
        p->pi_SnapOn = c.snapOn;
        p->pi_SnapMode = c.snapMode;
        p->pi_TimeFormat = c.format;
        p->pi_GridDivisions = c.divisions;
        EXPECT_EQ(GetGridIndex(p), c.index) << c.divisions << " format " << c.format;
        EXPECT_EQ(GetGridMenuIndex(p), c.menuIndex) << c.divisions << " format " << c.format;
    }
}

TEST_F(TempoGridTest, GridMenuNoneShowsNoneThenTimeOnTheNextRefresh) {
    // The menu's none entry sets snap mode 1 but leaves pi_SnapOn at 1 with the time code format.
    // The command sends " none " once, while a later refresh goes by the grid index, which is 7
    // here, and shows " Time ".
    OnGridMenu(p, 33459);
    ASSERT_EQ(services.grid.size(), 1u);
    EXPECT_EQ(services.grid.back(), " none ");
    EXPECT_EQ(p->pi_SnapOn, 1);
    EXPECT_EQ(p->pi_SnapMode, 1);
    EXPECT_EQ(p->pi_TimeFormat, kTimeCode24);
    EXPECT_TRUE(GridMenuChecked(p, 33459));
    UpdateTempoDisplay(p);
    EXPECT_EQ(services.grid.back(), " Time ");

    OnGridMenu(p, 33458);
    EXPECT_EQ(services.grid.back(), " Time ");
    EXPECT_EQ(p->pi_SnapMode, 2);
    EXPECT_DOUBLE_EQ(p->pi_SamplesPerBeat, 1764.0);
    EXPECT_TRUE(GridMenuChecked(p, 33458));

    OnGridMenu(p, 33456);
    EXPECT_EQ(services.grid.back(), "1/8 Triplet");
    EXPECT_EQ(p->pi_GridDivisions, 12);
    EXPECT_EQ(p->pi_TimeFormat, kTimeBars);
    EXPECT_TRUE(GridMenuChecked(p, 33456));
    EXPECT_FALSE(GridMenuChecked(p, 33455));
}

TEST_F(TempoGridTest, GridStepsRunFromOneBarToNoneAndStopAtTheEnds) {
    SetGridIndex(0);
    services.grid.clear();
    SelectCoarserGrid(p);
    EXPECT_TRUE(services.grid.empty()) << "coarser at index 0 does nothing";
    // Eight steps lead from index 0 to 8 and send one text each, so text 6 belongs to index 7 and
    // text 7 to index 8. Unlike the menu entry, stepping to none switches pi_SnapOn off.
    for (int i = 0; i < 8; ++i) {
        SelectFinerGrid(p);
    }
    EXPECT_EQ(GetGridIndex(p), kGridNoneIndex);
    EXPECT_EQ(p->pi_SnapOn, 0);
    EXPECT_EQ(services.grid.size(), 8u);
    EXPECT_EQ(services.grid[6], " Time ");
    EXPECT_EQ(services.grid[7], " none ");
    const ProjektInfo before = *p;
    SelectFinerGrid(p);
    EXPECT_EQ(services.grid.size(), 8u) << "finer at index 8 does nothing";
    EXPECT_EQ(p->pi_GridDivisions, before.pi_GridDivisions);
    SelectCoarserGrid(p);
    EXPECT_EQ(services.grid.back(), " Time ");
    EXPECT_EQ(p->pi_SnapOn, 1);
}

TEST_F(TempoGridTest, SetGridIndexWithoutCurrentProjectDoesNothing) {
    CurrentProjekt = nullptr;
    // Index 3 stands for 6 divisions and preset 4 for 100 BPM, so the unchanged 4 and 120 prove
    // that neither call reached the project.
    SetGridIndex(3);
    SetTempoPreset(4);
    EXPECT_EQ(p->pi_GridDivisions, 4);
    EXPECT_EQ(p->pi_Tempo, 120.0);
    EXPECT_EQ(services.Count("RedrawArrangement"), 0);
}

TEST_F(TempoGridTest, TempoPresetsMenuAndBox) {
    // The presets run in tens: 33435 is 60 BPM and 33449, fourteen rows on, is 200. The row after
    // them, 33450, asks in a dialog.
    OnTempoMenu(p, 33435);
    EXPECT_EQ(p->pi_Tempo, 60.0);
    EXPECT_TRUE(TempoMenuChecked(p, 33435));
    EXPECT_EQ(services.bpm.back(), " 60 BPM");
    OnTempoMenu(p, 33449);
    EXPECT_EQ(p->pi_Tempo, 200.0);
    EXPECT_DOUBLE_EQ(p->pi_SamplesPerBeat, 44100 * 240.0 / (4 * 200.0));

    // "Autres...": cancelled keeps the tempo, OK takes the dialog's.
    OnTempoMenu(p, 33450);
    EXPECT_EQ(services.dialogs, 1);
    EXPECT_EQ(p->pi_Tempo, 200.0);
    services.dialogTempo = 133.0;
    OnTempoMenu(p, 33450);
    EXPECT_EQ(p->pi_Tempo, 133.0);
    EXPECT_FALSE(TempoMenuChecked(p, 33450));
    p->pi_Tempo = 210.0;
    EXPECT_TRUE(TempoMenuChecked(p, 33450));

    p->pi_Tempo = 120.0;
    services.Clear();
    OnTempoComboSelChange(p, 3);
    EXPECT_EQ(p->pi_Tempo, 90.0);
    EXPECT_EQ(services.Count("RedrawProjectWindow"), 1);
    // The dialogs counter belongs to TransportServices and is not reset by Clear, so the 2 below
    // means that neither -1 nor 15 opened a dialog.
    OnTempoComboSelChange(p, -1);
    OnTempoComboSelChange(p, 15);
    EXPECT_EQ(p->pi_Tempo, 90.0) << "no selection changes nothing";
    EXPECT_EQ(services.dialogs, 2);
    SetTempoPreset(14);
    EXPECT_EQ(p->pi_Tempo, 200.0);
    SetTempoPreset(kTempoOtherPreset);
    EXPECT_EQ(services.dialogs, 3) << "the transport's row for another tempo asks";
    SetListedTempo(250);
    EXPECT_EQ(p->pi_Tempo, 250.0);
    EXPECT_EQ(services.bpm.back(), "250 BPM");
}

TEST_F(TempoGridTest, TimeFormatCommandsAndTheirChecks) {
    const int32_t rates[] = {24, 25, 30};
    for (int32_t mode = kTimeSamples; mode <= kTimeBars; ++mode) {
        SetTimeFormat(p, mode);
        for (int32_t other = kTimeSamples; other <= kTimeBars; ++other) {
            EXPECT_EQ(TimeFormatChecked(p, other), other == mode) << mode << " " << other;
        }
        // The three time code modes share the stored format kTimeCode24 and differ by the global
        // TimeCodeFrameRate, so the check for a mode has to look at both.
        if (mode >= kTimeCode24 && mode <= kTimeCode30) {
            EXPECT_EQ(p->pi_TimeFormat, kTimeCode24);
            EXPECT_EQ(TimeCodeFrameRate, rates[mode - kTimeCode24]);
        } else {
            EXPECT_EQ(p->pi_TimeFormat, mode);
        }
    }
    services.Clear();
    // Choosing a format causes an arrangement redraw when the cursor strip is raised and none when
    // it is not.
    p->pi_CursorStripRaised = 0;
    SetTimeFormat(p, kTimeSamples);
    EXPECT_EQ(services.Count("RedrawArrangement"), 0);
    p->pi_CursorStripRaised = 1;
    SetTimeFormat(p, kTimeSamples);
    EXPECT_EQ(services.Count("RedrawArrangement"), 1);
}

} // namespace
