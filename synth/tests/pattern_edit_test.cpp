// The editor's work on patterns apart from its window: the grid's cells,
// the mouse editing, presets, Clear, pattern files and the preview's bars.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/core/geometry/geometry.h"
#include "platform/ui/core/messages/messages.h"
#include "synth/editor/pattern_edit.h"

namespace ravlin {
namespace {

using platform::MK_LBUTTON;
using platform::MK_RBUTTON;

// Each step is three characters with no terminator, hence the explicit length. Notes(p, 0, 4)
// gives 12 characters, the form the edit cases compare against.
std::string Notes(const TSynthPattern& p, int from = 0, int count = kPatternLength) {
    std::string s;
    for (int i = from; i < from + count; ++i) {
        s.append(p.notes[i], 3);
    }
    return s;
}

// Writes one digit per step, so flags are expected to be 0 or 1. Entries past kPatternLength are
// not shown and need a check of their own.
std::string Flags(const int32_t* flags) {
    std::string s;
    for (int i = 0; i < kPatternLength; ++i) {
        s += static_cast<char>('0' + flags[i]);
    }
    return s;
}

// Lays the text over a cleared pattern from step 0 on, three characters a step, running across
// from one step's note to the next. Steps the text doesn't reach stay rests. The length is not
// checked, so the text must fit in the notes array.
TSynthPattern Pattern(const std::string& notes) {
    TSynthPattern p = DefaultSettings().pattern;
    ClearPattern(p);
    std::memcpy(p.notes, notes.data(), notes.size());
    return p;
}

// The grid surface point of a cell's top-left corner.
platform::Point Cell(int column, int row) {
    // Columns and rows count from 1, as in GridCell, while the coordinate tables count from 0.
    // Taking off the grid's origin turns table coordinates into surface ones.
    return {kGridColumnX[column - 1] - kGridLeft, kGridRowY[row - 1] - kGridTop};
}

TEST(GridCells, EveryCellIsFoundAtItsCornersAndNothingBetweenGroups) {
    for (int c = 1; c <= kGridColumns; ++c) {
        for (int r = 1; r <= kGridRows; ++r) {
            const platform::Point p = Cell(c, r);
            EXPECT_EQ(GridCellAt(p.x, p.y), (GridCell{c, r})) << c << "," << r;
            // The far corner counts as part of the cell: a point exactly kLedWidth and kLedHeight
            // from the top left still hits it.
            EXPECT_EQ(GridCellAt(p.x + kLedWidth, p.y + kLedHeight), (GridCell{c, r}));
        }
    }
    // The axes are looked up independently. At x 314, y 59 the column is still 1 and only the row
    // is -1; both are -1 only when both miss.
    struct Miss {
        int x, y;
        GridCell cell;
    } misses[] = {
        {313 - kGridLeft, 60 - kGridTop, {-1, 1}},   {400 - kGridLeft, 60 - kGridTop, {-1, 1}},
        {314 - kGridLeft, 59 - kGridTop, {1, -1}},   {314 - kGridLeft, 70 - kGridTop, {1, -1}},
        {677 - kGridLeft, 298 - kGridTop, {-1, -1}},
    };
    for (const Miss& m : misses) {
        EXPECT_EQ(GridCellAt(m.x, m.y), m.cell) << m.x << "," << m.y;
    }
}

struct Action {
    char kind; // p press, d double-click press, m move, r release
    // Holds the mouse button together with modifiers such as MK_SHIFT.
    uint32_t keys;
    // A column of 0 makes Script send the surface point 0, 0 instead of a cell; releases use it
    // too, as they take no position.
    int column, row;
};

struct EditCase {
    const char* name;
    const char* start; // steps 0 to 3
    std::vector<Action> actions;
    const char* notes; // steps 0 to 3 afterwards
};

// Plays the actions through one editor, which remembers the brush between calls. The caller keeps
// the editor and pattern, so several scripts can follow one another and build on the flags left
// behind.
void Script(GridEditor& editor, TSynthPattern& p, const std::vector<Action>& actions) {
    for (const Action& a : actions) {
        const platform::Point at = a.column > 0 ? Cell(a.column, a.row) : platform::Point{0, 0};
        switch (a.kind) {
        case 'p':
        case 'd':
            editor.Press(p, a.keys, a.kind == 'd', at.x, at.y);
            break;
        case 'm':
            editor.Move(p, a.keys, at.x, at.y);
            break;
        default:
            // Release has to return true even after a press that changed nothing, such as the one
            // with shift held.
            EXPECT_TRUE(editor.Release(p));
        }
    }
}

TEST(GridEditing, EdgeCases) {
    const Action up{'r', 0, 0, 0};
    // Rows run down from b in row 1 to c in row 12, a semitone each, so row 10 is d. When a drag
    // paints, a rest takes the octave of the first cell but a note keeps its own: dragging row 12
    // over d-4, a rest and e-3 gives c-4, c-4, c-3. A lit cell moves to its next octave only if
    // the mouse never left it, so going to column 2 and back leaves c-2 as it was.
    const EditCase cases[] = {
        {"a click on a rest lights octave 2",
         "------------",
         {{'p', MK_LBUTTON, 1, 12}, up},
         "c-2---------"},
        {"clicks on a lit cell cycle 2, 3, 4, 2",
         "c-2---------",
         {{'p', MK_LBUTTON, 1, 12}, up, {'p', MK_LBUTTON, 1, 12}, up, {'p', MK_LBUTTON, 1, 12}, up},
         "c-2---------"},
        {"two clicks reach 4", "c-3---------", {{'p', MK_LBUTTON, 1, 12}, up}, "c-4---------"},
        {"dragging away cancels the cycle",
         "c-2---------",
         {{'p', MK_LBUTTON, 1, 12}, {'m', MK_LBUTTON, 2, 12}, {'m', MK_LBUTTON, 1, 12}, up},
         "c-2c-2------"},
        {"a left drag along row 12 fills with c-2",
         "------------",
         {{'p', MK_LBUTTON, 1, 12},
          {'m', MK_LBUTTON, 2, 12},
          {'m', MK_LBUTTON, 3, 12},
          {'m', MK_LBUTTON, 4, 12},
          up},
         "c-2c-2c-2c-2"},
        {"the drag takes the first cell's octave",
         "d-4---e-3---",
         {{'p', MK_LBUTTON, 1, 12}, {'m', MK_LBUTTON, 2, 12}, {'m', MK_LBUTTON, 3, 12}, up},
         "c-4c-4c-3---"},
        {"a right drag clears every passed note",
         "c-2d#3e-4f-2",
         {{'p', MK_RBUTTON, 1, 12}, {'m', MK_RBUTTON, 2, 3}, {'m', MK_RBUTTON, 3, 8}, up},
         "---------f-2"},
        {"another row renames and keeps the octave",
         "c-3---------",
         {{'p', MK_LBUTTON, 1, 1}, up},
         "b-3---------"},
        {"an octave that is not a digit cycles to 2",
         "c-x---------",
         {{'p', MK_LBUTTON, 1, 12}, up},
         "c-2---------"},
        {"a press with shift does nothing",
         "------------",
         {{'p', MK_LBUTTON | platform::MK_SHIFT, 1, 12}, up},
         "------------"},
        {"a double click on a rest lights it",
         "------------",
         {{'d', MK_LBUTTON, 1, 12}, up},
         "c-2---------"},
        {"a drag from outside paints octave 2",
         "------------",
         {{'p', MK_LBUTTON, 0, 0}, {'m', MK_LBUTTON, 2, 10}, up},
         "---d-2------"},
    };
    for (const EditCase& c : cases) {
        TSynthPattern p = Pattern(c.start);
        // A fresh editor for each case, so no brush or octave carries over from the one before.
        GridEditor editor;
        Script(editor, p, c.actions);
        EXPECT_EQ(Notes(p, 0, 4), c.notes) << c.name;
        EXPECT_FALSE(editor.Painting()) << c.name;
    }
}

// One editor and one pattern serve all four scripts, so each expected string includes what the
// earlier scripts left. The press picks the brush: on a clear flag it sets, on a set flag it
// clears, and the moves repeat that choice.
TEST(GridEditing, AccentAndSlideBrushesPaintTheirRowsOnly) {
    TSynthPattern p = Pattern("c-2c-2c-2c-2");
    GridEditor editor;
    Script(editor, p,
           {{'p', MK_LBUTTON, 1, kAccentRow},
            {'m', MK_LBUTTON, 2, kAccentRow},
            {'m', MK_LBUTTON, 3, 5}, // a note row is left alone under the brush
            {'m', MK_LBUTTON, 4, kAccentRow},
            {'r', 0, 0, 0}});
    EXPECT_EQ(Flags(p.accent), "1101000000000000");
    EXPECT_EQ(Notes(p, 0, 4), "c-2c-2c-2c-2");
    // A press on a set flag clears it, and the brush then clears.
    Script(editor, p,
           {{'p', MK_LBUTTON, 2, kAccentRow}, {'m', MK_LBUTTON, 4, kAccentRow}, {'r', 0, 0, 0}});
    EXPECT_EQ(Flags(p.accent), "1000000000000000");
    Script(editor, p,
           {{'p', MK_LBUTTON, 5, kSlideRow}, {'m', MK_LBUTTON, 6, kSlideRow}, {'r', 0, 0, 0}});
    EXPECT_EQ(Flags(p.slide), "0000110000000000");
    // The right button always clears.
    Script(editor, p,
           {{'p', MK_RBUTTON, 1, kAccentRow}, {'m', MK_RBUTTON, 5, kSlideRow}, {'r', 0, 0, 0}});
    EXPECT_EQ(Flags(p.accent), "0000000000000000");
    // The right-button brush is not tied to the row it started on: pressed on the accent row, it
    // still clears the slide of step 5 when it passes there. Step 6 keeps its slide because the
    // mouse never reached it.
    EXPECT_EQ(Flags(p.slide), "0000010000000000");
}

TEST(Presets, EveryPresetIsCopiedByteForByteWithItsGatesSet) {
    // Each entry holds the 16 notes, then the slide flags, then the accent flags.
    const char* table[kPresetCount][3] = {
        {"c-2c-2c-2---c-3---a-2d#2---d-2---g-2d-2c#2c#2f-2", "0000001000000000",
         "1000101101000000"},
        {"c-2c-2c-3c-2c-3c-2c-2c#4c-2c-2c#2c#4c-2c#4c-2c-2", "1001100110001010",
         "0000000000000000"},
        {"c-2d#2f-2d#2f-3g-3f-4a-4g-2g-3f-2d#3c-4c-2d#4g-3", "1000010011011000",
         "0000010000010100"},
        {"c-2---c-4---------c-4---c-3a-3---a-4------c-3---", "0000000000000000",
         "0000000000000000"},
        {"b-3b-3c-2c-2c-2c-2b-4c-2---b-3---b-3c-2---b-3---", "0010111000000000",
         "0010000000000000"},
        {"c-3d-2d#2g-2c-3d-2d#2g-2c-3d-2d#2g-2c-3d-2d#2g-2", "0110111111010011",
         "0000000000000000"},
        {"---c-2d#2---d-2d-2d#2d#2a#3a#3a#2a#2c-2c-2c-2c-2", "0000111011101100",
         "0010100010011000"},
    };
    for (int i = 0; i < kPresetCount; ++i) {
        TSynthPattern p = DefaultSettings().pattern;
        // Clears every gate first, so that the ones found afterwards can only have come from
        // ApplyPreset.
        std::fill(std::begin(p.gate), std::end(p.gate), 0);
        ApplyPreset(p, i);
        EXPECT_EQ(Notes(p), table[i][0]) << i;
        EXPECT_EQ(Flags(p.slide), table[i][1]) << i;
        EXPECT_EQ(Flags(p.accent), table[i][2]) << i;
        EXPECT_EQ(Flags(p.gate), "1111111111111111") << i;
        // Index 16 is the first past the 16 steps in use; a preset must leave it alone.
        EXPECT_EQ(p.gate[16], 0) << i;
    }
}

TEST(Presets, NoPickRepeatsTheLastOneAndTheFirstIsNeverZero) {
    // Traced through: with 0 as the last pick, 0 and 0 are refused and 3 is taken; then 3 and 3
    // are refused and 5 is taken; then 5 is refused and 0 is taken. That uses all eight draws.
    // Zero is allowed once another preset has been picked, but not at first, because the last pick
    // starts at 0.
    std::vector<int> draws = {0, 0, 3, 3, 3, 5, 5, 0};
    size_t next = 0;
    auto draw = [&] { return draws[next++]; };
    int last = 0; // as the window starts
    std::vector<int> picked;
    for (int i = 0; i < 3; ++i) {
        last = PickPreset(last, draw);
        picked.push_back(last);
    }
    EXPECT_EQ(picked, (std::vector<int>{3, 5, 0}));
}

TEST(Presets, ClearLeavesRestsAndKeepsTheGates) {
    TSynthPattern p = DefaultSettings().pattern;
    // Preset 6 has notes, slides and accents, so a clear that missed one of them would show.
    ApplyPreset(p, 6);
    p.gate[3] = 0;
    // Step 20 lies past the steps in use, and its note must survive the clear, as must the gate
    // set to 0 above.
    std::memcpy(p.notes[20], "a-4", 3);
    ClearPattern(p);
    EXPECT_EQ(Notes(p), std::string(48, '-'));
    EXPECT_EQ(Flags(p.slide), "0000000000000000");
    EXPECT_EQ(Flags(p.accent), "0000000000000000");
    EXPECT_EQ(Flags(p.gate), "1110111111111111");
    EXPECT_EQ(std::string(p.notes[20], 3), "a-4");
}

// Gives each test its own temporary folder and removes it with its contents afterwards, so tests
// can reuse file names without meeting each other's files.
class PatternFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ravlin-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and dir
        // may only be set from it afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string File(const std::string& name, const std::string& text) const {
        const std::string path = (dir / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader.
        std::ofstream(path) << text;
        return path;
    }
    // The script stands between single quotes in the shell, so it must not contain any itself; its
    // strings use double quotes. The result is 0 only if Python ran and exited with 0.
    static int Python(const std::string& script) {
        return std::system(("python3 -c '" + script + "'").c_str());
    }
    std::filesystem::path dir;
};

TEST_F(PatternFiles, ASavedPatternLoadsBackWithItsGates) {
    TSynthPattern saved = DefaultSettings().pattern;
    ApplyPreset(saved, 2);
    std::string error;
    const std::string path = (dir / "one.pat").string();
    ASSERT_TRUE(WritePatternFile(path, saved, error)) << error;
    TSynthPattern loaded = DefaultSettings().pattern;
    ClearPattern(loaded);
    // The target starts with rests, no flags and no gates, so whatever matches later came from the
    // read. The file stores no gates; loading sets those of the 16 steps to 1.
    std::fill(std::begin(loaded.gate), std::end(loaded.gate), 0);
    ASSERT_TRUE(ReadPatternFile(path, loaded));
    EXPECT_EQ(Notes(loaded), Notes(saved));
    EXPECT_EQ(Flags(loaded.slide), Flags(saved.slide));
    EXPECT_EQ(Flags(loaded.accent), Flags(saved.accent));
    EXPECT_EQ(Flags(loaded.gate), "1111111111111111");
}

TEST_F(PatternFiles, ConfigparserReadsASavedFileAndWritesOneThatLoads) {
    TSynthPattern saved = DefaultSettings().pattern;
    ApplyPreset(saved, 0);
    std::string error;
    const std::string path = (dir / "saved.pat").string();
    ASSERT_TRUE(WritePatternFile(path, saved, error)) << error;
    // configparser lower-cases keys unless optionxform is replaced, and the check compares their
    // exact spelling as well as their order. The script's exit status carries the verdict back.
    const std::string check =
        "import configparser,sys\n"
        "c=configparser.ConfigParser()\nc.optionxform=str\nc.read(\"" +
        path +
        "\")\np=c[\"Pattern\"]\n"
        "sys.exit(0 if list(p.keys())==[\"Generator\",\"Sequence\",\"Slide\",\"Accent\"] and "
        "p[\"Generator\"]==\"RavlinSynth 1.0\" and "
        "p[\"Sequence\"]==\"c-2c-2c-2---c-3---a-2d#2---d-2---g-2d-2c#2c#2f-2\" and "
        "p[\"Slide\"]==\"0000001000000000\" and p[\"Accent\"]==\"1000101101000000\" else 1)";
    EXPECT_EQ(Python(check), 0);

    const std::string written = (dir / "python.pat").string();
    // The other direction: configparser writes spaces around the equals sign by default, so the
    // reader has to accept \"Slide = 0101...\" as well as the tighter form used in the texts
    // below.
    const std::string write =
        "import configparser\nc=configparser.ConfigParser()\nc.optionxform=str\n"
        "c[\"Pattern\"]={\"Generator\":\"RavlinSynth 1.0\",\"Sequence\":\"d-3\"*16,"
        "\"Slide\":\"01\"*8,\"Accent\":\"1\"+\"0\"*15}\n"
        "c.write(open(\"" +
        written + "\",\"w\"))";
    ASSERT_EQ(Python(write), 0);
    TSynthPattern loaded = DefaultSettings().pattern;
    ASSERT_TRUE(ReadPatternFile(written, loaded));
    EXPECT_EQ(Notes(loaded), std::string("d-3d-3d-3d-3d-3d-3d-3d-3d-3d-3d-3d-3d-3d-3d-3d-3"));
    EXPECT_EQ(Flags(loaded.slide), "0101010101010101");
    EXPECT_EQ(Flags(loaded.accent), "1000000000000000");
}

TEST_F(PatternFiles, ARefusedFileChangesNothing) {
    // A valid sequence of 48 characters, so that cases using it fail only for the field they name.
    const std::string good = "c-3c-3c-3c-3c-3c-3c-3c-3c-3c-3c-3c-3c-3c-3c-3c-3";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"a later generator", "[Pattern]\nGenerator=RavlinSynth 1.1\nSequence=" + good +
                                  "\nSlide=1111111111111111\nAccent=1111111111111111\n"},
        {"a short sequence",
         "[Pattern]\nGenerator=RavlinSynth 1.0\nSequence=c-3\nSlide=1111111111111111\n"
         "Accent=1111111111111111\n"},
        {"a bad slide", "[Pattern]\nGenerator=RavlinSynth 1.0\nSequence=" + good +
                            "\nSlide=111\nAccent=1111111111111111\n"},
        {"a bad accent", "[Pattern]\nGenerator=RavlinSynth 1.0\nSequence=" + good +
                             "\nSlide=1111111111111111\nAccent=11111111111111111\n"},
        {"no section", "Generator=RavlinSynth 1.0\n"},
    };
    for (const Case& c : cases) {
        TSynthPattern p = DefaultSettings().pattern;
        ApplyPreset(p, 4);
        // A gate of 0 would turn to 1 if the reader set the gates before it had checked the whole
        // file. The memcmp covers notes and flags in the same way: with a bad accent, the fields
        // before it are valid but must not have been stored.
        p.gate[2] = 0;
        const TSynthPattern before = p;
        EXPECT_FALSE(ReadPatternFile(File("bad.pat", c.text), p)) << c.name;
        EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0) << c.name;
    }
}

TEST_F(PatternFiles, AFailedSaveNamesTheErrorAndLeavesTheFileAlone) {
    TSynthPattern p = DefaultSettings().pattern;
    std::string error;
    const std::string missing = (dir / "no-folder" / "x.pat").string();
    EXPECT_FALSE(WritePatternFile(missing, p, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A note character that cannot stand in a line is refused before the
    // file is touched.
    const std::string kept = File("kept.pat", "[Pattern]\nGenerator=old\n");
    // The newline would break the Sequence entry into two lines.
    std::memcpy(p.notes[0], "c\n2", 3);
    // Emptied so that the second failure has to supply its own text.
    error.clear();
    EXPECT_FALSE(WritePatternFile(kept, p, error));
    EXPECT_FALSE(error.empty());
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Pattern]\nGenerator=old\n");
}

TEST(Preview, BarsSitAtTheirStepsAndNotes) {
    // The text is 12 + 15 + 3 = 30 characters, ten steps, with notes at steps 0, 3 and 9. Rests
    // give no bar, hence three bars.
    TSynthPattern p = Pattern("c-2------d#3" + std::string(15, '-') + "a-4");
    // 16 steps of 100 samples over 800 pixels: 50 pixels a step.
    const std::vector<PreviewBar> bars = PreviewBars(p, 100, 10, 20, 800, 78, 0, 1600);
    ASSERT_EQ(bars.size(), 3u);
    // Twelve semitones share 72 pixels, 6 each. The c bar has index 1 and sits at 11 x 6 + 20 =
    // 86; the a bar has index 10 and sits at 2 x 6 + 20 = 32.
    const double h = (78 - 6) / 12.0;
    struct Want {
        // k is the step, index the semitone counted from c as 1, and led the octave less 2, so d#3
        // is {3, 4, 1}.
        int k, index, led;
    } want[] = {{0, 1, 0}, {3, 4, 1}, {9, 10, 2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bars[i].x, static_cast<int>(Nearest(want[i].k * 50.0)) + 10);
        EXPECT_EQ(bars[i].y, static_cast<int>(Nearest((12 - want[i].index) * h)) + 20);
        EXPECT_EQ(bars[i].width, 50);
        EXPECT_EQ(bars[i].led, want[i].led);
    }
    // A view that starts at step 3 shows step 3 first.
    const std::vector<PreviewBar> later = PreviewBars(p, 100, 0, 0, 400, 78, 300, 700);
    ASSERT_FALSE(later.empty());
    // Sample 300 at 100 samples a step is where step 3 begins, so its bar starts at the left edge
    // and shows the octave 3 led.
    EXPECT_EQ(later[0].x, 0);
    EXPECT_EQ(later[0].led, 1);

    TSynthPattern empty = p;
    empty.length = 0;
    // No bars come back for a step length of zero or less, a pattern of length zero, or a view
    // that is empty or ends before it starts.
    struct Nothing {
        const TSynthPattern* pattern;
        int32_t s, first, end;
    } nothing[] = {{&p, 0, 0, 1600},
                   {&p, -5, 0, 1600},
                   {&empty, 100, 0, 1600},
                   {&p, 100, 500, 500},
                   {&p, 100, 600, 500}};
    for (const Nothing& n : nothing) {
        EXPECT_TRUE(PreviewBars(*n.pattern, n.s, 0, 0, 100, 78, n.first, n.end).empty())
            << n.s << " " << n.first << " " << n.end;
    }
}

TEST(Preview, StepSamplesFollowTheEngine) {
    EXPECT_EQ(StepSamples(44100, 120), 5512); // 88,200 / 16 = 5,512.5, ties to even
    EXPECT_EQ(StepSamples(0, 120), 5512);
    EXPECT_EQ(StepSamples(48000, 120), 6000);
    // A tempo of 0 gives a step length of 0, for which PreviewBars returns no bars.
    EXPECT_EQ(StepSamples(44100, 0), 0);
}

} // namespace
} // namespace ravlin
